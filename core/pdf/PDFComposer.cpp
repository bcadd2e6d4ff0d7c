// qpdf: use std::shared_ptr throughout, without the PointerHolder shim.
#define POINTERHOLDER_TRANSITION 4
#include "core/pdf/PDFComposer.hpp"

#include "core/base/FilePublish.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/base/RawFile.hpp"
#include "core/pdf/PageImage.hpp"
#include "core/pdf/PageLayout.hpp"
#include "core/ports/Log.hpp"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <exception>
#include <malloc.h>
#include <mutex>
#include <sys/resource.h>
#include <vector>

namespace ombrino {
namespace {

constexpr std::string_view logCategory = "PDF";

struct LoadedPage {
  Capture capture;
  PageImage image;
};

[[noreturn]] void fail(const std::string& reason) { throw KobaluneError::pdfCompositionFailed(reason); }

using FilePublish::systemText;

// Shortest text that keeps a coordinate to 1/10000 point.
std::string number(double value) {
  if (std::abs(value) < 0.00005) return "0";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.4f", value);
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string pdfLiteral(std::string_view utf8) {
  std::string out = "(";
  for (char c : StandardFontMetrics::winAnsi(utf8)) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// A PDF text string: PDFDocEncoding cannot be trusted with every viewer above ASCII,
// so anything beyond it goes out as UTF-16BE with a byte-order mark.
QPDFObjectHandle textString(const std::string& utf8) {
  for (unsigned char c : utf8) {
    if (c >= 0x80) return QPDFObjectHandle::newString(QUtil::utf8_to_utf16(utf8));
  }
  return QPDFObjectHandle::newString(utf8);
}

std::string fontResource(StandardFont font) { return font == StandardFont::helvetica ? "/F1" : "/F2"; }

void addText(std::string& content, const std::string& text, const PageFont& font, double grey, Point origin) {
  content += "BT " + fontResource(font.face) + " " + number(font.size) + " Tf " + number(grey) + " g 1 0 0 1 " +
             number(origin.x) + " " + number(origin.y) + " Tm " + pdfLiteral(text) + " Tj ET\n";
}

// A rectangle with quarter-ellipse corners; the Bézier handles sit at the usual 0.5523 radius.
void addRoundedRect(std::string& content, const Rect& r, double radius) {
  const double k = radius * 0.5522847498;
  const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
  auto point = [](double x, double y) { return number(x) + " " + number(y) + " "; };
  content += point(x0 + radius, y0) + "m\n";
  content += point(x1 - radius, y0) + "l\n";
  content += point(x1 - radius + k, y0) + point(x1, y0 + radius - k) + point(x1, y0 + radius) + "c\n";
  content += point(x1, y1 - radius) + "l\n";
  content += point(x1, y1 - radius + k) + point(x1 - radius + k, y1) + point(x1 - radius, y1) + "c\n";
  content += point(x0 + radius, y1) + "l\n";
  content += point(x0 + radius - k, y1) + point(x0, y1 - radius + k) + point(x0, y1 - radius) + "c\n";
  content += point(x0, y0 + radius) + "l\n";
  content += point(x0, y0 + radius - k) + point(x0 + radius - k, y0) + point(x0 + radius, y0) + "c\n";
  content += "h S\n";
}

std::string pageContent(const PageLayout& layout) {
  std::string content;
  const Rect& image = layout.imageRect;
  content += "q " + number(image.width) + " 0 0 " + number(image.height) + " " + number(image.x) + " " +
             number(image.y) + " cm /Im0 Do Q\n";

  const Rect& header = layout.headerRect;
  content += "q 0.75 G 0.5 w " + number(header.minX()) + " " + number(header.minY()) + " m " + number(header.maxX()) +
             " " + number(header.minY()) + " l S Q\n";

  addText(content, layout.pageNumberText, PageLayout::pageNumberFont(), 0, layout.pageNumberOrigin);
  addText(content, layout.timestampText, PageLayout::timestampFont(), 0.45, layout.timestampOrigin);
  addText(content, "PASS", PageLayout::tickLabelFont(), 0, layout.passLabelOrigin);
  addText(content, "FAIL", PageLayout::tickLabelFont(), 0, layout.failLabelOrigin);

  content += "q 0 G 1 w\n";
  addRoundedRect(content, layout.passTickBox, 2);
  addRoundedRect(content, layout.failTickBox, 2);
  content += "Q\n";
  return content;
}

QPDFObjectHandle name(const std::string& text) { return QPDFObjectHandle::newName(text); }
QPDFObjectHandle integer(long long value) { return QPDFObjectHandle::newInteger(value); }

QPDFObjectHandle imageDictionary(QPDF& pdf, int64_t width, int64_t height, int colors, int bits) {
  auto stream = QPDFObjectHandle::newStream(&pdf);
  auto dict = stream.getDict();
  dict.replaceKey("/Type", name("/XObject"));
  dict.replaceKey("/Subtype", name("/Image"));
  dict.replaceKey("/Width", integer(width));
  dict.replaceKey("/Height", integer(height));
  dict.replaceKey("/ColorSpace", name(colors == 1 ? "/DeviceGray" : "/DeviceRGB"));
  dict.replaceKey("/BitsPerComponent", integer(bits));
  return stream;
}

// Compressed samples held in memory; qpdf pulls them when it writes the stream.
QPDFObjectHandle imageStream(QPDF& pdf, int64_t width, int64_t height, int colors, int bits,
                             const std::shared_ptr<const std::string>& samples) {
  auto stream = imageDictionary(pdf, width, height, colors, bits);
  stream.replaceStreamData(
      [samples](Pipeline* pipeline) {
        pipeline->write(reinterpret_cast<const unsigned char*>(samples->data()), samples->size());
        pipeline->finish();
      },
      name("/FlateDecode"), QPDFObjectHandle::newNull());
  return stream;
}

// A PNG's IDAT data, read from its file only when qpdf writes the stream. A file that no
// longer holds what the walk accepted ends the whole write: KobaluneError is no
// std::runtime_error, so qpdf lets it through instead of writing the stream unchanged.
QPDFObjectHandle pngStream(QPDF& pdf, const PageImage& image) {
  auto stream = imageDictionary(pdf, image.width, image.height, image.colors, image.bitsPerComponent);
  auto parms = QPDFObjectHandle::newDictionary();
  parms.replaceKey("/Predictor", integer(15));
  parms.replaceKey("/Colors", integer(image.colors));
  parms.replaceKey("/BitsPerComponent", integer(image.bitsPerComponent));
  parms.replaceKey("/Columns", integer(image.width));
  stream.replaceStreamData(
      [image](Pipeline* pipeline) {
        try {
          image.streamPngData([pipeline](const unsigned char* data, size_t size) { pipeline->write(data, size); });
        } catch (const PageImage::Changed& changed) {
          fail(changed.what());
        }
        pipeline->finish();
      },
      name("/FlateDecode"), parms);
  // Already Flate data: qpdf passes it through once, never trying to filter it.
  stream.setFilterOnWrite(false);
  return stream;
}

QPDFObjectHandle font(QPDF& pdf, StandardFont face) {
  auto dict = QPDFObjectHandle::newDictionary();
  dict.replaceKey("/Type", name("/Font"));
  dict.replaceKey("/Subtype", name("/Type1"));
  dict.replaceKey("/BaseFont", name("/" + std::string(StandardFontMetrics::postScriptName(face))));
  dict.replaceKey("/Encoding", name("/WinAnsiEncoding"));
  return pdf.makeIndirectObject(dict);
}

QPDFObjectHandle rectArray(const Rect& r) {
  return QPDFObjectHandle::newArray(std::vector<QPDFObjectHandle>{
      QPDFObjectHandle::newReal(r.minX(), 4, true), QPDFObjectHandle::newReal(r.minY(), 4, true),
      QPDFObjectHandle::newReal(r.maxX(), 4, true), QPDFObjectHandle::newReal(r.maxY(), 4, true)});
}

void buildDocument(QPDF& pdf, const std::vector<LoadedPage>& loaded, const std::string& title, const Uuid& sessionID) {
  pdf.emptyPDF();
  auto info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
  info.replaceKey("/Creator", textString("Ombrino"));
  info.replaceKey("/Title", textString(title));
  info.replaceKey("/Subject", textString(sessionID.lowerText()));
  pdf.getTrailer().replaceKey("/Info", info);

  auto fonts = QPDFObjectHandle::newDictionary();
  fonts.replaceKey(fontResource(StandardFont::helvetica), font(pdf, StandardFont::helvetica));
  fonts.replaceKey(fontResource(StandardFont::helveticaBold), font(pdf, StandardFont::helveticaBold));
  fonts = pdf.makeIndirectObject(fonts);

  QPDFPageDocumentHelper pages(pdf);
  const auto pageCount = int64_t(loaded.size());
  for (int64_t index = 0; index < pageCount; ++index) {
    const auto& [capture, image] = loaded[size_t(index)];
    const PageLayout layout(capture, index + 1, pageCount);

    auto xobject =
        image.png ? pngStream(pdf, image)
                  : imageStream(pdf, image.width, image.height, image.colors, image.bitsPerComponent, image.samples);
    if (image.alpha) {
      xobject.getDict().replaceKey("/SMask",
                                   imageStream(pdf, image.width, image.height, 1, image.bitsPerComponent, image.alpha));
    }

    auto xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", xobject);
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    resources.replaceKey("/XObject", xobjects);

    auto page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", name("/Page"));
    page.replaceKey("/MediaBox", rectArray(layout.pageRect));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, pageContent(layout)));
    pages.addPage(pdf.makeIndirectObject(page), false);
  }
}

// The writer's output: every write checked, so a full disk fails the composition instead of
// leaving a truncated document behind. Small writes are gathered; image data goes straight through.
class FileOutput final : public Pipeline {
public:
  explicit FileOutput(int fd) : Pipeline("PDF output", nullptr), fd_(fd) { buffer_.reserve(capacity); }

