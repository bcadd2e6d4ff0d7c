// The D-Bus service and the command-line client against a scripted model, on a private
// session bus.
#include "app/dbus/DBusService.hpp"
#include "app/dbus/SingleInstance.hpp"
#include "app/entry/DBusNames.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/QtCoreEnvironment.hpp"
#include "tests/support/RecordingCommands.hpp"
#include "tests/support/SessionBus.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <memory>
#include <optional>

using namespace ombrino;
using namespace std::chrono_literals;

namespace {

// The bus comes before Qt, which connects on first use.
class PrivateBusEnvironment : public ::testing::Environment {
public:
  // Starts a private session bus for the whole test program and stops it in TearDown.
  void SetUp() override { bus_.emplace(); }
  void TearDown() override { bus_.reset(); }

private:
  // Held in an optional so the bus starts in SetUp rather than during static initialisation.
  std::optional<test::SessionBus> bus_;
};
// Google Test sets environments up in the order they are added, so this bus comes up before the Qt
// environment.
[[maybe_unused]] auto* const busEnvironment = ::testing::AddGlobalTestEnvironment(new PrivateBusEnvironment);
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new test::QtCoreEnvironment);

// Commands that act like the real ones on the model's state; a send waits for release().
class ScriptedCommands : public QObject, public RecordingCommands {
  Q_OBJECT
public:
  explicit ScriptedCommands(AppModel& model) : model_(model) {}
  // When set, captureNow reports failure and leaves the session unchanged.
  bool captureFails = false;

  // Appends a capture numbered by nextSequence and reports that number, with the result passed
  // through said with the model.
  QCoro::Task<CommandResult> captureNow() override {
    if (captureFails) co_return said(model_, CommandResult::failed("The screenshot could not be taken."));
    const auto& session = model_.session();
    Capture capture{Uuid::random(), session.nextSequence(), "001-ABCDEF01.png", 800, 600, 1.0, {}};
    model_.setSession(session.appending(capture));
    co_return said(model_, CommandResult::done("Captured page " + QString::number(capture.sequence) + "."));
  }
  QCoro::Task<CommandResult> send(QRect) override {
    // The check comes before the busy flag is raised, so a send asked for while another waits is
    // refused at once.
    if (model_.isSending()) co_return CommandResult::refused("Finish the current send first.");
    if (model_.session().captures.empty())
      co_return CommandResult::failed("Nothing to send: the session has no captures.");
    // Raises the model's sending flag through setIsSending; the tests poll isSending() to know the
    // send has reached the wait below.
    BusyFlag sending(model_, &AppModel::setIsSending);
    // Suspends until the test emits released, which holds a send open while other commands are
    // tried.
    co_await qCoro(this, &ScriptedCommands::released);
    // Pages are counted after the wait, so captures made before the release are included.
    const auto pages = model_.session().captures.size();
    // A finished send replaces the session with a new empty one.
    model_.setSession(CaptureSession{Uuid::random(), {}, SessionState::open, {}, {}});
    co_return said(model_, CommandResult::done("Saved to OneDrive — " + QString::number(pages) +
                                               " page. Open it in Files on your iPad."));
  }

private:
  AppModel& model_;

signals:
  void released();
};

// Exit code and trimmed output of a finished client process; exitCode stays -1 until it is filled
// in.
struct Finished {
  int exitCode = -1;
  QString out, err;
};

