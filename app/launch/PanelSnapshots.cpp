/*
 * Renders the tray panel, the settings window and a sheet of tray icons to PNG files, with no
 * service running behind them. renderPanelSnapshots builds a temporary spool folder holding sample
 * capture images, plus one session with captures, one without, and sample returned documents. For
 * each named state it sets the application palette, fills a fresh SnapshotModel, builds the widget
 * against InertCommands and hands it to SnapshotRenderer. The renderer shows the widget offscreen,
 * runs an optional prepare step, and saves it at scales 1 and 2. The exit status is 0 only when
 * every file was written. runSnapshotMode first starts an offscreen QApplication with the Fusion
 * style.
 */
#include "app/launch/PanelSnapshots.hpp"

#include "app/model/AppCommands.hpp"
#include "app/model/AppModel.hpp"
#include "app/settings/SettingsWindow.hpp"
#include "app/tray/MenuBarPanel.hpp"
#include "app/tray/MenuIcon.hpp"
#include "app/tray/PanelRow.hpp"
#include "app/tray/SessionStrip.hpp"
#include "app/tray/ThumbnailCache.hpp"
#include "app/tray/TrayIcon.hpp"
#include "app/updateproxy/BundleVersions.hpp"
#include "platform/linux/DesktopWords.hpp"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTemporaryDir>

#include <functional>
#include <iostream>

