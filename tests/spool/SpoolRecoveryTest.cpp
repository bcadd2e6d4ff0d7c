/*
 * Tests the spool's recovery routines. These cover the capture-file naming rule, rebuilding one
 * Capture from a PNG, reconciling a session folder's manifest against the PNGs on disk,
 * quarantining and rebuilding unreadable manifests, removing stray temp files and listing session
 * folders. The fixture gives each test a fresh temporary root with one empty spool folder named
 * after a random id. It also captures every "spool" log line, so tests can compare exact messages
 * alongside the SpoolRepairs values that reconciliation appends. Later tests go through
 * SpoolStore's constructor to check how opening treats archive duplicates, interrupted archive
 * moves, symbolic links and folder names that differ only in letter case.
 */
#include "core/spool/SpoolRecovery.hpp"

#include "core/base/DubaiTime.hpp"
#include "core/spool/SpoolStore.hpp"
#include "tests/spool/SpoolTestSupport.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/FlakyFileSystem.hpp"
#include "tests/support/TempDir.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

using namespace ombrino;
using namespace ombrino::test;
using namespace ombrino::SpoolRecovery;
namespace fs = std::filesystem;

namespace {

// A 40x30 PNG shared by every test; recovery is expected to read these dimensions back from its
// header.
const std::string png = makePng(40, 30);
// A fixed instant on a whole second, so manifests, which keep whole seconds, store it without
// loss.
const Instant someTime = std::chrono::sys_days{std::chrono::year{2026} / 9 / 1} + std::chrono::hours(8);

// Builds a manifest entry whose file name takes its eight hex characters from hex rather than from
// its own random id, so tests choose names independently of ids. Its scale of 2.0 differs from the
// 1.0 that recovery gives orphans, which tells listed entries from recovered ones.
Capture listed(int64_t sequence, const std::string& hex) {
  return Capture{Uuid::random(),
                 sequence,
                 SpoolStore::captureFileName(sequence, *Uuid::parse(hex + "-0000-4000-8000-000000000000")),
                 40,
                 30,
                 2.0,
                 someTime};
}

// Members are initialized in declaration order, so dir must come before paths and paths before
// folder; each test gets its own directory, log capture and empty repairs list.
struct RecoveryTest : ::testing::Test {
  TempDir dir;
  LinuxFileSystem fileSystem;
  AppSupportPaths paths = pathsUnder(dir.path(), fileSystem);
  CapturingLog log;
  SpoolRepairs repairs;
  Uuid id = Uuid::random();
  // The spool folder of the session under test; SetUp creates it, so every test starts from an
  // existing, empty folder.
  fs::path folder = paths.sessionDirectory(id);

  void SetUp() override { fs::create_directories(folder); }

  // A session with the fixture's id, someTime as its creation time and no PDF name.
  CaptureSession session(std::vector<Capture> captures, SessionState state = SessionState::open) {
    return CaptureSession{id, someTime, state, std::move(captures), std::nullopt};
  }
  // Writes the manifest and a copy of png under each listed file name, so the folder starts in
  // agreement with its manifest.
  void writeSession(const CaptureSession& s, const fs::path& where) {
    fs::create_directories(where);
    writeFile(where / "session.json", encodeManifest(s));
    for (const auto& c : s.captures) writeFile(where / c.fileName, png);
  }
  // Only the lines logged under the "spool" category.
  std::vector<std::string> messages() { return log.messages("spool"); }
  // Quarantined manifests keep the "session.json.corrupt-" prefix followed by a stamp;
  // rfind(prefix, 0) == 0 is a starts-with test.
  std::vector<std::string> quarantined(const fs::path& where) {
    std::vector<std::string> names;
    for (const auto& n : entryNames(where))
      if (n.rfind("session.json.corrupt-", 0) == 0) names.push_back(n);
    return names;
  }
};

} // namespace

// The table shows the rule. The name needs at least three digit characters, and non-ASCII digits
// count. Then comes one hyphen, exactly eight hex characters (full-width forms count) and a
// lower-case ".png" with nothing after it. The name must also be valid UTF-8.
TEST(CapturePNGName, FollowsTheNamingRule) {
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {
      {"012-A1B2C3D4.png", true},
      {"000-abcdef01.png", true},
      {"\xd9\xa0\xd9\xa1\xd9\xa2-A1B2C3D4.png", true},             // Arabic-Indic digits
      {"\xe2\x91\xa0\xe2\x91\xa1\xe2\x85\xa2-A1B2C3D4.png", true}, // circled one, two, Roman three
      {"012-\xef\xbc\xa1\xef\xbc\x91\xef\xbd\x82\xef\xbc\x92"
       "C3D4.png",
       true}, // full-width A 1 b 2
      {"012-A1B2C3D4X.png", false},
      {"12-A1B2C3D4.png", false},
      {"1000-A1B2C3D4.png", true},
      {"0012345-A1B2C3D4.png", true},
      {"1-A1B2C3D4.png", false},
      {"012-A1B2C3D4.PNG", false},
      {"012-A1B2C3DG.png", false},
      {"012-A1B2-3D4.png", false},
      {"-012-A1B2C3D4.png", false},
      {"0x2-A1B2C3D4.png", false},
      {"012A1B2C3D4.png", false},
      {"012-A1B2C3D4.png.tmp", false},
      {"012-\xef\xbc\xa7\xef\xbc\x91\xef\xbc\xa2\xef\xbc\x92"
       "C3D4.png",
       false},                              // full-width G is no hex digit
      {"\xff\x31\x32-A1B2C3D4.png", false}, // not UTF-8
      {".png", false},
  };
  // Streaming c.name makes a failing case report which name it was.
  for (const auto& c : cases) EXPECT_EQ(isCapturePNGName(c.name), c.accepted) << c.name;
}

