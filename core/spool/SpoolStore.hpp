#pragma once
#include "core/base/KobaluneError.hpp"
#include "core/spool/CaptureSession.hpp"
#include "core/spool/SpoolRepair.hpp"
#include "core/storage/AppSupportPaths.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ombrino {

class FileSystem;

// The session was moved into the archive, but no fresh session could be opened after it
// (the reason is the error itself). The send is archived; the store opens the spool again
// at its next operation, captures still on their way to the fresh session included.
struct ArchivedWithoutOpenSession : KobaluneError {
  ArchivedWithoutOpenSession(KobaluneError reason, CaptureSession archivedSession)
      : KobaluneError(std::move(reason)), archived(std::move(archivedSession)) {}
  CaptureSession archived;
};

// The capture sessions on disk: one open session that receives captures, and the
// archive of sent ones. Every change is ordered so that a crash at any point leaves
// folders that the next opening repairs (SpoolRecovery). Thread-safe: one operation
// at a time. Failures are KobaluneError::spoolWriteFailed.
class SpoolStore {
public:
  // Opens the spool, running every repair; throws when the spool cannot be used. The
  // repairs made are appended to `repairs` when given, those before a failure too.
  SpoolStore(AppSupportPaths paths, FileSystem& fileSystem, SpoolRepairs* repairs = nullptr);

  const AppSupportPaths& paths() const { return paths_; }

  CaptureSession currentSession();
  Capture append(std::string_view pngData, int64_t pixelWidth, int64_t pixelHeight, double scale, Instant capturedAt);
  CaptureSession remove(const Uuid& captureID);
  // Both archives throw ArchivedWithoutOpenSession when they fail after the move.
  CaptureSession archiveCurrent(const std::string& pdfFileName);
  // Archives only the captures that went into the PDF (sent); the open session's other
  // captures (taken while the PDF was on its way, or left out of it) move into the fresh
  // session, numbered from 1. Captures are moved, never copied: a crash part-way leaves
  // each one either in the open session or in the archived one, whose PDF holds it. When
  // the session cannot be moved into the archive, it stays open with every capture.
  // Returns the archived session.
  CaptureSession archiveSent(const std::string& pdfFileName, const std::vector<Uuid>& sent);
  CaptureSession startNewSession();
  std::filesystem::path imageURL(const Capture& capture, const CaptureSession& session) const;
  // Newest first; each archived folder is repaired as needed, the repairs appended to
  // `repairs` when given.
  std::vector<CaptureSession> archivedSessions(SpoolRepairs* repairs = nullptr);

  static std::string captureFileName(int64_t sequence, const Uuid& captureID);

  // Test builds stop the process at named moments between two writes to prove that
  // every such moment is recoverable. Nothing sets a hook in the application.
  using FaultHook = void (*)(const char* point);
  static void setFaultHook(FaultHook hook);

private:
  void openLocked(SpoolRepairs& repairs);
  void reopenIfLost(); // after an archive that moved the session but opened no fresh one
  CaptureSession createFreshSession();
  CaptureSession archiveLocked(const CaptureSession& archivedPart, const std::vector<Capture>& carried,
                               const std::string& pdfFileName);
  void putBack(const std::vector<Capture>& held, const std::filesystem::path& folder);
  std::filesystem::path openDirectory() const { return paths_.sessionDirectory(open_.id); }

  std::mutex mutex_;
  AppSupportPaths paths_;
  FileSystem& fileSystem_;
  CaptureSession open_;
  bool lost_ = false; // open_ names a session that is no longer open
};

namespace detail {
void faultPoint(const char* point);
}

} // namespace ombrino
