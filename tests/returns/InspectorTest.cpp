/*
 * Checks AnnotationInspector against PDFs built by the test helpers. inspect() must report the
 * page count, each page carrying a counted markup annotation once, the session id read from the
 * document's Subject, and a detection time taken during the call. The marking cases run once for
 * each way a document can be saved, so object streams and appended incremental updates must not
 * hide annotations. Other tests cover recognising the app's own documents by Creator and then by
 * file name, and turning every unreadable input into one error kind that names the path. They also
 * cover reading damaged or encrypted files that still open, and keeping repairs off stderr.
 */
#include "core/base/KobaluneError.hpp"
#include "core/returns/AnnotationInspector.hpp"
#include "tests/returns/TestPdfs.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrino {
namespace {

using test::annot;
using test::TempDir;
using test::TestAnnotation;
using test::TestPdf;
using Pages = std::map<int, std::vector<TestAnnotation>>;

// One marking scenario: a trace label, the page count to compose, annotations keyed by 1-based
// page, and the marked pages inspect() must list.
struct MarkCase {
  const char* name;
  int pages;
  Pages annotations;
  std::vector<int64_t> expected;
};

// Only the exact-case subtypes in humanMarkTypes count; Link, Widget, Popup, a missing subtype and
// "/highlight" do not. An /Ink needs a rectangle with area: a zero-width or absent one marks
// nothing, while an inverted one still counts, so area does not depend on corner order. Duplicates
// on one page still list that page once.
const std::vector<MarkCase> markCases = {
    {"no annotations", 2, {}, {}},
    {"ink with area", 1, {{1, {annot("/Ink")}}}, {1}},
    {"ink zero width", 1, {{1, {annot("/Ink", {100, 100, 100, 150})}}}, {}},
    {"ink zero height beside a zero-size square",
     1,
     {{1, {annot("/Ink", {100, 100, 200, 100}), annot("/Square", {10, 10, 10, 10})}}},
     {1}},
    {"ink with inverted rect", 1, {{1, {annot("/Ink", {200, 150, 100, 100})}}}, {1}},
    {"ink without rect", 1, {{1, {TestAnnotation{"/Ink", std::nullopt}}}}, {}},
    {"highlight", 1, {{1, {annot("/Highlight")}}}, {1}},
    {"text note", 1, {{1, {annot("/Text")}}}, {1}},
    {"free text", 1, {{1, {annot("/FreeText")}}}, {1}},
    {"square", 1, {{1, {annot("/Square")}}}, {1}},
    {"link, widget and popup", 2, {{1, {annot("/Link"), annot("/Widget")}}, {2, {annot("/Popup")}}}, {}},
    {"no subtype", 1, {{1, {TestAnnotation{std::nullopt, std::array<double, 4>{0, 0, 50, 50}}}}}, {}},
    {"lower-case subtype", 1, {{1, {annot("/highlight")}}}, {}},
    {"two highlights and a note listed once",
     1,
     {{1, {annot("/Highlight"), annot("/Highlight"), annot("/Text")}}},
     {1}},
    {"pages 1 and 3 of 3", 3, {{3, {annot("/Ink")}}, {1, {annot("/Link"), annot("/Square")}}}, {1, 3}},
};

// How the marked document reaches disk: composed with its annotations, composed with object
// streams, or composed bare and then given its annotations in an appended incremental update.
enum class Saving { newFile, objectStreams, incrementalUpdate };

// Parameterised by Saving; each test gets its own TempDir.
class InspectorMarks : public ::testing::TestWithParam<Saving> {
protected:
  TempDir dir;
};

// Every case overwrites the same file, whose name fits the app's file-name pattern.
TEST_P(InspectorMarks, FindsThePagesAPersonMarked) {
  for (const auto& c : markCases) {
    SCOPED_TRACE(c.name);
    auto file = dir / "Ombrino-20260901-120000.pdf";
    auto spec = TestPdf().withPages(c.pages).withSubject("0f8fad5b-d9cb-469f-a165-70867728950e");
    spec.objectStreams = GetParam() == Saving::objectStreams;
    // When there are no annotations, the bare document is left as written.
    if (GetParam() == Saving::incrementalUpdate) {
      test::writePdf(file, spec);
      if (!c.annotations.empty()) test::appendAnnotations(file, c.annotations);
    } else {
      spec.annotations = c.annotations;
      test::writePdf(file, spec);
    }
    // Taken before the call, so detectedAt must be stamped during inspect() rather than read from
    // the file.
    auto before = std::chrono::system_clock::now();
    auto document = AnnotationInspector::inspect(file);
    EXPECT_EQ(document.fileURL, file);
    EXPECT_EQ(document.pageCount, c.pages);
    EXPECT_EQ(document.annotatedPages, c.expected);
    EXPECT_EQ(document.isCommented(), !c.expected.empty());
    // The Subject is written in lower case, yet it must equal the id parsed from upper case.
    EXPECT_EQ(document.sessionID, Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_GE(document.detectedAt, before);
  }
}

// Runs the whole case loop three times, once for each saving mode.
INSTANTIATE_TEST_SUITE_P(Saved, InspectorMarks,
                         ::testing::Values(Saving::newFile, Saving::objectStreams, Saving::incrementalUpdate));

// Page 1's /Annots is an integer and page 2's is a lone dictionary describing an /Ink with area.
// Neither is an array, so no page is marked, while the page count is still read.
TEST(Inspector, AnnotsThatIsNotAnArrayMarksNothing) {
  TempDir dir;
  auto spec = TestPdf().withPages(2);
  spec.rawAnnots = {{1, "5"}, {2, "<< /Subtype /Ink /Rect [0 0 9 9] >>"}};
  test::writePdf(dir / "a.pdf", spec);
  auto document = AnnotationInspector::inspect(dir / "a.pdf");
  EXPECT_EQ(document.pageCount, 2);
  EXPECT_TRUE(document.annotatedPages.empty());
}

// The Subject must be exactly a UUID in either case, written as a plain string or as UTF-16 with a
// byte-order mark. A trailing space, other text or no Subject gives no session.
TEST(Inspector, ReadsTheSessionFromTheSubjectInAnyEncoding) {
  struct Case {
    std::optional<std::string> subject;
    bool utf16;
    std::optional<Uuid> expected;
  };
  auto id = Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
  std::vector<Case> cases = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", false, id},
      {"0F8FAD5B-D9CB-469F-A165-70867728950E", false, id},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true, id},
      {"Weekly review", false, std::nullopt},
      {"0f8fad5b-d9cb-469f-a165-70867728950e ", false, std::nullopt},
      {std::nullopt, false, std::nullopt},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // Labels each case by its subject, adding " utf16" for the encoded one.
    SCOPED_TRACE(c.subject.value_or("(none)") + (c.utf16 ? " utf16" : ""));
    test::writePdf(dir / "a.pdf", TestPdf().withSubject(c.subject, c.utf16));
    EXPECT_EQ(AnnotationInspector::inspect(dir / "a.pdf").sessionID, c.expected);
  }
}

