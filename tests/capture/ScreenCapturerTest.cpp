/*
 * Tests ScreenCapturer against fake display services and a fake grabber, and the PNG encoder on
 * its own. Each capture case builds a fresh layout and grabber, optionally changes them, captures
 * a region given in global points and then checks what was requested from the grabber. The checks
 * cover the display-local source rectangle, the pixel size and the image size, scale and PNG. The
 * failure cases check which KobaluneError kind, underlying text and display id come out. The PNG
 * tests cover lossless round trips and whether the text or photo settings are chosen by image
 * content.
 */
#include "core/capture/ScreenCapturer.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/capture/PngEncoder.hpp"
#include "tests/support/FakeDisplayServices.hpp"
#include "tests/support/XRootPainter.hpp"

#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <functional>

using namespace ombrino;
using test::FakeDisplayServices;
using test::FakeScreenGrabber;

namespace {

// Primary 1000 x 800 points at scale 1; a 1440-point display with 2880 pixels at its left.
FakeDisplayServices layout() {
  // Display 7 spans x from -1440 to 0 and y from -100 to 800. A region of 100 by 50 points on it
  // becomes 200 by 100 pixels.
  return FakeDisplayServices({{1, Rect{0, 0, 1000, 800}, 1.0}, {7, Rect{-1440, -100, 1440, 900}, 2.0}});
}

// Returns the KobaluneError that body throws. When nothing is thrown, the test fails and
// noRegionRemembered is returned, so the caller still has an error to inspect.
KobaluneError captureError(const std::function<void()>& body) {
  try {
    body();
  } catch (const KobaluneError& e) {
    return e;
  }
  ADD_FAILURE() << "no error";
  return KobaluneError::noRegionRemembered();
}

} // namespace

