/*
 * Repairs the capture spool and its archive on disk. The functions find UUID-named session folders
 * and merge folders that spell one id in different cases. They also supersede spool copies that
 * duplicate an archived session and finish archive moves. Manifests are rebuilt or reconciled
 * against the PNGs actually present, and captures that no PDF holds go back to an open session.
 * Each repair is logged and appended to the caller's SpoolRepairs list. Folders and manifests are
 * moved aside under stamped names rather than deleted; only stray .tmp files and emptied holding
 * folders are removed. A failed move throws spoolWriteFailed, while an unreadable manifest or PNG
 * only leads to a rebuild or is left on disk.
 */
#include "core/spool/SpoolRecovery.hpp"

#include "core/base/AtomicFile.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/base/FilePublish.hpp"
#include "core/base/JsonDecode.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/ports/Log.hpp"
#include "core/spool/SpoolStore.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <spng.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

namespace ombrino::SpoolRecovery {
namespace fs = std::filesystem;
namespace {

constexpr const char* manifestName = "session.json";
// recoverCapture reads exactly this prefix, so spng gets the signature and one complete IHDR
// chunk, which holds the width and height.
constexpr size_t pngHeaderBytes = 8 + 8 + 13 + 4; // signature, IHDR length and type, its data, its CRC

// Every repair is written both to the error log and to the caller's list, so the list mirrors what
// was logged.
void note(SpoolRepairs& repairs, SpoolRepair::Kind kind, const fs::path& path, std::string message) {
  Log::error("spool", message);
  repairs.push_back({kind, path, std::move(message)});
}

void noteLink(SpoolRepairs& repairs, const fs::path& link) {
  note(repairs, SpoolRepair::Kind::linkLeftAlone, link,
       "Left the symbolic link at " + link.string() + " alone; the spool never follows links.");
}

// The stamp is appended to the names given to superseded folders and set-aside manifests.
std::string stampNow() { return DubaiTime::fileStamp(std::chrono::system_clock::now()); }

// Like renameItem, but an existing target is never replaced.
std::optional<std::string> renameNoReplace(const fs::path& from, const fs::path& to) {
  // Gives the system's error text on failure and nothing on success, the same shape as renameItem,
  // so callers test the result with if.
  if (int error = FilePublish::renameNoReplace(from, to); error != 0) return FilePublish::systemText(error);
  return std::nullopt;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A listing failure becomes spoolWriteFailed naming the folder, so a folder that cannot be read
// stops the repair instead of being skipped.
std::vector<DirectoryEntry> listOrThrow(const fs::path& folder, FileSystem& fileSystem) {
  try {
    return fileSystem.list(folder, false);
  } catch (const FileSystemError& e) {
    throw KobaluneError::spoolWriteFailed(folder.string(), e.what());
  }
}

// A manifest that is a link, cannot be read or does not decode yields nothing; callers then
// rebuild the folder or skip it. The read is bounded by maxManifestBytes.
std::optional<CaptureSession> readManifest(const fs::path& folder, FileSystem& fileSystem) {
  if (fileSystem.isLink(folder / manifestName)) return std::nullopt;
  try {
    return decodeManifest(fileSystem.readWithin(folder / manifestName, maxManifestBytes));
  } catch (const FileSystemError&) {
  } catch (const JsonDecodeError&) {}
  return std::nullopt;
}

// Any error yields nothing; callers substitute the current time.
std::optional<Instant> creationDate(const fs::path& path, FileSystem& fileSystem) {
  try {
    return fileSystem.attributes(path).createdAt;
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
}

// A file name that names an entry of the folder itself, not a path leading elsewhere.
bool isPlainName(const std::string& name) {
  // Rejects names such as "../x" or "sub/x" that would reach outside the folder once a manifest's
  // fileName is joined to it.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The full-width forms of 0-9, A-F and a-f, so a name written in full-width characters still
// counts as hex.
bool isFullWidthHexDigit(UChar32 c) {
  return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

bool isHexDigit(UChar32 c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || isFullWidthHexDigit(c);
}

// Any code point with a Unicode numeric type counts, not only ASCII digits, which is why
// sequenceOf must cope with digits that from_chars cannot read.
bool isNumeric(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

// The code points of UTF-8 text; nothing when the text is not valid UTF-8.
std::optional<std::vector<UChar32>> codePoints(std::string_view text) {
  std::vector<UChar32> out;
  int32_t i = 0;
  const auto length = int32_t(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  while (i < length) {
    UChar32 c;
    // U8_NEXT moves i past one code point and sets c negative for an ill-formed sequence, which
    // rejects the whole name.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

} // namespace

// Reads the number before the first hyphen: "0042-1a2b3c4d.png" gives 42. Without a hyphen the
// whole name is parsed, the text after the digits stops the parse short, and the result is 1.
int64_t sequenceOf(std::string_view fileName) {
  const auto digits = fileName.substr(0, fileName.find('-'));
  int64_t sequence = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), sequence);
  // Other numeric characters, or a number past the range, read as 1.
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return 1;
  return sequence;
}

// Unlike renameNoReplace, std::rename may replace an existing target. errno is read straight after
// the failed call, before anything else can change it.
std::optional<std::string> renameItem(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
  return FilePublish::systemText(errno);
}

// rmdir removes only an empty directory, and its result is ignored, so a folder that still has
// entries simply stays.
void removeEmptyFolder(const fs::path& folder) { ::rmdir(folder.c_str()); }

// Moves the capture PNGs from the session's carried folder into `into` and returns how many moved.
// A missing holding folder gives 0, and a linked one is reported and left alone.
size_t handBackCarriedCaptures(const fs::path& session, const fs::path& into, FileSystem& fileSystem,
                               SpoolRepairs& repairs) {
  const auto holding = session / carriedFolderName;
  if (fileSystem.isLink(holding)) {
    noteLink(repairs, holding);
    return 0;
  }
  if (!fileSystem.isFolder(holding)) return 0;
  size_t moved = 0;
  for (const auto& entry : listOrThrow(holding, fileSystem)) {
    // Only entries reported as neither a folder nor a link, and carrying a capture name, are
    // moved; anything else stays in the holding folder.
    if (entry.isFolder != false || entry.isLink != false || !isCapturePNGName(entry.name)) continue;
    // The move never replaces a file: a PNG of the same name already in the target stops the whole
    // repair with an error.
    if (auto error = renameNoReplace(entry.path, into / entry.name))
      throw KobaluneError::spoolWriteFailed(entry.path.string(),
                                            "could not hand back a capture that was not sent: " + *error);
    ++moved;
  }
  if (moved > 0) {
    // The target directory is synced once after all the moves, before the repair is reported.
    AtomicFile::fsyncDirectory(into);
    note(repairs, SpoolRepair::Kind::handedBackCarried, holding,
         "Handed " + std::to_string(moved) + " capture PNG(s) that were not sent from " + holding.string() +
             " to session " + into.filename().string() + ".");
  }
  // Tried even when nothing moved, so an empty holding folder is cleared; one that still holds
  // other entries stays.
  removeEmptyFolder(holding);
  return moved;
}

// Only open spool sessions whose manifest names the folder's own id qualify; their carried
// captures go back into the same session folder.
void handBackToOpenSessions(const AppSupportPaths& paths, FileSystem& fileSystem, SpoolRepairs& repairs) {
  for (const auto& folder : listSessionFolders(paths.spool, fileSystem)) {
    auto session = readManifest(folder.path, fileSystem);
    if (session && session->id == folder.id && session->state == SessionState::open)
      handBackCarriedCaptures(folder.path, folder.path, fileSystem, repairs);
  }
}

size_t handBackUnlistedCaptures(const fs::path& session, const Uuid& id, const fs::path& into, FileSystem& fileSystem,
                                SpoolRepairs& repairs) {
  auto decoded = readManifest(session, fileSystem);
  // Only an archived session whose manifest decodes and names this id is touched; without that
  // list there is nothing to tell sent PNGs from unsent ones.
  if (!decoded || decoded->id != id || decoded->state != SessionState::archived) return 0;
  std::set<std::string> listed;
  for (const auto& capture : decoded->captures) listed.insert(capture.fileName);
  size_t moved = 0;
  for (const auto& png : listCapturePNGs(session, fileSystem)) {
    const auto name = png.filename().string();
    // A PNG listed in the manifest belongs to the PDF and stays; only unlisted ones move.
    if (listed.count(name)) continue;
    if (auto error = renameNoReplace(png, into / name))
      throw KobaluneError::spoolWriteFailed(png.string(), "could not hand back a capture that was not sent: " + *error);
    ++moved;
  }
  if (moved > 0) {
    AtomicFile::fsyncDirectory(into);
    // Both folders changed, one losing entries and the other gaining them, so each is synced.
    AtomicFile::fsyncDirectory(session);
    note(repairs, SpoolRepair::Kind::handedBackCarried, session,
         "Handed " + std::to_string(moved) + " capture PNG(s) that no PDF holds from " + session.string() +
             " to session " + into.filename().string() + ".");
  }
  return moved;
}

// For each archived session, first its carried folder and then its unlisted PNGs go to the given
// open session; the return value sums both counts.
size_t handArchivedCarriedCaptures(const AppSupportPaths& paths, const fs::path& openSession, FileSystem& fileSystem,
                                   SpoolRepairs& repairs) {
  size_t moved = 0;
  for (const auto& folder : listSessionFolders(paths.archive, fileSystem)) {
    moved += handBackCarriedCaptures(folder.path, openSession, fileSystem, repairs);
    moved += handBackUnlistedCaptures(folder.path, folder.id, openSession, fileSystem, repairs);
  }
  return moved;
}

// Accepts digits, a hyphen, eight hex characters and ".png": "001-1a2b3c4d.png" passes, but
// "01-1a2b3c4d.png" and "001-1a2b3c4.png" do not. The digits may be any Unicode numeric character
// and the hex may be full-width.
bool isCapturePNGName(std::string_view name) {
  if (!endsWith(name, ".png")) return false;
  auto points = codePoints(name.substr(0, name.size() - 4));
  if (!points) return false;
  auto hyphen = std::find(points->begin(), points->end(), UChar32('-'));
  if (hyphen == points->end()) return false;
  // Three digits at least: the sequence grows past 999 and keeps every digit.
  if (hyphen - points->begin() < 3 || points->end() - (hyphen + 1) != 8) return false;
  return std::all_of(points->begin(), hyphen, isNumeric) && std::all_of(hyphen + 1, points->end(), isHexDigit);
}

// Returns real folders, not links, whose names parse as a UUID, in the order the listing gives;
// other entries are ignored silently.
std::vector<SessionFolder> listSessionFolders(const fs::path& folder, FileSystem& fileSystem) {
  std::vector<SessionFolder> folders;
  for (const auto& entry : listOrThrow(folder, fileSystem)) {
    if (entry.isFolder != true || entry.isLink != false) continue;
    if (auto id = Uuid::parse(entry.name)) folders.push_back({*id, entry.path});
  }
  return folders;
}

namespace {

// Hands the variant's capture PNGs that the canonical folder lacks to it (the next
// reconciliation takes them in as orphans), then moves the variant aside like a
// superseded copy, with its manifest and anything else still in it.
void mergeCaseVariant(const fs::path& variant, const fs::path& canonical, const Uuid& id, FileSystem& fileSystem,
                      SpoolRepairs& repairs) {
  size_t moved = 0;
  for (const auto& entry : listOrThrow(variant, fileSystem)) {
    if (entry.isFolder != false || entry.isLink != false || !isCapturePNGName(entry.name)) continue;
    const auto target = canonical / entry.name;
    if (fileSystem.exists(target) || fileSystem.isLink(target)) continue; // the same capture, already there
    if (auto error = renameNoReplace(entry.path, target))
      throw KobaluneError::spoolWriteFailed(entry.path.string(),
                                            "could not merge a case-variant session folder: " + *error);
    ++moved;
  }
  if (moved > 0) AtomicFile::fsyncDirectory(canonical);
  // If work stops here, the variant still exists and a later pass merges it again, skipping the
  // PNGs already moved because they now exist in the canonical folder.
  detail::faultPoint("merge.afterMove");

  // Named after its own spelling, so it never takes the name a superseded canonical copy gets.
  const auto parent = variant.parent_path();
  const auto target = parent / (variant.filename().string() + ".superseded-" + stampNow());
  if (auto error = renameNoReplace(variant, target))
    throw KobaluneError::spoolWriteFailed(variant.string(),
                                          "could not supersede a case-variant session folder: " + *error);
  AtomicFile::fsyncDirectory(parent);
  note(repairs, SpoolRepair::Kind::mergedCaseVariant, variant,
       "Found session " + id.text() + " under two spellings of its folder name; moved " + std::to_string(moved) +
           " capture PNG(s) from " + variant.string() + " into " + canonical.string() + " and set the rest aside as " +
           target.filename().string() + " — nothing was deleted.");
}

} // namespace

// Groups UUID-named folders by their parsed id, so different letter cases of one id land together;
// the canonical spelling is id.text().
void canonicaliseSessionFolders(const fs::path& folder, FileSystem& fileSystem, SpoolRepairs& repairs) {
  std::map<Uuid, std::vector<fs::path>> spellings;
  for (const auto& entry : listOrThrow(folder, fileSystem)) {
    auto id = Uuid::parse(entry.name);
    if (!id) continue;
    // Links with a UUID name are reported but never grouped; entries known as neither a folder nor
    // a link are ignored.
    if (entry.isLink == true)
      noteLink(repairs, entry.path);
    else if (entry.isFolder == true && entry.isLink == false)
      spellings[*id].push_back(entry.path);
  }
  for (auto& [id, paths] : spellings) {
    // Every writer addresses a session by its upper-case folder name.
    const fs::path canonical = folder / id.text();
    // Paths are compared exactly, so only a folder already spelled canonically is found as the
    // base.
    auto base = std::find(paths.begin(), paths.end(), canonical);
    if (base == paths.end()) {
      // When the canonical name is taken by something else, this id's spellings are all left alone
      // for this pass.
      if (renameNoReplace(paths.front(), canonical)) continue; // the name is taken by something else
      AtomicFile::fsyncDirectory(folder);
      note(repairs, SpoolRepair::Kind::renamedToCanonical, paths.front(),
           "Renamed session folder " + paths.front().string() + " to its canonical name " + id.text() + ".");
      // paths.front() still holds the old spelling; pointing base at it keeps the loop below from
      // merging the renamed folder into itself.
      base = paths.begin();
    }
    for (auto it = paths.begin(); it != paths.end(); ++it)
      if (it != base) mergeCaseVariant(*it, canonical, id, fileSystem, repairs);
  }
}

std::vector<Uuid> listUUIDDirectories(const fs::path& folder, FileSystem& fileSystem) {
  std::vector<Uuid> ids;
  for (const auto& f : listSessionFolders(folder, fileSystem)) ids.push_back(f.id);
  return ids;
}

// Skips entries reported as folders or links and keeps the rest whose name passes
// isCapturePNGName, in listing order.
std::vector<fs::path> listCapturePNGs(const fs::path& folder, FileSystem& fileSystem) {
  std::vector<fs::path> pngs;
  for (const auto& entry : listOrThrow(folder, fileSystem)) {
    if (entry.isFolder == true || entry.isLink == true) continue;
    if (isCapturePNGName(entry.name)) pngs.push_back(entry.path);
  }
  return pngs;
}

// Returns whether any .tmp file was removed. A folder that cannot be listed returns false without
// a note, and a file that cannot be removed is reported and kept.
bool deleteStrayTmpFiles(const fs::path& folder, FileSystem& fileSystem, SpoolRepairs& repairs) {
  std::vector<DirectoryEntry> entries;
  try {
    entries = fileSystem.list(folder, false);
  } catch (const FileSystemError&) {
    return false;
  }
  bool removed = false;
  for (const auto& entry : entries) {
    if (!endsWith(entry.name, ".tmp") || entry.isFolder == true || entry.isLink == true) continue;
    try {
      fileSystem.remove(entry.path);
      removed = true;
    } catch (const FileSystemError& e) {
      note(repairs, SpoolRepair::Kind::temporaryFileKept, entry.path,
           "Could not remove stray temp file at " + entry.path.string() + ": " + e.what());
    }
  }
  return removed;
}

// Builds a capture record from the PNG header alone: a fresh id, the sequence taken from the file
// name, and a scale of 1.0. A missing, unreadable or non-PNG file yields nothing.
std::optional<Capture> recoverCapture(const fs::path& png, FileSystem& fileSystem) {
  if (!fileSystem.exists(png)) return std::nullopt;
  std::string bytes;
  try {
    // The signature and the header chunk: the pixels are never read.
    bytes = fileSystem.readPrefix(png, pngHeaderBytes);
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return std::nullopt;
  spng_ihdr ihdr{};
  int result = spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  if (result == 0) result = spng_get_ihdr(ctx, &ihdr);
  // The context is freed before the result is checked, so it is released on both the success and
  // the failure path.
  spng_ctx_free(ctx);
  if (result != 0) return std::nullopt;

  const std::string name = png.filename().string();
  Instant capturedAt = creationDate(png, fileSystem).value_or(std::chrono::system_clock::now());
  return Capture{Uuid::random(), sequenceOf(name), name, int64_t(ihdr.width), int64_t(ihdr.height), 1.0, capturedAt};
}

// Any existing manifest, or a link in its place, is first set aside under a stamped name, so the
// damaged copy is kept when the new one is written.
CaptureSession rebuildManifest(const fs::path& folder, const Uuid& id, SessionState assumedState,
                               FileSystem& fileSystem, SpoolRepairs& repairs) {
  const auto manifest = folder / manifestName;
  if (fileSystem.exists(manifest) || fileSystem.isLink(manifest)) {
    // A quarantined manifest from earlier in the same second is never replaced.
    if (const auto aside = FilePublish::setAside(manifest, stampNow()); aside.error != 0)
      throw KobaluneError::spoolWriteFailed(manifest.string(), "could not quarantine a corrupt manifest: " +
                                                                   FilePublish::systemText(aside.error));
    detail::faultPoint("rebuild.afterQuarantine");
  }

  std::vector<Capture> captures;
  for (const auto& png : listCapturePNGs(folder, fileSystem)) {
    if (auto capture = recoverCapture(png, fileSystem))
      captures.push_back(std::move(*capture));
    else
      note(repairs, SpoolRepair::Kind::unreadablePNGLeft, png,
           "Could not decode PNG at " + png.string() + " while rebuilding the manifest; leaving it on disk.");
  }
  // The result is not needed here, because the manifest is written in any case.
  deleteStrayTmpFiles(folder, fileSystem, repairs);
  // A stable sort keeps listing order among captures that share a sequence, such as several names
  // that all read as 1.
  std::stable_sort(captures.begin(), captures.end(),
                   [](const Capture& a, const Capture& b) { return a.sequence < b.sequence; });

  // createdAt is the earliest capture time; with no captures it is the folder's creation date, or
  // the current time when that cannot be read.
  Instant createdAt;
  if (!captures.empty()) {
    createdAt = std::min_element(captures.begin(), captures.end(), [](const Capture& a, const Capture& b) {
                  return a.capturedAt < b.capturedAt;
                })->capturedAt;
  } else {
    createdAt = creationDate(folder, fileSystem).value_or(std::chrono::system_clock::now());
  }
  // pdfFileName cannot be recovered from PNGs, which is why an archived rebuild gets the second
  // note below.
  CaptureSession session{id, createdAt, assumedState, std::move(captures), std::nullopt};
  AtomicFile::writeJSON(sessionToJson(session), manifest);

  note(repairs, SpoolRepair::Kind::rebuiltManifest, folder,
       "Rebuilt manifest for " + id.text() + " from " + std::to_string(session.captures.size()) + " recovered PNG(s).");
  if (assumedState == SessionState::archived)
    note(repairs, SpoolRepair::Kind::rebuiltWithoutPdfName, folder,
         "Rebuilt an archived session " + id.text() + " from PNGs; pdfFileName could not be recovered.");
  return session;
}

// Returns the session as it now stands on disk. That is the decoded manifest untouched when
// nothing changed, or a rebuild when the manifest is unreadable or names another id. Otherwise it
// is a rewrite that drops missing captures and adds orphan PNGs.
CaptureSession reconcileSessionDirectory(const fs::path& folder, const Uuid& id, SessionState assumedStateIfRebuilt,
                                         FileSystem& fileSystem, SpoolRepairs& repairs) {
  // Names of link entries; a listed capture with one of these names counts as missing.
  std::set<std::string> links;
  for (const auto& entry : listOrThrow(folder, fileSystem)) {
    if (entry.isLink != true) continue;
    links.insert(entry.name);
    noteLink(repairs, entry.path);
  }
  auto decoded = readManifest(folder, fileSystem);
  // A manifest naming another id is treated like a damaged one: the folder's own name decides the
  // session's id.
  if (!decoded || decoded->id != id) return rebuildManifest(folder, id, assumedStateIfRebuilt, fileSystem, repairs);

  std::vector<Capture> kept;
  std::set<std::string> knownNames;
  size_t dropped = 0;
  for (const auto& capture : decoded->captures) {
    knownNames.insert(capture.fileName);
    // A listed capture behind a link is never read through it: it counts as missing.
    if (isPlainName(capture.fileName) && !links.count(capture.fileName) && fileSystem.exists(folder / capture.fileName))
      kept.push_back(capture);
    else
      ++dropped;
  }

  std::vector<Capture> recovered;
  for (const auto& png : listCapturePNGs(folder, fileSystem)) {
    // No PDF holds a PNG its archived manifest does not list: it is never taken in as sent,
    // and the opening hands it back to the open session.
    if (knownNames.count(png.filename().string()) || decoded->state == SessionState::archived) continue;
    if (auto capture = recoverCapture(png, fileSystem))
      recovered.push_back(std::move(*capture));
    else
      note(repairs, SpoolRepair::Kind::unreadablePNGLeft, png,
           "Could not decode orphan PNG at " + png.string() + "; leaving it on disk.");
  }
  // Removing a stray .tmp file on its own is enough to make the manifest be rewritten.
  const bool removedTemporaries = deleteStrayTmpFiles(folder, fileSystem, repairs);
  // When nothing changed, nothing is written, so a clean folder's manifest stays exactly as it
  // was.
  if (dropped == 0 && recovered.empty() && !removedTemporaries) return *decoded;

  const size_t recoveredCount = recovered.size();
  std::vector<Capture> captures = std::move(kept);
  captures.insert(captures.end(), std::make_move_iterator(recovered.begin()), std::make_move_iterator(recovered.end()));
  // Kept captures come first in the vector, so for equal sequences the stable sort leaves them
  // ahead of recovered ones.
  std::stable_sort(captures.begin(), captures.end(),
                   [](const Capture& a, const Capture& b) { return a.sequence < b.sequence; });
  // Starting from the decoded session carries over the id, state, createdAt and pdfFileName; only
  // the capture list changes.
  CaptureSession session = *decoded;
  session.captures = std::move(captures);
  AtomicFile::writeJSON(sessionToJson(session), folder / manifestName);
  note(repairs, SpoolRepair::Kind::reconciled, folder,
       "Reconciled session " + id.text() + ": dropped " + std::to_string(dropped) + " missing PNG(s), recovered " +
           std::to_string(recoveredCount) + " orphan(s).");
  return session;
}

// For a session found in both places, the spool copy is renamed within the spool folder to its id
// plus ".superseded-" and a stamp, and the archive copy stays.
void supersedeSpoolArchiveOverlaps(const AppSupportPaths& paths, FileSystem& fileSystem, SpoolRepairs& repairs) {
  const auto spoolFolders = listSessionFolders(paths.spool, fileSystem);
  const auto archived = listUUIDDirectories(paths.archive, fileSystem);
  const std::set<Uuid> archivedIDs(archived.begin(), archived.end());
  for (const auto& folder : spoolFolders) {
    if (!archivedIDs.count(folder.id)) continue;
    auto target = paths.spool / (folder.id.text() + ".superseded-" + stampNow());
    if (auto error = renameItem(folder.path, target))
      throw KobaluneError::spoolWriteFailed(folder.path.string(),
                                            "could not supersede a duplicate spool copy: " + *error);
    AtomicFile::fsyncDirectory(paths.spool);
    note(repairs, SpoolRepair::Kind::supersededSpoolCopy, folder.path,
         "Found session " + folder.id.text() +
             " in both spool/ and archive/; kept the archive copy and superseded the spool copy — nothing was "
             "deleted.");
  }
}

// A spool folder whose own manifest already reads archived still needs its move into the archive,
// which is done by renaming it to archiveDirectory(id).
void finishInterruptedArchives(const AppSupportPaths& paths, FileSystem& fileSystem, SpoolRepairs& repairs) {
  for (const auto& folder : listSessionFolders(paths.spool, fileSystem)) {
    auto session = readManifest(folder.path, fileSystem);
    // Folders with no readable manifest, with another id, or still open are skipped.
    if (!session || session->id != folder.id || session->state != SessionState::archived) continue;
    if (auto error = renameItem(folder.path, paths.archiveDirectory(folder.id)))
      throw KobaluneError::spoolWriteFailed(folder.path.string(),
                                            "could not complete an interrupted archive move: " + *error);
    detail::faultPoint("finishArchive.afterMove");
    // The archive folder, which gained the entry, is synced before the repair is reported.
    AtomicFile::fsyncDirectory(paths.archive);
    note(repairs, SpoolRepair::Kind::completedArchiveMove, folder.path,
         "Completed an archive move for " + folder.id.text() + " that was interrupted before this launch.");
  }
}

} // namespace ombrino::SpoolRecovery
