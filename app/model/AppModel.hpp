#pragma once
#include "app/model/MenuIconState.hpp"
#include "app/model/ModelServices.hpp"
#include "app/model/SendFlow.hpp"
#include "app/update/UpdateChecker.hpp"
#include "core/capture/CaptureRegion.hpp"
#include "core/delivery/SendTransport.hpp"
#include "core/hotkey/HotkeyPreference.hpp"
#include "core/returns/ReturnedDocument.hpp"
#include "core/spool/CaptureSession.hpp"

#include <QObject>
#include <QRect>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrino {

// The application's one observable model: what the tray icon, the panel, the settings
// window, D-Bus and the command line show, and every command they issue. One per process,
// main thread only. A field's change signal fires only when a write changes its value.
// Commands never throw: each outcome ends in statusLine.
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
  Q_PROPERTY(qint64 reconcileGeneration READ reconcileGeneration NOTIFY reconcileGenerationChanged)
  Q_PROPERTY(ombrino::MenuIconState iconState READ iconState NOTIFY iconStateChanged)
  Q_PROPERTY(bool canRevealLastPDF READ canRevealLastPDF NOTIFY canRevealLastPDFChanged)

public:
  // Builds the model on its services and reads the initial state: the stored region,
  // the permission, the effective folders and transport, the OneDrive folder, the hot key.
  explicit AppModel(ModelServices services, QObject* parent = nullptr);
  ~AppModel() override;

  // --- Observable state -------------------------------------------------------------
  const CaptureSession& session() const { return session_; }
  const std::optional<CaptureRegion>& region() const { return region_; }
  bool screenRecordingGranted() const { return screenRecordingGranted_; }
  const std::vector<ReturnedDocument>& allReturns() const { return allReturns_; }
  const std::vector<ReturnedDocument>& commentedReturns() const { return commentedReturns_; }
  QString statusLine() const { return statusLine_; }     // null when there is none
  QString updateStatus() const { return updateStatus_; } // null when there is none
  bool isCapturing() const { return isCapturing_; }
  bool isSending() const { return isSending_; }
  QString outboxDisplayName() const { return outboxDisplayName_; }
  QString watchFolderDisplayName() const { return watchFolderDisplayName_; }
  SendTransport transport() const { return transport_; }
  const std::optional<std::filesystem::path>& resolvedOneDriveFolder() const { return resolvedOneDriveFolder_; }
  const std::filesystem::path& outboxURL() const { return outboxURL_; }
  const std::filesystem::path& watchFolderURL() const { return watchFolderURL_; }
  const std::optional<std::filesystem::path>& lastComposedPDFURL() const { return lastComposedPDFURL_; }
  // The same paths as text for display; empty when absent.
  QString resolvedOneDriveFolderPath() const;
  QString outboxPath() const;
  QString watchFolderPath() const;
  QString lastComposedPDFPath() const;
  const HotkeyPreference& captureHotkey() const { return captureHotkey_; }
  const std::optional<AvailableUpdate>& updateAvailable() const { return updateAvailable_; }
  bool isCheckingForUpdates() const { return isCheckingForUpdates_; }
  qint64 reconcileGeneration() const { return reconcileGeneration_; }

  // Derived on every read.
  MenuIconState iconState() const;
  bool canRevealLastPDF() const;
  std::optional<std::filesystem::path> newestOutboxOmbrinoPDF() const;
  std::optional<std::filesystem::path> revealablePDFURL() const;
  QString appVersion() const;
  virtual QString previousVersion() const; // null when there is none

  // The storage folders; the placeholder model has none.
  const std::optional<AppSupportPaths>& paths() const { return services_.paths; }

  // --- Commands -----------------------------------------------------------------------
  // Start-up sequence: region, open session, returns, outbox, OneDrive folder, watcher,
  // hot key and the update schedule. Runs once; never fails.
  virtual QCoro::Task<> bootstrap();

  virtual QCoro::Task<> captureNow();
  virtual QCoro::Task<> rePickRegion();
  virtual QCoro::Task<> removeCapture(Uuid captureID);
  virtual QCoro::Task<> copyCommentedLinks();
  // anchor: where the device chooser of a nearby share attaches (global screen
  // coordinates); a null rectangle puts it at the pointer.
  virtual QCoro::Task<> send(QRect anchor = {});
  virtual QCoro::Task<> chooseWatchFolder();
  virtual QCoro::Task<> chooseOutboxFolder();
  virtual QCoro::Task<> chooseOneDriveFolder();

  virtual void chooseTransport(SendTransport transport);
  virtual void openSpoolFolder();
  virtual void openScreenRecordingSettings();
  virtual void revealLastPDF();
  virtual void revealFile(const std::filesystem::path& file); // e.g. a returned document
  virtual void openFile(const std::filesystem::path& file);
  // Makes the stored capture combination live, or puts the previous one back.
  virtual void reRegisterHotkey();
  // Stores a newly recorded combination, then reRegisterHotkey().
  virtual void changeCaptureHotkey(const HotkeyPreference& preference);
  virtual void checkForUpdates();
  virtual void installUpdate();
  virtual void revertToPreviousVersion();
  virtual void presentSettingsWindow();
  virtual void quit();

