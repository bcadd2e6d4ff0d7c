/*
 * SendController carries a send from the checks to a CommandResult that the model also shows. It
 * refuses when a send runs, fails on an empty session, then waits for FolderController's reconcile
 * so the watcher knows the folder before a PDF appears. The OneDrive folder is found and probed on
 * a worker; the composer publishes the PDF; OneDrive sends archive at once, others go through a
 * ShareSession and archive when it is accepted. Every awaited task is passed through alive_, and
 * archiving also handles a spool that archived the captures but opened no new session.
 */
#include "app/model/SendController.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/FolderController.hpp"
#include "app/model/StatusText.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/delivery/OneDriveLocator.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "core/pdf/PDFComposer.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/ports/Log.hpp"
#include "core/spool/SpoolStore.hpp"

#include <algorithm>

namespace ombrino {
namespace fs = std::filesystem;

namespace {
// Said after the page count when unreadable captures were left out of the PDF.
QString leftOutText(int64_t leftOut) {
  // Zero or less adds nothing; 2 gives " 2 captures could not be read and were left out."
  if (leftOut <= 0) return {};
  return " " + QString::number(leftOut) +
         (leftOut == 1 ? " capture could not be read and was left out."
                       : " captures could not be read and were left out.");
}

// The answer to a send asked for while one is running.
constexpr const char* finishSendFirst = "Finish the current send first.";

// What the send learns of the OneDrive folder on a worker: the probe writes and fsyncs.
struct OneDriveCheck {
  std::optional<fs::path> writable; // the folder, when it took the probe
  std::string shown;                // what the failure names otherwise
};
} // namespace

// folders_ is held by reference and must outlive this controller.
SendController::SendController(AppModel& model, Ports ports, FolderController& folders)
    : model_(model), alive_(model), ports_(std::move(ports)), folders_(folders) {}

// The locating and probing run on a worker because the probe writes and fsyncs; the result is the
// folder or a failure already said to the model.
QCoro::Task<std::variant<fs::path, CommandResult>> SendController::writableOneDriveFolder() {
  auto work = runInBackground([defaults = ports_.defaults, fileSystem = ports_.fileSystem] {
    const auto home = fileSystem->homeFolder();
    auto folder = OneDriveLocator::resolveOneDriveFolder(*defaults, home, *fileSystem);
    if (folder && OneDriveLocator::isWritableDirectory(*folder, *fileSystem) &&
        OneDriveLocator::probeWritable(*folder, *fileSystem))
      return OneDriveCheck{folder, {}};
    // A second lookup gives the message something concrete to name when the probe failed.
    std::string shown = "no OneDrive folder found";
    if (auto again = OneDriveLocator::resolveOneDriveFolder(*defaults, home, *fileSystem))
      shown = again->string();
    else if (auto stored = TransportSettings::storedOneDriveFolderPath(*defaults))
      shown = *stored;
    return OneDriveCheck{std::nullopt, std::move(shown)};
  });
  const auto check = co_await alive_(std::move(work));
  // The resolved folder is cleared, so leftoverFolders stops listing a folder that failed.
  if (!check.writable) {
    model_.setResolvedOneDriveFolder(std::nullopt);
    co_return said(model_, CommandResult::failed(
                               status::text(KobaluneError::oneDriveFolderUnavailable(check.shown).errorDescription())));
  }
  const fs::path folder = *check.writable;
  model_.setResolvedOneDriveFolder(folder);
  // Only a changed folder is shown and handed to the watcher; a watcher error is logged and the
  // send goes on.
  if (model_.outboxURL() != folder || model_.watchFolderURL() != folder) {
    folders_.showFolders(folder, folder);
    try {
      co_await alive_(ports_.watcher->updateWatchFolder(folder));
    } catch (const std::exception& e) {
      // The PDF still goes out; the watcher says so at its next switch.
      Log::error("returns", "Could not watch " + folder.string() + ": " + e.what());
    }
  }
  co_return folder;
}

QCoro::Task<CommandResult> SendController::send(QRect anchor) {
  // Busy is a refusal, an empty session a failure: two different CommandResult kinds.
  if (model_.isSending()) co_return CommandResult::refused(finishSendFirst);
  if (model_.session().isEmpty()) co_return CommandResult::failed("Nothing to send: the session has no captures.");
  BusyFlag sending(model_, &AppModel::setIsSending);

  // A switch made just before must reach the watcher before a new PDF appears, or the
  // watcher could take the fresh, unmarked PDF for a returned copy.
  co_await folders_.waitForReconcile();

  // The transport is read from the defaults at each send, so a change in settings applies to the
  // next one.
  const auto transport = TransportSettings::transport(*ports_.defaults);
  fs::path destination = model_.outboxURL();
  if (transport == SendTransport::oneDrive) {
    auto folder = co_await alive_(writableOneDriveFolder());
    // A CommandResult alternative is a failure already shown; it is returned as it is.
    if (auto* failed = std::get_if<CommandResult>(&folder)) co_return *failed;
    destination = std::get<fs::path>(folder);
  }

  std::optional<ComposedSend> composed;
  try {
    // Publish errors become a failed result with the KobaluneError description, or the fallback
    // text.
    composed = co_await alive_(publish(destination, transport));
  } catch (const std::exception&) {
    co_return said(model_,
                   CommandResult::failed(status::errorText(std::current_exception(), "The PDF could not be built.")));
  }

  // Any text about a session that could not be reopened is appended to the OneDrive success line.
  if (transport == SendTransport::oneDrive) {
    const auto archiving = co_await alive_(handleDidShareItems(*composed));
    if (archiving.archived)
      co_return said(model_, CommandResult::done("Saved to OneDrive — " + status::pages(composed->pageCount) +
                                                 ". Open it in Files on your iPad." + leftOutText(composed->leftOut) +
                                                 archiving.afterwards));
    // The PDF is out; the captures must not look sent.
    co_return said(model_, CommandResult::failed("Saved to OneDrive as " + status::text(composed->fileName) +
                                                 ", but the session could not be archived: your captures are still "
                                                 "here."));
  }

  const bool shared = co_await alive_(shareComposed(*composed, anchor));
  if (!shared) co_return handleDidFailToShareItems(composed->fileName);
  const auto archiving = co_await alive_(handleDidShareItems(*composed));
  // handleDidShareItems has already set the full status line, afterwards text included, so the
  // result reuses it.
  if (archiving.archived) co_return CommandResult::done(model_.statusLine());
  // Delivered: the captures must not look unsent, nor sent and gone.
  co_return said(model_, CommandResult::failed("Sent with KDE Connect as " + status::text(composed->fileName) +
                                               ", but the session could not be archived: your captures are still "
                                               "here."));
}

// The outbox, plus the resolved OneDrive folder when it is a different one; removeLeftovers and
// the publish request both use this list.
std::vector<fs::path> SendController::leftoverFolders() const {
  const auto outbox = model_.outboxURL();
  std::vector<fs::path> folders{outbox};
  if (const auto& oneDrive = model_.resolvedOneDriveFolder(); oneDrive && *oneDrive != outbox)
    folders.push_back(*oneDrive);
  return folders;
}

// Errors from the composer are not caught here; the caller gets them.
QCoro::Task<> SendController::removeLeftovers() { return ports_.composer->removeLeftovers(leftoverFolders()); }

QCoro::Task<bool> SendController::shareComposed(ComposedSend composed, QRect anchor) {
  std::vector<ShareDevice> devices;
  if (ports_.sharing && ports_.deviceChooser) devices = co_await alive_(ports_.sharing->availableDevices());
  // An empty device list ends the share as not done, with no chooser shown.
  if (devices.empty()) co_return false; // KDE Connect is not available
  OneShot<bool> finished;
  ShareSession::start(ports_.sharing, ports_.deviceChooser, std::move(devices), composed.fileURL, anchor,
                      [finished](bool shared) { finished.resolve(shared); });
  co_return co_await finished.wait();
}

QCoro::Task<ComposedSend> SendController::publish(fs::path destination, SendTransport transport) {
  // The snapshot fixes both the PDF's contents and the left-out count: 6 captures and 6 pages give
  // 0.
  const CaptureSession snapshot = model_.session();
  PublishRequest request{snapshot,
                         ports_.paths->sessionDirectory(snapshot.id),
                         "Ombrino – " + DubaiTime::stamp(snapshot.createdAt),
                         destination / PDFComposer::fileName(),
                         transport == SendTransport::oneDrive,
                         leftoverFolders()};
  // The published file is recorded as the last composed PDF before the result is built.
  const auto published = co_await alive_(ports_.composer->publish(std::move(request)));
  model_.setLastComposedPDFURL(published.file);
  // Only what the PDF holds counts as sent: a capture left out stays in the open session.
  co_return ComposedSend{published.file.filename().string(), published.file, published.pageCount, published.pages,
                         int64_t(snapshot.captures.size()) - published.pageCount};
}

QCoro::Task<SendController::Archiving> SendController::handleDidShareItems(ComposedSend composed) {
  // Captures removed during the send are not archived; none that arrived is.
  const auto& captures = model_.session().captures;
  // Captures removed during the send drop out of this check, and new ones never match sent.
  const bool anySentLeft = std::any_of(captures.begin(), captures.end(), [&](const Capture& c) {
    return std::find(composed.sent.begin(), composed.sent.end(), c.id) != composed.sent.end();
  });
  const QString sentText = "Sent — " + status::pages(composed.pageCount) + "." + leftOutText(composed.leftOut);
  if (!anySentLeft) { // all removed meanwhile: nothing to archive
    model_.setStatus(sentText);
    co_return Archiving{true, {}};
  }
  // Set only when the spool archived the captures but opened no new session; holds its reason.
  std::optional<std::string> noFreshSession;
  try {
    model_.setSession(co_await alive_(ports_.spool->archiveSent(composed.fileName, composed.sent)));
    model_.setStatus(sentText);
    co_return Archiving{true, {}};
  } catch (const ArchivedWithoutOpenSession& e) {
    // This handler comes before the general one so this case is matched first and not taken for a
    // failed archive.
    noFreshSession = e.underlying();
  } catch (const std::exception&) {
    model_.setStatus(status::errorText(std::current_exception(), "Could not archive the session."));
    co_return Archiving{};
  }
  // The captures are in the archive: the model stops showing them at once. The store
  // opens the spool again at its next call; this one may already succeed.
  std::optional<CaptureSession> reopened;
  // The spool is asked once more for a session; a failure is only logged.
  try {
    reopened = co_await alive_(ports_.spool->currentSession());
  } catch (const std::exception& e) {
    Log::error("spool", std::string("Could not open a new session after a send: ") + e.what());
  }
  // An empty session replaces the archived captures when no session could be reopened.
  model_.setSession(reopened.value_or(CaptureSession{}));
  Archiving archiving{true, {}};
  // Reaching here means the special catch ran, so noFreshSession holds a value when this reads it.
  if (!reopened)
    archiving.afterwards =
        " The captures were archived, but a new session could not be started: " + status::text(*noFreshSession) + ".";
  model_.setStatus(sentText + archiving.afterwards);
  co_return archiving;
}

// The unsent PDF stays in the outbox, and the message names that folder.
CommandResult SendController::handleDidFailToShareItems(const std::string& fileName) {
  return said(model_, CommandResult::failed("KDE Connect didn't complete — nothing was sent. Your captures are still "
                                            "here; the PDF is on your " +
                                            model_.outboxDisplayName() + " as " + status::text(fileName) + "."));
}

} // namespace ombrino
