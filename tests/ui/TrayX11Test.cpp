// The tray icon in a real tray (trayer, XEmbed) on a private Xvfb: it docks, a click on it
// opens the panel inside the screen next to it, and a click elsewhere or another window
// taking the focus closes it.
#include "app/tray/TrayPresence.hpp"
#include "tests/support/QtXvfbEnvironment.hpp"
#include "tests/support/RecordingCommands.hpp"
#include "tests/ui/TrayHost.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

namespace ombrino {
namespace {

using test::commandOutput;
using test::processEventsUntil;
using test::runCommand;

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new test::QtXvfbEnvironment(1280, 800));

class TrayX11Test : public ::testing::Test {
protected:
  void SetUp() override {
    // As the app's Services name it; Qt names the icon's window after the application.
    QCoreApplication::setApplicationName("Ombrino");
    ASSERT_TRUE(processEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        << "trayer did not take the tray selection";
    presence =
        std::make_unique<TrayPresence>(model, commands, PanelEnvironment{[] { return std::vector<Screen>{}; }, {}});
    presence->show();
    ASSERT_TRUE(test::settledIconGeometry(presence->tray()).isValid());
  }
  void TearDown() override { presence.reset(); }

  QRect iconGeometry() { return presence->tray().iconGeometry(); }
  void clickAt(QPoint point) {
    ASSERT_EQ(
        runCommand("xdotool mousemove " + std::to_string(point.x()) + " " + std::to_string(point.y()) + " click 1"), 0);
  }

  test::TrayHost host;
  AppModel model;
  RecordingCommands commands;
  std::unique_ptr<TrayPresence> presence;
};

TEST_F(TrayX11Test, IconDocksUnderItsNameAndAClickOpensThePanelBesideIt) {
  QRect icon = iconGeometry();
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_TRUE(screen.contains(icon));
  EXPECT_LE(icon.top(), 24); // in the top bar
  EXPECT_NE(commandOutput("xdotool search --name '^Ombrino$'"), "");
  EXPECT_TRUE(presence->tray().systemTrayIcon().toolTip().startsWith("Ombrino"));

  auto& panel = presence->panel();
  clickAt(icon.center());
  ASSERT_TRUE(processEventsUntil([&] { return panel.isVisible(); }, 5000));
  ASSERT_TRUE(processEventsUntil([&] { return panel.frameGeometry().top() > icon.bottom(); }, 2000));
  QRect shown = panel.frameGeometry();
  EXPECT_TRUE(screen.contains(shown));
  EXPECT_EQ(shown.width(), 320);
  // Below the top tray, its right edge at the icon's (or pushed in by the screen edge).
  EXPECT_LE(shown.top() - icon.bottom(), 8);
  EXPECT_LE(std::abs(shown.right() - std::min(icon.right(), screen.right())), 1);

  // A click elsewhere closes it; the next click on the icon opens it again.
  clickAt(QPoint(200, 600));
  ASSERT_TRUE(processEventsUntil([&] { return !panel.isVisible(); }, 5000));
  test::settle(400);
  clickAt(icon.center());
  ASSERT_TRUE(processEventsUntil([&] { return panel.isVisible(); }, 5000));
  // A click on the icon while it is open closes it and does not reopen it.
  clickAt(icon.center());
  ASSERT_TRUE(processEventsUntil([&] { return !panel.isVisible(); }, 5000));
  test::settle(500);
  EXPECT_FALSE(panel.isVisible());
}

TEST_F(TrayX11Test, AnotherWindowTakingTheFocusClosesThePanel) {
  auto& panel = presence->panel();
  clickAt(iconGeometry().center());
  ASSERT_TRUE(processEventsUntil([&] { return panel.isVisible(); }, 5000));
  QWidget other;
  other.setWindowTitle("other");
  other.setGeometry(100, 300, 200, 150);
  other.show();
  ASSERT_TRUE(processEventsUntil([&] { return other.isVisible(); }, 3000));
  ASSERT_EQ(runCommand("xdotool search --name '^other$' windowfocus --sync"), 0);
  EXPECT_TRUE(processEventsUntil([&] { return !panel.isVisible(); }, 5000));
}

// Nothing polls: with the icon shown and the panel built, no timer fires while the user does
// nothing, so the idle process takes no CPU.
TEST_F(TrayX11Test, IdleTrayRunsNoTimers) {
  struct TimerCounter : QObject {
    int timers = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Timer) ++timers;
      return false;
    }
  } counter;
  test::settle(500);
  QApplication::instance()->installEventFilter(&counter);
  test::settle(2000);
  QApplication::instance()->removeEventFilter(&counter);
  EXPECT_EQ(counter.timers, 0);
}

// The menu offers what the panel offers, labelled and enabled by the same rules.
TEST_F(TrayX11Test, ContextMenuFollowsThePanelsLabelsAndRules) {
  auto shown = [&] {
    QStringList texts;
    for (auto* action : presence->tray().menu().actions())
      if (!action->isSeparator()) texts << action->text() + (action->isEnabled() ? "" : " (off)");
    return texts;
  };
  EXPECT_EQ(shown(), (QStringList{"Capture now", "Send\u2026 (off)", "Settings\u2026", "Quit Ombrino"}));
  CaptureSession session;
  session.id = Uuid::random();
  session.captures.push_back(Capture{Uuid::random(), 1, "001-a.png", 10, 10, 1.0, {}});
  model.setSession(session);
  model.setTransport(SendTransport::oneDrive);
  EXPECT_EQ(shown(), (QStringList{"Capture now", "Send to OneDrive", "Settings\u2026", "Quit Ombrino"}));
  model.setIsSending(true);
  model.setIsCapturing(true);
  EXPECT_EQ(shown(), (QStringList{"Capture now (off)", "Send to OneDrive (off)", "Settings\u2026", "Quit Ombrino"}));
  model.setIsSending(false);
  model.setIsCapturing(false);

  commands.calls.clear();
  for (auto* action : presence->tray().menu().actions())
    if (!action->isSeparator()) action->trigger();
  EXPECT_EQ(commands.calls, (std::vector<std::string>{"captureNow", "send", "presentSettingsWindow", "quit"}));
}

} // namespace
} // namespace ombrino
