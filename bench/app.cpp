// The running application against its peers, each in the same run on one private Xvfb
// and session bus: start to its clickable tray icon and idle memory against flameshot
// (and whether the hot key already works when the icon shows), a hot-key capture made
// durable against a bare `ombrino shot` of the same region, the send of a 30-capture
// session to a OneDrive folder against img2pdf on the same PNGs, and the start again once
// returned PDFs lie in the watched folder.
#include "bench/BenchSupport.hpp"
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/XEmbedTrayHost.hpp"
#include "tests/support/XRootPainter.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

using namespace ombrino;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Presses Alt+Shift+2 through XTEST from this process, so the timing starts at the key
// press itself and not at the start of a helper program.
class HotkeyPresser {
public:
  HotkeyPresser() : connection_(xcb_connect(nullptr, nullptr)) {
    auto* symbols = xcb_key_symbols_alloc(connection_);
    auto code = [&](xcb_keysym_t symbol) {
      auto* codes = xcb_key_symbols_get_keycode(symbols, symbol);
      if (!codes || !*codes) throw std::runtime_error("no key code for a hot-key key");
      const auto first = *codes;
      std::free(codes);
      return first;
    };
    alt_ = code(0xffe9), shift_ = code(0xffe1), two_ = code('2');
    xcb_key_symbols_free(symbols);
  }
  ~HotkeyPresser() { xcb_disconnect(connection_); }

  // Holds the modifiers, then returns the moment the 2 went down (all keys released after).
  Clock::time_point press() {
    send(XCB_KEY_PRESS, alt_), send(XCB_KEY_PRESS, shift_);
    sync();
    const auto pressed = Clock::now();
    send(XCB_KEY_PRESS, two_);
    sync();
    send(XCB_KEY_RELEASE, two_), send(XCB_KEY_RELEASE, shift_), send(XCB_KEY_RELEASE, alt_);
    sync();
    return pressed;
  }

private:
  void send(uint8_t type, xcb_keycode_t key) {
    xcb_test_fake_input(connection_, type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  void sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }
  xcb_connection_t* connection_;
  xcb_keycode_t alt_ = 0, shift_ = 0, two_ = 0;
};

double residentMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}

struct Start {
  double seconds = 0, megabytes = 0;
};

void stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Spawn to the dock request of the program's icon, then the resident memory after two idle
// seconds.
Start startToTray(test::XEmbedTrayHost& tray, const std::vector<std::string>& command) {
  while (tray.waitForDock(std::chrono::milliseconds(0))) {}
  const auto begin = Clock::now();
  const pid_t pid = bench::spawnQuiet(command);
  if (!tray.waitForDock(std::chrono::seconds(20))) {
    stop(pid);
    throw std::runtime_error(command[0] + " showed no tray icon");
  }
  Start start{std::chrono::duration<double>(Clock::now() - begin).count(), 0};
  std::this_thread::sleep_for(std::chrono::seconds(2));
  start.megabytes = residentMegabytes(pid);
  stop(pid);
  return start;
}

size_t spooledPngs(const fs::path& dataHome) {
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dataHome))
    if (entry.path().extension() == ".png" && entry.path().parent_path().parent_path().filename() == "spool") ++count;
  return count;
}

// A desktop-like screen: a page of dark strokes on white beside a noisy picture.
RgbImage busyScreen(int width, int height) {
  RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3, 0xFF)};
  std::mt19937 random(7);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      auto* pixel = &image.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      if (x > width / 2) {
        for (int c = 0; c < 3; ++c) pixel[c] = uint8_t((x * (c + 1) + y * 3 + int(random() % 24)) & 0xFF);
      } else if (y % 18 < 11 && (x / 7 + y / 18) % 5 != 0 && random() % 3 == 0) {
        pixel[0] = pixel[1] = pixel[2] = 0x20;
      }
    }
  return image;
}

} // namespace