namespace ombrino {
namespace {

// The pictures show state only: nothing is clicked, so every command does nothing.
class InertCommands final : public AppCommands {
public:
  // Each command finishes at once with CommandResult::done of an empty value, whether it is a
  // coroutine or a plain call.
  QCoro::Task<CommandResult> captureNow() override { co_return CommandResult::done({}); }
  QCoro::Task<CommandResult> rePickRegion() override { co_return CommandResult::done({}); }
  QCoro::Task<CommandResult> removeCapture(Uuid) override { co_return CommandResult::done({}); }
  QCoro::Task<CommandResult> copyCommentedLinks() override { co_return CommandResult::done({}); }
  QCoro::Task<CommandResult> send(QRect) override { co_return CommandResult::done({}); }
  QCoro::Task<CommandResult> chooseWatchFolder() override { co_return CommandResult::done({}); }
  QCoro::Task<CommandResult> chooseOutboxFolder() override { co_return CommandResult::done({}); }
  QCoro::Task<CommandResult> chooseOneDriveFolder() override { co_return CommandResult::done({}); }
  QCoro::Task<CommandResult> chooseTransport(SendTransport) override { co_return CommandResult::done({}); }
  CommandResult openSpoolFolder() override { return CommandResult::done({}); }
  QCoro::Task<CommandResult> askForScreenshotsAgain() override { co_return CommandResult::done({}); }
  QCoro::Task<CommandResult> revealLastPDF() override { co_return CommandResult::done({}); }
  QCoro::Task<CommandResult> refreshFromDisk() override { co_return CommandResult::done({}); }
  CommandResult revealFile(const std::filesystem::path&) override { return CommandResult::done({}); }
  CommandResult openFile(const std::filesystem::path&) override { return CommandResult::done({}); }
  QCoro::Task<CommandResult> reRegisterHotkey() override { co_return CommandResult::done({}); }
  QCoro::Task<CommandResult> changeCaptureHotkey(const HotkeyPreference&) override {
    co_return CommandResult::done({});
  }
  CommandResult checkForUpdates() override { return CommandResult::done({}); }
  CommandResult installUpdate() override { return CommandResult::done({}); }
  CommandResult revertToPreviousVersion() override { return CommandResult::done({}); }
  CommandResult presentSettingsWindow() override { return CommandResult::done({}); }
  CommandResult quit() override { return CommandResult::done({}); }
};

// A model filled by hand for one picture, with the version this build reports.
struct SnapshotModel : AppModel {
  // This runs before any state's fill, so a fill can still set another version over it.
  SnapshotModel() { setAppVersion(QString::fromStdString(BundleVersions::current())); }
};

// What a session without a desktop theme gives every Qt program: Qt's own palette.
QPalette lightPalette() { return QApplication::style()->standardPalette(); }

// A dark desktop as Qt's KDE theme reads it from Breeze Dark's colours: the normal roles
// from the scheme, the disabled ones and the shades derived from the button colour as that
// theme derives them, the placeholder left as Qt has it. Only the colours differ from a
// real session, not which roles carry them.
QPalette darkPalette() {
  // Starting from Qt's standard palette keeps every role not set below, such as the placeholder
  // text, at Qt's value.
  QPalette p = QApplication::style()->standardPalette();
  const QColor button(49, 54, 59), window(32, 35, 38), text(239, 240, 241);
  p.setBrush(QPalette::Button, button);
  p.setBrush(QPalette::Window, window);
  p.setBrush(QPalette::Text, text);
  p.setBrush(QPalette::WindowText, text);
  p.setBrush(QPalette::Base, QColor(27, 30, 32));
  p.setBrush(QPalette::Highlight, QColor(61, 174, 233));
  p.setBrush(QPalette::HighlightedText, text);
  p.setBrush(QPalette::AlternateBase, QColor(35, 38, 41));
  p.setBrush(QPalette::ButtonText, text);
  p.setBrush(QPalette::Link, QColor(29, 153, 243));
  p.setBrush(QPalette::LinkVisited, QColor(155, 89, 182));
  p.setBrush(QPalette::ToolTipBase, window);
  p.setBrush(QPalette::ToolTipText, text);
  // Breeze Dark's button is dark (value <= 128): its "dark" shades are lighter.
  const QColor dark = button.darker(50), dark150 = button.darker(75), light150 = button.lighter(75),
               light = button.lighter(50);
  // QColor::darker with a factor under 100 lightens: darker(50) equals lighter(200). A button
  // value of 59 therefore gives about 118 for "dark" here, and lighter(50) gives about 29 for
  // "light".
  for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
    p.setBrush(QPalette::Disabled, role, dark);
  // Disabled surfaces keep the plain button colour, so in a disabled row only the text changes.
  for (auto role : {QPalette::Button, QPalette::Base, QPalette::Window}) p.setBrush(QPalette::Disabled, role, button);
  p.setBrush(QPalette::Disabled, QPalette::BrightText, Qt::white);
  p.setBrush(QPalette::Disabled, QPalette::Highlight, dark150);
  p.setBrush(QPalette::Disabled, QPalette::HighlightedText, light150);
  // These four shades are set for every colour group, so any bevels the style draws use the
  // inverted shades.
  p.setBrush(QPalette::Light, light);
  p.setBrush(QPalette::Midlight, light150);
  p.setBrush(QPalette::Mid, dark150);
  p.setBrush(QPalette::Dark, dark);
  return p;
}

// A made-up screenshot: a window with a title bar, lines of text and a picture.
void writeSampleCapture(const QString& file, int index, int width, int height) {
  // RGB32 has no alpha channel, and the image is filled below before anything is drawn on it.
  QImage image(width, height, QImage::Format_RGB32);
  const QColor accents[] = {{52, 120, 246}, {48, 176, 99}, {242, 153, 74},
                            {175, 82, 222}, {235, 87, 87}, {45, 170, 180}};
  // The index cycles through six accents, so index 6 would reuse index 0's colour.
  QColor accent = accents[index % 6];
  image.fill(QColor(246, 246, 248));
  QPainter p(&image);
  p.fillRect(0, 0, width, height / 8, accent);
  // For a 360 by 225 image, the title bar is 360 by 28 and the picture block is 120 by 112 at (30,
  // 56). The grey lines start at x 180, 22 pixels apart, with widths of 60, 90 and 120.
  p.fillRect(width / 12, height / 4, width / 3, height / 2, accent.lighter(160));
  for (int line = 0; line < 6; ++line)
    p.fillRect(width / 2, height / 4 + line * height / 10, width * (2 + line % 3) / 12, height / 28,
               QColor(150, 150, 156));
  p.end();
  image.save(file, "PNG");
}

// The file name is the zero-padded sequence, then sequence times 0x1111111 in eight hex digits:
// sequence 1 gives "001-01111111.png" and sequence 6 gives "006-06666666.png". Captures are taken
// 47 seconds apart in sequence order, at scale 2.0.
Capture sampleCapture(int64_t sequence, int width, int height) {
  return Capture{Uuid::random(),
                 sequence,
                 QStringLiteral("%1-%2.png")
                     .arg(sequence, 3, 10, QChar('0'))
                     .arg(sequence * 0x1111111, 8, 16, QChar('0'))
                     .toStdString(),
                 width,
                 height,
                 2.0,
                 instantFromReferenceDateSeconds(8.2e8 + double(sequence) * 47)};
}

// Every sample has six pages. The pages passed in are the marked ones, and detection is given in
// seconds from the reference date.
ReturnedDocument sampleReturn(const std::string& name, double detected, std::vector<int64_t> pages) {
  ReturnedDocument document;
  document.fileURL = "/home/user/OneDrive/Ombrino/" + name;
  document.pageCount = 6;
  document.annotatedPages = std::move(pages);
  document.detectedAt = instantFromReferenceDateSeconds(detected);
  return document;
}

// Writes each picture into folder_ as <name>@1x.png and <name>@2x.png. Each method returns false
// if any file failed, but it still writes the rest.
class SnapshotRenderer {
public:
  explicit SnapshotRenderer(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // `prepare` runs once the widget shows: the pointer or the keyboard on a part of it.
  bool render(QWidget& widget, const std::string& name, ThumbnailCache* cache,
              const std::function<void(QWidget&)>& prepare = {}) {
    // The widget is shown so that it is laid out and polished, but no window appears for it.
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.show();
    // Sizing after show uses the size hint computed with the polished style.
    widget.adjustSize();
    // Posted layout and polish events are delivered before anything is drawn.
    QCoreApplication::processEvents();
    if (prepare) {
      // An active window draws focus and hover states as a real session would, so the prepare
      // step's focus or pointer shows in the picture.
      QApplication::setActiveWindow(&widget);
      prepare(widget);
      QCoreApplication::processEvents();
    }
    bool ok = true;
    // At scale 2 the image has twice the widget's pixels. The device pixel ratio of 2 makes render
    // still draw in the widget's logical coordinates.
    for (int scale : {1, 2}) {
      QImage image;
      // A first pass asks for the thumbnails at this scale; the second shows them.
      for (int pass = 0; pass < (cache ? 2 : 1); ++pass) {
        image = QImage(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        widget.render(&image);
        if (cache) {
          // The decodes that the first render asked for are awaited, and their results are
          // delivered, before the second render draws them.
          cache->waitForDecodes();
          QCoreApplication::processEvents();
        }
      }
      // The save comes before "&& ok", so a failure at scale 1 does not skip the scale-2 file.
      ok = save(image, name, scale) && ok;
    }
    widget.hide();
    return ok;
  }

  // Every icon state on a light and a dark tray, at 22 points.
  bool renderIcons() {
    // Eight icon states; the bool is passed to menuIconLook as its second argument.
    std::vector<std::pair<MenuIconState, bool>> states = {
        {MenuIconState::noRegion(), false},     {MenuIconState::regionEmpty(), false},
        {MenuIconState::hasCaptures(3), false}, {MenuIconState::hasCaptures(128), false},
        {MenuIconState::capturing(), false},    {MenuIconState::recordingMissing(), false},
        {MenuIconState::hasCaptures(3), true},  {MenuIconState::noRegion(), true}};
    bool ok = true;
    for (int scale : {1, 2}) {
      const int cell = 34, icon = 22;
      // The sheet is 8 cells wide and two rows tall: 272 by 68 points, times the scale in pixels.
      QImage sheet(QSize(cell * int(states.size()), cell * 2) * scale, QImage::Format_ARGB32_Premultiplied);
      sheet.setDevicePixelRatio(scale);
      QPainter painter(&sheet);
      for (int row = 0; row < 2; ++row) {
        bool dark = row == 1;
        // Each row's background covers the whole row, so together the two rows cover the sheet.
        painter.fillRect(QRect(0, row * cell, cell * int(states.size()), cell),
                         dark ? QColor(36, 36, 38) : QColor(236, 236, 238));
        for (size_t i = 0; i < states.size(); ++i) {
          QImage image = renderMenuIcon(menuIconLook(states[i].first, states[i].second, dark), icon, scale);
          // Each 22-point icon sits centred in its 34-point cell, (34 - 22) / 2 = 6 points in from
          // each edge.
          painter.drawImage(QPoint(int(i) * cell + (cell - icon) / 2, row * cell + (cell - icon) / 2), image);
        }
      }
      painter.end();
      ok = save(sheet, "tray-icons", scale) && ok;
    }
    return ok;
  }

private:
  bool save(const QImage& image, const std::string& name, int scale) {
    auto file = folder_ / (name + "@" + std::to_string(scale) + "x.png");
    if (!image.save(QString::fromStdString(file.string()), "PNG")) {
      std::cerr << "snapshot: cannot write " << file.string() << "\n";
      return false;
    }
    // The size printed is in pixels, so the @2x lines show twice the @1x numbers.
    std::cout << "snapshot: " << file.filename().string() << " " << image.width() << "x" << image.height() << "\n";
    return true;
  }

  std::filesystem::path folder_;
};

} // namespace

QPalette snapshotPalette(bool dark) { return dark ? darkPalette() : lightPalette(); }

int renderPanelSnapshots(const std::filesystem::path& folder) {
  std::error_code error;
  // With an error_code this call does not throw, and a folder that already exists is not an error.
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::cerr << "snapshot: cannot create " << folder.string() << ": " << error.message() << "\n";
    return 1;
  }
  // The temporary spool folder lives until this function returns, after every state has been
  // rendered, and is then removed.
  QTemporaryDir spool;
  if (!spool.isValid()) return 1;
  // Two screens side by side: the second starts at x 1920 and has a scale of 2.0.
  const std::vector<Screen> screens{{Rect{0, 0, 1920, 1080}, 1.0, 1u}, {Rect{1920, 0, 1440, 900}, 2.0, 2u}};
  const CaptureRegion region{1, Rect{120, 80, 1439.6, 900.4}, 1.0};

