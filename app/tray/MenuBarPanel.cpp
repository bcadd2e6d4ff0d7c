/*
 * Builds the popup panel shown beside the tray. It holds a status row with a permission warning,
 * the session's capture strip, action rows, a section of returned documents and a version footer.
 * The constructor builds these and connects model signals to five refresh methods. Each refresh
 * rereads the model, updates its widgets and calls relayout, which resizes and repositions the
 * panel only while it is open. showNextTo anchors the panel to the tray icon's rectangle; toggle,
 * hideEvent and changeEvent handle opening and closing. keyboardStops, moveFocus, keyPressEvent
 * and eventFilter give menu-like keyboard navigation. Every click ends in an AppCommands call.
 */
#include "app/tray/MenuBarPanel.hpp"

#include "app/model/AppCommands.hpp"
#include "app/model/AppModel.hpp"
#include "app/tray/PanelPlacement.hpp"
#include "app/tray/PanelRow.hpp"
#include "app/tray/PanelStyle.hpp"
#include "app/tray/PanelTexts.hpp"
#include "app/tray/SessionStrip.hpp"
#include "core/base/DubaiTime.hpp"
#include "platform/linux/qt/KeyNotation.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace ombrino {
namespace {

// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString qt(const std::string& text) { return QString::fromStdString(text); }

// A hairline in the text colour, taken from the palette at paint time so that it follows a
// switch between light and dark.
class Divider : public QWidget {
public:
  explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
  void paintEvent(QPaintEvent*) override {
    QColor c = palette().color(QPalette::WindowText);
    // 15% of the text colour, so the line stays faint on light and dark backgrounds alike.
    c.setAlphaF(0.15f);
    QPainter(this).fillRect(rect(), c);
  }
};

QWidget* divider(QWidget* parent) { return new Divider(parent); }

QLabel* secondaryCaption(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(panel_style::caption(label->font()));
  // The placeholder role gives these captions the palette's dimmer text colour.
  label->setForegroundRole(QPalette::PlaceholderText);
  label->setTextFormat(Qt::PlainText); // update texts quote the feed
  return label;
}

// The yellow warning triangle of the status row.
QLabel* warningSymbol(QWidget* parent) {
  auto* label = new QLabel(parent);
  // Drawn at the device pixel ratio: with a ratio of 2 the pixmap has 32×32 physical pixels while
  // the painter still works in 16×16 logical coordinates.
  qreal dpr = qApp->devicePixelRatio();
  QPixmap pixmap(QSize(16, 16) * dpr);
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPolygonF triangle({QPointF(8, 1), QPointF(15, 14.5), QPointF(1, 14.5)});
  painter.setPen(QPen(QColor(60, 45, 0), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(QColor(245, 180, 0));
  painter.drawPolygon(triangle);
  // Two rectangles form the exclamation mark: a bar and, below it, a dot.
  painter.fillRect(QRectF(7.25, 5, 1.5, 5), QColor(30, 24, 0));
  painter.fillRect(QRectF(7.25, 11.2, 1.5, 1.5), QColor(30, 24, 0));
  label->setPixmap(pixmap);
  label->setAlignment(Qt::AlignTop);
  return label;
}

} // namespace

MenuBarPanel::MenuBarPanel(const AppModel& model, AppCommands& commands, ThumbnailCache& thumbnails,
                           PanelEnvironment environment, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), model_(model), commands_(commands), thumbnails_(thumbnails),
      environment_(std::move(environment)) {
  setObjectName(QStringLiteral("OmbrinoPanel"));
  setWindowTitle(QStringLiteral("Ombrino"));
  setAttribute(Qt::WA_NoMouseReplay); // a press outside only closes the panel
  setFixedWidth(panel_style::panelWidth);
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus); // holds the focus while no row has it
  panel_style::keepLegible(this);
  // refreshSession calls spoolFolder unconditionally, so a default is installed that reads the
  // model's spool path, or gives nullopt before paths are known.
  if (!environment_.spoolFolder)
    environment_.spoolFolder = [this]() -> std::optional<std::filesystem::path> {
      if (model_.paths()) return model_.paths()->spool;
      return std::nullopt;
    };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(panel_style::panelPadding, panel_style::panelPadding, panel_style::panelPadding,
                             panel_style::panelPadding);
  layout->setSpacing(8);
  // With a fixed-size constraint the panel takes its layout's size hint, so hiding or adding rows
  // shrinks or grows it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  buildStatusRow(layout);

  strip_ = new SessionStrip(thumbnails_, this);
  strip_->setFixedWidth(panel_style::panelWidth - 2 * panel_style::panelPadding);
  // The command's result is discarded; the strip changes when the model emits sessionChanged.
  connect(strip_, &SessionStrip::removeRequested, this, [this](Uuid id) { (void)commands_.removeCapture(id); });
  layout->addWidget(strip_);
  layout->addWidget(divider(this));
  buildActions(layout);

  // Kept as a member so refreshReturns can hide the divider together with the section.
  returnsDivider_ = divider(this);
  layout->addWidget(returnsDivider_);
  returns_ = new QWidget(this);
  returnsLayout_ = new QVBoxLayout(returns_);
  returnsLayout_->setContentsMargins(0, 0, 0, 0);
  returnsLayout_->setSpacing(4);
  returnsHeading_ = secondaryCaption(QStringLiteral("Came back from your device"), returns_);
  returnsLayout_->addWidget(returnsHeading_);
  layout->addWidget(returns_);

  layout->addWidget(divider(this));
  auto* footer = new QVBoxLayout;
  footer->setSpacing(2);
  version_ = secondaryCaption({}, this);
  updateStatus_ = secondaryCaption({}, this);
  updateStatus_->setWordWrap(true);
  footer->addWidget(version_);
  footer->addWidget(updateStatus_);
  layout->addLayout(footer);

  // Several signals share one refresh; sessionChanged reaches three of them, since status, strip
  // and Send all depend on the session.
  for (auto signal : {&AppModel::statusLineChanged, &AppModel::regionChanged, &AppModel::sessionChanged,
                      &AppModel::captureHotkeyChanged, &AppModel::screenRecordingGrantedChanged})
    connect(&model_, signal, this, &MenuBarPanel::refreshStatus);
  connect(&model_, &AppModel::sessionChanged, this, &MenuBarPanel::refreshSession);
  for (auto signal :
       {&AppModel::updateAvailableChanged, &AppModel::isCheckingForUpdatesChanged, &AppModel::updateStatusChanged,
        &AppModel::previousVersionChanged, &AppModel::transportChanged, &AppModel::sessionChanged,
        &AppModel::isSendingChanged, &AppModel::canRevealLastPDFChanged, &AppModel::captureHotkeyChanged,
        &AppModel::isCapturingChanged, &AppModel::commentedReturnsChanged})
    connect(&model_, signal, this, &MenuBarPanel::refreshActions);
  connect(&model_, &AppModel::allReturnsChanged, this, &MenuBarPanel::refreshReturns);
  for (auto signal : {&AppModel::updateStatusChanged, &AppModel::appVersionChanged})
    connect(&model_, signal, this, &MenuBarPanel::refreshFooter);

  // The panel is not visible yet, so each refresh fills its widgets while its relayout returns at
  // once.
  refreshStatus();
  refreshSession();
  refreshActions();
  refreshReturns();
  refreshFooter();
}

MenuBarPanel::~MenuBarPanel() = default;

void MenuBarPanel::buildStatusRow(QVBoxLayout* layout) {
  statusText_ = new QLabel(this);
  statusText_->setFont(panel_style::caption(font()));
  statusText_->setWordWrap(true);
  statusText_->setTextFormat(Qt::PlainText);
  // The panel's width holds, whatever the text: the layout would otherwise widen the panel
  // to a word longer than a line.
  const int contentWidth = panel_style::panelWidth - 2 * panel_style::panelPadding;
  statusText_->setFixedWidth(contentWidth);
  layout->addWidget(statusText_);

  notGranted_ = new QWidget(this);
  notGranted_->setFixedWidth(contentWidth);
  auto* row = new QHBoxLayout(notGranted_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->setAlignment(Qt::AlignTop);
  row->addWidget(warningSymbol(notGranted_), 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(4);
  notGrantedText_ = new QLabel(QStringLiteral("This desktop refused Ombrino’s screenshot."), notGranted_);
  notGrantedText_->setFont(panel_style::caption(font()));
  notGrantedText_->setWordWrap(true);
  column->addWidget(notGrantedText_);
  recordingSettings_ = new QPushButton(QStringLiteral("Ask again"), notGranted_);
  panel_style::padButton(recordingSettings_);
  // Filtered so Return and the arrow keys on this button behave as they do on the rows.
  recordingSettings_->installEventFilter(this);
  connect(recordingSettings_, &QPushButton::clicked, this, [this] {
    // showAdvice_ lets the status text show its answer even without permission; refreshStatus
    // clears it once permission is granted.
    showAdvice_ = true;
    (void)commands_.askForScreenshotsAgain();
    refreshStatus();
  });
  column->addWidget(recordingSettings_, 0, Qt::AlignLeft);
  row->addLayout(column, 1);
  layout->addWidget(notGranted_);
}

void MenuBarPanel::buildActions(QVBoxLayout* layout) {
  auto* column = new QVBoxLayout;
  column->setSpacing(2);
  auto add = [&](const QString& label, auto&& action) {
    auto* row = new PanelRow(label, this);
    connect(row, &PanelRow::clicked, this, action);
    column->addWidget(row);
    return row;
  };
  update_ = add({}, [this] { commands_.installUpdate(); });
  update_->setAccent(true);
  check_ = add({}, [this] { commands_.checkForUpdates(); });
  revert_ = add({}, [this] { commands_.revertToPreviousVersion(); });
  send_ = add({}, [this] { (void)commands_.send(frameGeometry()); });
  reveal_ = add(QStringLiteral("Reveal last PDF"), [this] { (void)commands_.revealLastPDF(); });
  capture_ = add(QStringLiteral("Capture now"), [this] { (void)commands_.captureNow(); });
  repick_ = add(QStringLiteral("Re-select area"), [this] { (void)commands_.rePickRegion(); });
  copyLinks_ = add(QStringLiteral("Copy commented links"), [this] { (void)commands_.copyCommentedLinks(); });
  openSpool_ = add(QStringLiteral("Open spool folder"), [this] { commands_.openSpoolFolder(); });
  settings_ = add(QStringLiteral("Settings\u2026"), [this] { commands_.presentSettingsWindow(); });
  quit_ = add(QStringLiteral("Quit Ombrino"), [this] { commands_.quit(); });
  layout->addLayout(column);
}

void MenuBarPanel::refreshStatus() {
  bool granted = model_.screenRecordingGranted();
  // Reset on grant, so a later loss of permission starts with the status text hidden again.
  if (granted) showAdvice_ = false;
  notGranted_->setVisible(!granted);
  // Without the permission no status shows but the settings button's answer: where this
  // desktop grants it, since no Linux desktop has a settings page to open.
  statusText_->setVisible(granted || showAdvice_);
  QString text = model_.statusLine();
  // A null status line means the model has none; the default is then built from region, session,
  // owned hot key and screens. An empty but non-null line is shown as is.
  if (text.isNull()) {
    std::vector<Screen> screens = environment_.screens ? environment_.screens() : std::vector<Screen>{};
    text = qt(defaultStatusText(model_.region(), model_.session(), ownedHotkeyText().toStdString(), screens));
  }
  statusText_->setText(text);
  relayout();
}

QString MenuBarPanel::ownedHotkeyText() const {
  // Empty unless the hot key is owned by this program, so neither the Capture row nor the default
  // status names a key that is bound elsewhere.
  return model_.captureHotkeyOwned() ? KeyNotation::text(model_.captureHotkey()) : QString();
}

void MenuBarPanel::refreshSession() {
  const auto& session = model_.session();
  auto spool = environment_.spoolFolder();
  // The strip reads thumbnails from the session's folder, spool / session id; with no spool it
  // gets an empty path.
  strip_->showCaptures(session.captures, spool ? *spool / session.id.text() : std::filesystem::path());
  relayout();
}

void MenuBarPanel::refreshActions() {
  const auto& update = model_.updateAvailable();
  // The Update row exists only while an update is available; its text names that version.
  update_->setVisible(update.has_value());
  if (update) update_->setText(qt("Update to " + update->version));

  bool checking = model_.isCheckingForUpdates();
  check_->setText(checking ? QStringLiteral("Checking\u2026") : QStringLiteral("Check for updates"));
  check_->setEnabled(!checking);

  QString previous = model_.previousVersion();
  // A null previous version hides Revert; otherwise the row reads "Revert to " plus that version.
  revert_->setVisible(!previous.isNull());
  if (!previous.isNull()) revert_->setText(QStringLiteral("Revert to ") + previous);

  send_->setText(qt(sendLabel(model_.transport())));
  send_->setEnabled(canSend(model_.session(), model_.isSending()));

  reveal_->setEnabled(model_.canRevealLastPDF());

  capture_->setTrailing(ownedHotkeyText());
  capture_->setEnabled(!model_.isCapturing());

  auto commented = model_.commentedReturns().size();
  // Shows the count as trailing text, e.g. "3" for three commented returns, and disables the row
  // at zero.
  copyLinks_->setTrailing(commented > 0 ? QString::number(commented) : QString());
  copyLinks_->setEnabled(commented > 0);

  relayout();
}

void MenuBarPanel::refreshReturns() {
  // Only PanelRows are removed, so the heading label stays; deletion is deferred to the event loop
  // instead of happening inside this call.
  for (auto* row : returnRows()) {
    returnsLayout_->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  // At most the eight newest returns become rows.
  auto shown = newestReturnsForDisplay(model_.allReturns(), 8);
  // The section and its divider show whenever any return exists.
  bool any = !model_.allReturns().empty();
  returnsDivider_->setVisible(any);
  // The divider tracks whether any return exists, while the section also needs at least one row to
  // show.
  returns_->setVisible(any && !shown.empty());
  QFont caption = panel_style::caption(font());
  for (const auto& document : shown) {
    auto* row = new PanelRow(qt(document.fileURL.filename().string()), returns_);
    row->setTrailingFont(caption);
    row->setTrailing(qt(returnMarkLabel(document)),
                     document.isCommented() ? PanelRow::TrailingTone::primary : PanelRow::TrailingTone::secondary);
    row->setToolTip(qt(DubaiTime::stamp(document.detectedAt)));
    row->setProperty("returnPath", QString::fromStdString(document.fileURL.string()));
    // The path is copied into the lambda, so each row reveals its own file however the model
    // changes later.
    auto path = document.fileURL;
    connect(row, &PanelRow::clicked, this, [this, path] { commands_.revealFile(path); });
    returnsLayout_->addWidget(row);
  }
  relayout();
}

void MenuBarPanel::refreshFooter() {
  version_->setText(QStringLiteral("Ombrino ") + model_.appVersion());
  QString status = model_.updateStatus();
  updateStatus_->setVisible(!status.isNull());
  updateStatus_->setText(status);
  relayout();
}

std::vector<PanelRow*> MenuBarPanel::actionRows() const {
  // This order is the order of the layout and therefore of keyboard navigation.
  return {update_, check_, revert_, send_, reveal_, capture_, repick_, copyLinks_, openSpool_, settings_, quit_};
}

std::vector<PanelRow*> MenuBarPanel::returnRows() const {
  std::vector<PanelRow*> rows;
  // qobject_cast skips the heading label and any non-row item in the section.
  for (int i = 0; i < returnsLayout_->count(); ++i)
    if (auto* row = qobject_cast<PanelRow*>(returnsLayout_->itemAt(i)->widget())) rows.push_back(row);
  return rows;
}

// An open panel grows or shrinks from the edge that faces the tray.
void MenuBarPanel::relayout() {
  // A closed panel is sized and placed on its next showNextTo instead.
  if (!isVisible()) return;
  adjustSize();
  showNextTo(trayIcon_);
}

void MenuBarPanel::showNextTo(const QRect& trayIcon) {
  trayIcon_ = trayIcon;
  QScreen* screen = QGuiApplication::screenAt(trayIcon.center());
  // Screen is taken from the tray icon's centre, then the pointer, then the primary screen.
  if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Files come and go while the panel is closed: the revealable PDF, the previous version.
  if (!isVisible()) (void)commands_.refreshFromDisk();
  ensurePolished();
  adjustSize();
  // A null tray rectangle becomes a zero-size anchor at the pointer.
  QRect anchor = trayIcon.isNull() ? QRect(QCursor::pos(), QSize()) : trayIcon;
  move(panelPosition(anchor, screen->availableGeometry(), size()));
  // A panel that is already open is only resized and moved, keeping the row that has focus.
  if (!isVisible()) {
    show();
    raise();
    activateWindow();
    setFocus(Qt::PopupFocusReason); // nothing highlighted until the pointer or a key picks a row
  }
}

void MenuBarPanel::toggle(const QRect& trayIcon) {
  if (isVisible()) {
    hide();
    return;
  }
  // A toggle within 300 ms of a hide does nothing. This covers the case where the same tray click
  // first closed the popup and would otherwise reopen it.
  if (hiddenAt_.isValid() && hiddenAt_.elapsed() < 300) return;
  showNextTo(trayIcon);
}

void MenuBarPanel::hideEvent(QHideEvent* event) {
  hiddenAt_.start();
  // Closed with the pointer on a row (Escape, a click outside): the row must not come back
  // highlighted on the next opening.
  if (QWidget* focused = focusWidget(); focused && focused != this) focused->clearFocus();
  QWidget::hideEvent(event);
}

std::vector<QWidget*> MenuBarPanel::keyboardStops() const {
  std::vector<QWidget*> stops;
  // The strip is one stop for all its thumbs, and only when it has any.
  if (!strip_->thumbs().empty()) stops.push_back(strip_);
  // isHidden reads the widget's own hidden flag, so the stops come out right whatever the panel's
  // own visibility.
  if (!notGranted_->isHidden()) stops.push_back(recordingSettings_);
  for (auto* row : actionRows())
    if (!row->isHidden() && row->isEnabled()) stops.push_back(row);
  if (!returns_->isHidden())
    for (auto* row : returnRows()) stops.push_back(row);
  return stops;
}

// Up and Down walk the stops as in a menu, wrapping at the ends.
bool MenuBarPanel::moveFocus(int step) {
  auto stops = keyboardStops();
  if (stops.empty()) return false;
  QWidget* focused = focusWidget();
  // A stop counts as current when it holds the focus itself or contains it, as the strip does for
  // a focused thumb.
  auto current = std::find_if(stops.begin(), stops.end(), [&](QWidget* stop) {
    return focused && (stop == focused || stop->isAncestorOf(focused));
  });
  long count = long(stops.size());
  // With five stops and the focus on index 0, Up gives (0 - 1 + 5) % 5 = 4, the last stop. With no
  // current stop, Down starts at the first and Up at the last.
  long index = current == stops.end() ? (step > 0 ? 0 : count - 1) : ((current - stops.begin()) + step + count) % count;
  QWidget* next = stops[size_t(index)];
  // The strip passes the focus on to its first thumb instead of taking it itself.
  if (next == strip_)
    strip_->focusThumb(0);
  else
    next->setFocus(Qt::OtherFocusReason);
  return true;
}

void MenuBarPanel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
  case Qt::Key_Down: moveFocus(1); return;
  case Qt::Key_Up: moveFocus(-1); return;
  case Qt::Key_Left:
  case Qt::Key_Right: {
    QWidget* focused = focusWidget();
    // Left and Right move only between thumbs; elsewhere they are swallowed.
    if (focused && strip_->isAncestorOf(focused)) strip_->focusThumb(event->key() == Qt::Key_Right ? 1 : -1);
    return;
  }
  case Qt::Key_Escape: hide(); return;
  default: QWidget::keyPressEvent(event);
  }
}

// The permission button answers the keys like a row.
bool MenuBarPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == recordingSettings_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    // Return or Enter clicks the button visibly, and Up and Down go to the panel's own navigation,
    // as on any row.
    case Qt::Key_Enter: recordingSettings_->animateClick(); return true;
    case Qt::Key_Up:
    case Qt::Key_Down: keyPressEvent(key); return true;
    default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void MenuBarPanel::changeEvent(QEvent* event) {
  // Focus moved to another window (of this or another application): close.
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && QApplication::activeWindow())
    hide();
  QWidget::changeEvent(event);
}

void MenuBarPanel::paintEvent(QPaintEvent* event) {
  // The border is drawn after the background, in 20% of the text colour; the -1 adjustment keeps
  // the right and bottom lines inside the widget.
  QWidget::paintEvent(event);
  QPainter painter(this);
  QColor edge = palette().color(QPalette::WindowText);
  edge.setAlphaF(0.2f);
  painter.setPen(edge);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace ombrino