public slots:
  // Fire-and-forget forms of the awaitable commands, for buttons and menu actions.
  void startCaptureNow() { (void)captureNow(); }
  void startRePickRegion() { (void)rePickRegion(); }
  void startRemoveCapture(ombrino::Uuid captureID) { (void)removeCapture(captureID); }
  void startCopyCommentedLinks() { (void)copyCommentedLinks(); }
  void startSend(QRect anchor = {}) { (void)send(anchor); }
  void startChooseWatchFolder() { (void)chooseWatchFolder(); }
  void startChooseOutboxFolder() { (void)chooseOutboxFolder(); }
  void startChooseOneDriveFolder() { (void)chooseOneDriveFolder(); }

signals:
  void sessionChanged();
  void regionChanged();
  void regionPicked(); // rePickRegion stored a region (it may equal the previous one)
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
  void captureHotkeyChanged();
  void updateAvailableChanged();
  void isCheckingForUpdatesChanged();
  void reconcileGenerationChanged();
  void iconStateChanged();
  void canRevealLastPDFChanged();

protected:
  // A model with no services and placeholder state, for widget tests (FakeAppModel).
  explicit AppModel(QObject* parent = nullptr);

  // Each stores silently when the value is unchanged and signals otherwise; the derived
  // iconState and canRevealLastPDF signal with their inputs.
  void setSession(CaptureSession session);
  void setRegion(std::optional<CaptureRegion> region);
  void setScreenRecordingGranted(bool granted);
  void setAllReturns(std::vector<ReturnedDocument> returns);
  void setCommentedReturns(std::vector<ReturnedDocument> returns);
  void setStatus(std::optional<QString> text);
  void setStatusLine(std::optional<QString> text) { setStatus(std::move(text)); }
  void setUpdateStatus(std::optional<QString> text);
  void setIsCapturing(bool capturing);
  void setIsSending(bool sending);
  void setOutboxDisplayName(QString name);
  void setWatchFolderDisplayName(QString name);
  void setTransport(SendTransport transport);
  void setResolvedOneDriveFolder(std::optional<std::filesystem::path> folder);
  void setOutboxURL(std::filesystem::path folder);
  void setWatchFolderURL(std::filesystem::path folder);
  void setLastComposedPDFURL(std::optional<std::filesystem::path> file);
  void setCaptureHotkey(HotkeyPreference preference);
  void setUpdateAvailable(std::optional<AvailableUpdate> update);
  void setIsCheckingForUpdates(bool checking);
  void setReconcileGeneration(qint64 generation);

  // The send's steps, for tests and the D-Bus service's headless use.
  QCoro::Task<ComposedSend> composePDFForSend(std::filesystem::path destination, SendTransport transport);
  // Archives the captures the PDF holds and shows the fresh session. True when archived.
  QCoro::Task<bool> handleDidShareItems(ComposedSend composed);
  void handleDidFailToShareItems(const std::string& fileName);

private:
  friend struct ModelLaunch; // says when the model runs on the fallback storage root

  QCoro::Task<std::optional<CaptureRegion>> pickRegion();
  void persistRegion(const CaptureRegion& region);
  QCoro::Task<> reloadReturns();
  std::function<void()> captureHandler();
  bool isDiagnosticLaunch() const;
  std::optional<std::filesystem::path> locateOneDriveFolder() const;
  void showFolders(const std::filesystem::path& outbox, const std::filesystem::path& watch);
  QCoro::Task<bool> shareComposed(ComposedSend composed, QRect anchor);
  // The leftover temporary files of earlier sends, from the output and OneDrive folders.
  QCoro::Task<> removeLeftovers();
  void startReconcile(std::optional<bool> recordUncommented, std::filesystem::path folder, QString successText);
  QCoro::Task<> reconcile(qint64 generation, std::optional<bool> recordUncommented, std::filesystem::path folder,
                          QString successText, OneShot<bool> done);
  QCoro::Task<> switchWatchFolder(std::filesystem::path folder);
  // On the fallback root the storage notice stays in front of watcher failures, which
  // would otherwise hide that captures will not persist.
  void setStorageNotice(QString notice);
  void setWatcherFailure(std::exception_ptr failure, const char* fallback);

  ModelServices services_;
  QString storageNotice_;
  // Finishes when the latest transport or OneDrive-folder change has reached the watcher.
  std::optional<OneShot<bool>> pendingReconcile_;

  CaptureSession session_;
  std::optional<CaptureRegion> region_;
  bool screenRecordingGranted_ = true;
  std::vector<ReturnedDocument> allReturns_;
  std::vector<ReturnedDocument> commentedReturns_;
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
  HotkeyPreference captureHotkey_;
  std::optional<AvailableUpdate> updateAvailable_;
  bool isCheckingForUpdates_ = false;
  qint64 reconcileGeneration_ = 0;
};

} // namespace ombrino
