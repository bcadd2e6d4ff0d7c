#include "core/base/AtomicFile.hpp"

#include "core/base/FilePublish.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/base/RawFile.hpp"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace ombrino::AtomicFile {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& prefix, int error) {
  throw KobaluneError::spoolWriteFailed(path.string(), prefix + FilePublish::systemText(error));
}

void throwUnlessSynced(const std::filesystem::path& folder, const FilePublish::FolderSync& sync) {
  if (sync.openError != 0) fail(folder, "could not open directory for fsync: ", sync.openError);
  if (sync.syncError != 0) fail(folder, "directory fsync failed: ", sync.syncError);
}

} // namespace

std::filesystem::path temporaryPath(const std::filesystem::path& file) {
  auto tmp = file;
  tmp += ".tmp";
  return tmp;
}

void write(std::string_view data, const std::filesystem::path& file) {
  const auto tmp = temporaryPath(file);
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) fail(file, "could not clear a stale temp file: ", errno);

  FilePublish::PendingFile pending(tmp);
  if (pending.openError() != 0) fail(file, "open failed: ", pending.openError());
  if (int error = RawFile::writeAll(pending.fd(), data.data(), data.size()); error != 0)
    fail(file, "write failed: ", error);
  if (int error = pending.sync(); error != 0) fail(file, "fsync failed: ", error);
  if (int error = pending.close(); error != 0) fail(file, "close failed: ", error);
  FilePublish::FolderSync folderSync;
  if (int error = pending.publish(file, FilePublish::Existing::replace, folderSync); error != 0)
    fail(file, "rename failed: ", error);
  auto folder = file.parent_path();
  throwUnlessSynced(folder.empty() ? std::filesystem::path(".") : folder, folderSync);
}

void writeJSON(const nlohmann::json& value, const std::filesystem::path& file) {
  std::string bytes;
  try {
    bytes = value.dump(2) + "\n";
  } catch (const nlohmann::json::exception& e) {
    throw KobaluneError::spoolWriteFailed(file.string(), std::string("JSON encoding failed: ") + e.what());
  }
  write(bytes, file);
}

void fsyncDirectory(const std::filesystem::path& folder) { throwUnlessSynced(folder, FilePublish::syncFolder(folder)); }

} // namespace ombrino::AtomicFile
