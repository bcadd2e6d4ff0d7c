/*
 * Registers the stored capture combination with the desktop's hot-key service under one binding
 * name, and keeps the model's hot-key fields and notice in step with the outcome. arm runs at
 * start-up. changeCaptureHotkey stores a new combination and then calls reRegisterHotkey. When the
 * new combination is refused, reRegisterHotkey registers the previous one again and writes it back
 * to the settings. Every press goes through handler, which queues onPress onto the event loop and
 * drops it once the model is gone.
 */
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

HotkeyController::HotkeyController(AppModel& model, Ports ports, std::function<void()> onPress)
    : model_(model), alive_(model), ports_(std::move(ports)), onPress_(std::move(onPress)) {}

HotkeyController::~HotkeyController() {
  // Releases the binding so the service stops calling a handler that refers to this controller's
  // model.
  if (ports_.hotkeys) ports_.hotkeys->unregister(captureBinding);
}

std::function<void()> HotkeyController::handler() const {
  // The QPointer turns null when the model is destroyed, so a queued press arriving after that
  // does nothing.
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

void HotkeyController::sayNoHotkey() {
  // The desktop's own text from the ports wins. The built-in text is used only when that text is
  // empty.
  const QString whereToBind = !ports_.noHotkeyStatus.isEmpty()
                                  ? ports_.noHotkeyStatus
                                  : QStringLiteral("This desktop gives apps no global hot key — bind the command "
                                                   "“ombrino capture” to a key in its keyboard settings.");
  model_.setCaptureHotkeyOwned(false);
  // The same text goes into noGlobalHotkey, which later commands return as their failure, and into
  // the notice shown now.
  model_.setNoGlobalHotkey(whereToBind);
  model_.setHotkeyNotice(whereToBind);
}

void HotkeyController::arm() {
  auto preference = HotkeyPreference::load(*ports_.defaults);
  // Shown even when it cannot be made live.
  model_.setCaptureHotkey(preference);
  if (!ports_.hotkeys) {
    sayNoHotkey();
    return;
  }
  // Tells the two failures apart: unavailable means the desktop binds nothing, and any other
  // refusal is read as the combination being taken.
  int32_t refusal = HotkeyStatus::handled;
  const bool owned =
      ports_.hotkeys->registerHotkey(captureBinding, preference.keyCode, preference.modifiers, handler(), &refusal);
  model_.setCaptureHotkeyOwned(owned);
  if (!owned) {
    // Only a desktop that says the combination is in use has it taken; one that cannot
    // bind at all leaves the user its own keyboard settings.
    if (refusal == HotkeyStatus::unavailable) {
      sayNoHotkey();
      return;
    }
    const QString keys = ports_.keyText ? ports_.keyText(preference) : QStringLiteral("The capture combination");
    model_.setHotkeyNotice(keys + " is already used by another app — capture only works from the menu.");
  }
}

QCoro::Task<CommandResult> HotkeyController::reRegisterHotkey() {
  if (!ports_.hotkeys) co_return CommandResult::failed(model_.noGlobalHotkey());
  const auto previous = model_.captureHotkey();
  const auto wanted = HotkeyPreference::load(*ports_.defaults);
  // Released first so the new combination can take the same binding name.
  ports_.hotkeys->unregister(captureBinding);
  int32_t refusal = HotkeyStatus::handled;
  if (ports_.hotkeys->registerHotkey(captureBinding, wanted.keyCode, wanted.modifiers, handler(), &refusal)) {
    model_.setCaptureHotkey(wanted);
    model_.setHotkeyNotice({});
    model_.setCaptureHotkeyOwned(true);
    co_return CommandResult::done(model_.statusLine());
  }
  CommandResult result;
  if (refusal == HotkeyStatus::unavailable) {
    sayNoHotkey();
    result = CommandResult::failed(model_.noGlobalHotkey());
  } else {
    result = said(model_, CommandResult::failed("That combination is taken — pick another."));
  }
  // Registered without a refusal out-parameter. If this fails too, the hot key is left unowned
  // with the notice already set.
  const bool owned = ports_.hotkeys->registerHotkey(captureBinding, previous.keyCode, previous.modifiers, handler());
  model_.setCaptureHotkeyOwned(owned);
  if (owned) model_.setHotkeyNotice({});
  // changeCaptureHotkey already stored the refused combination, so the previous one is written
  // back. Otherwise the settings would name a key that is not live.
  auto write = ports_.settings->tryWrite([previous](DefaultsStore& defaults) { previous.save(defaults); });
  if (auto failure = (co_await std::move(write)).failure) // the previous one is live again; only the file lags
    Log::error("ui", "Could not store the capture hot key: " + status::reason(failure));
  co_return result;
}

QCoro::Task<CommandResult> HotkeyController::changeCaptureHotkey(HotkeyPreference preference) {
  // A combination nobody would bind is not kept: this desktop binds the command itself.
  if (!ports_.hotkeys) co_return said(model_, CommandResult::failed(model_.noGlobalHotkey()));
  // Stored before registering, since reRegisterHotkey reads the combination from the settings, not
  // from an argument.
  auto write = ports_.settings->tryWrite([preference](DefaultsStore& defaults) { preference.save(defaults); });
  if (const auto failure = (co_await alive_(std::move(write))).failure)
    co_return said(model_, CommandResult::failed(status::errorText(failure, "Could not save the hot key.")));
  co_return co_await alive_(reRegisterHotkey());
}

} // namespace ombrino
