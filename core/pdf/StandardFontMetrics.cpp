/*
 * Supplies Helvetica and Helvetica-Bold metrics for laying out page text. Widths come from fixed
 * tables in thousandths of the font size, and both faces share one ascent and descent. winAnsi
 * turns UTF-8 into the single-byte codes the tables are indexed by, and textWidth chains the two,
 * so text is measured as it will be encoded.
 */
#include "core/pdf/StandardFontMetrics.hpp"

#include <array>
#include <cstdint>

namespace ombrino::StandardFontMetrics {
namespace {

// Advance widths of WinAnsi codes 32-126, copied from Adobe's Core 14 AFM files
// Helvetica.afm and Helvetica-Bold.afm (version 003.001 of 1999). Code 39 is
// quotesingle and 96 grave, as WinAnsiEncoding has them.
constexpr std::array<int16_t, 95> helveticaWidths = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333,  278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667,  611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278,  556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500,  500, 334, 260, 334, 584,
};
constexpr std::array<int16_t, 95> helveticaBoldWidths = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722, 722, 667,
    611, 778, 722, 278, 556, 722, 611, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 333, 278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556,
    278, 889, 611, 611, 611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584,
};

// Both AFMs: Ascender 718, Descender -207; endash (WinAnsi 0x96) is 556 wide in both.
constexpr int ascender = 718;
// Stored positive, so descent() gives a distance below the baseline rather than a negative
// coordinate.
constexpr int descender = 207;
constexpr unsigned char enDashCode = 0x96;
constexpr int enDashWidth = 556;

} // namespace

std::string_view postScriptName(StandardFont font) {
  return font == StandardFont::helvetica ? "Helvetica" : "Helvetica-Bold";
}

// Units are thousandths of the font size: at 9 points the ascender gives 6.462.
double ascent(StandardFont, double size) { return ascender * size / 1000.0; }
double descent(StandardFont, double size) { return descender * size / 1000.0; }

int glyphWidth(StandardFont font, unsigned char code) {
  if (code == enDashCode) return enDashWidth;
  // Codes outside 32-126 other than the en dash are measured as '?', which is what winAnsi emits
  // for them.
  if (code < 32 || code > 126) code = '?';
  const auto& table = font == StandardFont::helvetica ? helveticaWidths : helveticaBoldWidths;
  return table[code - 32];
}

// Controls and DEL become '?'. A non-ASCII sequence is skipped by its lead byte's length and
// replaced by one '?', except U+2013 (E2 80 93), the only character mapped above 126; a stray
// continuation byte counts as length 1.
std::string winAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += lead >= 32 && lead != 127 ? char(lead) : '?';
      ++i;
      continue;
    }
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    uint32_t codePoint = 0;
    if (length == 3 && i + 2 < utf8.size()) {
      codePoint = (uint32_t(lead & 0x0F) << 12) | (uint32_t(utf8[i + 1] & 0x3F) << 6) | uint32_t(utf8[i + 2] & 0x3F);
    }
    out += codePoint == 0x2013 ? char(enDashCode) : '?';
    i += length;
  }
  return out;
}

double textWidth(StandardFont font, double size, std::string_view utf8) {
  long units = 0;
  for (unsigned char code : winAnsi(utf8)) units += glyphWidth(font, code);
  return units * size / 1000.0;
}

} // namespace ombrino::StandardFontMetrics
