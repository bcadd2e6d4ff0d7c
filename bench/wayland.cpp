// On a headless sway with the desktop portals, as whole processes against grim on the same
// compositor: a region shot (`ombrino shot` vs `grim -g`), and a capture made durable in
// the spool of the running app, by `ombrino capture` and by a key bound in sway to it
// (pressed on wayvnc's virtual keyboard), vs `grim -g` of the same region; the shot's pixels against grim's at
// scales 1, 2 and 1 beside 2. In this process: a capture through the desktop portal vs the
// bare portal call with its file read, the floor of any portal client. Runs as nobody (sway
// refuses root); started as root, it runs itself through setpriv.
#include "bench/PortalCapture.hpp"
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/WaylandSession.hpp"
#include "tests/support/XRootPainter.hpp"

#include <QCoreApplication>

#include <thread>

using namespace ombrino;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  bench::becomeNobody(argc, argv);
  const bool markdown = bench::wantsMarkdown(argc, argv);
  if (auto missing = test::WaylandSession::unavailable()) {
    std::fprintf(stderr, "bench_wayland: no Wayland session here: %s\n", missing->c_str());
    return 1;
  }
  const std::string ombrino = bench::useThisBuild() / "app" / "ombrino";
  constexpr int runs = 9;
  try {
    test::WaylandSession session("grant", "bindsym Mod1+Shift+2 exec '" + ombrino + "' capture");

    // 1. A region shot, same pixels as grim's.
    const auto ours = session.dir() / "ours.png", grim = session.dir() / "grim.png";
    const std::vector<std::string> shot = {ombrino, "shot", "--rect", "100,100,800,500", "-o", ours.string()};
    const std::vector<std::string> grimShot = {"grim", "-g", "100,100 800x500", grim.string()};
    const auto shots = bench::pairedMedians(shot, grimShot, runs);
    if (test::decodePng(test::readFile(ours)).rgb != test::decodePng(test::readFile(grim)).rgb)
      throw std::runtime_error("the shot differs from grim's");
    bench::report(markdown, "wayland `ombrino shot --rect`, 800x500 by screencopy (vs grim -g)", "grim -g", shots.ours,
                  shots.peer, "<= 1.00");

    // 2. A capture durable in the spool of the running app, of its stored region (100, 100)
    // 400 x 300, by the command and by the bound key.
    test::RunningApp app;
    app.start();
    const std::vector<std::string> capture = {ombrino, "capture"};
    const std::vector<std::string> grimRegion = {"grim", "-g", "100,100 400x300", grim.string()};
    // The keys come from wayvnc's keyboard, which stays connected as a real one does: wtype
    // would add its own start and keymap upload (20-70 ms) to every press.
    const auto pressHotKey = [&] {
      const auto pressed = std::chrono::steady_clock::now();
      session.pressKeys({0xffe9 /* Alt_L */, 0xffe1 /* Shift_L */, 0x40 /* at, as Shift+2 types */});
      return pressed;
    };
    bench::secondsUntilCaptured(app.sessionFolder(), pressHotKey); // starts the keyboard
    std::vector<double> commands, keys, regionGrims;
    for (int i = 0; i < runs; ++i) {
      commands.push_back(bench::runSeconds(capture));
      keys.push_back(bench::secondsUntilCaptured(app.sessionFolder(), pressHotKey));
      regionGrims.push_back(bench::runSeconds(grimRegion));
    }
    bench::report(markdown, "wayland `ombrino capture` to capture durable in the spool (vs grim -g)", "grim -g",
                  bench::median(commands), bench::median(regionGrims), "<= 1.50");
    bench::report(markdown, "wayland key bound in sway to capture durable in the spool (vs grim -g)", "grim -g",
                  bench::median(keys), bench::median(regionGrims), "<= 1.50");
    app.stop();

    // 3. Through the portal, as desktops without screencopy capture: the region 400 x 300,
    // against the bare call with its file read.
    int qtArgc = 1;
    char qtName[] = "bench_wayland";
    char* qtArgv[] = {qtName, nullptr};
    QCoreApplication qt(qtArgc, qtArgv);
    const auto portal = bench::measurePortalCapture(Rect{100, 100, 400, 300}, runs);
    bench::report(markdown, "wayland capture 400x300 through the portal (vs the bare portal call and file read)",
                  "portal call", portal.capture, portal.bareCall, "<= 1.30");

    // 4. The shot's pixels are grim's at every scale, also the lower one beside a higher.
    const std::vector<std::pair<std::string, std::vector<std::string>>> layouts = {
        {"1", {}},
        {"2", {"output HEADLESS-1 scale 2"}},
        {"1 beside 2",
         {"output HEADLESS-1 scale 1", "create_output", "output HEADLESS-2 mode 1280x800 scale 2 pos 1280 0"}},
    };
    for (const auto& [scales, swayCommands] : layouts) {
      for (const auto& command : swayCommands) session.sway(command);
      std::this_thread::sleep_for(std::chrono::seconds(1)); // swaybg repaints
      const std::vector<std::string> rects = scales == "1 beside 2"
                                                 ? std::vector<std::string>{"100,100,300,200", "1380,100,300,200"}
                                                 : std::vector<std::string>{"100,100,300,200"};
      for (const auto& rect : rects) {
        auto geometry = rect;
        geometry[geometry.find(',', geometry.find(',') + 1)] = ' ';
        geometry[geometry.rfind(',')] = 'x';
        bench::runSeconds({ombrino, "shot", "--rect", rect, "-o", ours.string()});
        bench::runSeconds({"grim", "-g", geometry, grim.string()});
        if (test::decodePng(test::readFile(ours)).rgb != test::decodePng(test::readFile(grim)).rgb)
          throw std::runtime_error("at scales " + scales + " the shot of " + rect + " differs from grim's");
      }
    }
    if (markdown)
      std::printf("| wayland `ombrino shot` pixels at scales 1, 2, 1 beside 2 | exact | grim -g | - | exact |\n");
    else
      std::printf("wayland `ombrino shot` pixels at scales 1, 2, 1 beside 2: the same as grim -g's\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_wayland: %s\n", e.what());
    return 1;
  }
  return 0;
}
