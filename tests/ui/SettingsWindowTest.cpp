// The settings window against a fake model: the transport's folder rows, the notes, the
// elided paths, the commands its buttons call, the one window, and the hot-key recorder.
#include "app/settings/SettingsWindow.hpp"
#include "app/launch/PanelSnapshots.hpp"
#include "app/settings/ElidedPathLabel.hpp"
#include "app/tray/PanelStyle.hpp"
#include "tests/support/RecordingCommands.hpp"
#include "tests/ui/OffscreenApp.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace ombrino {
namespace {

// Registers the offscreen application environment once for the whole test binary; gtest takes
// ownership of the object, and the returned pointer is kept only so the call runs during static
// initialisation.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new test::OffscreenApp);

using Calls = std::vector<std::string>;

// A tooltip as the user reads it.
QString shownToolTip(const QWidget* widget) {
  // Only when Qt judges the tooltip might be rich text is it parsed as HTML and read back as plain
  // text, so tags and entities are compared as the user would see them; a plain tooltip is
  // returned unchanged.
  QTextDocument document;
  document.setHtml(widget->toolTip());
  return Qt::mightBeRichText(widget->toolTip()) ? document.toPlainText() : widget->toolTip();
}

// Each test starts with both folders set and the window already presented and visible, so the
// first layout already shows those paths.
class SettingsTest : public ::testing::Test {
protected:
  SettingsTest() {
    model.setWatchFolderURL("/home/ada/Downloads");
    model.setOutboxURL("/home/ada/Desktop");
    // The model and the command recorder are attached before the window is presented, so the
    // window is built against them.
    presenter.setModel(&model, &commands);
    presenter.presentSettingsWindow();
    window = presenter.window();
  }
  // Closing rather than deleting leaves the window with the presenter, which hands back the same
  // instance on the next present, as the first test checks.
  ~SettingsTest() override { window->close(); }

