/*
 * Wraps the blocking core services in awaitable tasks for the main thread. The spool, ledger and
 * settings go through one SerialExecutor each, so each service's calls run one at a time in the
 * order they were made. Capturer and PDF calls go to the shared worker threads, so they can
 * overlap. The watcher reports through callbacks, which a Completion turns into an awaited end
 * that rethrows a failure. PDF publishing first removes leftovers, then composes, then checks that
 * the file exists, and turns its failures into KobaluneErrors.
 */
#include "app/model/CoreServices.hpp"

#include "core/base/KobaluneError.hpp"
#include "core/capture/ScreenCapturer.hpp"
#include "core/delivery/LeftoverFiles.hpp"
#include "core/ports/DefaultsStore.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/ports/Log.hpp"
#include "core/returns/ReturnLedger.hpp"
#include "core/returns/ReturnWatcher.hpp"
#include "core/spool/SpoolStore.hpp"

namespace ombrino {

// The lambdas hold the services by shared pointer: a call handed over before the model
// went away still finds its service alive.

QCoro::Task<CaptureSession> SerialSpool::currentSession() {
  // Runs on the spool's serial executor, after every spool call made before it.
  return executor_.run([store = store_] { return store->currentSession(); });
}

QCoro::Task<Capture> SerialSpool::append(CapturedImage image, Instant capturedAt) {
  // The image is moved into the job, and only its fields reach the store.
  return executor_.run([store = store_, image = std::move(image), capturedAt] {
    return store->append(image.pngData, image.pixelWidth, image.pixelHeight, image.scale, capturedAt);
  });
}

QCoro::Task<CaptureSession> SerialSpool::remove(Uuid captureID) {
  return executor_.run([store = store_, captureID] { return store->remove(captureID); });
}

QCoro::Task<CaptureSession> SerialSpool::archiveSent(std::string pdfFileName, std::vector<Uuid> sent) {
  // Archiving and reading the session back are one job, so no other spool call runs between them.
  return executor_.run([store = store_, pdfFileName = std::move(pdfFileName), sent = std::move(sent)] {
    store->archiveSent(pdfFileName, sent);
    return store->currentSession();
  });
}

QCoro::Task<std::vector<ReturnedDocument>> SerialLedger::all() {
  return executor_.run([ledger = ledger_] { return ledger->all(); });
}

QCoro::Task<std::string> SerialLedger::clipboardText() {
  return executor_.run([ledger = ledger_] { return ledger->clipboardText(); });
}

QCoro::Task<> AwaitedWatcher::setRecordUncommented(bool record) {
  // Nothing is handed to a thread; the task is already finished when first awaited.
  watcher_->setRecordUncommented(record); // a flag the next scan reads
  co_return;
}

QCoro::Task<> AwaitedWatcher::updateWatchFolder(std::filesystem::path folder) {
  Completion done;
  // The Completion's callback may be called on any thread; the wait resumes on the main thread and
  // rethrows any failure.
  watcher_->updateWatchFolderThen(folder, done.callback());
  co_await done.wait();
}

QCoro::Task<> AwaitedWatcher::start(OnChange onChange) {
  Completion done;
  // The documents the watcher passes are ignored: onChange always gets the ledger's full list,
  // read again.
  watcher_->startThen([ledger = ledger_, onChange = std::move(onChange)](
                          const std::vector<ReturnedDocument>&) { onChange(ledger->all()); },
                      done.callback());
  co_await done.wait();
}

QCoro::Task<> SerialSettings::write(std::function<void(DefaultsStore&)> change) {
  // Settings writes share one executor, so they land in the order they were asked for.
  return executor_.run([store = store_, change = std::move(change)] { change(*store); });
}

QCoro::Task<bool> BackgroundCapturer::isScreenRecordingGranted() {
  // The capturer calls run on the shared worker threads, so two of them may run at once.
  return runInBackground([capturer = capturer_] { return capturer->isScreenRecordingGranted(); });
}

QCoro::Task<std::string> BackgroundCapturer::permissionAdvice() {
  return runInBackground([capturer = capturer_] { return capturer->permissionAdvice(); });
}

QCoro::Task<> BackgroundCapturer::clearStoredRefusal() {
  return runInBackground([capturer = capturer_] { capturer->clearStoredRefusal(); });
}

QCoro::Task<CapturedImage> BackgroundCapturer::capture(CaptureRegion region) {
  return runInBackground([capturer = capturer_, region] { return capturer->capture(region); });
}

PDFComposer::Composed composeAndPublishNow(const PublishRequest& request, PdfAccess pdf) {
  const PdfModule* module = nullptr;
  // A failure to reach the PDF module becomes a pdfCompositionFailed carrying its message.
  try {
    module = &pdf();
  } catch (const std::exception& e) {
    throw KobaluneError::pdfCompositionFailed(e.what());
  }
  try {
    return module->composeNew(
        request.snapshot, [&](const Capture& capture) { return request.sessionFolder / capture.fileName; },
        request.title, request.finalFile);
  } catch (const PDFComposer::PublishFailed&) {
    // A publish failure becomes a OneDrive-folder error only when the target is a OneDrive folder;
    // otherwise it is rethrown as it was.
    if (request.oneDrive) throw KobaluneError::oneDriveFolderUnavailable(request.finalFile.parent_path().string());
    throw;
  }
}

namespace {
void removeLeftoversNow(const std::vector<std::filesystem::path>& folders) {
  // Each folder is tried on its own: a failure is logged and the loop goes on to the next folder.
  for (const auto& folder : folders) {
    try {
      LeftoverFiles::removeFrom(folder);
    } catch (const std::exception& e) { // never worth failing a send or the start for
      Log::error("files", "Could not remove the leftovers of earlier sends in " + folder.string() + ": " + e.what());
    }
  }
}

// An error while looking counts as absent, so publish reports the file as missing rather than the
// error itself.
bool isThere(FileSystem& fileSystem, const std::filesystem::path& file) {
  try {
    return fileSystem.exists(file);
  } catch (const std::exception& e) {
    Log::error("files", "Could not look for " + file.string() + ": " + e.what());
    return false;
  }
}
} // namespace

QCoro::Task<PDFComposer::Composed> BackgroundPdfPublisher::publish(PublishRequest request) {
  return runInBackground([request = std::move(request), pdf = pdf_, fileSystem = fileSystem_] {
    // Leftovers go first, and their failures never stop the send.
    removeLeftoversNow(request.leftoverFolders);
    auto published = composeAndPublishNow(request, pdf);
    // A sync client or a full disk may take the file as it lands.
    if (!isThere(*fileSystem, published.file)) {
      if (request.oneDrive) throw KobaluneError::oneDriveFolderUnavailable(request.finalFile.parent_path().string());
      throw KobaluneError::pdfCompositionFailed("the PDF was not written to disk");
    }
    return published;
  });
}

// Runs on the shared worker threads rather than in order with the spool.
QCoro::Task<> BackgroundPdfPublisher::removeLeftovers(std::vector<std::filesystem::path> folders) {
  return runInBackground([folders = std::move(folders)] { removeLeftoversNow(folders); });
}

} // namespace ombrino
