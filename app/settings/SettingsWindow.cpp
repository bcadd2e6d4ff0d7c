/*
 * Builds and drives the settings window: a hotkey button backed by a HotkeyRecorder, a segmented
 * transport control, and folder rows shown according to the chosen transport. The window only
 * reads the model and sends its requests through AppCommands. The model's change signals call
 * refreshHotkey and refreshTransport, which redraw the whole window from the model. Recording
 * starts when the hotkey button is clicked and stops on a usable combination, on Escape, or when
 * the window hides. SettingsWindowPresenter creates the window once, centres it on the screen
 * under the pointer, and reuses it afterwards.
 */
#include "app/settings/SettingsWindow.hpp"

#include "app/model/AppCommands.hpp"
#include "app/model/AppModel.hpp"
#include "app/settings/ElidedPathLabel.hpp"
#include "app/settings/HotkeyRecorder.hpp"
#include "app/tray/PanelStyle.hpp"
#include "platform/linux/qt/KeyNotation.hpp"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace ombrino {
namespace {

constexpr int labelWidth = 104;
constexpr int fieldHeight = 22;
// The recorder delivers this code for the key that cancels recording; handleRecordedKey compares
// against it.
constexpr uint16_t escapeKeyCode = 53;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// extraSpaceAbove becomes the label's top content margin, which separates a section from the one
// before it.
QLabel* heading(const QString& text, int extraSpaceAbove, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(panel_style::headline(label->font()));
  label->setContentsMargins(0, extraSpaceAbove, 0, 0);
  return label;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFixedWidth(labelWidth);
  label->setMinimumHeight(fieldHeight);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

QString rgba(QColor color) {
  // Writes every component, alpha included, as an integer from 0 to 255: opaque red gives
  // rgba(255,0,0,255).
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(color.red()).arg(color.green()).arg(color.blue()).arg(color.alpha());
}

// One segment of the transport control: the chosen one in the highlight colour, so that the
// choice reads at a glance; every segment outlined strongly enough to be seen on light and
// dark palettes alike (the palette's mid tone nearly vanishes on dark ones).
QString segmentStyle(const QPalette& palette, bool first, bool last) {
  // The outline starts from the palette's mid tone and goes through panel_style::legible against
  // the window and text colours.
  QColor outline = panel_style::legible(palette.color(QPalette::Mid), palette.color(QPalette::Window),
                                        palette.color(QPalette::WindowText), 3.0);
  // Only the outer ends are rounded: with three transports, index 0 gets 5px left and 0px right
  // corners, index 2 the reverse, and the middle one none. A single transport would get both.
  QString radius = QStringLiteral("border-top-left-radius: %1px; border-bottom-left-radius: %1px;"
                                  "border-top-right-radius: %2px; border-bottom-right-radius: %2px;")
                       .arg(first ? 5 : 0)
                       .arg(last ? 5 : 0);
  return QStringLiteral("QPushButton { border: 1px solid %1; background: palette(button);"
                        " color: palette(button-text); padding: 3px 10px; %2 }"
                        "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text);"
                        " border-color: palette(highlight); }")
      .arg(rgba(outline), radius);
}

// The armed recorder: framed and washed in the highlight colour, its text at full strength,
// so that it reads as listening, not as disabled.
QString listeningStyle(const QPalette& palette) {
  QColor highlight = palette.color(QPalette::Highlight);
  QColor wash = highlight;
  // An 18% alpha wash of the highlight colour keeps the text readable on top of it.
  wash.setAlphaF(0.18f);
  return QStringLiteral("QPushButton { border: 2px solid %1; border-radius: 4px; background: %2; color: %3;"
                        " padding: 2px 10px; }")
      .arg(rgba(highlight), rgba(wash), rgba(palette.color(QPalette::WindowText)));
}

} // namespace

// Reads false for a row whose label was never created, as well as for a hidden one.
bool SettingsWindow::FolderRow::isShown() const { return label && !label->isHidden(); }

SettingsWindow::SettingsWindow(const AppModel& model, AppCommands& commands, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      model_(model), commands_(commands), recorder_(std::make_unique<HotkeyRecorder>()) {
  setWindowTitle(QStringLiteral("Ombrino Settings"));
  setObjectName(QStringLiteral("OmbrinoSettings"));
  panel_style::keepLegible(this);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(16, 16, 16, 16);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(10);
  // Not resizable: the window is always exactly as large as its content.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->setColumnMinimumWidth(0, labelWidth);
  // 360 points wide at most, 320 at least: the value column takes the rest.
  int valueWidth = 360 - 2 * 16 - 12 - labelWidth;
  grid->setColumnMinimumWidth(1, valueWidth);

  int row = 0;
  grid->addWidget(heading(QStringLiteral("Hotkey"), 0, this), row++, 0, 1, 2);

  grid->addWidget(fieldLabel(QStringLiteral("Capture"), this), row, 0);
  auto* hotkeyRow = new QHBoxLayout;
  hotkeyRow->setSpacing(8);
  hotkey_ = new QPushButton(this);
  hotkey_->setMinimumHeight(fieldHeight);
  hotkey_->setMinimumWidth(96);
  hotkey_->setAccessibleName(QStringLiteral("Capture hot key"));
  // A click arms the recorder; armHotkeyRecorder ignores clicks while it is already recording or
  // when the desktop binds keys.
  connect(hotkey_, &QPushButton::clicked, this, &SettingsWindow::armHotkeyRecorder);
  hotkeyRow->addWidget(hotkey_);
  hotkeyRow->addStretch(1);
  grid->addLayout(hotkeyRow, row++, 1);
  hotkeyNote_ = new QLabel(this);
  hotkeyNote_->setWordWrap(true);
  hotkeyNote_->setTextFormat(Qt::PlainText);
  hotkeyNote_->setFont(panel_style::caption(hotkeyNote_->font()));
  hotkeyNote_->setForegroundRole(QPalette::PlaceholderText);
  // A fixed width lets the note wrap instead of widening the fixed-size window.
  hotkeyNote_->setFixedWidth(valueWidth);
  grid->addWidget(hotkeyNote_, row++, 1);

  grid->addWidget(heading(QStringLiteral("Send via"), 6, this), row++, 0, 1, 2);
  // A segmented control: adjacent exclusive buttons, one per transport.
  auto* segments = new QHBoxLayout;
  // Zero spacing makes the buttons touch, so together they read as one control.
  segments->setSpacing(0);
  transports_ = new QButtonGroup(this);
  transports_->setExclusive(true);
  int index = 0;
  for (SendTransport transport : allSendTransports) {
    auto* button = new QPushButton(qt(std::string(displayName(transport))), this);
    button->setCheckable(true);
    button->setAccessibleName(qt(std::string(displayName(transport))));
    // Each button's id is its index in allSendTransports, which the idClicked handler maps back to
    // a transport.
    transports_->addButton(button, index++);
    segments->addWidget(button, 1);
  }
  connect(transports_, &QButtonGroup::idClicked, this, [this](int id) {
    // The id is checked against the list before indexing; the returned task is discarded.
    if (id >= 0 && id < int(allSendTransports.size())) (void)chooseTransport(allSendTransports[size_t(id)]);
  });
  grid->addLayout(segments, row++, 0, 1, 2);

  grid->addWidget(heading(QStringLiteral("Folders"), 6, this), row++, 0, 1, 2);
  watch_ = addFolderRow(grid, row++, QStringLiteral("Watch folder"), &AppCommands::chooseWatchFolder);
  outbox_ = addFolderRow(grid, row++, QStringLiteral("Output folder"), &AppCommands::chooseOutboxFolder);
  oneDrive_ = addFolderRow(grid, row++, QStringLiteral("OneDrive folder"), &AppCommands::chooseOneDriveFolder);
  note_ = new QLabel(this);
  note_->setWordWrap(true);
  note_->setFont(panel_style::caption(note_->font()));
  note_->setForegroundRole(QPalette::PlaceholderText);
  grid->addWidget(note_, row++, 0, 1, 2);

  revealSpool_ = new QPushButton(QStringLiteral("Reveal spool folder"), this);
  panel_style::padButton(revealSpool_);
  connect(revealSpool_, &QPushButton::clicked, this, [this] { commands_.openSpoolFolder(); });
  auto* revealRow = new QHBoxLayout;
  revealRow->setContentsMargins(0, 4, 0, 0);
  revealRow->addWidget(revealSpool_);
  revealRow->addStretch(1);
  grid->addLayout(revealRow, row++, 0, 1, 2);

  connect(&model_, &AppModel::captureHotkeyChanged, this, &SettingsWindow::refreshHotkey);
  // All four model signals lead to refreshTransport, since it redraws the checked segment, the row
  // visibility, every path and the note together.
  for (auto signal : {&AppModel::transportChanged, &AppModel::watchFolderURLChanged, &AppModel::outboxURLChanged,
                      &AppModel::resolvedOneDriveFolderChanged})
    connect(&model_, signal, this, &SettingsWindow::refreshTransport);
  // The initial state is drawn from the model once the widgets exist; after this the signals keep
  // it current.
  restyleSegments();
  refreshHotkey();
  refreshTransport();
}

void SettingsWindow::restyleSegments() {
  const int count = int(allSendTransports.size());
  for (int i = 0; i < count; ++i)
    transports_->button(i)->setStyleSheet(segmentStyle(palette(), i == 0, i + 1 == count));
}

// Disarming here removes the application-wide filter, so no key event reaches a destroyed window.
SettingsWindow::~SettingsWindow() { disarmHotkeyRecorder(); }

SettingsWindow::FolderRow SettingsWindow::addFolderRow(QGridLayout* grid, int row, const QString& label,
                                                       QCoro::Task<CommandResult> (AppCommands::*choose)()) {
  FolderRow folder;
  folder.label = fieldLabel(label, this);
  grid->addWidget(folder.label, row, 0);
  auto* value = new QWidget(this);
  value->setMinimumHeight(fieldHeight);
  auto* layout = new QHBoxLayout(value);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  folder.path = new ElidedPathLabel(value);
  folder.path->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(folder.path, 1);
  folder.choose = new QPushButton(QStringLiteral("Choose\u2026"), value);
  // As wide as its text, not the style's wide default: the path gets the room.
  folder.choose->setFixedWidth(folder.choose->fontMetrics().horizontalAdvance(folder.choose->text()) + 24);
  // Calls the given AppCommands member through the pointer; the returned task is discarded.
  connect(folder.choose, &QPushButton::clicked, this, [this, choose] { (void)(commands_.*choose)(); });
  layout->addWidget(folder.choose);
  grid->addWidget(value, row, 1);
  folder.value = value;
  return folder;
}

QPushButton* SettingsWindow::transportButton(int index) const {
  return qobject_cast<QPushButton*>(transports_->button(index));
}

bool SettingsWindow::isRecordingHotkey() const { return recorder_->isArmed(); }

void SettingsWindow::refreshHotkey() {
  // Where the desktop binds keys itself, the app has no combination to record or show.
  const QString& whereToBind = model_.noGlobalHotkey();
  hotkeyNote_->setText(whereToBind);
  hotkeyNote_->setVisible(!whereToBind.isEmpty());
  hotkey_->setEnabled(whereToBind.isEmpty());
  bool recording = isRecordingHotkey();
  // When the desktop binds keys, the button reads "None" rather than a stored combination.
  QString combination = whereToBind.isEmpty() ? KeyNotation::text(model_.captureHotkey()) : QStringLiteral("None");
  hotkey_->setText(recording ? QStringLiteral("Press keys\u2026") : combination);
  hotkey_->setAccessibleDescription(recording ? QStringLiteral("Listening for a key combination") : combination);
  hotkey_->setStyleSheet(recording ? listeningStyle(palette()) : QString());
}

QCoro::Task<> SettingsWindow::chooseTransport(SendTransport transport) {
  QPointer<SettingsWindow> self(this);
  co_await commands_.chooseTransport(transport);
  // The QPointer guards against the window being destroyed while the command is awaited.
  if (self) refreshTransport(); // the model may refuse (a send is running): show what it holds
}

void SettingsWindow::refreshTransport() {
  SendTransport transport = model_.transport();
  for (size_t i = 0; i < allSendTransports.size(); ++i)
    transports_->button(int(i))->setChecked(allSendTransports[i] == transport);

  bool oneDrive = transport == SendTransport::oneDrive;
  auto show = [](const FolderRow& row, bool visible) {
    row.label->setVisible(visible);
    row.value->setVisible(visible);
  };
  show(watch_, !oneDrive);
  show(outbox_, !oneDrive);
  show(oneDrive_, oneDrive);
  note_->setVisible(oneDrive);

  watch_.path->setPath(model_.watchFolderPath());
  outbox_.path->setPath(model_.outboxPath());
  const auto& folder = model_.resolvedOneDriveFolder();
  oneDrive_.path->setPath(folder ? model_.resolvedOneDriveFolderPath() : QStringLiteral("Not found"));
  if (!folder) oneDrive_.path->setToolTip(QString());
  note_->setText(folder
                     ? QStringLiteral("The PDF is saved here and this same folder is watched for the marked-up copy. "
                                      "On the iPad open it from Files > OneDrive.")
                     : QStringLiteral("No OneDrive folder found. Sign in to OneDrive, or choose a folder."));
}

void SettingsWindow::armHotkeyRecorder() {
  // A second click while recording, or a click when the desktop binds keys, does nothing.
  if (isRecordingHotkey() || !model_.noGlobalHotkey().isEmpty()) return;
  recorder_->arm([this](uint16_t keyCode, uint64_t modifierFlags) { handleRecordedKey(keyCode, modifierFlags); });
  refreshHotkey();
}

void SettingsWindow::disarmHotkeyRecorder() {
  recorder_->disarm();
  // The button is refreshed only once it exists, so its text returns to the combination after
  // disarming.
  if (hotkey_) refreshHotkey();
}

void SettingsWindow::handleRecordedKey(uint16_t keyCode, uint64_t modifierFlags) {
  // Escape skips the change entirely and just stops recording, leaving the stored hotkey as it
  // was.
  if (keyCode != escapeKeyCode) {
    auto preference = HotkeyPreference::fromKeyEvent(keyCode, modifierFlags);
    if (!preference) return; // a bare key or a modifier alone: keep waiting
    (void)commands_.changeCaptureHotkey(*preference);
  }
  disarmHotkeyRecorder();
}

void SettingsWindow::changeEvent(QEvent* event) {
  // Segment outlines and the listening style are built from the palette, so both are rebuilt when
  // it changes; the transports_ check skips changes that arrive before the segments exist.
  if (event->type() == QEvent::PaletteChange && transports_) {
    restyleSegments();
    refreshHotkey();
  }
  QWidget::changeEvent(event);
}

// A closed window never leaves the recorder catching keys.
void SettingsWindow::hideEvent(QHideEvent* event) {
  disarmHotkeyRecorder();
  QWidget::hideEvent(event);
}

SettingsWindowPresenter::~SettingsWindowPresenter() = default;

void SettingsWindowPresenter::presentSettingsWindow() {
  // Does nothing until both the model and the commands are set.
  if (!model_ || !commands_) return;
  if (!window_) {
    window_ = std::make_unique<SettingsWindow>(*model_, *commands_);
    // adjustSize settles the fixed size first, so the centring below uses the real width and
    // height.
    window_->adjustSize();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // The primary screen is used when the pointer is on no screen.
    if (!screen) screen = QGuiApplication::primaryScreen();
    QRect area = screen->availableGeometry();
    // Example: an available area of 0,0,1920x1080 has its QRect centre at (959,539), so a 360x300
    // window moves to (779,389).
    window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
  }
  // An existing window is only shown, raised and activated again; it keeps the place it was first
  // given.
  window_->show();
  window_->raise();
  window_->activateWindow();
}

} // namespace ombrino
