#include "core/spool/SpoolRecovery.hpp"

#include "core/base/DubaiTime.hpp"
#include "core/spool/SpoolStore.hpp"
#include "tests/spool/SpoolTestSupport.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/FlakyFileSystem.hpp"
#include "tests/support/TempDir.hpp"

#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ombrino;
using namespace ombrino::test;
using namespace ombrino::SpoolRecovery;
namespace fs = std::filesystem;

namespace {

const std::string png = makePng(40, 30);
const Instant someTime = std::chrono::sys_days{std::chrono::year{2026} / 9 / 1} + std::chrono::hours(8);

Capture listed(int64_t sequence, const std::string& hex) {
  return Capture{Uuid::random(), sequence, SpoolStore::captureFileName(sequence, *Uuid::parse(hex + "-0000-4000-8000-000000000000")),
                 40, 30, 2.0, someTime};
}

struct RecoveryTest : ::testing::Test {
  TempDir dir;
  LinuxFileSystem fileSystem;
  AppSupportPaths paths = pathsUnder(dir.path(), fileSystem);
  CapturingLog log;
  Uuid id = Uuid::random();
  fs::path folder = paths.sessionDirectory(id);

  void SetUp() override { fs::create_directories(folder); }

  CaptureSession session(std::vector<Capture> captures, SessionState state = SessionState::open) {
    return CaptureSession{id, someTime, state, std::move(captures), std::nullopt};
  }
  void writeSession(const CaptureSession& s, const fs::path& where) {
    fs::create_directories(where);
    writeFile(where / "session.json", encodeManifest(s));
    for (const auto& c : s.captures) writeFile(where / c.fileName, png);
  }
  std::vector<std::string> messages() { return log.messages("spool"); }
  std::vector<std::string> quarantined(const fs::path& where) {
    std::vector<std::string> names;
    for (const auto& n : entryNames(where))
      if (n.rfind("session.json.corrupt-", 0) == 0) names.push_back(n);
    return names;
  }
};

} // namespace

TEST(CapturePNGName, FollowsTheNamingRule) {
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {
      {"012-A1B2C3D4.png", true},
      {"000-abcdef01.png", true},
      {"\xd9\xa0\xd9\xa1\xd9\xa2-A1B2C3D4.png", true},               // Arabic-Indic digits
      {"\xe2\x91\xa0\xe2\x91\xa1\xe2\x85\xa2-A1B2C3D4.png", true},   // circled one, two, Roman three
      {"012-\xef\xbc\xa1\xef\xbc\x91\xef\xbd\x82\xef\xbc\x92" "C3D4.png", true},  // full-width A 1 b 2
      {"012-A1B2C3D4X.png", false},
      {"12-A1B2C3D4.png", false},
      {"1000-A1B2C3D4.png", false},
      {"012-A1B2C3D4.PNG", false},
      {"012-A1B2C3DG.png", false},
      {"012-A1B2-3D4.png", false},
      {"-012-A1B2C3D4.png", false},
      {"0x2-A1B2C3D4.png", false},
      {"012A1B2C3D4.png", false},
      {"012-A1B2C3D4.png.tmp", false},
      {"012-\xef\xbc\xa7\xef\xbc\x91\xef\xbc\xa2\xef\xbc\x92" "C3D4.png", false},  // full-width G is no hex digit
      {"\xff\x31\x32-A1B2C3D4.png", false},                           // not UTF-8
      {".png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isCapturePNGName(c.name), c.accepted) << c.name;
}

TEST_F(RecoveryTest, RecoverCaptureReadsTheHeaderAndTheBirthTime) {
  writeFile(folder / "007-0A1B2C3D.png", png);
  auto capture = recoverCapture(folder / "007-0A1B2C3D.png", fileSystem);
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->sequence, 7);
  EXPECT_EQ(capture->fileName, "007-0A1B2C3D.png");
  EXPECT_EQ(capture->pixelWidth, 40);
  EXPECT_EQ(capture->pixelHeight, 30);
  EXPECT_EQ(capture->scale, 1.0);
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
  EXPECT_NE(recoverCapture(folder / "007-0A1B2C3D.png", fileSystem)->id, capture->id);

  EXPECT_FALSE(recoverCapture(folder / "008-0A1B2C3D.png", fileSystem));
  writeFile(folder / "009-0A1B2C3D.png", "just some text");
  EXPECT_FALSE(recoverCapture(folder / "009-0A1B2C3D.png", fileSystem));
  writeFile(folder / "010-0A1B2C3D.png", png.substr(0, 20));
  EXPECT_FALSE(recoverCapture(folder / "010-0A1B2C3D.png", fileSystem));
}

TEST_F(RecoveryTest, AnIntactSessionIsReturnedWithoutRewriting) {
  auto s = session({listed(1, "11111111"), listed(2, "22222222")});
  writeSession(s, folder);
  struct stat before {};
  ::stat((folder / "session.json").c_str(), &before);
  EXPECT_EQ(reconcileSessionDirectory(folder, id, SessionState::open, fileSystem), s);
  struct stat after {};
  ::stat((folder / "session.json").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_TRUE(messages().empty());
}

TEST_F(RecoveryTest, ALeftoverTemporaryFileIsRemovedAndTheManifestRewritten) {
  auto s = session({listed(1, "11111111")});
  writeSession(s, folder);
  writeFile(folder / "session.json.tmp", "{\"half");
  EXPECT_EQ(reconcileSessionDirectory(folder, id, SessionState::open, fileSystem), s);
  EXPECT_FALSE(fs::exists(folder / "session.json.tmp"));
  EXPECT_EQ(messages(), std::vector<std::string>{"Reconciled session " + id.text() +
                                                 ": dropped 0 missing PNG(s), recovered 0 orphan(s)."});
}

TEST_F(RecoveryTest, MissingPNGsAreDroppedAndOrphansTakenIn) {
  auto one = listed(1, "11111111"), two = listed(2, "22222222"), three = listed(3, "33333333");
  writeSession(session({one, two, three}), folder);
  fs::remove(folder / two.fileName);
  writeFile(folder / "004-0A1B2C3D.png", png);
  writeFile(folder / "002-5E6F7A8B.png", png);       // same sequence as a listed capture
  writeFile(folder / "1000-0A1B2C3D.png", png);      // not a capture name
  writeFile(folder / "005-0A1B2C3D.png", "text posing as a capture");
  fs::create_directories(folder / "removed");
  writeFile(folder / "removed" / "006-0A1B2C3D.png", png);

  auto result = reconcileSessionDirectory(folder, id, SessionState::open, fileSystem);
  std::vector<std::string> names;
  for (const auto& c : result.captures) names.push_back(c.fileName);
  EXPECT_EQ(names, (std::vector<std::string>{one.fileName, "002-5E6F7A8B.png", three.fileName, "004-0A1B2C3D.png"}));
  const auto& four = result.captures[3];
  EXPECT_EQ(four.scale, 1.0);
  EXPECT_EQ(four.pixelWidth, 40);
  EXPECT_EQ(decodeManifest(readFile(folder / "session.json")), withWholeSeconds(result));
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "Could not decode orphan PNG at " + (folder / "005-0A1B2C3D.png").string() +
                                "; leaving it on disk.",
                            "Reconciled session " + id.text() + ": dropped 1 missing PNG(s), recovered 2 orphan(s)."}));
  EXPECT_TRUE(fs::exists(folder / "005-0A1B2C3D.png"));
  EXPECT_TRUE(fs::exists(folder / "1000-0A1B2C3D.png"));
}

