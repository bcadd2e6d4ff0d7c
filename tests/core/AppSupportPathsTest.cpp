/*
 * Checks that AppSupportPaths creates its whole folder layout when constructed, through the
 * FileSystem port. It names per-session folders by the upper-case UUID text. It fails with
 * FileSystemError when a folder cannot be made, and it derives its standard root from
 * XDG_DATA_HOME.
 */
#include "core/storage/AppSupportPaths.hpp"
#include "core/ports/FileSystem.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace ombrino;

TEST(AppSupportPaths, CreatesTheFiveFoldersAndNamesSessionsInUpperCase) {
  test::TempDir dir;
  LinuxFileSystem fs;
  // The outbox sits two levels below a folder that does not exist yet, so creation has to make the
  // missing parents as well.
  AppSupportPaths paths(dir / "root", dir / "out" / "box", dir / "watch", fs);
  for (auto p : {paths.root, paths.spool, paths.archive, paths.outbox, paths.watchFolder})
    EXPECT_TRUE(std::filesystem::is_directory(p)) << p;
  EXPECT_EQ(paths.spool, dir / "root" / "spool");
  auto id = *Uuid::parse("3f2a9c1b-0000-4000-8000-0000000000aa");
  // The id is parsed from lower-case text, yet the folder name is upper-case, so a session's path
  // does not depend on how its id was spelled.
  EXPECT_EQ(paths.sessionDirectory(id), paths.spool / "3F2A9C1B-0000-4000-8000-0000000000AA");
  EXPECT_EQ(paths.archiveDirectory(id), paths.archive / "3F2A9C1B-0000-4000-8000-0000000000AA");
  // An existing layout is fine.
  EXPECT_NO_THROW(AppSupportPaths(dir / "root", dir / "out" / "box", dir / "watch", fs));
}

TEST(AppSupportPaths, AFolderThatCannotBeCreatedFails) {
  test::TempDir dir;
  LinuxFileSystem fs;
  // A regular file stands where a parent folder must go, so creating the root below it fails.
  test::writeFile(dir / "file", "not a folder");
  EXPECT_THROW(AppSupportPaths(dir / "file" / "root", dir / "o", dir / "w", fs), FileSystemError);
}

TEST(AppSupportPaths, StandardRootFollowsXdgDataHome) {
  test::TempDir dir;
  LinuxFileSystem fs([&](const char* name) -> std::optional<std::string> {
    if (std::string(name) == "HOME") return dir.path().string();
    if (std::string(name) == "XDG_DATA_HOME") return (dir / "data").string();
    return std::nullopt;
  });
  // Only the path is computed here: afterwards the data home exists but the app folder inside it
  // has not been created.
  EXPECT_EQ(AppSupportPaths::standardRoot(fs), dir / "data" / "Kobalune");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "data"));
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "Kobalune"));
}
