#pragma once
#include <cstdint>
#include <optional>

namespace ombrino {

// Names one registration towards the platform: the application's signature and a
// numeric identifier that the press handler receives back.
struct HotkeyIdentifier {
  uint32_t signature = 0;
  uint32_t id = 0;
  friend bool operator==(const HotkeyIdentifier&, const HotkeyIdentifier&) = default;
};

// One press of a registered combination, as the platform hands it over.
struct HotkeyEvent {
  std::optional<HotkeyIdentifier> identifier; // absent when it cannot be read
  int32_t readStatus = 0;                     // why it could not be read
};

// Called on the main thread for every press; returns a status (0 = handled).
using HotkeyEventHandler = int32_t (*)(const HotkeyEvent* event);

namespace HotkeyStatus {
inline constexpr int32_t handled = 0;
inline constexpr int32_t parameterNotFound = -9870;
inline constexpr int32_t notHandled = -9874;
inline constexpr int32_t alreadyTaken = -9878; // another client owns the combination
inline constexpr int32_t invalid = -9879;      // the key cannot be expressed on this platform
inline constexpr int32_t unavailable = -9880;  // the desktop binds no global key for apps (none offered, or it failed)
} // namespace HotkeyStatus

// The system-wide hot-key service. Key codes and modifier bits use the numbering of
// HotkeyPreference (macOS virtual key codes; command 0x100, shift 0x200, option 0x800,
// control 0x1000); the adapter translates them.
class HotkeyService {
public:
  struct Registration {
    int32_t status = HotkeyStatus::handled;
    std::optional<uint64_t> reference; // present only when status is 0
  };

  virtual ~HotkeyService() = default;
  // A combination another client owns, or that this service already holds under another
  // identifier, is refused with alreadyTaken.
  virtual Registration registerHotkey(uint32_t keyCode, uint32_t modifiers, HotkeyIdentifier identifier) = 0;
  virtual void unregisterHotkey(uint64_t reference) = 0;
  // Installs the handler for presses; installing the same handler again changes nothing.
  // Returns false when the service cannot deliver presses.
  virtual bool installEventHandler(HotkeyEventHandler handler) = 0;
};

} // namespace ombrino
