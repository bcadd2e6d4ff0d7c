#include "platform/linux/UpdateArchive.hpp"

#include "platform/linux/BundleFiles.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ombrino {

namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

std::string errorText(archive* a, const char* fallback) {
  const char* text = archive_error_string(a);
  return text ? text : fallback;
}

bool leavesFolder(const fs::path& relative) {
  if (relative.empty() || relative.is_absolute()) return true;
  for (const auto& part : relative) {
    if (part == "..") return true;
  }
  return false;
}

// libarchive's secure extraction works on paths relative to the working folder, so
// the working folder is moved for the duration and restored afterwards.
class WorkingFolder {
public:
  explicit WorkingFolder(const fs::path& folder) : saved_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (saved_ < 0 || ::chdir(folder.c_str()) != 0) {
      if (saved_ >= 0) ::close(saved_);
      throw ArchiveError("cannot enter " + folder.string());
    }
  }
  ~WorkingFolder() {
    if (::fchdir(saved_) != 0) { /* nothing better to do */ }
    ::close(saved_);
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
  int saved_;
};

std::mutex& extractionLock() {
  static std::mutex lock;
  return lock;
}

// Counts the bytes really produced: an entry's declared size is whatever the archive says.
void copyData(archive* reader, archive* writer, std::uint64_t& written, std::uint64_t maxBytes) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return;
    if (status != ARCHIVE_OK) throw ArchiveError(errorText(reader, "cannot read the archive"));
    if (size > maxBytes - written)
      throw ArchiveError("the archive unpacks to more than " + std::to_string(maxBytes) + " bytes");
    written += size;
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
      throw ArchiveError(errorText(writer, "cannot write a file"));
  }
}

void extract(const std::function<int(archive*)>& open, const fs::path& destination, const ExtractionLimits& limits) {
  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  if (!reader) throw ArchiveError("out of memory");
  archive_read_support_format_zip(reader.get());
  if (open(reader.get()) != ARCHIVE_OK) throw ArchiveError(errorText(reader.get(), "cannot open the archive"));

  auto root = fs::absolute(destination).lexically_normal();
  std::lock_guard guard(extractionLock());
  {
    WorkingFolder inside(root);
    // Declared after the working folder so that its pending fix-ups run before that is restored.
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    if (!writer) throw ArchiveError("out of memory");
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                     ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS);
    archive_entry* entry = nullptr;
    std::uint64_t entries = 0;
    std::uint64_t written = 0;
    while (true) {
      int status = archive_read_next_header(reader.get(), &entry);
      if (status == ARCHIVE_EOF) break;
      if (status != ARCHIVE_OK && status != ARCHIVE_WARN) throw ArchiveError(errorText(reader.get(), "cannot read the archive"));
      if (++entries > limits.maxEntries)
        throw ArchiveError("the archive has more than " + std::to_string(limits.maxEntries) + " entries");
      const char* name = archive_entry_pathname(entry);
      if (!name || !*name) throw ArchiveError("an entry has no name");
      fs::path relative(name);
      if (leavesFolder(relative)) throw ArchiveError(std::string("unsafe path in archive: ") + name);
      if (archive_entry_hardlink(entry)) throw ArchiveError(std::string("hard link in archive: ") + name);
      auto type = archive_entry_filetype(entry);
      if (type == AE_IFLNK) {
        const char* target = archive_entry_symlink(entry);
        if (!target || leavesFolder((relative.parent_path() / target).lexically_normal()))
          throw ArchiveError(std::string("symlink leaves the folder: ") + name);
      } else if (type != AE_IFREG && type != AE_IFDIR) {
        throw ArchiveError(std::string("unsupported entry type: ") + name);
      }
      auto perm = archive_entry_perm(entry) & 0777;
      archive_entry_set_perm(entry, type == AE_IFDIR ? (perm | 0700) : perm);
      std::string local = "./" + relative.lexically_normal().string();
      archive_entry_set_pathname(entry, local.c_str());
      status = archive_write_header(writer.get(), entry);
      if (status != ARCHIVE_OK) throw ArchiveError(errorText(writer.get(), "cannot unpack an entry"));
      if (type == AE_IFREG && archive_entry_size(entry) > 0) copyData(reader.get(), writer.get(), written, limits.maxBytes);
      if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
        throw ArchiveError(errorText(writer.get(), "cannot finish an entry"));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) throw ArchiveError(errorText(writer.get(), "cannot finish unpacking"));
  }

  // Links are checked once more on the real paths: a chain of links that each look
  // harmless can still resolve outside.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_symlink(ec) && !symlinkStaysInside(root, it->path()))
      throw ArchiveError("symlink leaves the folder: " + it->path().lexically_relative(root).string());
  }
  if (ec) throw ArchiveError("cannot examine the unpacked files: " + ec.message());
}

} // namespace

void extractZip(const fs::path& archivePath, const fs::path& destination, const ExtractionLimits& limits) {
  extract([&](archive* a) { return archive_read_open_filename(a, archivePath.c_str(), 1 << 16); }, destination,
          limits);
}

void extractZipFromMemory(std::string_view bytes, const fs::path& destination, const ExtractionLimits& limits) {
  extract([&](archive* a) { return archive_read_open_memory(a, bytes.data(), bytes.size()); }, destination, limits);
}

} // namespace ombrino
