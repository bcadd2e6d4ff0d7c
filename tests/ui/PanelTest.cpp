// The panel against a fake model: texts, order, enabled states, the commands its controls
// call, the returns list, the thumbnails, and following the model's changes.
#include "app/settings/SettingsWindow.hpp"
#include "app/tray/MenuBarPanel.hpp"
#include "app/tray/PanelRow.hpp"
#include "app/tray/SessionStrip.hpp"
#include "app/tray/ThumbnailCache.hpp"
#include "core/base/DubaiTime.hpp"
#include "tests/support/RecordingCommands.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/ui/OffscreenApp.hpp"

#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace ombrino {
namespace {

// Registered at namespace scope, so one offscreen QApplication exists before any fixture builds a
// widget.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new test::OffscreenApp);

using Calls = std::vector<std::string>;

// Screen ids 7 and 9. Texts number displays by their order in this list, so a region on screen 9
// reads "Display 2".
std::vector<Screen> twoScreens() { return {{Rect{0, 0, 1280, 800}, 1.0, 7u}, {Rect{1280, 0, 1024, 768}, 2.0, 9u}}; }

// capturedAt is 8e8 plus the sequence in seconds, so a higher sequence is later. The size defaults
// to 320×200.
Capture capture(int64_t sequence, const std::string& fileName, int64_t width = 320, int64_t height = 200) {
  return Capture{
      Uuid::random(), sequence, fileName, width, height, 1.0, instantFromReferenceDateSeconds(8e8 + sequence)};
}

// A random id gives each session its own folder under the spool.
CaptureSession sessionOf(std::vector<Capture> captures) {
  CaptureSession session;
  session.id = Uuid::random();
  session.captures = std::move(captures);
  return session;
}

// Members are built in declaration order: spool, model, commands and cache all exist before panel
// takes them. The spool lambda captures this and reads spool.path() each time it is called.
class PanelTest : public ::testing::Test {
protected:
  PanelTest()
      : panel(model, commands, cache, PanelEnvironment{twoScreens, [this] { return std::optional(spool.path()); }}) {}

  // The shown action rows as "label|trailing|enabled", in order.
  std::vector<std::string> shownActions() {
    // Hidden rows are skipped, so state-dependent rows appear under their current labels only.
    std::vector<std::string> rows;
    for (auto* row : panel.actionRows())
      if (!row->isHidden())
        rows.push_back(row->text().toStdString() + "|" + row->trailing().toStdString() + "|" +
                       (row->isEnabled() ? "on" : "off"));
    return rows;
  }
  // Returns the first shown row with exactly this label, or nullptr. Labels change with the model,
  // so lookups must use the current text.
  PanelRow* action(const QString& label) {
    for (auto* row : panel.actionRows())
      if (row->text() == label && !row->isHidden()) return row;
    return nullptr;
  }