TEST_F(RecoveryTest, UnreadableManifestsAreQuarantinedAndRebuilt) {
  const std::string valid = encodeManifest(session({listed(1, "11111111")}));
  auto foreign = session({});
  foreign.id = Uuid::random();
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir scratch;
    auto where = scratch / id.text();
    fs::create_directories(where);
    writeFile(where / "session.json", c.bytes);
    writeFile(where / "003-0A1B2C3D.png", png);
    writeFile(where / "001-0A1B2C3D.png", png);
    writeFile(where / "002-0A1B2C3D.png.tmp", "half a PNG");
    CapturingLog caseLog;
    auto rebuilt = reconcileSessionDirectory(where, id, SessionState::open, fileSystem);
    EXPECT_EQ(rebuilt.id, id);
    EXPECT_EQ(rebuilt.state, SessionState::open);
    EXPECT_FALSE(rebuilt.pdfFileName);
    ASSERT_EQ(rebuilt.captures.size(), 2u);
    EXPECT_EQ(rebuilt.captures[0].fileName, "001-0A1B2C3D.png");
    EXPECT_EQ(rebuilt.createdAt, std::min(rebuilt.captures[0].capturedAt, rebuilt.captures[1].capturedAt));
    auto q = quarantined(where);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(readFile(where / q[0]), c.bytes);
    EXPECT_EQ(entryNames(where),
              (std::vector<std::string>{"001-0A1B2C3D.png", "003-0A1B2C3D.png", "session.json", q[0]}));
    EXPECT_EQ(caseLog.messages("spool"),
              std::vector<std::string>{"Rebuilt manifest for " + id.text() + " from 2 recovered PNG(s)."});
    for (const auto& line : caseLog.lines()) EXPECT_EQ(line.level, LogLevel::error);
  }
}

TEST_F(RecoveryTest, AFolderWithoutManifestBecomesAnEmptySessionOfItsBirthTime) {
  auto rebuilt = reconcileSessionDirectory(folder, id, SessionState::open, fileSystem);
  EXPECT_TRUE(rebuilt.isEmpty());
  auto born = fileSystem.attributes(folder).createdAt;
  if (born) {
    EXPECT_EQ(rebuilt.createdAt, *born);
  }
  EXPECT_TRUE(quarantined(folder).empty());
  EXPECT_EQ(messages(), std::vector<std::string>{"Rebuilt manifest for " + id.text() + " from 0 recovered PNG(s)."});
}

