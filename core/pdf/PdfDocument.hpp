#pragma once
// Kept to C++17: PdfDocument.cpp is the one place that includes qpdf's headers, which
// clang 14 cannot compile in C++20 mode against libstdc++.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrino {

struct Annotation {
  std::optional<std::string> subtype; // as read, with or without the leading slash
  double width = 0;                   // of the /Rect, whichever corners it names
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

} // namespace ombrino
