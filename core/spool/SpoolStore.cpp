#include "core/spool/SpoolStore.hpp"

#include "core/base/AtomicFile.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/spool/SpoolRecovery.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace ombrino {
namespace fs = std::filesystem;
namespace {

std::atomic<SpoolStore::FaultHook> faultHook{nullptr};

constexpr const char* manifestName = "session.json";

// A folder of the session for captures on their way out of it (removed/, carried/).
fs::path makeSubfolder(const fs::path& session, const std::string& name, FileSystem& fileSystem) {
  const auto folder = session / name;
  // A link there would carry the captures out of the storage root.
  if (fileSystem.isLink(folder))
    throw KobaluneError::spoolWriteFailed(folder.string(),
                                          name + "/ is a symbolic link, which the spool never follows");
  try {
    fileSystem.createFolder(folder);
  } catch (const FileSystemError& e) {
    throw KobaluneError::spoolWriteFailed(folder.string(), e.what());
  }
  return folder;
}

} // namespace

void detail::faultPoint(const char* point) {
  if (auto hook = faultHook.load(std::memory_order_relaxed)) hook(point);
}

void SpoolStore::setFaultHook(FaultHook hook) { faultHook.store(hook); }

std::string SpoolStore::captureFileName(int64_t sequence, const Uuid& captureID) {
  std::string hex;
  for (char c : captureID.text()) {
    if (c == '-') continue;
    hex.push_back(c);
    if (hex.size() == 8) break;
  }
  char number[32];
  std::snprintf(number, sizeof number, "%03lld", static_cast<long long>(sequence));
  return std::string(number) + "-" + hex + ".png";
}

SpoolStore::SpoolStore(AppSupportPaths paths, FileSystem& fileSystem, SpoolRepairs* repairs)
    : paths_(std::move(paths)), fileSystem_(fileSystem) {
  std::lock_guard lock(mutex_);
  SpoolRepairs unused;
  openLocked(repairs ? *repairs : unused);
}

void SpoolStore::openLocked(SpoolRepairs& made) {
  SpoolRecovery::canonicaliseSessionFolders(paths_.spool, fileSystem_, made);
  SpoolRecovery::canonicaliseSessionFolders(paths_.archive, fileSystem_, made);
  SpoolRecovery::supersedeSpoolArchiveOverlaps(paths_, fileSystem_, made);
  SpoolRecovery::handBackToOpenSessions(paths_, fileSystem_, made);
  SpoolRecovery::finishInterruptedArchives(paths_, fileSystem_, made);
  std::optional<CaptureSession> newest;
  for (const auto& folder : SpoolRecovery::listSessionFolders(paths_.spool, fileSystem_)) {
    auto session =
        SpoolRecovery::reconcileSessionDirectory(folder.path, folder.id, SessionState::open, fileSystem_, made);
    // Writes go to the canonical folder name; a folder that could not take it is never opened.
    if (folder.path != paths_.sessionDirectory(folder.id)) continue;
    // Latest creation wins, then the greater UUID text; a full tie keeps the first listed.
    if (!newest || session.createdAt > newest->createdAt ||
        (session.createdAt == newest->createdAt && session.id.text() > newest->id.text()))
      newest = std::move(session);
  }
  open_ = newest ? std::move(*newest) : createFreshSession();
  if (SpoolRecovery::handArchivedCarriedCaptures(paths_, openDirectory(), fileSystem_, made) > 0)
    open_ = SpoolRecovery::reconcileSessionDirectory(openDirectory(), open_.id, SessionState::open, fileSystem_, made);
  lost_ = false;
}

void SpoolStore::reopenIfLost() {
  if (!lost_) return;
  SpoolRepairs made;
  openLocked(made);
}

CaptureSession SpoolStore::createFreshSession() {
  CaptureSession session{Uuid::random(), std::chrono::system_clock::now(), SessionState::open, {}, std::nullopt};
  const auto folder = paths_.sessionDirectory(session.id);
  try {
    fileSystem_.createFolder(folder);
  } catch (const FileSystemError& e) {
    throw KobaluneError::spoolWriteFailed(folder.string(), e.what());
  }
  detail::faultPoint("fresh.afterFolder");
  AtomicFile::writeJSON(sessionToJson(session), folder / manifestName);
  return session;
}

CaptureSession SpoolStore::currentSession() {
  std::lock_guard lock(mutex_);
  reopenIfLost();
  return open_;
}

