#include "core/pdf/PageImage.hpp"

#include <spng.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ombrino {
namespace {

constexpr std::array<unsigned char, 8> pngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t maxChunkLength = 0x7FFFFFFF;
// A few bytes of PNG can claim billions of pixels; the largest screens give well under this.
constexpr size_t maxDecodedBytes = size_t(1) << 30;

uint32_t bigEndian32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

class FileDescriptor {
public:
  explicit FileDescriptor(const std::filesystem::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

  bool readExact(void* into, size_t count) {
    auto* next = static_cast<char*>(into);
    while (count > 0) {
      ssize_t n = ::read(fd_, next, count);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      next += n;
      count -= size_t(n);
    }
    return true;
  }

private:
  int fd_;
};

struct Header {
  uint32_t width = 0, height = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  bool hasTransparency = false;
};

bool validHeader(const Header& h) {
  if (h.width == 0 || h.height == 0 || h.width > maxChunkLength || h.height > maxChunkLength) return false;
  switch (h.colorType) {
  case 0: return h.bitDepth == 1 || h.bitDepth == 2 || h.bitDepth == 4 || h.bitDepth == 8 || h.bitDepth == 16;
  case 3: return h.bitDepth == 1 || h.bitDepth == 2 || h.bitDepth == 4 || h.bitDepth == 8;
  case 2: case 4: case 6: return h.bitDepth == 8 || h.bitDepth == 16;
  default: return false;
  }
}

bool isChunkTypeByte(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Walks every chunk up to IEND, checking lengths and CRCs without inflating anything.
// The IDAT payloads are gathered into idat when it is given.
std::optional<Header> readStructure(FileDescriptor& file, uint64_t fileSize, std::string* idat) {
  std::array<unsigned char, 8> signature{};
  if (!file.readExact(signature.data(), signature.size()) || signature != pngSignature) return std::nullopt;
  uint64_t left = fileSize - signature.size();

  Header header;
  bool sawHeader = false, sawPalette = false, idatStarted = false, idatEnded = false;
  std::vector<unsigned char> other;
  for (;;) {
    unsigned char head[8];
    if (!file.readExact(head, sizeof head)) return std::nullopt;
    const uint32_t length = bigEndian32(head);
    // Never allocate for a chunk the file cannot hold.
    if (length > maxChunkLength || uint64_t(length) + 12 > left) return std::nullopt;
    left -= uint64_t(length) + 12;
    for (int i = 4; i < 8; ++i)
      if (!isChunkTypeByte(head[i])) return std::nullopt;
    const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
    if (!sawHeader && type != "IHDR") return std::nullopt;

    const unsigned char* data = nullptr;
    const bool isData = type == "IDAT";
    if (isData) {
      if (idatEnded) return std::nullopt;  // IDAT chunks must be consecutive
      idatStarted = true;
      if (idat) {
        const size_t start = idat->size();
        idat->resize(start + length);
        if (!file.readExact(idat->data() + start, length)) return std::nullopt;
        data = reinterpret_cast<const unsigned char*>(idat->data() + start);
      } else {
        other.resize(length);
        if (!file.readExact(other.data(), length)) return std::nullopt;
        data = other.data();
      }
    } else {
      if (idatStarted) idatEnded = true;
      other.resize(length);
      if (!file.readExact(other.data(), length)) return std::nullopt;
      data = other.data();
    }

    unsigned char crcBytes[4];
    if (!file.readExact(crcBytes, 4)) return std::nullopt;
    uLong crc = crc32(0L, head + 4, 4);
    crc = crc32_z(crc, data, length);
    if (crc != bigEndian32(crcBytes)) return std::nullopt;

    if (type == "IHDR") {
      if (sawHeader || length != 13) return std::nullopt;
      header.width = bigEndian32(data);
      header.height = bigEndian32(data + 4);
      header.bitDepth = data[8];
      header.colorType = data[9];
      header.interlace = data[12];
      if (data[10] != 0 || data[11] != 0 || data[12] > 1 || !validHeader(header)) return std::nullopt;
      sawHeader = true;
    } else if (type == "PLTE") {
      sawPalette = true;
    } else if (type == "tRNS") {
      header.hasTransparency = true;
    } else if (type == "IEND") {
      if (length != 0 || !idatStarted) return std::nullopt;
      if (header.colorType == 3 && !sawPalette) return std::nullopt;
      return header;
    } else if (!isData && !(head[4] & 0x20)) {
      return std::nullopt;  // an unknown critical chunk: no reader may show this image
    }
  }
}

bool takesDirectPath(const Header& h) {
  return h.interlace == 0 && h.bitDepth == 8 && (h.colorType == 0 || h.colorType == 2) && !h.hasTransparency;
}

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

struct SpngContext {
  spng_ctx* ctx = spng_ctx_new(0);
  ~SpngContext() { spng_ctx_free(ctx); }
};

// Decodes with libspng into 8- or 16-bit samples and compresses colour and alpha apart.
std::optional<PageImage> decodeAndCompress(const std::filesystem::path& path, const Header& header) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  SpngContext png;
  if (!file || !png.ctx || spng_set_png_file(png.ctx, file.get()) != 0) return std::nullopt;
  spng_set_image_limits(png.ctx, maxChunkLength, maxChunkLength);

  const bool grey = header.colorType == 0 || header.colorType == 4;
  const bool hasAlpha = header.colorType == 4 || header.colorType == 6 || header.hasTransparency;
  const bool wide = header.bitDepth == 16;

  // Which libspng layout to ask for; sourceChannels counts what each pixel holds.
  int format = 0, sourceChannels = 0;
  bool bigEndianSource = false;
  if (header.colorType == 0 && !hasAlpha) {
    if (wide) { format = SPNG_FMT_RAW; sourceChannels = 1; bigEndianSource = true; }
    else { format = SPNG_FMT_G8; sourceChannels = 1; }
  } else if (header.colorType == 4) {
    format = SPNG_FMT_RAW; sourceChannels = 2; bigEndianSource = true;
  } else if (!hasAlpha) {
    if (wide) { format = SPNG_FMT_RAW; sourceChannels = 3; bigEndianSource = true; }
    else { format = SPNG_FMT_RGB8; sourceChannels = 3; }
  } else {
    format = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    sourceChannels = 4;
  }

  size_t size = 0;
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
  const size_t rowBytes = size_t(header.width) * pixelBytes;
  const size_t colourChannels = size_t(image.colors);
  // A grey image with tRNS comes back as RGBA: its first channel is the grey value.
  const size_t alphaChannel = hasAlpha ? size_t(sourceChannels - 1) : 0;

  Deflater colour, alpha;
  std::vector<unsigned char> colourRow(size_t(header.width) * colourChannels * bytes);
  std::vector<unsigned char> alphaRow(size_t(header.width) * bytes);
  auto put = [&](unsigned char* to, const unsigned char* from) {
    if (bytes == 1) { to[0] = from[0]; return; }
    if (bigEndianSource) { to[0] = from[0]; to[1] = from[1]; return; }
    uint16_t value;  // host-endian from libspng, big-endian for PDF
    std::memcpy(&value, from, 2);
    to[0] = static_cast<unsigned char>(value >> 8);
    to[1] = static_cast<unsigned char>(value & 0xFF);
  };
  for (size_t y = 0; y < header.height; ++y) {
    const unsigned char* row = pixels.data() + y * rowBytes;
    for (size_t x = 0; x < header.width; ++x) {
      const unsigned char* pixel = row + x * pixelBytes;
      for (size_t c = 0; c < colourChannels; ++c) put(&colourRow[(x * colourChannels + c) * bytes], pixel + c * bytes);
      if (hasAlpha) put(&alphaRow[x * bytes], pixel + alphaChannel * bytes);
    }
    colour.add(colourRow.data(), colourRow.size());
    if (hasAlpha) alpha.add(alphaRow.data(), alphaRow.size());
  }
  pixels = {};
  image.samples = colour.finish();
  if (hasAlpha) image.alpha = alpha.finish();
  return image;
}

} // namespace

std::optional<PageImage> PageImage::load(const std::filesystem::path& path) {
  try {
    FileDescriptor file(path);
    if (file.get() < 0) return std::nullopt;
    struct stat info{};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;

    // Reserving the file's size up front lets the IDAT data land without regrowth.
    auto idat = std::make_shared<std::string>();
    idat->reserve(size_t(info.st_size));
    if (info.st_size < 8) return std::nullopt;
    const auto header = readStructure(file, uint64_t(info.st_size), idat.get());
    if (!header) return std::nullopt;
    if (!takesDirectPath(*header)) {
      idat.reset();
      return decodeAndCompress(path, *header);
    }

    PageImage image;
    image.width = header->width;
    image.height = header->height;
    image.colors = header->colorType == 0 ? 1 : 3;
    image.bitsPerComponent = 8;
    image.pngPredictor = true;
    image.samples = std::move(idat);
    return image;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  } catch (const std::length_error&) {
    return std::nullopt;
  }
}

} // namespace ombrino
