/*
 * Binds named key combinations to handlers through a HotkeyService and routes presses back to
 * them. Each registration sends the service an identifier of the signature and the current numeric
 * ID; bindings_ maps the name to the service reference and that ID, and the process-wide dispatch
 * table maps the ID to the handler. The press handler installed on construction looks the pressed
 * ID up in that table, and unregistering removes the name from the service and from both maps.
 */
#include "core/hotkey/HotkeyCenter.hpp"

#include <vector>

namespace ombrino {

HotkeyDispatchTable& HotkeyDispatchTable::shared() {
  static HotkeyDispatchTable table;
  return table;
}

void HotkeyDispatchTable::set(uint32_t id, std::function<void()> handler) { handlers_[id] = std::move(handler); }

void HotkeyDispatchTable::remove(uint32_t id) { handlers_.erase(id); }

void HotkeyDispatchTable::fire(uint32_t id) {
  auto it = handlers_.find(id);
  if (it == handlers_.end()) return;
  // A copy, so a handler that re-registers its own binding does not destroy itself mid-call.
  auto handler = it->second;
  handler();
}

// A null event is notHandled, and an event without identifier reports its read status, or
// parameterNotFound when that is zero; a found identifier counts as handled even when no handler
// is stored for its ID.
int32_t kobaluneHotkeyHandler(const HotkeyEvent* event) {
  if (!event) return HotkeyStatus::notHandled;
  if (!event->identifier) return event->readStatus != 0 ? event->readStatus : HotkeyStatus::parameterNotFound;
  HotkeyDispatchTable::shared().fire(event->identifier->id);
  return HotkeyStatus::handled;
}

HotkeyCenter::HotkeyCenter(HotkeyService& service) : service_(service) {
  // A refusal leaves hot keys silent; registration still works and reports normally.
  (void)service_.installEventHandler(&kobaluneHotkeyHandler);
}

bool HotkeyCenter::registerHotkey(const std::string& name, uint32_t keyCode, uint32_t modifiers,
                                  std::function<void()> handler, int32_t* refusal) {
  // Releasing the old binding first means a refused registration leaves the name unbound rather
  // than still on its earlier combination.
  unregister(name);
  auto registration = service_.registerHotkey(keyCode, modifiers, HotkeyIdentifier{signature, nextNumericID_});
  if (registration.status != HotkeyStatus::handled || !registration.reference) {
    if (refusal) *refusal = registration.status;
    return false;
  }
  bindings_[name] = Binding{*registration.reference, nextNumericID_};
  HotkeyDispatchTable::shared().set(nextNumericID_, std::move(handler));
  // The counter moves only on success, so after IDs 1 and 2 are taken, a refusal leaves the next
  // attempt at 3.
  ++nextNumericID_;
  return true;
}

void HotkeyCenter::unregister(const std::string& name) {
  auto it = bindings_.find(name);
  if (it == bindings_.end()) return;
  Binding binding = it->second;
  bindings_.erase(it);
  service_.unregisterHotkey(binding.reference);
  HotkeyDispatchTable::shared().remove(binding.numericID);
}

void HotkeyCenter::unregisterAll() {
  // Names are gathered first because unregister erases from bindings_, which would invalidate a
  // loop running over the map itself.
  std::vector<std::string> names;
  for (const auto& [name, binding] : bindings_) names.push_back(name);
  for (const auto& name : names) unregister(name);
}

} // namespace ombrino
