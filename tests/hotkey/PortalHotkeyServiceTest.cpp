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
  EXPECT_EQ(askFake("Bound").arguments().value(0).toString(), "capture-1=ALT+SHIFT+2\n");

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
  } cases[] = {{0, 0x100 | 0x800 | 0x200, "ALT+SHIFT+LOGO+a"}, {96, 0x200, "SHIFT+F5"}, {49, 0x1000, "CTRL+space"}};
  for (const auto& c : cases) EXPECT_EQ(shortcutTrigger(c.keyCode, c.modifiers), c.trigger) << c.trigger;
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
