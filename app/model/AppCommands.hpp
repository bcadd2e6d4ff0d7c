#pragma once
#include "core/base/Uuid.hpp"
#include "core/delivery/SendTransport.hpp"
#include "core/hotkey/HotkeyPreference.hpp"

#include <QRect>
#include <qcoro/qcorotask.h>

#include <filesystem>

namespace ombrino {

// Every command the panel, the tray menu, the settings window and D-Bus issue. The
// controllers carry them out (AppControllers); widget tests record them. Commands never
// throw: each outcome ends in the model's status line. Main thread only.
class AppCommands {
public:
  virtual ~AppCommands() = default;

  virtual QCoro::Task<> captureNow() = 0;
  virtual QCoro::Task<> rePickRegion() = 0;
  virtual QCoro::Task<> removeCapture(Uuid captureID) = 0;
  virtual QCoro::Task<> copyCommentedLinks() = 0;
  // anchor: where the device chooser of a nearby share attaches (global screen
  // coordinates); a null rectangle puts it at the pointer.
  virtual QCoro::Task<> send(QRect anchor = {}) = 0;
  virtual QCoro::Task<> chooseWatchFolder() = 0;
  virtual QCoro::Task<> chooseOutboxFolder() = 0;
  virtual QCoro::Task<> chooseOneDriveFolder() = 0;
  virtual QCoro::Task<> chooseTransport(SendTransport transport) = 0;
  // Makes the stored capture combination live, or puts the previous one back.
  virtual QCoro::Task<> reRegisterHotkey() = 0;
  // Stores a newly recorded combination, then reRegisterHotkey().
  virtual QCoro::Task<> changeCaptureHotkey(const HotkeyPreference& preference) = 0;

  virtual void openSpoolFolder() = 0;
  // Clears the desktop's stored refusal of screenshots and captures again.
  virtual QCoro::Task<> askForScreenshotsAgain() = 0;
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
