// Whole-screen screenshots to a PNG file, as whole processes: `ombrino shot` against
// `maim -u -g` (no pointer, like ours) and ImageMagick's `import`, on two kinds of screen:
// a busy 1920 x 1080 desktop (text, a photograph, a drawing) and a 1600 x 1000 one of
// gradients with a photograph-like patch, where compression matters less than start-up.
#include "core/ports/ScreenGrabber.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ombrino;
namespace fs = std::filesystem;

namespace {

// Forks and runs argv with stdout and stderr sent to /dev/null, then waits. It returns wall
// milliseconds from before the fork, so process creation is counted. Any non-zero or abnormal exit
// ends the whole bench with status 1.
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
    // execvp searches PATH, which is how maim and import are found by name. If the exec fails, the
    // child's 127 is caught by the parent's status check.
    execvp(args[0], args.data());
    // _exit skips atexit handlers and stdio flushing that the child copied from the parent.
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

// Sorts a copy and returns the upper-middle element: with 9 runs that is index 4, the fifth
// smallest. At least one value must be passed.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string drawScreen(const test::TempDir& dir, const std::string& commands, const char* file) {
  // With set -e, the first failing ImageMagick step stops the script, and the bench exits instead
  // of reading a partial image.
  if (test::runCommand("set -e; cd '" + dir.path().string() + "'; " + commands) != 0) {
    std::fprintf(stderr, "bench_shot: could not draw the screen (ImageMagick)\n");
    std::exit(1);
  }
  return test::readFile(dir / file);
}

// Text, a photograph-like fractal and a drawing side by side, as on a working desktop.
std::string makeBusyScreen(const test::TempDir& dir) {
  std::string licence = "/usr/share/common-licenses/GPL-3";
  return drawScreen(dir,
                    "convert -size 1200x1080 xc:white -font DejaVu-Sans -pointsize 13 -fill black "
                    "-annotate +10+20 \"$(head -70 " +
                        licence + ")\" -annotate +600+20 \"$(sed -n 70,140p " + licence +
                        ")\" "
                        "-fill '#2060c0' -draw 'rectangle 0,1000 1200,1080' text.png; "
                        "convert -seed 7 -size 720x540 plasma:fractal -blur 0x1 photo.png; "
                        "convert logo: -resize '720x540!' logo.png; "
                        "convert photo.png logo.png -append right.png; "
                        "convert text.png right.png +append -depth 8 -type TrueColor busy.png",
                    "busy.png");
}

// A linear and a radial gradient (a wallpaper) with a photograph-like patch on top.
std::string makeGradientScreen(const test::TempDir& dir) {
  // The radial gradient fills the right 800 of the 1600 columns. The 640 x 480 fractal sits at
  // (500, 260) and straddles both halves. -depth 8 -type TrueColor forces 8-bit colour output.
  return drawScreen(dir,
                    "convert -size 1600x1000 gradient:'#203060-#e0c090' "
                    "\\( -size 800x1000 radial-gradient:'#ffffff-#2060c0' \\) -geometry +800+0 -composite "
                    "\\( -seed 7 -size 640x480 plasma:fractal -blur 0x1.5 \\) -geometry +500+260 -composite "
                    "-depth 8 -type TrueColor gradients.png",
                    "gradients.png");
}

std::string ourBinary() {
  // OMBRINO_BINARY wins when set. Otherwise the binary is taken two levels up from this
  // executable's path, then app/ombrino, so B/x/bench gives B/app/ombrino.
  if (const char* path = std::getenv("OMBRINO_BINARY")) return path;
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "app" / "ombrino").string();
}

// One test screen: a label for the report, the Xvfb size, and a function that renders its picture
// as PNG bytes in the given folder.
struct Screen {
  const char* name;
  int width, height;
  std::string (*draw)(const test::TempDir&);
};

struct Result {
  // Times are medians. Sizes are the byte sizes of the file each tool wrote in its last run, kept
  // as double for the ratios.
  double ours, maim, import;             // ms
  double oursSize, maimSize, importSize; // bytes
};

