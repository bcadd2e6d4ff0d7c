/*
 * Builds small PNGs of each PngKind with libspng from one per-pixel pattern, and records at the
 * same time the RGB each pixel should show over a white page. It also edits PNG byte streams at
 * the chunk level. makePng fills the raw samples and the expected colours in one pass, then sets
 * the header, palette and tRNS for the kind and hands them to encode. idatData and rechunked walk
 * the chunks that follow the 8-byte signature. rechunked copies the other chunks untouched and
 * rewrites the IDAT run with zlib CRCs.
 */
#include "tests/pdf/TestPng.hpp"

#include <spng.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace ombrino::test {
namespace {

struct Rgba {
  uint8_t r, g, b, a;
};

// Gives fixed colours per pixel, and each channel wraps modulo 256. Alpha takes only the values 1,
// 128 or 255. For x = 1, y = 2: r = 13, g = 42, b = 15, a = 1.
Rgba pattern(uint32_t x, uint32_t y) {
  return {uint8_t(x * 7 + y * 3), uint8_t(x * y + 40), uint8_t((x ^ y) * 5), uint8_t(((x + y) % 3) * 127 + 1)};
}

// Source-over on white, rounded to nearest. a = 255 returns c unchanged, and c = 0, a = 128 gives
// (32385 + 127) / 255 = 127.
uint8_t overWhite(uint8_t c, uint8_t a) { return uint8_t((c * a + 255 * (255 - a) + 127) / 255); }

// The header is copied because spng_set_ihdr takes a non-const pointer. If encoding fails, the
// buffer stays null and the encode error is the one reported. The context is freed on both paths
// before any throw, and the PNG buffer is copied into a string and then freed.
std::string encode(const spng_ihdr& header, const std::vector<uint8_t>& data, const spng_plte* palette,
                   const spng_trns* transparency) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr = header;
  spng_set_ihdr(ctx, &ihdr);
  if (palette) spng_set_plte(ctx, const_cast<spng_plte*>(palette));
  if (transparency) spng_set_trns(ctx, const_cast<spng_trns*>(transparency));
  int error = spng_encode_image(ctx, data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  void* buffer = error ? nullptr : spng_get_png_buffer(ctx, &size, &error);
  spng_ctx_free(ctx);
  if (!buffer) throw std::runtime_error(std::string("spng encode failed: ") + spng_strerror(error));
  std::string bytes(static_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

// memcpy keeps the value's in-memory byte order instead of writing it big-endian.
void push16(std::vector<uint8_t>& data, uint16_t value) { // libspng takes host order
  uint8_t bytes[2];
  std::memcpy(bytes, &value, 2);
  data.insert(data.end(), bytes, bytes + 2);
}

} // namespace

std::string kindName(PngKind kind) {
  switch (kind) {
  case PngKind::rgb8: return "rgb8";
  case PngKind::grey8: return "grey8";
  case PngKind::rgba8: return "rgba8";
  case PngKind::greyAlpha8: return "greyAlpha8";
  case PngKind::palette: return "palette";
  case PngKind::paletteTransparent: return "paletteTransparent";
  case PngKind::greyTransparent: return "greyTransparent";
  case PngKind::rgbInterlaced: return "rgbInterlaced";
  case PngKind::grey16: return "grey16";
  case PngKind::rgb16: return "rgb16";
  }
  return "?";
}

// Samples go in row by row, left to right, with no filter bytes. onWhite gets three bytes per
// pixel in the same order.
TestPng makePng(PngKind kind, uint32_t width, uint32_t height) {
  TestPng png;
  png.width = width;
  png.height = height;
  spng_ihdr header{};
  header.width = width;
  header.height = height;
  header.bit_depth = 8;
  std::vector<uint8_t> data;
  spng_plte palette{};
  spng_trns transparency{};
  bool usePalette = false, useTransparency = false;

  auto expect = [&png](uint8_t r, uint8_t g, uint8_t b) { png.onWhite.insert(png.onWhite.end(), {r, g, b}); };
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const Rgba p = pattern(x, y);
      // A 16-bit sample whose high byte is the 8-bit colour and whose low byte varies, so reducing
      // it to 8 bits gives p.r give or take one. For x = 1, y = 2 the sample is 0x0D0F.
      const uint16_t wide = uint16_t(p.r << 8 | ((x * 13 + y) & 0xFF));
      switch (kind) {
      case PngKind::rgb8:
      case PngKind::rgbInterlaced:
        data.insert(data.end(), {p.r, p.g, p.b});
        expect(p.r, p.g, p.b);
        break;
      case PngKind::grey8:
      case PngKind::greyTransparent:
        data.push_back(p.r);
        // The tRNS grey value 100 set below makes every sample equal to 100 fully transparent, so
        // those pixels show as white.
        if (kind == PngKind::greyTransparent && p.r == 100)
          expect(255, 255, 255);
        else
          expect(p.r, p.r, p.r);
        break;
      case PngKind::rgba8:
        data.insert(data.end(), {p.r, p.g, p.b, p.a});
        expect(overWhite(p.r, p.a), overWhite(p.g, p.a), overWhite(p.b, p.a));
        break;
      case PngKind::greyAlpha8:
        data.insert(data.end(), {p.g, p.a});
        expect(overWhite(p.g, p.a), overWhite(p.g, p.a), overWhite(p.g, p.a));
        break;
      case PngKind::palette:
      case PngKind::paletteTransparent: {
        // Indices cycle through 0..199, one for each palette entry. For x = 5, y = 3 the index is
        // 11. That is odd, so the pixel is clear in paletteTransparent and is otherwise the
        // palette colour (33, 244, 77).
        const uint8_t index = uint8_t((x + 2 * y) % 200);
        data.push_back(index);
        const bool clear = kind == PngKind::paletteTransparent && index % 2 == 1;
        if (clear)
          expect(255, 255, 255);
        else
          expect(uint8_t(index * 3), uint8_t(255 - index), uint8_t(index * 7));
        break;
      }
      case PngKind::grey16:
        push16(data, wide);
        expect(p.r, p.r, p.r);
        break;
      case PngKind::rgb16:
        push16(data, wide);
        push16(data, uint16_t(p.g << 8 | (x & 0xFF)));
        push16(data, uint16_t(p.b << 8 | (y & 0xFF)));
        expect(p.r, p.g, p.b);
        break;
      }
    }
  }