// A Creator of exactly "Ombrino" or "Kobalune" decides yes. Any other Creator, including a
// lower-case one, decides no even when the name fits. Only an absent Creator lets the file-name
// pattern decide.
TEST(Inspector, OwnDocumentsAreRecognisedByCreatorFirstThenByName) {
  struct Case {
    std::optional<std::string> creator;
    const char* name;
    bool expected;
  };
  std::vector<Case> cases = {
      {"Ombrino", "scan.pdf", true},
      {"Kobalune", "anything.pdf", true},
      {"GoodNotes", "Ombrino-20260901-120000.pdf", false},
      {"ombrino", "Ombrino-20260901-120000.pdf", false},
      {std::nullopt, "Ombrino-20260901-120000 3.pdf", true},
      {std::nullopt, "Kobalune-20260901-120000.pdf", true},
      {std::nullopt, "Ombrino-20260901-120000-copy.pdf", false},
      {std::nullopt, "scan.pdf", false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.creator.value_or("(none)")) + " " + c.name);
    test::writePdf(dir / c.name, TestPdf().withCreator(c.creator));
    auto document = PdfDocument::open(dir / c.name);
    // ASSERT stops the test here, since the next line dereferences the opened document.
    ASSERT_TRUE(document);
    EXPECT_EQ(AnnotationInspector::isKobaluneDocument(*document), c.expected);
  }
}