// Every measurement, in the order printed.
int measure(int argc, char** argv) {
  const bool markdown = bench::wantsMarkdown(argc, argv);
  const int runs = 5;
  ::setenv("OMBRINO_BINARY_DIR", fs::canonical("/proc/self/exe").parent_path().parent_path().c_str(), 0);
  test::RunningApp app("oneDrive");
  test::paintRoot(busyScreen(1280, 800));
  const std::string ombrino = test::ombrinoExecutable().string();

  // 1. Start to the clickable tray icon, idle memory.
  // The first start of each is not counted: it warms the page cache.
  std::vector<double> ourStart, peerStart, ourMemory, peerMemory;
  auto startBoth = [&](test::XEmbedTrayHost& tray) {
    ourStart.clear(), peerStart.clear(), ourMemory.clear(), peerMemory.clear();
    for (int i = 0; i <= runs; ++i) {
      auto ours = startToTray(tray, {ombrino});
      auto peer = startToTray(tray, {"flameshot"});
      if (i == 0) continue;
      ourStart.push_back(ours.seconds), ourMemory.push_back(ours.megabytes);
      peerStart.push_back(peer.seconds), peerMemory.push_back(peer.megabytes);
    }
  };
  int armedAtIcon = 0;
  {
    test::XEmbedTrayHost tray;
    startBoth(tray);
    // The hot key pressed the moment the icon is asked to dock must make a capture.
    HotkeyPresser keys;
    const auto dataHome = app.dir() / "data";
    for (int i = 0; i < runs; ++i) {
      while (tray.waitForDock(std::chrono::milliseconds(0))) {}
      const auto before = spooledPngs(dataHome);
      const pid_t pid = bench::spawnQuiet({ombrino});
      if (!tray.waitForDock(std::chrono::seconds(20))) {
        stop(pid);
        throw std::runtime_error("ombrino showed no tray icon");
      }
      keys.press();
      if (test::eventually([&] { return spooledPngs(dataHome) > before; }, std::chrono::seconds(5))) ++armedAtIcon;
      stop(pid);
    }
  }
  bench::report(markdown, "app start to its own, clickable icon (vs flameshot)", "flameshot", bench::median(ourStart),
                bench::median(peerStart), "<= 1.00");
  if (markdown)
    std::printf("| hot key armed when the icon shows | %d of %d starts | | | all |\n", armedAtIcon, runs);
  else
    std::printf("hot key armed when the icon shows\n  %d of %d starts (goal: all)\n", armedAtIcon, runs);
  const double rssOurs = bench::median(ourMemory), rssPeer = bench::median(peerMemory);
  if (markdown)
    std::printf("| app idle RSS (vs flameshot) | %.1f MB | %.1f MB (flameshot) | %.2f | <= 1.00 |\n", rssOurs, rssPeer,
                rssOurs / rssPeer);
  else
    std::printf(
        "app idle RSS\n  ours: %.1f MB\n  peer (flameshot): %.1f MB\n  ratio ours / peer: %.2f (goal <= 1.00)\n",
        rssOurs, rssPeer, rssOurs / rssPeer);

  // 2. Hot key press to capture durable in the spool, against a bare shot of the region.
  // Durable here is the manifest naming the capture: its PNG and the manifest are synced
  // by then, and only the folder's own sync follows.
  app.start();
  HotkeyPresser keys;
  std::vector<double> hotkey, shot;
  for (int i = 0; i < 9; ++i) {
    hotkey.push_back(bench::secondsUntilCaptured(app.sessionFolder(), [&] { return keys.press(); }));
    shot.push_back(
        bench::runSeconds({ombrino, "shot", "--rect", "100,100,400,300", "-o", (app.dir() / "tmp/shot.png").string()}));
  }
  bench::report(markdown, "hot key to capture durable in the spool (vs ombrino shot)", "ombrino shot",
                bench::median(hotkey), bench::median(shot), "<= 1.50");

  // 3. Send of 30 captures to the OneDrive folder, against img2pdf on the same PNGs.
  std::vector<double> sends, img2pdf;
  for (int round = 0; round < 3; ++round) {
    app.ombrino({"send"}); // start from an empty session
    for (int i = 0; i < 30; ++i) app.ombrino({"capture"});
    const auto folder = app.sessionFolder();
    const auto copies = app.dir() / ("tmp/round" + std::to_string(round));
    fs::create_directories(copies);
    std::vector<std::string> peer{"img2pdf"};
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().extension() == ".png") {
        fs::copy_file(entry.path(), copies / entry.path().filename());
        peer.push_back((copies / entry.path().filename()).string());
      }
    std::sort(peer.begin() + 1, peer.end());
    if (peer.size() != 31) throw std::runtime_error("the session does not hold 30 captures");
    peer.insert(peer.end(), {"-o", (copies / "peer.pdf").string()});
    sends.push_back(bench::runSeconds({ombrino, "send"}));
    img2pdf.push_back(bench::runSeconds(peer));
  }
  app.stop();
  bench::report(markdown, "send of 30 captures to OneDrive (vs img2pdf)", "img2pdf", bench::median(sends),
                bench::median(img2pdf), "<= 0.35");

  // 4. A user's folder holds the PDFs that came back: the icon must not wait for them.
  const auto sent = test::filesIn(app.oneDriveFolder(), "Ombrino-", ".pdf");
  if (sent.empty()) throw std::runtime_error("the sends left no PDF");
  for (int i = 1; i <= 12; ++i)
    fs::copy_file(sent.front(), app.oneDriveFolder() / ("Ombrino-returned (" + std::to_string(i) + ").pdf"));
  {
    test::XEmbedTrayHost tray;
    startBoth(tray);
  }
  bench::report(markdown, "app start with 12 returned PDFs in the folder (vs flameshot)", "flameshot",
                bench::median(ourStart), bench::median(peerStart), "<= 1.00");
  return 0;
}

int main(int argc, char** argv) {
  if (!std::getenv("OMBRINO_BENCH_PRIVATE_BUS")) {
    ::setenv("OMBRINO_BENCH_PRIVATE_BUS", "1", 1);
    std::vector<char*> again{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
    for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
    again.push_back(nullptr);
    ::execvp("dbus-run-session", again.data());
    std::perror("dbus-run-session");
    return 1;
  }
  // Caught, so that the Xvfb, bus and apps this run started are stopped on the way out:
  // left behind, they keep the output pipe open and whoever reads it waits forever.
  try {
    return measure(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_app: %s\n", error.what());
    return 1;
  }
}
