/*
 * Tests FilePublish, which writes content into a hidden temporary file and then moves it to its
 * final name, either keeping or replacing an existing file. It also tests LeftoverFiles, which
 * clears such temporaries. Results are errno values, with 0 meaning success. publishText drives
 * the whole sequence in order: open, write, sync, close, and finally publish with a FolderSync.
 */
#include "core/base/FilePublish.hpp"
#include "core/base/RawFile.hpp"
#include "core/base/Uuid.hpp"
#include "core/delivery/LeftoverFiles.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/TempDir.hpp"

#include <cerrno>
#include <gtest/gtest.h>
#include <set>
#include <unistd.h>

using namespace ombrino;
using ombrino::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Returns the bare names of the folder's direct entries as a set, so comparisons ignore order.
std::set<std::string> namesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// Writes `text` into a fresh pending file and publishes it; the errno of the publish.
int publishText(const fs::path& file, const std::string& text, FilePublish::Existing existing) {
  // The pending file is created in the target's own folder, so publish renames within that folder.
  auto pending = FilePublish::PendingFile::in(file.parent_path());
  EXPECT_EQ(pending.openError(), 0);
  EXPECT_TRUE(FilePublish::isTemporaryName(pending.path().filename().string())) << pending.path();
  EXPECT_EQ(RawFile::writeAll(pending.fd(), text.data(), text.size()), 0);
  EXPECT_EQ(pending.sync(), 0);
  EXPECT_EQ(pending.close(), 0);
  FilePublish::FolderSync sync;
  // FolderSync records whether the folder sync after the move worked; that is only checked when
  // the move itself succeeded.
  const int error = pending.publish(file, existing, sync);
  if (error == 0) {
    EXPECT_TRUE(sync.succeeded());
  }
  return error;
}

} // namespace

TEST(FilePublish, KeepNeverReplacesAndNothingTemporaryStaysBehind) {
  TempDir dir;
  const auto file = dir / "Ombrino-20261214-063047.pdf";
  EXPECT_EQ(publishText(file, "first", FilePublish::Existing::keep), 0);
  // With keep, a taken name is refused with EEXIST and the first content stays; replace then
  // overwrites it.
  EXPECT_EQ(publishText(file, "second", FilePublish::Existing::keep), EEXIST);
  EXPECT_EQ(test::readFile(file), "first");
  EXPECT_EQ(publishText(file, "third", FilePublish::Existing::replace), 0);
  EXPECT_EQ(test::readFile(file), "third");
  // The refused one's temporary file went with it.
  EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{file.filename().string()});

  // The fallback for file systems without RENAME_NOREPLACE keeps the same promise.
  test::writeFile(dir / "a", "a");
  test::writeFile(dir / "b", "b");
  // linkThenUnlink links the file under the new name and then removes the old name. A taken name
  // gives EEXIST and leaves the existing content. On success, "a" is gone and "c" holds its
  // content.
  EXPECT_EQ(FilePublish::detail::linkThenUnlink(dir / "a", dir / "b"), EEXIST);
  EXPECT_EQ(test::readFile(dir / "b"), "b");
  EXPECT_EQ(FilePublish::detail::linkThenUnlink(dir / "a", dir / "c"), 0);
  EXPECT_EQ(test::readFile(dir / "c"), "a");
  EXPECT_FALSE(fs::exists(dir / "a"));
  // renameNoReplace gives the same answers: EEXIST for a taken name, 0 otherwise.
  EXPECT_EQ(FilePublish::renameNoReplace(dir / "c", dir / "b"), EEXIST);
  EXPECT_EQ(FilePublish::renameNoReplace(dir / "c", dir / "d"), 0);
}

TEST(FilePublish, TemporaryNamesAreExact) {
  // A temporary name is exactly ".ombrino-", then an upper-case UUID text, then ".tmp". A
  // lower-case id, a shortened id, a missing dot, an extra suffix, the probe prefix and other
  // ".tmp" names are all rejected.
  const auto id = Uuid::random().text();
  const std::pair<std::string, bool> cases[] = {
      {".ombrino-" + id + ".tmp", true},
      {".ombrino-" + Uuid::random().lowerText() + ".tmp", false},
      {"ombrino-" + id + ".tmp", false},
      {".ombrino-" + id + ".tmp.pdf", false},
      {".ombrino-" + id.substr(1) + ".tmp", false},
      {".ombrino-probe-" + id, false},
      {"session.json.tmp", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(FilePublish::isTemporaryName(name), expected) << name;
}

TEST(LeftoverFiles, OnlyTheSendsOwnLeftoversGoAndNeverOneBeingWritten) {
  TempDir dir;
  // Each call yields a fresh upper-case UUID text, so no two names collide.
  const auto id = [] { return Uuid::random().text(); };
  const std::vector<std::string> leftovers = {
      ".ombrino-" + id() + ".tmp", ".kobalune-" + id() + ".pdf",      ".tmp-" + id() + "-.kobalune-" + id() + ".pdf",
      ".ombrino-probe-" + id(),    ".ombrino-probe-" + id() + ".tmp",
  };
  // Near-misses that must survive: a lower-case id, names without an id, an extra suffix or
  // trailing character, and ordinary files.
  const std::vector<std::string> kept = {
      "Ombrino-20261214-063047.pdf",
      ".kobalune-" + Uuid::random().lowerText() + ".pdf",
      ".kobalune-notes.pdf",
      ".tmp-" + id() + "-Ombrino-20261214-063047.pdf", // someone's own composition
      ".tmp-" + id() + "-.kobalune-" + id() + ".pdf.part",
      ".ombrino-probe-" + id() + "x",
      "notes.tmp",
      ".hidden",
  };
  for (const auto& name : leftovers) test::writeFile(dir / name, "x");
  for (const auto& name : kept) test::writeFile(dir / name, "x");
  // Named like a leftover, but not a file of ours to remove: a folder and a link.
  const auto folderName = ".ombrino-" + id() + ".tmp";
  fs::create_directory(dir / folderName);
  const auto linkName = ".kobalune-" + id() + ".pdf";
  fs::create_symlink(dir / "Ombrino-20261214-063047.pdf", dir / linkName);
  // A file still being written.
  auto writing = FilePublish::PendingFile::in(dir.path());
  ASSERT_EQ(writing.openError(), 0);

  test::CapturingLog log;
  // removeFrom returns what it removed, one entry per leftover. Each removal is also logged as a
  // message that the capturing log files under "pdf".
  const auto removed = LeftoverFiles::removeFrom(dir.path());
  EXPECT_EQ(removed.size(), leftovers.size());
  std::set<std::string> expected(kept.begin(), kept.end());
  expected.insert({folderName, linkName, writing.path().filename().string()});
  EXPECT_EQ(namesIn(dir.path()), expected);
  EXPECT_EQ(log.messages("pdf").size(), leftovers.size());
  // A folder that does not exist gives an empty result instead of an error.
  EXPECT_TRUE(LeftoverFiles::removeFrom(dir / "absent").empty());
}
