/*
 * Locates the OneDrive sync folder and tests folders for writability. syncRoots lists the
 * CloudStorage directories that carry the sync prefix, puts those containing the preferred word
 * first, and orders the rest with an ICU collator. defaultOmbrinoFolder takes the first root and
 * appends the product folder, and locateOneDriveFolder prefers a usable stored path over it. The
 * write probe creates and deletes a uniquely named hidden file.
 */
#include "core/delivery/OneDriveLocator.hpp"

#include "core/base/AtomicFile.hpp"
#include "core/base/Uuid.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "core/ports/DefaultsStore.hpp"
#include "core/ports/FileSystem.hpp"

#include <algorithm>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

namespace ombrino::OneDriveLocator {
namespace fs = std::filesystem;
namespace {

// Both strings are case-folded as UTF-16 before the substring search, so non-ASCII letters also
// match regardless of case.
bool containsIgnoringCase(std::string_view name, std::string_view word) {
  auto haystack = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), int32_t(name.size())));
  auto needle = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), int32_t(word.size())));
  return haystack.foldCase().indexOf(needle.foldCase()) >= 0;
}

// The comparison a file browser uses: the user's collation, digit runs compared by value.
class NameOrder {
public:
  // Any ICU failure leaves no collator, and less() then falls back to plain byte order.
  NameOrder() {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    // The C locale maps to en_US_POSIX, whose collation is plain code-point order.
    if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
    collator_.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status)) collator_.reset();
    if (collator_) {
      // Numeric collation compares digit runs by value, so "OneDrive-2" sorts before
      // "OneDrive-10".
      collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
      if (U_FAILURE(status)) collator_.reset();
    }
  }

  bool less(std::string_view a, std::string_view b) const {
    if (!collator_) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    auto order = collator_->compareUTF8(icu::StringPiece(a.data(), int32_t(a.size())),
                                        icu::StringPiece(b.data(), int32_t(b.size())), status);
    // A comparison error also falls back to byte order, for that pair only.
    return U_SUCCESS(status) ? order == UCOL_LESS : a < b;
  }

private:
  std::unique_ptr<icu::Collator> collator_;
};

struct SyncRoot {
  fs::path path;
  std::string name;
  bool preferred;
};

} // namespace

std::vector<fs::path> syncRoots(const fs::path& home, FileSystem& fileSystem) {
  const auto cloud = home / "Library" / "CloudStorage";
  std::vector<SyncRoot> roots;
  try {
    if (!fileSystem.isFolder(cloud)) return {};
    for (auto& entry : fileSystem.list(cloud, /*skipHidden=*/true)) {
      if (!entry.name.starts_with(syncRootPrefix)) continue;
      // The listing's folder flag is used when it has one; the disk is asked only when it does
      // not.
      if (!(entry.isFolder ? *entry.isFolder : fileSystem.isFolder(entry.path))) continue;
      bool preferred = containsIgnoringCase(entry.name, preferredWord);
      roots.push_back({std::move(entry.path), std::move(entry.name), preferred});
    }
  } catch (const FileSystemError&) {
    return {};
  }
  const NameOrder order;
  // Preferred roots come first, so OneDrive-Plovik sorts before OneDrive-Alpha. stable_sort keeps
  // the listing order for names the collator rates equal.
  std::stable_sort(roots.begin(), roots.end(), [&](const SyncRoot& a, const SyncRoot& b) {
    if (a.preferred != b.preferred) return a.preferred;
    return order.less(a.name, b.name);
  });
  std::vector<fs::path> paths;
  paths.reserve(roots.size());
  for (auto& root : roots) paths.push_back(std::move(root.path));
  return paths;
}

std::optional<fs::path> defaultOmbrinoFolder(const fs::path& home, FileSystem& fileSystem) {
  auto roots = syncRoots(home, fileSystem);
  if (roots.empty()) return std::nullopt;
  return roots.front() / productFolderName;
}

std::optional<TracedFolder> locateOneDriveFolder(DefaultsStore& defaults, const fs::path& home,
                                                 FileSystem& fileSystem) {
  // A stored path is used only when it is absolute and an existing directory; otherwise discovery
  // decides, and nothing is logged.
  if (auto stored = TransportSettings::storedOneDriveFolderPath(defaults);
      stored && FolderSettings::isUsableStoredFolder(*stored, fileSystem))
    return TracedFolder{fs::path(*stored), FolderOrigin::stored};
  if (auto discovered = defaultOmbrinoFolder(home, fileSystem))
    return TracedFolder{std::move(*discovered), FolderOrigin::discovered};
  return std::nullopt;
}

std::optional<fs::path> resolveOneDriveFolder(DefaultsStore& defaults, const fs::path& home, FileSystem& fileSystem) {
  if (auto located = locateOneDriveFolder(defaults, home, fileSystem)) return std::move(located->folder);
  return std::nullopt;
}

bool isWritableDirectory(const fs::path& folder, FileSystem& fileSystem) {
  try {
    return fileSystem.isFolder(folder) && fileSystem.isWritable(folder);
  } catch (const FileSystemError&) {
    return false;
  }
}

bool probeWritable(const fs::path& folder, FileSystem& fileSystem) {
  // A random UUID makes each probe's name unique, and the prefix lets LeftoverFiles recognise a
  // probe that was left behind.
  const auto probe = folder / (std::string(probePrefix) + Uuid::random().text());
  bool writable = false;
  try {
    AtomicFile::write({}, probe);
    fileSystem.remove(probe);
    // The folder counts as writable only if the file is actually gone afterwards; a remove that
    // leaves the file in place counts as a failure.
    writable = !fileSystem.exists(probe);
  } catch (const std::exception&) {
    writable = false;
  }
  // Whatever failed above, one more try so that no probe stays behind.
  for (const auto& leftover : {probe, AtomicFile::temporaryPath(probe)}) {
    try {
      if (fileSystem.exists(leftover)) fileSystem.remove(leftover);
    } catch (const std::exception&) {}
  }
  return writable;
}

} // namespace ombrino::OneDriveLocator
