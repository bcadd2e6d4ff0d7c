#pragma once
#include "core/base/Instant.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrino {

// A failure of the file system, with the platform's readable description.
struct FileSystemError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct DirectoryEntry {
  std::filesystem::path path;
  std::string name;
  std::optional<bool> isFolder; // absent when the entry's properties cannot be read
  std::optional<Instant> modifiedAt;
  std::optional<bool> isLink; // the entry itself is a symbolic link (isFolder follows it)
};

struct FileAttributes {
  int64_t size = 0;
  std::optional<Instant> createdAt; // absent where the file system keeps no birth time
};

// What the core relies on from the platform's file manager. Every operation may throw
// FileSystemError; nothing is retried.
class FileSystem {
public:
  virtual ~FileSystem() = default;

  virtual std::filesystem::path applicationSupportFolder() = 0; // created when missing
  virtual std::filesystem::path desktopFolder() = 0;
  virtual std::filesystem::path downloadsFolder() = 0;
  virtual std::filesystem::path homeFolder() = 0;
  virtual std::filesystem::path temporaryFolder() = 0;

  virtual void createFolder(const std::filesystem::path& folder) = 0; // with intermediates
  virtual std::vector<DirectoryEntry> list(const std::filesystem::path& folder, bool skipHidden) = 0;
  virtual bool exists(const std::filesystem::path& path) = 0;
  virtual bool isFolder(const std::filesystem::path& path) = 0;
  virtual bool isLink(const std::filesystem::path& path) = 0; // a symbolic link itself, never followed
  virtual bool isWritable(const std::filesystem::path& path) = 0;
  virtual FileAttributes attributes(const std::filesystem::path& path) = 0;
  virtual std::string read(const std::filesystem::path& file) = 0;
  // The file's first `count` bytes at most: a large file costs no more than that.
  virtual std::string readPrefix(const std::filesystem::path& file, size_t count) {
    auto bytes = read(file);
    if (bytes.size() > count) bytes.resize(count);
    return bytes;
  }
  // A whole file of at most `limit` bytes; a larger one fails as an unreadable one does.
  std::string readWithin(const std::filesystem::path& file, size_t limit) {
    auto bytes = readPrefix(file, limit + 1);
    if (bytes.size() > limit)
      throw FileSystemError("larger than " + std::to_string(limit) + " bytes: " + file.string());
    return bytes;
  }
  virtual void move(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual void remove(const std::filesystem::path& path) = 0; // a folder with its contents
};

} // namespace ombrino
