/*
 * The AppModel side of sending the open session, in a chain of awaits. It skips the call when the
 * session is empty or a send is running, then waits for a pending folder switch to reach the
 * watcher. It settles the destination (the outbox, or a OneDrive folder that passed every check),
 * clears leftovers and composes the PDF. A OneDrive send archives straight away; otherwise the PDF
 * goes through a KDE Connect share and is archived only when that is accepted. After each await a
 * QPointer check ends the coroutine if the model was destroyed meanwhile, and each outcome is told
 * through setStatus.
 */
#include "app/model/AppModel.hpp"

#include "app/model/StatusText.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/delivery/OneDriveLocator.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "core/pdf/PDFComposer.hpp"
#include "core/ports/FileSystem.hpp"

#include <QPointer>

#include <algorithm>

namespace ombrino {
namespace fs = std::filesystem;

namespace {
// Said after the page count when unreadable captures were left out of the PDF.
QString leftOutText(int64_t leftOut) {
  // Zero or a negative count adds nothing; 1 gives " 1 capture could not be read and was left
  // out.", 3 gives the plural sentence.
  if (leftOut <= 0) return {};
  return " " + QString::number(leftOut) +
         (leftOut == 1 ? " capture could not be read and was left out."
                       : " captures could not be read and were left out.");
}
} // namespace

// Both folders and both shown names change together; a OneDrive send passes the same folder twice,
// so outbox and watch folder point at one place.
void AppModel::showFolders(const fs::path& outbox, const fs::path& watch) {
  setOutboxURL(outbox);
  setWatchFolderURL(watch);
  setOutboxDisplayName(status::folderName(outbox));
  setWatchFolderDisplayName(status::folderName(watch));
}

QCoro::Task<> AppModel::send(QRect anchor) {
  // A second send while one runs, or a send of an empty session, returns without a word.
  if (session_.isEmpty() || isSending_) co_return;
  // self becomes null if the model is destroyed while this coroutine is suspended; each later "if
  // (!self)" stops before touching members.
  QPointer<AppModel> self(this);
  setIsSending(true);

  // A switch made just before must reach the watcher before a new PDF appears, or the
  // watcher could take the fresh, unmarked PDF for a returned copy.
  if (pendingReconcile_) {
    co_await pendingReconcile_->wait();
    if (!self) co_return;
  }

  auto& defaults = *services_.defaults;
  auto& fileSystem = *services_.fileSystem;
  const auto transport = TransportSettings::transport(defaults);
  fs::path destination = outboxURL_;
  // The OneDrive folder is used only when it is found, is a writable directory and takes the write
  // probe; any failed check ends the send with a status.
  if (transport == SendTransport::oneDrive) {
    auto folder = locateOneDriveFolder();
    if (folder && OneDriveLocator::isWritableDirectory(*folder, fileSystem) &&
        OneDriveLocator::probeWritable(*folder, fileSystem)) {
      setResolvedOneDriveFolder(folder);
      // The folders and the watcher are repointed only when either differs; a watcher that cannot
      // follow is ignored so the PDF still goes out.
      if (outboxURL_ != *folder || watchFolderURL_ != *folder) {
        showFolders(*folder, *folder);
        try {
          co_await services_.watcher->updateWatchFolder(*folder);
        } catch (...) {}
        if (!self) co_return;
      }
      destination = *folder;
    } else {
      // The message names what the user can check: a folder found on a second look, else the
      // stored path, else the fixed text.
      std::string shown = "no OneDrive folder found";
      if (auto again = locateOneDriveFolder())
        shown = again->string();
      else if (auto stored = TransportSettings::storedOneDriveFolderPath(defaults))
        shown = *stored;
      setResolvedOneDriveFolder(std::nullopt);
      setStatus(status::text(KobaluneError::oneDriveFolderUnavailable(shown).errorDescription()));
      setIsSending(false);
      co_return;
    }
  }

  // Earlier temporary files are cleared before composing; failures there are swallowed inside
  // removeLeftovers.
  co_await removeLeftovers();
  if (!self) co_return;

  // The failure is kept and handled after the self check, so a model destroyed during composition
  // is never written to.
  std::optional<ComposedSend> composed;
  std::exception_ptr failure;
  try {
    composed = co_await composePDFForSend(destination, transport);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    setStatus(status::errorText(failure, "The PDF could not be built."));
    setIsSending(false);
    co_return;
  }

  // Writing into the OneDrive folder is itself the delivery, so archiving follows with no share
  // step.
  if (transport == SendTransport::oneDrive) {
    const bool archived = co_await handleDidShareItems(*composed);
    if (!self) co_return;
    if (archived)
      setStatus("Saved to OneDrive — " + status::pages(composed->pageCount) + ". Open it in Files on your iPad." +
                leftOutText(composed->leftOut));
    else // the PDF is out; the captures must not look sent
      setStatus("Saved to OneDrive as " + status::text(composed->fileName) +
                ", but the session could not be archived: your captures are still here.");
    setIsSending(false);
    co_return;
  }

  // False when no device is available, the user cancels the chooser or the service does not accept
  // the file.
  const bool shared = co_await shareComposed(*composed, anchor);
  if (!self) co_return;
  if (shared) {
    const bool archived = co_await handleDidShareItems(*composed);
    if (!self) co_return;
    if (!archived) // delivered: the captures must not look unsent, nor sent and gone
      setStatus("Sent with KDE Connect as " + status::text(composed->fileName) +
                ", but the session could not be archived: your captures are still here.");
  } else {
    // Not shared: the captures stay in the session and the PDF stays in the outbox.
    handleDidFailToShareItems(composed->fileName);
  }
  setIsSending(false);
}

QCoro::Task<> AppModel::removeLeftovers() {
  if (!services_.composer) co_return;
  std::vector<fs::path> folders{outboxURL_};
  // The OneDrive folder is added only when it differs from the outbox, so no folder is cleaned
  // twice.
  if (resolvedOneDriveFolder_ && *resolvedOneDriveFolder_ != outboxURL_) folders.push_back(*resolvedOneDriveFolder_);
  try {
    co_await services_.composer->removeLeftovers(std::move(folders));
  } catch (...) {} // never worth failing a send or the start for
}

QCoro::Task<bool> AppModel::shareComposed(ComposedSend composed, QRect anchor) {
  QPointer<AppModel> self(this);
  std::vector<ShareDevice> devices;
  if (services_.sharing && services_.deviceChooser) devices = co_await services_.sharing->availableDevices();
  // No chooser, no service or no reachable device all come out as an empty list, which reads as a
  // share that did not happen.
  if (!self || devices.empty()) co_return false; // KDE Connect is not available
  // The session's callback resolves finished once, and this coroutine resumes with that outcome.
  OneShot<bool> finished;
  ShareSession::start(services_.sharing, services_.deviceChooser, std::move(devices), composed.fileURL, anchor,
                      [finished](bool shared) { finished.resolve(shared); });
  co_return co_await finished.wait();
}

QCoro::Task<ComposedSend> AppModel::composePDFForSend(fs::path destination, SendTransport transport) {
  QPointer<AppModel> self(this);
  // The session is copied so captures added during composition change neither the request nor the
  // left-out count.
  const CaptureSession snapshot = session_;
  PublishRequest request{snapshot, services_.paths->sessionDirectory(snapshot.id),
                         "Ombrino – " + DubaiTime::stamp(snapshot.createdAt), destination / PDFComposer::fileName(),
                         transport == SendTransport::oneDrive};
  const auto published = co_await services_.composer->composeAndPublish(request);
  // Throwing here lands in send's catch, whose self check then ends the send quietly.
  if (!self) throw KobaluneError::pdfCompositionFailed("the application is quitting");

  // A failing existence check counts as a missing file.
  bool present = false;
  try {
    present = services_.fileSystem->exists(published.file);
  } catch (...) {}
  if (!present) {
    // For OneDrive a missing PDF is reported as an unavailable folder, naming the destination.
    if (transport == SendTransport::oneDrive) throw KobaluneError::oneDriveFolderUnavailable(destination.string());
    throw KobaluneError::pdfCompositionFailed("the PDF was not written to disk");
  }
  // The left-out count is snapshot captures minus pages: 5 captures and 4 pages give 1.
  setLastComposedPDFURL(published.file);
  // Only what the PDF holds counts as sent: a capture left out stays in the open session.
  co_return ComposedSend{published.file.filename().string(), published.file, published.pageCount, published.pages,
                         int64_t(snapshot.captures.size()) - published.pageCount};
}

QCoro::Task<bool> AppModel::handleDidShareItems(ComposedSend composed) {
  QPointer<AppModel> self(this);
  // Captures removed during the send are not archived; none that arrived is.
  const bool anySentLeft = std::any_of(session_.captures.begin(), session_.captures.end(), [&](const Capture& c) {
    return std::find(composed.sent.begin(), composed.sent.end(), c.id) != composed.sent.end();
  });
  const QString sentText = "Sent — " + status::pages(composed.pageCount) + "." + leftOutText(composed.leftOut);
  // Nothing to archive still counts as archived, so the caller reports a plain success.
  if (!anySentLeft) { // all removed meanwhile: nothing to archive
    setStatus(sentText);
    co_return true;
  }
  std::exception_ptr failure;
  try {
    // archiveSent returns the new session, which replaces the model's.
    auto fresh = co_await services_.spool->archiveSent(composed.fileName, composed.sent);
    if (!self) co_return false;
    setSession(std::move(fresh));
    setStatus(sentText);
  } catch (...) {
    failure = std::current_exception();
  }
  // As in send, the failure is shown only while the model still exists.
  if (!self) co_return false;
  if (failure) {
    setStatus(status::errorText(failure, "Could not archive the session."));
    co_return false;
  }
  co_return true;
}

// The outbox's shown name tells the user where the unsent PDF is.
void AppModel::handleDidFailToShareItems(const std::string& fileName) {
  setStatus("KDE Connect didn't complete — nothing was sent. Your captures are still here; the PDF is on your " +
            outboxDisplayName_ + " as " + status::text(fileName) + ".");
}

} // namespace ombrino
