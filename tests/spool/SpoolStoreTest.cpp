/*
 * Tests SpoolStore's public operations: append, remove, archiveCurrent, archiveSent,
 * startNewSession, archivedSessions and reopening. Most tests compare the manifest on disk with
 * the in-memory session and check that a failed call leaves both the files and the open session as
 * they were. Each test uses a temporary root, and constructing a SpoolStore picks or creates the
 * open session. Failures are provoked with missing folders, files standing where folders belong, a
 * read-only tmpfs and an unprivileged child process, and the thrown error's path and underlying
 * system text are compared exactly.
 */
#include "core/spool/SpoolStore.hpp"

#include "tests/spool/SpoolTestSupport.hpp"
#include "tests/support/TempDir.hpp"

#include <cstring>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

// A small 4x3 PNG; append also takes the size as separate arguments.
const std::string png = makePng(4, 3);
const Instant someTime = std::chrono::sys_days{std::chrono::year{2026} / 9 / 1} + std::chrono::hours(8);

// The session as stored in the folder's manifest.
CaptureSession onDisk(const fs::path& folder) { return decodeManifest(readFile(folder / "session.json")); }

struct SpoolStoreTest : ::testing::Test {
  TempDir dir;
  LinuxFileSystem fileSystem;
  AppSupportPaths paths = pathsUnder(dir.path(), fileSystem);

  // Folder of the store's current open session.
  fs::path openFolder(SpoolStore& store) { return paths.sessionDirectory(store.currentSession().id); }
  // Manifests keep whole seconds, so the in-memory session is truncated before the comparison.
  void expectManifestMatches(SpoolStore& store) {
    EXPECT_EQ(onDisk(openFolder(store)), withWholeSeconds(store.currentSession()));
  }
};

} // namespace

// The first append gets sequence 1 and the name "001-" plus the first eight characters of its id.
// Removed captures move into removed/, and sequences are not reused: after 1, 2 and 3 with 2
// removed, the next is 4.
TEST_F(SpoolStoreTest, AppendsNameCapturesAndKeepTheManifestInStep) {
  SpoolStore store(paths, fileSystem);
  auto first = store.append(png, 4, 3, 2.0, someTime);
  EXPECT_EQ(first.sequence, 1);
  EXPECT_EQ(first.fileName, "001-" + first.id.text().substr(0, 8) + ".png");
  EXPECT_EQ(readFile(openFolder(store) / first.fileName), png);
  EXPECT_EQ(onDisk(openFolder(store)).captures, std::vector<Capture>{first});

  auto second = store.append(png, 4, 3, 2.0, someTime);
  auto third = store.append(png, 4, 3, 2.0, someTime);
  auto afterRemoval = store.remove(second.id);
  EXPECT_EQ(afterRemoval.captures, (std::vector<Capture>{first, third}));
  EXPECT_TRUE(fs::exists(openFolder(store) / "removed" / second.fileName));
  EXPECT_FALSE(fs::exists(openFolder(store) / second.fileName));
  EXPECT_EQ(store.append(png, 4, 3, 2.0, someTime).sequence, 4);
  expectManifestMatches(store);

  // Removing the same id a second time fails, and the error names the open session's folder.
  auto again = errorOf([&] { store.remove(second.id); });
  EXPECT_EQ(again.underlying(), "capture " + second.id.text() + " is not in the open session");
  EXPECT_EQ(again.path(), openFolder(store).string());
  // No temp file is left anywhere under the root.
  EXPECT_TRUE(namesEndingWith(paths.root, ".tmp").empty());

  // Reopening finds the same session, manifest untouched.
  auto before = store.currentSession();
  SpoolStore reopened(paths, fileSystem);
  // The reopened session is read from disk, so it equals the earlier one cut to whole seconds.
  EXPECT_EQ(reopened.currentSession(), withWholeSeconds(before));
}

// Sequences are padded to three digits and grow to four at 1000. The id part is eight upper-case
// hex characters, even when the id was parsed from lower case.
TEST_F(SpoolStoreTest, CaptureNamesPadToThreeDigitsAndGrowBeyond) {
  auto id = *Uuid::parse("3f2a9c1b-0000-4000-8000-000000000000");
  EXPECT_EQ(SpoolStore::captureFileName(7, id), "007-3F2A9C1B.png");
  EXPECT_EQ(SpoolStore::captureFileName(1000, id), "1000-3F2A9C1B.png");
}