  test::TempDir spool;
  AppModel model;
  RecordingCommands commands;
  ThumbnailCache cache;
  MenuBarPanel panel;
};

TEST_F(PanelTest, ActionsInOrderWithTheirTrailingTextsAndDisabledStates) {
  // The default model has nothing to send, no returned PDF and no commented returns, which
  // disables those three rows.
  EXPECT_EQ(shownActions(),
            (std::vector<std::string>{"Check for updates||on", "Send\u2026||off", "Reveal last PDF||off",
                                      "Capture now|Alt+Shift+2|on", "Re-select area||on", "Copy commented links||off",
                                      "Open spool folder||on", "Settings\u2026||on", "Quit Ombrino||on"}));

  // An offered update renames the first row and, while checking, turns the check row into a
  // disabled "Checking…". OneDrive renames Send, and capturing disables "Capture now".
  model.setUpdateAvailable(AvailableUpdate{"2.1.0", ""});
  model.setIsCheckingForUpdates(true);
  model.setTransport(SendTransport::oneDrive);
  model.setSession(sessionOf({capture(1, "001-a.png")}));
  model.setIsCapturing(true);
  model.setAllReturns(
      {returnedDocument("a.pdf", 10, {1, 2}), returnedDocument("b.pdf", 11, {3}), returnedDocument("c.pdf", 12)});
  // The copy row's number counts returns with marked pages: a.pdf and b.pdf, but not c.pdf.
  EXPECT_EQ(shownActions(),
            (std::vector<std::string>{"Update to 2.1.0||on", "Checking\u2026||off", "Send to OneDrive||on",
                                      "Reveal last PDF||off", "Capture now|Alt+Shift+2|off", "Re-select area||on",
                                      "Copy commented links|2|on", "Open spool folder||on", "Settings\u2026||on",
                                      "Quit Ombrino||on"}));
  EXPECT_TRUE(action("Update to 2.1.0")->isAccent());

  // Sending disables both send labels; the label follows the transport at once.
  model.setIsSending(true);
  // Disabled under either transport's label while a send runs.
  EXPECT_FALSE(action("Send to OneDrive")->isEnabled());
  model.setTransport(SendTransport::airDrop);
  EXPECT_FALSE(action("Send\u2026")->isEnabled());
  model.setIsSending(false);
  EXPECT_TRUE(action("Send\u2026")->isEnabled());

  // Uncommented returns alone leave the copy row disabled and without a number.
  model.setAllReturns({returnedDocument("c.pdf", 12)});
  // c.pdf has no marked pages, so the count is zero: no number and a disabled row.
  EXPECT_EQ(action("Copy commented links")->trailing(), "");
  EXPECT_FALSE(action("Copy commented links")->isEnabled());
}

TEST_F(PanelTest, EachEnabledRowCallsItsCommand) {
  model.setUpdateAvailable(AvailableUpdate{"2.1.0", ""});
  model.setSession(sessionOf({capture(1, "001-a.png")}));
  model.setAllReturns({returnedDocument("a.pdf", 10, {1})});
  struct Case {
    QString row;
    std::string call;
  } cases[] = {
      {"Update to 2.1.0", "installUpdate"},
      {"Check for updates", "checkForUpdates"},
      {"Send\u2026", "send anchored"},
      {"Capture now", "captureNow"},
      {"Re-select area", "rePickRegion"},
      {"Copy commented links", "copyCommentedLinks"},
      {"Open spool folder", "openSpoolFolder"},
      {"Settings\u2026", "presentSettingsWindow"},
      {"Quit Ombrino", "quit"},
  };
  for (const auto& c : cases) {
    commands.calls.clear();
    auto* row = action(c.row);
    ASSERT_NE(row, nullptr) << c.row.toStdString();
    // Clicking 2 pixels from the right edge, not on the label, checks that the whole row takes the
    // click.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 2, row->height() / 2)); // the whole row reacts
    EXPECT_EQ(commands.calls, Calls{c.call}) << c.row.toStdString();
  }
  // A disabled row calls nothing.
  commands.calls.clear();
  // With no returned PDF this row is disabled; "Capture now" is disabled once capturing starts.
  QTest::mouseClick(action("Reveal last PDF"), Qt::LeftButton);
  model.setIsCapturing(true);
  QTest::mouseClick(action("Capture now"), Qt::LeftButton);
  EXPECT_TRUE(commands.calls.empty());
}

// A combination the app does not hold (taken, or a desktop that binds keys itself) is shown
// nowhere in the panel.
TEST_F(PanelTest, OnlyACombinationTheAppHoldsIsShown) {
  model.setCaptureHotkeyOwned(false);
  EXPECT_EQ(action("Capture now")->trailing(), "");
  // Without a held combination the hint names the "Capture now" row instead of keys.
  EXPECT_EQ(panel.statusLabel()->text(), "No region yet \u2014 “Capture now” picks one.");
  model.setCaptureHotkeyOwned(true);
  EXPECT_EQ(action("Capture now")->trailing(), "Alt+Shift+2");
  EXPECT_EQ(panel.statusLabel()->text(), "No region yet \u2014 press Alt+Shift+2 to pick one.");
}

TEST_F(PanelTest, StatusRowShowsTheModelsLineOrTheDefaultText) {
  auto* status = panel.statusLabel();
  EXPECT_EQ(status->text(), "No region yet \u2014 press Alt+Shift+2 to pick one.");
  // 1439.6 and 900.2 are cut down to 1439 and 900, not rounded. Screen 9 is second in twoScreens,
  // hence "Display 2".
  model.setRegion(CaptureRegion{9, Rect{0, 0, 1439.6, 900.2}, 2.0});
  EXPECT_EQ(status->text(), "Region 1439 \u00d7 900 on Display 2 \u00b7 Nothing captured yet.");
  model.setSession(sessionOf({capture(1, "001-a.png")}));
  EXPECT_EQ(status->text(), "1 captures \u00b7 region 1439 \u00d7 900 on Display 2");
  // A status set on the model replaces the derived default text.
  model.setStatus(QStringLiteral("Captured page 1"));
  EXPECT_EQ(status->text(), "Captured page 1");
  // Texts that quote file names or the update feed are never read as markup.
  for (QLabel* label : {status, panel.updateStatusLabel()}) EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_TRUE(status->wordWrap());

  // Without permission: the warning and its button instead of any status text.
  model.setScreenRecordingGranted(false);
  // Losing the permission hides the status label and shows the warning row with its button.
  EXPECT_TRUE(status->isHidden());
  EXPECT_FALSE(panel.notGrantedRow()->isHidden());
  commands.calls.clear();
  QTest::mouseClick(panel.recordingSettingsButton(), Qt::LeftButton);
  EXPECT_EQ(commands.calls, Calls{"askForScreenshotsAgain"});
  EXPECT_EQ(panel.recordingSettingsButton()->text(), "Ask again");
  // Its answer (where this desktop grants the permission) shows with the warning, until
  // the permission is back.
  model.setStatus(QStringLiteral("Capture once from the panel and choose Allow."));
  EXPECT_FALSE(status->isHidden());
  EXPECT_EQ(status->text(), "Capture once from the panel and choose Allow.");
  EXPECT_FALSE(panel.notGrantedRow()->isHidden());
  // Granting and then revoking again hides the status, so an earlier answer does not linger.
  model.setScreenRecordingGranted(true);
  model.setScreenRecordingGranted(false);
  EXPECT_TRUE(status->isHidden());
}

// What the desktop says after "Ask again" may be long, even hold a word longer than a line;
// it wraps inside the panel's 320 points.
TEST_F(PanelTest, LongTextsWrapInsideThePanelsWidth) {
  // "Ask again" is pressed first so that the status and the warning row are both shown, as after
  // real use.
  model.setScreenRecordingGranted(false);
  QTest::mouseClick(panel.recordingSettingsButton(), Qt::LeftButton);
  // Toggling with an icon rectangle opens the panel, so the widths below are real layout results.
  panel.toggle(QRect(10, 0, 24, 24));
  ASSERT_TRUE(panel.isVisible());
  const QString command = "gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore --object-path "
                          "/org/freedesktop/impl/portal/PermissionStore/and/org.freedesktop.impl.portal."
                          "PermissionStore.DeletePermission";
  // Two cases: a sentence repeated three times, and a command whose object path is one unbroken
  // word longer than a line.
  for (const QString& text : {QString("GNOME keeps the “Deny” it was given for Ombrino’s screenshots: choose “Ask "
                                      "again” in the Ombrino panel, and it asks once more. ")
                                  .repeated(3),
                              "To be asked again, run in a terminal: " + command}) {
    model.setStatus(text);
    QCoreApplication::processEvents();
    // The width stays 320 whatever the text; each part's right edge must stay at or before 310.
    EXPECT_EQ(panel.width(), 320) << text.toStdString();
    for (QWidget* part : {static_cast<QWidget*>(panel.statusLabel()), panel.notGrantedRow()})
      EXPECT_LE(part->geometry().right(), 320 - 10) << text.toStdString();
  }
  // A second toggle closes the panel again.
  panel.toggle(QRect(10, 0, 24, 24));
}

TEST_F(PanelTest, ReturnsListsTheEightNewestAndRevealsOnClick) {
  // The heading's parent is the whole returns section, which is hidden while there are no returns.
  EXPECT_TRUE(panel.returnsHeading()->parentWidget()->isHidden());
  std::vector<ReturnedDocument> all;
  // i % 3 == 0 marks pages 1 and 2 on r0, r3, r6 and r9. Detection at 100 + i makes r9 the newest,
  // and one.pdf at 50 is the oldest of eleven, so it is not among the eight.
  for (int i = 0; i < 10; ++i)
    all.push_back(returnedDocument("r" + std::to_string(i) + ".pdf", 100 + i,
                                   i % 3 ? std::vector<int64_t>{} : std::vector<int64_t>{1, 2}));
  all.push_back(returnedDocument("one.pdf", 50, {4}));
  model.setAllReturns(all);
  EXPECT_FALSE(panel.returnsHeading()->parentWidget()->isHidden());
  EXPECT_EQ(panel.returnsHeading()->text(), "Came back from your device");
  auto rows = panel.returnRows();
  ASSERT_EQ(rows.size(), 8u);
  std::vector<std::string> shown;
  for (auto* row : rows) shown.push_back(row->text().toStdString() + "|" + row->trailing().toStdString());
  EXPECT_EQ(shown, (std::vector<std::string>{"r9.pdf|2 pages marked", "r8.pdf|not marked", "r7.pdf|not marked",
                                             "r6.pdf|2 pages marked", "r5.pdf|not marked", "r4.pdf|not marked",
                                             "r3.pdf|2 pages marked", "r2.pdf|not marked"}));
  // A marked return's trailing text uses the primary tone; an unmarked one uses secondary.
  EXPECT_EQ(rows[0]->trailingTone(), PanelRow::TrailingTone::primary);
  EXPECT_EQ(rows[1]->trailingTone(), PanelRow::TrailingTone::secondary);
  // The tooltip is r9's detection time, 100 + 9 = 109, stamped in Dubai time.
  EXPECT_EQ(rows[0]->toolTip().toStdString(), DubaiTime::stamp(instantFromReferenceDateSeconds(109)));

  commands.calls.clear();
  QTest::mouseClick(rows[1], Qt::LeftButton);
  // The command receives the /watch/ path that returnedDocument builds.
  EXPECT_EQ(commands.calls, Calls{"revealFile /watch/r8.pdf"});

  // Replacing the list rebuilds the rows; a single marked page reads in the singular.
  model.setAllReturns({returnedDocument("one.pdf", 50, {4})});
  ASSERT_EQ(panel.returnRows().size(), 1u);
  EXPECT_EQ(panel.returnRows()[0]->trailing(), "1 page marked");
  model.setAllReturns({});
  EXPECT_TRUE(panel.returnsHeading()->parentWidget()->isHidden());
}

TEST_F(PanelTest, ThumbnailsShowTheSessionAndRemoveEvenWithoutTheirPicture) {
  auto* strip = panel.sessionStrip();
  EXPECT_FALSE(strip->emptyLabel()->isHidden());
  EXPECT_EQ(strip->emptyLabel()->text(), "Nothing captured yet.");

  // The second capture is portrait, 300×600, and its PNG is never written.
  auto session = sessionOf({capture(1, "001-aaaaaaaa.png", 640, 400), capture(2, "002-bbbbbbbb.png", 300, 600)});
  auto folder = spool.path() / session.id.text();
  std::filesystem::create_directories(folder);
  QImage picture(640, 400, QImage::Format_RGB32);
  picture.fill(QColor(40, 120, 200));
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / "001-aaaaaaaa.png").string())));
  // The second capture's PNG was deleted from disk.
  model.setSession(session);

  panel.show();
  auto thumbs = strip->thumbs();
  ASSERT_EQ(thumbs.size(), 2u);
  EXPECT_TRUE(strip->emptyLabel()->isHidden());
  // 640×400 scaled to 64 high is 102.4 wide, shown as 102.
  EXPECT_EQ(thumbs[0]->size(), QSize(102, 64)); // 64 points high, aspect kept
  EXPECT_EQ(thumbs[0]->toolTip().toStdString(), DubaiTime::stamp(session.captures[0].capturedAt));
  // Painting asks the cache to decode. The loop repaints until the missing file has been turned
  // into a placeholder.
  for (auto* thumb : thumbs) thumb->repaint();
  cache.waitForDecodes();
  EXPECT_TRUE(QTest::qWaitFor([&] {
    for (auto* thumb : thumbs) thumb->repaint();
    return thumbs[1]->showsPlaceholder();
  }));
  EXPECT_FALSE(thumbs[0]->showsPlaceholder());
  // The placeholder is square, 64×64, rather than the 32×64 that the portrait aspect would give.
  EXPECT_EQ(thumbs[1]->size(), QSize(64, 64));

  EXPECT_TRUE(thumbs[1]->removeButton()->isHidden());
  // A synthetic enter event stands in for the pointer arriving and brings up the Remove strip.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(thumbs[1], &enter);
  EXPECT_FALSE(thumbs[1]->removeButton()->isHidden());
  EXPECT_EQ(thumbs[1]->removeButton()->text(), "Remove");
  commands.calls.clear();
  QTest::mouseClick(thumbs[1]->removeButton(), Qt::LeftButton);
  // Removal is by capture id and works though the picture is missing.
  EXPECT_EQ(commands.calls, Calls{"removeCapture " + session.captures[1].id.text()});

  // The capture time shows where it hides neither the picture nor its Remove strip.
  QRect removeStrip(thumbs[1]->removeButton()->mapToGlobal(QPoint(0, 0)), thumbs[1]->removeButton()->size());
  QRect thumbArea(thumbs[1]->mapToGlobal(QPoint(0, 0)), thumbs[1]->size());
  // The tooltip is requested at (5, 40), inside the thumbnail. The checks below require it to
  // appear clear of both the thumbnail and the Remove strip.
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 40), thumbs[1]->mapToGlobal(QPoint(5, 40)));
  QApplication::sendEvent(thumbs[1], &help);
  QWidget* tip = nullptr;
  // Qt's tooltip window is a top-level widget of class QTipLabel.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(QToolTip::text().toStdString(), DubaiTime::stamp(session.captures[1].capturedAt));
  EXPECT_FALSE(tip->frameGeometry().intersects(removeStrip));
  EXPECT_FALSE(tip->frameGeometry().intersects(thumbArea));
  QToolTip::hideText();

  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(thumbs[1], &leave);
  EXPECT_TRUE(thumbs[1]->removeButton()->isHidden());
  // Hidden with the pointer on a thumbnail: its strip does not come back with the panel.
  QApplication::sendEvent(thumbs[0], &enter);
  panel.hide();
  panel.show();
  EXPECT_TRUE(thumbs[0]->removeButton()->isHidden());
  panel.hide();
}

