#pragma once
#include "core/ports/ScreenGrabber.hpp"

#include <stdexcept>
#include <string>

namespace ombrino {

// zlib level and strategy and the PNG row filters the encoder may choose from
// (libspng's SPNG_FILTER_CHOICE bits).
struct PngSettings {
  int level = 1;
  int strategy = 0;
  int filters = 0;
};

// Measured on busy desktop screenshots: the fastest settings whose files stay within
// 10 % of what common screenshot tools write.
PngSettings screenshotPngSettings();

class PngEncodeError : public std::runtime_error {
public:
  enum class Stage { create, finalize };
  PngEncodeError(Stage stage, const std::string& text) : std::runtime_error(text), stage_(stage) {}
  Stage stage() const { return stage_; }

private:
  Stage stage_;
};

// An 8-bit truecolour PNG without alpha.
std::string encodePng(const RgbImage& image, const PngSettings& settings = screenshotPngSettings());

} // namespace ombrino
