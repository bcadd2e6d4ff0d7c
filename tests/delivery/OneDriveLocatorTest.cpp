/*
 * Checks how OneDrive sync roots are found as direct child folders of Library/CloudStorage in
 * home, and how they are ordered. The product folder is taken from a stored path while it is a
 * directory, else from the first sync root, and is named but never created. The write probe makes
 * a hidden, uniquely named file and removes it. FlakyFileSystem wraps the real file system to
 * record removals and inject failed listings and removals. The last tests need a folder that
 * refuses writes even to root.
 */
#include "core/delivery/OneDriveLocator.hpp"
#include "core/base/Uuid.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "tests/delivery/DeliveryFixture.hpp"
#include "tests/support/FlakyFileSystem.hpp"
#include "tests/support/XvfbServer.hpp"

#include <cerrno>
#include <cstring>
#include <gmock/gmock.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace ombrino;
using test::FlakyFileSystem;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

class OneDriveLocatorTest : public test::DeliveryFixture {
protected:
  // The folder under home that is scanned for sync roots.
  fs::path cloud() { return home / "Library" / "CloudStorage"; }
  // Returns the sync roots' names in the order syncRoots gives them, and checks that every root
  // sits directly in the scanned folder.
  std::vector<std::string> rootNames() {
    std::vector<std::string> names;
    for (const auto& root : OneDriveLocator::syncRoots(home, fileSystem)) {
      EXPECT_EQ(root.parent_path(), cloud());
      names.push_back(root.filename().string());
    }
    return names;
  }
};

// Every entry, hidden ones included.
std::vector<std::string> everything(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

} // namespace

// No folder gives no roots and no product folder, even from the stored settings. A regular file
// named CloudStorage is passed over the same way.
TEST_F(OneDriveLocatorTest, WithoutACloudStorageFolderThereIsNothingToFind) {
  EXPECT_THAT(OneDriveLocator::syncRoots(home, fileSystem), IsEmpty());
  EXPECT_FALSE(OneDriveLocator::defaultOmbrinoFolder(home, fileSystem));
  EXPECT_FALSE(OneDriveLocator::resolveOneDriveFolder(defaults, home, fileSystem));
  folder("Library");
  test::writeFile(cloud(), "not a folder");
  EXPECT_THAT(OneDriveLocator::syncRoots(home, fileSystem), IsEmpty());
}

TEST_F(OneDriveLocatorTest, SyncRootsArePreferredThenInFileBrowserOrder) {
  struct Case {
    std::vector<std::string> folders;
    std::vector<std::string> expected;
  };
  // Roots whose name holds the preferred word, in any case, come first. Then names sort like a
  // file browser: Team1, Team2, Team10 by number, and É beside E. Only an exact "OneDrive-" prefix
  // counts.
  const std::vector<Case> cases = {
      {{"OneDrive-Personal", "OneDrive-Plovik Partners"}, {"OneDrive-Plovik Partners", "OneDrive-Personal"}},
      {{"OneDrive-Personal", "OneDrive-Acme"}, {"OneDrive-Acme", "OneDrive-Personal"}},
      // The word in any case counts; preferred roots are ordered among themselves too.
      {{"OneDrive-Acme", "OneDrive-Zeta plovik", "OneDrive-PLOVIK"},
       {"OneDrive-PLOVIK", "OneDrive-Zeta plovik", "OneDrive-Acme"}},
      // Numbers by value, case only as a tie-breaker, accents next to their letter.
      {{"OneDrive-Team10", "OneDrive-Team2", "OneDrive-Team1"},
       {"OneDrive-Team1", "OneDrive-Team2", "OneDrive-Team10"}},
      {{"OneDrive-beta", "OneDrive-Gamma", "OneDrive-Alpha"}, {"OneDrive-Alpha", "OneDrive-beta", "OneDrive-Gamma"}},
      {{"OneDrive-Zulu", "OneDrive-Émile", "OneDrive-Eve"}, {"OneDrive-Émile", "OneDrive-Eve", "OneDrive-Zulu"}},
      // Not sync roots: no hyphen, the wrong case, hidden.
      {{"OneDrive", "onedrive-work", "ONEDRIVE-Work", ".OneDrive-Hidden", "Dropbox", "OneDrive-Work"},
       {"OneDrive-Work"}},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty scan folder so earlier cases leave no roots behind.
    fs::remove_all(cloud());
    for (const auto& name : c.folders) syncRoot(name);
    EXPECT_THAT(rootNames(), ElementsAreArray(c.expected)) << testing::PrintToString(c.folders);
  }

  // Only directories count: a regular file and a dangling link are passed over, a link to a folder is not.
  fs::remove_all(cloud());
  syncRoot("OneDrive-Real");
  test::writeFile(cloud() / "OneDrive-Plovik file", "");
  fs::create_directory_symlink(home / "nowhere", cloud() / "OneDrive-Plovik dangling");
  fs::create_directory_symlink(folder("elsewhere"), cloud() / "OneDrive-Linked");
  EXPECT_THAT(rootNames(), ElementsAre("OneDrive-Linked", "OneDrive-Real"));
}

