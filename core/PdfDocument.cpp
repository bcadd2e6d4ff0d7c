// Opens a PDF read-only through qpdf and answers questions about it: page count, each page's
// annotation subtypes and sizes, and the Creator and Subject information strings. open checks the
// file descriptor first, then hands it to qpdf with recovery on and warnings off. It stores the
// page list in a Reader, which the move-only PdfDocument owns, and every later query reads that
// Reader. qpdf exceptions come back as an empty optional rather than propagating.
#define POINTERHOLDER_TRANSITION 4  // std::shared_ptr throughout; no legacy PointerHolder
#include "core/PdfDocument.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrino {

// Because PdfDocument reaches the Reader only through a unique_ptr, the qpdf types stay out of the
// header; pages is filled once, at open.
struct PdfDocument::Reader {
  QPDF qpdf;
  std::vector<QPDFObjectHandle> pages;
};

PdfDocument::PdfDocument(std::filesystem::path url, std::unique_ptr<Reader> reader)
    : url_(std::move(url)), reader_(std::move(reader)) {}
// Defaulted here, where Reader is a complete type, because destroying a unique_ptr<Reader> needs
// the full type.
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::optional<PdfDocument> PdfDocument::open(const std::filesystem::path& file) {
  // O_NONBLOCK and the regular-file test keep a FIFO or a device named .pdf from
  // blocking the reader forever.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // fdopen takes over the descriptor only when it succeeds, so the failure path closes it by hand;
  // after that, qpdf is told to close the stream itself.
  FILE* stream = ::fdopen(fd, "rb");
  if (!stream) {
    ::close(fd);
    return std::nullopt;
  }
  auto reader = std::make_unique<Reader>();
  try {
    reader->qpdf.setSuppressWarnings(true);
    reader->qpdf.setAttemptRecovery(true);
    // The path is passed only as a description; qpdf reads from the already opened stream.
    reader->qpdf.processFile(file.c_str(), stream, /*close_file=*/true);  // empty password
    reader->pages = reader->qpdf.getAllPages();
  } catch (const std::exception&) {
    // A qpdf failure here, such as a file damaged beyond recovery or one that needs a password,
    // gives nothing.
    return std::nullopt;
  }
  return PdfDocument(file, std::move(reader));
}

// Counts the pages stored at open, so an empty page tree gives 0.
int64_t PdfDocument::pageCount() const { return int64_t(reader_->pages.size()); }

std::optional<std::vector<Annotation>> PdfDocument::annotations(int64_t index) const {
  // An index out of range, such as 3 in a 3-page document, gives nullopt, the same as an
  // unreadable page and not an empty list.
  if (index < 0 || index >= pageCount()) return std::nullopt;
  std::vector<Annotation> result;
  try {
    auto page = reader_->pages[size_t(index)];
    if (!page.isDictionary()) return std::nullopt;
    auto annots = page.getKey("/Annots");
    // A page with no /Annots array has no annotations: an empty list, which is distinct from
    // nullopt.
    if (!annots.isArray()) return result;
    int count = annots.getArrayNItems();
    for (int i = 0; i < count; ++i) {
      try {
        auto annot = annots.getArrayItem(i);
        if (!annot.isDictionary()) continue;
        Annotation a;
        auto subtype = annot.getKey("/Subtype");
        // subtype stays empty when /Subtype is missing or is not a name; the name keeps its
        // leading slash.
        if (subtype.isName()) a.subtype = subtype.getName();
        auto rect = annot.getKey("/Rect");
        if (rect.isRectangle()) {
          auto r = rect.getArrayAsRectangle();
          // fabs makes the size independent of corner order: a /Rect of [200 300 100 100] gives
          // width 100 and height 200.
          a.width = std::fabs(r.urx - r.llx);
          a.height = std::fabs(r.ury - r.lly);
        }
        result.push_back(std::move(a));
      } catch (const std::exception&) {
        // One unreadable annotation does not hide the others.
      }
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return result;
}

// Reads a key from the trailer's /Info dictionary as UTF-8 text; a missing dictionary, a missing
// key, a value that is not a string, or any qpdf error gives nullopt.
static std::optional<std::string> infoText(QPDF& qpdf, const char* key) {
  try {
    auto info = qpdf.getTrailer().getKey("/Info");
    if (!info.isDictionary()) return std::nullopt;
    auto value = info.getKey(key);
    if (!value.isString()) return std::nullopt;
    return value.getUTF8Value();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> PdfDocument::creator() const { return infoText(reader_->qpdf, "/Creator"); }
std::optional<std::string> PdfDocument::subject() const { return infoText(reader_->qpdf, "/Subject"); }

} // namespace ombrino
