#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Reading a PDF back through tools nobody here wrote: qpdf and poppler.
namespace ombrino::test {

int shellStatus(const std::string& command);
std::string quoted(const std::filesystem::path& path);

// pdfinfo's "Key: value" lines; page sizes as "W x H" per page.
std::map<std::string, std::string> pdfInfo(const std::filesystem::path& pdf);
std::vector<std::string> pageSizes(const std::filesystem::path& pdf);

struct Word {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0; // points, y from the top
  std::string text;
};
// pdftotext -bbox, one list of words per page.
std::vector<std::vector<Word>> pageWords(const std::filesystem::path& pdf);

struct Raster {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};
// pdftocairo, without anti-aliasing, of one page (from 1).
Raster renderPage(const std::filesystem::path& pdf, int page, int dpi);

struct ImageStream {
  std::string dictionary; // qpdf --show-object text
  std::string raw;        // the stream's bytes as stored
};
// The images each page uses, from qpdf --json and qpdf --show-object --raw-stream-data.
std::vector<std::vector<ImageStream>> pageImages(const std::filesystem::path& pdf);

} // namespace ombrino::test
