// The panel as a user meets it in a real session: a private Xvfb, a real tray (trayer), the
// panel opened by a click on the icon, and a desktop's own palette: Qt's default (light) and
// a KDE session set to Breeze Dark, read by Qt's own KDE theme. Every text must measure at
// least 3:1 against the panel on the screen; the keyboard walks the panel as a menu; a
// screen reader finds a name and a role for every part.
#include "app/launch/PanelSnapshots.hpp"
#include "app/tray/PanelRow.hpp"
#include "app/tray/PanelStyle.hpp"
#include "app/tray/SessionStrip.hpp"
#include "app/tray/TrayPresence.hpp"
#include "tests/support/QtXvfbEnvironment.hpp"
#include "tests/support/RecordingCommands.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/ui/TrayHost.hpp"

#include <QAccessible>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace ombrino {
namespace {

using test::processEventsUntil;
using test::runCommand;

// A KDE Plasma session whose colour scheme is Breeze Dark, as far as Qt reads it: the
// variables that select Qt's KDE theme and a kdeglobals in a private configuration folder.
class BreezeDarkSession : public ::testing::Environment {
public:
  void SetUp() override {
    config_ = std::make_unique<test::TempDir>();
    test::writeFile(config_->path() / "kdeglobals", R"([General]
ColorScheme=BreezeDark

[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241

[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=239,240,241

[Colors:Tooltip]
BackgroundNormal=32,35,38
ForegroundNormal=239,240,241

[Colors:View]
BackgroundAlternate=35,38,41
BackgroundNormal=27,30,32
ForegroundLink=29,153,243
ForegroundNormal=239,240,241
ForegroundVisited=155,89,182

[Colors:Window]
BackgroundNormal=32,35,38
ForegroundNormal=239,240,241
)");
    ::setenv("XDG_CONFIG_HOME", config_->path().c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "KDE", 1);
    ::setenv("KDE_SESSION_VERSION", "5", 1);
    ::unsetenv("QT_QPA_PLATFORMTHEME");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); // an XEmbed tray, and never the user's bus
  }
  void TearDown() override { config_.reset(); }

private:
  std::unique_ptr<test::TempDir> config_;
};

[[maybe_unused]] auto* const breezeDark = ::testing::AddGlobalTestEnvironment(new BreezeDarkSession);
[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new test::QtXvfbEnvironment(1280, 800));

CaptureSession sessionWith(int captures, const std::filesystem::path& folder) {
  CaptureSession session;
  session.id = Uuid::random();
  std::filesystem::create_directories(folder / session.id.text());
  for (int i = 1; i <= captures; ++i) {
    std::string name = std::to_string(i) + ".png";
    QImage image(160, 100, QImage::Format_RGB32);
    image.fill(QColor(40 * i, 120, 200));
    image.save(QString::fromStdString((folder / session.id.text() / name).string()));
    session.captures.push_back(
        Capture{Uuid::random(), i, name, 160, 100, 1.0, instantFromReferenceDateSeconds(8e8 + i * 60)});
  }
  return session;
}

// The colour most of a region has: the background its text is drawn on.
QColor backgroundOf(const QImage& image, const QRect& area) {
  std::map<QRgb, int> counts;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000];
  auto most = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; });
  return QColor::fromRgb(most->first);
}

// The contrast of a text as drawn: its strongest pixel against the region's background.
double drawnContrast(const QImage& image, const QRect& area) {
  QColor background = backgroundOf(image, area);
  double best = 1;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      best = std::max(best, panel_style::contrast(QColor::fromRgb(image.pixel(x, y)), background));
  return best;
}

class PanelSessionTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(processEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        << "trayer did not take the tray selection";
    presence = std::make_unique<TrayPresence>(
        model, commands,
        PanelEnvironment{[] { return std::vector<Screen>{}; }, [this] { return std::optional(spool.path()); }});
    presence->show();
    icon = test::settledIconGeometry(presence->tray());
    ASSERT_TRUE(icon.isValid());
  }
  void TearDown() override {
    presence.reset();
    QApplication::setPalette(kdeDark);
  }

  void run(const std::string& command) { ASSERT_EQ(runCommand(command), 0) << command; }
  void open() {
    run("xdotool mousemove " + std::to_string(icon.center().x()) + " " + std::to_string(icon.center().y()) +
        " click 1");
    ASSERT_TRUE(processEventsUntil([&] { return panel().isVisible(); }, 5000));
    test::settle(300);
  }
  void keys(const std::string& names) { run("xdotool key --delay 60 " + names); }
  MenuBarPanel& panel() { return presence->panel(); }
  std::vector<PanelRow*> highlighted() {
    std::vector<PanelRow*> rows;
    for (auto* row : panel().findChildren<PanelRow*>())
      if (row->isVisible() && row->isHighlighted()) rows.push_back(row);
    return rows;
  }
  // The panel as the X server shows it.
  QImage shown() {
    QRect area = panel().frameGeometry();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  const QPalette kdeDark = QApplication::palette();
  test::TrayHost host;
  test::TempDir spool;
  AppModel model;
  RecordingCommands commands;
  std::unique_ptr<TrayPresence> presence;
  QRect icon;
};

