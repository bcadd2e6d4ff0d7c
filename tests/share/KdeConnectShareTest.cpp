/*
 * Tests the KDE Connect share service against a fake kdeconnect-cli script that is put first on
 * PATH and logs every argument it gets, one per line. The fake's answers are steered through
 * FAKE_KDECONNECT_* environment variables. One test instead runs the real daemon on a private
 * D-Bus session.
 */
#include "app/share/KdeConnectShareService.hpp"
#include "tests/support/QtCoreEnvironment.hpp"
#include "tests/support/TempDir.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace ombrino;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Registers the Qt core environment once for the whole binary, so the service's processes and
// QCoro tasks have an event loop to run on.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new test::QtCoreEnvironment);

// A kdeconnect-cli that answers like the real one, first on PATH, logging its arguments.
class FakeKdeConnect : public ::testing::Test {
protected:
  // Each test gets its own temporary bin folder and call log. The variables are reset here so that
  // one test's settings never carry into the next.
  void SetUp() override {
    fs::create_directories(dir / "bin");
    // The fake script comes from the source tree, so OMBRINO_SOURCE_DIR must be set, or
    // std::getenv returns null and building the path fails.
    fs::copy_file(fs::path(std::getenv("OMBRINO_SOURCE_DIR")) / "tests/share/fake-kdeconnect-cli",
                  dir / "bin/kdeconnect-cli");
    savedPath = std::getenv("PATH");
    ::setenv("PATH", ((dir / "bin").string() + ":" + savedPath).c_str(), 1);
    ::setenv("FAKE_KDECONNECT_LOG", (dir / "calls").c_str(), 1);
    ::setenv("FAKE_KDECONNECT_DEVICES", "", 1);
    ::setenv("FAKE_KDECONNECT_SHARE", "accept", 1);
    ::unsetenv("FAKE_KDECONNECT_STARTING");
  }
  // Restores PATH, because setenv changes the whole process and later tests would otherwise still
  // find the fake first.
  void TearDown() override { ::setenv("PATH", savedPath.c_str(), 1); }

  // An empty string means the client was never run, because the fake writes its log only when it
  // is called.
  std::string calls() const { return fs::exists(dir / "calls") ? test::readFile(dir / "calls") : std::string(); }

  test::TempDir dir;
  std::string savedPath;
};

// The first word of a line is the id and the rest is the name. Lines whose id starts with a dash
// or holds a semicolon are dropped. A bare id also serves as its own name.
TEST(KdeConnectDevices, ParsesIdNameLinesAndDropsIdsThatAreNotPlain) {
  const auto devices = KdeConnectShareService::parseDevices("5e9a3f0d2c1b4a67 Pixel 7\n"
                                                            "_4a3b2c1d_e5f6_4789 Galaxy Tab S9 FE\r\n"
                                                            "\n"
                                                            "--share=/etc/passwd evil\n"
                                                            "-d x\n"
                                                            "a;rm also-evil\n"
                                                            "onlyanid\n");
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0], (ShareDevice{"5e9a3f0d2c1b4a67", "Pixel 7"}));
  EXPECT_EQ(devices[1], (ShareDevice{"_4a3b2c1d_e5f6_4789", "Galaxy Tab S9 FE"}));
  EXPECT_EQ(devices[2], (ShareDevice{"onlyanid", "onlyanid"}));
  // A 129-character id and an empty id are both refused, so ids have an upper length bound below
  // 129.
  EXPECT_FALSE(KdeConnectShareService::isDeviceId(QString(129, QLatin1Char('a'))));
  EXPECT_FALSE(KdeConnectShareService::isDeviceId(""));
}

TEST_F(FakeKdeConnect, OffersTheReachableDevicesAndRetriesADaemonThatIsStarting) {
  ::setenv("FAKE_KDECONNECT_DEVICES", "abc123 Pixel 7\ndef456 Tab", 1);
  // While this file exists, the test expects a first --list-available run that does not count. The
  // call log below shows two identical runs, one retry.
  test::writeFile(dir / "starting", "");
  ::setenv("FAKE_KDECONNECT_STARTING", (dir / "starting").c_str(), 1);
  KdeConnectShareService service;
  const auto devices = QCoro::waitFor(service.availableDevices());
  EXPECT_EQ(devices, (std::vector<ShareDevice>{{"abc123", "Pixel 7"}, {"def456", "Tab"}}));
  EXPECT_EQ(calls(), "--list-available\n--id-name-only\n--\n--list-available\n--id-name-only\n--\n");
}

