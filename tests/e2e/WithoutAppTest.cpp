// Subcommands with no app running do the work themselves, through the same model; and what
// they find the moment the app appears.
#include "tests/e2e/RunningApp.hpp"

#include <gtest/gtest.h>

#include <future>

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

// The app answers on the bus before its model has loaded the spool, here while it waits
// for a shortcut's command to let go of the storage folder: a send asked for then waits
// for the app and sends the captures on disk, and no status is made up meanwhile.
TEST(WithoutApp, ASendTheMomentTheAppAppearsSendsTheCapturesOnDisk) {
  RunningApp desktop;
  for (int i = 0; i < 2; ++i) ASSERT_EQ(desktop.ombrino({"capture"}).exitCode, 0);
  const auto lockFile = desktop.dir() / "data" / "Kobalune" / "ombrino.lock";
  auto holder = std::async(std::launch::async, [&lockFile] {
    return commandOutput("flock '" + lockFile.string() + "' sleep 3; echo done");
  });
  ASSERT_TRUE(eventually([&] { return commandOutput("flock -n '" + lockFile.string() + "' echo free").empty(); }));
  desktop.launch();
  CommandResult state;
  ASSERT_TRUE(eventually(
      [&] {
        state = desktop.ombrino({"status", "--json"});
        return state.exitCode != 3; // 3: no app on the bus yet
      },
      std::chrono::seconds(30)))
      << desktop.appLog();
  EXPECT_EQ(state.exitCode, 1) << state.out;
  EXPECT_EQ(state.err, "ombrino: Ombrino is starting.");
  const auto sent = desktop.ombrino({"send"});
  EXPECT_EQ(sent.exitCode, 0) << sent.err << "\n" << desktop.appLog();
  EXPECT_EQ(sent.out, "Saved to OneDrive \u2014 2 pages. Open it in Files on your iPad.");
  EXPECT_EQ(holder.get(), "done\n");
}

} // namespace
