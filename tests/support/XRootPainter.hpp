#pragma once
#include "core/ports/ScreenGrabber.hpp"

#include <string>

namespace ombrino::test {

// Makes a picture the root window's background on $DISPLAY (a 24-bit TrueColor server such
// as the test Xvfb), at its top-left corner on black: it shows wherever no window covers it,
// also where one has just closed, until the server ends.
void paintRoot(const RgbImage& image);

// A picture in which neighbouring pixels differ in every direction, so a capture that is
// off by one pixel or one channel does not match.
RgbImage testPattern(int width, int height);

// The pixels of a rectangle of an image.
RgbImage crop(const RgbImage& image, int x, int y, int width, int height);

// An 8-bit RGB PNG decoded (alpha dropped); throws when the bytes are not a PNG.
RgbImage decodePng(const std::string& png);

} // namespace ombrino::test
