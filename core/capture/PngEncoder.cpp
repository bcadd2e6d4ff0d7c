/*
 * Encodes an RGB image as PNG with libspng, which writes its output into a string through a
 * callback. screenshotPngSettings trial-encodes a few bands of rows with both the text and the
 * photo settings and keeps whichever gives the smaller output. encodePng then encodes every row
 * with the chosen settings. checkSize guards each public entry point before any row pointers are
 * computed from the buffer.
 */
#include "core/capture/PngEncoder.hpp"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace ombrino {

namespace {

// libspng's stream callback appends each chunk of output to the std::string passed as the user
// pointer; returning 0 tells libspng that the write succeeded.
int append(spng_ctx*, void* png, void* data, size_t length) {
  static_cast<std::string*>(png)->append(static_cast<const char*>(data), length);
  return 0;
}

// Encodes rows of `width` RGB pixels given by pointer, so samples need no copy.
std::string encodeRows(int64_t width, const std::vector<const uint8_t*>& rows, const PngSettings& settings) {
  using Stage = PngEncodeError::Stage;
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) throw PngEncodeError(Stage::create, "could not create a PNG encoder");
  size_t rowBytes = size_t(width) * 3;
  std::string png;
  // Room for incompressible rows up front: untouched capacity costs nothing, regrowing copies.
  png.reserve((rowBytes + 1) * rows.size() * 65 / 64 + 4096);
  spng_ihdr ihdr{};
  ihdr.width = uint32_t(width);
  ihdr.height = uint32_t(rows.size());
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int rc = spng_set_png_stream(ctx.get(), append, &png);
  if (!rc) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, settings.level);
  if (!rc) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, settings.strategy);
  if (!rc) rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, settings.filters);
  if (!rc) rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc) throw PngEncodeError(Stage::create, spng_strerror(rc));

  // In progressive mode this call writes only the header, and the rows follow one by one through
  // spng_encode_row. FINALIZE makes libspng write the end chunk after the last row.
  rc = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  for (const uint8_t* row : rows) {
    if (rc) break;
    rc = spng_encode_row(ctx.get(), row, rowBytes);
  }
  // After the last row libspng reports SPNG_EOI. Any other code is a failure, including 0, which
  // means the rows ended before the image was complete.
  if (rc != SPNG_EOI) throw PngEncodeError(Stage::finalize, spng_strerror(rc ? rc : SPNG_EOI));
  return png;
}

std::vector<const uint8_t*> rowsOf(const RgbImage& image, int64_t first, int64_t count) {
  std::vector<const uint8_t*> rows;
  for (int64_t y = first; y < first + count; ++y)
    rows.push_back(image.rgb.data() + size_t(y) * size_t(image.width) * 3);
  return rows;
}

void checkSize(const RgbImage& image) {
  // Rejects an empty image, a dimension beyond PNG's 32-bit fields, or a buffer whose length is
  // not exactly width * height * 3. This ensures rowsOf never reads past the end.
  if (image.width <= 0 || image.height <= 0 || image.width > UINT32_MAX || image.height > UINT32_MAX ||
      image.rgb.size() != size_t(image.width) * size_t(image.height) * 3)
    throw PngEncodeError(PngEncodeError::Stage::create, "image has no pixels or a wrong buffer size");
}

} // namespace

PngSettings textPngSettings() { return PngSettings{1, Z_DEFAULT_STRATEGY, SPNG_FILTER_CHOICE_SUB}; }

PngSettings photoPngSettings() { return PngSettings{1, Z_RLE, SPNG_FILTER_CHOICE_PAETH}; }

PngSettings screenshotPngSettings(const RgbImage& image) {
  checkSize(image);
  // Six bands of six rows, a few percent of a screen: enough to see glyphs repeat.
  constexpr int64_t bands = 6, bandRows = 6;
  std::vector<const uint8_t*> sample;
  // An image of 36 rows or fewer is sampled whole.
  if (image.height <= bands * bandRows) {
    sample = rowsOf(image, 0, image.height);
  } else {
    for (int64_t band = 0; band < bands; ++band) {
      // Band starts are spread evenly from the top row down to the last six rows. For a height of
      // 1086, (1080 * band) / 5 gives 0, 216, 432, 648, 864 and 1080, so the last band ends on the
      // bottom row.
      auto rows = rowsOf(image, (image.height - bandRows) * band / (bands - 1), bandRows);
      sample.insert(sample.end(), rows.begin(), rows.end());
    }
  }
  size_t text = encodeRows(image.width, sample, textPngSettings()).size();
  size_t photo = encodeRows(image.width, sample, photoPngSettings()).size();
  // When both sizes are equal, the text settings win.
  return photo < text ? photoPngSettings() : textPngSettings();
}

std::string encodePng(const RgbImage& image, const PngSettings& settings) {
  checkSize(image);
  return encodeRows(image.width, rowsOf(image, 0, image.height), settings);
}

std::string encodePng(const RgbImage& image) { return encodePng(image, screenshotPngSettings(image)); }

} // namespace ombrino