// Everything a person reads, in every state of the panel and the settings window: texts,
// trailing texts, tooltips, accessible names. None may hold a macOS key glyph.
TEST_F(PanelTest, NoMacGlyphInAnyTextAPersonReads) {
  // Every character is checked on its own, so any single glyph anywhere fails.
  const QString glyphs = QStringLiteral("\u2318\u2325\u21e7\u2303");
  auto check = [&](QWidget& root) {
    QList<QWidget*> widgets = root.findChildren<QWidget*>();
    // findChildren returns only descendants; the root is added so its own title and names are
    // checked too.
    widgets.prepend(&root);
    for (QWidget* widget : widgets) {
      QStringList texts{widget->toolTip(), widget->accessibleName(), widget->accessibleDescription(),
                        widget->windowTitle()};
      if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
      if (auto* row = qobject_cast<PanelRow*>(widget)) texts << row->trailing();
      for (const QString& text : texts)
        for (QChar glyph : glyphs)
          EXPECT_FALSE(text.contains(glyph)) << widget->metaObject()->className() << ": " << text.toStdString();
    }
  };
  model.setStatus(QString());
  check(panel); // "No region yet — press … to pick one."
  // Key code 19 with each modifier value in turn; 0x1b00 is the four others or'd together.
  for (uint32_t modifiers : {0x100u, 0x800u, 0x200u, 0x1000u, 0x1b00u}) {
    model.setCaptureHotkey(HotkeyPreference{19, modifiers});
    check(panel);
  }
  model.setRegion(CaptureRegion{7, Rect{0, 0, 100, 100}, 1.0});
  model.setSession(sessionOf({capture(1, "001-a.png")}));
  check(panel);
  SettingsWindow settings(model, commands);
  check(settings);
  // Arming the recorder changes the settings window's texts, so both states are checked.
  settings.armHotkeyRecorder();
  check(settings);
  settings.disarmHotkeyRecorder();
}