  // exact is cleared for the kinds whose expected colours come from alpha blending or from
  // 16-to-8-bit reduction.
  switch (kind) {
  case PngKind::rgb8: header.color_type = SPNG_COLOR_TYPE_TRUECOLOR; break;
  case PngKind::rgbInterlaced:
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    header.interlace_method = SPNG_INTERLACE_ADAM7;
    break;
  case PngKind::grey8: header.color_type = SPNG_COLOR_TYPE_GRAYSCALE; break;
  case PngKind::greyTransparent:
    header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    transparency.gray = 100;
    useTransparency = true;
    break;
  case PngKind::rgba8:
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    png.exact = false;
    break;
  case PngKind::greyAlpha8:
    header.color_type = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
    png.exact = false;
    break;
  case PngKind::palette:
  case PngKind::paletteTransparent:
    header.color_type = SPNG_COLOR_TYPE_INDEXED;
    palette.n_entries = 200;
    for (uint32_t i = 0; i < 200; ++i) palette.entries[i] = {uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7), 255};
    usePalette = true;
    if (kind == PngKind::paletteTransparent) {
      transparency.n_type3_entries = 200;
      for (uint32_t i = 0; i < 200; ++i) transparency.type3_alpha[i] = i % 2 ? 0 : 255;
      useTransparency = true;
    }
    break;
  case PngKind::grey16:
    header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
    header.bit_depth = 16;
    png.exact = false;
    break;
  case PngKind::rgb16:
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    header.bit_depth = 16;
    png.exact = false;
    break;
  }
  png.bytes = encode(header, data, usePalette ? &palette : nullptr, useTransparency ? &transparency : nullptr);
  return png;
}

// Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so the next
// chunk starts 12 + length bytes on. CRCs are not checked. The walk stops at IEND or when fewer
// than 12 bytes remain.
std::string idatData(std::string_view png) {
  std::string out;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(png[at + i])); };
    const uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    const auto type = png.substr(at + 4, 4);
    if (type == "IDAT") out += png.substr(at + 8, length);
    if (type == "IEND") break;
    at += 12 + length;
  }
  return out;
}

namespace {

// Writes the length big-endian, then the type and data, then the CRC-32 over type and data. Only
// the first 4 bytes of type enter the CRC.
std::string chunk(std::string_view type, std::string_view data) {
  std::string out;
  for (int shift : {24, 16, 8, 0}) out += char((data.size() >> shift) & 0xFF);
  out += type;
  out += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
  for (int shift : {24, 16, 8, 0}) out += char((crc >> shift) & 0xFF);
  return out;
}

} // namespace

// The first IDAT chunk is replaced by the whole IDAT stream, cut into pieces of size bytes, plus
// an empty IDAT. Later IDATs are dropped because written is set. With 10000 bytes and size 4096
// the pieces are 4096, 4096 and 1808. Other chunks, IEND included, are copied with their CRCs.
std::string rechunked(std::string_view png, size_t size) {
  std::string out(png.substr(0, 8));
  const std::string idat = idatData(png);
  size_t at = 8;
  bool written = false;
  while (at + 12 <= png.size()) {
    auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(png[at + i])); };
    const uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    const auto type = png.substr(at + 4, 4);
    if (type != "IDAT") {
      out += png.substr(at, 12 + length);
    } else if (!written) {
      for (size_t from = 0; from < idat.size(); from += size)
        out += chunk("IDAT", std::string_view(idat).substr(from, size));
      out += chunk("IDAT", "");
      written = true;
    }
    if (type == "IEND") break;
    at += 12 + length;
  }
  return out;
}

} // namespace ombrino::test
