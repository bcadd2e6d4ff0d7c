// Sends to a OneDrive folder that cannot take the PDF: each ends with a clear status line,
// the captures stay in the open session and no PDF is left behind.
#include "tests/e2e/RunningApp.hpp"

#include <gtest/gtest.h>

using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

class SendFailure : public ::testing::Test {
protected:
  void SetUp() override {
    app.start();
    const auto captured = app.ombrino({"capture"});
    ASSERT_EQ(captured.exitCode, 0) << captured.err << app.appLog();
    ASSERT_EQ(captured.out, "Captured page 1.");
    session = app.sessionFolder();
  }
  void TearDown() override {
    app.stop();
    for (const auto& mount : mounts) runCommand("umount '" + mount.string() + "'");
  }

  // Mounting needs privileges a test runner may lack; such a runner skips the case.
  bool mount(const std::string& command, const fs::path& at) {
    if (runCommand(command + " 2>/dev/null") != 0) return false;
    mounts.push_back(at);
    return true;
  }

  void expectNothingLost(const CommandResult& send, const std::string& status) {
    EXPECT_EQ(send.exitCode, 1);
    EXPECT_EQ(send.err, "ombrino: " + status);
    const auto state = app.status();
    EXPECT_EQ(state.value("captureCount", -1), 1) << app.appLog();
    EXPECT_EQ(state.value("sessionID", ""), session.filename().string());
    EXPECT_TRUE(fs::exists(session / "session.json"));
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(app.oneDriveFolder(), ignored))
      ADD_FAILURE() << "left in the OneDrive folder: " << entry.path();
  }

  static std::string unavailable(const fs::path& folder) {
    return "Your OneDrive folder is not available: " + folder.string() +
           ". Check that OneDrive is signed in, or choose another folder in Settings.";
  }

  RunningApp app;
  fs::path session;
  std::vector<fs::path> mounts;
};

TEST_F(SendFailure, ReadOnlyFolder) {
  const auto folder = app.oneDriveFolder().string();
  if (!mount("mount --bind '" + folder + "' '" + folder + "' && mount -o remount,bind,ro '" + folder + "'", folder))
    GTEST_SKIP() << "cannot mount here";
  expectNothingLost(app.ombrino({"send"}), unavailable(app.oneDriveFolder()));
}

TEST_F(SendFailure, VanishedFolder) {
  fs::remove_all(app.oneDriveFolder());
  expectNothingLost(app.ombrino({"send"}), unavailable(app.oneDriveFolder()));
  fs::create_directories(app.oneDriveFolder()); // and it comes back: the next send goes through
  const auto sent = app.ombrino({"send"});
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(app.status().value("captureCount", -1), 0);
}

TEST_F(SendFailure, FullDisk) {
  const auto folder = app.oneDriveFolder().string();
  if (!mount("mount -t tmpfs -o size=64k tmpfs '" + folder + "'", folder)) GTEST_SKIP() << "cannot mount here";
  // Room for the write probe's empty file, none for a PDF.
  runCommand("dd if=/dev/zero of='" + folder + "/.filler' bs=4k 2>/dev/null; true");
  const auto send = app.ombrino({"send"});
  fs::remove(app.oneDriveFolder() / ".filler");
  // Never a PDF that is not all there, never "Saved" for one.
  ASSERT_EQ(send.exitCode, 1) << send.out << app.appLog();
  ASSERT_TRUE(send.err.starts_with("ombrino: ")) << send.err;
  expectNothingLost(send, send.err.substr(std::string("ombrino: ").size()));
}

} // namespace
