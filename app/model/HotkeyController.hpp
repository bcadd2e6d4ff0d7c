#pragma once
#include "app/model/CommandResult.hpp"
#include "app/model/ModelServices.hpp"

#include <qcoro/qcorotask.h>

#include <functional>

namespace ombrino {

class AppModel;

// The global capture hot key: armed at start-up, re-armed when the user records another.
class HotkeyController {
public:
  struct Ports {
    std::shared_ptr<HotkeyCenter> hotkeys; // null where the desktop gives apps no global key
    std::shared_ptr<DefaultsStore> defaults;
    std::shared_ptr<SettingsWriting> settings;
    // A key combination as this desktop writes it, for status lines.
    std::function<QString(const HotkeyPreference&)> keyText;
    // Where this desktop binds a command instead, when it gives apps no global key.
    QString noHotkeyStatus;
  };
  // onPress runs from the event loop, never inside the hot-key service's own handling.
  HotkeyController(AppModel& model, Ports ports, std::function<void()> onPress);
  ~HotkeyController();
  HotkeyController(const HotkeyController&) = delete;
  HotkeyController& operator=(const HotkeyController&) = delete;

  // The start-up stage: the stored combination shown and made live; where that cannot
  // be, the status line says what to do instead.
  void arm();
  // Makes the stored capture combination live, or puts the previous one back.
  QCoro::Task<CommandResult> reRegisterHotkey();
  // Stores a newly recorded combination, then reRegisterHotkey().
  QCoro::Task<CommandResult> changeCaptureHotkey(HotkeyPreference preference);

private:
  std::function<void()> handler() const;
  void sayNoHotkey(); // where this desktop binds `ombrino capture` instead

  AppModel& model_;
  ModelLife alive_;
  Ports ports_;
  std::function<void()> onPress_;
};

} // namespace ombrino
