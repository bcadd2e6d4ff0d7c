/*
 * Tests LinuxFileSystem against real temporary folders. They cover where the user folders come
 * from, listing with entry kinds and hidden entries, telling links from their targets, moving and
 * removing, and refusing a FIFO on read. Most tests make a TempDir, fill it with test::writeFile
 * or std::filesystem, and check what LinuxFileSystem returns. Failures are checked as thrown
 * FileSystemError. The first test passes the environment through fakeEnvironment, so the folders
 * depend only on the HOME it is given.
 */
#include "platform/linux/LinuxFileSystem.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/TempDir.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace ombrino;

namespace {

// Builds an Environment lookup over a fixed map, so a name missing from the map reads as unset
// (nullopt). The lambda captures the map by value, so the lookup stays valid after the argument is
// gone.
Environment fakeEnvironment(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

} // namespace

TEST(LinuxFileSystem, UserFoldersComeFromXdgWithFallbacks) {
  test::TempDir home;
  // With only HOME set and no user-dirs file, every user folder falls back to a place under HOME,
  // and the temporary folder falls back to /tmp.
  LinuxFileSystem fs(fakeEnvironment({{"HOME", home.path().string()}}));
  EXPECT_EQ(fs.desktopFolder(), home / "Desktop");
  EXPECT_EQ(fs.downloadsFolder(), home / "Downloads");
  EXPECT_EQ(fs.temporaryFolder(), "/tmp");
  EXPECT_EQ(fs.applicationSupportFolder(), home / ".local" / "share");

  std::filesystem::create_directories(home / ".config");
  // The same fs object now gives new answers, so the user-dirs file is read at each call, not once
  // at construction.
  test::writeFile(home / ".config" / "user-dirs.dirs",
                  "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                  "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n");
  // "$HOME" inside the file is expanded to the HOME given, while an absolute path such as
  // /srv/incoming is taken as written.
  EXPECT_EQ(fs.desktopFolder(), home / "Schreibtisch");
  EXPECT_EQ(fs.downloadsFolder(), "/srv/incoming");
}

TEST(LinuxFileSystem, ListsWithKindsAndReadsAttributes) {
  test::TempDir dir;
  LinuxFileSystem fs;
  std::filesystem::create_directory(dir / "sub");
  test::writeFile(dir / "a.png", "12345");
  test::writeFile(dir / ".hidden", "");
  // With false the dot-named entry is listed: sub, a.png and .hidden make 3. With true it is left
  // out, which gives 2.
  auto entries = fs.list(dir.path(), false);
  EXPECT_EQ(entries.size(), 3u);
  auto sub = std::find_if(entries.begin(), entries.end(), [](auto& e) { return e.name == "sub"; });
  ASSERT_NE(sub, entries.end());
  EXPECT_EQ(sub->isFolder, true);
  EXPECT_TRUE(sub->modifiedAt.has_value());
  EXPECT_EQ(fs.list(dir.path(), true).size(), 2u);

  auto attributes = fs.attributes(dir / "a.png");
  EXPECT_EQ(attributes.size, 5);
  // createdAt may be absent. Only when present must it lie within five minutes of now, in either
  // direction.
  if (attributes.createdAt) {
    auto age = std::chrono::system_clock::now() - *attributes.createdAt;
    EXPECT_LT(std::chrono::abs(age), std::chrono::minutes(5));
  }
  EXPECT_EQ(fs.read(dir / "a.png"), "12345");
  // A missing path throws FileSystemError instead of giving an empty list or zeroed attributes.
  EXPECT_THROW(fs.list(dir / "missing", false), FileSystemError);
  EXPECT_THROW(fs.attributes(dir / "missing"), FileSystemError);
}

TEST(LinuxFileSystem, TellsLinksFromWhatTheyPointAt) {
  test::TempDir dir;
  LinuxFileSystem fs;
  std::filesystem::create_directory(dir / "sub");
  test::writeFile(dir / "file", "x");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "to-sub");
  std::filesystem::create_symlink(dir / "missing", dir / "dangling");
  struct Expected {
    std::optional<bool> isFolder, isLink;
  };
  // isFolder is optional because a dangling link has no target whose kind could be read, so it is
  // nullopt. A link to a folder reports the folder's kind with isLink true.
  const std::map<std::string, Expected> expected{{"sub", {true, false}},
                                                 {"file", {false, false}},
                                                 {"to-sub", {true, true}}, // the kind is the target's
                                                 {"dangling", {std::nullopt, true}}};
  auto entries = fs.list(dir.path(), false);
  ASSERT_EQ(entries.size(), expected.size());
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(entry.isFolder, expected.at(entry.name).isFolder);
    EXPECT_EQ(entry.isLink, expected.at(entry.name).isLink);
    EXPECT_EQ(fs.isLink(entry.path), expected.at(entry.name).isLink);
  }
  // isLink on a path that does not exist returns false rather than throwing.
  EXPECT_FALSE(fs.isLink(dir / "missing"));
}

TEST(LinuxFileSystem, MovesAndRemoves) {
  test::TempDir dir;
  LinuxFileSystem fs;
  fs.createFolder(dir / "a" / "b");
  test::writeFile(dir / "a" / "b" / "f", "x");
  fs.move(dir / "a", dir / "c");
  EXPECT_TRUE(fs.isFolder(dir / "c" / "b"));
  EXPECT_FALSE(fs.exists(dir / "a"));
  // The source a was already moved away, so this move throws.
  EXPECT_THROW(fs.move(dir / "a", dir / "d"), FileSystemError);
  // Removes a folder that still holds b/f, then a second remove of the same path throws.
  fs.remove(dir / "c");
  EXPECT_FALSE(fs.exists(dir / "c"));
  EXPECT_THROW(fs.remove(dir / "c"), FileSystemError);
  EXPECT_TRUE(fs.isWritable(dir.path()));
}

// Manifests and the ledger are read through here: a FIFO under such a name once hung
// the launch in open().
TEST(LinuxFileSystem, ReadRefusesAFifoAtOnceWithItsReason) {
  test::TempDir dir;
  const auto fifo = dir / "session.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Runs the read under a five-second limit, so a read blocked in open() gives no code instead of
  // hanging the test. The lambda returns 0 for the right message, 1 for another message and 2 if
  // nothing was thrown.
  const auto code = test::exitCodeWithin(std::chrono::seconds(5), [&] {
    try {
      LinuxFileSystem().read(fifo);
    } catch (const FileSystemError& e) {
      return e.what() == "not a regular file: " + fifo.string() ? 0 : 1;
    }
    return 2;
  });
  EXPECT_EQ(code, std::optional<int>(0));
  // Refusing the read leaves the FIFO in place.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}
