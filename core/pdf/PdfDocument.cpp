#define POINTERHOLDER_TRANSITION 4 // std::shared_ptr throughout; no legacy PointerHolder
#include "core/pdf/PdfDocument.hpp"

#include "core/base/RawFile.hpp"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

namespace ombrino {

namespace {
// Files up to this size are read into memory at once: qpdf's file reader seeks for
// every object, which costs two system calls each time.
constexpr off_t wholeReadLimit = 64 * 1024 * 1024;

// qpdf walks the page tree recursively: a file nesting it thousands of levels deep
// would overflow the stack. Real documents stay within a handful of levels.
constexpr int maxPageTreeDepth = 256;

bool pageTreeIsShallow(QPDF& qpdf) {
  std::vector<std::pair<QPDFObjectHandle, int>> pending{{qpdf.getRoot().getKey("/Pages"), 0}};
  std::set<QPDFObjGen> seen;
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (depth > maxPageTreeDepth) return false;
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) continue;
    if (!node.isDictionary()) continue;
    auto kids = node.getKey("/Kids");
    if (!kids.isArray()) continue;
    int count = kids.getArrayNItems();
    for (int i = 0; i < count; ++i) pending.emplace_back(kids.getArrayItem(i), depth + 1);
  }
  return true;
}
} // namespace

struct PdfDocument::Reader {
  std::string bytes; // declared first: qpdf reads from it until it is destroyed
  QPDF qpdf;
  std::vector<QPDFObjectHandle> pages;
};

PdfDocument::PdfDocument(std::filesystem::path url, std::unique_ptr<Reader> reader)
    : url_(std::move(url)), reader_(std::move(reader)) {}
PdfDocument::PdfDocument(PdfDocument&&) noexcept = default;
PdfDocument& PdfDocument::operator=(PdfDocument&&) noexcept = default;
PdfDocument::~PdfDocument() = default;

std::optional<PdfDocument> PdfDocument::open(const std::filesystem::path& file) {
  // A FIFO or a device named .pdf must not block the reader forever.
  auto opened = RawFile::openForReading(file);
  if (opened.error != 0) return std::nullopt;
  auto reader = std::make_unique<Reader>();
  FILE* stream = nullptr;
  if (opened.info.st_size <= wholeReadLimit) {
    // The size the file had when opened, so a writer appending forever cannot keep the
    // reader going; a file that shrank meanwhile gives qpdf what is there.
    if (RawFile::readAll(opened.descriptor.get(), reader->bytes, size_t(opened.info.st_size)) != 0) return std::nullopt;
  } else if (!(stream = ::fdopen(opened.descriptor.get(), "rb"))) {
    return std::nullopt;
  } else {
    opened.descriptor.release(); // the stream owns it now
  }
  try {
    reader->qpdf.setSuppressWarnings(true);
    reader->qpdf.setAttemptRecovery(true);
    if (stream)
      reader->qpdf.processFile(file.c_str(), stream, /*close_file=*/true); // empty password
    else
      reader->qpdf.processMemoryFile(file.c_str(), reader->bytes.data(), reader->bytes.size());
    if (!pageTreeIsShallow(reader->qpdf)) return std::nullopt;
    reader->pages = reader->qpdf.getAllPages();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return PdfDocument(file, std::move(reader));
}

int64_t PdfDocument::pageCount() const { return int64_t(reader_->pages.size()); }

std::optional<std::vector<Annotation>> PdfDocument::annotations(int64_t index) const {
  if (index < 0 || index >= pageCount()) return std::nullopt;
  std::vector<Annotation> result;
  try {
    auto page = reader_->pages[size_t(index)];
    if (!page.isDictionary()) return std::nullopt;
    auto annots = page.getKey("/Annots");
    if (!annots.isArray()) return result;
    int count = annots.getArrayNItems();
    for (int i = 0; i < count; ++i) {
      try {
        auto annot = annots.getArrayItem(i);
        if (!annot.isDictionary()) continue;
        Annotation a;
        auto subtype = annot.getKey("/Subtype");
        if (subtype.isName()) a.subtype = subtype.getName();
        auto rect = annot.getKey("/Rect");
        if (rect.isRectangle()) {
          auto r = rect.getArrayAsRectangle();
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
