// A 1920 x 1080 screenshot of a busy screen to a PNG file, as whole processes:
// `ombrino shot` against `maim -u -g` (no pointer, like ours) and ImageMagick's `import`.
#include "core/ports/ScreenGrabber.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ombrino;
namespace fs = std::filesystem;

namespace {

double runMilliseconds(const std::vector<std::string>& argv) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "bench_shot: %s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Text, a photograph-like fractal and a drawing side by side, as on a working desktop.
std::string makeBusyScreen(const test::TempDir& dir) {
  std::string licence = "/usr/share/common-licenses/GPL-3";
  std::string d = dir.path().string();
  std::string script =
      "set -e; cd '" + d + "'; "
      "convert -size 1200x1080 xc:white -font DejaVu-Sans -pointsize 13 -fill black "
      "-annotate +10+20 \"$(head -70 " + licence + ")\" -annotate +600+20 \"$(sed -n 70,140p " + licence + ")\" "
      "-fill '#2060c0' -draw 'rectangle 0,1000 1200,1080' text.png; "
      "convert -seed 7 -size 720x540 plasma:fractal -blur 0x1 photo.png; "
      "convert logo: -resize '720x540!' logo.png; "
      "convert photo.png logo.png -append right.png; "
      "convert text.png right.png +append -depth 8 -type TrueColor busy.png";
  if (test::runCommand(script) != 0) {
    std::fprintf(stderr, "bench_shot: could not draw the busy screen (ImageMagick)\n");
    std::exit(1);
  }
  return test::readFile(dir / "busy.png");
}

std::string ourBinary() {
  if (const char* path = std::getenv("OMBRINO_BINARY")) return path;
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "app" / "ombrino").string();
}

} // namespace

int main(int argc, char** argv) {
  bool markdown = argc > 1 && std::strcmp(argv[1], "--markdown") == 0;
  const int runs = 9;
  test::TempDir dir;
  test::XvfbServer server(1920, 1080, 24);
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  RgbImage busy = test::decodePng(makeBusyScreen(dir));
  test::paintRoot(busy);

  std::string ours = (dir / "ours.png").string(), maim = (dir / "maim.png").string(),
              import = (dir / "import.png").string();
  std::vector<std::vector<std::string>> commands = {
      {ourBinary(), "shot", "--rect", "0,0,1920,1080", "-o", ours},
      {"maim", "-u", "-g", "1920x1080+0+0", maim},
      {"import", "-window", "root", "-crop", "1920x1080+0+0", import},
  };
  std::vector<std::vector<double>> times(commands.size());
  for (auto& c : commands) runMilliseconds(c);  // warm caches
  for (int i = 0; i < runs; ++i)
    for (size_t c = 0; c < commands.size(); ++c) times[c].push_back(runMilliseconds(commands[c]));

  for (const auto& file : {ours, maim}) {
    if (test::decodePng(test::readFile(file)).rgb != busy.rgb) {
      std::fprintf(stderr, "bench_shot: %s does not hold the screen's pixels\n", file.c_str());
      return 1;
    }
  }
  double tOurs = median(times[0]), tMaim = median(times[1]), tImport = median(times[2]);
  double sOurs = double(fs::file_size(ours)), sMaim = double(fs::file_size(maim)), sImport = double(fs::file_size(import));
  if (markdown) {
    std::printf("| shot (1920x1080 busy screen to PNG, vs maim -u -g) | %.0f ms, %.0f KB | %.0f ms, %.0f KB | "
                "%.2f (size %.2f) | <= 0.50, size <= 1.10 |\n",
                tOurs, sOurs / 1000, tMaim, sMaim / 1000, tOurs / tMaim, sOurs / sMaim);
    return 0;
  }
  std::printf("1920x1080 busy screen to a PNG file, median of %d whole-process runs\n", runs);
  std::printf("  ombrino shot  %7.1f ms  %8.0f bytes\n", tOurs, sOurs);
  std::printf("  maim -u -g    %7.1f ms  %8.0f bytes\n", tMaim, sMaim);
  std::printf("  import        %7.1f ms  %8.0f bytes\n", tImport, sImport);
  std::printf("  ours / maim   time %.2f  size %.2f  (goal: time <= 0.50, size <= 1.10)\n", tOurs / tMaim, sOurs / sMaim);
  std::printf("  ours / import time %.2f  size %.2f\n", tOurs / tImport, sOurs / sImport);
  return 0;
}
