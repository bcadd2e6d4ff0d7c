// The nearby share of a running app through a kdeconnect-cli that answers like the real
// one: the device chooser at the pointer, then the share accepted or refused.
#include "tests/e2e/RunningApp.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

// A fake kdeconnect-cli placed first on PATH logs each call to "calls", lists two devices, and
// answers a share with the word stored in "share-answer".
class NearbyShare : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(app.dir() / "bin");
    fs::copy_file(fs::path(std::getenv("OMBRINO_SOURCE_DIR")) / "tests/share/fake-kdeconnect-cli",
                  app.dir() / "bin/kdeconnect-cli");
    // PATH is copied before it changes and restored in TearDown.
    savedPath = std::getenv("PATH");
    ::setenv("PATH", ((app.dir() / "bin").string() + ":" + savedPath).c_str(), 1);
    ::setenv("FAKE_KDECONNECT_LOG", (app.dir() / "calls").c_str(), 1);
    ::setenv("FAKE_KDECONNECT_DEVICES", "abc123 Pixel 7\ndef456 Tab S9", 1);
    ::setenv("FAKE_KDECONNECT_SHARE_FROM", (app.dir() / "share-answer").c_str(), 1);
    // The app starts only after PATH and the fake's variables are set, so it and its children
    // inherit them.
    app.start();
    // One capture, so that a send has a page to share.
    ASSERT_EQ(app.ombrino({"capture"}).exitCode, 0) << app.appLog();
  }
  void TearDown() override {
    app.stop();
    ::setenv("PATH", savedPath.c_str(), 1);
    ::unsetenv("FAKE_KDECONNECT_SHARE_FROM");
  }

  // `ombrino send`, answering the chooser with keys once it is up.
  CommandResult sendChoosing(const std::string& keys) {
    auto sending = std::async(std::launch::async, [this] { return app.ombrino({"send"}); });
    // A fixed wait for the device chooser to appear at the pointer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    runCommand("xdotool key " + keys);
    return sending.get();
  }

  RunningApp app{"airDrop"};
  std::string savedPath;
};

TEST_F(NearbyShare, TheChosenDeviceGetsThePdfAndTheSessionIsArchived) {
  writeFile(app.dir() / "share-answer", "accept");
  // Down then Return picks the second device, def456.
  const auto sent = sendChoosing("Down Return");
  EXPECT_EQ(sent.exitCode, 0) << sent.err << app.appLog();
  EXPECT_EQ(app.status().value("captureCount", -1), 0);
  const auto calls = readFile(app.dir() / "calls");
  // The fake logs one argument per line, so the chosen device and the composed PDF's path are
  // written next to each other.
  EXPECT_NE(calls.find("--device=def456\n--share=" + app.status().value("lastComposedPDF", "") + "\n"),
            std::string::npos)
      << calls;
}

TEST_F(NearbyShare, ARefusedOrCancelledShareKeepsTheCaptures) {
  writeFile(app.dir() / "share-answer", "refuse");
  // Return shares to the first device, which refuses; Escape cancels the chooser. Both must exit
  // with 1 and keep the one capture.
  for (const char* keys : {"Return", "Escape"}) {
    const auto failed = sendChoosing(keys);
    EXPECT_EQ(failed.exitCode, 1) << keys;
    EXPECT_TRUE(failed.err.starts_with("ombrino: KDE Connect didn't complete")) << failed.err;
    EXPECT_EQ(app.status().value("captureCount", -1), 1) << keys;
  }
}

} // namespace
