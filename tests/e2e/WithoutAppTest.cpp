// Subcommands with no app running do the work themselves, through the same model; and what
// they find the moment the app appears.
#include "tests/e2e/RunningApp.hpp"

#include <gtest/gtest.h>

using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

TEST(WithoutApp, CaptureAndSendWorkAloneAndTheSessionCarriesOver) {
  RunningApp desktop; // its app is never started
  const auto first = desktop.ombrino({"capture"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "Captured page 1.");
  const auto second = desktop.ombrino({"capture"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, "Captured page 2.");

  const auto sent = desktop.ombrino({"send"});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(sent.out, "Saved to OneDrive \u2014 2 pages. Open it in Files on your iPad.");
  size_t pdfs = 0;
  for (const auto& entry : fs::directory_iterator(desktop.oneDriveFolder()))
    pdfs += entry.path().filename().string().starts_with("Ombrino-");
  EXPECT_EQ(pdfs, 1u);

  const auto nothing = desktop.ombrino({"send"});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.err, "ombrino: Nothing to send: the session has no captures.");
}

// The app answers on the bus before its model has loaded the spool: a send asked for then
// waits for it and sends the captures on disk, and no status is made up meanwhile.
TEST(WithoutApp, ASendTheMomentTheAppAppearsSendsTheCapturesOnDisk) {
  RunningApp desktop;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(desktop.ombrino({"capture"}).exitCode, 0);
  desktop.launch();
  CommandResult state;
  ASSERT_TRUE(eventually(
      [&] {
        state = desktop.ombrino({"status", "--json"});
        return state.exitCode != 3; // 3: no app on the bus yet
      },
      std::chrono::seconds(30)))
      << desktop.appLog();
  const auto sent = desktop.ombrino({"send"});
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(sent.out, "Saved to OneDrive \u2014 2 pages. Open it in Files on your iPad.");
  if (state.exitCode == 0) {
    // Answered after the start: the session it names is the one on disk, with its captures.
    const auto status = nlohmann::json::parse(state.out);
    EXPECT_EQ(status.value("captureCount", 0), 2) << state.out;
  } else {
    EXPECT_EQ(state.err, "ombrino: Ombrino is starting.");
  }
}

} // namespace
