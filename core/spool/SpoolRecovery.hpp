#pragma once
#include "core/spool/CaptureSession.hpp"
#include "core/spool/SpoolRepair.hpp"
#include "core/storage/AppSupportPaths.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrino {

class FileSystem;

// The repairs the spool store runs when it opens the spool or lists the archive.
// They never delete a capture or a manifest: damage is moved aside under a new name.
// Each repair is logged (category "spool") and appended to the caller's list, also
// when a later step fails. Symbolic links are never followed: a link where a session
// folder or one of its files is expected is left alone and reported.
namespace SpoolRecovery {

struct SessionFolder {
  Uuid id;
  std::filesystem::path path; // as listed: the name may spell the UUID in another case
};

// Gives each session folder its canonical upper-case name; a second spelling of the same
// session gives its capture PNGs to the canonical folder and is moved aside.
// A send's captures that were not archived wait in their session's carried/ folder on
// their way to the fresh session.
inline constexpr const char* carriedFolderName = "carried";
// Moves the capture PNGs in `session`/carried/ into `into` (names kept, never replacing)
// and removes carried/ once empty. Returns how many moved.
size_t handBackCarriedCaptures(const std::filesystem::path& session, const std::filesystem::path& into,
                               FileSystem& fileSystem, SpoolRepairs& repairs);
// Open sessions in the spool take their own carried captures back (an archive that did
// not get as far as its manifest, or was undone).
void handBackToOpenSessions(const AppSupportPaths& paths, FileSystem& fileSystem, SpoolRepairs& repairs);
// An archived session's capture PNGs that its manifest does not list were in no PDF: they
// move into `into` (names kept, never replacing). Returns how many moved.
size_t handBackUnlistedCaptures(const std::filesystem::path& session, const Uuid& id, const std::filesystem::path& into,
                                FileSystem& fileSystem, SpoolRepairs& repairs);
// Archived sessions hand their carried and unlisted captures to the open session. Returns
// how many moved.
size_t handArchivedCarriedCaptures(const AppSupportPaths& paths, const std::filesystem::path& openSession,
                                   FileSystem& fileSystem, SpoolRepairs& repairs);
void removeEmptyFolder(const std::filesystem::path& folder); // rmdir; anything else is left alone

void canonicaliseSessionFolders(const std::filesystem::path& folder, FileSystem& fileSystem, SpoolRepairs& repairs);
void supersedeSpoolArchiveOverlaps(const AppSupportPaths& paths, FileSystem& fileSystem, SpoolRepairs& repairs);
void finishInterruptedArchives(const AppSupportPaths& paths, FileSystem& fileSystem, SpoolRepairs& repairs);
std::vector<Uuid> listUUIDDirectories(const std::filesystem::path& folder, FileSystem& fileSystem);
// Real folders named as a UUID, never symbolic links.
std::vector<SessionFolder> listSessionFolders(const std::filesystem::path& folder, FileSystem& fileSystem);
CaptureSession reconcileSessionDirectory(const std::filesystem::path& folder, const Uuid& id,
                                         SessionState assumedStateIfRebuilt, FileSystem& fileSystem,
                                         SpoolRepairs& repairs);
CaptureSession rebuildManifest(const std::filesystem::path& folder, const Uuid& id, SessionState assumedState,
                               FileSystem& fileSystem, SpoolRepairs& repairs);
std::optional<Capture> recoverCapture(const std::filesystem::path& png, FileSystem& fileSystem);
std::vector<std::filesystem::path> listCapturePNGs(const std::filesystem::path& folder, FileSystem& fileSystem);
bool isCapturePNGName(std::string_view name);
// The sequence a capture PNG's name gives: the decimal number before its hyphen, or 1 when
// that is not one in ASCII digits.
int64_t sequenceOf(std::string_view fileName);
bool deleteStrayTmpFiles(const std::filesystem::path& folder, FileSystem& fileSystem, SpoolRepairs& repairs);

// One rename(2); the system's error text on failure. Moves inside the storage root
// must be single atomic renames, never the copy a cross-volume move falls back to.
std::optional<std::string> renameItem(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace SpoolRecovery
} // namespace ombrino
