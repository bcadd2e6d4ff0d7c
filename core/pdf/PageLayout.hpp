#pragma once
#include "core/base/Geometry.hpp"
#include "core/pdf/StandardFontMetrics.hpp"
#include "core/spool/Capture.hpp"

#include <cstdint>
#include <string>

namespace ombrino {

struct PageFont {
  StandardFont face = StandardFont::helvetica;
  double size = 0;
  friend bool operator==(const PageFont&, const PageFont&) = default;
};

// Geometry and texts of one PDF page, in PDF user space (points, origin bottom-left).
// Everything is computed here so that the writer only draws.
struct PageLayout {
  // pageIndex counts from 1.
  PageLayout(const Capture& capture, int64_t pageIndex, int64_t pageCount);

  bool isLandscape = false;
  Rect pageRect;
  Rect headerRect;
  Rect imageBoxRect;
  Rect imageRect;
  std::string pageNumberText;
  Point pageNumberOrigin;
  std::string timestampText;
  Point timestampOrigin;
  Point passLabelOrigin;
  Point failLabelOrigin;
  Rect passTickBox;
  Rect failTickBox;

  static PageFont pageNumberFont() { return {StandardFont::helveticaBold, 9}; }
  static PageFont timestampFont() { return {StandardFont::helvetica, 9}; }
  static PageFont tickLabelFont() { return {StandardFont::helveticaBold, 8}; }

  static constexpr double margin = 18;
  static constexpr double headerHeight = 26;
  static constexpr double headerGap = 10;
  static constexpr double pageNumberGap = 10;
  static constexpr double tickBoxSide = 13;
  static constexpr double tickGap = 8;

  friend bool operator==(const PageLayout&, const PageLayout&) = default;
};

} // namespace ombrino
