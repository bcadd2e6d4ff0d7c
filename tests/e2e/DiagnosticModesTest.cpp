// The self-checks the environment selects, run as whole processes on a private Xvfb.
#include "core/base/ApplicationIdentifier.hpp"
#include "platform/linux/BundleFiles.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "tests/e2e/RunningApp.hpp"
#include "tests/update/UpdateFixtures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

// Each test gets its own RunningApp; the self-checks run as one-off `ombrino` processes with no
// arguments, and an environment variable picks which check runs.
class DiagnosticModes : public ::testing::Test {
protected:
  // The variable is set only for this one command and then unset, so later runs in the same test
  // do not inherit it; the command's shell inherits it from this process.
  CommandResult selfTest(const std::string& variable, const std::string& value = "1") {
    ::setenv(variable.c_str(), value.c_str(), 1);
    auto result = app.ombrino({});
    ::unsetenv(variable.c_str());
    return result;
  }
  // The private roots the self-checks left in the temporary folder.
  size_t privateRootsLeft() const {
    // A bool adds 0 or 1, so this counts the entries in the app's TMPDIR that start with
    // "ombrino-selftest-".
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(app.dir() / "tmp"))
      count += entry.path().filename().string().starts_with("ombrino-selftest-");
    return count;
  }
  RunningApp app;
};

TEST_F(DiagnosticModes, OneDriveCheckPublishesAndRemovesAOnePagePdf) {
  // The same check can be chosen two ways, by its own variable or by the phase variable set to
  // "onedrive"; both must print the same steps.
  for (const auto& [variable, value] :
       {std::pair{"KOBALUNE_ONEDRIVE_SELFTEST", "1"}, std::pair{"OMBRINO_SELFTEST_PHASE", "onedrive"}}) {
    const auto run = selfTest(variable, value);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto folder = app.oneDriveFolder().string();
    // The published name has a part that differs each run between the prefix and ".pdf", so only
    // the start and the end are matched.
    EXPECT_TRUE(run.out.starts_with("onedrive resolve: ok " + folder + "\nonedrive probe: ok\nonedrive publish: ok " +
                                    folder + "/.ombrino-selftest-"))
        << run.out;
    EXPECT_TRUE(run.out.ends_with(".pdf\nonedrive remove: ok\nselftest: PASS")) << run.out;
    EXPECT_TRUE(fs::is_empty(app.oneDriveFolder()));
  }
  // After two passing runs no private root is left behind.
  EXPECT_EQ(privateRootsLeft(), 0u);
}

TEST_F(DiagnosticModes, OneDriveCheckFailsWithoutAFolder) {
  // Removes two levels above the Ombrino folder, the CloudStorage folder holding the OneDrive-Test
  // sync root, so nothing can be resolved.
  fs::remove_all(app.oneDriveFolder().parent_path().parent_path());
  const auto run = selfTest("KOBALUNE_ONEDRIVE_SELFTEST");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "onedrive resolve: FAIL no OneDrive folder found\nselftest: FAIL");
  EXPECT_EQ(privateRootsLeft(), 1u); // kept to look at
  EXPECT_NE(run.err.find("the self-check's files are kept in " + (app.dir() / "tmp").string()), std::string::npos)
      << run.err;
}

TEST_F(DiagnosticModes, PickerCheckPrintsThePickedRegionOrFailsWhenCancelled) {
  // The check blocks until a region is picked, so it runs in the background while xdotool drives
  // the overlays.
  const auto pick = [this](const std::string& gesture) {
    auto running = std::async(std::launch::async, [this] { return selfTest("KOBALUNE_PICKER_SELFTEST"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2000)); // the overlays come up
    runCommand("xdotool " + gesture);
    return running.get();
  };
  // Dragging from (200,150) to (400,250) should give origin [200,150] and size [400-200, 250-150]
  // = [200,100].
  const auto picked = pick("mousemove 200 150 mousedown 1 mousemove 300 200 mousemove 400 250 mouseup 1");
  EXPECT_EQ(picked.exitCode, 0) << picked.out << picked.err;
  EXPECT_TRUE(picked.out.starts_with("picker open: ok\npicker pick: ok {")) << picked.out;
  EXPECT_NE(picked.out.find("[[200.0,150.0],[200.0,100.0]]"), std::string::npos) << picked.out;

  // Escape cancels the pick, so the check exits with 1.
  const auto cancelled = pick("key Escape");
  EXPECT_EQ(cancelled.exitCode, 1);
  EXPECT_EQ(cancelled.out, "picker open: ok\npicker pick: FAIL cancelled\nselftest: FAIL");
}

TEST_F(DiagnosticModes, UpdateCheckStagesAndVerifiesANewerBuildAndInstallsNothing) {
  const auto& pki = TestPki::shared();
  const auto payload = app.dir() / "payload";
  // A bundle newer than the running build, signed by team A, zipped, and offered by a local feed
  // that carries the zip's real SHA-256.
  makeBundle(payload / "Ombrino.app", "99.0.0");
  signWith(payload / "Ombrino.app", pki.teamA);
  zipFolder(payload, app.dir() / "update.zip");
  const auto feed = app.dir() / "feed.json";
  writeFile(feed, R"({"version":"99.0.0","zipURL":"file://)" + (app.dir() / "update.zip").string() + R"(","sha256":")" +
                      sha256Hex(readFile(app.dir() / "update.zip")) + "\"}");
  JsonDefaultsStore defaults(JsonDefaultsStore::standardFile(LinuxFileSystem().configFolder()));
  // Trust anchors are read from the defaults and allowed teams from the environment; RunningApp's
  // destructor restores the feed URL, but not the teams variable.
  defaults.setText(defaultsKey(".updateTrustAnchors"), pki.trustedRoot.string());
  ::setenv("OMBRINO_APPCAST_URL", ("file://" + feed.string()).c_str(), 1);
  ::setenv("OMBRINO_ALLOWED_TEAMS", teamA, 1);

  const auto run = selfTest("KOBALUNE_UPDATE_SELFTEST");
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("update check: ok Update to 99.0.0 is ready\nupdate stage and verify: ok " +
                         (app.dir() / "tmp").string()),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(run.out.ends_with("update install: ok skipped\nselftest: PASS")) << run.out;
  // An install that was skipped must not have written an Applications folder in the private home.
  EXPECT_FALSE(fs::exists(app.dir() / "home/Applications"));

  // The same feed with a wrong checksum of the right length must stop at the check step.
  writeFile(feed, R"({"version":"99.0.0","zipURL":"file://)" + (app.dir() / "update.zip").string() + R"(","sha256":")" +
                      std::string(64, '0') + "\"}");
  const auto tampered = selfTest("KOBALUNE_UPDATE_SELFTEST");
  EXPECT_EQ(tampered.exitCode, 1);
  EXPECT_NE(tampered.out.find("update check: FAIL Update file failed the checksum"), std::string::npos) << tampered.out;
  ::unsetenv("OMBRINO_ALLOWED_TEAMS");
}

} // namespace