TEST_F(RecoveryTest, AnUnreadableArchivedManifestIsRebuiltAsArchived) {
  auto where = paths.archiveDirectory(id);
  fs::create_directories(where);
  writeFile(where / "session.json", "{");
  writeFile(where / "001-0A1B2C3D.png", png);
  writeFile(where / "002-0A1B2C3D.png", "not an image");
  auto rebuilt = reconcileSessionDirectory(where, id, SessionState::archived, fileSystem);
  EXPECT_EQ(rebuilt.state, SessionState::archived);
  EXPECT_FALSE(rebuilt.pdfFileName);
  EXPECT_EQ(rebuilt.captures.size(), 1u);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "Could not decode PNG at " + (where / "002-0A1B2C3D.png").string() +
                                " while rebuilding the manifest; leaving it on disk.",
                            "Rebuilt manifest for " + id.text() + " from 1 recovered PNG(s).",
                            "Rebuilt an archived session " + id.text() +
                                " from PNGs; pdfFileName could not be recovered."}));
  EXPECT_TRUE(fs::exists(where / "002-0A1B2C3D.png"));
}

TEST_F(RecoveryTest, ASecondQuarantineInTheSameSecondFails) {
  writeFile(folder / "session.json", "damaged");
  // Take the names of this second and the next, so the rebuild cannot slip past them.
  auto now = std::chrono::system_clock::now();
  for (auto t : {now, now + std::chrono::seconds(1)})
    writeFile(folder / ("session.json.corrupt-" + DubaiTime::fileStamp(t)), "earlier");
  auto e = errorOf([&] { rebuildManifest(folder, id, SessionState::open, fileSystem); });
  EXPECT_EQ(e.path(), (folder / "session.json").string());
  EXPECT_EQ(e.underlying().rfind("could not quarantine a corrupt manifest: ", 0), 0u) << e.underlying();
  EXPECT_EQ(readFile(folder / "session.json"), "damaged");
  for (const auto& q : quarantined(folder)) EXPECT_EQ(readFile(folder / q), "earlier");
}

TEST_F(RecoveryTest, StrayTemporaryFilesGoButFoldersAndRefusalsStay) {
  writeFile(folder / "a.tmp", "x");
  fs::create_directories(folder / "b.tmp");
  writeFile(folder / "keep.png", "x");
  EXPECT_TRUE(deleteStrayTmpFiles(folder, fileSystem));
  EXPECT_EQ(entryNames(folder), (std::vector<std::string>{"b.tmp", "keep.png"}));
  EXPECT_FALSE(deleteStrayTmpFiles(folder, fileSystem));
  EXPECT_FALSE(deleteStrayTmpFiles(folder / "missing", fileSystem));

  FlakyFileSystem flaky(fileSystem);
  flaky.failingRemovals = 100;
  writeFile(folder / "c.tmp", "x");
  EXPECT_FALSE(deleteStrayTmpFiles(folder, flaky));
  EXPECT_EQ(messages(), std::vector<std::string>{"Could not remove stray temp file at " + (folder / "c.tmp").string() +
                                                 ": Operation not permitted: " + (folder / "c.tmp").string()});
}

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

  auto e = errorOf([&] { listUUIDDirectories(dir / "missing", fileSystem); });
  EXPECT_EQ(e.path(), (dir / "missing").string());
  EXPECT_EQ(e.underlying(), std::string(std::strerror(ENOENT)) + ": " + (dir / "missing").string());
  e = errorOf([&] { listCapturePNGs(dir / "missing", fileSystem); });
  EXPECT_EQ(e.path(), (dir / "missing").string());
}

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
  EXPECT_TRUE(fs::exists(paths.spool / superseded[0] / "002-22222222.png"));
  EXPECT_EQ(readFile(paths.archiveDirectory(id) / "session.json"), archivedBytes);
  EXPECT_EQ(messages().front(), "Found session " + id.text() +
                                    " in both spool/ and archive/; kept the archive copy and superseded the spool "
                                    "copy — nothing was deleted.");

  CapturingLog again;
  SpoolStore reopened(paths, fileSystem);
  EXPECT_EQ(reopened.currentSession().id, store.currentSession().id);
  EXPECT_TRUE(again.messages("spool").empty());
}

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
  if (!otherVolume.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here; the failing archive move is untested";
  auto other = Uuid::random();
  s.id = other;
  writeSession(s, paths.sessionDirectory(other));
  auto e = errorOf([&] { SpoolStore failing(paths, fileSystem); });
  EXPECT_EQ(e.path(), paths.sessionDirectory(other).string());
  EXPECT_EQ(e.underlying(), std::string("could not complete an interrupted archive move: ") + std::strerror(EXDEV));
  EXPECT_TRUE(fs::exists(paths.sessionDirectory(other) / "session.json"));
}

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
