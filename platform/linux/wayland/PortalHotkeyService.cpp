#include "platform/linux/wayland/PortalHotkeyService.hpp"

#include "platform/linux/MacKeyCodes.hpp"
#include "platform/linux/wayland/DesktopPortal.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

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

namespace {

// What the key gives with Shift held in the default layout ("at" for "2"), or nothing.
std::optional<xkb_keysym_t> shiftedKeysym(xkb_keysym_t unshifted) {
  struct Search {
    xkb_keymap* keymap;
    xkb_keysym_t unshifted;
    std::optional<xkb_keysym_t> shifted;
  };
  std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                     xkb_context_unref);
  if (!context) return std::nullopt;
  std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
      xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref);
  if (!keymap) return std::nullopt;
  Search search{keymap.get(), unshifted, std::nullopt};
  xkb_keymap_key_for_each(
      keymap.get(),
      [](xkb_keymap* map, xkb_keycode_t key, void* data) {
        auto& found = *static_cast<Search*>(data);
        const xkb_keysym_t* syms = nullptr;
        if (found.shifted || xkb_keymap_key_get_syms_by_level(map, key, 0, 0, &syms) != 1 || syms[0] != found.unshifted)
          return;
        if (xkb_keymap_key_get_syms_by_level(map, key, 0, 1, &syms) == 1) found.shifted = syms[0];
      },
      &search);
  return search.shifted;
}

} // namespace

QString shortcutTrigger(uint32_t keyCode, uint32_t modifiers) {
  auto keysym = MacKeyCodes::keysymFor(keyCode);
  if (!keysym) return {};
  bool shift = modifiers & MacKeyCodes::shiftBit;
  // KWin matches the symbol a press produces: Alt+Shift+2 arrives as Alt+@ and never as
  // Alt+Shift+2. Letters keep Shift, which they report as such.
  if (shift)
    if (auto shifted = shiftedKeysym(*keysym);
        shifted && *shifted != *keysym && *shifted != xkb_keysym_to_upper(*keysym)) {
      keysym = *shifted;
      shift = false;
    }
  std::array<char, 64> name{};
  if (xkb_keysym_get_name(*keysym, name.data(), name.size()) <= 0) return {};
  QString trigger;
  if (modifiers & MacKeyCodes::controlBit) trigger += "CTRL+";
  if (modifiers & MacKeyCodes::optionBit) trigger += "ALT+";
  if (shift) trigger += "SHIFT+";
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

namespace {

// A request the desktop answered with 1 was declined by the user; anything else that ends
// without the shortcuts means the desktop could not bind them.
int32_t outcomeOf(uint code) { return code == 1 ? HotkeyStatus::alreadyTaken : HotkeyStatus::unavailable; }

bool holdsAll(const QVariantMap& results, const QList<Shortcut>& wanted) {
  const auto held = qdbus_cast<QList<Shortcut>>(results.value("shortcuts"));
  return std::all_of(wanted.begin(), wanted.end(), [&](const Shortcut& shortcut) {
    return std::any_of(held.begin(), held.end(), [&](const Shortcut& h) { return h.id == shortcut.id; });
  });
}

} // namespace

int32_t PortalHotkeyService::bind() {
  // The portal has no way to drop one shortcut: a fresh session carries the current set.
  closeSession();
  if (bindings_.empty()) return HotkeyStatus::handled;
  QList<Shortcut> shortcuts;
  for (const auto& [reference, binding] : bindings_)
    shortcuts.append({shortcutID(reference),
                      {{"description", "Capture the remembered region"}, {"preferred_trigger", binding.trigger}}});
  try {
    // KDE's 5.27 backend binds only what the session is created with, and its BindShortcuts
    // opens the shortcut settings instead; other backends bind in BindShortcuts. KDE names
    // the shortcuts' owner after the session's token (for an application without an id),
    // so it stays the same: the previous session is closed by now.
    auto created = DesktopPortal::request(
        bus_, shortcutsInterface, "CreateSession", {},
        {{"session_handle_token", "ombrino"}, {"shortcuts", QVariant::fromValue(shortcuts)}}, sessionTimeoutMs);
    if (created.code != 0) return outcomeOf(created.code);
    session_ = created.results.value("session_handle").toString();
    if (session_.isEmpty()) return HotkeyStatus::unavailable;
    const QVariant session = QVariant::fromValue(QDBusObjectPath(session_));

    try {
      auto listed = DesktopPortal::request(bus_, shortcutsInterface, "ListShortcuts", {session}, {}, sessionTimeoutMs);
      if (listed.code == 0 && holdsAll(listed.results, shortcuts)) return HotkeyStatus::handled;
    } catch (const std::exception&) {
      // Binding below tells.
    }
    auto bound = DesktopPortal::request(bus_, shortcutsInterface, "BindShortcuts",
                                        {session, QVariant::fromValue(shortcuts), QString()}, {}, bindTimeoutMs);
    if (bound.code != 0) return outcomeOf(bound.code);
    return holdsAll(bound.results, shortcuts) ? HotkeyStatus::handled : HotkeyStatus::unavailable;
  } catch (const std::exception&) {
    // Listed by the portal but not served ("No such interface"), or no answer.
    return HotkeyStatus::unavailable;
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
  if (const int32_t status = bind(); status != HotkeyStatus::handled) {
    bindings_.erase(reference);
    bind();
    return {status, std::nullopt};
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