TEST_F(FakeKdeConnect, NoDevicesWhenNothingIsPairedNotInstalledOrBroken) {
  KdeConnectShareService service;
  EXPECT_TRUE(QCoro::waitFor(service.availableDevices()).empty()); // "0 devices found"

  // A client path that does not exist yields an empty list rather than an error. So does a client
  // that exits 1 after printing to stderr.
  KdeConnectShareService missing(QString::fromStdString((dir / "bin/not-installed").string()));
  EXPECT_TRUE(QCoro::waitFor(missing.availableDevices()).empty());

  test::writeFile(dir / "bin/broken", "#!/bin/sh\necho 'error: daemon gone' >&2\nexit 1\n");
  fs::permissions(dir / "bin/broken", fs::perms::owner_all);
  ::setenv("FAKE_KDECONNECT_DEVICES", "abc123 Pixel 7", 1);
  KdeConnectShareService broken(QString::fromStdString((dir / "bin/broken").string()));
  EXPECT_TRUE(QCoro::waitFor(broken.availableDevices()).empty());
}

TEST_F(FakeKdeConnect, ShareIsAcceptedOrFailsAsTheClientAnswers) {
  // The path is absolute, so its dash sits inside a directory component and the share goes ahead.
  const fs::path pdf = dir / "-rf Ombrino-20260101-120000.pdf"; // looks like an option
  test::writeFile(pdf, "%PDF-1.7\n");
  KdeConnectShareService service;
  EXPECT_EQ(QCoro::waitFor(service.share(pdf, {"abc123", "Pixel 7"})), ShareOutcome::accepted);
  // The device and the file each travel as one --device= or --share= argument, and a closing --
  // ends the options.
  EXPECT_EQ(calls(), "--device=abc123\n--share=" + pdf.string() + "\n--\n");

  ::setenv("FAKE_KDECONNECT_SHARE", "refuse", 1);
  EXPECT_EQ(QCoro::waitFor(service.share(pdf, {"abc123", "Pixel 7"})), ShareOutcome::failed);

  ::setenv("FAKE_KDECONNECT_SHARE", "hang", 1);
  // A 300 ms limit turns a client that never answers into a failed share instead of a hang.
  KdeConnectShareService impatient(QStringLiteral("kdeconnect-cli"), 300ms);
  EXPECT_EQ(QCoro::waitFor(impatient.share(pdf, {"abc123", "Pixel 7"})), ShareOutcome::failed);
}

// Refused arguments must fail before any process starts. An id with a leading dash or a space
// fails, and so does a relative path beginning with a dash. The empty call log proves it.
TEST_F(FakeKdeConnect, NeverRunsTheClientWithAnIdOrPathThatCouldBeAnOption) {
  KdeConnectShareService service;
  const fs::path pdf = dir / "a.pdf";
  test::writeFile(pdf, "%PDF-1.7\n");
  EXPECT_EQ(QCoro::waitFor(service.share(pdf, {"--ring", "x"})), ShareOutcome::failed);
  EXPECT_EQ(QCoro::waitFor(service.share(pdf, {"abc def", "x"})), ShareOutcome::failed);
  EXPECT_EQ(QCoro::waitFor(service.share("-a.pdf", {"abc123", "x"})), ShareOutcome::failed);
  EXPECT_EQ(calls(), "");
}

// The real daemon, started by D-Bus activation on a private bus with no paired device.
// The outer run starts the inner one under dbus-run-session with a private home.
TEST(RealKdeConnect, WithNoPairedDeviceNothingIsAvailable) {
  // Without OMBRINO_PRIVATE_BUS this is the outer run. It re-executes this same binary under
  // dbus-run-session, limited to 120 seconds. HOME, the XDG folders and the runtime directory all
  // point into a fresh temporary home, so the daemon finds no pairing.
  if (!std::getenv("OMBRINO_PRIVATE_BUS")) {
    test::TempDir home;
    const std::string command = "cd '" + home.path().string() + "' && HOME='" + home.path().string() +
                                "' XDG_CONFIG_HOME='" + (home / "config").string() + "' XDG_DATA_HOME='" +
                                (home / "data").string() + "' XDG_CACHE_HOME='" + (home / "cache").string() +
                                "' XDG_RUNTIME_DIR='" + home.path().string() +
                                "' QT_QPA_PLATFORM=offscreen OMBRINO_PRIVATE_BUS=1 timeout 120 dbus-run-session -- '" +
                                fs::read_symlink("/proc/self/exe").string() + "' --gtest_filter=RealKdeConnect.* > '" +
                                (home / "log").string() + "' 2>&1";
    ::chmod(home.path().c_str(), 0700);
    // A nonzero status means the inner run failed or timed out. Its captured output is printed
    // with the failure.
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << test::readFile(home / "log");
    return;
  }
  KdeConnectShareService service;
  EXPECT_TRUE(QCoro::waitFor(service.availableDevices()).empty());
  // The daemon is ours (activated on this private bus): end it so the bus can close.
  auto bus = QDBusConnection::sessionBus();
  // D-Bus activation is expected to have started kdeconnectd on this bus. Without its pid the
  // daemon never came up, and the test stops before killing anything.
  const auto pid = bus.interface()->servicePid(QStringLiteral("org.kde.kdeconnect"));
  ASSERT_TRUE(pid.isValid()) << "kdeconnectd did not start";
  ::kill(pid_t(pid.value()), SIGTERM);
}

} // namespace
