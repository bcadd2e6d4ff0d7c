// On a headless KWin, as whole processes against the least client of KWin's own
// screenshot interface (tests/support/kwin/kwin-screenshot: one CaptureArea call, the pipe
// read, a PNG written): a region shot (`ombrino shot`), and a capture made durable in the
// spool of the running app by `ombrino capture` and by Alt+Shift+2 pressed as a real key.
// Runs as nobody (KWin's session wants an unprivileged user); started as root, it runs
// itself through setpriv.
#include "bench/BenchSupport.hpp"
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/KWinSession.hpp"
#include "tests/support/XRootPainter.hpp"

#include <cstdio>

using namespace ombrino;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  bench::becomeNobody(argc, argv);
  const bool markdown = bench::wantsMarkdown(argc, argv);
  const fs::path build = bench::useThisBuild();
  if (auto missing = test::KWinSession::unavailable()) {
    std::fprintf(stderr, "bench_kwin: no KWin session here: %s\n", missing->c_str());
    return 1;
  }
  const std::string ombrino = build / "app/ombrino", peer = build / "tests/support/kwin/kwin-screenshot";
  constexpr int runs = 9;
  try {
    test::KWinSession session;
    session.showPicture();

    // 1. A region shot, the same pixels as the peer's.
    const auto ours = session.dir() / "ours.png", theirs = session.dir() / "peer.png";
    const std::vector<std::string> shot = {ombrino, "shot", "--rect", "100,100,800,500", "-o", ours.string()};
    const std::vector<std::string> peerShot = {peer, "100", "100", "800", "500", theirs.string()};
    const auto shots = bench::pairedMedians(shot, peerShot, runs);
    if (test::decodePng(test::readFile(ours)).rgb != test::decodePng(test::readFile(theirs)).rgb)
      throw std::runtime_error("the shot differs from the peer's");
    bench::report(markdown,
                  "kwin `ombrino shot --rect`, 800x500 by KWin's ScreenShot2 (vs a minimal CaptureArea client)",
                  "kwin-screenshot", shots.ours, shots.peer, "none set; sway's <= 1.00");

    // 2. A capture durable in the spool of the running app, of its stored region (100, 100)
    // 400 x 300, by the command and by the key.
    test::RunningApp app;
    app.start();
    const std::vector<std::string> capture = {ombrino, "capture"};
    const std::vector<std::string> peerRegion = {peer, "100", "100", "400", "300", theirs.string()};
    const std::string fakeInput = build / "tests/support/kwin/kwin-fake-input";
    std::vector<double> commands, keys, regionPeers, presses;
    for (int i = 0; i < runs; ++i) {
      commands.push_back(bench::runSeconds(capture));
      keys.push_back(bench::secondsUntilCaptured(app.sessionFolder(), [&] {
        const auto pressed = std::chrono::steady_clock::now();
        session.press("alt+shift+2");
        return pressed;
      }));
      regionPeers.push_back(bench::runSeconds(peerRegion));
      presses.push_back(bench::runSeconds({fakeInput, "keys", "shift"})); // a key bound to nothing
    }
    bench::report(markdown, "kwin `ombrino capture` to capture durable in the spool (vs a minimal CaptureArea client)",
                  "kwin-screenshot", bench::median(commands), bench::median(regionPeers), "none set; sway's <= 1.50");
    bench::report(markdown, "kwin Alt+Shift+2 to capture durable in the spool (vs a minimal CaptureArea client)",
                  "kwin-screenshot", bench::median(keys), bench::median(regionPeers), "none set; sway's <= 1.50");
    std::printf("  (of which kwin-fake-input's own run, a key bound to nothing: %.3f s)\n", bench::median(presses));
    app.stop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_kwin: %s\n", e.what());
    return 1;
  }
  return 0;
}
