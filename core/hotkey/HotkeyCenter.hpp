#pragma once
#include "core/ports/HotkeyService.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace ombrino {

// Handlers of registered hot keys by numeric identifier. One per process, touched
// only on the main thread.
class HotkeyDispatchTable {
public:
  static HotkeyDispatchTable& shared();

  void set(uint32_t id, std::function<void()> handler);
  void remove(uint32_t id);
  // Runs the handler for id, if there is one.
  void fire(uint32_t id);
  bool contains(uint32_t id) const { return handlers_.count(id) != 0; }

private:
  std::map<uint32_t, std::function<void()>> handlers_;
};

// The process's press handler: fires the dispatch table with the event's numeric id.
int32_t kobaluneHotkeyHandler(const HotkeyEvent* event);

// Binds names ("capture") to system-wide key combinations.
class HotkeyCenter {
public:
  static constexpr uint32_t signature = 0x4F6D6272; // 'Ombr'

  explicit HotkeyCenter(HotkeyService& service);

  // Binds name to a combination, replacing an earlier binding of the same name. Returns
  // false when the platform refuses, with its status in refusal; the name is then unbound.
  bool registerHotkey(const std::string& name, uint32_t keyCode, uint32_t modifiers, std::function<void()> handler,
                      int32_t* refusal = nullptr);
  void unregister(const std::string& name);
  void unregisterAll();

  bool isBound(const std::string& name) const { return bindings_.count(name) != 0; }
  uint32_t nextNumericID() const { return nextNumericID_; }

private:
  struct Binding {
    uint64_t reference;
    uint32_t numericID;
  };

  HotkeyService& service_;
  std::map<std::string, Binding> bindings_;
  uint32_t nextNumericID_ = 1;
};

} // namespace ombrino
