/*
 * Reads a PNG screenshot for a PDF in one of two ways. readStructure streams the open file through
 * a Reader and checks the signature and each chunk's length, type letters and CRC. It also records
 * the header fields, where the consecutive IDAT chunks start, how many there are, their total
 * payload and a chained digest of their lengths and CRCs. load passes opaque non-interlaced 8-bit
 * grey or RGB images on with only that record, so their compressed rows can be copied into the PDF
 * later; decodeAndCompress decodes every other image and deflates its colour and alpha apart in
 * memory. streamPngData reads the recorded chunks again and compares them with the record.
 */
#include "core/pdf/PageImage.hpp"

#include "core/base/RawFile.hpp"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

namespace ombrino {
namespace {

constexpr std::array<unsigned char, 8> pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The largest chunk length PNG allows, 2^31 - 1; it also bounds width and height here and is given
// to libspng as its image limit.
constexpr uint32_t maxChunkLength = 0x7FFFFFFF;
// A few bytes of PNG can claim billions of pixels; the largest screens give well under this.
constexpr size_t maxDecodedBytes = size_t(1) << 30;

// PNG stores lengths, dimensions and CRCs in big-endian order; for example the bytes 00 00 00 0D
// give 13.
uint32_t bigEndian32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Sequential reads of an open file through one fixed buffer.
class Reader {
public:
  // offset_ is where the next fill reads from; begin_ and end_ start equal, so the first read or
  // pass triggers a fill.
  Reader(int fd, uint64_t offset) : fd_(fd), offset_(offset), buffer_(new unsigned char[capacity]) {}

  // Copies exactly count bytes across as many refills as needed; on false, part of `into` may
  // already be written and the bytes consumed are gone.
  bool read(void* into, size_t count) {
    auto* out = static_cast<unsigned char*>(into);
    while (count > 0) {
      if (begin_ == end_ && !fill()) return false;
      const size_t n = std::min(count, end_ - begin_);
      std::memcpy(out, buffer_.get() + begin_, n);
      begin_ += n;
      out += n;
      count -= n;
    }
    return true;
  }

  // Hands the next `count` bytes to visit(data, size) in pieces, without copying them.
  template <class Visit>
  bool pass(uint64_t count, Visit&& visit) {
    // Each piece points into buffer_ and is only valid during that visit call; no piece is larger
    // than the buffer capacity.
    while (count > 0) {
      if (begin_ == end_ && !fill()) return false;
      // The minimum is taken in 64 bits before narrowing, so a count larger than size_t is never
      // truncated before the comparison.
      const size_t n = size_t(std::min<uint64_t>(count, end_ - begin_));
      visit(buffer_.get() + begin_, n);
      begin_ += n;
      count -= n;
    }
    return true;
  }

  // offset_ is past the buffered bytes, so subtracting the unread ones gives the next byte handed
  // out: after one fill of 262144 bytes from 0 and an 8-byte read, 262144 - 262136 = 8.
  uint64_t position() const { return offset_ - (end_ - begin_); }

private:
  static constexpr size_t capacity = 256 * 1024;

  bool fill() {
    size_t done = 0;
    // A read of zero bytes counts as failure, so running off the end of the file returns false
    // instead of looping forever.
    if (RawFile::readAt(fd_, offset_, buffer_.get(), capacity, done) != 0 || done == 0) return false;
    offset_ += done;
    begin_ = 0;
    end_ = done;
    return true;
  }

