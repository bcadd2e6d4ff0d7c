// On a headless sway with the desktop portals, as whole processes against grim on the same
// compositor: a region shot (`ombrino shot` vs `grim -g`), and a capture made durable in
// the spool of the running app, by `ombrino capture` and by a key bound in sway to it
// (pressed with wtype), vs `grim -g` of the same region. Runs as nobody (sway refuses root);
// started as root, it runs itself through setpriv.
#include "bench/BenchSupport.hpp"
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/WaylandSession.hpp"
#include "tests/support/XRootPainter.hpp"

#include <cstdio>
#include <unistd.h>

using namespace ombrino;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (::geteuid() == 0) {
    const std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<const char*> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", self.c_str()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execvp("setpriv", const_cast<char* const*>(args.data()));
    std::perror("setpriv");
    return 1;
  }
  const bool markdown = bench::wantsMarkdown(argc, argv);
  if (auto missing = test::WaylandSession::unavailable()) {
    std::fprintf(stderr, "bench_wayland: no Wayland session here: %s\n", missing->c_str());
    return 1;
  }
  const std::string ombrino = (fs::canonical("/proc/self/exe").parent_path().parent_path() / "app" / "ombrino");
  ::setenv("OMBRINO_BINARY_DIR", fs::canonical("/proc/self/exe").parent_path().parent_path().c_str(), 1);
  constexpr int runs = 9;
  try {
    test::WaylandSession session("grant", "bindsym Mod1+Shift+2 exec '" + ombrino + "' capture");

    // 1. A region shot, same pixels as grim's.
    const auto ours = session.dir() / "ours.png", grim = session.dir() / "grim.png";
    const std::vector<std::string> shot = {ombrino, "shot", "--rect", "100,100,800,500", "-o", ours.string()};
    const std::vector<std::string> grimShot = {"grim", "-g", "100,100 800x500", grim.string()};
    bench::runSeconds(shot), bench::runSeconds(grimShot); // warm caches
    std::vector<double> shots, grims;
    for (int i = 0; i < runs; ++i) {
      shots.push_back(bench::runSeconds(shot));
      grims.push_back(bench::runSeconds(grimShot));
    }
    if (test::decodePng(test::readFile(ours)).rgb != test::decodePng(test::readFile(grim)).rgb)
      throw std::runtime_error("the shot differs from grim's");
    bench::report(markdown, "wayland shot, 800x500 through the portal (vs grim -g)", "grim -g", bench::median(shots),
                  bench::median(grims), "<= 1.50");

    // 2. A capture durable in the spool of the running app, of its stored region (100, 100)
    // 400 x 300, by the command and by the bound key.
    test::RunningApp app;
    app.start();
    const std::vector<std::string> capture = {ombrino, "capture"};
    const std::vector<std::string> grimRegion = {"grim", "-g", "100,100 400x300", grim.string()};
    std::vector<double> commands, keys, regionGrims;
    for (int i = 0; i < runs; ++i) {
      commands.push_back(bench::runSeconds(capture));
      keys.push_back(bench::secondsUntilCaptured(app.sessionFolder(), [] {
        const auto pressed = std::chrono::steady_clock::now();
        if (test::runCommand("wtype -M alt -M shift -k 2 -m shift -m alt") != 0)
          throw std::runtime_error("wtype failed");
        return pressed;
      }));
      regionGrims.push_back(bench::runSeconds(grimRegion));
    }
    bench::report(markdown, "wayland `ombrino capture` to capture durable in the spool (vs grim -g)", "grim -g",
                  bench::median(commands), bench::median(regionGrims), "none set");
    bench::report(markdown, "wayland key bound in sway to capture durable in the spool (vs grim -g)", "grim -g",
                  bench::median(keys), bench::median(regionGrims), "none set");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_wayland: %s\n", e.what());
    return 1;
  }
  return 0;
}
