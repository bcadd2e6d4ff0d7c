#include "core/capture/PngEncoder.hpp"

#include <spng.h>

#include <cstdlib>
#include <memory>

namespace ombrino {

PngSettings screenshotPngSettings() { return PngSettings{1, 0, SPNG_FILTER_CHOICE_SUB}; }

std::string encodePng(const RgbImage& image, const PngSettings& settings) {
  using Stage = PngEncodeError::Stage;
  if (image.width <= 0 || image.height <= 0 || image.width > UINT32_MAX || image.height > UINT32_MAX ||
      image.rgb.size() != size_t(image.width) * size_t(image.height) * 3)
    throw PngEncodeError(Stage::create, "image has no pixels or a wrong buffer size");

  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) throw PngEncodeError(Stage::create, "could not create a PNG encoder");
  spng_ihdr ihdr{};
  ihdr.width = uint32_t(image.width);
  ihdr.height = uint32_t(image.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  int rc = spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (!rc) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, settings.level);
  if (!rc) rc = spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, settings.strategy);
  if (!rc) rc = spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, settings.filters);
  if (!rc) rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (rc) throw PngEncodeError(Stage::create, spng_strerror(rc));

  rc = spng_encode_image(ctx.get(), image.rgb.data(), image.rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  if (rc) throw PngEncodeError(Stage::finalize, spng_strerror(rc));
  size_t length = 0;
  int error = 0;
  std::unique_ptr<void, decltype(&std::free)> buffer(spng_get_png_buffer(ctx.get(), &length, &error), std::free);
  if (!buffer) throw PngEncodeError(Stage::finalize, spng_strerror(error));
  return std::string(static_cast<const char*>(buffer.get()), length);
}

} // namespace ombrino
