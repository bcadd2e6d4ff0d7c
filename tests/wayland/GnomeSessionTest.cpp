// Against a real headless GNOME Shell with GNOME's portal (GnomeSession), run as an
// unprivileged user, one desktop for every case: shots and captures pixel for pixel, the
// status naming where to bind `ombrino capture`, that command bound as a custom shortcut,
// the whole loop to a returned copy, and the first capture that GNOME asks about with
// nobody answering.
#include "tests/support/GnomeSession.hpp"
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/QtCoreEnvironment.hpp"
#include "tests/support/XRootPainter.hpp"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new QtCoreEnvironment);

// Binds `ombrino capture` to keys as GNOME's Settings does (Keyboard › Custom Shortcuts),
// with the desktop's gsettings.
void bindCapture(const GnomeSession& desktop, const std::string& keys) {
  const std::string schema = "org.gnome.settings-daemon.plugins.media-keys";
  const std::string path = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";
  const std::string set = "HOME='" + desktop.home().string() + "' XDG_CACHE_HOME='" +
                          (desktop.home() / ".cache").string() + "' gsettings set ";
  const std::string entry = set + schema + ".custom-keybinding:" + path + " ";
  ASSERT_EQ(runCommand(set + schema + " custom-keybindings \"['" + path + "']\""), 0);
  ASSERT_EQ(runCommand(entry + "name 'Ombrino capture'"), 0);
  ASSERT_EQ(runCommand(entry + "command \"'" + ombrinoExecutable().string() + " capture'\""), 0);
  ASSERT_EQ(runCommand(entry + "binding '" + keys + "'"), 0);
}

// Presses keys (evdev codes) together and lets them go, through mutter's RemoteDesktop: its
// session lives as long as the connection that made it, so one connection does it all.
void pressTogether(const std::vector<uint>& keys) {
  const QString name = QStringLiteral("remote-desktop");
  {
    auto bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), name);
    const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
    QDBusInterface remoteDesktop(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), service, bus);
    const QDBusReply<QDBusObjectPath> path = remoteDesktop.call(QStringLiteral("CreateSession"));
    ASSERT_TRUE(path.isValid()) << path.error().message().toStdString();
    QDBusInterface session(service, path.value().path(), service + QStringLiteral(".Session"), bus);
    const auto call = [&](const QString& method, const QVariantList& arguments) {
      const auto reply = session.callWithArgumentList(QDBus::Block, method, arguments);
      return reply.type() == QDBusMessage::ErrorMessage ? reply.errorMessage().toStdString() : std::string();
    };
    ASSERT_EQ(call(QStringLiteral("Start"), {}), "");
    for (auto key : keys) ASSERT_EQ(call(QStringLiteral("NotifyKeyboardKeycode"), {key, true}), "");
    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
      ASSERT_EQ(call(QStringLiteral("NotifyKeyboardKeycode"), {*key, false}), "");
    QThread::msleep(100); // the shell handles the release before the session goes
    call(QStringLiteral("Stop"), {});
  }
  QDBusConnection::disconnectFromBus(name);
}

class GnomeDesktop : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!GnomeSession::unavailable()) desktop_ = std::make_unique<GnomeSession>();
  }
  static void TearDownTestSuite() { desktop_.reset(); }
  void SetUp() override {
    if (auto missing = GnomeSession::unavailable()) GTEST_SKIP() << "no GNOME session here: " << *missing;
    ASSERT_TRUE(desktop_);
  }

  // GNOME's portal writes every screenshot into the desktop's home; none may stay.
  static std::vector<fs::path> portalFiles() { return filesIn(desktop_->home(), "Screenshot", ".png"); }

  static inline std::unique_ptr<GnomeSession> desktop_;
};

TEST_F(GnomeDesktop, ShotCaptureAndBoundKeyArePixelExactAndTheLoopComesBack) {
  desktop_->storeScreenshotPermission(true);
  bindCapture(*desktop_, "<Shift><Alt>2");
  const auto& picture = desktop_->picture();
  RunningApp app;
  // Everything below the top bar, to the screen's edges: the background's own pixels (the
  // headless monitor shows no pointer).
  const auto file = app.dir() / "below-bar.png";
  const auto below = app.ombrino({"shot", "--rect", "0,32,1280,768", "-o", file.string()});
  ASSERT_EQ(below.exitCode, 0) << below.err;
  EXPECT_TRUE(decodePng(readFile(file)).rgb == crop(picture, 0, 32, 1280, 768).rgb) << "not the desktop's pixels";
  EXPECT_TRUE(portalFiles().empty());

  app.start();
  // GNOME 43 has no global-shortcuts portal: the status says where to bind the command.
  EXPECT_EQ(app.status().value("statusLine", ""),
            "GNOME gives apps no global hot key — bind the command “ombrino capture” to a key in Settings › "
            "Keyboard › View and Customize Shortcuts › Custom Shortcuts.");

  const auto captured = app.ombrino({"capture"});
  ASSERT_EQ(captured.exitCode, 0) << captured.err << app.appLog();
  EXPECT_EQ(captured.out, "Captured page 1.");
  // Alt+Shift+2: GNOME runs `ombrino capture`.
  pressTogether({56, 42, 3});
  ASSERT_TRUE(eventually([&] { return app.status().value("captureCount", 0) == 2; }, std::chrono::seconds(20)))
      << app.appLog() << readFile(desktop_->dir() / "media-keys.log");
  const auto pngs = filesIn(app.sessionFolder(), "", ".png");
  ASSERT_EQ(pngs.size(), 2u);
  for (const auto& png : pngs) // the stored region
    EXPECT_TRUE(decodePng(readFile(png)).rgb == crop(picture, 100, 100, 400, 300).rgb)
        << png << " is not the desktop's pixels";
  EXPECT_TRUE(portalFiles().empty());

  const auto sent = app.ombrino({"send"});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(sent.out, "Saved to OneDrive \u2014 2 pages. Open it in Files on your iPad.");
  const auto pdfs = filesIn(app.oneDriveFolder(), "Ombrino-", ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const auto marked = app.returnMarkedCopy(pdfs[0], 1);
  EXPECT_TRUE(eventually([&] { return app.hasOnlyCommentedReturn(marked); })) << app.status().dump();
}

TEST_F(GnomeDesktop, AnUnansweredQuestionEndsInTimeAndAnAllowedCaptureComesThrough) {
  desktop_->storeScreenshotPermission(std::nullopt);
  const RunningApp cli; // not started: shots need no app
  const auto start = std::chrono::steady_clock::now();
  const auto unanswered = cli.ombrino({"shot", "--rect", "100,60,320,200", "-o", (cli.dir() / "first.png").string()});
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(unanswered.exitCode, 0);
  EXPECT_NE(unanswered.err.find("GNOME is asking whether Ombrino may take screenshots. Choose Allow in its dialog, "
                                "then capture again."),
            std::string::npos)
      << unanswered.err;
  EXPECT_LT(seconds, 50) << "the portal's 30 s and its start on a loaded machine";

  desktop_->storeScreenshotPermission(true);
  const auto file = cli.dir() / "allowed.png";
  const auto allowed = cli.ombrino({"shot", "--rect", "100,60,320,200", "-o", file.string()});
  ASSERT_EQ(allowed.exitCode, 0) << allowed.err;
  // GNOME's question has gone from the screen.
  EXPECT_TRUE(decodePng(readFile(file)).rgb == crop(desktop_->picture(), 100, 60, 320, 200).rgb);
  EXPECT_TRUE(portalFiles().empty());
}

} // namespace
