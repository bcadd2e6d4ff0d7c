#include "platform/linux/wayland/PortalHotkeyService.hpp"

#include "platform/linux/MacKeyCodes.hpp"
#include "platform/linux/wayland/DesktopPortal.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <xkbcommon/xkbcommon.h>

#include <array>

namespace ombrino {

namespace {

const QString portalService = "org.freedesktop.portal.Desktop";
const QString portalPath = "/org/freedesktop/portal/desktop";
const QString shortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr int sessionTimeoutMs = 10'000;
// Binding may wait on the desktop's dialog.
constexpr int bindTimeoutMs = 120'000;

struct Shortcut {
  QString id;
  QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& out, const Shortcut& shortcut) {
  out.beginStructure();
  out << shortcut.id << shortcut.properties;
  out.endStructure();
  return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Shortcut& shortcut) {
  in.beginStructure();
  in >> shortcut.id >> shortcut.properties;
  in.endStructure();
  return in;
}

QString shortcutID(uint64_t reference) { return "capture-" + QString::number(reference); }

} // namespace
} // namespace ombrino

Q_DECLARE_METATYPE(ombrino::Shortcut)

namespace ombrino {

QString shortcutTrigger(uint32_t keyCode, uint32_t modifiers) {
  auto keysym = MacKeyCodes::keysymFor(keyCode);
  if (!keysym) return {};
  std::array<char, 64> name{};
  if (xkb_keysym_get_name(*keysym, name.data(), name.size()) <= 0) return {};
  QString trigger;
  if (modifiers & MacKeyCodes::controlBit) trigger += "CTRL+";
  if (modifiers & MacKeyCodes::optionBit) trigger += "ALT+";
  if (modifiers & MacKeyCodes::shiftBit) trigger += "SHIFT+";
  if (modifiers & MacKeyCodes::commandBit) trigger += "LOGO+";
  return trigger + QString::fromLatin1(name.data());
}

std::unique_ptr<PortalHotkeyService> PortalHotkeyService::create(QDBusConnection bus) {
  auto call = QDBusMessage::createMethodCall(portalService, portalPath, "org.freedesktop.DBus.Properties", "Get");
  call << shortcutsInterface << QString("version");
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5'000);
  if (reply.type() != QDBusMessage::ReplyMessage) return nullptr;
  return std::unique_ptr<PortalHotkeyService>(new PortalHotkeyService(bus));
}

PortalHotkeyService::PortalHotkeyService(QDBusConnection bus) : bus_(std::move(bus)) {
  qDBusRegisterMetaType<Shortcut>();
  qDBusRegisterMetaType<QList<Shortcut>>();
  listening_ =
      bus_.connect(portalService, portalPath, shortcutsInterface, "Activated", this, SLOT(activated(QDBusMessage)));
}

PortalHotkeyService::~PortalHotkeyService() { closeSession(); }

void PortalHotkeyService::closeSession() {
  if (session_.isEmpty()) return;
  bus_.call(QDBusMessage::createMethodCall(portalService, session_, "org.freedesktop.portal.Session", "Close"),
            QDBus::Block, 2'000);
  session_.clear();
}

bool PortalHotkeyService::bind() {
  // The portal has no way to drop one shortcut: a fresh session carries the current set.
  closeSession();
  if (bindings_.empty()) return true;
  try {
    static unsigned sessions = 0;
    auto created =
        DesktopPortal::request(bus_, shortcutsInterface, "CreateSession", {},
                               {{"session_handle_token", "ombrino" + QString::number(++sessions)}}, sessionTimeoutMs);
    if (created.code != 0) return false;
    session_ = created.results.value("session_handle").toString();
    if (session_.isEmpty()) return false;

    QList<Shortcut> shortcuts;
    for (const auto& [reference, binding] : bindings_)
      shortcuts.append({shortcutID(reference),
                        {{"description", "Capture the remembered region"}, {"preferred_trigger", binding.trigger}}});
    auto bound = DesktopPortal::request(
        bus_, shortcutsInterface, "BindShortcuts",
        {QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(shortcuts), QString()}, {}, bindTimeoutMs);
    if (bound.code != 0) return false;
    return qdbus_cast<QList<Shortcut>>(bound.results.value("shortcuts")).size() == shortcuts.size();
  } catch (const std::exception&) {
    return false;
  }
}

HotkeyService::Registration PortalHotkeyService::registerHotkey(uint32_t keyCode, uint32_t modifiers,
                                                                HotkeyIdentifier identifier) {
  const QString trigger = shortcutTrigger(keyCode, modifiers);
  if (trigger.isEmpty()) return {HotkeyStatus::invalid, std::nullopt};
  for (const auto& [reference, binding] : bindings_)
    if (binding.trigger == trigger) return {HotkeyStatus::alreadyTaken, std::nullopt};
  const uint64_t reference = nextReference_++;
  bindings_[reference] = Binding{identifier, trigger};
  if (!bind()) {
    bindings_.erase(reference);
    bind();
    return {HotkeyStatus::alreadyTaken, std::nullopt};
  }
  return {HotkeyStatus::handled, reference};
}

void PortalHotkeyService::unregisterHotkey(uint64_t reference) {
  if (bindings_.erase(reference)) bind();
}

bool PortalHotkeyService::installEventHandler(HotkeyEventHandler handler) {
  handler_ = handler;
  return listening_;
}

void PortalHotkeyService::activated(const QDBusMessage& signal) {
  const auto arguments = signal.arguments();
  if (!handler_ || arguments.size() < 2) return;
  if (qdbus_cast<QDBusObjectPath>(arguments.at(0)).path() != session_) return;
  const QString shortcut = arguments.at(1).toString();
  for (const auto& [reference, binding] : bindings_)
    if (shortcutID(reference) == shortcut) {
      HotkeyEvent event{binding.identifier, HotkeyStatus::handled};
      handler_(&event);
      return;
    }
}

} // namespace ombrino