  // Members are destroyed in reverse order, so the presenter, which holds pointers to the model
  // and commands, goes before either of them.
  AppModel model;
  RecordingCommands commands;
  SettingsWindowPresenter presenter;
  SettingsWindow* window = nullptr;
};

TEST_F(SettingsTest, OneWindowTitledClosableFixedAndKeptWhenClosed) {
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Ombrino Settings");
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(window->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // Equal minimum and maximum sizes mean the window cannot be resized; its width must also fall
  // between 320 and 360.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_GE(window->width(), 320);
  EXPECT_LE(window->width(), 360);
  QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // A tolerance of 2 absorbs rounding: a centre offset of (1, 1) has a Manhattan length of 2 and
  // still passes.
  EXPECT_LE((window->frameGeometry().center() - area.center()).manhattanLength(), 2);

  // The window is moved by (40, 30) before it is closed, so reopening it shows whether its
  // position was kept or it was centred again.
  window->move(window->pos() + QPoint(40, 30));
  QPoint moved = window->pos();
  window->close();
  presenter.presentSettingsWindow();
  EXPECT_EQ(presenter.window(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->pos(), moved); // centred only on first opening
}

TEST_F(SettingsTest, FolderRowsFollowTheTransport) {
  EXPECT_EQ(window->transportButton(0)->text(), "KDE Connect");
  EXPECT_EQ(window->transportButton(1)->text(), "OneDrive folder");
  EXPECT_TRUE(window->transportButton(0)->isChecked());
  EXPECT_TRUE(window->watchFolderRow().isShown());
  EXPECT_TRUE(window->outboxRow().isShown());
  EXPECT_FALSE(window->oneDriveRow().isShown());
  EXPECT_TRUE(window->note()->isHidden());
  EXPECT_EQ(window->watchFolderRow().label->text(), "Watch folder");
  EXPECT_EQ(window->outboxRow().label->text(), "Output folder");
  EXPECT_EQ(window->watchFolderRow().path->path(), "/home/ada/Downloads");
  EXPECT_EQ(shownToolTip(window->outboxRow().path), "/home/ada/Desktop");

  // Only the model changes here and nothing is clicked, so the segment, the rows and the note must
  // all follow the model.
  model.setTransport(SendTransport::oneDrive);
  EXPECT_TRUE(window->transportButton(1)->isChecked());
  EXPECT_FALSE(window->watchFolderRow().isShown());
  EXPECT_FALSE(window->outboxRow().isShown());
  EXPECT_TRUE(window->oneDriveRow().isShown());
  // While no folder has been resolved, the path label shows "Not found" and the note asks the user
  // to sign in or choose a folder.
  EXPECT_EQ(window->oneDriveRow().path->path(), "Not found");
  EXPECT_EQ(window->note()->text(), "No OneDrive folder found. Sign in to OneDrive, or choose a folder.");

  model.setResolvedOneDriveFolder(std::filesystem::path("/home/ada/OneDrive/Ombrino"));
  EXPECT_EQ(window->oneDriveRow().path->path(), "/home/ada/OneDrive/Ombrino");
  EXPECT_EQ(window->note()->text(), "The PDF is saved here and this same folder is watched for the marked-up copy. "
                                    "On the iPad open it from Files > OneDrive.");
}

// Each case first sets the transport under which its button is the one in use, then clicks it and
// expects exactly one recorded call.
TEST_F(SettingsTest, ButtonsCallTheirCommands) {
  struct Case {
    std::function<QPushButton*()> button;
    SendTransport transport;
    std::string call;
  } cases[] = {
      {[&] { return window->transportButton(1); }, SendTransport::airDrop, "chooseTransport oneDrive"},
      {[&] { return window->transportButton(0); }, SendTransport::oneDrive, "chooseTransport airDrop"},
      {[&] { return window->watchFolderRow().choose; }, SendTransport::airDrop, "chooseWatchFolder"},
      {[&] { return window->outboxRow().choose; }, SendTransport::airDrop, "chooseOutboxFolder"},
      {[&] { return window->oneDriveRow().choose; }, SendTransport::oneDrive, "chooseOneDriveFolder"},
      {[&] { return window->revealSpoolButton(); }, SendTransport::airDrop, "openSpoolFolder"},
  };
  for (const auto& c : cases) {
    model.setTransport(c.transport);
    // Clearing the calls before each case means the comparison sees only that case's click.
    commands.calls.clear();
    QPushButton* button = c.button();
    // A label ends in an ellipsis exactly when its call starts with "choose" and is not a
    // transport choice. "chooseWatchFolder" expects an ellipsis, while "chooseTransport oneDrive"
    // and "openSpoolFolder" expect none.
    EXPECT_EQ(button->text().endsWith(QStringLiteral("\u2026")),
              c.call.rfind("choose", 0) == 0 && c.call.find("Transport") == std::string::npos)
        << c.call;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(commands.calls, Calls{c.call});
  }
  // A refused switch (a send is running) leaves the segment on the model's transport.
  model.setTransport(SendTransport::airDrop);
  // The click records a call, but the model stays on its transport, so segment 0 must stay checked
  // instead of showing what was clicked.
  QTest::mouseClick(window->transportButton(1), Qt::LeftButton);
  EXPECT_TRUE(window->transportButton(0)->isChecked());
}

TEST_F(SettingsTest, LongPathsAreShortenedInTheMiddle) {
  // The path is 10 + 12 × 22 + 7 = 281 characters, far wider than the label, so it must be elided.
  // The head and tail must survive the elision, and the tooltip must keep the full path.
  QString path = "/home/ada/" + QString("very-long-folder-name/").repeated(12) + "Returns";
  model.setWatchFolderURL(path.toStdString());
  auto* label = window->watchFolderRow().path;
  QString shown = label->shownText();
  EXPECT_LT(shown.size(), path.size());
  EXPECT_TRUE(shown.startsWith("/home/")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("/Returns")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  EXPECT_EQ(shownToolTip(label), path);

  // An absolute path keeps its first real folder, not only the "/" before it.
  window->watchFolderRow().path->setFixedWidth(label->fontMetrics().horizontalAdvance("/tmp/\u2026/home/Downloads") +
                                               2);
  // The fixed width fits "/tmp/…/home/Downloads" plus 2 pixels, leaving just enough room to keep
  // "/tmp/" as the head along with the last folder.
  model.setWatchFolderURL("/tmp/ombrino-test-7f3a9c/a/b/c/home/Downloads");
  shown = label->shownText();
  EXPECT_TRUE(shown.startsWith("/tmp/\u2026/")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("/Downloads")) << shown.toStdString();
  // setFixedWidth pinned both limits, so both are reset to keep the later width check free of that
  // constraint.
  label->setMinimumWidth(0);
  label->setMaximumWidth(QWIDGETSIZE_MAX);

  // A folder named like markup is shown as named, not rendered.
  model.setWatchFolderURL("/home/ada/<b>bold</b> &amp;");
  // The tooltip must equal the raw text, so the markup is escaped rather than rendered, and the
  // window still stays within 360.
  EXPECT_EQ(shownToolTip(label), "/home/ada/<b>bold</b> &amp;");
  EXPECT_LE(window->width(), 360);
}

TEST_F(SettingsTest, RecorderTakesOneModifiedKeyAndIgnoresBareKeys) {
  auto* button = window->hotkeyButton();
  EXPECT_EQ(button->text(), "Alt+Shift+2");
  QTest::mouseClick(button, Qt::LeftButton);
  QTest::mouseClick(button, Qt::LeftButton); // a second press arms nothing more
  // Two clicks leave the recorder armed once, showing the prompt instead of the current
  // combination.
  EXPECT_TRUE(window->isRecordingHotkey());
  EXPECT_EQ(button->text(), "Press keys\u2026");

  commands.calls.clear();
  QTest::keyClick(button, Qt::Key_K);                        // no modifier
  QTest::keyClick(button, Qt::Key_Shift, Qt::ShiftModifier); // a modifier alone
  // Neither a bare key nor a lone modifier ends recording or sends a command.
  EXPECT_TRUE(window->isRecordingHotkey());
  EXPECT_TRUE(commands.calls.empty());

  QTest::keyClick(button, Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_FALSE(window->isRecordingHotkey());
  ASSERT_EQ(commands.calls.size(), 1u); // one recorder, one change
  // The expected call is built with HotkeyPreference's own conversion and display string, so it
  // follows that format instead of a typed-in literal.
  auto recorded = HotkeyPreference::fromKeyEvent(40, HotkeyPreference::optionFlag | HotkeyPreference::shiftFlag);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(commands.calls[0], "changeCaptureHotkey " + recorded->displayString());
  // The label is read only after the model holds the new hot key, so this checks that the label
  // follows the model.
  model.setCaptureHotkey(*recorded);
  EXPECT_EQ(button->text(), "Alt+Shift+K");
}

// Where the desktop binds keys itself, the recorder records nothing: it says where to bind
// the command, and shows no combination.
TEST_F(SettingsTest, WhereTheDesktopBindsKeysTheRecorderSaysWhere) {
  auto* button = window->hotkeyButton();
  EXPECT_TRUE(window->hotkeyNote()->isHidden());
  const QString whereToBind = "sway gives apps no global hot key — bind the command “ombrino capture” to a key in "
                              "sway’s configuration (a line “bindsym <keys> exec ombrino capture”).";
  model.setNoGlobalHotkey(whereToBind);
  // The note appears once the model reports that there is no global hot key, and the button then
  // shows "None" instead of a combination.
  EXPECT_FALSE(window->hotkeyNote()->isHidden());
  EXPECT_EQ(window->hotkeyNote()->text(), whereToBind);
  EXPECT_EQ(button->text(), "None");
  commands.calls.clear();
  QTest::mouseClick(button, Qt::LeftButton);
  // The key goes to the window itself, so even a modified key that reaches the window directly
  // must arm nothing and record nothing.
  QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(window->isRecordingHotkey());
  EXPECT_TRUE(commands.calls.empty());
  // The window keeps its width: the note wraps.
  EXPECT_LE(window->width(), 360);
}

TEST_F(SettingsTest, EscapeCancelsAndClosingDisarms) {
  auto* button = window->hotkeyButton();
  QTest::mouseClick(button, Qt::LeftButton);
  commands.calls.clear();
  // Escape cancels even with a modifier held, so Alt+Escape is never recorded, and the label
  // returns to the previous combination.
  QTest::keyClick(button, Qt::Key_Escape, Qt::AltModifier);
  EXPECT_FALSE(window->isRecordingHotkey());
  EXPECT_TRUE(commands.calls.empty());
  EXPECT_EQ(button->text(), "Alt+Shift+2");

  // Closed while armed: keys reach the application's other windows again.
  QTest::mouseClick(button, Qt::LeftButton);
  window->close();
  EXPECT_FALSE(window->isRecordingHotkey());
  // Keys typed into a separate line edit arrive after the close, showing that closing while armed
  // released the keyboard.
  QLineEdit other;
  other.show();
  QTest::keyClicks(&other, "ok");
  EXPECT_EQ(other.text(), "ok");
  EXPECT_TRUE(commands.calls.empty());
}

// The strongest contrast any pixel of a widget's edge has against the window colour.
double edgeContrast(QWidget* widget, const QColor& window) {
  // The scan covers the top two and bottom two rows, skipping 4 pixels at each end of a row. The
  // result starts at 1 and only rises with the strongest contrast found.
  QImage image = widget->grab().toImage();
  double best = 1;
  for (int x = 4; x < image.width() - 4; ++x)
    for (int y : {0, 1, image.height() - 2, image.height() - 1})
      best = std::max(best, panel_style::contrast(QColor::fromRgb(image.pixel(x, y)), window));
  return best;
}

// On a dark desktop the unselected transport still shows its outline, and the armed
// recorder is framed as listening, not greyed out as if disabled.
TEST_F(SettingsTest, OutlinesReadOnDarkAndTheArmedRecorderLooksListening) {
  // The application palette is saved here and restored after both passes, so later tests run with
  // the original palette.
  const QPalette original = QApplication::palette();
  for (bool dark : {false, true}) {
    QApplication::setPalette(snapshotPalette(dark));
    // Pending events are processed so the palette change reaches the widgets before they are
    // grabbed.
    QCoreApplication::processEvents();
    QColor background = snapshotPalette(dark).color(QPalette::Window);
    // With the first transport chosen, button 1 is the unselected segment whose outline is
    // measured.
    model.setTransport(SendTransport::airDrop);
    EXPECT_GE(edgeContrast(window->transportButton(1), background), 3.0) << "dark " << dark;

    auto* button = window->hotkeyButton();
    double idle = edgeContrast(button, background);
    // Arming and disarming go through the window's own calls, and the text colour is read while
    // armed. The armed outline must beat the idle one and reach 3, and the text must reach 4.5
    // against the background.
    window->armHotkeyRecorder();
    double listening = edgeContrast(button, background);
    QColor text = button->palette().color(QPalette::ButtonText);
    window->disarmHotkeyRecorder();
    EXPECT_GT(listening, idle) << "dark " << dark;
    EXPECT_GE(listening, 3.0) << "dark " << dark;
    EXPECT_GE(panel_style::contrast(text, background), 4.5) << "dark " << dark;
  }
  // Restoring the palette keeps the dark pass from leaking into other tests.
  QApplication::setPalette(original);
}

TEST_F(SettingsTest, WhileArmedNoOtherWidgetSeesKeys) {
  QLineEdit other;
  other.show();
  QTest::mouseClick(window->hotkeyButton(), Qt::LeftButton);
  // While the recorder is armed, keys typed into another widget never reach it. The fixture's
  // close then disarms the recorder, as the Escape test shows.
  QTest::keyClicks(&other, "ab");
  EXPECT_EQ(other.text(), "");
  EXPECT_TRUE(window->isRecordingHotkey());
}

} // namespace
} // namespace ombrino
