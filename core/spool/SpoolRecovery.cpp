#include "core/spool/SpoolRecovery.hpp"

#include "core/base/AtomicFile.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/base/JsonDecode.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/spool/SpoolStore.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/ports/Log.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <set>
#include <spng.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ombrino::SpoolRecovery {
namespace fs = std::filesystem;
namespace {

constexpr const char* manifestName = "session.json";

void logRepair(const std::string& message) { Log::error("spool", message); }

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::vector<DirectoryEntry> listOrThrow(const fs::path& folder, FileSystem& fileSystem) {
  try {
    return fileSystem.list(folder, false);
  } catch (const FileSystemError& e) {
    throw KobaluneError::spoolWriteFailed(folder.string(), e.what());
  }
}

std::optional<CaptureSession> readManifest(const fs::path& folder, FileSystem& fileSystem) {
  try {
    return decodeManifest(fileSystem.read(folder / manifestName));
  } catch (const FileSystemError&) {
  } catch (const JsonDecodeError&) {
  }
  return std::nullopt;
}

std::optional<Instant> creationDate(const fs::path& path, FileSystem& fileSystem) {
  try {
    return fileSystem.attributes(path).createdAt;
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
}

// A file name that names an entry of the folder itself, not a path leading elsewhere.
bool isPlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

bool isFullWidthHexDigit(UChar32 c) {
  return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) || (c >= 0xFF41 && c <= 0xFF46);
}

bool isHexDigit(UChar32 c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || isFullWidthHexDigit(c);
}

bool isNumeric(UChar32 c) { return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE; }

// The code points of UTF-8 text; nothing when the text is not valid UTF-8.
std::optional<std::vector<UChar32>> codePoints(std::string_view text) {
  std::vector<UChar32> out;
  int32_t i = 0;
  const auto length = int32_t(text.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return std::nullopt;
    out.push_back(c);
  }
  return out;
}

} // namespace

std::optional<std::string> renameItem(const fs::path& from, const fs::path& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return std::nullopt;
  return std::string(std::strerror(errno));
}

bool isCapturePNGName(std::string_view name) {
  if (!endsWith(name, ".png")) return false;
  auto points = codePoints(name.substr(0, name.size() - 4));
  if (!points) return false;
  auto hyphen = std::find(points->begin(), points->end(), UChar32('-'));
  if (hyphen == points->end()) return false;
  if (hyphen - points->begin() != 3 || points->end() - (hyphen + 1) != 8) return false;
  return std::all_of(points->begin(), hyphen, isNumeric) && std::all_of(hyphen + 1, points->end(), isHexDigit);
}

std::vector<SessionFolder> listSessionFolders(const fs::path& folder, FileSystem& fileSystem) {
  std::vector<SessionFolder> folders;
  for (const auto& entry : listOrThrow(folder, fileSystem)) {
    if (entry.isFolder != true) continue;
    auto id = Uuid::parse(entry.name);
    if (!id) continue;
    // Every writer addresses a session by its upper-case folder name; a folder spelled in
    // lower case (copied in by hand, say) is renamed once so that appends can reach it.
    fs::path path = entry.path;
    if (entry.name != id->text()) {
      const fs::path canonical = folder / id->text();
      if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, canonical.c_str(), RENAME_NOREPLACE) == 0) {
        AtomicFile::fsyncDirectory(folder);
        Log::error("spool", "Renamed session folder " + path.string() + " to its canonical name " + id->text() + ".");
        path = canonical;
      }
    }
    folders.push_back({*id, path});
  }
  return folders;
}

std::vector<Uuid> listUUIDDirectories(const fs::path& folder, FileSystem& fileSystem) {
  std::vector<Uuid> ids;
  for (const auto& f : listSessionFolders(folder, fileSystem)) ids.push_back(f.id);
  return ids;
}

std::vector<fs::path> listCapturePNGs(const fs::path& folder, FileSystem& fileSystem) {
  std::vector<fs::path> pngs;
  for (const auto& entry : listOrThrow(folder, fileSystem)) {
    if (entry.isFolder == true) continue;
    if (isCapturePNGName(entry.name)) pngs.push_back(entry.path);
  }
  return pngs;
}