// recoverCapture takes the sequence from the file name, the size from the PNG header, a scale of
// 1.0 and the capture time from the file's birth time.
TEST_F(RecoveryTest, RecoverCaptureReadsTheHeaderAndTheBirthTime) {
  writeFile(folder / "007-0A1B2C3D.png", png);
  auto capture = recoverCapture(folder / "007-0A1B2C3D.png", fileSystem);
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->sequence, 7);
  EXPECT_EQ(capture->fileName, "007-0A1B2C3D.png");
  EXPECT_EQ(capture->pixelWidth, 40);
  EXPECT_EQ(capture->pixelHeight, 30);
  EXPECT_EQ(capture->scale, 1.0);
  // Not every file system reports a birth time; without one the capture time is expected to be
  // close to now, within a minute.
  auto born = fileSystem.attributes(folder / "007-0A1B2C3D.png").createdAt;
  if (born) {
    EXPECT_EQ(capture->capturedAt, *born);
  } else {
    EXPECT_LT(std::chrono::system_clock::now() - capture->capturedAt, std::chrono::minutes(1));
  }

  writeFile(folder / "000-0A1B2C3D.png", png);
  EXPECT_EQ(recoverCapture(folder / "000-0A1B2C3D.png", fileSystem)->sequence, 0);
  writeFile(folder / "\xd9\xa0\xd9\xa1\xd9\xa2-0A1B2C3D.png", png);
  EXPECT_EQ(recoverCapture(folder / "\xd9\xa0\xd9\xa1\xd9\xa2-0A1B2C3D.png", fileSystem)->sequence, 1);
  // Each recovery draws a new random id, so recovering the same file twice yields two different
  // capture ids.
  EXPECT_NE(recoverCapture(folder / "007-0A1B2C3D.png", fileSystem)->id, capture->id);

  // Three failures yield an empty result: a file that does not exist, text that is not a PNG, and
  // a PNG cut to its first 20 bytes.
  EXPECT_FALSE(recoverCapture(folder / "008-0A1B2C3D.png", fileSystem));
  writeFile(folder / "009-0A1B2C3D.png", "just some text");
  EXPECT_FALSE(recoverCapture(folder / "009-0A1B2C3D.png", fileSystem));
  writeFile(folder / "010-0A1B2C3D.png", png.substr(0, 20));
  EXPECT_FALSE(recoverCapture(folder / "010-0A1B2C3D.png", fileSystem));
}

