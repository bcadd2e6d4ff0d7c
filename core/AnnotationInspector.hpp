#pragma once
#include "core/ReturnedDocument.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace ombrino {

struct Annotation {
  std::optional<std::string> subtype;  // as read, with or without the leading slash
  double width = 0;                    // of the /Rect, whichever corners it names
  double height = 0;
};

// A PDF opened for reading. qpdf repairs what it can; a file it cannot make sense of,
// a file that needs a password, or anything that is not a regular file does not open.
class PdfDocument {
public:
  static std::optional<PdfDocument> open(const std::filesystem::path& file);
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  ~PdfDocument();

  const std::filesystem::path& url() const { return url_; }
  int64_t pageCount() const;
  // The annotations of the page at a 0-based index; nothing when the page is unreadable.
  std::optional<std::vector<Annotation>> annotations(int64_t index) const;
  // Creator and Subject of the document information, when present as text.
  std::optional<std::string> creator() const;
  std::optional<std::string> subject() const;

private:
  struct Reader;
  PdfDocument(std::filesystem::path url, std::unique_ptr<Reader> reader);
  std::filesystem::path url_;
  std::unique_ptr<Reader> reader_;
};

// Decides whether a PDF is one of ours and on which pages a person left mark-up.
namespace AnnotationInspector {
// Subtypes that count as human mark-up, each with its leading slash.
const std::set<std::string>& humanMarkTypes();

// Throws KobaluneError::manifestCorrupt(path) when the file does not open as a PDF.
ReturnedDocument inspect(const std::filesystem::path& fileURL);
ReturnedDocument inspect(const PdfDocument& document);

bool isKobaluneDocument(const PdfDocument& document);
// Whether a file name is one the composer writes (or a sync service's numbered copy).
bool isKobaluneFileName(const std::string& fileName);
} // namespace AnnotationInspector

} // namespace ombrino
