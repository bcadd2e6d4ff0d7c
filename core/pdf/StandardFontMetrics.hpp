#pragma once
#include <string>
#include <string_view>

namespace ombrino {

// Two of the standard PDF fonts every viewer carries, so pages need no embedded font.
// Helvetica-Bold stands in for a semibold system face.
enum class StandardFont { helvetica, helveticaBold };

namespace StandardFontMetrics {
std::string_view postScriptName(StandardFont font);
// Both positive, in points for the given size.
double ascent(StandardFont font, double size);
double descent(StandardFont font, double size);
// Advance width in 1/1000 em of one WinAnsiEncoding code.
int glyphWidth(StandardFont font, unsigned char winAnsiCode);
// UTF-8 to WinAnsiEncoding; characters the fonts cannot show become '?'.
std::string winAnsi(std::string_view utf8);
// Typographic width of one line, in points, without kerning (the page is drawn
// with plain Tj, so this is exactly where the viewer puts the next glyph).
double textWidth(StandardFont font, double size, std::string_view utf8);
} // namespace StandardFontMetrics

} // namespace ombrino
