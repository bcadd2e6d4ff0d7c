#pragma once
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ombrino::test {

struct TestAnnotation {
  std::optional<std::string> subtype;        // e.g. "/Ink"; none: no /Subtype key
  std::optional<std::array<double, 4>> rect; // none: no /Rect key
};

inline TestAnnotation annot(std::string subtype, std::array<double, 4> rect = {100, 100, 200, 150}) {
  return {std::move(subtype), rect};
}

// A document composed by our composer from a session of small captures (Creator "Ombrino",
// the session id in lower case as Subject), then marked up, relabelled or re-saved with
// qpdf as the test document asks for. Without any of that it is the composer's file byte for byte.
struct TestPdf {
  int pages = 1;
  std::optional<std::string> creator = "Ombrino";
  std::optional<std::string> subject;                     // none: the Subject is removed; callers set a session id
  bool subjectAsUtf16 = false;                            // written with a UTF-16BE byte order mark
  std::map<int, std::vector<TestAnnotation>> annotations; // 1-based page -> annotations
  std::map<int, std::string> rawAnnots;                   // 1-based page -> /Annots value as PDF text
  bool objectStreams = false;
  std::optional<std::string> userPassword; // encrypt (AES-256) with this user password

  TestPdf& withPages(int n) {
    pages = n;
    return *this;
  }
  TestPdf& withCreator(std::optional<std::string> text) {
    creator = std::move(text);
    return *this;
  }
  TestPdf& withSubject(std::optional<std::string> text, bool utf16 = false) {
    subject = std::move(text);
    subjectAsUtf16 = utf16;
    return *this;
  }
  TestPdf& withAnnotations(std::map<int, std::vector<TestAnnotation>> marks) {
    annotations = std::move(marks);
    return *this;
  }
  TestPdf& withObjectStreams(bool on = true) {
    objectStreams = on;
    return *this;
  }
  TestPdf& withUserPassword(std::string password) {
    userPassword = std::move(password);
    return *this;
  }
};

std::string makePdf(const TestPdf& spec);
void writePdf(const std::filesystem::path& file, const TestPdf& spec);

// A PDF whose page tree nests `depth` levels deep around its single page, written by
// hand: the composer only writes flat page trees.
std::string deeplyNestedPageTree(int depth);

// Adds annotations to pages of an existing PDF by appending new objects, a new
// cross-reference section and a trailer pointing back at the previous one, the way
// tablet apps save mark-up.
void appendAnnotations(const std::filesystem::path& file,
                       const std::map<int, std::vector<TestAnnotation>>& annotations);

} // namespace ombrino::test