  int fd_;
  uint64_t offset_;
  std::unique_ptr<unsigned char[]> buffer_;
  size_t begin_ = 0, end_ = 0;
};

struct Header {
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  bool hasTransparency = false;
};

// Allows only the bit depths PNG pairs with each colour type: 0 grey, 2 RGB, 3 palette, 4 grey
// with alpha, 6 RGB with alpha.
bool validHeader(const Header& h) {
  if (h.width == 0 || h.height == 0 || h.width > maxChunkLength || h.height > maxChunkLength) return false;
  switch (h.colorType) {
  case 0: return h.bitDepth == 1 || h.bitDepth == 2 || h.bitDepth == 4 || h.bitDepth == 8 || h.bitDepth == 16;
  case 3: return h.bitDepth == 1 || h.bitDepth == 2 || h.bitDepth == 4 || h.bitDepth == 8;
  case 2:
  case 4:
  case 6: return h.bitDepth == 8 || h.bitDepth == 16;
  default: return false;
  }
}

bool isChunkTypeByte(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Folds one chunk's length and CRC, as eight big-endian bytes, into a running CRC-32; load and
// streamPngData both chain it from 0 in chunk order, so a reordered, resized or rewritten chunk
// changes the result.
uint32_t digestStep(uint32_t digest, uint32_t length, uint32_t crc) {
  const unsigned char bytes[8] = {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
                                  static_cast<unsigned char>(length >> 8),  static_cast<unsigned char>(length),
                                  static_cast<unsigned char>(crc >> 24),    static_cast<unsigned char>(crc >> 16),
                                  static_cast<unsigned char>(crc >> 8),     static_cast<unsigned char>(crc)};
  return uint32_t(crc32(digest, bytes, sizeof bytes));
}

struct Structure {
  Header header;
  PageImage::PngData idat;
};

// Walks every chunk up to IEND, checking lengths and CRCs without inflating anything,
// and notes where the IDAT data lies.
std::optional<Structure> readStructure(Reader& file, uint64_t fileSize) {
  std::array<unsigned char, 8> signature{};
  if (fileSize < signature.size() || !file.read(signature.data(), signature.size()) || signature != pngSignature)
    return std::nullopt;
  // left counts the bytes not yet claimed by a chunk; each chunk claims its length plus 12 for the
  // length, type and CRC fields, so a length pointing past the file is refused before its data is
  // read.
  uint64_t left = fileSize - signature.size();

  Structure structure;
  Header& header = structure.header;
  bool sawHeader = false, sawPalette = false, idatStarted = false, idatEnded = false;
  for (;;) {
    // Taken before the chunk head is read, so the first IDAT's offset points at its length field,
    // where streamPngData starts reading.
    const uint64_t chunkStart = file.position();
    unsigned char head[8];
    if (!file.read(head, sizeof head)) return std::nullopt;
    const uint32_t length = bigEndian32(head);
    if (length > maxChunkLength || uint64_t(length) + 12 > left) return std::nullopt;
    left -= uint64_t(length) + 12;
    for (int i = 4; i < 8; ++i)
      if (!isChunkTypeByte(head[i])) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
    // Requiring IHDR first means the header is filled before any later chunk is interpreted.
    if (!sawHeader && type != "IHDR") return std::nullopt;

    // The CRC covers the type and data, not the length field.
    uLong crc = crc32(0L, head + 4, 4);
    unsigned char data[13];
    if (type == "IHDR") {
      // Only IHDR is copied into memory, at its fixed 13 bytes; every other chunk only feeds the
      // CRC.
      if (sawHeader || length != 13 || !file.read(data, 13)) return std::nullopt;
      crc = crc32(crc, data, 13);
    } else if (!file.pass(length, [&crc](const unsigned char* p, size_t n) { crc = crc32_z(crc, p, n); })) {
      return std::nullopt;
    }
    unsigned char crcBytes[4];
    if (!file.read(crcBytes, 4) || crc != bigEndian32(crcBytes)) return std::nullopt;

    if (type == "IDAT") {
      if (idatEnded) return std::nullopt; // IDAT chunks must be consecutive
      // Only the first IDAT's offset is kept; the others must follow it directly, which
      // streamPngData relies on.
      if (!idatStarted) structure.idat.offset = chunkStart;
      idatStarted = true;
      auto& idat = structure.idat;
      idat.chunks += 1;
      idat.bytes += length;
      idat.digest = digestStep(idat.digest, length, uint32_t(crc));
      continue;
    }
    // Any other chunk after an IDAT closes the run, so a later IDAT is refused.
    if (idatStarted) idatEnded = true;
    if (type == "IHDR") {
      header.width = bigEndian32(data);
      header.height = bigEndian32(data + 4);
      header.bitDepth = data[8];
      header.colorType = data[9];
      header.interlace = data[12];
      // Compression and filter methods must be 0 and interlace 0 or 1.
      if (data[10] != 0 || data[11] != 0 || data[12] > 1 || !validHeader(header)) return std::nullopt;
      sawHeader = true;
    } else if (type == "PLTE") {
      sawPalette = true;
    } else if (type == "tRNS") {
      header.hasTransparency = true;
    } else if (type == "IEND") {
      // Without IDAT, or for a palette image without PLTE, there is nothing to draw.
      if (length != 0 || !idatStarted) return std::nullopt;
      if (header.colorType == 3 && !sawPalette) return std::nullopt;
      // Kept so streamPngData can refuse a file whose size has changed since.
      structure.idat.fileSize = fileSize;
      return structure;
    } else if (!(head[4] & 0x20)) {
      return std::nullopt; // an unknown critical chunk: no reader may show this image
    }
  }
}

// Only these keep their IDAT as it is, rows still carrying PNG filter bytes; interlacing, other
// depths, palettes and any alpha require decoding.
bool takesDirectPath(const Header& h) {
  return h.interlace == 0 && h.bitDepth == 8 && (h.colorType == 0 || h.colorType == 2) && !h.hasTransparency;
}

// Builds one zlib stream in out_: add any number of times, then finish once, which moves the
// output out; zlib failures are thrown as bad_alloc, which load catches.
class Deflater {
public:
  Deflater() {
    if (deflateInit(&stream_, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  void add(const unsigned char* data, size_t size) { run(data, size, Z_NO_FLUSH); }
  std::shared_ptr<const std::string> finish() {
    run(nullptr, 0, Z_FINISH);
    return std::make_shared<const std::string>(std::move(out_));
  }

private:
  // Each round appends what deflate wrote into the 64 KiB buffer. Without flushing it stops once
  // all input is taken and the buffer was not filled, so nothing is pending; with Z_FINISH it runs
  // to Z_STREAM_END. Z_BUF_ERROR only means no progress this round.
  void run(const unsigned char* data, size_t size, int flush) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = uInt(size);
    for (;;) {
      unsigned char buffer[65536];
      stream_.next_out = buffer;
      stream_.avail_out = sizeof buffer;
      const int result = deflate(&stream_, flush);
      out_.append(reinterpret_cast<const char*>(buffer), sizeof buffer - stream_.avail_out);
      if (result == Z_STREAM_END) return;
      if (result != Z_OK && result != Z_BUF_ERROR) throw std::bad_alloc();
      if (stream_.avail_in == 0 && stream_.avail_out != 0 && flush != Z_FINISH) return;
    }
  }

  z_stream stream_{};
  std::string out_;
};

// libspng reads the already opened file: opening the path again could meet something else.
struct StreamSource {
  // offset advances with every read, so libspng sees the file from its start as one sequential
  // stream on the descriptor readStructure already checked.
  int fd;
  uint64_t offset;
};

int readFromSource(spng_ctx*, void* user, void* into, size_t length) {
  auto* source = static_cast<StreamSource*>(user);
  size_t done = 0;
  if (RawFile::readAt(source->fd, source->offset, into, length, done) != 0) return SPNG_IO_ERROR;
  source->offset += done;
  // A short read is reported as end of file rather than as success.
  return done == length ? 0 : SPNG_IO_EOF;
}

struct SpngContext {
  // ctx may be null on allocation failure, which decodeAndCompress checks before use.
  spng_ctx* ctx = spng_ctx_new(0);
  ~SpngContext() { spng_ctx_free(ctx); }
};

// Decodes with libspng into 8- or 16-bit samples and compresses colour and alpha apart.
std::optional<PageImage> decodeAndCompress(int fd, const Header& header) {
  SpngContext png;
  StreamSource source{fd, 0};
  if (!png.ctx || spng_set_png_stream(png.ctx, &readFromSource, &source) != 0) return std::nullopt;
  // Lets libspng take any size the structural walk allowed; memory is bounded below through the
  // decoded size instead.
  spng_set_image_limits(png.ctx, maxChunkLength, maxChunkLength);

  const bool grey = header.colorType == 0 || header.colorType == 4;
  const bool hasAlpha = header.colorType == 4 || header.colorType == 6 || header.hasTransparency;
  const bool wide = header.bitDepth == 16;

  // Which libspng layout to ask for; sourceChannels counts what each pixel holds.
  int format = 0, sourceChannels = 0;
  bool bigEndianSource = false;
  // Raw layouts keep PNG's big-endian 16-bit samples so they can be copied byte for byte. Grey
  // below 8 bits is expanded to G8, and a palette image without tRNS comes back as RGB8.
  if (header.colorType == 0 && !hasAlpha) {
    if (wide) {
      format = SPNG_FMT_RAW;
      sourceChannels = 1;
      bigEndianSource = true;
    } else {
      format = SPNG_FMT_G8;
      sourceChannels = 1;
    }
  } else if (header.colorType == 4) {
    format = SPNG_FMT_RAW;
    sourceChannels = 2;
    bigEndianSource = true;
  } else if (!hasAlpha) {
    if (wide) {
      format = SPNG_FMT_RAW;
      sourceChannels = 3;
      bigEndianSource = true;
    } else {
      format = SPNG_FMT_RGB8;
      sourceChannels = 3;
    }
  } else {
    // Colour type 6, and any type with tRNS, land here; SPNG_DECODE_TRNS turns the tRNS entries
    // into the alpha channel, and RGBA16 comes back host-endian.
    format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    sourceChannels = 4;
  }

  size_t size = 0;
  // Checked before allocating: 8000 x 8000 RGBA16 needs 512,000,000 bytes and passes, while 12000
  // x 12000 at 8 bytes per pixel needs 1,152,000,000 and exceeds the 1 GiB bound.
  if (spng_decoded_image_size(png.ctx, format, &size) != 0 || size > maxDecodedBytes) return std::nullopt;
  std::vector<unsigned char> pixels(size);
  if (spng_decode_image(png.ctx, pixels.data(), size, format, SPNG_DECODE_TRNS) != 0) return std::nullopt;

  PageImage image;
  image.width = header.width;
  image.height = header.height;
  image.colors = grey ? 1 : 3;
  image.bitsPerComponent = wide ? 16 : 8;

  const size_t bytes = wide ? 2 : 1;
  const size_t pixelBytes = sourceChannels * bytes;
  // For example a 1920-wide RGBA16 image has pixelBytes 4 x 2 = 8 and rowBytes 15360.
  const size_t rowBytes = size_t(header.width) * pixelBytes;
  const size_t colourChannels = size_t(image.colors);
  // A grey image with tRNS comes back as RGBA: its first channel is the grey value.
  const size_t alphaChannel = hasAlpha ? size_t(sourceChannels - 1) : 0;

  // Each row is split into colour and alpha and deflated at once, so besides the decoded image
  // only the two growing compressed strings are held.
  Deflater colour, alpha;
  std::vector<unsigned char> colourRow(size_t(header.width) * colourChannels * bytes);
  std::vector<unsigned char> alphaRow(size_t(header.width) * bytes);
  // Writes one sample high byte first, as PDF wants: 8-bit and raw-layout samples are copied,
  // host-endian 16-bit ones are split.
  auto put = [&](unsigned char* to, const unsigned char* from) {
    if (bytes == 1) {
      to[0] = from[0];
      return;
    }
    if (bigEndianSource) {
      to[0] = from[0];
      to[1] = from[1];
      return;
    }
    uint16_t value; // host-endian from libspng, big-endian for PDF
    std::memcpy(&value, from, 2);
    to[0] = static_cast<unsigned char>(value >> 8);
    to[1] = static_cast<unsigned char>(value & 0xFF);
  };
  for (size_t y = 0; y < header.height; ++y) {
    const unsigned char* row = pixels.data() + y * rowBytes;
    for (size_t x = 0; x < header.width; ++x) {
      const unsigned char* pixel = row + x * pixelBytes;
      // Colour is taken from the front of each pixel, so for grey with tRNS only the grey value
      // survives.
      for (size_t c = 0; c < colourChannels; ++c) put(&colourRow[(x * colourChannels + c) * bytes], pixel + c * bytes);
      if (hasAlpha) put(&alphaRow[x * bytes], pixel + alphaChannel * bytes);
    }
    colour.add(colourRow.data(), colourRow.size());
    if (hasAlpha) alpha.add(alphaRow.data(), alphaRow.size());
  }
  // Frees the decoded image before the final flushes so it is not held next to the finished
  // strings.
  pixels = {};
  image.samples = colour.finish();
  if (hasAlpha) image.alpha = alpha.finish();
  return image;
}

} // namespace

std::optional<PageImage> PageImage::load(const std::filesystem::path& path, bool keepOpen) {
  try {
    auto opened = RawFile::openForReading(path);
    if (opened.error != 0) return std::nullopt;
    Reader reader(opened.descriptor.get(), 0);
    auto structure = readStructure(reader, uint64_t(opened.info.st_size));
    if (!structure) return std::nullopt;
    const Header& header = structure->header;
    // Decoding errors surface as nullopt, or as bad_alloc or length_error, which the handlers
    // below turn into nullopt.
    if (!takesDirectPath(header)) return decodeAndCompress(opened.descriptor.get(), header);

    PageImage image;
    image.width = header.width;
    image.height = header.height;
    image.colors = header.colorType == 0 ? 1 : 3;
    image.bitsPerComponent = 8;
    structure->idat.file = path;
    if (keepOpen) {
      // The descriptor moves into a shared int whose deleter closes it, so every copy of the image
      // shares one open file until the last copy goes.
      structure->idat.descriptor = std::shared_ptr<const int>(new int(opened.descriptor.release()), [](const int* fd) {
        RawFile::Descriptor closing(*fd);
        delete fd;
      });
    }
    image.png = std::move(structure->idat);
    return image;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

// Repeats load's checks while passing data on: each chunk must be IDAT, fit within the recorded
// total and match its CRC, and the final byte count and chained digest must match, so a same-sized
// file with other IDAT data is caught at the latest after its last chunk.
void PageImage::streamPngData(const std::function<void(const unsigned char*, size_t)>& sink) const {
  if (!png) throw std::logic_error("a decoded image has no PNG data to stream");
  const auto changed = [this] { return Changed("image changed while composing: " + png->file.string()); };
  RawFile::OpenFile reopened;
  int fd = -1;
  struct stat info {};
  // A kept descriptor is only fstat'ed; otherwise the path is opened again. Either way the size
  // must still equal what load recorded.
  if (png->descriptor) {
    fd = *png->descriptor;
    if (::fstat(fd, &info) != 0) throw changed();
  } else {
    reopened = RawFile::openForReading(png->file);
    if (reopened.error != 0) throw changed();
    fd = reopened.descriptor.get();
    info = reopened.info;
  }
  if (uint64_t(info.st_size) != png->fileSize) throw changed();

  Reader file(fd, png->offset);
  uint64_t bytes = 0;
  uint32_t digest = 0;
  for (uint64_t chunk = 0; chunk < png->chunks; ++chunk) {
    unsigned char head[8];
    if (!file.read(head, sizeof head) || std::memcmp(head + 4, "IDAT", 4) != 0) throw changed();
    const uint32_t length = bigEndian32(head);
    // Written as a subtraction so the running total cannot overflow.
    if (length > png->bytes - bytes) throw changed();
    uLong crc = crc32(0L, head + 4, 4);
    // Each piece reaches sink before its chunk's CRC is checked.
    const bool passed = file.pass(length, [&](const unsigned char* data, size_t size) {
      crc = crc32_z(crc, data, size);
      sink(data, size);
    });
    unsigned char crcBytes[4];
    if (!passed || !file.read(crcBytes, 4) || crc != bigEndian32(crcBytes)) throw changed();
    bytes += length;
    digest = digestStep(digest, length, uint32_t(crc));
  }
  if (bytes != png->bytes || digest != png->digest) throw changed();
}

} // namespace ombrino