// Starts an Xvfb of the screen's size at depth 24 and paints the drawn picture on the root window.
// It then times all three tools, checks the outputs and returns medians and sizes. The server
// object is scoped to this call.
Result measure(const Screen& screen, const test::TempDir& dir) {
  const int runs = 9;
  test::XvfbServer server(screen.width, screen.height, 24);
  RgbImage pixels = test::decodePng(screen.draw(dir));
  test::paintRoot(pixels);

  std::string geometry = std::to_string(screen.width) + "x" + std::to_string(screen.height);
  std::string ours = (dir / "ours.png").string(), maim = (dir / "maim.png").string(),
              import = (dir / "import.png").string();
  // All three grab the whole screen: ours as the rectangle 0,0,width,height, and maim and import
  // as a geometry such as 1920x1080+0+0.
  std::vector<std::vector<std::string>> commands = {
      {ourBinary(), "shot", "--rect", "0,0," + std::to_string(screen.width) + "," + std::to_string(screen.height), "-o",
       ours},
      {"maim", "-u", "-g", geometry + "+0+0", maim},
      {"import", "-window", "root", "-crop", geometry + "+0+0", import},
  };
  std::vector<std::vector<double>> times(commands.size());
  for (auto& c : commands) runMilliseconds(c); // warm caches
  // The tools interleave within each round rather than running nine in a row. Each round
  // overwrites the same output file.
  for (int i = 0; i < runs; ++i)
    for (size_t c = 0; c < commands.size(); ++c) times[c].push_back(runMilliseconds(commands[c]));

  // Only ours and maim must match the painted pixels exactly. import's file is timed and sized but
  // never compared.
  for (const auto& file : {ours, maim}) {
    if (test::decodePng(test::readFile(file)).rgb != pixels.rgb) {
      std::fprintf(stderr, "bench_shot: %s does not hold the screen's pixels\n", file.c_str());
      std::exit(1);
    }
  }
  return Result{median(times[0]),
                median(times[1]),
                median(times[2]),
                double(fs::file_size(ours)),
                double(fs::file_size(maim)),
                double(fs::file_size(import))};
}

} // namespace

int main(int argc, char** argv) {
  bool markdown = argc > 1 && std::strcmp(argv[1], "--markdown") == 0;
  // One folder holds the drawn pictures and every output for both screens, and the forked tools
  // inherit XDG_RUNTIME_DIR pointing there.
  test::TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  const Screen screens[] = {{"busy screen", 1920, 1080, makeBusyScreen},
                            {"gradients and a photo", 1600, 1000, makeGradientScreen}};
  // The screens are measured one after another, each under its own Xvfb.
  for (const auto& screen : screens) {
    Result r = measure(screen, dir);
    if (markdown) {
      // KB here is thousands of bytes, and import is left out of the markdown row.
      std::printf("| shot (%dx%d %s to PNG, vs maim -u -g) | %.0f ms, %.0f KB | %.0f ms, %.0f KB | "
                  "%.2f (size %.2f) | <= 0.50, size <= 1.10 |\n",
                  screen.width, screen.height, screen.name, r.ours, r.oursSize / 1000, r.maim, r.maimSize / 1000,
                  r.ours / r.maim, r.oursSize / r.maimSize);
      continue;
    }
    std::printf("%dx%d %s to a PNG file, median of 9 whole-process runs\n", screen.width, screen.height, screen.name);
    std::printf("  ombrino shot  %7.1f ms  %8.0f bytes\n", r.ours, r.oursSize);
    std::printf("  maim -u -g    %7.1f ms  %8.0f bytes\n", r.maim, r.maimSize);
    std::printf("  import        %7.1f ms  %8.0f bytes\n", r.import, r.importSize);
    std::printf("  ours / maim   time %.2f  size %.2f  (goal: time <= 0.50, size <= 1.10)\n", r.ours / r.maim,
                r.oursSize / r.maimSize);
    std::printf("  ours / import time %.2f  size %.2f\n", r.ours / r.import, r.oursSize / r.importSize);
  }
  return 0;
}
