/*
 * Test helpers for pictures. paintRoot uploads an RgbImage into a pixmap and makes it the root
 * window's background. testPattern builds a deterministic picture, crop copies a rectangle row by
 * row, and decodePng turns PNG bytes into pixels with libspng. All use the RgbImage layout of 3
 * bytes (R, G, B) per pixel, rows top to bottom with no padding.
 */
#include "tests/support/XRootPainter.hpp"

#include <spng.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace ombrino::test {

void paintRoot(const RgbImage& image) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    throw std::runtime_error("paintRoot: cannot open the display");
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  // The strips below are built as 4-byte pixels for a depth-24 image, so any other depth is
  // refused.
  if (screen->root_depth != 24) {
    xcb_disconnect(c);
    throw std::runtime_error("paintRoot: needs a 24-bit screen");
  }
  // Painted into the root's background, so that the server paints it again wherever a window
  // closes (there is no compositor to keep what was beneath).
  xcb_pixmap_t pixmap = xcb_generate_id(c);
  xcb_create_pixmap(c, 24, pixmap, screen->root, screen->width_in_pixels, screen->height_in_pixels);
  xcb_gcontext_t gc = xcb_generate_id(c);
  const uint32_t black = screen->black_pixel;
  xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &black);
  const xcb_rectangle_t whole{0, 0, screen->width_in_pixels, screen->height_in_pixels};
  // The pixmap is filled with black first, so wherever the screen is larger than the picture,
  // black shows.
  xcb_poly_fill_rectangle(c, pixmap, gc, 1, &whole);
  size_t rowBytes = size_t(image.width) * 4;
  // Each PutImage must fit the server's request limit, counted in 4-byte units, with 64 bytes kept
  // for the header. With a limit of 65535 units and a 1280-wide image, maxBytes is 262076 and
  // rowBytes 5120, so 51 rows go per request. A row too long still sends one row at a time.
  size_t maxBytes = size_t(xcb_get_maximum_request_length(c)) * 4 - 64;
  int rowsPerRequest = int(std::max<size_t>(1, maxBytes / rowBytes));
  std::vector<uint8_t> strip;
  for (int row = 0; row < image.height; row += rowsPerRequest) {
    // The last strip takes what is left: 800 rows at 51 per request end with 800 - 15*51 = 35
    // rows.
    int rows = std::min<int>(rowsPerRequest, int(image.height) - row);
    // assign zeroes every byte, so the fourth, unused byte of each pixel is always 0.
    strip.assign(rowBytes * size_t(rows), 0);
    const uint8_t* in = image.rgb.data() + size_t(row) * size_t(image.width) * 3;
    for (size_t i = 0; i < size_t(image.width) * size_t(rows); ++i) {
      strip[i * 4] = in[i * 3 + 2]; // BGRX, least significant byte first
      strip[i * 4 + 1] = in[i * 3 + 1];
      strip[i * 4 + 2] = in[i * 3];
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, uint16_t(image.width), uint16_t(rows), 0, int16_t(row), 0,
                  24, uint32_t(strip.size()), strip.data());
  }
  xcb_free_gc(c, gc);
  // The root keeps its own reference to the pixmap after this connection frees it.
  xcb_change_window_attributes(c, screen->root, XCB_CW_BACK_PIXMAP, &pixmap);
  xcb_free_pixmap(c, pixmap);
  // A width and height of 0 clear to the window's edges, so the whole root repaints with the new
  // background.
  xcb_clear_area(c, 0, screen->root, 0, 0, 0, 0);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // wait until drawn
  xcb_disconnect(c);
}

// Red rises by 3 per column and 1 per row, green by 5 per row and 1 per 64 columns, and blue is (x
// XOR y)*7, each wrapping at 256. Pixel (65, 2), for example, is R 197, G 11, B 469 mod 256 = 213.
RgbImage testPattern(int width, int height) {
  RgbImage image{width, height, {}};
  image.rgb.reserve(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      image.rgb.push_back(uint8_t(x * 3 + y));
      image.rgb.push_back(uint8_t(y * 5 + (x >> 6)));
      image.rgb.push_back(uint8_t((x ^ y) * 7));
    }
  return image;
}

// The rectangle must lie inside the image. Each row is copied whole, starting at byte (row*width +
// x)*3.
RgbImage crop(const RgbImage& image, int x, int y, int width, int height) {
  RgbImage out{width, height, {}};
  for (int row = y; row < y + height; ++row) {
    auto begin = image.rgb.begin() + (ptrdiff_t(row) * image.width + x) * 3;
    out.rgb.insert(out.rgb.end(), begin, begin + ptrdiff_t(width) * 3);
  }
  return out;
}

RgbImage decodePng(const std::string& png) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), spng_ctx_free);
  spng_ihdr ihdr{};
  size_t size = 0;
  // A failure loading the buffer, reading the header or sizing the RGB8 output is reported as not
  // a PNG; a failure while decoding, as damaged.
  if (spng_set_png_buffer(ctx.get(), png.data(), png.size()) || spng_get_ihdr(ctx.get(), &ihdr) ||
      spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &size))
    throw std::runtime_error("decodePng: not a PNG");
  RgbImage image{ihdr.width, ihdr.height, std::vector<uint8_t>(size)};
  if (spng_decode_image(ctx.get(), image.rgb.data(), size, SPNG_FMT_RGB8, 0))
    throw std::runtime_error("decodePng: damaged PNG");
  return image;
}

} // namespace ombrino::test