// archiveCurrent refuses an empty session and changes nothing. With a capture it moves the folder
// into archive/, marks it archived with the PDF name and opens a fresh empty session.
TEST_F(SpoolStoreTest, ArchivingMovesTheSessionAndOpensAFreshOne) {
  SpoolStore store(paths, fileSystem);
  auto emptyID = store.currentSession().id;
  auto empty = errorOf([&] { store.archiveCurrent("Ombrino-x.pdf"); });
  EXPECT_EQ(empty.underlying(), "cannot archive an empty session");
  EXPECT_EQ(empty.path(), openFolder(store).string());
  EXPECT_EQ(store.currentSession().id, emptyID);
  EXPECT_EQ(onDisk(openFolder(store)).state, SessionState::open);

  auto capture = store.append(png, 4, 3, 1.0, someTime);
  auto archived = store.archiveCurrent("Ombrino-20260901-120000.pdf");
  EXPECT_EQ(archived.state, SessionState::archived);
  EXPECT_EQ(archived.pdfFileName, "Ombrino-20260901-120000.pdf");
  EXPECT_EQ(onDisk(paths.archiveDirectory(archived.id)), withWholeSeconds(archived));
  EXPECT_FALSE(fs::exists(paths.sessionDirectory(archived.id)));
  auto fresh = store.currentSession();
  EXPECT_NE(fresh.id, archived.id);
  EXPECT_TRUE(fresh.isEmpty());
  EXPECT_EQ(onDisk(paths.sessionDirectory(fresh.id)).state, SessionState::open);
  // imageURL resolves a capture against whichever session it is given, archived or open.
  EXPECT_EQ(store.imageURL(capture, archived), paths.archiveDirectory(archived.id) / capture.fileName);
  EXPECT_EQ(store.imageURL(capture, fresh), paths.sessionDirectory(fresh.id) / capture.fileName);

  store.append(png, 4, 3, 1.0, someTime + std::chrono::hours(1));
  auto later = store.archiveCurrent("later.pdf");
  auto listed = store.archivedSessions();
  // Newest first; sessions made within one second fall back to the greater UUID text.
  auto first = withWholeSeconds(later), second = withWholeSeconds(archived);
  // The swap applies the tie-break from the comment above when both sessions fall within the same
  // second.
  if (first.createdAt == second.createdAt && first.id.text() < second.id.text()) std::swap(first, second);
  EXPECT_EQ(listed, (std::vector<CaptureSession>{first, second}));
}

// archiveSent archives only the sent captures that are still in the session. Captures added after
// the send move to the fresh session, renumbered from 1, with names rebuilt from the new sequence
// and their id, size and time kept.
TEST_F(SpoolStoreTest, ArchivingWhatWasSentCarriesLaterCapturesIntoTheFreshSession) {
  SpoolStore store(paths, fileSystem);
  auto first = store.append(png, 4, 3, 1.0, someTime);
  auto second = store.append(png, 4, 3, 1.0, someTime);
  auto removedMeanwhile = store.append(png, 4, 3, 1.0, someTime);
  // The sent list includes a capture that is removed before archiving; its file already sits in
  // removed/ and goes along with the folder.
  const std::vector<Uuid> sent{first.id, second.id, removedMeanwhile.id};
  // While the PDF is on its way: one sent capture is removed, two new ones arrive.
  store.remove(removedMeanwhile.id);
  auto late = store.append(makePng(5, 3), 5, 3, 2.0, someTime + std::chrono::minutes(1));
  auto later = store.append(makePng(6, 3), 6, 3, 2.0, someTime + std::chrono::minutes(2));

  auto archived = store.archiveSent("Ombrino-20260901-120000.pdf", sent);
  EXPECT_EQ(archived.captures, (std::vector<Capture>{first, second}));
  EXPECT_EQ(onDisk(paths.archiveDirectory(archived.id)), withWholeSeconds(archived));
  EXPECT_FALSE(fs::exists(paths.archiveDirectory(archived.id) / late.fileName));
  EXPECT_TRUE(fs::exists(paths.archiveDirectory(archived.id) / "removed" / removedMeanwhile.fileName));

  auto fresh = store.currentSession();
  ASSERT_EQ(fresh.captures.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const auto& original = i == 0 ? late : later;
    const auto& carried = fresh.captures[i];
    EXPECT_EQ(carried.id, original.id);
    EXPECT_EQ(carried.sequence, int64_t(i + 1));
    EXPECT_EQ(carried.fileName, SpoolStore::captureFileName(int64_t(i + 1), original.id));
    EXPECT_EQ(carried.pixelWidth, original.pixelWidth);
    EXPECT_EQ(carried.capturedAt, original.capturedAt);
    // Widths 5 and 6 tell the two carried PNGs apart, which shows each file kept its own bytes
    // under its new name.
    EXPECT_EQ(readFile(openFolder(store) / carried.fileName), makePng(uint32_t(original.pixelWidth), 3));
  }
  expectManifestMatches(store);
  // Two carried captures hold sequences 1 and 2, so the next append gets 3.
  EXPECT_EQ(store.append(png, 4, 3, 1.0, someTime).sequence, 3);
  SpoolStore reopened(paths, fileSystem);
  EXPECT_EQ(reopened.currentSession().captures.size(), 3u);
  EXPECT_EQ(reopened.archivedSessions().front().captures.size(), 2u);

  // Nothing of what was sent is left in the open session: nothing to archive.
  auto none = errorOf([&] { store.archiveSent("x.pdf", sent); });
  EXPECT_EQ(none.underlying(), "none of the sent captures is in the open session");
}

