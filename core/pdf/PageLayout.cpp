/*
 * Computes every position and text of one page from a capture: page size and orientation, header
 * strip, image box and a centred image rectangle that is only ever shrunk. It then sets one header
 * baseline, the page number and timestamp from the left, and the PASS/FAIL tick boxes from the
 * right. The order of steps matters because each header item is placed from the width or position
 * of the one before it.
 */
#include "core/pdf/PageLayout.hpp"

#include "core/base/DubaiTime.hpp"

#include <algorithm>

namespace ombrino {
namespace {

double width(const PageFont& font, std::string_view text) {
  return StandardFontMetrics::textWidth(font.face, font.size, text);
}

} // namespace

PageLayout::PageLayout(const Capture& capture, int64_t pageIndex, int64_t pageCount) {
  // A square capture gets a portrait page.
  isLandscape = capture.pixelHeight < capture.pixelWidth;
  // 595 x 842 points is A4; landscape swaps the sides.
  const double pageWidth = isLandscape ? 842 : 595;
  const double pageHeight = isLandscape ? 595 : 842;
  pageRect = {0, 0, pageWidth, pageHeight};

  headerRect = {margin, pageHeight - margin - headerHeight, pageWidth - 2 * margin, headerHeight};
  imageBoxRect = {margin, margin, pageWidth - 2 * margin, headerRect.minY() - headerGap - margin};

  // A missing or non-positive scale counts as 1, mapping pixels to points one to one.
  const double scale = capture.scale > 0 ? capture.scale : 1.0;
  const double imageWidth = double(capture.pixelWidth) / scale;
  const double imageHeight = double(capture.pixelHeight) / scale;
  double fit = 1;
  if (imageWidth > 0 && imageHeight > 0) {
    // For example, in the landscape box of 806 x 523, a 2880 x 1800 capture at scale 2 is 1440 x
    // 900 points; fit = min(0.581, 0.560, 1) ≈ 0.560, giving about 806 x 504.
    fit = std::min({imageBoxRect.height / imageHeight, imageBoxRect.width / imageWidth, 1.0});
  }
  const double midX = imageBoxRect.x + imageBoxRect.width / 2;
  const double midY = imageBoxRect.y + imageBoxRect.height / 2;
  imageRect = {midX - imageWidth * fit / 2, midY - imageHeight * fit / 2, imageWidth * fit, imageHeight * fit};

  pageNumberText = std::to_string(pageIndex) + " / " + std::to_string(pageCount);

  // One baseline for every header text, centring a line of the regular 9-point font.
  const auto regular = timestampFont();
  const double ascent = StandardFontMetrics::ascent(regular.face, regular.size);
  const double descent = StandardFontMetrics::descent(regular.face, regular.size);
  // With a landscape header at y 551: ascent 6.462 and descent 1.863 give 551 + (26 - 8.325) / 2 +
  // 1.863 ≈ 561.70.
  const double baseline = headerRect.minY() + (headerHeight - (ascent + descent)) / 2 + descent;

  pageNumberOrigin = {headerRect.minX(), baseline};
  timestampText = DubaiTime::stamp(capture.capturedAt);
  timestampOrigin = {headerRect.minX() + width(pageNumberFont(), pageNumberText) + pageNumberGap, baseline};

  const double boxY = headerRect.minY() + headerHeight / 2 - tickBoxSide / 2;
  failTickBox = {headerRect.maxX() - tickBoxSide, boxY, tickBoxSide, tickBoxSide};
  // Laid out leftwards from the header's right edge: FAIL box, its label, PASS box, its label,
  // each tickGap apart.
  failLabelOrigin = {failTickBox.minX() - tickGap - width(tickLabelFont(), "FAIL"), baseline};
  passTickBox = {failLabelOrigin.x - tickGap - tickBoxSide, boxY, tickBoxSide, tickBoxSide};
  passLabelOrigin = {passTickBox.minX() - tickGap - width(tickLabelFont(), "PASS"), baseline};
}

} // namespace ombrino