Capture SpoolStore::append(std::string_view pngData, int64_t pixelWidth, int64_t pixelHeight, double scale,
                           Instant capturedAt) {
  std::lock_guard lock(mutex_);
  reopenIfLost();
  const auto id = Uuid::random();
  const auto sequence = open_.nextSequence();
  const auto name = captureFileName(sequence, id);
  const auto folder = openDirectory();
  AtomicFile::write(pngData, folder / name);
  detail::faultPoint("append.afterPNG");

  Capture capture{id, sequence, name, pixelWidth, pixelHeight, scale, capturedAt};
  auto updated = open_.appending(capture);
  try {
    AtomicFile::writeJSON(sessionToJson(updated), folder / manifestName);
  } catch (const KobaluneError&) {
    // The user hears that the capture failed: its PNG must not be sent later as an orphan.
    // A crash before this leaves the orphan, which the next opening takes in as a capture.
    ::unlink((folder / name).c_str());
    try {
      AtomicFile::fsyncDirectory(folder);
    } catch (const KobaluneError&) {}
    throw;
  }
  open_ = std::move(updated);
  return capture;
}

CaptureSession SpoolStore::remove(const Uuid& captureID) {
  std::lock_guard lock(mutex_);
  reopenIfLost();
  const auto folder = openDirectory();
  auto it =
      std::find_if(open_.captures.begin(), open_.captures.end(), [&](const Capture& c) { return c.id == captureID; });
  if (it == open_.captures.end())
    throw KobaluneError::spoolWriteFailed(folder.string(),
                                          "capture " + captureID.text() + " is not in the open session");

  const auto removed = makeSubfolder(folder, "removed", fileSystem_);
  const auto destination = removed / it->fileName;
  if (auto error = SpoolRecovery::renameItem(folder / it->fileName, destination)) {
    // A capture whose file is gone (deleted by hand) is removed already: only the
    // manifest still lists it.
    if (fileSystem_.exists(folder / it->fileName) || fileSystem_.isLink(folder / it->fileName))
      throw KobaluneError::spoolWriteFailed(destination.string(),
                                            "could not move the capture into removed/: " + *error);
  }
  AtomicFile::fsyncDirectory(removed);
  detail::faultPoint("remove.afterMove");

  auto updated = open_.removing(captureID);
  AtomicFile::writeJSON(sessionToJson(updated), folder / manifestName);
  open_ = std::move(updated);
  return open_;
}

CaptureSession SpoolStore::archiveCurrent(const std::string& pdfFileName) {
  std::lock_guard lock(mutex_);
  reopenIfLost();
  if (open_.isEmpty())
    throw KobaluneError::spoolWriteFailed(openDirectory().string(), "cannot archive an empty session");
  return archiveLocked(open_, {}, pdfFileName);
}

CaptureSession SpoolStore::archiveSent(const std::string& pdfFileName, const std::vector<Uuid>& sent) {
  std::lock_guard lock(mutex_);
  reopenIfLost();
  CaptureSession archivedPart = open_;
  archivedPart.captures.clear();
  std::vector<Capture> carried;
  for (const auto& capture : open_.captures)
    (std::find(sent.begin(), sent.end(), capture.id) != sent.end() ? archivedPart.captures : carried)
        .push_back(capture);
  if (archivedPart.isEmpty())
    throw KobaluneError::spoolWriteFailed(openDirectory().string(), "none of the sent captures is in the open session");
  return archiveLocked(archivedPart, carried, pdfFileName);
}