// An archive folder that cannot take the session (here a plain file in its place) once left
// the manifest saying archived: the next opening then finished the move, and the captures
// left the open session without having been sent.
TEST_F(SpoolStoreTest, AFailedArchiveMoveLeavesTheSessionOpenWithEveryCapture) {
  // Runs both archive calls with archive/ replaced by a plain file. The move fails with ENOTDIR;
  // the session, its manifest and its files stay as before, and no carried/ folder remains.
  for (bool withCarried : {false, true}) {
    SCOPED_TRACE(withCarried ? "archiveSent with a capture not sent" : "archiveCurrent");
    TempDir root;
    auto rootPaths = pathsUnder(root.path(), fileSystem);
    SpoolStore store(rootPaths, fileSystem);
    auto first = store.append(png, 4, 3, 1.0, someTime);
    auto second = store.append(png, 4, 3, 1.0, someTime);
    const auto before = store.currentSession();
    fs::remove(rootPaths.archive);
    writeFile(rootPaths.archive, "not a folder");

    auto failure = errorOf([&] {
      if (withCarried)
        store.archiveSent("Ombrino-20260901-120000.pdf", {first.id});
      else
        store.archiveCurrent("Ombrino-20260901-120000.pdf");
    });
    EXPECT_EQ(failure.underlying(), std::string("could not move the session into archive/: ") + std::strerror(ENOTDIR));
    EXPECT_EQ(store.currentSession(), before);
    const auto folder = rootPaths.sessionDirectory(before.id);
    EXPECT_EQ(onDisk(folder), withWholeSeconds(before));
    for (const auto& c : {first, second}) EXPECT_TRUE(fs::exists(folder / c.fileName)) << c.fileName;
    EXPECT_FALSE(fs::exists(folder / "carried"));

    // Once the archive is a folder again, the next opening still shows both captures.
    fs::remove(rootPaths.archive);
    fs::create_directory(rootPaths.archive);
    // With archive/ a folder again, opening must not treat the session as an interrupted archive
    // move: it opens with both captures and the archive stays empty.
    SpoolStore reopened(rootPaths, fileSystem);
    EXPECT_EQ(reopened.currentSession().id, before.id);
    EXPECT_EQ(reopened.currentSession().captures.size(), 2u);
    EXPECT_TRUE(reopened.archivedSessions().empty());
  }
}

// startNewSession is allowed only while the open session is empty; the empty previous session
// stays on disk. With two captures it throws with the count and keeps the current session.
TEST_F(SpoolStoreTest, StartingANewSessionNeedsAnEmptyOne) {
  SpoolStore store(paths, fileSystem);
  auto previous = store.currentSession();
  auto fresh = store.startNewSession();
  EXPECT_NE(fresh.id, previous.id);
  EXPECT_TRUE(fs::exists(paths.sessionDirectory(previous.id) / "session.json"));

  store.append(png, 4, 3, 1.0, someTime);
  store.append(png, 4, 3, 1.0, someTime);
  auto e = errorOf([&] { store.startNewSession(); });
  EXPECT_EQ(e.underlying(), "cannot start a new session: 2 capture(s) present in the open session");
  EXPECT_EQ(e.path(), paths.sessionDirectory(fresh.id).string());
  EXPECT_EQ(store.currentSession().id, fresh.id);

  // Two spool sessions: the later-created one opens, both stay. (Manifests keep whole
  // seconds, so the earlier one is moved back a minute to make the order certain.)
  previous.createdAt -= std::chrono::minutes(1);
  writeFile(paths.sessionDirectory(previous.id) / "session.json", encodeManifest(previous));
  // Of two spool sessions, the one with the later createdAt opens.
  SpoolStore reopened(paths, fileSystem);
  EXPECT_EQ(reopened.currentSession().id, fresh.id);
  EXPECT_EQ(reopened.currentSession().captures.size(), 2u);
  EXPECT_TRUE(fs::exists(paths.sessionDirectory(previous.id)));
}

