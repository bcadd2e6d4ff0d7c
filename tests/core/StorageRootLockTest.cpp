/*
 * Tests StorageRootLock, an exclusive lock held on ombrino.lock inside the storage root.
 * tryAcquire returns an owner or nothing without waiting, and throws KobaluneError for any other
 * failure. The owner records whether its hold is brief or lasting, which currentHold reads back.
 * The lock is released when the last owner it was moved into is destroyed.
 */
#include "core/base/StorageRootLock.hpp"
#include "core/base/KobaluneError.hpp"
#include "tests/support/TempDir.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawnp so the child gets this process's environment.
extern char** environ;

using namespace ombrino;
using ombrino::test::TempDir;

TEST(StorageRootLock, OneOwnerAtATimeUntilTheOwnerLetsGo) {
  TempDir root;
  auto first = StorageRootLock::tryAcquire(root.path());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->file(), root / "ombrino.lock");
  EXPECT_FALSE(StorageRootLock::tryAcquire(root.path())) << "a second claim is refused, not waited for";

  // Resetting the moved-from optional destroys an emptied owner, which must not release the lock.
  auto moved = std::move(*first);
  first.reset();
  EXPECT_FALSE(StorageRootLock::tryAcquire(root.path())) << "moving the lock keeps it held";

  { auto released = std::move(moved); }
  // The owner moved into the block above was destroyed there, which released the lock.
  auto again = StorageRootLock::tryAcquire(root.path());
  EXPECT_TRUE(again);
  EXPECT_TRUE(std::filesystem::exists(root / "ombrino.lock")) << "the lock file stays for the next owner";
}

// A program started by the owner (an update's relaunch) must not keep the root claimed
// after the owner has gone.
TEST(StorageRootLock, IsNotInheritedByAProgramTheOwnerStarts) {
  TempDir root;
  auto lock = StorageRootLock::tryAcquire(root.path());
  ASSERT_TRUE(lock);
  pid_t child = 0;
  char sleep[] = "sleep", seconds[] = "30";
  char* argv[] = {sleep, seconds, nullptr};
  // The child is spawned while the lock is held; if it inherited the lock's descriptor, it would
  // keep the root claimed after lock.reset().
  ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
  lock.reset();

  // The claim succeeds while the sleeping child is still alive.
  EXPECT_TRUE(StorageRootLock::tryAcquire(root.path()));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(StorageRootLock, OtherFailuresAreErrorsNotAnOwner) {
  TempDir dir;
  try {
    StorageRootLock::tryAcquire(dir / "missing");
    FAIL() << "a missing root cannot be locked";
  } catch (const KobaluneError& error) {
    EXPECT_EQ(error.kind(), KobaluneError::Kind::spoolWriteFailed);
    // The error names the lock file path inside the missing root and the failing open.
    EXPECT_EQ(error.path(), (dir / "missing" / "ombrino.lock").string());
    EXPECT_EQ(error.underlying(), std::string("open failed: ") + std::strerror(ENOENT));
  }
}

// Waiters wait for a brief holder only; what they read is what the current holder wrote.
TEST(StorageRootLock, TheHolderSaysHowLongItHolds) {
  TempDir root;
  // With no lock file yet, currentHold gives no value.
  EXPECT_FALSE(StorageRootLock::currentHold(root.path())) << "no lock file yet";
  for (auto hold : {StorageRootLock::Hold::brief, StorageRootLock::Hold::lasting}) {
    // Each owner is destroyed at the end of its loop pass, so the next acquire succeeds and
    // records its own hold.
    auto lock = StorageRootLock::tryAcquire(root.path(), hold);
    ASSERT_TRUE(lock);
    EXPECT_EQ(StorageRootLock::currentHold(root.path()), hold);
  }
}