// A manifest that agrees with its folder must come back as written. The unchanged inode of
// session.json shows the file was not replaced, and nothing is logged.
TEST_F(RecoveryTest, AnIntactSessionIsReturnedWithoutRewriting) {
  auto s = session({listed(1, "11111111"), listed(2, "22222222")});
  writeSession(s, folder);
  struct stat before {};
  ::stat((folder / "session.json").c_str(), &before);
  EXPECT_EQ(reconcileSessionDirectory(folder, id, SessionState::open, fileSystem, repairs), s);
  struct stat after {};
  ::stat((folder / "session.json").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_TRUE(messages().empty());
}

// A leftover session.json.tmp counts as a repair on its own. It is deleted and a reconciled line
// with zero counts is logged, although the manifest itself was valid.
TEST_F(RecoveryTest, ALeftoverTemporaryFileIsRemovedAndTheManifestRewritten) {
  auto s = session({listed(1, "11111111")});
  writeSession(s, folder);
  writeFile(folder / "session.json.tmp", "{\"half");
  EXPECT_EQ(reconcileSessionDirectory(folder, id, SessionState::open, fileSystem, repairs), s);
  EXPECT_FALSE(fs::exists(folder / "session.json.tmp"));
  EXPECT_EQ(messages(), std::vector<std::string>{"Reconciled session " + id.text() +
                                                 ": dropped 0 missing PNG(s), recovered 0 orphan(s)."});
}

// One listed PNG is missing and several unlisted files sit beside the manifest; the test checks
// which of them become captures.
TEST_F(RecoveryTest, MissingPNGsAreDroppedAndOrphansTakenIn) {
  auto one = listed(1, "11111111"), two = listed(2, "22222222"), three = listed(3, "33333333");
  writeSession(session({one, two, three}), folder);
  // With its file gone, two's entry is missing and will be dropped.
  fs::remove(folder / two.fileName);
  writeFile(folder / "004-0A1B2C3D.png", png);
  // This orphan takes the place of two in the result even though its sequence matches an entry in
  // the manifest.
  writeFile(folder / "002-5E6F7A8B.png", png); // same sequence as a listed capture
  // Past 999 the names grow a digit and are ordered by their number, not as text.
  writeFile(folder / "1000-0A1B2C3D.png", png);
  writeFile(folder / "999-0A1B2C3D.png", png);
  // Fails the three-digit rule, so it is ignored and stays on disk.
  writeFile(folder / "12-0A1B2C3D.png", png); // two digits: not a capture name
  // Named like a capture but not decodable: it is reported and left on disk rather than taken in.
  writeFile(folder / "005-0A1B2C3D.png", "text posing as a capture");
  fs::create_directories(folder / "removed");
  // Files inside removed/ are not orphans of the session.
  writeFile(folder / "removed" / "006-0A1B2C3D.png", png);

  auto result = reconcileSessionDirectory(folder, id, SessionState::open, fileSystem, repairs);
  std::vector<std::string> names;
  for (const auto& c : result.captures) names.push_back(c.fileName);
  // The result has one, the 002 orphan, three, then the orphans 004, 999 and 1000. That is four
  // recovered and one dropped, matching the counts in the reconciled line.
  EXPECT_EQ(names, (std::vector<std::string>{one.fileName, "002-5E6F7A8B.png", three.fileName, "004-0A1B2C3D.png",
                                             "999-0A1B2C3D.png", "1000-0A1B2C3D.png"}));
  EXPECT_EQ(result.captures.back().sequence, 1000);
  // nextSequence is one past the highest sequence: 1000 + 1 = 1001.
  EXPECT_EQ(result.nextSequence(), 1001);
  // captures[3] is the 004 orphan, so its scale is the recovered 1.0 and its width is read from
  // the PNG.
  const auto& four = result.captures[3];
  EXPECT_EQ(four.scale, 1.0);
  EXPECT_EQ(four.pixelWidth, 40);
  // The rewritten manifest on disk equals the result with its times cut to whole seconds.
  EXPECT_EQ(decodeManifest(readFile(folder / "session.json")), withWholeSeconds(result));
  EXPECT_EQ(messages(),
            (std::vector<std::string>{
                "Could not decode orphan PNG at " + (folder / "005-0A1B2C3D.png").string() + "; leaving it on disk.",
                "Reconciled session " + id.text() + ": dropped 1 missing PNG(s), recovered 4 orphan(s)."}));
  EXPECT_TRUE(fs::exists(folder / "005-0A1B2C3D.png"));
  EXPECT_TRUE(fs::exists(folder / "12-0A1B2C3D.png"));
  // The same lines come back as values, each naming what it concerns.
  EXPECT_EQ(repairs, (SpoolRepairs{{SpoolRepair::Kind::unreadablePNGLeft, folder / "005-0A1B2C3D.png", messages()[0]},
                                   {SpoolRepair::Kind::reconciled, folder, messages()[1]}}));
}

// Six listed names each reach something on disk, such as the folder itself, its parent, a sibling
// session, an absolute path or removed/. All six count as missing, because a name must be a
// capture file directly in this folder.
TEST_F(RecoveryTest, ListedNamesThatLeadOutOfTheFolderCountAsMissing) {
  // Each name reaches an existing file or folder, but none is a capture of this folder.
  fs::create_directories(paths.spool / "elsewhere");
  fs::create_directories(folder / "removed");
  writeFile(paths.spool / "elsewhere" / "001-AAAAAAAA.png", png);
  writeFile(dir / "outside.png", png);
  writeFile(folder / "removed" / "006-0A1B2C3D.png", png);
  const std::string names[] = {
      "", ".", "..", "../elsewhere/001-AAAAAAAA.png", (dir / "outside.png").string(), "removed/006-0A1B2C3D.png"};
  auto good = listed(1, "11111111");
  std::vector<Capture> captures{good};
  // Every odd entry gets sequence 2; none of them has a PNG written for it.
  for (const auto& name : names) captures.push_back(Capture{Uuid::random(), 2, name, 40, 30, 2.0, someTime});
  // writeSession writes good's PNG; the next line overwrites the manifest so it also lists the six
  // odd names.
  writeSession(session({good}), folder);
  writeFile(folder / "session.json", encodeManifest(session(captures)));

  // The reconciled line reports exactly std::size(names) drops, one per odd name.
  auto result = reconcileSessionDirectory(folder, id, SessionState::open, fileSystem, repairs);
  EXPECT_EQ(result.captures, std::vector<Capture>{good});
  EXPECT_EQ(messages(),
            std::vector<std::string>{"Reconciled session " + id.text() + ": dropped " +
                                     std::to_string(std::size(names)) + " missing PNG(s), recovered 0 orphan(s)."});
}

// Each case damages the manifest in one way. Every case must lead to the same rebuild from the
// PNGs in a fresh scratch folder.
TEST_F(RecoveryTest, UnreadableManifestsAreQuarantinedAndRebuilt) {
  const std::string valid = encodeManifest(session({listed(1, "11111111")}));
  auto foreign = session({});
  foreign.id = Uuid::random();
  // Replaces the first occurrence of from in a copy of valid, relying on the encoder writing keys
  // as "key": value.
  auto with = [&](const std::string& from, const std::string& to) {
    return std::string(valid).replace(valid.find(from), from.size(), to);
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated", valid.substr(0, valid.size() / 2)},
      {"not JSON", "this is not JSON"},
      {"wrong shape", "[1, 2, 3]"},
      {"unknown state", std::string(valid).replace(valid.find("\"open\""), 6, "\"sent\"")},
      {"foreign id", encodeManifest(foreign)},
      {"bad date", std::string(valid).replace(valid.find("2026-09-01T08:00:00Z"), 20, "yesterday at noon")},
      {"wrong type", std::string(valid).replace(valid.find("\"sequence\": 1"), 13, "\"sequence\": \"1\"")},
      {"sequence beyond 64 bits", with("\"sequence\": 1", "\"sequence\": 18446744073709551615")},
      {"width beyond 64 bits", with("\"pixelWidth\": 40", "\"pixelWidth\": 18446744073709551615")},
      {"height beyond 64 bits", with("\"pixelHeight\": 30", "\"pixelHeight\": 9223372036854775808")},
      {"nested too deep",
       with("\"pixelWidth\": 40", "\"pixelWidth\": 40, \"x\": " + std::string(100, '[') + std::string(100, ']'))},
      {"larger than any manifest", valid + std::string(maxManifestBytes, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir scratch;
    // The folder is named after id, so the rebuilt session must carry that id.
    auto where = scratch / id.text();
    fs::create_directories(where);
    writeFile(where / "session.json", c.bytes);
    writeFile(where / "003-0A1B2C3D.png", png);
    writeFile(where / "001-0A1B2C3D.png", png);
    // A name ending in .tmp is no capture name; the final listing shows that it is removed.
    writeFile(where / "002-0A1B2C3D.png.tmp", "half a PNG");
    // A separate capture for this case, so its messages show only the lines of this one rebuild.
    CapturingLog caseLog;
    auto rebuilt = reconcileSessionDirectory(where, id, SessionState::open, fileSystem, repairs);
    EXPECT_EQ(rebuilt.id, id);
    EXPECT_EQ(rebuilt.state, SessionState::open);
    EXPECT_FALSE(rebuilt.pdfFileName);
    ASSERT_EQ(rebuilt.captures.size(), 2u);
    EXPECT_EQ(rebuilt.captures[0].fileName, "001-0A1B2C3D.png");
    for (const auto& capture : rebuilt.captures) {
      EXPECT_EQ(capture.pixelWidth, 40); // the true sizes, read from the PNGs
      EXPECT_EQ(capture.pixelHeight, 30);
    }
    // Without a readable manifest, createdAt becomes the earliest capture time among the recovered
    // PNGs.
    EXPECT_EQ(rebuilt.createdAt, std::min(rebuilt.captures[0].capturedAt, rebuilt.captures[1].capturedAt));
    auto q = quarantined(where);
    ASSERT_EQ(q.size(), 1u);
    // The quarantined file holds the damaged bytes unchanged.
    EXPECT_EQ(readFile(where / q[0]), c.bytes);
    // After the rebuild the folder holds the two PNGs, the new manifest and one quarantined copy.
    EXPECT_EQ(entryNames(where),
              (std::vector<std::string>{"001-0A1B2C3D.png", "003-0A1B2C3D.png", "session.json", q[0]}));
    EXPECT_EQ(caseLog.messages("spool"),
              std::vector<std::string>{"Rebuilt manifest for " + id.text() + " from 2 recovered PNG(s)."});
    // Every line a rebuild logs is at error level.
    for (const auto& line : caseLog.lines()) EXPECT_EQ(line.level, LogLevel::error);
  }
}

// With no session.json the folder becomes an empty session. Nothing is quarantined because there
// is nothing to set aside, and createdAt is the folder's birth time when the file system reports
// one.
TEST_F(RecoveryTest, AFolderWithoutManifestBecomesAnEmptySessionOfItsBirthTime) {
  auto rebuilt = reconcileSessionDirectory(folder, id, SessionState::open, fileSystem, repairs);
  EXPECT_TRUE(rebuilt.isEmpty());
  auto born = fileSystem.attributes(folder).createdAt;
  if (born) {
    EXPECT_EQ(rebuilt.createdAt, *born);
  }
  EXPECT_TRUE(quarantined(folder).empty());
  EXPECT_EQ(messages(), std::vector<std::string>{"Rebuilt manifest for " + id.text() + " from 0 recovered PNG(s)."});
}

// A rebuilt archived session keeps its archived state but cannot recover its PDF name. An
// undecodable PNG is reported and left in place, and a third line notes the lost pdfFileName.
TEST_F(RecoveryTest, AnUnreadableArchivedManifestIsRebuiltAsArchived) {
  auto where = paths.archiveDirectory(id);
  fs::create_directories(where);
  writeFile(where / "session.json", "{");
  writeFile(where / "001-0A1B2C3D.png", png);
  writeFile(where / "002-0A1B2C3D.png", "not an image");
  auto rebuilt = reconcileSessionDirectory(where, id, SessionState::archived, fileSystem, repairs);
  EXPECT_EQ(rebuilt.state, SessionState::archived);
  EXPECT_FALSE(rebuilt.pdfFileName);
  EXPECT_EQ(rebuilt.captures.size(), 1u);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Could not decode PNG at " + (where / "002-0A1B2C3D.png").string() +
                                                      " while rebuilding the manifest; leaving it on disk.",
                                                  "Rebuilt manifest for " + id.text() + " from 1 recovered PNG(s).",
                                                  "Rebuilt an archived session " + id.text() +
                                                      " from PNGs; pdfFileName could not be recovered."}));
  EXPECT_TRUE(fs::exists(where / "002-0A1B2C3D.png"));
}