  CaptureSession session;
  session.id = Uuid::random();
  QDir(spool.path()).mkpath(QString::fromStdString(session.id.text()));
  // Sizes for the six captures in order; the third is portrait.
  const std::pair<int, int> sizes[] = {{1440, 900}, {1440, 900}, {800, 1000}, {1440, 900}, {1200, 600}, {1440, 900}};
  for (int i = 0; i < 6; ++i) {
    Capture capture = sampleCapture(i + 1, sizes[i].first, sizes[i].second);
    if (i != 3) // the fourth capture's file is gone: the grey placeholder
      writeSampleCapture(
          QDir(spool.path()).filePath(QString::fromStdString(session.id.text() + "/" + capture.fileName)), i,
          capture.pixelWidth / 4, capture.pixelHeight / 4);
    session.captures.push_back(capture);
  }
  // A session with its own id, no captures and no folder in the spool.
  CaptureSession empty;
  empty.id = Uuid::random();

  std::vector<ReturnedDocument> returns = {
      sampleReturn("Ombrino-20261213-101500.pdf", 8.19e8, {1, 3}),
      sampleReturn("Ombrino-20261212-174210.pdf", 8.18e8, {}),
      sampleReturn("Ombrino-20261211-090102.pdf", 8.17e8, {2}),
  };

