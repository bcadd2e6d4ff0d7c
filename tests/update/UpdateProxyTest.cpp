/*
 * Drives UpdateProxy against a loopback server that serves a feed from a temporary directory, with
 * the feed's URL stored in a fake defaults store. The first test checks three things: the update
 * module is not mapped into the process until the first scheduled check comes due, a scheduled
 * check reports only through onChecked and onCheckingChanged, and a requested check leaves an "up
 * to date" status message. The second test names a module file that is absent, so every step fails
 * with the loader's reason, and then checks that the module is loaded on the next attempt once the
 * file exists.
 */
#include "app/updateproxy/UpdateProxy.hpp"
#include "core/storage/SettingsKeys.hpp"
#include "tests/support/FakeDefaultsStore.hpp"
#include "tests/support/QtCoreEnvironment.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/update/LoopbackServer.hpp"

#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

// The variable exists only so that the Qt core environment is registered once for the whole test
// binary.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

// Runs the event loop until `done` holds or five seconds pass.
template <class Done>
void spinUntil(Done done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(10);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  // Checking first skips the loop when the condition already holds; the five-second single shot
  // bounds the wait, so a hang shows up as a failed assertion in the caller.
  if (!done()) loop.exec();
}

bool moduleMapped(const std::string& file) {
  std::ifstream maps("/proc/self/maps");
  std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  // The leading slash requires the name to begin a path component, so "ombrino-update-late.so" is
  // never taken for a shorter name that it merely ends with.
  return all.find("/" + file) != std::string::npos;
}

// The program's own updater over loopback: the feed offers the version built in, so every
// check that reaches the feed ends up to date.
class UpdateProxyTest : public ::testing::Test {
protected:
  void SetUp() override {
    ::unsetenv("OMBRINO_APPCAST_URL");
    // The feed's version equals the built-in one, and isNewer of equal versions is false, so no
    // update is offered; the zip URL and checksum are there because the decoder refuses feeds that
    // lack them.
    writeFile(dir / "feed.json", R"({"version":")" OMBRINO_VERSION R"(","zipURL":"https://example.invalid/u.zip",)"
                                 R"("sha256":"00"})");
    // The server must exist before its URL can be stored under the appcast key.
    server = std::make_unique<LoopbackServer>(dir.path());
    defaults.setText(SettingsKeys::appcastURL(), server->url("feed.json"));
  }

  // Counts every finished check and records each change of the checking flag in order.
  void watch(UpdateProxy& proxy) {
    proxy.onChecked = [this] { ++checked; };
    proxy.onCheckingChanged = [this](bool checking) { changes.push_back(checking); };
  }

  TempDir dir;
  std::unique_ptr<LoopbackServer> server;
  FakeDefaultsStore defaults;
  int checked = 0;
  std::vector<bool> changes;
};

} // namespace

TEST_F(UpdateProxyTest, OpensTheUpdateModuleOnlyWhenTheFirstCheckIsDueThenForwards) {
  // The first check falls due after 300 ms, and the hour keeps any further scheduled check out of
  // the test.
  UpdateProxy proxy(defaults, {std::chrono::milliseconds(300), std::chrono::hours(1)});
  watch(proxy);
  proxy.startSchedule();
  EXPECT_EQ(proxy.installedPreviousVersion(), std::nullopt);
  // Checked straight after startSchedule, before the 300 ms have passed.
  EXPECT_FALSE(moduleMapped(UpdateModule::file)) << "opened before the first check";

  spinUntil([&] { return checked == 1; });
  ASSERT_EQ(checked, 1);
  EXPECT_TRUE(moduleMapped(UpdateModule::file));
  EXPECT_EQ(proxy.statusMessage(), std::nullopt); // a scheduled check stays quiet
  // One scheduled check turns checking on once and off once.
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));

  proxy.checkOnRequest();
  spinUntil([&] { return checked == 2; });
  ASSERT_EQ(checked, 2);
  // rfind(prefix, 0) == 0 is a prefix test, because the status ends with the time of the check.
  EXPECT_EQ(proxy.statusMessage().value_or("").rfind("Ombrino " OMBRINO_VERSION " is up to date, checked ", 0), 0u)
      << proxy.statusMessage().value_or("none");
  EXPECT_EQ(proxy.availableUpdate(), std::nullopt);
}

TEST_F(UpdateProxyTest, AModuleThatDoesNotOpenFailsTheStepWithTheLoadersReasonAndIsTriedAgain) {
  const std::string late = "ombrino-update-late.so";
  const auto beside = fs::read_symlink("/proc/self/exe").parent_path();
  // A copy left by an earlier run would make the first three steps succeed.
  fs::remove(beside / late);
  UpdateProxy proxy(defaults, {}, late);
  watch(proxy);

  const struct {
    std::function<void()> step;
    std::string words;
  } steps[] = {
      {[&] { proxy.checkOnRequest(); }, "Could not check for updates: could not load "},
      {[&] { proxy.installStagedUpdate(); }, "The update could not be installed: could not load "},
      {[&] { proxy.revertToPreviousVersion(); }, "Could not revert to the previous version: could not load "},
  };
  for (const auto& s : steps) {
    const int before = checked;
    s.step();
    // Each failure is reported at once, without running the event loop, and it still counts as a
    // finished check.
    EXPECT_EQ(checked, before + 1);
    const auto status = proxy.statusMessage().value_or("");
    // For example, "Could not check for updates: could not load /dir/ombrino-update-late.so: "
    // followed by the loader's text.
    EXPECT_EQ(status.rfind(s.words + (beside / late).string() + ": ", 0), 0u) << status;
    EXPECT_NE(status.find("No such file"), std::string::npos) << status;
  }
  // Failures at load time never switch the checking flag on.
  EXPECT_TRUE(changes.empty());

  // The module appears: the next check opens it. A copy, not a link, so the process maps
  // it under its own name and the other test's look at the maps holds in any order.
  fs::copy_file(beside / UpdateModule::file, beside / late);
  proxy.checkOnRequest();
  // Three failures and this one successful check make four.
  spinUntil([&] { return checked == 4; });
  fs::remove(beside / late);
  EXPECT_EQ(proxy.statusMessage().value_or("").rfind("Ombrino " OMBRINO_VERSION " is up to date", 0), 0u)
      << proxy.statusMessage().value_or("none");
}