// Quarantine names carry a stamp with one-second resolution. With the names for this second and
// the next already taken, the rebuild must overwrite neither and instead uses a name ending in
// "-2".
TEST_F(RecoveryTest, ASecondQuarantineInTheSameSecondKeepsBoth) {
  writeFile(folder / "session.json", "damaged");
  // Take the names of this second and the next, so the rebuild cannot slip past them.
  auto now = std::chrono::system_clock::now();
  for (auto t : {now, now + std::chrono::seconds(1)})
    writeFile(folder / ("session.json.corrupt-" + DubaiTime::fileStamp(t)), "earlier");
  rebuildManifest(folder, id, SessionState::open, fileSystem, repairs);
  std::multiset<std::string> kept;
  // Each quarantined file's content, marked when its name ends in "-2", goes into a multiset so
  // the order of names does not matter.
  for (const auto& q : quarantined(folder)) kept.insert(readFile(folder / q) + (q.ends_with("-2") ? " as -2" : ""));
  EXPECT_EQ(kept, (std::multiset<std::string>{"damaged as -2", "earlier", "earlier"}));
  // The rebuild replaced the damaged manifest rather than leaving it in place.
  EXPECT_NE(readFile(folder / "session.json"), "damaged"); // rebuilt
}

// deleteStrayTmpFiles returns whether it removed anything. It returns false when nothing is left,
// when the folder is missing and when a removal fails. Folders ending in .tmp and files with other
// names stay.
TEST_F(RecoveryTest, StrayTemporaryFilesGoButFoldersAndRefusalsStay) {
  writeFile(folder / "a.tmp", "x");
  fs::create_directories(folder / "b.tmp");
  writeFile(folder / "keep.png", "x");
  EXPECT_TRUE(deleteStrayTmpFiles(folder, fileSystem, repairs));
  EXPECT_EQ(entryNames(folder), (std::vector<std::string>{"b.tmp", "keep.png"}));
  EXPECT_FALSE(deleteStrayTmpFiles(folder, fileSystem, repairs));
  EXPECT_FALSE(deleteStrayTmpFiles(folder / "missing", fileSystem, repairs));

  FlakyFileSystem flaky(fileSystem);
  // Set high enough that the removal of c.tmp is refused; the refusal is logged with the system
  // text and the path.
  flaky.failingRemovals = 100;
  writeFile(folder / "c.tmp", "x");
  EXPECT_FALSE(deleteStrayTmpFiles(folder, flaky, repairs));
  EXPECT_EQ(messages(), std::vector<std::string>{"Could not remove stray temp file at " + (folder / "c.tmp").string() +
                                                 ": Operation not permitted: " + (folder / "c.tmp").string()});
}

