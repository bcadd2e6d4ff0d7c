#include "app/tray/TrayIcon.hpp"

#include "app/model/AppModel.hpp"
#include "app/tray/PanelTexts.hpp"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace ombrino {

MenuIconLook menuIconLook(const MenuIconState& state, bool hasUpdate, bool darkPanel) {
  using Kind = MenuIconState::Kind;
  using Glyph = MenuIconLook::Glyph;
  MenuIconLook look;
  switch (state.kind) {
  case Kind::hasCaptures:
    look.glyph = Glyph::viewfinderWithRectangle;
    look.count = state.count;
    break;
  case Kind::regionEmpty: look.glyph = Glyph::viewfinderWithRectangle; break;
  case Kind::noRegion: look.glyph = Glyph::viewfinder; break;
  case Kind::capturing: look.glyph = Glyph::capturing; break;
  case Kind::recordingMissing: look.glyph = Glyph::warning; break;
  }
  look.hasUpdate = hasUpdate;
  look.darkPanel = darkPanel;
  return look;
}

QString trayToolTip(const MenuIconState& state, int64_t captureCount) {
  QString count = captureCount == 1 ? QStringLiteral("1 capture") : QString::number(captureCount) + " captures";
  QString text = QStringLiteral("Ombrino \u00b7 ") + count;
  switch (state.kind) {
  case MenuIconState::Kind::noRegion: return text + QStringLiteral(" \u00b7 no region yet");
  case MenuIconState::Kind::capturing: return text + QStringLiteral(" \u00b7 capturing");
  case MenuIconState::Kind::recordingMissing: return text + QStringLiteral(" \u00b7 screen capture not allowed");
  default: return text;
  }
}

TrayIcon::TrayIcon(AppModel& model, std::function<void(const QRect&)> togglePanel,
                   std::optional<std::filesystem::path> iconPicture, QObject* parent)
    : QObject(parent), model_(model), togglePanel_(std::move(togglePanel)), handover_(std::move(iconPicture)) {
  capture_ = menu_.addAction(QStringLiteral("Capture now"), &model_, &AppModel::startCaptureNow);
  send_ = menu_.addAction(QString(), &model_, [this] { model_.startSend(); });
  menu_.addAction(QStringLiteral("Settings\u2026"), &model_, [this] { model_.presentSettingsWindow(); });
  menu_.addSeparator();
  menu_.addAction(QStringLiteral("Quit Ombrino"), &model_, [this] { model_.quit(); });
  tray_.setContextMenu(&menu_);

  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger) return;
    QRect icon = iconGeometry();
    togglePanel_(icon.isValid() ? icon : QRect(QCursor::pos(), QSize()));
  });
  for (auto signal : {&AppModel::iconStateChanged, &AppModel::updateAvailableChanged, &AppModel::sessionChanged})
    connect(&model_, signal, this, &TrayIcon::refresh);
  for (auto signal : {&AppModel::sessionChanged, &AppModel::isSendingChanged, &AppModel::transportChanged,
                      &AppModel::isCapturingChanged})
    connect(&model_, signal, this, &TrayIcon::refreshMenu);
  refresh();
  refreshMenu();
}

void TrayIcon::refreshMenu() {
  capture_->setEnabled(!model_.isCapturing());
  send_->setText(QString::fromStdString(sendLabel(model_.transport())));
  send_->setEnabled(canSend(model_.session(), model_.isSending()));
}

namespace {
QWidget* xembedIconWindow(const QString& toolTip);
}

bool TrayIcon::panelIsDark() const { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

void TrayIcon::refresh() {
  MenuIconState state = model_.iconState();
  MenuIconLook look = menuIconLook(state, model_.updateAvailable().has_value(), panelIsDark());
  if (!drawn_ || look != look_) tray_.setIcon(menuIcon(look));
  look_ = look;
  drawn_ = true;
  tray_.setToolTip(trayToolTip(state, int64_t(model_.session().captures.size())));
  rememberPicture(xembedIconWindow(tray_.toolTip()));
}

// At the size the tray gave the icon; a tray that keeps its size secret gets the usual 22 points.
void TrayIcon::rememberPicture(const QWidget* iconWindow) {
  const int side = iconWindow ? std::min(iconWindow->width(), iconWindow->height()) : 22;
  const qreal ratio = iconWindow ? iconWindow->devicePixelRatioF() : qApp->devicePixelRatio();
  if (side > 0) handover_.remember(renderMenuIcon(look_, side, ratio));
}

namespace {

// Qt's window for an XEmbed icon carries the icon's tooltip, which tells ours from others.
QWidget* xembedIconWindow(const QString& toolTip) {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QLatin1String("QSystemTrayIconSys") && widget->isVisible() &&
        widget->toolTip() == toolTip)
      return widget;
  return nullptr;
}

// An XEmbed icon lives inside the tray's window, which moves it without Qt hearing of it, so
// Qt's idea of its position is stale: ask the X server.
std::optional<QPoint> xembedIconPosition(QWidget* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  auto id = xcb_window_t(window->winId());
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
  if (!geometry) return std::nullopt;
  std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
      xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0),
                                      nullptr),
      &std::free);
  if (!origin) return std::nullopt;
  qreal dpr = window->devicePixelRatioF();
  return QPoint(qRound(origin->dst_x / dpr), qRound(origin->dst_y / dpr));
}

} // namespace

QRect TrayIcon::iconGeometry() const {
  if (QWidget* window = xembedIconWindow(tray_.toolTip()))
    if (auto position = xembedIconPosition(window)) return QRect(*position, window->size());
  return tray_.geometry();
}

void TrayIcon::show() {
  // The XEmbed icon is a window of this process, made whenever a tray appears: give it the
  // name desktops and tests look for.
  QApplication::instance()->installEventFilter(this);
  tray_.show();
  // Qt makes the window of an XEmbed icon at once; without one the icon went over D-Bus.
  const auto windows = QApplication::topLevelWidgets();
  if (std::none_of(windows.begin(), windows.end(),
                   [](const QWidget* w) { return w->objectName() == QLatin1String("QSystemTrayIconSys"); }))
    handover_.iconShownElsewhere();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (type != QEvent::Show && type != QEvent::Resize && type != QEvent::Paint) return false;
  if (watched->objectName() != QLatin1String("QSystemTrayIconSys")) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  switch (type) {
  case QEvent::Show:
    widget->setWindowTitle(QStringLiteral("Ombrino"));
    widget->setAccessibleName(QStringLiteral("Ombrino"));
    break;
  case QEvent::Resize: rememberPicture(widget); break;
  case QEvent::Paint: handover_.iconDrawn(); break;
  default: break;
  }
  return false;
}

} // namespace ombrino
