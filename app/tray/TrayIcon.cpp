/*
 * Draws the tray icon and its menu from the AppModel. menuIconLook and trayToolTip are pure
 * mappings from state to look and text. TrayIcon connects model signals to refresh, which redraws
 * the icon and tooltip, and to refreshMenu, which sets the action labels and enabled states. Both
 * run once in the constructor so the icon starts out current. A left click hands the icon's screen
 * rectangle, or the pointer position, to the togglePanel callback.
 */
#include "app/tray/TrayIcon.hpp"

#include "app/model/AppCommands.hpp"
#include "app/model/AppModel.hpp"
#include "app/tray/PanelTexts.hpp"

#include <QApplication>
#include <QCursor>

namespace ombrino {

MenuIconLook menuIconLook(const MenuIconState& state, bool hasUpdate, bool darkPanel) {
  using Kind = MenuIconState::Kind;
  using Glyph = MenuIconLook::Glyph;
  MenuIconLook look;
  switch (state.kind) {
  case Kind::hasCaptures:
    look.glyph = Glyph::viewfinderWithRectangle;
    // Only this state carries the count; the others keep MenuIconLook's default.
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
  // 3 gives "Ombrino · 3 captures"; 0 gives "0 captures".
  QString count = captureCount == 1 ? QStringLiteral("1 capture") : QString::number(captureCount) + " captures";
  QString text = QStringLiteral("Ombrino \u00b7 ") + count;
  switch (state.kind) {
  case MenuIconState::Kind::noRegion: return text + QStringLiteral(" \u00b7 no region yet");
  case MenuIconState::Kind::capturing: return text + QStringLiteral(" \u00b7 capturing");
  case MenuIconState::Kind::recordingMissing: return text + QStringLiteral(" \u00b7 screen capture not allowed");
  // hasCaptures and regionEmpty add nothing beyond the count.
  default: return text;
  }
}

TrayIcon::TrayIcon(const AppModel& model, AppCommands& commands, std::function<void(const QRect&)> togglePanel,
                   QObject* parent)
    : QObject(parent), model_(model), commands_(commands), togglePanel_(std::move(togglePanel)) {
  capture_ = menu_.addAction(QStringLiteral("Capture now"), this, [this] { (void)commands_.captureNow(); });
  // The label is empty until refreshMenu sets it from the transport.
  send_ = menu_.addAction(QString(), this, [this] { (void)commands_.send(); });
  menu_.addAction(QStringLiteral("Settings\u2026"), this, [this] { commands_.presentSettingsWindow(); });
  menu_.addSeparator();
  menu_.addAction(QStringLiteral("Quit Ombrino"), this, [this] { commands_.quit(); });
  tray_.setContextMenu(&menu_);

  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // Only the plain activation toggles the panel; the context click opens the menu set above.
    if (reason != QSystemTrayIcon::Trigger) return;
    QRect icon = iconGeometry();
    // Without icon geometry, a zero-size rectangle at the pointer stands in for the icon.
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

// A window colour of lightness 100 counts as dark and one of 200 as light.
bool TrayIcon::panelIsDark() const { return QApplication::palette().color(QPalette::Window).lightness() < 128; }

void TrayIcon::refresh() {
  MenuIconState state = model_.iconState();
  MenuIconLook look = menuIconLook(state, model_.updateAvailable().has_value(), panelIsDark());
  // The icon is rendered only the first time and when the look changes; the tooltip is set on
  // every refresh, as its count can change without the look changing.
  if (!drawn_ || look != look_) tray_.setIcon(menuIcon(look));
  look_ = look;
  drawn_ = true;
  tray_.setToolTip(trayToolTip(state, int64_t(model_.session().captures.size())));
}

QRect TrayIcon::iconGeometry() const { return tray_.geometry(); }

void TrayIcon::show() { tray_.show(); }

} // namespace ombrino
