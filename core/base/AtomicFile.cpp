/*
 * Writes a file so that it is replaced whole or not at all. The bytes go to file.tmp, which is
 * fsynced and closed, then renamed over the target, and the containing folder is fsynced so the
 * rename itself persists. Each failure becomes KobaluneError::spoolWriteFailed, naming the target
 * and the system's error text; writeJSON only encodes before calling write.
 */
#include "core/base/AtomicFile.hpp"

#include "core/base/KobaluneError.hpp"
#include "core/base/RawFile.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace ombrino::AtomicFile {
namespace {

std::string systemText(int error) { return std::strerror(error); }

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& prefix, int error) {
  throw KobaluneError::spoolWriteFailed(path.string(), prefix + systemText(error));
}

} // namespace

std::filesystem::path temporaryPath(const std::filesystem::path& file) {
  auto tmp = file;
  tmp += ".tmp";
  return tmp;
}

void write(std::string_view data, const std::filesystem::path& file) {
  const auto tmp = temporaryPath(file);
  // A .tmp left behind by an interrupted write is removed first, because the O_EXCL open below
  // would otherwise fail; if there is no .tmp (ENOENT), that is fine.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) fail(file, "could not clear a stale temp file: ", errno);

  // Created afresh, never through a link or a file someone else left under the name.
  RawFile::Descriptor out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) fail(file, "open failed: ", errno);
  // Any failure after the open closes and deletes the temporary before throwing, so the target
  // keeps its old contents.
  auto abandon = [&](const std::string& prefix, int error) {
    out.close();
    ::unlink(tmp.c_str());
    fail(file, prefix, error);
  };
  if (int error = RawFile::writeAll(out.get(), data.data(), data.size()); error != 0) abandon("write failed: ", error);
  // The data is synced before the rename; otherwise a crash could leave the new name pointing at
  // data that was never written.
  if (::fsync(out.get()) != 0) abandon("fsync failed: ", errno);
  if (int error = out.close(); error != 0) abandon("close failed: ", error);
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int error = errno;
    ::unlink(tmp.c_str());
    fail(file, "rename failed: ", error);
  }
  auto folder = file.parent_path();
  // A bare file name has an empty parent, so the current directory is synced instead.
  fsyncDirectory(folder.empty() ? std::filesystem::path(".") : folder);
}

void writeJSON(const nlohmann::json& value, const std::filesystem::path& file) {
  std::string bytes;
  try {
    // Indented by 2, with a trailing newline; dump throws on a string that is not valid UTF-8, and
    // that becomes the same error type as every other failure.
    bytes = value.dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    throw KobaluneError::spoolWriteFailed(file.string(), std::string("JSON encoding failed: ") + e.what());
  }
  write(bytes, file);
}

void fsyncDirectory(const std::filesystem::path& folder) {
  const auto sync = RawFile::syncFolder(folder);
  if (sync.openError != 0) fail(folder, "could not open directory for fsync: ", sync.openError);
  if (sync.syncError != 0) fail(folder, "directory fsync failed: ", sync.syncError);
}

} // namespace ombrino::AtomicFile