class DBusServiceTest : public ::testing::Test {
protected:
  // Each test claims the bus name and exports a service bound to the scripted model; the show
  // callback only counts calls.
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    ASSERT_EQ(dbus::claimInstance(), dbus::InstanceClaim::claimed);
    service = std::make_unique<DBusService>(model, commands, [this] { ++panelShown; });
    ASSERT_TRUE(service->exportOn(QDBusConnection::sessionBus()));
  }
  // Unregistering both the object and the name lets the next test claim them afresh.
  void TearDown() override {
    QDBusConnection::sessionBus().unregisterObject(dbus::objectPath);
    QDBusConnection::sessionBus().unregisterService(dbus::serviceName);
  }

  // Starts the client executable without waiting, for tests that need it running in the
  // background.
  static std::unique_ptr<QProcess> start(const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->start(QString::fromStdString(test::ombrinoExecutable().string()), arguments);
    return process;
  }
  // QCoro::waitFor keeps the event loop running for up to 30 s, so this process's service can
  // answer the client in the meantime.
  static Finished finish(QProcess& process) {
    QCoro::waitFor(qCoro(process).waitForFinished(30s));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed(),
            QString::fromUtf8(process.readAllStandardError()).trimmed()};
  }
  static Finished ombrino(const QStringList& arguments) { return finish(*start(arguments)); }

  AppModel model;
  ScriptedCommands commands{model};
  std::unique_ptr<DBusService> service;
  int panelShown = 0;
};

