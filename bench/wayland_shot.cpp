// A region shot on a headless sway through the desktop portal, as whole processes:
// `ombrino shot` against `grim -g` on the same compositor and region. Runs as nobody
// (sway refuses root); started as root, it runs itself through setpriv.
#include "core/ports/ScreenGrabber.hpp"
#include "tests/support/WaylandSession.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ombrino;
namespace fs = std::filesystem;

namespace {

// Times one whole command run through the shell with its output discarded, in milliseconds of the
// steady clock; any nonzero exit ends the benchmark with status 1 instead of recording a failed
// run's time.
double runMilliseconds(const std::string& command) {
  auto start = std::chrono::steady_clock::now();
  if (test::runCommand(command + " > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "bench_wayland_shot: %s failed\n", command.c_str());
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's copy alone, and returns the upper
// middle element: for 9 runs that is the 5th smallest (index 4), and for 4 runs it is index 2, not
// an average of two.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  // Under root, the process is replaced by setpriv, which runs this same executable as uid and gid
  // 65534 with no supplementary groups and passes on the remaining arguments; execvp returns only
  // on failure, hence the perror and status 1.
  if (::geteuid() == 0) {
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<const char*> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", self.c_str()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("setpriv", const_cast<char* const*>(args.data()));
    std::perror("setpriv");
    return 1;
  }
  // Only the first argument is checked for --markdown.
  const bool markdown = argc > 1 && std::strcmp(argv[1], "--markdown") == 0;
  if (auto missing = test::WaylandSession::unavailable()) {
    std::fprintf(stderr, "bench_wayland_shot: no Wayland session here: %s\n", missing->c_str());
    return 1;
  }
  test::WaylandSession session;
  // The app binary is found relative to this executable: two directories up, then app/ombrino.
  const std::string ombrino =
      (fs::canonical("/proc/self/exe").parent_path().parent_path() / "app" / "ombrino").string();
  const auto ours = session.dir() / "ours.png", grim = session.dir() / "grim.png";
  // Both commands shoot the same 800x500 region at (100, 100) into the session folder; ours takes
  // x,y,w,h while grim takes "x,y wxh".
  const std::string oursCommand = "'" + ombrino + "' shot --rect 100,100,800,500 -o '" + ours.string() + "'";
  const std::string grimCommand = "grim -g '100,100 800x500' '" + grim.string() + "'";
  const int runs = 9;
  std::vector<double> oursTimes, grimTimes;
  // These first results are discarded, so neither median includes a cold first start.
  runMilliseconds(oursCommand), runMilliseconds(grimCommand); // warm caches
  // Alternating the two within each iteration lets changes in machine load affect both series
  // alike.
  for (int i = 0; i < runs; ++i) {
    oursTimes.push_back(runMilliseconds(oursCommand));
    grimTimes.push_back(runMilliseconds(grimCommand));
  }
  // Each run overwrites the same two files, so only the last pair is compared; equal decoded RGB
  // means our pixels match grim's for this region.
  if (test::decodePng(test::readFile(ours)).rgb != test::decodePng(test::readFile(grim)).rgb) {
    std::fprintf(stderr, "bench_wayland_shot: the shot differs from grim's\n");
    return 1;
  }
  // The ratio is ours over grim's: 120 ms against 100 ms prints 1.20. The goal is only printed;
  // the exit status is 0 whatever the ratio.
  const double o = median(oursTimes), g = median(grimTimes);
  if (markdown)
    std::printf(
        "| wayland shot (800x500 region through the portal, vs grim -g) | %.0f ms | %.0f ms | %.2f | <= 1.50 |\n", o, g,
        o / g);
  else
    std::printf("800x500 region on headless sway, median of %d whole-process runs\n  ombrino shot  %7.1f ms\n"
                "  grim -g       %7.1f ms\n  ours / grim   %.2f  (goal <= 1.50 through the portal)\n",
                runs, o, g, o / g);
  return 0;
}
