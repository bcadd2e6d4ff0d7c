#pragma once
#include "app/model/Prompts.hpp"
#include "app/model/ShareService.hpp"
#include "core/capture/CaptureRegion.hpp"
#include "core/capture/CapturedImage.hpp"
#include "core/hotkey/HotkeyPreference.hpp"
#include "core/pdf/PDFComposer.hpp"
#include "core/returns/ReturnedDocument.hpp"
#include "core/spool/CaptureSession.hpp"
#include "core/storage/AppSupportPaths.hpp"

#include <QString>
#include <qcoro/qcorotask.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrino {

class DefaultsStore;
class DisplayServices;
class FileSystem;
class HotkeyCenter;
class UpdateService;
class Workspace;

// What the controllers need of their services, as the main thread sees them: every call
// that may touch the disk or the screen is awaited, so the GUI thread never waits on an
// fsync. The real ones run the core services on serial executors (app/model/CoreServices);
// tests put fakes in their place. Failures are thrown as the core throws them
// (KobaluneError). The file system is used directly, on workers only. The settings are
// read directly (the store serves them from memory) and written through SettingsWriting.

class SpoolAccess {
public:
  virtual ~SpoolAccess() = default;
  virtual QCoro::Task<CaptureSession> currentSession() = 0;
  virtual QCoro::Task<Capture> append(CapturedImage image, Instant capturedAt) = 0;
  virtual QCoro::Task<CaptureSession> remove(Uuid captureID) = 0;
  // Archives the open session with only the captures in sent (those the PDF holds); the
  // open session's other captures move on into the fresh session. Returns the fresh one.
  virtual QCoro::Task<CaptureSession> archiveSent(std::string pdfFileName, std::vector<Uuid> sent) = 0;
};

class LedgerAccess {
public:
  virtual ~LedgerAccess() = default;
  virtual QCoro::Task<std::vector<ReturnedDocument>> all() = 0; // newest first
  virtual QCoro::Task<std::string> clipboardText() = 0;         // throws noCommentedReturns
};

class WatcherAccess {
public:
  // Called on any thread with every return the ledger then holds (ReturnLedger::all).
  using OnChange = std::function<void(std::vector<ReturnedDocument> all)>;
  virtual ~WatcherAccess() = default;
  // Calls reach the watcher in the order they are made.
  virtual QCoro::Task<> setRecordUncommented(bool record) = 0;
  virtual QCoro::Task<> updateWatchFolder(std::filesystem::path folder) = 0;
  virtual QCoro::Task<> start(OnChange onChange) = 0;
};

class CaptureAccess {
public:
  virtual ~CaptureAccess() = default;
  // Both may ask the desktop over D-Bus: they run off the main thread.
  virtual QCoro::Task<bool> isScreenRecordingGranted() = 0;
  virtual QCoro::Task<std::string> permissionAdvice() = 0; // ScreenGrabber::permissionAdvice
  virtual QCoro::Task<> clearStoredRefusal() = 0;          // ScreenGrabber::clearStoredRefusal
  virtual QCoro::Task<CapturedImage> capture(CaptureRegion region) = 0;
};

// The region picker: the completion runs once, with a region or nothing; a new request
// first ends a pending one with nothing.
class RegionPicking {
public:
  using Completion = std::function<void(std::optional<CaptureRegion>)>;
  virtual ~RegionPicking() = default;
  virtual void pick(Completion completion) = 0;
};

// The send's work off the main thread, as one job: what earlier sends that died mid-write
// left in the folders goes (LeftoverFiles), the snapshot is composed and published under its
// final name (never replacing a file: a taken name gets the next number), and the published
// file is looked for. Fails with KobaluneError.
struct PublishRequest {
  CaptureSession snapshot;
  std::filesystem::path sessionFolder;
  std::string title;
  std::filesystem::path finalFile; // the name wanted
  bool oneDrive = false;           // decides how a failed publish is reported
  std::vector<std::filesystem::path> leftoverFolders;
};
class PdfPublishing {
public:
  virtual ~PdfPublishing() = default;
  virtual QCoro::Task<PDFComposer::Composed> publish(PublishRequest request) = 0;
  // The leftovers alone, as the start-up clears them. Never fails: a folder that cannot
  // be cleared is logged.
  virtual QCoro::Task<> removeLeftovers(std::vector<std::filesystem::path> folders) = 0;
};

// How a settings write ended: failure is null when it was written.
struct SettingsWrite {
  std::exception_ptr failure;
};

// Writes to the settings, one at a time in the order they are asked for, off the main
// thread: each goes through onto the settings file, which fsyncs. Fails with what the
// store throws (settingsWriteFailed).
class SettingsWriting {
public:
  virtual ~SettingsWriting() = default;
  virtual QCoro::Task<> write(std::function<void(DefaultsStore&)> change) = 0;
  // The same, with the failure handed back instead of thrown.
  QCoro::Task<SettingsWrite> tryWrite(std::function<void(DefaultsStore&)> change);
};

inline QCoro::Task<SettingsWrite> SettingsWriting::tryWrite(std::function<void(DefaultsStore&)> change) {
  auto written = write(std::move(change));
  try {
    co_await std::move(written);
  } catch (...) {
    co_return SettingsWrite{std::current_exception()};
  }
  co_return SettingsWrite{};
}

// Everything the controllers work with. AppControllers shares ownership of all of it.
struct ModelServices {
  // Anything else the services rely on (the X connection, the hot-key service, the file
  // event streams, ...). Declared first: it goes last.
  std::vector<std::shared_ptr<void>> keepAlive;
  std::optional<AppSupportPaths> paths; // always present outside widget tests
  // On the fallback root the output and watch folders are that root's, whatever the
  // settings name: nothing is written outside the private folder.
  bool foldersOnRoot = false;
  std::shared_ptr<SpoolAccess> spool;
  std::shared_ptr<LedgerAccess> ledger;
  std::shared_ptr<WatcherAccess> watcher;
  std::shared_ptr<CaptureAccess> capturer;
  std::shared_ptr<RegionPicking> picker;
  std::shared_ptr<PdfPublishing> composer;
  std::shared_ptr<HotkeyCenter> hotkeys;
  std::shared_ptr<UpdateService> updates; // may be null
  std::shared_ptr<DefaultsStore> defaults;
  std::shared_ptr<SettingsWriting> settings; // writes to defaults
  std::shared_ptr<FileSystem> fileSystem;
  std::shared_ptr<DisplayServices> displays;
  std::shared_ptr<Workspace> workspace;
  std::shared_ptr<ShareService> sharing;
  std::shared_ptr<DeviceChooser> deviceChooser;
  std::shared_ptr<WindowPresenter> windows;
  std::shared_ptr<FolderChooser> folderChooser;
  std::shared_ptr<ScreenClearing> screenClearing; // may be null
  std::string version;                            // the running version, as the panel and Status show it
  // A key combination as this desktop writes it, for status lines.
  std::function<QString(const HotkeyPreference&)> keyText;
  // The status when the desktop gives apps no global hot key: where it binds a command.
  QString noHotkeyStatus;
};

// What the launch decided for this model's start-up.
struct ModelOptions {
  bool armHotkey = true;       // the capture hot key is registered
  bool scheduleUpdates = true; // the update checks are scheduled
};

} // namespace ombrino
