#pragma once
#include "app/model/Async.hpp"
#include "app/model/ModelServices.hpp"
#include "app/pdf/PdfModule.hpp"

#include <memory>

namespace ombrino {

class ReturnLedger;
class ReturnWatcher;
class ScreenCapturer;
class SpoolStore;

// The model's ports realised by the core services. The spool and the ledger each run on
// a serial executor of their own, the watcher on its own worker thread, so calls keep their order and the
// main thread only awaits; the screenshot and the PDF run on worker threads.

class SerialSpool final : public SpoolAccess {
public:
  explicit SerialSpool(std::shared_ptr<SpoolStore> store) : store_(std::move(store)) {}
  QCoro::Task<CaptureSession> currentSession() override;
  QCoro::Task<Capture> append(CapturedImage image, Instant capturedAt) override;
  QCoro::Task<CaptureSession> remove(Uuid captureID) override;
  QCoro::Task<CaptureSession> archiveSent(std::string pdfFileName, std::vector<Uuid> sent) override;

private:
  std::shared_ptr<SpoolStore> store_;
  SerialExecutor executor_;
};

class SerialLedger final : public LedgerAccess {
public:
  explicit SerialLedger(std::shared_ptr<ReturnLedger> ledger) : ledger_(std::move(ledger)) {}
  QCoro::Task<std::vector<ReturnedDocument>> all() override;
  QCoro::Task<std::string> clipboardText() override;

private:
  std::shared_ptr<ReturnLedger> ledger_;
  SerialExecutor executor_;
};

// The watcher on its own worker thread, the one place its calls run, in the order they are
// made; the main thread awaits them there. Each report hands over the ledger's whole list.
class AwaitedWatcher final : public WatcherAccess {
public:
  AwaitedWatcher(std::shared_ptr<ReturnWatcher> watcher, std::shared_ptr<ReturnLedger> ledger)
      : watcher_(std::move(watcher)), ledger_(std::move(ledger)) {}
  QCoro::Task<> setRecordUncommented(bool record) override;
  QCoro::Task<> updateWatchFolder(std::filesystem::path folder) override;
  QCoro::Task<> start(OnChange onChange) override;

private:
  std::shared_ptr<ReturnWatcher> watcher_;
  std::shared_ptr<ReturnLedger> ledger_;
};

// One executor for every settings write: the store is safe to share between threads (a
// mutex), but writes handed to the shared pool could land in another order than asked.
class SerialSettings final : public SettingsWriting {
public:
  explicit SerialSettings(std::shared_ptr<DefaultsStore> store) : store_(std::move(store)) {}
  QCoro::Task<> write(std::function<void(DefaultsStore&)> change) override;

private:
  std::shared_ptr<DefaultsStore> store_;
  SerialExecutor executor_;
};

class BackgroundCapturer final : public CaptureAccess {
public:
  explicit BackgroundCapturer(std::shared_ptr<ScreenCapturer> capturer) : capturer_(std::move(capturer)) {}
  QCoro::Task<bool> isScreenRecordingGranted() override;
  QCoro::Task<std::string> permissionAdvice() override;
  QCoro::Task<> clearStoredRefusal() override;
  QCoro::Task<CapturedImage> capture(CaptureRegion region) override;

private:
  std::shared_ptr<ScreenCapturer> capturer_;
};

class BackgroundPdfPublisher final : public PdfPublishing {
public:
  BackgroundPdfPublisher(PdfAccess pdf, std::shared_ptr<FileSystem> fileSystem)
      : pdf_(pdf), fileSystem_(std::move(fileSystem)) {}
  QCoro::Task<PDFComposer::Composed> publish(PublishRequest request) override;
  QCoro::Task<> removeLeftovers(std::vector<std::filesystem::path> folders) override;

private:
  PdfAccess pdf_;
  std::shared_ptr<FileSystem> fileSystem_;
};

// Composes the snapshot and publishes it under request.finalFile or the next free
// numbered name; blocks. A OneDrive publish that cannot be completed fails with
// oneDriveFolderUnavailable for the folder. Once the PDF has its name, a folder that
// cannot be synced is only logged: the send has succeeded. A PDF module that does not
// load fails it with pdfCompositionFailed and the loader's reason.
PDFComposer::Composed composeAndPublishNow(const PublishRequest& request, PdfAccess pdf);

} // namespace ombrino
