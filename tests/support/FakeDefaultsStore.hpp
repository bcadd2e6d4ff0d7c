/*
 * Keeps settings in an in-memory map whose values are either raw data or text, so a key read
 * through the other accessor comes back absent, as with the real store. A mutex guards every
 * access. Setting failWrites makes setData, setText and remove throw a settings-write error before
 * they change anything.
 */
#pragma once
#include "core/base/KobaluneError.hpp"
#include "core/ports/DefaultsStore.hpp"

#include <map>
#include <mutex>
#include <variant>

namespace ombrino::test {

// Settings in memory, with data and text kept apart like the real store.
class FakeDefaultsStore final : public DefaultsStore {
public:
  struct Data {
    std::string bytes;
  };
  // std::less<> lets find take string_view keys without building a std::string.
  std::map<std::string, std::variant<Data, std::string>, std::less<>> values;
  bool failWrites = false; // every write fails as an unwritable settings file does

  std::optional<std::string> data(std::string_view key) override {
    std::lock_guard g(m_);
    auto it = values.find(key);
    // A key holding text reads as absent here, just as data reads as absent in text().
    if (it == values.end() || !std::holds_alternative<Data>(it->second)) return std::nullopt;
    return std::get<Data>(it->second).bytes;
  }
  std::optional<std::string> text(std::string_view key) override {
    std::lock_guard g(m_);
    auto it = values.find(key);
    if (it == values.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
  }
  void setData(std::string_view key, std::string_view bytes) override {
    std::lock_guard g(m_);
    failIfAsked();
    values[std::string(key)] = Data{std::string(bytes)};
  }
  void setText(std::string_view key, std::string_view value) override {
    std::lock_guard g(m_);
    failIfAsked();
    values[std::string(key)] = std::string(value);
  }
  void remove(std::string_view key) override {
    std::lock_guard g(m_);
    failIfAsked();
    // Removing a missing key does nothing, but it still throws when failWrites is set, because
    // failIfAsked runs first.
    if (auto it = values.find(key); it != values.end()) values.erase(it);
  }

private:
  void failIfAsked() const {
    if (failWrites) throw KobaluneError::settingsWriteFailed("/config/defaults.json", "Read-only file system");
  }

  std::mutex m_;
};

} // namespace ombrino::test