  // An empty prepare means the state is pictured with no pointer or focus on any part.
  struct State {
    std::string name;
    std::function<void(SnapshotModel&)> fill;
    bool dark = false;
    std::function<void(QWidget&)> prepare = {};
  };
  // Returns the first action row whose text equals the label, or nullptr when no row matches.
  auto panelRow = [](QWidget& panel, const QString& label) -> PanelRow* {
    for (auto* row : static_cast<MenuBarPanel&>(panel).actionRows())
      if (row->text() == label) return row;
    return nullptr;
  };
  // The pointer over a widget, as the window system reports it.
  auto pointerOn = [](QWidget* widget) {
    QPointF centre = QRectF(widget->rect()).center();
    // The enter event gives the centre in three coordinate frames: the widget's own, its window's
    // and the screen's.
    QEnterEvent enter(centre, widget->mapTo(widget->window(), centre), widget->mapToGlobal(centre));
    QCoreApplication::sendEvent(widget, &enter);
  };
  std::vector<ReturnedDocument> tenReturns;
  // The day in the name counts down from 13 and the last two digits are i. Detection goes back one
  // day per step. Entries 0, 3, 6 and 9 have no marked pages; the others have page 1.
  for (int i = 0; i < 10; ++i)
    tenReturns.push_back(sampleReturn(QStringLiteral("Ombrino-202612%1-0915%2.pdf")
                                          .arg(13 - i, 2, 10, QChar('0'))
                                          .arg(i, 2, 10, QChar('0'))
                                          .toStdString(),
                                      8.19e8 - i * 86400.0,
                                      i % 3 == 0 ? std::vector<int64_t>{} : std::vector<int64_t>{1}));
  // Region and full session: the base of most panel states.
  auto withCaptures = [&](SnapshotModel& m) {
    m.setRegion(region);
    m.setSession(session);
  };
  // Each state's fill starts from a new SnapshotModel, so anything a fill does not set stays at
  // the model's default. For example, "panel-no-region" sets only the session.
  std::vector<State> panelStates = {
      {"panel-no-region", [&](SnapshotModel& m) { m.setSession(empty); }},
      {"panel-empty-session",
       [&](SnapshotModel& m) {
         m.setRegion(region);
         m.setSession(empty);
       }},
      {"panel-captures", withCaptures},
      {"panel-capturing",
       [&](SnapshotModel& m) {
         withCaptures(m);
         m.setIsCapturing(true);
       }},
      {"panel-sending",
       [&](SnapshotModel& m) {
         withCaptures(m);
         m.setTransport(SendTransport::oneDrive);
         m.setIsSending(true);
       }},
      {"panel-returns",
       [&](SnapshotModel& m) {
         withCaptures(m);
         m.setAllReturns(returns);
         m.setStatus(QStringLiteral("Returned: Ombrino-20261213-101500.pdf, 2 pages marked"));
       }},
      {"panel-update-available",
       [&](SnapshotModel& m) {
         withCaptures(m);
         m.setUpdateAvailable(AvailableUpdate{"0.2.0", "Faster sending."});
         m.setUpdateStatus(QStringLiteral("Version 0.2.0 is ready to install."));
       }},
      {"panel-checking",
       [&](SnapshotModel& m) {
         m.setRegion(region);
         m.setSession(empty);
         m.setIsCheckingForUpdates(true);
       }},
      {"panel-not-granted",
       [&](SnapshotModel& m) {
         withCaptures(m);
         m.setScreenRecordingGranted(false);
       }},
      {"panel-not-granted-asked-again",
       [&](SnapshotModel& m) {
         withCaptures(m);
         m.setScreenRecordingGranted(false);
         m.setStatus(QStringLiteral("GNOME keeps the “Deny” it was given for Ombrino’s screenshots: choose “Ask "
                                    "again” in the Ombrino panel, and it asks once more."));
       },
       false, [&](QWidget& panel) { static_cast<MenuBarPanel&>(panel).recordingSettingsButton()->click(); }},
      {"panel-no-global-hotkey",
       [&](SnapshotModel& m) {
         m.setSession(empty);
         m.setCaptureHotkeyOwned(false);
         m.setNoGlobalHotkey(QString::fromStdString(DesktopWords::noGlobalHotkey("sway")));
       }},
      {"panel-long-status",
       [&](SnapshotModel& m) {
         withCaptures(m);
         m.setStatus(QStringLiteral("Could not write the PDF: the folder /home/user/OneDrive - Contoso Engineering/"
                                    "Shared Reviews/Ombrino is read-only. Choose another folder in Settings."));
       }},
      {"panel-dark",
       [&](SnapshotModel& m) {
         withCaptures(m);
         m.setAllReturns(returns);
         m.setUpdateAvailable(AvailableUpdate{"0.2.0", ""});
       },
       true},
      {"panel-dark-disabled",
       [&](SnapshotModel& m) {
         m.setRegion(region);
         m.setSession(empty);
         // Only the second sample, the one with no marked pages.
         m.setAllReturns({returns[1]});
       },
       true},
      {"panel-row-under-pointer", withCaptures, false,
       [&](QWidget& panel) { pointerOn(panelRow(panel, QStringLiteral("Capture now"))); }},
      {"panel-dark-row-under-pointer", withCaptures, true,
       [&](QWidget& panel) { pointerOn(panelRow(panel, QStringLiteral("Re-select area"))); }},
      {"panel-keyboard-focus", withCaptures, false,
       [&](QWidget& panel) { panelRow(panel, QStringLiteral("Send\u2026"))->setFocus(Qt::TabFocusReason); }},
      {"panel-thumb-remove", withCaptures, false,
       [&](QWidget& panel) { pointerOn(static_cast<MenuBarPanel&>(panel).sessionStrip()->thumbs()[1]); }},
      {"panel-dark-thumb-focus", withCaptures, true,
       [&](QWidget& panel) {
         // The first thumbnail gets keyboard focus as if reached with Tab.
         static_cast<MenuBarPanel&>(panel).sessionStrip()->thumbs()[0]->setFocus(Qt::TabFocusReason);
       }},
      {"panel-revert",
       [&](SnapshotModel& m) {
         withCaptures(m);
         m.setPreviousVersion(QStringLiteral("0.1.0"));
       }},
      {"panel-dark-not-granted",
       [&](SnapshotModel& m) {
         withCaptures(m);
         m.setScreenRecordingGranted(false);
       },
       true},
      {"panel-long-return-name",
       [&](SnapshotModel& m) {
         withCaptures(m);
         // A name long enough that the row has to shorten or wrap it, with three marked pages.
         auto longName = sampleReturn("Ombrino-20261213-101500 - reviewed by the site engineer on the tablet "
                                      "(copy 2).pdf",
                                      8.2e8, {1, 2, 4});
         m.setAllReturns({longName, returns[1]});
       }},
      {"panel-ten-returns",
       [&](SnapshotModel& m) {
         withCaptures(m);
         m.setAllReturns(tenReturns);
       }},
  };
  // States whose names end in "-recording" arm the hotkey recorder before they are rendered.
  std::vector<State> settingsStates = {
      {"settings-kde-connect", [](SnapshotModel& m) { m.setTransport(SendTransport::airDrop); }},
      {"settings-onedrive",
       [](SnapshotModel& m) {
         m.setTransport(SendTransport::oneDrive);
         m.setResolvedOneDriveFolder(
             std::filesystem::path("/home/user/OneDrive - Contoso Engineering/Shared Reviews/Ombrino"));
       }},
      {"settings-onedrive-missing", [](SnapshotModel& m) { m.setTransport(SendTransport::oneDrive); }},
      {"settings-recording", [](SnapshotModel& m) { m.setTransport(SendTransport::airDrop); }},
      {"settings-dark", [](SnapshotModel& m) { m.setTransport(SendTransport::airDrop); }, true},
      {"settings-no-global-hotkey",
       [](SnapshotModel& m) {
         m.setTransport(SendTransport::oneDrive);
         m.setCaptureHotkeyOwned(false);
         m.setNoGlobalHotkey(QString::fromStdString(DesktopWords::noGlobalHotkey("sway")));
       }},
      {"settings-dark-recording", [](SnapshotModel& m) { m.setTransport(SendTransport::oneDrive); }, true},
  };

