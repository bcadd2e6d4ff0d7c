#include "platform/linux/UpdateArchive.hpp"

#include "platform/linux/BundleFiles.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>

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

// archive_write_disk_new reads the umask by clearing and restoring it; two extractions
// at once could leave it cleared for the whole process.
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

  // Entries are written by absolute path, never through the working folder, which other
  // threads share. The folder is resolved first: the link check also walks its parents.
  std::error_code rootError;
  auto root = fs::canonical(destination, rootError);
  if (rootError) throw ArchiveError("cannot enter " + destination.string());
  {
    std::unique_ptr<archive, WriteDeleter> writer;
    {
      std::lock_guard guard(extractionLock());
      writer.reset(archive_write_disk_new());
    }
    if (!writer) throw ArchiveError("out of memory");
    // Absolute names are refused below; the ones written here are made absolute on purpose.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    archive_entry* entry = nullptr;
    std::uint64_t entries = 0;
    std::uint64_t written = 0;
    while (true) {
      int status = archive_read_next_header(reader.get(), &entry);
      if (status == ARCHIVE_EOF) break;
      if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
        throw ArchiveError(errorText(reader.get(), "cannot read the archive"));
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
      // Nobody else may write into what becomes the installed application.
      auto perm = archive_entry_perm(entry) & 0777 & ~mode_t(022);
      archive_entry_set_perm(entry, type == AE_IFDIR ? (perm | 0700) : perm);
      auto local = (root / relative.lexically_normal()).string();
      // libarchive changes the working folder to reach longer paths.
      if (local.size() >= PATH_MAX) throw ArchiveError(std::string("path too long in archive: ") + name);
      archive_entry_set_pathname(entry, local.c_str());
      status = archive_write_header(writer.get(), entry);
      if (status != ARCHIVE_OK) throw ArchiveError(errorText(writer.get(), "cannot unpack an entry"));
      if (type == AE_IFREG && archive_entry_size(entry) > 0)
        copyData(reader.get(), writer.get(), written, limits.maxBytes);
      if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
        throw ArchiveError(errorText(writer.get(), "cannot finish an entry"));
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
      throw ArchiveError(errorText(writer.get(), "cannot finish unpacking"));
  }

  // Links are checked once more on the real paths: a chain of links that each look
  // harmless can still resolve outside.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec) && !symlinkStaysInside(root, it->path()))
      throw ArchiveError("symlink leaves the folder: " + it->path().lexically_relative(root).string());
  }
  if (ec) throw ArchiveError("cannot examine the unpacked files: " + ec.message());
}

} // namespace

void extractZip(const fs::path& archivePath, const fs::path& destination, const ExtractionLimits& limits) {
  extract([&](archive* a) { return archive_read_open_filename(a, archivePath.c_str(), 1 << 16); }, destination, limits);
}

void extractZipFromMemory(std::string_view bytes, const fs::path& destination, const ExtractionLimits& limits) {
  extract([&](archive* a) { return archive_read_open_memory(a, bytes.data(), bytes.size()); }, destination, limits);
}

} // namespace ombrino
