#pragma once
#include "core/ports/HotkeyService.hpp"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <map>
#include <string>

class QDBusMessage;

namespace ombrino {

// Global hot keys through org.freedesktop.portal.GlobalShortcuts (KDE Plasma, GNOME 48,
// Hyprland). The desktop owns the binding: each registration asks it for one shortcut with
// the combination as the preferred trigger, and the user may confirm or change it in the
// desktop's own dialog. Main thread only; a request waits in a local event loop.
class PortalHotkeyService final : public QObject, public HotkeyService {
  Q_OBJECT
public:
  // Nothing when the desktop offers no global-shortcuts portal.
  static std::unique_ptr<PortalHotkeyService> create(QDBusConnection bus = QDBusConnection::sessionBus());
  ~PortalHotkeyService() override;

  // alreadyTaken when the user declines the shortcut in the desktop's dialog; unavailable
  // when the desktop lists the portal but cannot bind (no backend serves it, or it fails).
  Registration registerHotkey(uint32_t keyCode, uint32_t modifiers, HotkeyIdentifier identifier) override;
  void unregisterHotkey(uint64_t reference) override;
  bool installEventHandler(HotkeyEventHandler handler) override;

private Q_SLOTS:
  void activated(const QDBusMessage& signal); // (o session, s shortcut, t timestamp, a{sv})

private:
  explicit PortalHotkeyService(QDBusConnection bus);
  int32_t bind(); // a fresh session with every binding: a HotkeyStatus
  void closeSession();

  struct Binding {
    HotkeyIdentifier identifier;
    QString trigger;
  };
  QDBusConnection bus_;
  QString session_;
  std::map<uint64_t, Binding> bindings_;
  uint64_t nextReference_ = 1;
  HotkeyEventHandler handler_ = nullptr;
  bool listening_ = false;
};

// The portal's trigger text for a stored combination, named by what the keys produce in the
// default layout ("ALT+at" for Alt+Shift+2, "CTRL+SHIFT+u"), empty when the key has no name.
QString shortcutTrigger(uint32_t keyCode, uint32_t modifiers);

} // namespace ombrino