TEST_F(DBusServiceTest, StatusJsonCarriesTheSessionTheStatusLineAndTheCommentedReturnsPaths) {
  model.setStatus(QStringLiteral("Captured page 2."));
  model.setSession(CaptureSession{Uuid::random(),
                                  {},
                                  SessionState::open,
                                  {Capture{Uuid::random(), 1, "001-A.png", 10, 10, 1.0, {}},
                                   Capture{Uuid::random(), 2, "002-B.png", 10, 10, 1.0, {}}},
                                  {}});
  // One returned document whose annotated pages list holds page 2.
  ReturnedDocument marked{"/tmp/od/Ombrino-20260101-120000 (1).pdf", Uuid::random(), 3, {2}, {}};
  model.setAllReturns({marked});

  const auto run = ombrino({"status", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
  const auto status = QJsonDocument::fromJson(run.out.toUtf8()).object();
  EXPECT_EQ(status["captureCount"].toInteger(), 2);
  EXPECT_EQ(status["statusLine"].toString(), "Captured page 2.");
  EXPECT_EQ(status["sessionID"].toString(), QString::fromStdString(model.session().id.text()));
  ASSERT_EQ(status["commentedReturns"].toArray().size(), 1);
  EXPECT_EQ(status["commentedReturns"][0]["path"].toString(), "/tmp/od/Ombrino-20260101-120000 (1).pdf");
  EXPECT_EQ(status["commentedReturns"][0]["annotatedPages"].toArray(), QJsonArray{2});
  EXPECT_EQ(status["transport"].toString(), "kdeConnect");

  const auto plain = ombrino({"status"});
  EXPECT_EQ(plain.exitCode, 0);
  // Plain status starts with the status line, followed by the capture count.
  EXPECT_TRUE(plain.out.startsWith("Captured page 2.\n2 captures")) << plain.out.toStdString();
}

TEST_F(DBusServiceTest, CommandsAnswerWithTheStatusLineAndFailWhenNothingWasDone) {
  auto captured = ombrino({"capture"});
  EXPECT_EQ(captured.exitCode, 0);
  // A successful command exits 0 and prints the status line on standard output.
  EXPECT_EQ(captured.out.toStdString(), "Captured page 1.");

  commands.captureFails = true;
  // A failed command exits 1 and prints "ombrino: " plus the message on standard error; the
  // session keeps its single capture.
  auto failed = ombrino({"capture"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err.toStdString(), "ombrino: The screenshot could not be taken.");
  EXPECT_EQ(model.session().captures.size(), 1u);

  // show runs the panel callback exactly once.
  EXPECT_EQ(ombrino({"show"}).exitCode, 0);
  EXPECT_EQ(panelShown, 1);
}

TEST_F(DBusServiceTest, ASendAskedForWhileOneRunsIsRefusedAtOnceAndNothingIsLost) {
  // With no captures, send fails at once rather than waiting for a release.
  auto empty = ombrino({"send"});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.err.toStdString(), "ombrino: Nothing to send: the session has no captures.");

  (void)QCoro::waitFor(commands.captureNow());
  const auto first = start({"send"});
  // Polls for up to about three seconds until the first client's send is actually waiting inside
  // the service.
  ASSERT_TRUE(QCoro::waitFor([this]() -> QCoro::Task<bool> {
    for (int i = 0; i < 300 && !model.isSending(); ++i) co_await QCoro::sleepFor(10ms);
    co_return model.isSending();
  }()));

  // The second send is refused immediately instead of queued, and status is still answered while
  // the first send is suspended.
  const auto second = ombrino({"send"});
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_EQ(second.err.toStdString(), "ombrino: Finish the current send first.");
  const auto status = ombrino({"status", "--json"}); // answered while the send waits
  EXPECT_TRUE(QJsonDocument::fromJson(status.out.toUtf8()).object()["isSending"].toBool());

  // Releasing the first send lets it finish and report its single page.
  emit commands.released();
  const auto sent = finish(*first);
  EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
  EXPECT_EQ(sent.out.toStdString(), "Saved to OneDrive — 1 page. Open it in Files on your iPad.");
}

TEST_F(DBusServiceTest, ASecondStartShowsTheRunningPanelAndExits) {
  // A virtual display is started for the client launched with no arguments, which finds the
  // running instance, shows its panel and exits 0.
  test::XvfbServer display;
  const auto second = ombrino({});
  EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
  EXPECT_EQ(panelShown, 1);
}

// The name is claimed and the service offered before the model exists: a caller is never
// answered from a placeholder session.
TEST_F(DBusServiceTest, CallsDuringStartUpWaitForTheModelOrHearThatItIsStarting) {
  QDBusConnection::sessionBus().unregisterObject(dbus::objectPath);
  // A service made without a model answers status with "starting" at once but holds send and show
  // until ready is called.
  service = std::make_unique<DBusService>();
  ASSERT_TRUE(service->exportOn(QDBusConnection::sessionBus()));

  const auto starting = ombrino({"status", "--json"});
  EXPECT_EQ(starting.exitCode, 1);
  EXPECT_EQ(starting.err.toStdString(), "ombrino: Ombrino is starting.");
  const auto sending = start({"send"});
  const auto showing = start({"show"});
  // One second later the send must still be unanswered.
  EXPECT_FALSE(QCoro::waitFor(qCoro(*sending).waitForFinished(1s))) << "answered before the model was there";

  (void)QCoro::waitFor(commands.captureNow());
  (void)QCoro::waitFor(commands.captureNow());
  // ready supplies the model, the commands and the panel callback, and the held send and show then
  // run against them.
  service->ready(model, commands, [this] { ++panelShown; });
  ASSERT_TRUE(QCoro::waitFor([this]() -> QCoro::Task<bool> {
    for (int i = 0; i < 300 && !model.isSending(); ++i) co_await QCoro::sleepFor(10ms);
    co_return model.isSending();
  }()));
  emit commands.released();
  const auto sent = finish(*sending);
  EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
  // Two captures were made before ready, so the held send reports 2 pages.
  EXPECT_EQ(sent.out.toStdString(), "Saved to OneDrive — 2 page. Open it in Files on your iPad.");
  EXPECT_EQ(finish(*showing).exitCode, 0);
  EXPECT_EQ(panelShown, 1);

  // A start that fails answers whoever still waits.
  QDBusConnection::sessionBus().unregisterObject(dbus::objectPath);
  service = std::make_unique<DBusService>();
  ASSERT_TRUE(service->exportOn(QDBusConnection::sessionBus()));
  const auto capturing = start({"capture"});
  QCoro::waitFor(QCoro::sleepFor(1s));
  // Destroying a service that never became ready answers the capture still waiting with "could not
  // start".
  service.reset();
  const auto failed = finish(*capturing);
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.err.toStdString(), "ombrino: Ombrino could not start.");
}

// With no fixture, nothing serves the bus name, so status and show both exit non-zero with "not
// running".
TEST(DBusWithoutApp, StatusAndShowSayThatOmbrinoIsNotRunning) {
  for (const QStringList& arguments : {QStringList{"status"}, QStringList{"show"}}) {
    QProcess process;
    process.start(QString::fromStdString(test::ombrinoExecutable().string()), arguments);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_NE(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardError().trimmed().toStdString(), "ombrino: Ombrino is not running.");
  }
}

} // namespace

#include "DBusServiceTest.moc"
