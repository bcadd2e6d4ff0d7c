#pragma once
#include "app/model/CommandResult.hpp"
#include "core/base/Uuid.hpp"
#include "core/delivery/SendTransport.hpp"
#include "core/hotkey/HotkeyPreference.hpp"

#include <QRect>
#include <qcoro/qcorotask.h>

#include <filesystem>

namespace ombrino {

// Every command the panel, the tray menu, the settings window and D-Bus issue. The
// controllers carry them out (AppControllers); widget tests record them. A command that
// can fail or be refused hands back its result, never an exception; the result's status
// is the line the model shows. Main thread only.
class AppCommands {
public:
  virtual ~AppCommands() = default;

  virtual QCoro::Task<CommandResult> captureNow() = 0;
  virtual QCoro::Task<CommandResult> rePickRegion() = 0;
  virtual QCoro::Task<CommandResult> removeCapture(Uuid captureID) = 0;
  virtual QCoro::Task<CommandResult> copyCommentedLinks() = 0;
  // anchor: where the device chooser of a nearby share attaches (global screen
  // coordinates); a null rectangle puts it at the pointer.
  virtual QCoro::Task<CommandResult> send(QRect anchor = {}) = 0;
  virtual QCoro::Task<CommandResult> chooseWatchFolder() = 0;
  virtual QCoro::Task<CommandResult> chooseOutboxFolder() = 0;
  virtual QCoro::Task<CommandResult> chooseOneDriveFolder() = 0;
  virtual QCoro::Task<CommandResult> chooseTransport(SendTransport transport) = 0;
  // Makes the stored capture combination live, or puts the previous one back.
  virtual QCoro::Task<CommandResult> reRegisterHotkey() = 0;
  // Stores a newly recorded combination, then reRegisterHotkey().
  virtual QCoro::Task<CommandResult> changeCaptureHotkey(const HotkeyPreference& preference) = 0;

  virtual void openSpoolFolder() = 0;
  // Clears the desktop's stored refusal of screenshots and captures again.
  virtual QCoro::Task<CommandResult> askForScreenshotsAgain() = 0;
  virtual void revealLastPDF() = 0;
  // Looks again, on a worker, at what the panel shows of the disk: the PDF revealLastPDF
  // shows and the version a revert brings back (the panel opens: files come and go).
  virtual void refreshFromDisk() = 0;
  virtual void revealFile(const std::filesystem::path& file) = 0; // e.g. a returned document
  virtual void openFile(const std::filesystem::path& file) = 0;
  virtual void checkForUpdates() = 0;
  virtual void installUpdate() = 0;
  virtual void revertToPreviousVersion() = 0;
  virtual void presentSettingsWindow() = 0;
  virtual void quit() = 0;
};

} // namespace ombrino
