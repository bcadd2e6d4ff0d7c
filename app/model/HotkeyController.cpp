#include "app/model/HotkeyController.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/StatusText.hpp"
#include "core/hotkey/HotkeyCenter.hpp"
#include "core/ports/Log.hpp"

#include <QCoreApplication>
#include <QPointer>

namespace ombrino {

namespace {
constexpr const char* captureBinding = "capture";
}

HotkeyController::HotkeyController(AppModel& model, const ModelServices& services, std::function<void()> onPress)
    : model_(model), services_(services), onPress_(std::move(onPress)) {}

HotkeyController::~HotkeyController() {
  if (services_.hotkeys) services_.hotkeys->unregister(captureBinding);
}

std::function<void()> HotkeyController::handler() const {
  QPointer<AppModel> weak(&model_);
  return [weak, onPress = onPress_] {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak, onPress] {
          if (weak) onPress();
        },
        Qt::QueuedConnection);
  };
}

void HotkeyController::arm() {
  auto preference = HotkeyPreference::load(*services_.defaults);
  model_.setCaptureHotkey(preference);
  if (!services_.hotkeys) {
    model_.setStatus(!services_.noHotkeyStatus.isEmpty()
                         ? services_.noHotkeyStatus
                         : QStringLiteral("This desktop gives apps no global hot key — bind the command “ombrino "
                                          "capture” to a key in its keyboard settings."));
    return;
  }
  if (!services_.hotkeys->registerHotkey(captureBinding, preference.keyCode, preference.modifiers, handler())) {
    const QString keys = services_.keyText ? services_.keyText(preference) : QStringLiteral("The capture combination");
    model_.setStatus(keys + " is already used by another app — capture only works from the menu.");
  }
}

void HotkeyController::reRegisterHotkey() {
  if (!services_.hotkeys) return;
  const auto previous = model_.captureHotkey();
  const auto wanted = HotkeyPreference::load(*services_.defaults);
  services_.hotkeys->unregister(captureBinding);
  if (services_.hotkeys->registerHotkey(captureBinding, wanted.keyCode, wanted.modifiers, handler())) {
    model_.setCaptureHotkey(wanted);
    return;
  }
  model_.setStatus("That combination is taken — pick another.");
  try {
    previous.save(*services_.defaults);
  } catch (const std::exception& e) { // the previous one is live again; only the file lags
    Log::error("ui", std::string("Could not store the capture hot key: ") + e.what());
  }
  services_.hotkeys->registerHotkey(captureBinding, previous.keyCode, previous.modifiers, handler());
}

void HotkeyController::changeCaptureHotkey(const HotkeyPreference& preference) {
  try {
    preference.save(*services_.defaults);
  } catch (...) {
    model_.setStatus(status::errorText(std::current_exception(), "Could not save the hot key."));
    return;
  }
  reRegisterHotkey();
}

} // namespace ombrino