bool deleteStrayTmpFiles(const fs::path& folder, FileSystem& fileSystem) {
  std::vector<DirectoryEntry> entries;
  try {
    entries = fileSystem.list(folder, false);
  } catch (const FileSystemError&) {
    return false;
  }
  bool removed = false;
  for (const auto& entry : entries) {
    if (!endsWith(entry.name, ".tmp") || entry.isFolder == true) continue;
    try {
      fileSystem.remove(entry.path);
      removed = true;
    } catch (const FileSystemError& e) {
      logRepair("Could not remove stray temp file at " + entry.path.string() + ": " + e.what());
    }
  }
  return removed;
}

std::optional<Capture> recoverCapture(const fs::path& png, FileSystem& fileSystem) {
  if (!fileSystem.exists(png)) return std::nullopt;
  std::string bytes;
  try {
    bytes = fileSystem.read(png);
  } catch (const FileSystemError&) {
    return std::nullopt;
  }
  // Only the header is read; the pixels are never decoded.
  spng_ctx* ctx = spng_ctx_new(0);
  if (!ctx) return std::nullopt;
  spng_ihdr ihdr{};
  int result = spng_set_png_buffer(ctx, bytes.data(), bytes.size());
  if (result == 0) result = spng_get_ihdr(ctx, &ihdr);
  spng_ctx_free(ctx);
  if (result != 0) return std::nullopt;

  const std::string name = png.filename().string();
  int64_t sequence = 1;
  if (name.size() >= 3 && std::all_of(name.begin(), name.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
    sequence = std::stoll(name.substr(0, 3));
  Instant capturedAt = creationDate(png, fileSystem).value_or(std::chrono::system_clock::now());
  return Capture{Uuid::random(), sequence, name, int64_t(ihdr.width), int64_t(ihdr.height), 1.0, capturedAt};
}

CaptureSession rebuildManifest(const fs::path& folder, const Uuid& id, SessionState assumedState,
                               FileSystem& fileSystem) {
  const auto manifest = folder / manifestName;
  if (fileSystem.exists(manifest)) {
    auto quarantine = folder / (std::string(manifestName) + ".corrupt-" +
                                DubaiTime::fileStamp(std::chrono::system_clock::now()));
    // A quarantined manifest from earlier in the same second must not be replaced.
    if (fileSystem.exists(quarantine))
      throw KobaluneError::spoolWriteFailed(manifest.string(), "could not quarantine a corrupt manifest: " +
                                                                   std::string(std::strerror(EEXIST)) + ": " +
                                                                   quarantine.string());
    try {
      fileSystem.move(manifest, quarantine);
    } catch (const FileSystemError& e) {
      throw KobaluneError::spoolWriteFailed(manifest.string(),
                                            std::string("could not quarantine a corrupt manifest: ") + e.what());
    }
    detail::faultPoint("rebuild.afterQuarantine");
  }

  std::vector<Capture> captures;
  for (const auto& png : listCapturePNGs(folder, fileSystem)) {
    if (auto capture = recoverCapture(png, fileSystem)) captures.push_back(std::move(*capture));
    else logRepair("Could not decode PNG at " + png.string() + " while rebuilding the manifest; leaving it on disk.");
  }
  deleteStrayTmpFiles(folder, fileSystem);
  std::stable_sort(captures.begin(), captures.end(),
                   [](const Capture& a, const Capture& b) { return a.sequence < b.sequence; });

  Instant createdAt;
  if (!captures.empty()) {
    createdAt = std::min_element(captures.begin(), captures.end(), [](const Capture& a, const Capture& b) {
                  return a.capturedAt < b.capturedAt;
                })->capturedAt;
  } else {
    createdAt = creationDate(folder, fileSystem).value_or(std::chrono::system_clock::now());
  }
  CaptureSession session{id, createdAt, assumedState, std::move(captures), std::nullopt};
  AtomicFile::writeJSON(sessionToJson(session), manifest);

  logRepair("Rebuilt manifest for " + id.text() + " from " + std::to_string(session.captures.size()) +
            " recovered PNG(s).");
  if (assumedState == SessionState::archived)
    logRepair("Rebuilt an archived session " + id.text() + " from PNGs; pdfFileName could not be recovered.");
  return session;
}

CaptureSession reconcileSessionDirectory(const fs::path& folder, const Uuid& id, SessionState assumedStateIfRebuilt,
                                         FileSystem& fileSystem) {
  auto decoded = readManifest(folder, fileSystem);
  if (!decoded || decoded->id != id) return rebuildManifest(folder, id, assumedStateIfRebuilt, fileSystem);

  std::vector<Capture> kept;
  std::set<std::string> knownNames;
  size_t dropped = 0;
  for (const auto& capture : decoded->captures) {
    knownNames.insert(capture.fileName);
    if (isPlainName(capture.fileName) && fileSystem.exists(folder / capture.fileName)) kept.push_back(capture);
    else ++dropped;
  }

  std::vector<Capture> recovered;
  for (const auto& png : listCapturePNGs(folder, fileSystem)) {
    if (knownNames.count(png.filename().string())) continue;
    if (auto capture = recoverCapture(png, fileSystem)) recovered.push_back(std::move(*capture));
    else logRepair("Could not decode orphan PNG at " + png.string() + "; leaving it on disk.");
  }
  const bool removedTemporaries = deleteStrayTmpFiles(folder, fileSystem);
  if (dropped == 0 && recovered.empty() && !removedTemporaries) return *decoded;

  const size_t recoveredCount = recovered.size();
  std::vector<Capture> captures = std::move(kept);
  captures.insert(captures.end(), std::make_move_iterator(recovered.begin()),
                  std::make_move_iterator(recovered.end()));
  std::stable_sort(captures.begin(), captures.end(),
                   [](const Capture& a, const Capture& b) { return a.sequence < b.sequence; });
  CaptureSession session = *decoded;
  session.captures = std::move(captures);
  AtomicFile::writeJSON(sessionToJson(session), folder / manifestName);
  logRepair("Reconciled session " + id.text() + ": dropped " + std::to_string(dropped) + " missing PNG(s), recovered " +
            std::to_string(recoveredCount) + " orphan(s).");
  return session;
}

void supersedeSpoolArchiveOverlaps(const AppSupportPaths& paths, FileSystem& fileSystem) {
  const auto spoolFolders = listSessionFolders(paths.spool, fileSystem);
  const auto archived = listUUIDDirectories(paths.archive, fileSystem);
  const std::set<Uuid> archivedIDs(archived.begin(), archived.end());
  for (const auto& folder : spoolFolders) {
    if (!archivedIDs.count(folder.id)) continue;
    auto target = paths.spool / (folder.id.text() + ".superseded-" +
                                 DubaiTime::fileStamp(std::chrono::system_clock::now()));
    if (auto error = renameItem(folder.path, target))
      throw KobaluneError::spoolWriteFailed(folder.path.string(),
                                            "could not supersede a duplicate spool copy: " + *error);
    AtomicFile::fsyncDirectory(paths.spool);
    logRepair("Found session " + folder.id.text() +
              " in both spool/ and archive/; kept the archive copy and superseded the spool copy — nothing was "
              "deleted.");
  }
}

void finishInterruptedArchives(const AppSupportPaths& paths, FileSystem& fileSystem) {
  for (const auto& folder : listSessionFolders(paths.spool, fileSystem)) {
    auto session = readManifest(folder.path, fileSystem);
    if (!session || session->id != folder.id || session->state != SessionState::archived) continue;
    if (auto error = renameItem(folder.path, paths.archiveDirectory(folder.id)))
      throw KobaluneError::spoolWriteFailed(folder.path.string(),
                                            "could not complete an interrupted archive move: " + *error);
    detail::faultPoint("finishArchive.afterMove");
    AtomicFile::fsyncDirectory(paths.archive);
    logRepair("Completed an archive move for " + folder.id.text() + " that was interrupted before this launch.");
  }
}

} // namespace ombrino::SpoolRecovery