TEST(ScreenCapturer, FitsTheRegionToItsDisplayAndScalesToPixels) {
  struct Case {
    const char* name;
    CaptureRegion region;
    Rect source; // display-local points
    int64_t width, height;
  };
  // Region rectangles are global points, and sources are local to the display. For example,
  // -1400,-50 on display 7 becomes 40,50, because the display's origin is -1440,-100. A region
  // 1000 points wide at x=150 has 850 points, or 85 %, on the 1000-point display and is cut to
  // those 850. Starting at x=200 leaves exactly 80 %, which is still accepted.
  const Case cases[] = {
      {"inside the primary", {1, Rect{100, 50, 300, 200}, 1}, Rect{100, 50, 300, 200}, 300, 200},
      {"whole primary", {1, Rect{0, 0, 1000, 800}, 1}, Rect{0, 0, 1000, 800}, 1000, 800},
      {"85 % on screen is cut to the display", {1, Rect{150, 0, 1000, 100}, 1}, Rect{150, 0, 850, 100}, 850, 100},
      {"exactly 80 % still counts", {1, Rect{200, 0, 1000, 100}, 1}, Rect{200, 0, 800, 100}, 800, 100},
      {"left display, negative coordinates", {7, Rect{-1400, -50, 100, 50}, 2}, Rect{40, 50, 100, 50}, 200, 100},
      {"600.5 pixels round up", {7, Rect{-1440, -100, 300.25, 100}, 2}, Rect{0, 0, 300.25, 100}, 601, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto displays = layout();
    FakeScreenGrabber grabber(displays);
    auto image = ScreenCapturer(displays, grabber).capture(c.region);
    // Each capture asks the grabber for exactly one image.
    ASSERT_EQ(grabber.grabs.size(), 1u);
    EXPECT_EQ(grabber.grabs[0].displayID, c.region.displayID);
    EXPECT_EQ(grabber.grabs[0].source, c.source);
    EXPECT_EQ(grabber.grabs[0].width, c.width);
    EXPECT_EQ(grabber.grabs[0].height, c.height);
    EXPECT_EQ(image.pixelWidth, c.width);
    EXPECT_EQ(image.pixelHeight, c.height);
    EXPECT_EQ(image.scale, c.region.displayID == 7 ? 2.0 : 1.0);
    auto decoded = test::decodePng(image.pngData);
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
  }
}

// The region claims scale 1, but the display's mode of 1440 points to 2880 pixels decides the
// scale of 2. The 300.25 points are therefore requested as 601 pixels.
TEST(ScreenCapturer, UsesTheModeAtCaptureTimeAndTheImagesOwnSize) {
  auto displays = layout();
  displays.find(7)->mode = DisplayMode{1440, 2880};
  FakeScreenGrabber grabber(displays);
  // The fake returns a 599 by 201 image, and the result must report that size rather than the
  // requested one.
  grabber.imageSize = std::pair{599, 201};
  auto image = ScreenCapturer(displays, grabber).capture({7, Rect{-1440, -100, 300.25, 100}, 1.0});
  EXPECT_EQ(grabber.grabs.at(0).width, 601);
  EXPECT_EQ(image.pixelWidth, 599);
  EXPECT_EQ(image.pixelHeight, 201);
  EXPECT_EQ(image.scale, 2.0);
}

TEST(ScreenCapturer, ReportsEveryFailureWithItsText) {
  using K = KobaluneError::Kind;
  struct Case {
    const char* name;
    std::function<void(FakeDisplayServices&, FakeScreenGrabber&)> arrange;
    CaptureRegion region;
    K kind;
    std::string underlying;
    uint32_t displayID = 0;
  };
  const CaptureRegion inside{1, Rect{10, 10, 100, 100}, 1};
  // "79 %": a region 1000 points wide at x=210 leaves 790 points on the display, which is below
  // the 80 % accepted above. The zero-area region at x=1010 also lies outside the 1000-point
  // display. Cases that give no underlying text or display id expect an empty string and 0.
  const Case cases[] = {
      {"not granted", [](auto&, auto& g) { g.granted = false; }, inside, K::screenRecordingNotGranted, ""},
      {"display list fails", [](auto&, auto& g) { g.contentError = "The X server went away"; }, inside,
       K::captureFailed, "The X server went away"},
      {"unplugged", [](auto& d, auto&) { d.find(1)->active = false; }, inside, K::displayNoLongerConnected, "", 1},
      {"79 % on screen", [](auto&, auto&) {}, {1, Rect{210, 0, 1000, 100}, 1}, K::displayNoLongerConnected, "", 1},
      {"entirely off its display",
       [](auto&, auto&) {},
       {1, Rect{2000, 0, 10, 10}, 1},
       K::displayNoLongerConnected,
       "",
       1},
      {"zero area", [](auto&, auto&) {}, {1, Rect{1010, 10, 0, 0}, 1}, K::displayNoLongerConnected, "", 1},
      {"mode width below one point",
       [](auto& d, auto&) {
         // A mode zero points wide cannot be turned into a pixel scale, so capture fails with the
         // text naming the display.
         d.find(1)->mode = DisplayMode{0, 1000};
       },
       inside, K::captureFailed, "display mode width is 0 for displayID 1"},
      {"screenshot fails", [](auto&, auto& g) { g.grabError = "BadMatch"; }, inside, K::captureFailed, "BadMatch"},
      {"empty image",
       [](auto&, auto& g) {
         // An empty image from the grabber makes PNG creation fail rather than produce a 0 by 0
         // file.
         g.imageSize = std::pair{0, 0};
       },
       inside, K::captureFailed, "could not create PNG image destination"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto displays = layout();
    FakeScreenGrabber grabber(displays);
    c.arrange(displays, grabber);
    auto error = captureError([&] { ScreenCapturer(displays, grabber).capture(c.region); });
    EXPECT_EQ(error.kind(), c.kind);
    EXPECT_EQ(error.underlying(), c.underlying);
    EXPECT_EQ(error.displayID(), c.displayID);
  }
}

// A display the window system lists but whose mode cannot be read.
TEST(ScreenCapturer, MissingModeAndUnpluggedDisplayAreToldApart) {
  auto displays = layout();
  FakeScreenGrabber grabber(displays);
  // The display is still listed but has no readable mode, so capture fails before any grab is
  // made.
  displays.find(7)->modeReadable = false;
  auto error = captureError([&] { ScreenCapturer(displays, grabber).capture({7, Rect{-1000, 0, 10, 10}, 2}); });
  EXPECT_EQ(error.errorDescription(), "The screenshot could not be taken. no display mode for displayID 7");
  EXPECT_TRUE(grabber.grabs.empty());

  // Gone before anything else is asked: no mode is read.
  displays.find(7)->active = false;
  // The counter is reset so the check below proves that the connection check comes before any mode
  // query.
  displays.modeQueries = 0;
  error = captureError([&] { ScreenCapturer(displays, grabber).capture({7, Rect{-1000, 0, 10, 10}, 2}); });
  EXPECT_EQ(error.kind(), KobaluneError::Kind::displayNoLongerConnected);
  EXPECT_EQ(displays.modeQueries, 0);
}

// The odd 37 by 23 size and the pattern, which wraps modulo 256 through uint8_t, give every filter
// row something different to work on.
TEST(PngEncoder, RoundTripsEveryPixelUnderEachFilterChoice) {
  RgbImage image{37, 23, {}};
  for (int64_t y = 0; y < image.height; ++y)
    for (int64_t x = 0; x < image.width; ++x)
      for (int channel = 0; channel < 3; ++channel) image.rgb.push_back(uint8_t(x * 7 + y * 13 + channel * 101));
  for (PngSettings settings :
       {PngSettings{1, 0, 0}, PngSettings{1, 0, SPNG_FILTER_CHOICE_ALL}, textPngSettings(), photoPngSettings()}) {
    SCOPED_TRACE(settings.filters);
    auto png = encodePng(image, settings);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Bytes 24 and 25 are the IHDR bit depth and colour type: 8 signature bytes, the 4-byte
    // length, the "IHDR" tag, then 4 bytes each of width and height.
    EXPECT_EQ(png[24], 8); // bit depth
    EXPECT_EQ(png[25], 2); // truecolour, no alpha
    auto back = test::decodePng(png);
    EXPECT_EQ(back.width, image.width);
    EXPECT_EQ(back.height, image.height);
    EXPECT_EQ(back.rgb, image.rgb);
  }
  // A 2 by 2 RGB image needs 12 bytes, so 11 bytes must be refused.
  EXPECT_THROW(encodePng(RgbImage{2, 2, std::vector<uint8_t>(11)}), PngEncodeError);
}

namespace {

// A linear congruential step that wraps modulo 2^32 and keeps a fixed sequence from a fixed seed.
uint32_t nextRandom(uint32_t& state) { return state = state * 1664525u + 1013904223u; }

// Lines of dark glyphs on white, 30 shapes repeated as in text.
RgbImage textLike(int width, int height) {
  uint32_t seed = 1;
  std::vector<std::vector<bool>> glyphs(30);
  for (auto& glyph : glyphs)
    for (int i = 0; i < 6 * 10; ++i) glyph.push_back(nextRandom(seed) >> 31);
  RgbImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 3, 255)};
  for (int line = 2; line + 10 < height; line += 16)
    for (int x = 4; x + 6 < width; x += 7) {
      const auto& glyph = glyphs[(nextRandom(seed) >> 16) % 30];
      for (int gy = 0; gy < 10; ++gy)
        for (int gx = 0; gx < 6; ++gx)
          if (glyph[size_t(gy * 6 + gx)])
            for (int c = 0; c < 3; ++c)
              image.rgb[(size_t(line + gy) * size_t(width) + size_t(x + gx)) * 3 + size_t(c)] = 20;
    }
  return image;
}

// Smooth colour with a little grain: nothing repeats, yet every pixel is near its neighbours.
RgbImage photoLike(int width, int height) {
  uint32_t seed = 7;
  RgbImage image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        image.rgb.push_back(uint8_t(128 + 60 * std::sin(x / 23.0 + c) + 50 * std::cos(y / 17.0 + x / 41.0) +
                                    int(nextRandom(seed) >> 29) - 4));
  return image;
}

} // namespace

