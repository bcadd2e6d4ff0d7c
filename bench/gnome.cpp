// On a headless GNOME Shell with GNOME's portal (the only screenshot service there), against
// the desktop's own screenshot call made by a minimal client, the bare portal call with its
// file read: a region captured through the portal in this process against the call in this
// process, and `ombrino capture` to a capture durable in the running app's spool against a
// process that makes the call (this program with --bare-call). Runs as nobody; started as
// root, it runs itself through setpriv.
#include "bench/PortalCapture.hpp"
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/GnomeSession.hpp"
#include "tests/support/XRootPainter.hpp"

#include <QCoreApplication>

using namespace ombrino;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--bare-call") {
    QCoreApplication qt(argc, argv);
    DesktopPortal::takeScreenshot(PortalScreenGrabber::answerTimeoutMs);
    return 0;
  }
  bench::becomeNobody(argc, argv);
  const bool markdown = bench::wantsMarkdown(argc, argv);
  if (auto missing = test::GnomeSession::unavailable()) {
    std::fprintf(stderr, "bench_gnome: no GNOME session here: %s\n", missing->c_str());
    return 1;
  }
  const std::string ombrino = bench::useThisBuild() / "app" / "ombrino";
  constexpr int runs = 9;
  try {
    test::GnomeSession session;
    session.storeScreenshotPermission(true);
    int qtArgc = 1;
    char qtName[] = "bench_gnome";
    char* qtArgv[] = {qtName, nullptr};
    QCoreApplication qt(qtArgc, qtArgv);

    // 1. In this process, the region 400 x 300.
    const auto portal = bench::measurePortalCapture(Rect{100, 100, 400, 300}, runs);
    bench::report(markdown, "gnome capture 400x300 through the portal (vs the bare portal call and file read)",
                  "portal call", portal.capture, portal.bareCall, "none set; sway's portal path <= 1.30");

    // 2. `ombrino capture` of the app's stored region, (100, 100) 400 x 300, until durable.
    test::RunningApp app;
    app.start();
    const std::vector<std::string> capture = {ombrino, "capture"};
    const std::vector<std::string> bareCall = {fs::canonical("/proc/self/exe").string(), "--bare-call"};
    bench::runSeconds(bareCall); // warm caches
    std::vector<double> commands, bareCalls;
    for (int i = 0; i < runs; ++i) {
      commands.push_back(bench::runSeconds(capture));
      bareCalls.push_back(bench::runSeconds(bareCall));
    }
    const auto pngs = test::filesIn(app.sessionFolder(), "", ".png");
    if (pngs.size() != size_t(runs)) throw std::runtime_error("not every capture reached the spool");
    if (test::decodePng(test::readFile(pngs.back())).rgb != test::crop(session.picture(), 100, 100, 400, 300).rgb)
      throw std::runtime_error("the capture differs from the desktop's pixels");
    bench::report(markdown,
                  "gnome `ombrino capture` to capture durable in the spool (vs a process making the bare portal call)",
                  "portal call process", bench::median(commands), bench::median(bareCalls), "none set; sway's <= 1.50");
    app.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_gnome: %s\n", e.what());
    return 1;
  }
  return 0;
}
