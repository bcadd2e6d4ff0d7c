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
// controllers carry them out (AppControllers); widget tests record them. Each hands back
// its result, never an exception. Those that wait are tasks; the rest end before they
// return. Main thread only.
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

  // Clears the desktop's stored refusal of screenshots and captures again.
  virtual QCoro::Task<CommandResult> askForScreenshotsAgain() = 0;
  // Looks again, on a worker, at what the panel shows of the disk: the PDF revealLastPDF
  // shows and the version a revert brings back (the panel opens: files come and go).
  virtual QCoro::Task<CommandResult> refreshFromDisk() = 0;
  // Asking the desktop to show a file or folder: what the desktop then does is not
  // examined, and none of these writes the status line.
  virtual CommandResult openSpoolFolder() = 0;
  virtual QCoro::Task<CommandResult> revealLastPDF() = 0;
  virtual CommandResult revealFile(const std::filesystem::path& file) = 0; // e.g. a returned document
  virtual CommandResult openFile(const std::filesystem::path& file) = 0;
  // The check's outcome arrives later on the update line; install and revert end in a
  // relaunch or say on that line why not.
  virtual CommandResult checkForUpdates() = 0;
  virtual CommandResult installUpdate() = 0;
  virtual CommandResult revertToPreviousVersion() = 0;
  virtual CommandResult presentSettingsWindow() = 0;
  virtual CommandResult quit() = 0;
};

} // namespace ombrino