// The captures that were not sent leave the session's folder for its carried/ folder before
// the manifest says archived, so that no archived manifest ever sits beside a PNG it does
// not list. Until they reach the fresh session, the opening hands them back: to the session
// itself while it is open, to the open session once it is archived.
CaptureSession SpoolStore::archiveLocked(const CaptureSession& archivedPart, const std::vector<Capture>& carried,
                                         const std::string& pdfFileName) {
  const auto folder = openDirectory();
  const auto holding = folder / SpoolRecovery::carriedFolderName;
  std::vector<Capture> held;
  if (!carried.empty()) {
    makeSubfolder(folder, SpoolRecovery::carriedFolderName, fileSystem_);
    for (const auto& capture : carried) {
      if (auto error = SpoolRecovery::renameItem(folder / capture.fileName, holding / capture.fileName)) {
        if (!fileSystem_.exists(folder / capture.fileName) && !fileSystem_.isLink(folder / capture.fileName))
          continue; // gone already: nothing to carry
        putBack(held, folder);
        throw KobaluneError::spoolWriteFailed((holding / capture.fileName).string(),
                                              "could not set aside a capture that was not sent: " + *error);
      }
      held.push_back(capture);
    }
    AtomicFile::fsyncDirectory(holding);
    AtomicFile::fsyncDirectory(folder);
    detail::faultPoint("carry.afterHold");
  }

  auto archived = archivedPart.markArchived(pdfFileName);
  try {
    AtomicFile::writeJSON(sessionToJson(archived), folder / manifestName);
  } catch (const KobaluneError&) {
    putBack(held, folder);
    throw;
  }
  detail::faultPoint("archive.afterManifest");
  if (auto error = SpoolRecovery::renameItem(folder, paths_.archiveDirectory(archived.id))) {
    // Open again with every capture: the manifest first, so that a crash in between leaves
    // an open session whose carried/ captures the opening hands back to it. Captures never
    // return beside a manifest that still says archived.
    bool reopened = true;
    try {
      AtomicFile::writeJSON(sessionToJson(open_), folder / manifestName);
    } catch (const KobaluneError&) {
      reopened = false;
    }
    if (reopened) putBack(held, folder);
    throw KobaluneError::spoolWriteFailed(folder.string(), "could not move the session into archive/: " + *error);
  }
  // The session is in the archive: whatever fails from here on, the store no longer holds
  // it as open, and the next operation opens the spool again, which also hands on the
  // captures still on their way.
  lost_ = true;
  const auto from = paths_.archiveDirectory(archived.id) / SpoolRecovery::carriedFolderName;
  try {
    AtomicFile::fsyncDirectory(paths_.archive);
    detail::faultPoint("archive.afterMove");
    CaptureSession fresh = createFreshSession();
    const auto to = paths_.sessionDirectory(fresh.id);
    if (!held.empty()) {
      for (const auto& capture : held) {
        Capture moved = capture;
        moved.sequence = fresh.nextSequence();
        moved.fileName = captureFileName(moved.sequence, capture.id);
        if (auto error = SpoolRecovery::renameItem(from / capture.fileName, to / moved.fileName))
          throw KobaluneError::spoolWriteFailed((to / moved.fileName).string(),
                                                "could not carry a capture into the new session: " + *error);
        fresh = fresh.appending(moved);
      }
      AtomicFile::fsyncDirectory(to);
      detail::faultPoint("carry.afterMove");
      AtomicFile::writeJSON(sessionToJson(fresh), to / manifestName);
    }
    open_ = std::move(fresh);
    lost_ = false;
  } catch (const KobaluneError& e) {
    throw ArchivedWithoutOpenSession(e, archived);
  }
  if (!held.empty()) SpoolRecovery::removeEmptyFolder(from);
  return archived;
}

// Undoes the setting aside after a failed archive; what cannot be moved back stays in
// carried/, which the next opening hands back.
void SpoolStore::putBack(const std::vector<Capture>& held, const fs::path& folder) {
  const auto holding = folder / SpoolRecovery::carriedFolderName;
  for (const auto& capture : held) SpoolRecovery::renameItem(holding / capture.fileName, folder / capture.fileName);
  try {
    AtomicFile::fsyncDirectory(folder);
  } catch (const KobaluneError&) {}
  SpoolRecovery::removeEmptyFolder(holding);
}

CaptureSession SpoolStore::startNewSession() {
  std::lock_guard lock(mutex_);
  reopenIfLost();
  if (!open_.isEmpty())
    throw KobaluneError::spoolWriteFailed(openDirectory().string(),
                                          "cannot start a new session: " + std::to_string(open_.captures.size()) +
                                              " capture(s) present in the open session");
  open_ = createFreshSession();
  return open_;
}

fs::path SpoolStore::imageURL(const Capture& capture, const CaptureSession& session) const {
  const auto folder = session.state == SessionState::archived ? paths_.archiveDirectory(session.id)
                                                              : paths_.sessionDirectory(session.id);
  return folder / capture.fileName;
}

std::vector<CaptureSession> SpoolStore::archivedSessions(SpoolRepairs* repairs) {
  std::lock_guard lock(mutex_);
  SpoolRepairs unused;
  SpoolRepairs& made = repairs ? *repairs : unused;
  reopenIfLost();
  if (SpoolRecovery::handArchivedCarriedCaptures(paths_, openDirectory(), fileSystem_, made) > 0)
    open_ = SpoolRecovery::reconcileSessionDirectory(openDirectory(), open_.id, SessionState::open, fileSystem_, made);
  std::vector<CaptureSession> sessions;
  for (const auto& folder : SpoolRecovery::listSessionFolders(paths_.archive, fileSystem_))
    sessions.push_back(
        SpoolRecovery::reconcileSessionDirectory(folder.path, folder.id, SessionState::archived, fileSystem_, made));
  std::stable_sort(sessions.begin(), sessions.end(), [](const CaptureSession& a, const CaptureSession& b) {
    if (a.createdAt != b.createdAt) return a.createdAt > b.createdAt;
    return a.id.text() > b.id.text();
  });
  return sessions;
}

} // namespace ombrino
