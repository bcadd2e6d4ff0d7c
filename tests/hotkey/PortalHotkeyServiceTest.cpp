// The global-shortcuts portal adapter against a fake portal on a private session bus (the
// program runs under dbus-run-session): binding with the preferred trigger, presses, a
// desktop that declines, and a desktop without the portal.
#include "platform/linux/wayland/PortalHotkeyService.hpp"
#include "tests/support/QtCoreEnvironment.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace ombrino;

namespace {

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new test::QtCoreEnvironment);

std::vector<HotkeyIdentifier> presses;
int32_t record(const HotkeyEvent* event) {
  if (event->identifier) presses.push_back(*event->identifier);
  return HotkeyStatus::handled;
}

bool until(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

QDBusMessage askFake(const QString& method, const QVariantList& arguments = {}) {
  auto call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                             "com.plovik.test.FakePortal", method);
  call.setArguments(arguments);
  return QDBusConnection::sessionBus().call(call);
}

class PortalHotkeys : public ::testing::Test {
protected:
  void SetUp() override {
    portal_.start(QString::fromLocal8Bit(FAKE_DESKTOP_PORTAL), {});
    ASSERT_TRUE(until([] {
      return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value();
    }));
    presses.clear();
  }
  void TearDown() override {
    portal_.kill();
    portal_.waitForFinished();
    until([] {
      return !QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.portal.Desktop").value();
    });
  }
  QProcess portal_;
};

TEST_F(PortalHotkeys, BindsThePreferredTriggerAndDeliversPresses) {
  auto service = PortalHotkeyService::create();
  ASSERT_TRUE(service);
  ASSERT_TRUE(service->installEventHandler(record));
  const auto registration = service->registerHotkey(19, 0xA00, {0x4F4D4252, 7}); // option + shift + 2
  ASSERT_EQ(registration.status, HotkeyStatus::handled);
  ASSERT_TRUE(registration.reference);
  EXPECT_EQ(askFake("Bound").arguments().value(0).toString(), "capture-1=ALT+at\n");

  askFake("Press", {"capture-1"});
  ASSERT_TRUE(until([] { return !presses.empty(); }));
  EXPECT_EQ(presses, (std::vector<HotkeyIdentifier>{{0x4F4D4252, 7}}));

  // The same combination under another name would never fire: refused.
  EXPECT_EQ(service->registerHotkey(19, 0xA00, {0x4F4D4252, 8}).status, HotkeyStatus::alreadyTaken);
  service->unregisterHotkey(*registration.reference);
  EXPECT_EQ(askFake("Bound").arguments().value(0).toString(), "");
}

TEST_F(PortalHotkeys, TriggersNameTheModifiersAndTheKey) {
  const struct {
    uint32_t keyCode, modifiers;
    const char* trigger;
  } cases[] = {// Shift with a symbol key names the symbol it produces, as KWin matches presses.
               {19, 0x800 | 0x200, "ALT+at"},
               {44, 0x200, "question"},
               // Letters and keys without a shifted symbol keep Shift.
               {0, 0x100 | 0x800 | 0x200, "ALT+SHIFT+LOGO+a"},
               {32, 0x1000 | 0x200, "CTRL+SHIFT+u"},
               {96, 0x200, "SHIFT+F5"},
               {49, 0x1000, "CTRL+space"},
               {19, 0x800, "ALT+2"}};
  ::setenv("XKB_DEFAULT_LAYOUT", "us", 1);
  for (const auto& c : cases) EXPECT_EQ(shortcutTrigger(c.keyCode, c.modifiers), c.trigger) << c.trigger;
}

// How each backend binds: KDE's 5.27 one only from CreateSession (its BindShortcuts would
// open the shortcut settings at every start); a backend the portal lists but does not serve,
// or one that fails, leaves the app without a hot key rather than with a taken one.
TEST_F(PortalHotkeys, EachBackendBindsTheWayItAcceptsAndOnlyADeclineIsTaken) {
  const struct {
    const char* backend;
    int32_t status;
  } cases[] = {{"bind", HotkeyStatus::handled},
               {"kde-5.27", HotkeyStatus::handled},
               {"missing", HotkeyStatus::unavailable},
               {"failing", HotkeyStatus::unavailable}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend);
    askFake("Backend", {QString(c.backend)});
    presses.clear();
    auto service = PortalHotkeyService::create();
    ASSERT_TRUE(service);
    ASSERT_TRUE(service->installEventHandler(record));
    const auto registration = service->registerHotkey(19, 0xA00, {0x4F4D4252, 7});
    EXPECT_EQ(registration.status, c.status);
    EXPECT_EQ(askFake("SettingsOpened").arguments().value(0).toInt(), 0);
    if (c.status != HotkeyStatus::handled) continue;
    askFake("Press", {"capture-1"});
    ASSERT_TRUE(until([] { return !presses.empty(); }));
    EXPECT_EQ(presses, (std::vector<HotkeyIdentifier>{{0x4F4D4252, 7}}));
  }
}

TEST_F(PortalHotkeys, ADeclinedBindingIsRefused) {
  askFake("Refuse", {true});
  auto service = PortalHotkeyService::create();
  ASSERT_TRUE(service);
  EXPECT_EQ(service->registerHotkey(19, 0xA00, {0x4F4D4252, 1}).status, HotkeyStatus::alreadyTaken);
  EXPECT_EQ(askFake("Bound").arguments().value(0).toString(), "");
}

// Re-recording in the settings window unregisters the shortcut and registers the new
// combination, which goes through the desktop's own binding (its dialog, on KDE); a declined
// one puts the previous combination back, as the model does.
TEST_F(PortalHotkeys, ReRecordingBindsTheNewCombinationOrPutsThePreviousOneBack) {
  auto service = PortalHotkeyService::create();
  ASSERT_TRUE(service);
  ASSERT_TRUE(service->installEventHandler(record));
  auto first = service->registerHotkey(19, 0xA00, {0x4F4D4252, 1}); // option + shift + 2
  ASSERT_EQ(first.status, HotkeyStatus::handled);

  service->unregisterHotkey(*first.reference);
  const auto second = service->registerHotkey(35, 0x1000 | 0x800, {0x4F4D4252, 2}); // control + option + P
  ASSERT_EQ(second.status, HotkeyStatus::handled);
  EXPECT_EQ(askFake("Bound").arguments().value(0).toString(), "capture-2=CTRL+ALT+p\n");
  askFake("Press", {"capture-1"}); // the old binding's session is gone: nothing
  askFake("Press", {"capture-2"});
  ASSERT_TRUE(until([] { return !presses.empty(); }));
  EXPECT_EQ(presses, (std::vector<HotkeyIdentifier>{{0x4F4D4252, 2}}));

  service->unregisterHotkey(*second.reference);
  askFake("Refuse", {true});
  EXPECT_EQ(service->registerHotkey(0, 0x1000, {0x4F4D4252, 3}).status, HotkeyStatus::alreadyTaken);
  askFake("Refuse", {false});
  ASSERT_EQ(service->registerHotkey(35, 0x1000 | 0x800, {0x4F4D4252, 2}).status, HotkeyStatus::handled);
  EXPECT_EQ(askFake("Bound").arguments().value(0).toString(), "capture-4=CTRL+ALT+p\n");
}

TEST(PortalHotkeysMissing, WithoutThePortalThereIsNoService) { EXPECT_FALSE(PortalHotkeyService::create()); }

} // namespace
