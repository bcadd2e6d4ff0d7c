/*
 * Opens a PDF through PdfDocument and reports its page count, the one-based pages on which a
 * person left mark-up, and a session id taken from its Subject entry. A page is listed once its
 * first qualifying annotation is found. Whether a PDF is ours rests on its Creator entry when it
 * has one, and otherwise on its file name matching the composer's pattern. inspectFile and
 * readReturn open the file once and reuse that document for both decisions.
 */
#include "core/returns/AnnotationInspector.hpp"

#include "core/base/KobaluneError.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace ombrino {
namespace AnnotationInspector {

const std::set<std::string>& humanMarkTypes() {
  static const std::set<std::string> types{"/Ink",      "/Highlight", "/Underline", "/StrikeOut",
                                           "/Squiggly", "/FreeText",  "/Square",    "/Circle",
                                           "/Line",     "/Stamp",     "/Text"};
  return types;
}

static bool marksPage(const Annotation& annotation) {
  // An annotation without a subtype never counts; a subtype given without its slash is matched as
  // well, so "Ink" is checked as "/Ink".
  if (!annotation.subtype) return false;
  std::string type = *annotation.subtype;
  if (!type.starts_with('/')) type.insert(type.begin(), '/');
  if (!humanMarkTypes().contains(type)) return false;
  // A zero-size ink stroke is a stray tap, not mark-up.
  if (type == "/Ink" && !(annotation.width > 0 && annotation.height > 0)) return false;
  return true;
}

ReturnedDocument inspect(const PdfDocument& document) {
  ReturnedDocument result;
  result.fileURL = document.url();
  result.pageCount = document.pageCount();
  for (int64_t i = 0; i < result.pageCount; ++i) {
    auto annotations = document.annotations(i);
    if (!annotations) continue;
    for (const auto& annotation : *annotations) {
      if (marksPage(annotation)) {
        // Page index 0 is recorded as page 1; the break keeps each page in the list once, however
        // many marks it carries.
        result.annotatedPages.push_back(i + 1);
        break;
      }
    }
  }
  // Only a document with a Subject entry gets a session id, parsed from that text.
  if (auto subject = document.subject()) result.sessionID = Uuid::parse(*subject);
  result.detectedAt = std::chrono::system_clock::now();
  return result;
}

ReturnedDocument inspect(const std::filesystem::path& fileURL) {
  auto document = PdfDocument::open(fileURL);
  if (!document) throw KobaluneError::manifestCorrupt(fileURL.string());
  return inspect(*document);
}

bool isKobaluneFileName(const std::string& fileName) {
  // ICU's \d, like the platform this came from, takes any Unicode decimal digit.
  static const icu::UnicodeString pattern =
      icu::UnicodeString::fromUTF8("^(Ombrino|Kobalune)-\\d{8}-\\d{6}(-\\d+)?( \\d+)?\\.pdf$");
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString name = icu::UnicodeString::fromUTF8(fileName); // the matcher keeps a reference
  icu::RegexMatcher matcher(pattern, name, 0, status);
  // A pattern or matcher that fails to build is treated as no match.
  if (U_FAILURE(status)) return false;
  bool matches = matcher.matches(status);
  return U_SUCCESS(status) && matches;
}

bool isKobaluneDocument(const PdfDocument& document) {
  // A Creator entry alone decides: a PDF made by another program is not ours even when its name
  // matches the pattern.
  if (auto creator = document.creator()) return *creator == "Ombrino" || *creator == "Kobalune";
  // A document with no path cannot be judged by name and is not ours.
  if (document.url().empty()) return false;
  return isKobaluneFileName(document.url().filename().string());
}

std::optional<Inspection> inspectFile(const std::filesystem::path& file) {
  auto document = PdfDocument::open(file);
  if (!document) return std::nullopt;
  return Inspection{isKobaluneDocument(*document), inspect(*document)};
}

std::optional<ReturnedDocument> readReturn(const std::filesystem::path& file) {
  auto document = PdfDocument::open(file);
  if (!document || !isKobaluneDocument(*document)) return std::nullopt;
  return inspect(*document);
}

} // namespace AnnotationInspector
} // namespace ombrino