TEST_F(PanelSessionTest, TheSnapshotsDarkPaletteIsTheOneQtReadsFromTheDesktop) {
  QPalette snapshot = snapshotPalette(true);
  for (auto group : {QPalette::Active, QPalette::Disabled})
    for (auto role : {QPalette::Window, QPalette::WindowText, QPalette::PlaceholderText, QPalette::Highlight,
                      QPalette::Link, QPalette::Button, QPalette::ButtonText, QPalette::Mid})
      EXPECT_EQ(snapshot.color(group, role).name(QColor::HexArgb), kdeDark.color(group, role).name(QColor::HexArgb))
          << "group " << group << " role " << role;
  EXPECT_EQ(snapshotPalette(false), QApplication::style()->standardPalette());
}

TEST_F(PanelSessionTest, EveryTextReadsAtLeastThreeToOneOnLightAndDark) {
  model.setRegion(CaptureRegion{1, Rect{0, 0, 640, 480}, 1.0});
  model.setSession(sessionWith(0, spool.path())); // nothing to send: disabled rows
  model.setAllReturns({returnedDocument("Ombrino-20261213-101500.pdf", 8.2e8, {1, 3}),
                       returnedDocument("Ombrino-20261212-090000.pdf", 8.1e8, {})});
  model.setIsCapturing(true);
  model.setUpdateStatus(QStringLiteral("Ombrino is up to date."));
  for (const auto& [name, palette] :
       {std::pair{"Qt's default", QApplication::style()->standardPalette()}, std::pair{"Breeze Dark", kdeDark}}) {
    SCOPED_TRACE(name);
    QApplication::setPalette(palette);
    open();
    QImage image = shown();
    ASSERT_FALSE(image.isNull());
    auto place = [&](QWidget* widget, QRect area) {
      return QRect(widget->mapTo(&panel(), area.topLeft()), area.size());
    };
    int disabled = 0;
    for (auto* row : panel().findChildren<PanelRow*>()) {
      if (!row->isVisible()) continue;
      disabled += !row->isEnabled();
      for (QRect part : {row->labelRect(), row->trailingRect()}) {
        if (part.isEmpty()) continue;
        EXPECT_GE(drawnContrast(image, place(row, part)), 3.0)
            << row->text().toStdString() << " " << row->trailing().toStdString()
            << (row->isEnabled() ? "" : " (disabled)");
      }
    }
    EXPECT_GE(disabled, 3); // "Send…", "Reveal last PDF", "Capture now"
    for (auto* label : panel().findChildren<QLabel*>()) {
      if (!label->isVisible() || label->text().isEmpty()) continue;
      EXPECT_GE(drawnContrast(image, place(label, label->contentsRect())), 3.0) << label->text().toStdString();
    }
    panel().hide();
    test::settle(400);
  }
}