  InertCommands commands;
  SnapshotRenderer renderer(folder);
  // The icon sheet comes first, and its result seeds ok for all later renders.
  bool ok = renderer.renderIcons();
  const QPalette light = snapshotPalette(false), dark = snapshotPalette(true);
  for (const auto& state : panelStates) {
    // The palette is set before the model and widget are built, so the widget is created with this
    // state's colours.
    QApplication::setPalette(state.dark ? dark : light);
    SnapshotModel model;
    // A new cache per state, so thumbnails decoded for one state do not show up in the next.
    ThumbnailCache cache;
    state.fill(model);
    // The environment's callbacks hold screens and spool by reference; both outlive the panel.
    MenuBarPanel panel(
        model, commands, cache,
        PanelEnvironment{[&] { return screens; },
                         [&] { return std::optional(std::filesystem::path(spool.path().toStdString())); }});
    ok = renderer.render(panel, state.name, &cache, state.prepare) && ok;
  }
  for (const auto& state : settingsStates) {
    QApplication::setPalette(state.dark ? dark : light);
    SnapshotModel model;
    // These folders are set before fill, so a state's fill may replace them.
    model.setWatchFolderURL("/home/user/Downloads");
    model.setOutboxURL("/home/user/Desktop/Reviews/Outgoing PDFs for the tablet/December");
    state.fill(model);
    SettingsWindow window(model, commands);
    if (state.name.ends_with("-recording")) window.armHotkeyRecorder();
    ok = renderer.render(window, state.name, nullptr) && ok;
    // The recorder is disarmed after the picture is taken and before the window is destroyed.
    window.disarmHotkeyRecorder();
  }
  // Leaves the light palette in place once all states are drawn.
  QApplication::setPalette(light);
  return ok ? 0 : 1;
}

int runSnapshotMode(int argc, char** argv, const std::filesystem::path& folder) {
  // The platform plugin is chosen when QApplication is constructed, so it has to be set before
  // that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // A fixed style, so the pictures do not depend on the desktop's own style.
  QApplication::setStyle(QStringLiteral("Fusion"));
  return renderPanelSnapshots(folder);
}

} // namespace ombrino