// Only directories whose names parse as UUIDs are listed, in upper or lower case. A superseded
// folder, a non-UUID folder and a regular file named like a session are skipped.
TEST_F(RecoveryTest, ListingKeepsUUIDFoldersOnly) {
  auto lower = Uuid::random();
  fs::create_directories(paths.spool / lower.lowerText());
  fs::create_directories(paths.spool / (id.text() + ".superseded-20260901-120000"));
  fs::create_directories(paths.spool / "not-a-uuid");
  writeFile(paths.spool / Uuid::random().text(), "a file named like a session");
  auto ids = listUUIDDirectories(paths.spool, fileSystem);
  std::sort(ids.begin(), ids.end());
  auto expected = std::vector<Uuid>{id, lower};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);

  // A missing root is an error, not an empty list. The error carries the path, and its underlying
  // text is the strerror message followed by that path.
  auto e = errorOf([&] { listUUIDDirectories(dir / "missing", fileSystem); });
  EXPECT_EQ(e.path(), (dir / "missing").string());
  EXPECT_EQ(e.underlying(), std::string(std::strerror(ENOENT)) + ": " + (dir / "missing").string());
  e = errorOf([&] { listCapturePNGs(dir / "missing", fileSystem); });
  EXPECT_EQ(e.path(), (dir / "missing").string());
}