// Both manifests carry someTime, so the tie-break decides, and "FAAAAAAA…" wins over "0AAAAAAA…".
TEST_F(SpoolStoreTest, EqualCreationTimesOpenTheGreaterUUID) {
  auto lower = *Uuid::parse("0AAAAAAA-0000-4000-8000-000000000000");
  auto greater = *Uuid::parse("FAAAAAAA-0000-4000-8000-000000000000");
  for (auto id : {greater, lower}) {
    fs::create_directories(paths.sessionDirectory(id));
    writeFile(paths.sessionDirectory(id) / "session.json",
              encodeManifest({id, someTime, SessionState::open, {}, std::nullopt}));
  }
  EXPECT_EQ(SpoolStore(paths, fileSystem).currentSession().id, greater);
}

// Opening renames lower-case session folders in spool/ and archive/ to the canonical spelling.
// Paths built with sessionDirectory and archiveDirectory then reach them.
TEST_F(SpoolStoreTest, SessionFoldersSpelledInLowerCaseTakeTheirCanonicalNames) {
  // Copied in by hand with a lower-case name: appends and archived images must still be found.
  auto open = Uuid::random(), archived = Uuid::random();
  for (auto [folder, id, state] : {std::tuple{paths.spool, open, SessionState::open},
                                   std::tuple{paths.archive, archived, SessionState::archived}}) {
    fs::create_directories(folder / id.lowerText());
    writeFile(folder / id.lowerText() / "session.json", encodeManifest({id, someTime, state, {}, std::nullopt}));
  }
  SpoolStore store(paths, fileSystem);
  EXPECT_EQ(store.currentSession().id, open);
  EXPECT_NO_THROW(store.append(png, 4, 3, 1.0, someTime));
  expectManifestMatches(store);
  ASSERT_EQ(store.archivedSessions().size(), 1u);
  EXPECT_TRUE(fs::is_directory(paths.archiveDirectory(archived)));
  EXPECT_FALSE(fs::exists(paths.spool / open.lowerText()));
}

// Four threads append five captures each. Twenty distinct sequences ending at 20 show that no two
// appends took the same number, and the manifest lists all of them.
TEST_F(SpoolStoreTest, ConcurrentAppendsNeverShareASequence) {
  SpoolStore store(paths, fileSystem);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) store.append(png, 4, 3, 1.0, someTime);
    });
  for (auto& t : threads) t.join();
  std::set<int64_t> sequences;
  for (const auto& c : store.currentSession().captures) sequences.insert(c.sequence);
  EXPECT_EQ(sequences.size(), 20u);
  EXPECT_EQ(*sequences.rbegin(), 20);
  expectManifestMatches(store);
}

