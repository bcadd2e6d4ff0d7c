#pragma once
#include "app/model/MenuIconState.hpp"
#include "core/capture/CaptureRegion.hpp"
#include "core/delivery/SendTransport.hpp"
#include "core/hotkey/HotkeyPreference.hpp"
#include "core/returns/ReturnedDocument.hpp"
#include "core/spool/CaptureSession.hpp"
#include "core/storage/AppSupportPaths.hpp"
#include "core/update/AvailableUpdate.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ombrino {

// The application's one observable state: what the tray icon, the panel, the settings
// window, D-Bus and the command line show. It holds values and what follows from them,
// nothing else: the controllers (AppControllers) change it, and nothing here touches the
// disk. One per process, main thread only. A field's change signal fires only when a
// write changes its value; a derived value signals with its inputs.
class AppModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(ombrino::CaptureSession session READ session NOTIFY sessionChanged)
  Q_PROPERTY(std::optional<ombrino::CaptureRegion> region READ region NOTIFY regionChanged)
  Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY screenRecordingGrantedChanged)
  Q_PROPERTY(std::vector<ombrino::ReturnedDocument> allReturns READ allReturns NOTIFY allReturnsChanged)
  Q_PROPERTY(
      std::vector<ombrino::ReturnedDocument> commentedReturns READ commentedReturns NOTIFY commentedReturnsChanged)
  Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
  Q_PROPERTY(QString updateStatus READ updateStatus NOTIFY updateStatusChanged)
  Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
  Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)
  Q_PROPERTY(QString outboxDisplayName READ outboxDisplayName NOTIFY outboxDisplayNameChanged)
  Q_PROPERTY(QString watchFolderDisplayName READ watchFolderDisplayName NOTIFY watchFolderDisplayNameChanged)
  Q_PROPERTY(ombrino::SendTransport transport READ transport NOTIFY transportChanged)
  Q_PROPERTY(QString resolvedOneDriveFolderPath READ resolvedOneDriveFolderPath NOTIFY resolvedOneDriveFolderChanged)
  Q_PROPERTY(QString outboxPath READ outboxPath NOTIFY outboxURLChanged)
  Q_PROPERTY(QString watchFolderPath READ watchFolderPath NOTIFY watchFolderURLChanged)
  Q_PROPERTY(QString lastComposedPDFPath READ lastComposedPDFPath NOTIFY lastComposedPDFURLChanged)
  Q_PROPERTY(ombrino::HotkeyPreference captureHotkey READ captureHotkey NOTIFY captureHotkeyChanged)
  Q_PROPERTY(std::optional<ombrino::AvailableUpdate> updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
  Q_PROPERTY(bool isCheckingForUpdates READ isCheckingForUpdates NOTIFY isCheckingForUpdatesChanged)
  Q_PROPERTY(QString appVersion READ appVersion NOTIFY appVersionChanged)
  Q_PROPERTY(QString previousVersion READ previousVersion NOTIFY previousVersionChanged)
  Q_PROPERTY(qint64 reconcileGeneration READ reconcileGeneration NOTIFY reconcileGenerationChanged)
  Q_PROPERTY(ombrino::MenuIconState iconState READ iconState NOTIFY iconStateChanged)
  Q_PROPERTY(bool canRevealLastPDF READ canRevealLastPDF NOTIFY canRevealLastPDFChanged)

public:
  // Placeholder state: an empty open session, no region, permission granted, no folders.
  explicit AppModel(QObject* parent = nullptr);
  ~AppModel() override;

  // --- State ----------------------------------------------------------------------------
  const CaptureSession& session() const { return session_; }
  const std::optional<CaptureRegion>& region() const { return region_; }
  bool screenRecordingGranted() const { return screenRecordingGranted_; }
  const std::vector<ReturnedDocument>& allReturns() const { return allReturns_; } // newest first
  QString statusLine() const { return statusLine_; }                              // null when there is none
  QString updateStatus() const { return updateStatus_; }                          // null when there is none
  bool isCapturing() const { return isCapturing_; }
  bool isSending() const { return isSending_; }
  QString outboxDisplayName() const { return outboxDisplayName_; }
  QString watchFolderDisplayName() const { return watchFolderDisplayName_; }
  SendTransport transport() const { return transport_; }
  const std::optional<std::filesystem::path>& resolvedOneDriveFolder() const { return resolvedOneDriveFolder_; }
  const std::filesystem::path& outboxURL() const { return outboxURL_; }
  const std::filesystem::path& watchFolderURL() const { return watchFolderURL_; }
  const std::optional<std::filesystem::path>& lastComposedPDFURL() const { return lastComposedPDFURL_; }
  // The PDF "Reveal last PDF" shows: the last one composed while it exists, else the
  // newest Ombrino PDF in the output folder. Looked up on a worker (WorkspaceController).
  const std::optional<std::filesystem::path>& revealablePDFURL() const { return revealablePDFURL_; }
  const HotkeyPreference& captureHotkey() const { return captureHotkey_; }
  // Whether this app holds the capture combination (grabbed, or bound by the desktop for
  // it); not when another app has it or the desktop gives apps no global keys.
  bool captureHotkeyOwned() const { return captureHotkeyOwned_; }
  // Where this desktop binds a key to `ombrino capture`, when it gives apps no global
  // keys; empty where it does.
  const QString& noGlobalHotkey() const { return noGlobalHotkey_; }
  const std::optional<AvailableUpdate>& updateAvailable() const { return updateAvailable_; }
  bool isCheckingForUpdates() const { return isCheckingForUpdates_; }
  QString appVersion() const { return appVersion_; }           // empty until known
  QString previousVersion() const { return previousVersion_; } // null when there is none
  qint64 reconcileGeneration() const { return reconcileGeneration_; }
  // The storage folders; the placeholder model has none.
  const std::optional<AppSupportPaths>& paths() const { return paths_; }

  // --- Derived ----------------------------------------------------------------------------
  std::vector<ReturnedDocument> commentedReturns() const; // the commented of allReturns, in its order
  // The same paths as text for display; empty when absent.
  QString resolvedOneDriveFolderPath() const;
  QString outboxPath() const;
  QString watchFolderPath() const;
  QString lastComposedPDFPath() const;
  MenuIconState iconState() const;
  bool canRevealLastPDF() const { return revealablePDFURL_.has_value(); }

  // --- Writes -------------------------------------------------------------------------------
  // Each stores silently when the value is unchanged and signals otherwise.
  void setSession(CaptureSession session);
  void setRegion(std::optional<CaptureRegion> region);
  void setScreenRecordingGranted(bool granted);
  void setAllReturns(std::vector<ReturnedDocument> returns);
  void setStatus(std::optional<QString> text);
  void setUpdateStatus(std::optional<QString> text);
  void setIsCapturing(bool capturing);
  void setIsSending(bool sending);
  void setTransport(SendTransport transport);
  void setResolvedOneDriveFolder(std::optional<std::filesystem::path> folder);
  void setOutboxURL(std::filesystem::path folder);
  void setWatchFolderURL(std::filesystem::path folder);
  void setOutboxDisplayName(QString name);
  void setWatchFolderDisplayName(QString name);
  void setLastComposedPDFURL(std::optional<std::filesystem::path> file);
  void setRevealablePDFURL(std::optional<std::filesystem::path> file);
  void setCaptureHotkey(HotkeyPreference preference);
  void setCaptureHotkeyOwned(bool owned);
  void setNoGlobalHotkey(QString whereToBind);
  void setUpdateAvailable(std::optional<AvailableUpdate> update);
  void setIsCheckingForUpdates(bool checking);
  void setAppVersion(QString version);
  void setPreviousVersion(QString version);
  void setReconcileGeneration(qint64 generation);
  void setPaths(std::optional<AppSupportPaths> paths) { paths_ = std::move(paths); }

  // Standing notices stay in front of a watcher failure, which would otherwise hide them:
  // that captures will not persist (the fallback storage root), and that the hot key does
  // not work. Each is shown when set; an empty one is none.
  void setStorageNotice(QString notice);
  void setHotkeyNotice(QString notice);
  void setWatcherFailure(const QString& text);

signals:
  void sessionChanged();
  void regionChanged();
  void screenRecordingGrantedChanged();
  void allReturnsChanged();
  void commentedReturnsChanged();
  void statusLineChanged();
  void updateStatusChanged();
  void isCapturingChanged();
  void isSendingChanged();
  void outboxDisplayNameChanged();
  void watchFolderDisplayNameChanged();
  void transportChanged();
  void resolvedOneDriveFolderChanged();
  void outboxURLChanged();
  void watchFolderURLChanged();
  void lastComposedPDFURLChanged();
  void revealablePDFURLChanged();
  void captureHotkeyChanged();
  void updateAvailableChanged();
  void isCheckingForUpdatesChanged();
  void appVersionChanged();
  void previousVersionChanged();
  void reconcileGenerationChanged();
  void iconStateChanged();
  void canRevealLastPDFChanged();

private:
  std::optional<AppSupportPaths> paths_;
  QString storageNotice_;
  QString hotkeyNotice_;

  CaptureSession session_;
  std::optional<CaptureRegion> region_;
  bool screenRecordingGranted_ = true;
  std::vector<ReturnedDocument> allReturns_;
  QString statusLine_;
  QString updateStatus_;
  bool isCapturing_ = false;
  bool isSending_ = false;
  QString outboxDisplayName_;
  QString watchFolderDisplayName_;
  SendTransport transport_ = SendTransport::airDrop;
  std::optional<std::filesystem::path> resolvedOneDriveFolder_;
  std::filesystem::path outboxURL_;
  std::filesystem::path watchFolderURL_;
  std::optional<std::filesystem::path> lastComposedPDFURL_;
  std::optional<std::filesystem::path> revealablePDFURL_;
  HotkeyPreference captureHotkey_;
  bool captureHotkeyOwned_ = true;
  QString noGlobalHotkey_;
  std::optional<AvailableUpdate> updateAvailable_;
  bool isCheckingForUpdates_ = false;
  QString appVersion_;
  QString previousVersion_;
  qint64 reconcileGeneration_ = 0;
};

} // namespace ombrino
