/*
 * Tests ReturnLedger, the JSON list of inspected documents kept as returns.json under a storage
 * root, together with the codec for its entries. Each fixture ledger uses LinuxFileSystem and a
 * clock fixed at 08:00 on a fixed day, so set-aside files get a predictable stamp. The tests cover
 * the entry's JSON form and file-URL encoding, and loading lenient or extreme values without
 * rewriting the file. They also cover moving undecodable, oversized or non-regular ledgers aside
 * with one log message, keeping entries newest first and one per file, a save that fails, and
 * records made from several threads.
 */
#include "core/base/DubaiTime.hpp"
#include "core/base/JsonDecode.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/returns/ReturnLedger.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/TempDir.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace ombrino {
namespace {

using namespace std::chrono;
using test::TempDir;

// Instant at the given hour and minute of one fixed day, counted from midnight of that day's
// sys_days.
Instant at(int hour, int minute) { return sys_days{year{2026} / 9 / 1} + hours{hour} + minutes{minute}; }

// An entry with page count 3 that marks page 1 by default; passing {} for pages gives an unmarked
// document.
ReturnedDocument doc(std::filesystem::path file, Instant when, std::vector<int64_t> pages = {1},
                     std::optional<Uuid> session = std::nullopt) {
  return {std::move(file), session, 3, std::move(pages), when};
}

class LedgerTest : public ::testing::Test {
protected:
  TempDir dir;
  LinuxFileSystem fileSystem;
  std::filesystem::path file = dir / "returns.json";
  // Each call builds a new ledger that reads the file again, so a second call sees only what the
  // first one saved.
  ReturnLedger open() {
    return ReturnLedger(dir.path(), fileSystem, [] { return at(8, 0); });
  }
};

// Keys come out alphabetically ordered, the space in the path becomes %20 and the session is
// written in upper case. detectedAt counts seconds from 978307200 seconds after the clock's epoch,
// so that Instant plus 810000000 s and 250 ms encodes as 810000000.25.
TEST(ReturnedDocumentJson, MatchesTheStandardCoderForm) {
  auto session = Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e");
  ReturnedDocument document{"/home/ana/Downloads/Ombrino-20260901-120000 2.pdf",
                            session,
                            3,
                            {1, 3},
                            Instant(seconds(978307200 + 810000000)) + milliseconds(250)};
  auto json = encodeReturnedDocument(document);
  EXPECT_EQ(json.dump(), R"({"annotatedPages":[1,3],"detectedAt":810000000.25,)"
                         R"("fileURL":"file:///home/ana/Downloads/Ombrino-20260901-120000%202.pdf",)"
                         R"("pageCount":3,"sessionID":"0F8FAD5B-D9CB-469F-A165-70867728950E"})");
  EXPECT_EQ(decodeReturnedDocument(json), document);
}

TEST(ReturnedDocumentJson, FileUrlsRoundTripAnyPath) {
  // The paths include a space, percent, hash, question mark, non-ASCII text, bytes that are not
  // UTF-8 and brackets. None of space, #, ?, [, ] or DEL may appear in the URL, and decoding must
  // give back the exact path.
  for (std::string path : {"/a b/c%d#e?.pdf", "/Ünïcode/файл.pdf", "/x/\xff\xfe.pdf", "/semi;colon/(1)+[2].pdf"}) {
    auto url = fileURLString(path);
    EXPECT_TRUE(url.starts_with("file:///")) << url;
    EXPECT_EQ(url.find_first_of(" #?[]\x7f"), std::string::npos) << url;
    EXPECT_EQ(pathFromFileURL(url), path);
  }
  // A "localhost" host is accepted and dropped.
  EXPECT_EQ(pathFromFileURL("file://localhost/tmp/a%20b.pdf"), "/tmp/a b.pdf");
  // Each of these is rejected: a bare path, another scheme, a path without a leading slash, a
  // truncated escape, an escaped NUL, a host other than localhost, and a URL with no path.
  for (const char* bad : {"/tmp/a.pdf", "https://example.com/a.pdf", "file:relative.pdf", "file:///bad%2",
                          "file:///nul%00.pdf", "file://server/share/a.pdf", "file://localhost"})
    EXPECT_THROW(pathFromFileURL(bad), JsonDecodeError) << bad;
}

// A missing file loads as empty, clipboardText reports that nothing is commented, and opening does
// not create the file.
TEST_F(LedgerTest, MissingFileIsAnEmptyLedger) {
  auto ledger = open();
  EXPECT_EQ(ledger.fileURL(), file);
  EXPECT_TRUE(ledger.all().empty());
  try {
    (void)ledger.clipboardText();
    FAIL() << "no commented returns expected";
  } catch (const KobaluneError& error) {
    EXPECT_EQ(error.kind(), KobaluneError::Kind::noCommentedReturns);
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

// JSON decoding turns the escaped slashes into plain ones, the unknown "extra" key is ignored and
// 2.0 is accepted as a page count. Of two entries for the same file, only the later one is kept.
TEST_F(LedgerTest, ReadsFoundationOutputWithEscapedSlashesAndLaterDuplicatesWinning) {
  test::writeFile(file, R"([{"fileURL":"file:\/\/\/Users\/ana\/Downloads\/Ombrino-20260901-120000.pdf",)"
                        R"("pageCount":2,"annotatedPages":[],"detectedAt":810000000},)"
                        R"({"fileURL":"file:\/\/\/Users\/ana\/Downloads\/Ombrino-20260901-120000.pdf","extra":true,)"
                        R"("sessionID":"0f8fad5b-d9cb-469f-a165-70867728950e","pageCount":2.0,"annotatedPages":[2],)"
                        R"("detectedAt":810000100.5}])");
  auto ledger = open();
  auto all = ledger.all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].fileURL, "/Users/ana/Downloads/Ombrino-20260901-120000.pdf");
  EXPECT_EQ(all[0].annotatedPages, std::vector<int64_t>{2});
  EXPECT_EQ(all[0].pageCount, 2);
  EXPECT_EQ(all[0].sessionID, Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  // 810000100.5 gives 978307200 + 810000100 seconds plus 500 ms.
  EXPECT_EQ(all[0].detectedAt, Instant(seconds(978307200 + 810000100)) + milliseconds(500));
}

// What the standard coder reads must load, not be set aside: other spellings of a file
// URL, and dates it holds but our clock cannot (distantFuture is year 4001).
TEST_F(LedgerTest, LoadsEveryValueTheStandardCoderReads) {
  struct Case {
    const char* name;
    std::string fileURL;
    std::string detectedAt;
    std::filesystem::path path;
    Instant when;
  };
  // latest and earliest lie 8000000000 seconds either side of the same base. Stored dates beyond
  // them load clamped to these bounds: 63113904000, -63114076800 and 1e300 all exceed 8000000000
  // in size.
  const Instant someTime = Instant(seconds(978307200 + 810000000));
  const Instant latest = Instant(seconds(978307200 + 8000000000LL));
  const Instant earliest = Instant(seconds(978307200 - 8000000000LL));
  std::vector<Case> cases = {
      {"scheme in capitals", "FILE:///w/a.pdf", "810000000", "/w/a.pdf", someTime},
      {"one slash", "file:/w/a%20b.pdf", "810000000", "/w/a b.pdf", someTime},
      {"host in capitals, lower-case escape", "file://LocalHost/w/%c3%a9.pdf", "810000000", "/w/\xc3\xa9.pdf",
       someTime},
      {"distant future", "file:///w/a.pdf", "63113904000", "/w/a.pdf", latest},
      {"distant past", "file:///w/a.pdf", "-63114076800", "/w/a.pdf", earliest},
      {"date as a big exponent", "file:///w/a.pdf", "1e300", "/w/a.pdf", latest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = R"([{"fileURL":")" + c.fileURL + R"(","sessionID":null,"pageCount":1,"annotatedPages":[1],)" +
                        R"("detectedAt":)" + c.detectedAt + "}]";
    test::writeFile(file, bytes);
    test::CapturingLog log;
    auto all = open().all();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].fileURL, c.path);
    EXPECT_EQ(all[0].detectedAt, c.when);
    EXPECT_FALSE(all[0].sessionID);
    // Loading leaves the file byte for byte as written and logs nothing under "returns".
    EXPECT_EQ(test::readFile(file), bytes);
    EXPECT_TRUE(log.messages("returns").empty());
  }
}

// An empty array is not rewritten when the ledger loads.
TEST_F(LedgerTest, EmptyArrayIsLeftAlone) {
  test::writeFile(file, "[]");
  EXPECT_TRUE(open().all().empty());
  EXPECT_EQ(test::readFile(file), "[]");
}

// Each undecodable file is moved to a stamped name and one error is logged. The ledger must still
// record afterwards, writing a fresh file that holds just the new entry.
TEST_F(LedgerTest, UndecodableFilesAreMovedAsideNothingLost) {
  std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{[nope"},
      {"object", R"({"fileURL":"file:///a.pdf"})"},
      {"no pageCount", R"([{"fileURL":"file:///a.pdf","annotatedPages":[],"detectedAt":1}])"},
      {"string pageCount", R"([{"fileURL":"file:///a.pdf","pageCount":"2","annotatedPages":[],"detectedAt":1}])"},
      {"bad sessionID",
       R"([{"fileURL":"file:///a.pdf","sessionID":"x","pageCount":2,"annotatedPages":[],"detectedAt":1}])"},
      {"fractional page", R"([{"fileURL":"file:///a.pdf","pageCount":2,"annotatedPages":[1.5],"detectedAt":1}])"},
      {"not a file URL", R"([{"fileURL":"/a.pdf","pageCount":2,"annotatedPages":[],"detectedAt":1}])"},
      // Nested past any ledger: read back and written again, it would take the stack.
      {"nested too deep", "[" + std::string(100, '[') + std::string(100, ']') + "]"},
  };
  auto target = dir / ("returns.json.corrupt-" + DubaiTime::fileStamp(at(8, 0)));
  // The stamp shows 12:00 for the 08:00 clock, so fileStamp does not render the Instant in UTC.
  EXPECT_EQ(target.filename(), "returns.json.corrupt-20260901-120000");
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    test::writeFile(file, bytes);
    test::CapturingLog log;
    auto ledger = open();
    EXPECT_TRUE(ledger.all().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(test::readFile(target), bytes);
    auto messages = log.messages("returns");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("returns.json could not be decoded; moved to " + target.string() + ": "))
        << messages[0];
    EXPECT_EQ(log.lines()[0].level, LogLevel::error);
    ledger.record(doc("/w/a.pdf", at(9, 0)));
    EXPECT_EQ(decodeLedger(test::readFile(file)).size(), 1u);
    // Removing the set-aside file lets the next case reuse the same name instead of getting a "-2"
    // suffix.
    std::filesystem::remove(target);
  }
}

// When the stamped name is already taken, "-2" is appended and the earlier file is left untouched.
TEST_F(LedgerTest, ASetAsideInTheSameSecondAsAnEarlierOneKeepsBoth) {
  auto target = dir / ("returns.json.corrupt-" + DubaiTime::fileStamp(at(8, 0)));
  test::writeFile(target, "earlier damage");
  test::writeFile(file, "later damage");
  auto ledger = open();
  EXPECT_TRUE(ledger.all().empty());
  EXPECT_EQ(test::readFile(target), "earlier damage");
  EXPECT_EQ(test::readFile(target.string() + "-2"), "later damage");
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A ledger larger than any real one is set aside unread, valid JSON though it is.
TEST_F(LedgerTest, ALedgerPastTheSizeCapIsSetAside) {
  // maxFileBytes spaces plus the two brackets exceed the cap by two bytes.
  test::writeFile(file, "[" + std::string(ReturnLedger::maxFileBytes, ' ') + "]");
  test::CapturingLog log;
  auto ledger = open();
  EXPECT_TRUE(ledger.all().empty());
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_EQ(log.messages("returns").size(), 1u);
  EXPECT_NE(log.messages("returns")[0].find("could not be read"), std::string::npos) << log.messages("returns")[0];
  // The file is written again because the ledger moved the first copy aside. readOnly must throw
  // FileSystemError here instead of moving anything.
  test::writeFile(file, "[" + std::string(ReturnLedger::maxFileBytes, ' ') + "]");
  EXPECT_THROW(ReturnLedger::readOnly(dir.path(), fileSystem), FileSystemError);
}

// A folder, a FIFO or a device in the ledger's place is set aside like a file that does not
// decode, so the storage root it lies in stays usable.
TEST_F(LedgerTest, WhatCannotBeReadIsMovedAsideAndTheLedgerStartsEmpty) {
  using Make = std::function<void()>;
  // The symlink points at a device; symlink_status below inspects the link itself, so it is the
  // link that gets moved, not the device.
  const std::vector<std::pair<const char*, Make>> cases = {
      {"folder", [this] { std::filesystem::create_directory(file); }},
      {"FIFO", [this] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"link to a device", [this] { std::filesystem::create_symlink("/dev/zero", file); }},
  };
  const auto target = dir / ("returns.json.corrupt-" + DubaiTime::fileStamp(at(8, 0)));
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    make();
    test::CapturingLog log;
    auto ledger = open();
    EXPECT_TRUE(ledger.all().empty());
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(target)));
    auto messages = log.messages("returns");
    ASSERT_EQ(messages.size(), 1u);
    // The message ends with the reason, "not a regular file", followed by the ledger's path.
    EXPECT_EQ(messages[0],
              "returns.json could not be read; moved to " + target.string() + ": not a regular file: " + file.string());
    ledger.record(doc("/w/a.pdf", at(9, 0)));
    EXPECT_EQ(decodeLedger(test::readFile(file)).size(), 1u);
    // Both are removed so the next case's make() does not fail on a name that already exists.
    std::filesystem::remove(target);
    std::filesystem::remove(file);
  }
}

// Entries are ordered by detectedAt, newest first. Recording a file again replaces its entry even
// with an older time, so the 09:00 /w/ten.pdf sorts last. The file is written on one line.
TEST_F(LedgerTest, RecordsPersistNewestFirstAndReplaceByFile) {
  {
    auto ledger = open();
    ledger.record(doc("/w/ten.pdf", at(10, 0)));
    ledger.record(doc("/w/ten-oh-five.pdf", at(10, 5), {}));
    ledger.record(doc("/w/ten-oh-one.pdf", at(10, 1)));
    ledger.record(doc("/w/ten.pdf", at(9, 0), {2, 3})); // re-inspected: only the latest counts
    auto text = test::readFile(file);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(text).size(), 3u);
  }
  auto ledger = open();
  std::vector<std::filesystem::path> order;
  for (const auto& d : ledger.all()) order.push_back(d.fileURL);
  EXPECT_EQ(order, (std::vector<std::filesystem::path>{"/w/ten-oh-five.pdf", "/w/ten-oh-one.pdf", "/w/ten.pdf"}));
  EXPECT_EQ(ledger.all().back().annotatedPages, (std::vector<int64_t>{2, 3}));
  // commented() keeps only entries with marked pages, so the 10:05 entry with none is dropped and
  // the 10:01 one comes first.
  ASSERT_EQ(ledger.commented().size(), 2u);
  EXPECT_EQ(ledger.commented()[0].fileURL, "/w/ten-oh-one.pdf");
}

// The paths are joined by newlines, newest first, without a trailing newline. Spaces stay
// unescaped, and the unmarked entry is left out.
TEST_F(LedgerTest, ClipboardHoldsPlainPathsOfCommentedReturns) {
  auto ledger = open();
  ledger.record(doc("/home/ana/My Downloads/Ombrino-20260901-120000 2.pdf", at(10, 0)));
  ledger.record(doc("/home/ana/Downloads/Ombrino-20260901-130000.pdf", at(11, 0)));
  ledger.record(doc("/home/ana/Downloads/unmarked.pdf", at(12, 0), {}));
  EXPECT_EQ(ledger.clipboardText(),
            "/home/ana/Downloads/Ombrino-20260901-130000.pdf\n/home/ana/My Downloads/Ombrino-20260901-120000 2.pdf");
}

// A non-empty directory at returns.json.tmp cannot be removed or written over, so the next save
// throws. The new entry stays in memory and the old file is unchanged.
TEST_F(LedgerTest, FailedSaveKeepsTheChangeInMemoryAndTheOldFile) {
  auto ledger = open();
  ledger.record(doc("/w/a.pdf", at(10, 0)));
  auto before = test::readFile(file);
  std::filesystem::create_directory(dir / "returns.json.tmp");
  test::writeFile(dir / "returns.json.tmp" / "x", "blocks the stale-temp removal");
  EXPECT_THROW(ledger.record(doc("/w/b.pdf", at(11, 0))), KobaluneError);
  EXPECT_EQ(ledger.all().size(), 2u);
  EXPECT_EQ(test::readFile(file), before);
}

// Four threads record ten distinct files each; all 40 must end up both in memory and in the file.
TEST_F(LedgerTest, ConcurrentRecordsAllLand) {
  auto ledger = open();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // t * 10 + i names files 0 to 39, so no record replaces another.
      for (int i = 0; i < 10; ++i) ledger.record(doc("/w/" + std::to_string(t * 10 + i) + ".pdf", at(10, i)));
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ledger.all().size(), 40u);
  EXPECT_EQ(decodeLedger(test::readFile(file)).size(), 40u);
}

} // namespace
} // namespace ombrino