TEST_F(SpoolStoreTest, MissingFoldersFailWithTheSystemText) {
  SpoolStore store(paths, fileSystem);
  auto capture = store.append(png, 4, 3, 1.0, someTime);

  // The archive folder has gone: the move fails, the session stays open in memory.
  fs::remove(paths.archive);
  // Taken before the failed archive, so the comparison shows that nothing in memory changed.
  auto open = store.currentSession();
  auto e = errorOf([&] { store.archiveCurrent("x.pdf"); });
  EXPECT_EQ(e.underlying(), std::string("could not move the session into archive/: ") + std::strerror(ENOENT));
  EXPECT_EQ(e.path(), openFolder(store).string());
  EXPECT_EQ(store.currentSession(), open);
  fs::create_directories(paths.archive);

  // A capture that cannot be moved into removed/ stays; one whose file has gone is removed
  // already, and only leaves the manifest.
  auto second = store.append(png, 4, 3, 1.0, someTime);
  // A non-empty folder at the capture's target in removed/ makes the move fail with EISDIR, and
  // the capture stays in the session.
  fs::create_directories(openFolder(store) / "removed" / capture.fileName / "in the way");
  e = errorOf([&] { store.remove(capture.id); });
  EXPECT_EQ(e.underlying(), std::string("could not move the capture into removed/: ") + std::strerror(EISDIR));
  EXPECT_EQ(e.path(), (openFolder(store) / "removed" / capture.fileName).string());
  EXPECT_EQ(store.currentSession().captures, (std::vector<Capture>{capture, second}));
  // With its PNG already gone, remove only drops the entry from the manifest.
  fs::remove(openFolder(store) / capture.fileName);
  EXPECT_EQ(store.remove(capture.id).captures, std::vector<Capture>{second});
  expectManifestMatches(store);

  // The session folder itself has gone: appends fail and create nothing.
  auto folder = openFolder(store);
  // With the session folder gone, append fails when opening its temp file and does not recreate
  // the folder.
  fs::remove_all(folder);
  e = errorOf([&] { store.append(png, 4, 3, 1.0, someTime); });
  EXPECT_EQ(e.underlying().rfind("open failed: ", 0), 0u);
  EXPECT_EQ(e.underlying(), std::string("open failed: ") + std::strerror(ENOENT));
  EXPECT_FALSE(fs::exists(folder));

  // "removed" cannot be created where a file stands in its way.
  SpoolStore other(paths, fileSystem);
  auto kept = other.append(png, 4, 3, 1.0, someTime);
  // A regular file named removed blocks creating the folder; the error names that path.
  writeFile(openFolder(other) / "removed", "in the way");
  e = errorOf([&] { other.remove(kept.id); });
  EXPECT_EQ(e.path(), (openFolder(other) / "removed").string());
  EXPECT_NE(e.underlying().find((openFolder(other) / "removed").string()), std::string::npos) << e.underlying();
  EXPECT_EQ(other.currentSession().captures.size(), 1u);
}

TEST_F(SpoolStoreTest, ReadOnlyStorageKeepsThePreviousFilesAndLeavesNoTemporaryFile) {
  // A tmpfs that one append fills before it is remounted read-only.
  ScratchMount mount(dir / "mnt");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN); read-only storage untested";
  AppSupportPaths roPaths = pathsUnder(mount.path(), fileSystem);
  SpoolStore store(roPaths, fileSystem);
  auto first = store.append(png, 4, 3, 1.0, someTime);
  const auto folder = roPaths.sessionDirectory(store.currentSession().id);
  const auto manifestBefore = readFile(folder / "session.json");
  ASSERT_TRUE(mount.makeReadOnly());

  // Linux refuses even the unlink of an absent stale temp file on read-only storage.
  const std::string readOnly = std::strerror(EROFS);
  auto e = errorOf([&] { store.append(png, 4, 3, 1.0, someTime); });
  EXPECT_EQ(e.underlying(), "could not clear a stale temp file: " + readOnly);
  EXPECT_EQ(e.errorDescription(), "The screenshot could not be saved. could not clear a stale temp file: " + readOnly);
  // Archiving fails at the manifest write, so the error names session.json.
  e = errorOf([&] { store.archiveCurrent("x.pdf"); });
  EXPECT_EQ(e.underlying(), "could not clear a stale temp file: " + readOnly);
  EXPECT_EQ(e.path(), (folder / "session.json").string());
  // Removing fails when it tries to set up removed/.
  e = errorOf([&] { store.remove(first.id); });
  EXPECT_EQ(e.path(), (folder / "removed").string());
  EXPECT_NE(e.underlying().find(readOnly), std::string::npos) << e.underlying();

  // The earlier manifest and session survive, and no temp file is left behind.
  EXPECT_EQ(readFile(folder / "session.json"), manifestBefore);
  EXPECT_EQ(store.currentSession().captures, std::vector<Capture>{first});
  EXPECT_TRUE(namesEndingWith(mount.path(), ".tmp").empty());

  // A fresh session cannot be made on read-only storage: the opening fails.
  fs::path emptySpool = mount.path() / "Kobalune" / "archive"; // exists, holds no session
  AppSupportPaths noSessions = roPaths;
  noSessions.spool = emptySpool;
  e = errorOf([&] { SpoolStore failing(noSessions, fileSystem); });
  EXPECT_EQ(e.path().rfind(emptySpool.string() + "/", 0), 0u);
  EXPECT_NE(e.underlying().find(readOnly), std::string::npos) << e.underlying();
}