  void write(unsigned char const* data, size_t size) override {
    // qpdf pops its pipelines in destructors, which flush into here: a throw there would
    // end the process, so the first failure is kept and reported once the writer returns.
    if (error_ != 0) return;
    if (buffer_.size() + size > capacity) flush();
    if (size >= capacity)
      put(data, size);
    else
      buffer_.insert(buffer_.end(), data, data + size);
  }
  void finish() override {
    if (error_ == 0) flush();
  }
  int error() const { return error_; }

private:
  static constexpr size_t capacity = 64 * 1024;

  void flush() {
    if (!buffer_.empty()) put(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  void put(unsigned char const* data, size_t size) { error_ = RawFile::writeAll(fd_, data, size); }

  int fd_;
  int error_ = 0;
  std::vector<unsigned char> buffer_;
};

// Serialises the document into the already opened file; the caller syncs and closes it.
void writePDF(const std::vector<LoadedPage>& loaded, const std::string& title, const Uuid& sessionID, int fd) {
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  buildDocument(pdf, loaded, title, sessionID);
  FileOutput output(fd);
  QPDFWriter writer(pdf);
  writer.setOutputPipeline(&output);
  // Keep the PNG's own Flate data: nothing is decoded or compressed a second time.
  writer.setDecodeLevel(qpdf_dl_none);
  // Soft masks need 1.4, 16-bit samples 1.5.
  bool wide = false;
  for (const auto& page : loaded) wide = wide || page.image.bitsPerComponent == 16;
  writer.setMinimumPDFVersion(wide ? "1.5" : "1.4");
  writer.write();
  output.finish();
  if (output.error() != 0) fail(systemText(output.error()));
}

// How many captures keep their file open from the walk to the write: half of what the
// process may open, so that a long session never starves the rest of the program. Those
// beyond are opened again by their path when written.
size_t filesKeptOpen() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 512;
  return size_t(limit.rlim_cur / 2);
}

std::vector<LoadedPage> loadPages(const CaptureSession& session, const PDFComposer::ImageLocator& imageURL) {
  std::vector<LoadedPage> loaded;
  size_t keepOpen = filesKeptOpen();
  for (const auto& capture : session.captures) {
    std::filesystem::path path;
    std::optional<PageImage> image;
    try {
      path = imageURL(capture);
      // A page is laid out from the capture's size: one claiming none is as unusable as an
      // unreadable file.
      if (capture.pixelWidth > 0 && capture.pixelHeight > 0) image = PageImage::load(path, keepOpen > 0);
      if (image && image->png && image->png->descriptor) --keepOpen;
    } catch (const std::exception&) {
      if (path.empty()) path = capture.fileName; // the caller would not place it
      image.reset();
    }
    if (!image) {
      Log::error(logCategory, "skipping capture " + capture.id.text() + " seq " + std::to_string(capture.sequence) +
                                  ": image unreadable at " + path.string());
      continue;
    }
    loaded.push_back({capture, std::move(*image)});
  }
  return loaded;
}

// The document is already complete at its name when this runs, so a folder that cannot be
// synced is logged rather than reported as a failed composition (which would make a send
// retry and leave a second PDF).
void logUnsyncedFolder(const std::filesystem::path& folder, const FilePublish::FolderSync& sync) {
  if (!sync.succeeded())
    Log::error(logCategory, "could not sync folder " + folder.string() + ": " + systemText(sync.error()));
}

// "Ombrino-20261214-063047.pdf" -> "Ombrino-20261214-063047-2.pdf"
std::filesystem::path numbered(const std::filesystem::path& file, int number) {
  auto name = file.stem().string() + "-" + std::to_string(number) + file.extension().string();
  return file.parent_path() / name;
}

// qpdf holds each stream's data in fresh blocks of a few MiB while it writes the stream.
// glibc gives such blocks back to the kernel when they are freed, and faulting them in
// again for every image took several times as long as writing the file. While anything
// composes, freed memory stays with the process for reuse; it is released at the end.
class ReusedMemory {
public:
  ReusedMemory() {
    std::lock_guard guard(mutex);
    if (users++ == 0) {
      ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
      ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    }
  }
  ~ReusedMemory() {
    std::lock_guard guard(mutex);
    if (--users == 0) {
      ::mallopt(M_TRIM_THRESHOLD, glibcDefault);
      ::mallopt(M_MMAP_THRESHOLD, glibcDefault);
      ::malloc_trim(0);
    }
  }
  ReusedMemory(const ReusedMemory&) = delete;
  ReusedMemory& operator=(const ReusedMemory&) = delete;

private:
  static constexpr int glibcDefault = 128 * 1024;
  static inline std::mutex mutex;
  static inline int users = 0;
};

} // namespace

namespace {

// Writes the document once, under one temporary name beside the destination, and gives
// it its final name: the destination, or with Existing::keep the first free numbered one.
PDFComposer::Composed write(const CaptureSession& session, const PDFComposer::ImageLocator& imageURL,
                            const std::string& title, const std::filesystem::path& destination,
                            FilePublish::Existing existing) {
  if (session.captures.empty()) fail("session has no captures");
  const ReusedMemory reusedMemory;
  auto loaded = loadPages(session, imageURL);
  if (loaded.empty()) fail("no readable images in session");

  const auto folder = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
  // Removed again unless published, whatever fails below.
  auto pending = FilePublish::PendingFile::in(folder);
  if (pending.openError() != 0) fail("cannot open output location");
  try {
    writePDF(loaded, title, session.id, pending.fd());
    if (int error = pending.sync(); error != 0) fail(systemText(error));
    if (int error = pending.close(); error != 0) fail(systemText(error));
  } catch (const KobaluneError&) {
    throw;
  } catch (const std::exception& e) {
    fail(e.what());
  }

  // A rename replaces an existing document in one step, so a crash never leaves the
  // destination without either the old or the new file.
  PDFComposer::Composed composed{int64_t(loaded.size()), destination, {}};
  FilePublish::FolderSync sync;
  int error = pending.publish(composed.file, existing, sync);
  for (int number = 2; error == EEXIST && existing == FilePublish::Existing::keep && number < 1000; ++number) {
    composed.file = numbered(destination, number);
    error = pending.publish(composed.file, existing, sync);
  }
  if (error != 0 && existing == FilePublish::Existing::keep) throw PDFComposer::PublishFailed(systemText(error));
  if (error != 0) fail(systemText(error));
  logUnsyncedFolder(folder, sync);
  for (const auto& page : loaded) composed.pages.push_back(page.capture.id);
  return composed;
}

} // namespace

int64_t PDFComposer::compose(const CaptureSession& session, const ImageLocator& imageURL, const std::string& title,
                             const std::filesystem::path& destination) const {
  return write(session, imageURL, title, destination, FilePublish::Existing::replace).pageCount;
}

PDFComposer::Composed PDFComposer::composeNew(const CaptureSession& session, const ImageLocator& imageURL,
                                              const std::string& title,
                                              const std::filesystem::path& destination) const {
  return write(session, imageURL, title, destination, FilePublish::Existing::keep);
}

} // namespace ombrino