// The settings chosen for each image must also be the ones that compress it smaller than the other
// set, and the photo must still decode to its exact pixels.
TEST(PngEncoder, ChoosesItsCompressionByContent) {
  auto text = textLike(480, 160), photo = photoLike(480, 160);
  EXPECT_EQ(screenshotPngSettings(text), textPngSettings());
  EXPECT_EQ(screenshotPngSettings(photo), photoPngSettings());
  EXPECT_LT(encodePng(text).size(), encodePng(text, photoPngSettings()).size());
  EXPECT_LT(encodePng(photo).size(), encodePng(photo, textPngSettings()).size());
  EXPECT_EQ(test::decodePng(encodePng(photo)).rgb, photo.rgb);
}

// Display services that know no mode of their own derive it from bounds and screen scale.
TEST(ScreenCapturer, DefaultModeComesFromBoundsAndScreenScale) {
  auto displays = layout();
  // With knowsModes off, the mode comes from the bounds width of 1440 points times the scale of 2,
  // which gives 2880 pixels. An unknown id gives no mode, and the fake's own mode query is never
  // called.
  displays.knowsModes = false;
  auto mode = displays.displayMode(7);
  ASSERT_TRUE(mode);
  EXPECT_EQ(mode->width, 1440);
  EXPECT_EQ(mode->pixelWidth, 2880);
  EXPECT_FALSE(displays.displayMode(99));
  EXPECT_EQ(displays.modeQueries, 0);
}