// Root passes permission checks, so the write is tried as the unprivileged "nobody".
TEST_F(SpoolStoreTest, UnwritableFolderFailsAtOpeningTheTemporaryFile) {
  // The child uses a copy of this store made by fork, so only the parent's files reveal the
  // outcome.
  SpoolStore store(paths, fileSystem);
  const auto folder = openFolder(store);
  const auto manifestBefore = readFile(folder / "session.json");
  // The folders are private; "nobody" may pass through them, but write nothing.
  for (const auto& on : {dir.path(), paths.root, paths.spool, folder})
    fs::permissions(on, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
  int channel[2];
  ASSERT_EQ(::pipe(channel), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    std::string text = "no failure";
    // setgroups and setgid come first because, after setuid, the process no longer has the
    // privilege to change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
      text = "cannot drop privileges";
    else {
      try {
        store.append(png, 4, 3, 1.0, someTime);
      } catch (const KobaluneError& e) {
        // The child reports "path|underlying" through the pipe, because its test assertions would
        // not reach the parent.
        text = e.path() + "|" + e.underlying();
      }
    }
    (void)!::write(channel[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[512];
  // Reads until end of file, which arrives once the child has exited and its write end is closed.
  for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(channel[0]);
  ::waitpid(child, nullptr, 0);
  if (text == "cannot drop privileges") GTEST_SKIP() << "cannot switch to an unprivileged user here";
  auto bar = text.find('|');
  ASSERT_NE(bar, std::string::npos) << text;
  // The failing path is a file inside the session folder, and the error is EACCES from opening it.
  EXPECT_EQ(text.substr(0, bar).rfind(folder.string() + "/", 0), 0u) << text;
  EXPECT_EQ(text.substr(bar + 1), std::string("open failed: ") + std::strerror(EACCES));
  EXPECT_EQ(readFile(folder / "session.json"), manifestBefore);
  EXPECT_TRUE(namesEndingWith(paths.root, ".tmp").empty());
}

// The user hears that the capture failed; its PNG must not stay behind to be sent later.
TEST_F(SpoolStoreTest, AnAppendWhoseManifestFailsLeavesNoPNG) {
  SpoolStore store(paths, fileSystem);
  auto kept = store.append(png, 4, 3, 1.0, someTime);
  const auto folder = openFolder(store);
  fs::create_directory(folder / "session.json.tmp"); // the manifest's write cannot clear it
  auto e = errorOf([&] { store.append(png, 4, 3, 1.0, someTime); });
  EXPECT_EQ(e.underlying().rfind("could not clear a stale temp file: ", 0), 0u) << e.underlying();
  EXPECT_EQ(entryNames(folder), (std::vector<std::string>{kept.fileName, "session.json", "session.json.tmp"}));
  fs::remove(folder / "session.json.tmp");
  // With the obstacle gone, reopening shows only the capture that was kept.
  SpoolStore reopened(paths, fileSystem);
  EXPECT_EQ(reopened.currentSession().captures, std::vector<Capture>{kept});
}

// A PNG beside an archived manifest that does not list it went into no PDF: it is never
// taken into the archived session, but handed back to the open one.
TEST_F(SpoolStoreTest, AnUnlistedPNGOfAnArchivedSessionGoesBackToTheOpenSession) {
  SpoolStore store(paths, fileSystem);
  auto sent = store.append(png, 4, 3, 1.0, someTime);
  auto archived = store.archiveCurrent("Ombrino-20260901-120000.pdf");
  const auto archivedFolder = paths.archiveDirectory(archived.id);
  writeFile(archivedFolder / "1001-0A1B2C3D.png", png); // found by the opening
  SpoolStore reopened(paths, fileSystem);
  writeFile(archivedFolder / "1002-0A1B2C3D.png", png); // found when the archive is listed
  auto sessions = reopened.archivedSessions();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions.front().captures, withWholeSeconds(archived).captures);
  EXPECT_EQ(entryNames(archivedFolder), (std::vector<std::string>{sent.fileName, "session.json"}));
  std::vector<std::string> open;
  for (const auto& c : reopened.currentSession().captures) open.push_back(c.fileName);
  EXPECT_EQ(open, (std::vector<std::string>{"1001-0A1B2C3D.png", "1002-0A1B2C3D.png"}));
  // Recovered captures keep the sequence from their names, so after 1002 the next append gets
  // 1003.
  EXPECT_EQ(reopened.append(png, 4, 3, 1.0, someTime).sequence, 1003);
}
