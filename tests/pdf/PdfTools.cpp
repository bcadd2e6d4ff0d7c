/*
 * Drives pdfinfo, pdftotext, pdftocairo and qpdf through the shell and parses their output for PDF
 * tests. Metadata comes back as key/value maps, page sizes as strings and words with their
 * bounding boxes per page. It also gives a decoded RGB raster of one rendered page, and each
 * page's image objects as dictionary text plus raw stream bytes. Every path goes through quoted
 * before it reaches a command line, and stderr is discarded, so a failing tool mostly shows up as
 * empty or unparsable output.
 */
#include "tests/pdf/PdfTools.hpp"

#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"

#include <nlohmann/json.hpp>
#include <spng.h>

#include <sstream>
#include <stdexcept>

namespace ombrino::test {

// renderPage treats any non-zero status as failure.
int shellStatus(const std::string& command) { return runCommand(command); }

// An embedded quote closes the quoting, adds an escaped quote and reopens, so a'b becomes
// 'a'\''b'.
std::string quoted(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Each line is split at its first colon and lines without one are skipped. Leading spaces are
// trimmed from the value, and a repeated key keeps its last value.
std::map<std::string, std::string> pdfInfo(const std::filesystem::path& pdf) {
  std::map<std::string, std::string> info;
  std::istringstream lines(commandOutput("pdfinfo -enc UTF-8 " + quoted(pdf) + " 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    info[line.substr(0, colon)] = value;
  }
  return info;
}

std::vector<std::string> pageSizes(const std::filesystem::path& pdf) {
  std::vector<std::string> sizes;
  // The range 1 to 9999 makes pdfinfo print one size line per page.
  std::istringstream lines(commandOutput("pdfinfo -f 1 -l 9999 " + quoted(pdf) + " 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    // "Page    1 size: 842 x 595 pts (A4)"
    const auto at = line.find(" size: ");
    const auto end = line.find(" pts");
    if (!line.starts_with("Page ") || at == std::string::npos || end == std::string::npos) continue;
    // From "Page    1 size: 842 x 595 pts (A4)" this takes the text after " size: " up to " pts",
    // giving "842 x 595".
    auto size = line.substr(at + 7, end - at - 7);
    size.erase(0, size.find_first_not_of(' '));
    sizes.push_back(size);
  }
  return sizes;
}

namespace {

double attribute(const std::string& tag, const std::string& name) {
  const auto at = tag.find(name + "=\"");
  if (at == std::string::npos) throw std::runtime_error("no " + name + " in " + tag);
  // stod starts just after the opening quote and stops at the closing one. A missing attribute
  // throws runtime_error, and a non-numeric value makes stod throw.
  return std::stod(tag.substr(at + name.size() + 2));
}

} // namespace

std::vector<std::vector<Word>> pageWords(const std::filesystem::path& pdf) {
  const auto html = commandOutput("pdftotext -bbox " + quoted(pdf) + " - 2>/dev/null");
  std::vector<std::vector<Word>> pages;
  // Every '<' is examined. A "<page " tag opens a new word list, and a word seen before any page
  // is dropped.
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    if (html.compare(at, 6, "<page ") == 0) {
      pages.emplace_back();
    } else if (html.compare(at, 6, "<word ") == 0 && !pages.empty()) {
      const auto close = html.find('>', at);
      const auto end = html.find("</word>", close);
      const auto tag = html.substr(at, close - at);
      // The word text is taken verbatim between the tag's '>' and the next "</word>".
      pages.back().push_back({attribute(tag, "xMin"), attribute(tag, "yMin"), attribute(tag, "xMax"),
                              attribute(tag, "yMax"), html.substr(close + 1, end - close - 1)});
    }
  }
  return pages;
}

Raster renderPage(const std::filesystem::path& pdf, int page, int dpi) {
  TempDir dir;
  const auto prefix = dir / "page";
  // Antialiasing is off so pixel colours are exact. -singlefile writes prefix.png without a
  // page-number suffix, which is why page.png is read next.
  const auto command = "pdftocairo -png -r " + std::to_string(dpi) + " -antialias none -f " + std::to_string(page) +
                       " -l " + std::to_string(page) + " -singlefile " + quoted(pdf) + " " + quoted(prefix);
  if (shellStatus(command) != 0) throw std::runtime_error("pdftocairo failed: " + command);
  const auto png = readFile(dir / "page.png");

  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, png.data(), png.size());
  spng_ihdr header{};
  size_t size = 0;
  Raster raster;
  // The PNG is decoded to 8-bit RGB, three bytes per pixel. Any failed step leaves rgb empty,
  // which becomes the exception below after the context is freed.
  if (spng_get_ihdr(ctx, &header) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size) == 0) {
    raster.width = int(header.width);
    raster.height = int(header.height);
    raster.rgb.resize(size);
    if (spng_decode_image(ctx, raster.rgb.data(), size, SPNG_FMT_RGB8, 0) != 0) raster.rgb.clear();
  }
  spng_ctx_free(ctx);
  if (raster.rgb.empty()) throw std::runtime_error("cannot decode the rendered page");
  return raster;
}

std::vector<std::vector<ImageStream>> pageImages(const std::filesystem::path& pdf) {
  const auto json =
      nlohmann::json::parse(commandOutput("qpdf --json=2 --json-key=pages " + quoted(pdf) + " 2>/dev/null"));
  std::vector<std::vector<ImageStream>> pages;
  for (const auto& page : json.at("pages")) {
    auto& images = pages.emplace_back();
    for (const auto& image : page.at("images")) {
      const auto reference = image.at("object").get<std::string>(); // "N 0 R"
      // Only the object number before the first space is kept; the generation is ignored.
      const auto number = reference.substr(0, reference.find(' '));
      ImageStream stream;
      // Two more qpdf runs per image: one prints the stream dictionary, and one gives the stream
      // bytes as stored, without decoding.
      stream.dictionary = commandOutput("qpdf --show-object=" + number + " " + quoted(pdf) + " 2>/dev/null");
      stream.raw = commandOutput("qpdf --show-object=" + number + " --raw-stream-data " + quoted(pdf) + " 2>/dev/null");
      images.push_back(std::move(stream));
    }
  }
  return pages;
}

} // namespace ombrino::test
