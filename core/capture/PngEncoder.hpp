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
  friend bool operator==(const PngSettings&, const PngSettings&) = default;
};

// The two ways a screenshot is compressed, each the fastest setting whose files stay within
// 10 % of what common screenshot tools write for its kind of content:
// text and drawings repeat themselves (glyphs, icons), which deflate at level 1 finds in
// rows filtered by their left neighbour;
PngSettings textPngSettings();
// photographs and gradients hardly repeat but are well predicted from the pixels above and
// to the left (Paeth), which leaves runs for run-length matching.
PngSettings photoPngSettings();
// The one of the two that compresses a few bands of rows spread over the image better.
PngSettings screenshotPngSettings(const RgbImage& image);

class PngEncodeError : public std::runtime_error {
public:
  enum class Stage { create, finalize };
  PngEncodeError(Stage stage, const std::string& text) : std::runtime_error(text), stage_(stage) {}
  Stage stage() const { return stage_; }

private:
  Stage stage_;
};

// An 8-bit truecolour PNG without alpha.
std::string encodePng(const RgbImage& image, const PngSettings& settings);
// The same with the settings that suit the image's content.
std::string encodePng(const RgbImage& image);

} // namespace ombrino