TEST_F(PanelSessionTest, TheKeyboardWalksThePanelAsAMenu) {
  model.setRegion(CaptureRegion{1, Rect{0, 0, 640, 480}, 1.0});
  model.setSession(sessionWith(3, spool.path()));
  model.setAllReturns({returnedDocument("Ombrino-20261213-101500.pdf", 8.2e8, {1, 3})});
  open();
  EXPECT_TRUE(highlighted().empty()) << "nothing is chosen before a key or the pointer chooses";

  auto thumbs = panel().sessionStrip()->thumbs();
  ASSERT_EQ(thumbs.size(), 3u);
  keys("Down");
  ASSERT_TRUE(processEventsUntil([&] { return thumbs[0]->hasFocus(); }));
  EXPECT_TRUE(thumbs[0]->removeButton()->isVisible()) << "the focused thumbnail offers Remove";
  keys("Right");
  ASSERT_TRUE(processEventsUntil([&] { return thumbs[1]->hasFocus(); }));
  EXPECT_FALSE(thumbs[0]->removeButton()->isVisible());

  // Down leaves the strip for the first enabled row; disabled rows are passed over.
  keys("Down");
  EXPECT_TRUE(
      processEventsUntil([&] { return highlighted().size() == 1 && highlighted()[0]->text() == "Check for updates"; }));
  keys("Down Down"); // "Send…", then past the disabled "Reveal last PDF"
  EXPECT_TRUE(
      processEventsUntil([&] { return highlighted().size() == 1 && highlighted()[0]->text() == "Capture now"; }));
  // Up from the thumbnails wraps to the last return.
  keys("Up Up Up Up");
  EXPECT_TRUE(processEventsUntil(
      [&] { return highlighted().size() == 1 && highlighted()[0]->text() == "Ombrino-20261213-101500.pdf"; }));
  keys("Down Down Down");
  ASSERT_TRUE(
      processEventsUntil([&] { return highlighted().size() == 1 && highlighted()[0]->text() == "Send\u2026"; }));

  commands.calls.clear();
  keys("Return");
  ASSERT_TRUE(processEventsUntil([&] { return !commands.calls.empty(); }));
  EXPECT_EQ(commands.calls, std::vector<std::string>{"send anchored"});

  keys("Escape");
  EXPECT_TRUE(processEventsUntil([&] { return !panel().isVisible(); }));
}

// What a screen reader finds: every row, thumbnail and return with a name and a role.
TEST_F(PanelSessionTest, EveryPartHasAnAccessibleNameAndRole) {
  model.setRegion(CaptureRegion{1, Rect{0, 0, 640, 480}, 1.0});
  model.setSession(sessionWith(2, spool.path()));
  model.setAllReturns({returnedDocument("Ombrino-20261213-101500.pdf", 8.2e8, {1, 3})});
  open();

  std::map<std::string, std::pair<QAccessible::Role, std::string>> found;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node || node->state().invisible) return;
    std::string name = node->text(QAccessible::Name).toStdString();
    if (!name.empty()) found[name] = {node->role(), node->text(QAccessible::Description).toStdString()};
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(&panel()));

  struct Expected {
    std::string name;
    QAccessible::Role role;
    std::string description;
  };
  for (const Expected& e : std::initializer_list<Expected>{
           {"Check for updates", QAccessible::Button, ""},
           {"Send\u2026", QAccessible::Button, ""},
           {"Capture now", QAccessible::Button, "Alt+Shift+2"},
           {"Copy commented links", QAccessible::Button, "1"},
           {"Quit Ombrino", QAccessible::Button, ""},
           {"Captures", QAccessible::List, ""},
           {"Capture 1", QAccessible::ListItem, ""},
           {"Capture 2", QAccessible::ListItem, ""},
           {"Ombrino-20261213-101500.pdf", QAccessible::Button, "2 pages marked"},
       }) {
    auto it = found.find(e.name);
    ASSERT_NE(it, found.end()) << e.name;
    EXPECT_EQ(it->second.first, e.role) << e.name;
    if (!e.description.empty()) {
      EXPECT_EQ(it->second.second, e.description) << e.name;
    }
  }
  EXPECT_NE(found["Capture 1"].second, "") << "a thumbnail says when it was taken";
}

// Closed with Escape while the pointer was on a row: that row is not highlighted next time.
TEST_F(PanelSessionTest, AClosedPanelLeavesNoRowHighlighted) {
  model.setRegion(CaptureRegion{1, Rect{0, 0, 640, 480}, 1.0});
  model.setSession(sessionWith(1, spool.path()));
  open();
  PanelRow* quit = panel().actionRows().back();
  QPoint onQuit = quit->mapToGlobal(quit->rect().center());
  run("xdotool mousemove " + std::to_string(onQuit.x()) + " " + std::to_string(onQuit.y()));
  ASSERT_TRUE(processEventsUntil([&] { return quit->isHighlighted(); }));
  keys("Escape");
  ASSERT_TRUE(processEventsUntil([&] { return !panel().isVisible(); }));
  test::settle(400);
  open();
  EXPECT_TRUE(highlighted().empty());
  // The pointer and the keyboard share one highlight.
  run("xdotool mousemove " + std::to_string(onQuit.x()) + " " + std::to_string(onQuit.y()));
  ASSERT_TRUE(processEventsUntil([&] { return quit->isHighlighted(); }));
  keys("Up");
  ASSERT_TRUE(processEventsUntil([&] { return !quit->isHighlighted(); }));
  EXPECT_EQ(highlighted().size(), 1u);
}

} // namespace
} // namespace ombrino