// A listing that fails yields no roots and no product folder, without throwing.
TEST_F(OneDriveLocatorTest, AFailedListingGivesNoSyncRoots) {
  syncRoot("OneDrive-Personal");
  FlakyFileSystem unreadable(fileSystem);
  unreadable.failingListings = true;
  EXPECT_THAT(OneDriveLocator::syncRoots(home, unreadable), IsEmpty());
  EXPECT_FALSE(OneDriveLocator::defaultOmbrinoFolder(home, unreadable));
}

// Of the two roots, the one with the preferred word comes first, so its product folder is chosen.
// Naming the folder must not create it.
TEST_F(OneDriveLocatorTest, TheProductFolderIsNamedButNotCreated) {
  auto plovik = syncRoot("OneDrive-Plovik Partners");
  syncRoot("OneDrive-Acme");
  EXPECT_EQ(OneDriveLocator::defaultOmbrinoFolder(home, fileSystem), plovik / "Ombrino");
  EXPECT_EQ(OneDriveLocator::resolveOneDriveFolder(defaults, home, fileSystem), plovik / "Ombrino");
  EXPECT_FALSE(fs::exists(plovik / "Ombrino"));
}

// The stored folder wins only while it is a directory. Once removed, or replaced by a regular
// file, the discovered folder takes over silently, and the stored text is kept.
TEST_F(OneDriveLocatorTest, AStoredFolderWinsWhileItIsADirectory) {
  auto discovered = syncRoot("OneDrive-Personal") / "Ombrino";
  auto chosen = folder("My OneDrive");
  TransportSettings::setOneDriveFolder(chosen, defaults);
  EXPECT_EQ(OneDriveLocator::resolveOneDriveFolder(defaults, home, fileSystem), chosen);
  EXPECT_EQ(OneDriveLocator::locateOneDriveFolder(defaults, home, fileSystem),
            (TracedFolder{chosen, FolderOrigin::stored}));

  fs::remove(chosen);
  EXPECT_EQ(OneDriveLocator::locateOneDriveFolder(defaults, home, fileSystem),
            (TracedFolder{discovered, FolderOrigin::discovered}));
  test::writeFile(chosen, "now a file");
  EXPECT_EQ(OneDriveLocator::resolveOneDriveFolder(defaults, home, fileSystem), discovered);
  EXPECT_EQ(TransportSettings::storedOneDriveFolderPath(defaults), chosen.string());
  EXPECT_THAT(log.lines(), IsEmpty());
}

// isWritableDirectory runs on the plain file system, so only the two probeWritable calls show up
// in watched.removed. The target must be empty after each probe.
TEST_F(OneDriveLocatorTest, TheProbeWritesAHiddenUniqueFileAndRemovesIt) {
  auto target = folder("Target");
  FlakyFileSystem watched(fileSystem);
  EXPECT_TRUE(OneDriveLocator::isWritableDirectory(target, fileSystem));
  EXPECT_TRUE(OneDriveLocator::probeWritable(target, watched));
  EXPECT_TRUE(OneDriveLocator::probeWritable(target, watched));
  EXPECT_THAT(everything(target), IsEmpty());

  ASSERT_EQ(watched.removed.size(), 2u);
  for (const auto& probe : watched.removed) {
    EXPECT_EQ(probe.parent_path(), target);
    // ".ombrino-probe-" and a UUID in its canonical upper-case text.
    auto name = probe.filename().string();
    ASSERT_TRUE(name.starts_with(".ombrino-probe-")) << name;
    // 15 is the length of the ".ombrino-probe-" prefix. The rest must parse as a UUID whose text
    // form equals it exactly.
    auto id = name.substr(15);
    auto parsed = Uuid::parse(id);
    ASSERT_TRUE(parsed) << name;
    EXPECT_EQ(parsed->text(), id);
  }
  // Two probes in a row must use different file names.
  EXPECT_NE(watched.removed[0], watched.removed[1]);
}