// The accepted shape is a case-sensitive "Ombrino" or "Kobalune" prefix, a dash, eight digits, a
// dash and six digits. It may be followed by "-N" and then by one space and a number, and must end
// in a lower-case ".pdf". A space suffix before a dash suffix, a bare dash, a double space or a
// space before ".pdf" all fail.
TEST(Inspector, FileNamePatternIsExact) {
  std::vector<std::pair<std::string, bool>> cases = {
      {"Ombrino-20260901-120000.pdf", true},
      {"Kobalune-20260901-120000.pdf", true},
      {"Ombrino-20260901-120000 2.pdf", true},
      {"Ombrino-20260901-120000 12.pdf", true},
      {"Ombrino-20260901-1200.pdf", false},
      {"ombrino-20260901-120000.pdf", false},
      {"Ombrino-20260901-120000.PDF", false},
      {"Ombrino-20260901-120000  2.pdf", false},
      {"xOmbrino-20260901-120000.pdf", false},
      {"Ombrino-20260901-120000.pdf.txt", false},
      {"Ombrino-20260901-120000 .pdf", false},
      {"Ombrino-2026090a-120000.pdf", false},
      // A second document of the same second is numbered.
      {"Ombrino-20260901-120000-2.pdf", true},
      {"Ombrino-20260901-120000-12 2.pdf", true},
      {"Ombrino-20260901-120000-.pdf", false},
      {"Ombrino-20260901-120000 2-2.pdf", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(AnnotationInspector::isKobaluneFileName(name), expected) << name;
}

// The set must match exactly: no other subtype may be added or missing.
TEST(Inspector, HumanMarkTypesAreTheElevenMarkupSubtypes) {
  EXPECT_EQ(AnnotationInspector::humanMarkTypes(),
            (std::set<std::string>{"/Ink", "/Highlight", "/Underline", "/StrikeOut", "/Squiggly", "/FreeText",
                                   "/Square", "/Circle", "/Line", "/Stamp", "/Text"}));
}

// Eight inputs must all throw a KobaluneError equal to manifestCorrupt of their own path: plain
// text, an empty file, a 60-byte truncation, a password-locked file, a page tree 100000 levels
// deep, a directory, a FIFO and a missing path.
TEST(Inspector, FilesThatAreNotReadablePdfsFailWithTheirPath) {
  TempDir dir;
  std::string pdf = test::makePdf(TestPdf().withPages(2));
  std::vector<std::pair<std::string, std::string>> files = {
      {"notes.pdf", "These are my notes, not a PDF.\n"},
      {"empty.pdf", ""},
      {"cut.pdf", pdf.substr(0, 60)},
      {"locked.pdf", test::makePdf(TestPdf().withUserPassword("secret"))},
      {"deep.pdf", test::deeplyNestedPageTree(100000)}, // would overflow qpdf's recursive walk
  };
  for (const auto& [name, bytes] : files) test::writeFile(dir / name, bytes);
  std::filesystem::create_directory(dir / "folder.pdf");
  // Nothing ever writes to the FIFO, so an open that waited for a writer would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0644), 0); // must not block the reader
  for (const char* name :
       {"notes.pdf", "empty.pdf", "cut.pdf", "locked.pdf", "deep.pdf", "folder.pdf", "pipe.pdf", "missing.pdf"}) {
    SCOPED_TRACE(name);
    try {
      AnnotationInspector::inspect(dir / name);
      // Records a non-fatal failure if no exception was thrown and moves on to the next name.
      ADD_FAILURE() << "inspected";
    } catch (const KobaluneError& error) {
      EXPECT_EQ(error, KobaluneError::manifestCorrupt((dir / name).string()));
    }
  }
}

// Depth 40 must still read while depth 100000 fails, so any nesting limit lies between the two.
TEST(Inspector, ReadsAModeratelyNestedPageTree) {
  TempDir dir;
  test::writeFile(dir / "nested.pdf", test::deeplyNestedPageTree(40));
  EXPECT_EQ(AnnotationInspector::inspect(dir / "nested.pdf").pageCount, 1);
}

// Each variant still holds three pages, a highlight on page 2 and the session, and each must read
// as if undamaged.
TEST(Inspector, ReadsDamagedAndEncryptedDocumentsThatOpen) {
  TempDir dir;
  auto subject = std::string("0f8fad5b-d9cb-469f-a165-70867728950e");
  auto spec = TestPdf().withPages(3).withSubject(subject).withAnnotations({{2, {annot("/Highlight")}}});
  std::string pdf = test::makePdf(spec);
  // Cut off before the cross-reference table: the objects are all there to be found.
  test::writeFile(dir / "noxref.pdf", pdf.substr(0, pdf.rfind("xref")));
  // A stale startxref offset and trailing garbage, as a broken sync leaves behind.
  std::string staleOffset = pdf;
  // "startxref" is nine characters, so +10 skips the keyword and its newline and lands on the
  // offset's first digit, which becomes 9 and points the reader at the wrong place.
  staleOffset.replace(staleOffset.rfind("startxref") + 10, 1, "9");
  test::writeFile(dir / "stale.pdf", staleOffset + "garbage\x01\x02");
  // An empty user password encrypts the file, but it opens without a password being supplied.
  spec.userPassword = "";
  test::writePdf(dir / "encrypted.pdf", spec);
  for (const char* name : {"noxref.pdf", "stale.pdf", "encrypted.pdf"}) {
    SCOPED_TRACE(name);
    auto document = AnnotationInspector::inspect(dir / name);
    EXPECT_EQ(document.pageCount, 3);
    EXPECT_EQ(document.annotatedPages, std::vector<int64_t>{2});
    EXPECT_EQ(document.sessionID, Uuid::parse(subject));
  }
}

TEST(Inspector, RepairsAreSilent) {
  TempDir dir;
  std::string pdf = test::makePdf(TestPdf().withPages(2));
  test::writeFile(dir / "noxref.pdf", pdf.substr(0, pdf.rfind("xref")));
  test::writeFile(dir / "notes.pdf", "plain text");
  // Flushes first so buffered output from earlier does not land in the sink. Fd 2 is then saved,
  // pointed at a file and restored after both opens.
  fflush(stderr);
  int saved = ::dup(2);
  int sink = ::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(sink, 2);
  (void)PdfDocument::open(dir / "noxref.pdf");
  (void)PdfDocument::open(dir / "notes.pdf");
  fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(sink);
  // Neither the repaired open nor the failed one may have written anything to stderr.
  EXPECT_EQ(test::readFile(dir / "stderr.txt"), "");
}

} // namespace
} // namespace ombrino
