/*
 * Exercises AtomicFile, which writes through a temporary sibling named after the final file and
 * then renames it over the target. A failure is reported as a KobaluneError that carries the final
 * path and a "<step> failed: <strerror>" text. The tests cover overwriting, stale temporaries,
 * empty content and permissions. They also cover each failing step, JSON encoding, directory
 * fsync, and a race against a link planted under the temporary name.
 */
#include "core/base/AtomicFile.hpp"
#include "core/base/KobaluneError.hpp"
#include "tests/support/TempDir.hpp"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ombrino;
using ombrino::test::TempDir;

namespace {

// Runs a write that is expected to throw and returns the error so its fields can be checked. If
// nothing is thrown, ADD_FAILURE records that without aborting, and the function still has to
// return some value.
KobaluneError writeError(std::string_view data, const std::filesystem::path& file) {
  try {
    AtomicFile::write(data, file);
  } catch (const KobaluneError& e) {
    return e;
  }
  ADD_FAILURE() << "write did not fail";
  return KobaluneError::noCommentedReturns();
}

} // namespace

TEST(AtomicFile, WritesReplacesAndLeavesNoTemporaryFile) {
  TempDir dir;
  auto file = dir / "session.json";
  // A leftover under the temporary name must not block the write; the check at the end shows that
  // it was cleared.
  test::writeFile(dir / "session.json.tmp", "stale leftover");
  AtomicFile::write("first", file);
  AtomicFile::write("second", file);
  // Writing content identical to what is already there still completes normally.
  AtomicFile::write("second", file);
  EXPECT_EQ(test::readFile(file), "second");
  EXPECT_TRUE(test::namesEndingWith(dir.path(), ".tmp").empty());

  // Empty content still produces a file, of size zero.
  AtomicFile::write("", dir / "empty");
  EXPECT_EQ(std::filesystem::file_size(dir / "empty"), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the permission bits are compared; the written file ends up with mode 0644.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(AtomicFile, FailuresCarryTheFinalPathAndTheSystemText) {
  TempDir dir;
  auto missing = dir / "nowhere" / "session.json";
  auto e = writeError("x", missing);
  EXPECT_EQ(e.kind(), KobaluneError::Kind::spoolWriteFailed);
  EXPECT_EQ(e.path(), missing.string());
  // A missing parent folder makes the open of the temporary file fail with ENOENT, and the write
  // does not create that folder.
  EXPECT_EQ(e.underlying(), std::string("open failed: ") + std::strerror(ENOENT));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));

  // A folder standing where the final file should go makes the rename fail; the folder stays.
  std::filesystem::create_directory(dir / "taken");
  test::writeFile(dir / "taken" / "inside", "keep");
  // The rename fails with EISDIR because a non-empty folder holds the target name; the folder's
  // contents survive and the temporary file is removed again.
  e = writeError("x", dir / "taken");
  EXPECT_EQ(e.underlying(), std::string("rename failed: ") + std::strerror(EISDIR));
  EXPECT_EQ(test::readFile(dir / "taken" / "inside"), "keep");
  EXPECT_TRUE(test::namesEndingWith(dir.path(), ".tmp").empty());

  // A folder where the temporary file should be cannot be cleared.
  std::filesystem::create_directory(dir / "blocked.tmp");
  // The temporary name for "blocked" is "blocked.tmp", and removing a folder there fails with
  // EISDIR before anything is written.
  e = writeError("x", dir / "blocked");
  EXPECT_EQ(e.underlying(), std::string("could not clear a stale temp file: ") + std::strerror(EISDIR));
}

TEST(AtomicFile, UnwritableFolderKeepsThePreviousVersion) {
  TempDir dir;
  auto file = dir / "returns.json";
  AtomicFile::write("old", file);
  ::chmod(dir.path().c_str(), 0555);
  // A process that can write anywhere ignores the 0555 mode, so the test checks write access
  // directly and skips instead of reporting a false failure.
  if (::access(dir.path().c_str(), W_OK) == 0) {
    ::chmod(dir.path().c_str(), 0755);
    GTEST_SKIP() << "running with a privilege that writes anywhere; the read-only mount test covers this";
  }
  auto e = writeError("new", file);
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(e.underlying(), std::string("open failed: ") + std::strerror(EACCES));
  // The refused write left the earlier content untouched.
  EXPECT_EQ(test::readFile(file), "old");
}

TEST(AtomicFile, JsonAndFolderSyncFailures) {
  TempDir dir;
  auto file = dir / "m.json";
  try {
    // These two bytes are not valid UTF-8, so encoding throws before any file is opened, and no
    // file appears.
    AtomicFile::writeJSON(nlohmann::json{{"bad", std::string("\xff\xfe")}}, file);
    FAIL() << "encoding did not fail";
  } catch (const KobaluneError& e) {
    EXPECT_EQ(e.underlying().rfind("JSON encoding failed: ", 0), 0u) << e.underlying();
    EXPECT_EQ(e.path(), file.string());
  }
  EXPECT_FALSE(std::filesystem::exists(file));

  AtomicFile::writeJSON(nlohmann::json{{"b", 1}, {"a", 2}}, file);
  // writeJSON sorts keys, indents by two spaces and ends the text with a newline.
  EXPECT_EQ(test::readFile(file), "{\n  \"a\": 2,\n  \"b\": 1\n}\n");

  try {
    // fsyncDirectory must open the folder to sync it, so a missing folder fails at that open with
    // ENOENT.
    AtomicFile::fsyncDirectory(dir / "absent");
    FAIL();
  } catch (const KobaluneError& e) {
    EXPECT_EQ(e.underlying(), std::string("could not open directory for fsync: ") + std::strerror(ENOENT));
    EXPECT_EQ(e.path(), (dir / "absent").string());
  }
}

// Between clearing a stale temporary file and creating its own, the writer must not take a
// link someone planted under the temporary name: it would write through it.
TEST(AtomicFile, NeverWritesThroughALinkPlantedAsItsTemporaryFile) {
  TempDir dir;
  const auto file = dir / "returns.json", victim = dir / "victim";
  test::writeFile(victim, "keep");
  std::atomic<bool> done = false;
  // The planter keeps creating a symlink at the temporary path, to hit the gap between clearing a
  // stale temporary and creating a new one.
  std::thread planter([&] {
    while (!done) ::symlink(victim.c_str(), AtomicFile::temporaryPath(file).c_str());
  });
  // Many attempts make it likely that a link lands inside that gap at least once; writes that
  // refuse because of it are expected.
  for (int i = 0; i < 3000; ++i) {
    try {
      AtomicFile::write("written", file);
    } catch (const KobaluneError&) {
      // refused: the planted link was in the way
    }
  }
  done = true;
  planter.join();
  // Had any write followed the link, the victim would now hold "written".
  EXPECT_EQ(test::readFile(victim), "keep");
  // What remains under the temporary name is the planter's link or nothing, never a regular file
  // left by the writer.
  EXPECT_TRUE(std::filesystem::is_symlink(AtomicFile::temporaryPath(file)) ||
              !std::filesystem::exists(AtomicFile::temporaryPath(file)));
}