// A removal that fails fails the probe, yet the target must still be empty afterwards, so the
// probe file is not left behind.
TEST_F(OneDriveLocatorTest, AFailedOrFalseRemovalFailsTheProbeButLeavesNothing) {
  auto target = folder("Target");
  FlakyFileSystem failing(fileSystem);
  failing.failingRemovals = 1;
  EXPECT_FALSE(OneDriveLocator::probeWritable(target, failing));
  EXPECT_THAT(everything(target), IsEmpty());

  FlakyFileSystem lying(fileSystem);
  // With an ignored removal the probe must also report false and leave the target empty.
  lying.ignoredRemovals = 1;
  EXPECT_FALSE(OneDriveLocator::probeWritable(target, lying));
  EXPECT_THAT(everything(target), IsEmpty());

  // A removal that never works: the answer is still false, and nothing else is thrown.
  FlakyFileSystem stuck(fileSystem);
  // Even with far more removal failures than any probe needs, the probe returns false instead of
  // throwing.
  stuck.failingRemovals = 100;
  EXPECT_FALSE(OneDriveLocator::probeWritable(target, stuck));
}

TEST_F(OneDriveLocatorTest, WhatIsNotAFolderIsNeitherWritableNorProbed) {
  test::writeFile(home / "a file", "x");
  // A missing path, a regular file and a path below a regular file are all rejected. Home still
  // holds only "a file" afterwards, so no probe file was written next to them.
  for (const auto& path : {home / "missing", home / "a file", home / "a file" / "below"}) {
    EXPECT_FALSE(OneDriveLocator::isWritableDirectory(path, fileSystem)) << path;
    EXPECT_FALSE(OneDriveLocator::probeWritable(path, fileSystem)) << path;
  }
  EXPECT_THAT(everything(home), ElementsAre("a file"));
}

// Root passes every permission check, so these need a folder that refuses root too, or a
// user without root's privilege.
class UnwritableFolder : public OneDriveLocatorTest {
protected:
  // The folder must exist as a folder yet be refused by both checks, with the probe leaving
  // nothing inside.
  void expectUnwritable(const fs::path& folder) {
    EXPECT_TRUE(fileSystem.isFolder(folder));
    EXPECT_FALSE(OneDriveLocator::isWritableDirectory(folder, fileSystem));
    EXPECT_FALSE(OneDriveLocator::probeWritable(folder, fileSystem));
    EXPECT_THAT(everything(folder), IsEmpty());
  }
};

// Mounts a small read-only tmpfs over a folder for the length of a scope. errno is saved at once
// so a skip can explain a failed mount, and the destructor unmounts only what was really mounted.
struct ReadOnlyMount {
  explicit ReadOnlyMount(const fs::path& folder) : point(folder) {
    mounted = ::mount("tmpfs", point.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") == 0;
    error = errno;
  }
  ~ReadOnlyMount() {
    if (mounted) ::umount(point.c_str());
  }
  fs::path point;
  bool mounted = false;
  int error = 0;
};

TEST_F(UnwritableFolder, AReadOnlyMountRefusesEvenRoot) {
  ReadOnlyMount readOnly(folder("Read-only mount"));
  // Mounting usually needs privilege, so the test skips when it cannot mount.
  if (!readOnly.mounted)
    GTEST_SKIP() << "cannot mount a read-only tmpfs here (" << std::strerror(readOnly.error)
                 << "); UnwritableFolder.PermissionBitsRefuseAnOrdinaryUser covers the unwritable folder";
  expectUnwritable(readOnly.point);
}

TEST_F(UnwritableFolder, PermissionBitsRefuseAnOrdinaryUser) {
  // Not root: clearing every write bit is enough to refuse this user.
  if (::geteuid() != 0) {
    auto locked = folder("Locked");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    expectUnwritable(locked);
    return;
  }
  // As root: run this very test again as the unprivileged user "nobody".
  const std::string drop = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  // The path of this running test binary, so the same test can be run again in a child process.
  const auto self = fs::read_symlink("/proc/self/exe").string();
  // First check that the unprivileged user can execute the binary at all, since a temporary build
  // location may block it.
  if (test::runCommand(drop + "test -x '" + self + "' 2>/dev/null") != 0)
    GTEST_SKIP() << "setpriv cannot run this test binary as an unprivileged user; "
                    "UnwritableFolder.AReadOnlyMountRefusesEvenRoot covers the unwritable folder";
  auto output = test::commandOutput(drop + "'" + self +
                                    "' --gtest_filter=UnwritableFolder.PermissionBitsRefuseAnOrdinaryUser 2>&1");
  // The child is not root, so it takes the permission-bit branch. It must report one passed test
  // and no skip, or this test would pass without checking anything.
  EXPECT_THAT(output, testing::HasSubstr("[  PASSED  ] 1 test.")) << output;
  EXPECT_THAT(output, testing::Not(testing::HasSubstr("SKIPPED"))) << output;
}