// When a session is in both spool/ and archive/, opening keeps the archive copy byte for byte. It
// renames the spool copy to an ".superseded-" name with its files inside, and opens some other
// session.
TEST_F(RecoveryTest, OpeningSupersedesSpoolCopiesOfArchivedSessions) {
  auto archivedCopy = session({listed(1, "11111111")}, SessionState::archived);
  archivedCopy.pdfFileName = "sent.pdf";
  writeSession(archivedCopy, paths.archiveDirectory(id));
  writeSession(session({listed(1, "11111111"), listed(2, "22222222")}), folder);
  const auto archivedBytes = readFile(paths.archiveDirectory(id) / "session.json");

  SpoolStore store(paths, fileSystem);
  EXPECT_NE(store.currentSession().id, id);
  std::vector<std::string> superseded;
  for (const auto& n : entryNames(paths.spool))
    if (n.rfind(id.text() + ".superseded-", 0) == 0) superseded.push_back(n);
  ASSERT_EQ(superseded.size(), 1u);
  // The superseded folder still holds the capture that only the spool copy had.
  EXPECT_TRUE(fs::exists(paths.spool / superseded[0] / "002-22222222.png"));
  EXPECT_EQ(readFile(paths.archiveDirectory(id) / "session.json"), archivedBytes);
  EXPECT_EQ(messages().front(), "Found session " + id.text() +
                                    " in both spool/ and archive/; kept the archive copy and superseded the spool "
                                    "copy — nothing was deleted.");

  // A second opening finds no conflict, opens the same session and logs nothing.
  CapturingLog again;
  SpoolStore reopened(paths, fileSystem);
  EXPECT_EQ(reopened.currentSession().id, store.currentSession().id);
  EXPECT_TRUE(again.messages("spool").empty());
}