TEST_F(PanelTest, FooterShowsTheVersionAndTheUpdateStatus) {
  EXPECT_TRUE(panel.versionLabel()->text().startsWith("Ombrino "));
  EXPECT_TRUE(panel.updateStatusLabel()->isHidden());
  model.setUpdateStatus(QStringLiteral("Up to date (checked 12:00 Dubai)"));
  EXPECT_FALSE(panel.updateStatusLabel()->isHidden());
  EXPECT_EQ(panel.updateStatusLabel()->text(), "Up to date (checked 12:00 Dubai)");
}

// Mean lightness of what the panel paints.
int lightness(QWidget& widget) {
  // grab paints the widget with its current palette; qGray averages to 0–255 over all pixels.
  QImage image = widget.grab().toImage();
  qint64 sum = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) sum += qGray(image.pixel(x, y));
  return int(sum / (qint64(image.width()) * image.height()));
}

TEST_F(PanelTest, FollowsTheDesktopPaletteWhileItRuns) {
  // A return makes the returns heading exist and show.
  model.setAllReturns({returnedDocument("a.pdf", 10, {1})});
  const QPalette original = QApplication::palette();
  QPalette dark(QColor(35, 35, 38), QColor(35, 35, 38));
  dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
  dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
  QPalette light(QColor(240, 240, 240), QColor(240, 240, 240));
  light.setColor(QPalette::WindowText, QColor(20, 20, 20));
  light.setColor(QPalette::PlaceholderText, QColor(110, 110, 110));
  // Qt hands a new application palette to the widgets through the event loop.
  auto switchTo = [](const QPalette& palette) {
    QApplication::setPalette(palette);
    // The new palette only reaches the widgets once events are processed.
    QCoreApplication::processEvents();
  };
  switchTo(light);
  int onLight = lightness(panel);
  switchTo(dark);
  int onDark = lightness(panel);
  // Secondary texts take the new palette too, not a colour fixed when they were made.
  QColor heading = panel.returnsHeading()->palette().color(panel.returnsHeading()->foregroundRole());
  // Restored before the checks, so the application palette is back whatever they find.
  switchTo(original);
  EXPECT_GT(onLight, 180);
  EXPECT_LT(onDark, 80);
  EXPECT_EQ(heading, QColor(150, 150, 150));
}

TEST_F(PanelTest, OpensInsideTheScreenBesideTheIconAndClosesOnToggle) {
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // An icon near the top right of the available area, as on a top bar.
  QRect icon(screen.right() - 30, screen.top(), 24, 24);
  panel.toggle(icon);
  ASSERT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.width(), 320);
  EXPECT_TRUE(screen.contains(panel.frameGeometry()));
  // The panel sits 4 pixels below the icon's last row: with the icon at top 0 that gives 28.
  EXPECT_EQ(panel.geometry().top(), icon.bottom() + 1 + 4);
  panel.toggle(icon);
  EXPECT_FALSE(panel.isVisible());
  // The click that closed it does not reopen it at once.
  panel.toggle(icon);
  EXPECT_FALSE(panel.isVisible());
  QTest::qWait(350);
  panel.toggle(icon);
  EXPECT_TRUE(panel.isVisible());
  panel.hide();
}

} // namespace
} // namespace ombrino