// A spool folder whose manifest already says archived is an archive move cut short. Opening
// finishes the move, the session then appears among the archived ones, and one line is logged.
TEST_F(RecoveryTest, OpeningCompletesAnInterruptedArchiveMove) {
  auto s = session({listed(1, "11111111")}, SessionState::archived);
  s.pdfFileName = "sent.pdf";
  writeSession(s, folder);
  {
    SpoolStore store(paths, fileSystem);
    EXPECT_NE(store.currentSession().id, id);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(store.archivedSessions(), std::vector<CaptureSession>{s});
    EXPECT_EQ(messages(), std::vector<std::string>{"Completed an archive move for " + id.text() +
                                                   " that was interrupted before this launch."});
  }

  // An archive on another file system cannot take the folder in one rename: the opening fails.
  ScratchMount otherVolume(paths.archive);
  // Mounting a tmpfs over archive/ needs privileges; without them the rest of the test is skipped.
  if (!otherVolume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here; the failing archive move is untested";
  auto other = Uuid::random();
  s.id = other;
  writeSession(s, paths.sessionDirectory(other));
  // Finishing the move is a single rename, which fails with EXDEV across file systems. The opening
  // throws with the spool folder's path, and the folder keeps its manifest.
  auto e = errorOf([&] { SpoolStore failing(paths, fileSystem); });
  EXPECT_EQ(e.path(), paths.sessionDirectory(other).string());
  EXPECT_EQ(e.underlying(), std::string("could not complete an interrupted archive move: ") + std::strerror(EXDEV));
  EXPECT_TRUE(fs::exists(paths.sessionDirectory(other) / "session.json"));
}

// When a session folder cannot be listed, opening throws with that folder's path and the system
// text instead of rebuilding, and no file is moved or deleted.
TEST_F(RecoveryTest, AFolderThatCannotBeListedMakesTheOpeningFail) {
  writeSession(session({listed(1, "11111111")}), folder);
  writeFile(folder / "002-0A1B2C3D.png", png);
  FlakyFileSystem flaky(fileSystem);
  flaky.unlistable.insert(folder);
  auto e = errorOf([&] { SpoolStore failing(paths, flaky); });
  EXPECT_EQ(e.path(), folder.string());
  EXPECT_EQ(e.underlying(), "Permission denied: " + folder.string());
  EXPECT_TRUE(fs::exists(folder / "002-0A1B2C3D.png"));
  EXPECT_TRUE(fs::exists(folder / "session.json"));
}

// Listing archived sessions reconciles each one. The capture whose PNG is gone is dropped, while
// the recorded pdfFileName survives.
TEST_F(RecoveryTest, ArchivedSessionsAreRepairedWhenListed) {
  auto s = session({listed(1, "11111111"), listed(2, "22222222")}, SessionState::archived);
  s.pdfFileName = "sent.pdf";
  auto where = paths.archiveDirectory(id);
  writeSession(s, where);
  fs::remove(where / s.captures[1].fileName);
  SpoolStore store(paths, fileSystem);
  auto listedSessions = store.archivedSessions();
  ASSERT_EQ(listedSessions.size(), 1u);
  EXPECT_EQ(listedSessions[0].captures, std::vector<Capture>{s.captures[0]});
  EXPECT_EQ(listedSessions[0].pdfFileName, "sent.pdf");
}

// Directory links named like sessions are not opened, not listed and not written through, and a
// link in archive/ does not make a real spool copy of that id count as a duplicate.
TEST_F(RecoveryTest, ALinkNamedLikeASessionIsNeverASession) {
  // Links in spool/ and archive/ named like sessions, pointing at folders outside the root.
  TempDir outside;
  fs::create_directories(outside / "spool-target");
  fs::create_directories(outside / "archive-target");
  fs::remove(folder);
  fs::create_directory_symlink(outside / "spool-target", folder);
  auto archivedID = Uuid::random();
  fs::create_directory_symlink(outside / "archive-target", paths.archiveDirectory(archivedID));
  // A real spool copy of the session the archive link is named after is not superseded by it.
  auto spoolCopy = session({listed(1, "11111111")});
  spoolCopy.id = archivedID;
  writeSession(spoolCopy, paths.sessionDirectory(archivedID));

  SpoolStore store(paths, fileSystem);
  EXPECT_TRUE(store.archivedSessions().empty());
  auto open = store.currentSession();
  // The session opened is the real spool folder named after the archive link's id.
  EXPECT_EQ(open.id, archivedID);
  EXPECT_FALSE(fs::is_symlink(paths.sessionDirectory(open.id)));
  // The append lands in the real folder; the link targets staying empty afterwards show that
  // nothing passed through the links.
  store.append(png, 40, 30, 1.0, someTime);

  EXPECT_TRUE(fs::is_empty(outside / "spool-target"));
  EXPECT_TRUE(fs::is_empty(outside / "archive-target"));
  EXPECT_TRUE(fs::is_symlink(folder));
  EXPECT_TRUE(fs::is_symlink(paths.archiveDirectory(archivedID)));
  // Each link is reported once per opening.
  const auto note = [](const fs::path& link) {
    return "Left the symbolic link at " + link.string() + " alone; the spool never follows links.";
  };
  // Each link produces one line, in the order spool link, then archive link.
  EXPECT_EQ(messages(), (std::vector<std::string>{note(folder), note(paths.archiveDirectory(archivedID))}));

  // Without any real session folder a fresh one is made.
  fs::remove_all(paths.sessionDirectory(archivedID));
  SpoolStore reopened(paths, fileSystem);
  EXPECT_NE(reopened.currentSession().id, id);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(paths.sessionDirectory(reopened.currentSession().id))));
  EXPECT_TRUE(fs::is_empty(outside / "spool-target"));
}

// Links inside a session folder behave as follows. A listed capture that is a link counts as
// missing, a link named like an orphan is not taken in, and a linked removed/ is not used.
TEST_F(RecoveryTest, LinksAmongASessionsFilesAreLeftAlone) {
  TempDir outside;
  writeFile(outside / "001-0A1B2C3D.png", png);
  writeFile(outside / "002-0A1B2C3D.png", png);
  fs::create_directories(outside / "removed");
  auto real = listed(3, "33333333");
  auto linked = Capture{Uuid::random(), 1, "001-0A1B2C3D.png", 40, 30, 2.0, someTime};
  writeSession(session({real}), folder);
  writeFile(folder / "session.json", encodeManifest(session({linked, real})));
  const fs::path links[] = {folder / linked.fileName, folder / "002-0A1B2C3D.png", folder / "removed"};
  fs::create_symlink(outside / "001-0A1B2C3D.png", links[0]); // listed in the manifest
  fs::create_symlink(outside / "002-0A1B2C3D.png", links[1]); // named like an orphan
  fs::create_directory_symlink(outside / "removed", links[2]);

  SpoolStore store(paths, fileSystem);
  EXPECT_EQ(store.currentSession().captures, std::vector<Capture>{real});
  auto lines = messages();
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (const auto& link : links)
    expected.push_back("Left the symbolic link at " + link.string() + " alone; the spool never follows links.");
  // Only the linked listed capture counts as missing; real stays, and the orphan-named link is not
  // recovered.
  expected.push_back("Reconciled session " + id.text() + ": dropped 1 missing PNG(s), recovered 0 orphan(s).");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);

  // Taking a capture out would move it through the link: refused, the capture stays.
  auto e = errorOf([&] { store.remove(real.id); });
  EXPECT_EQ(e.path(), (folder / "removed").string());
  EXPECT_EQ(e.underlying(), "removed/ is a symbolic link, which the spool never follows");
  EXPECT_TRUE(fs::exists(folder / real.fileName));
  EXPECT_EQ(entryNames(outside.path()), (std::vector<std::string>{"001-0A1B2C3D.png", "002-0A1B2C3D.png", "removed"}));
  EXPECT_TRUE(fs::is_empty(outside / "removed"));
  for (const auto& link : links) EXPECT_TRUE(fs::is_symlink(link)) << link;

  // A manifest that is a link is not read through it: it is set aside and rebuilt.
  writeFile(outside / "session.json", encodeManifest(session({real})));
  // The valid manifest is moved out of the folder and replaced by a link to a copy elsewhere.
  fs::rename(folder / "session.json", dir / "old-manifest.json");
  fs::create_symlink(outside / "session.json", folder / "session.json");
  // The linked manifest is not read. It is quarantined as a link, and the rebuild finds only
  // real's PNG, hence the recovered scale of 1.0. The link's target stays unchanged.
  auto rebuilt = reconcileSessionDirectory(folder, id, SessionState::open, fileSystem, repairs);
  ASSERT_EQ(rebuilt.captures.size(), 1u);
  EXPECT_EQ(rebuilt.captures[0].fileName, real.fileName);
  EXPECT_EQ(rebuilt.captures[0].scale, 1.0);
  EXPECT_FALSE(fs::is_symlink(folder / "session.json"));
  ASSERT_EQ(quarantined(folder).size(), 1u);
  EXPECT_TRUE(fs::is_symlink(folder / quarantined(folder)[0]));
  EXPECT_EQ(readFile(outside / "session.json"), encodeManifest(session({real})));
}

// Runs once with and once without the canonical upper-case folder, beside lower-case and
// mixed-case folders of the same id, each holding captures of its own.
TEST_F(RecoveryTest, CaseVariantFoldersOfOneSessionAreMergedWithoutLosingACapture) {
  // One spelling in upper case (or none) and two others, each with captures of its own.
  id = *Uuid::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
  const std::string mixed = "0A1b2C3d-4e5F-4a6B-8c7D-9e0F1a2B3c4D";
  for (bool withUpper : {true, false}) {
    SCOPED_TRACE(withUpper ? "with the canonical spelling" : "without it");
    TempDir scratch;
    auto where = pathsUnder(scratch.path(), fileSystem);
    auto shared = listed(1, "11111111"), upperOnly = listed(2, "22222222"), lowerOnly = listed(3, "33333333");
    if (withUpper) writeSession(session({shared, upperOnly}), where.sessionDirectory(id));
    writeSession(session({shared, lowerOnly}), where.spool / id.lowerText());
    fs::create_directories(where.spool / mixed);
    // The mixed-case folder has no manifest, so its only capture has to be recovered as an orphan.
    writeFile(where.spool / mixed / "004-44444444.png", png); // an orphan in a folder without manifest

    CapturingLog caseLog;
    SpoolStore store(where, fileSystem);
    auto open = store.currentSession();
    EXPECT_EQ(open.id, id);
    std::set<std::string> names;
    for (const auto& c : open.captures) names.insert(c.fileName);
    std::set<std::string> expected{shared.fileName, lowerOnly.fileName, "004-44444444.png"};
    if (withUpper) expected.insert(upperOnly.fileName);
    // The opened session holds the union of every spelling's captures, with the shared capture
    // counted once.
    EXPECT_EQ(names, expected);

    // One folder is left for the session; the other spellings were set aside, never deleted.
    std::vector<std::string> superseded;
    for (const auto& n : entryNames(where.spool)) {
      // A superseded name begins with the 36-character UUID text, so ".superseded-" starts at
      // index 36; every other entry must be the canonical spelling.
      if (n.find(".superseded-") == 36)
        superseded.push_back(n);
      else
        EXPECT_EQ(n, id.text());
    }
    // Every non-canonical spelling is set aside. With the upper-case folder present both others
    // are superseded; without it, one of them becomes the canonical folder and only the other is
    // superseded.
    EXPECT_EQ(superseded.size(), withUpper ? 2u : 1u);
    size_t merges = 0;
    for (const auto& line : caseLog.messages("spool"))
      merges += line.find("Found session " + id.text() + " under two spellings of its folder name") == 0;
    // Each superseded folder has exactly one merge line.
    EXPECT_EQ(merges, superseded.size());

    // The append lands in the canonical folder, and that folder's manifest gains exactly one entry
    // over the merged session.
    auto added = store.append(png, 40, 30, 1.0, someTime);
    EXPECT_TRUE(fs::exists(where.sessionDirectory(id) / added.fileName));
    EXPECT_EQ(decodeManifest(readFile(where.sessionDirectory(id) / "session.json")).captures.size(),
              open.captures.size() + 1);

    // A reopening finds nothing left to merge, keeps every capture and logs nothing.
    CapturingLog again;
    EXPECT_EQ(SpoolStore(where, fileSystem).currentSession().captures.size(), open.captures.size() + 1);
    EXPECT_TRUE(again.messages("spool").empty());
  }
}
