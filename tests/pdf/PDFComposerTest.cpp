/*
 * Drives PDFComposer directly and checks the PDFs it writes with qpdf, poppler rendering and
 * poppler text extraction. The fixture adds captures to a temporary folder with add and addPng,
 * each stamped 06:05 UTC on 13 Dec 2026, and compose resolves every capture to folder / fileName
 * and returns the page count. The tests cover document information and page sizes, IDAT data
 * passed through unchanged, pixel-exact rendering, header positions and greys, unreadable or
 * sizeless captures skipped with one log line each, failure reasons, replacement that survives
 * SIGKILL, new names that never overwrite, a full disk, a folder that cannot be synced and files
 * changed while composing.
 */
#include "core/pdf/PDFComposer.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/delivery/LeftoverFiles.hpp"
#include "core/pdf/PageLayout.hpp"
#include "tests/pdf/PdfTools.hpp"
#include "tests/pdf/TestPng.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/NoisePng.hpp"
#include "tests/support/ScratchMount.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/WithoutPermissionOverride.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

namespace ombrino {
namespace {

using namespace std::chrono;
using test::PngKind;

// Passed as the title and expected back unchanged in the Title entry, which checks that a
// non-ASCII character survives.
const std::string enDashTitle = "Ombrino \u2013 1 Sep 2026, 12:00 Dubai";

class PDFComposerTest : public ::testing::Test {
protected:
  // Adds a capture whose PNG (already written by the caller, or missing) sits in the folder.
  Capture& add(int64_t width, int64_t height, double scale = 2) {
    // Sequences follow insertion order (1, 2, 3). Every capture is at 06:05 UTC, which is 10:05 in
    // Dubai, the time in out's name and in the page header.
    Capture capture{Uuid::random(), int64_t(session.captures.size()) + 1, "", width, height,
                    scale,          sys_days{2026y / 12 / 13} + 6h + 5min};
    capture.fileName = std::to_string(capture.sequence) + "-" + capture.id.text().substr(0, 8) + ".png";
    session.captures.push_back(capture);
    // This reference points into session.captures, so a later push_back can invalidate it; tests
    // copy a Capture before they add another.
    return session.captures.back();
  }
  Capture& addPng(const test::TestPng& png, double scale = 2) {
    Capture& capture = add(png.width, png.height, scale);
    test::writeFile(folder / capture.fileName, png.bytes);
    return capture;
  }
  int64_t compose(const std::filesystem::path& destination, const std::string& title = enDashTitle) {
    return PDFComposer().compose(
        session, [this](const Capture& c) { return folder / c.fileName; }, title, destination);
  }
  // The one line logged for a capture left out of the document.
  std::vector<std::string> skipLog(const Capture& capture) const {
    return {"skipping capture " + capture.id.text() + " seq " + std::to_string(capture.sequence) +
            ": image unreadable at " + (folder / capture.fileName).string()};
  }
  // Returns the underlying reason of the pdfCompositionFailed error and checks that the
  // description is the fixed prefix plus that reason; if nothing is thrown, it records a failure
  // and returns an empty string.
  std::string composeFailure(const std::filesystem::path& destination) {
    try {
      compose(destination);
    } catch (const KobaluneError& e) {
      EXPECT_EQ(e.kind(), KobaluneError::Kind::pdfCompositionFailed);
      EXPECT_EQ(e.errorDescription(), "The PDF could not be built. " + e.underlying());
      return e.underlying();
    }
    ADD_FAILURE() << "compose did not fail";
    return {};
  }

  test::TempDir dir;
  std::filesystem::path folder = dir.path();
  // The destination sits in out/, which SetUp creates, so leftover checks see only what composing
  // put there.
  std::filesystem::path out = dir / "out" / "Ombrino-20261213-100500.pdf";
  CaptureSession session{Uuid::random(), sys_days{2026y / 9 / 1} + 8h, SessionState::open, {}, std::nullopt};

  void SetUp() override { std::filesystem::create_directory(dir / "out"); }
};

TEST_F(PDFComposerTest, DocumentInformationPagesAndStructurePassOutsideTools) {
  addPng(test::makePng(PngKind::rgb8, 400, 240));
  addPng(test::makePng(PngKind::grey8, 240, 400));
  test::writeFile(out, "an older document");

  // The older document at out is replaced, not appended to.
  EXPECT_EQ(compose(out), 2);

  EXPECT_EQ(test::shellStatus("qpdf --check " + test::quoted(out) + " >/dev/null 2>&1"), 0);
  // poppler's own renderer reads every page without a complaint.
  EXPECT_EQ(test::commandOutput("pdftoppm -r 30 " + test::quoted(out) + " " + test::quoted(dir / "page") + " 2>&1"),
            "");
  // pdftoppm writes one .ppm per page into dir, so two files means both pages rendered.
  EXPECT_EQ(test::namesEndingWith(dir.path(), ".ppm").size(), 2u);
  const auto info = test::pdfInfo(out);
  EXPECT_EQ(info.at("Creator"), "Ombrino");
  EXPECT_EQ(info.at("Title"), enDashTitle);
  EXPECT_EQ(info.at("Subject"), session.id.lowerText());
  EXPECT_EQ(info.at("Pages"), "2");
  // A 400 by 240 capture gets A4 landscape (842 by 595 points) and a 240 by 400 capture gets A4
  // portrait.
  EXPECT_EQ(test::pageSizes(out), (std::vector<std::string>{"842 x 595", "595 x 842"}));
  // The older document was replaced and no temporary file was left beside it.
  EXPECT_EQ(test::namesEndingWith(dir / "out", ".pdf"), std::vector<std::string>{out.string()});
}

TEST_F(PDFComposerTest, OpaqueEightBitPngDataGoesIntoTheImageStreamUnchanged) {
  const auto rgb = test::makePng(PngKind::rgb8, 300, 200);
  const auto grey = test::makePng(PngKind::grey8, 120, 90);
  // Data read from the file as it is written must cross chunk boundaries and empty chunks.
  auto split = test::makePng(PngKind::rgb8, 64, 48);
  split.bytes = test::rechunked(split.bytes, 100);
  addPng(rgb);
  addPng(grey);
  addPng(split);
  ASSERT_EQ(compose(out), 3);

  const auto images = test::pageImages(out);
  ASSERT_EQ(images.size(), 3u);
  for (const auto& page : images) ASSERT_EQ(page.size(), 1u);
  // raw is the image stream's undecoded bytes, compared with the concatenated IDAT payloads of the
  // source PNG.
  EXPECT_TRUE(images[0][0].raw == test::idatData(rgb.bytes)) << "RGB IDAT data was re-encoded";
  EXPECT_TRUE(images[1][0].raw == test::idatData(grey.bytes)) << "grey IDAT data was re-encoded";
  EXPECT_TRUE(images[2][0].raw == test::idatData(split.bytes)) << "IDAT data in many chunks was not joined";
  for (const auto& [image, colours, columns, space] :
       {std::tuple{images[0][0], 3, 300, "/DeviceRGB"}, std::tuple{images[1][0], 1, 120, "/DeviceGray"},
        std::tuple{images[2][0], 3, 64, "/DeviceRGB"}}) {
    const auto& d = image.dictionary;
    EXPECT_NE(d.find("/Filter /FlateDecode"), std::string::npos) << d;
    // Predictor 15 tells a Flate decoder that each row carries its own PNG filter byte, which is
    // what lets the IDAT bytes stand unchanged; Colors and Columns must match the PNG's channels
    // and width.
    EXPECT_NE(d.find("/Predictor 15"), std::string::npos) << d;
    EXPECT_NE(d.find("/Colors " + std::to_string(colours)), std::string::npos) << d;
    EXPECT_NE(d.find("/Columns " + std::to_string(columns)), std::string::npos) << d;
    EXPECT_NE(d.find(std::string("/ColorSpace ") + space), std::string::npos) << d;
    // Opaque images get no soft mask.
    EXPECT_EQ(d.find("/SMask"), std::string::npos) << d;
  }
}

// At 144 dpi a scale-2 capture that is not shrunk maps one image pixel onto one device
// pixel, and every even-sized image lands on whole pixels, so the comparison is exact.
// poppler's cairo renderer is used: its Splash renderer (pdftoppm) paints an image one
// device pixel wider and higher than its rectangle, which resamples it.
TEST_F(PDFComposerTest, RenderedImageAreaEqualsTheSourcePixels) {
  // Alpha, palette, transparency, interlaced and 16-bit PNGs cannot pass through unchanged, so
  // they are checked by rendering against onWhite, the image composited over white.
  const PngKind kinds[] = {PngKind::rgb8,
                           PngKind::grey8,
                           PngKind::rgba8,
                           PngKind::greyAlpha8,
                           PngKind::palette,
                           PngKind::paletteTransparent,
                           PngKind::greyTransparent,
                           PngKind::rgbInterlaced,
                           PngKind::grey16,
                           PngKind::rgb16};
  std::vector<test::TestPng> pngs;
  for (size_t i = 0; i < std::size(kinds); ++i) {
    // Alternate orientations so both page kinds are covered.
    pngs.push_back(i % 2 ? test::makePng(kinds[i], 120, 160) : test::makePng(kinds[i], 200, 120));
    addPng(pngs.back());
  }
  ASSERT_EQ(compose(out), int64_t(std::size(kinds)));
  EXPECT_EQ(test::shellStatus("qpdf --check " + test::quoted(out) + " >/dev/null 2>&1"), 0);

  for (size_t i = 0; i < std::size(kinds); ++i) {
    SCOPED_TRACE(test::kindName(kinds[i]));
    const auto& png = pngs[i];
    const PageLayout layout(session.captures[i], int64_t(i) + 1, int64_t(std::size(kinds)));
    // For a scale-2 capture the image rectangle is half the pixel width in points, e.g. 200 px
    // becomes 100 pt, which is 200 device pixels at 144 dpi.
    ASSERT_EQ(layout.imageRect.width * 2, png.width);
    const auto raster = test::renderPage(out, int(i) + 1, 144);
    ASSERT_EQ(raster.width, int(layout.pageRect.width * 2));
    const int left = int(layout.imageRect.x * 2);
    // PDF y runs up from the page bottom and raster rows run down from the top, so the top row is
    // (page height minus imageRect.maxY) times 2.
    const int top = int((layout.pageRect.height - layout.imageRect.maxY()) * 2);
    int worst = 0;
    for (uint32_t y = 0; y < png.height; ++y) {
      for (uint32_t x = 0; x < png.width; ++x) {
        const uint8_t* got = raster.at(left + int(x), top + int(y));
        const uint8_t* want = &png.onWhite[(size_t(y) * png.width + x) * 3];
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(got[c]) - int(want[c])));
      }
    }
    // Exact kinds must match to the level; the others may differ by one level per channel.
    EXPECT_LE(worst, png.exact ? 0 : 1);
    // Just outside the image the page is blank.
    EXPECT_EQ(raster.at(left - 1, top + 5)[0], 255);
    EXPECT_EQ(raster.at(left + int(png.width), top + 5)[0], 255);
  }
}

TEST_F(PDFComposerTest, HeaderTextsSitWhereTheLayoutPutsThem) {
  // 360 by 225, a landscape page; the second capture gives a portrait page.
  addPng(test::makePng(PngKind::rgb8, 2880 / 8, 1800 / 8));
  addPng(test::makePng(PngKind::rgb8, 100, 300));
  ASSERT_EQ(compose(out), 2);

  const auto pages = test::pageWords(out);
  ASSERT_EQ(pages.size(), 2u);
  for (size_t p = 0; p < pages.size(); ++p) {
    const PageLayout layout(session.captures[p], int64_t(p) + 1, 2);
    const double height = layout.pageRect.height;
    // Matches a word by its text and a left edge within 1 point of the layout's x.
    auto find = [&](const std::string& text, double nearX) -> const test::Word* {
      for (const auto& word : pages[p])
        if (word.text == text && std::abs(word.xMin - nearX) <= 1) return &word;
      return nullptr;
    };
    struct Expected {
      std::string text;
      Point origin;
      double size;
    };
    const Expected expected[] = {
        {std::to_string(p + 1), layout.pageNumberOrigin, 9},
        {"13", layout.timestampOrigin, 9}, // "13 Dec 2026, 10:05 Dubai"
        {"PASS", layout.passLabelOrigin, 8},
        {"FAIL", layout.failLabelOrigin, 8},
    };
    for (const auto& e : expected) {
      SCOPED_TRACE(e.text);
      const auto* word = find(e.text, e.origin.x);
      ASSERT_NE(word, nullptr);
      // poppler's box runs from the ascent down to the descent of the font.
      EXPECT_NEAR(word->yMax - 0.207 * e.size, height - e.origin.y, 1.0);
    }
    std::string all;
    for (const auto& word : pages[p]) all += word.text + " ";
    // The extracted reading order puts the page number, " / 2", the Dubai time stamp and the two
    // labels in a row.
    EXPECT_NE(all.find(std::to_string(p + 1) + " / 2 13 Dec 2026, 10:05 Dubai PASS FAIL"), std::string::npos) << all;
  }
}

// Recomputes a PNG chunk's CRC after an edit. The chunk at chunkStart holds a 4-byte big-endian
// length and a 4-byte type, then the data; CRC-32 covers type and data and is stored big-endian
// right after the data. For IHDR at offset 8 with length 13, the CRC covers bytes 12 to 28 and is
// written at bytes 29 to 32.
std::string withFixedCrc(std::string png, size_t chunkStart) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
  const uint32_t length = uint32_t(bytes[chunkStart]) << 24 | uint32_t(bytes[chunkStart + 1]) << 16 |
                          uint32_t(bytes[chunkStart + 2]) << 8 | bytes[chunkStart + 3];
  const uLong crc = crc32(0, bytes + chunkStart + 4, 4 + length);
  for (int i = 0; i < 4; ++i) png[chunkStart + 8 + length + size_t(i)] = char((crc >> (24 - 8 * i)) & 0xFF);
  return png;
}

TEST_F(PDFComposerTest, UnreadableCapturesAreSkippedAndLogged) {
  const auto good = test::makePng(PngKind::rgb8, 40, 30);
  auto changed = [&](auto change) {
    std::string bytes = good.bytes;
    change(bytes);
    return bytes;
  };
  // The last 12 bytes are the IEND chunk: zero length, type and CRC.
  const std::string iend = good.bytes.substr(good.bytes.size() - 12);
  const std::pair<std::string, std::string> broken[] = {
      {"missing file", ""},
      {"text file", "not a png at all"},
      {"bad signature", changed([](std::string& b) { b[1] = 'Q'; })},
      {"IDAT CRC", changed([](std::string& b) { b[b.size() - 20] ^= 0x01; })},
      {"no IEND", good.bytes.substr(0, good.bytes.size() - 12)},
      {"truncated", good.bytes.substr(0, good.bytes.size() / 2)},
      {"bit depth 3", withFixedCrc(changed([](std::string& b) { b[24] = 3; }), 8)},
      {"no IDAT", good.bytes.substr(0, 33) + iend},
      {"chunk longer than the file", changed([](std::string& b) { b[b.size() - 12] = 0x7F; })},
  };
  for (const auto& [what, bytes] : broken) {
    SCOPED_TRACE(what);
    session.captures.clear();
    addPng(good);
    // The bad capture sits between two good ones as sequence 2; with empty bytes no file is
    // written at all.
    Capture& bad = add(40, 30);
    if (!bytes.empty()) test::writeFile(folder / bad.fileName, bytes);
    // Copied before addPng, which can move the captures and leave bad dangling.
    const Capture skipped = bad;
    addPng(good);

    test::CapturingLog log;
    EXPECT_EQ(compose(out), 2);
    EXPECT_EQ(log.messages("PDF"), skipLog(skipped));
    if (what == "missing file") {
      // Page numbers count pages written, not capture sequence numbers.
      const auto pages = test::pageWords(out);
      ASSERT_EQ(pages.size(), 2u);
      // Word 2 on each page is the total after "N /", so "22" shows that both pages read "of 2",
      // not 3.
      EXPECT_EQ(pages[0].at(2).text + pages[1].at(2).text, "22");
    }
  }
}

TEST_F(PDFComposerTest, FailuresCarryTheirReasonsAndLeaveNoTemporaryFile) {
  auto leftovers = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) names.push_back(entry.path().filename());
    return names;
  };

  EXPECT_EQ(composeFailure(out), "session has no captures");
  EXPECT_TRUE(leftovers().empty());

  // Neither this capture nor the next has a readable file, so no image is readable.
  add(40, 30); // its file does not exist
  test::writeFile(folder / add(40, 30).fileName, "garbage");
  EXPECT_EQ(composeFailure(out), "no readable images in session");
  EXPECT_TRUE(leftovers().empty());

  addPng(test::makePng(PngKind::rgb8, 40, 30));
  EXPECT_EQ(composeFailure(dir / "no such folder" / "x.pdf"), "cannot open output location");

  // A folder stands at the destination; it and its contents must survive, and the reason is the
  // system text for EISDIR.
  std::filesystem::create_directory(out);
  test::writeFile(out / "keep", "a folder in the way");
  EXPECT_EQ(composeFailure(out), std::strerror(EISDIR));
  EXPECT_EQ(leftovers(), std::vector<std::string>{out.filename().string()});
  EXPECT_EQ(test::readFile(out / "keep"), "a folder in the way");
}

TEST(PDFComposerFileName, IsTheProductPrefixAndTheDubaiTimeOfNow) {
  const auto before = system_clock::now();
  const auto name = PDFComposer::fileName();
  const auto after = system_clock::now();
  // Either stamp is accepted in case the clock crosses a second between the reads.
  EXPECT_TRUE(name == "Ombrino-" + DubaiTime::fileStamp(before) + ".pdf" ||
              name == "Ombrino-" + DubaiTime::fileStamp(after) + ".pdf")
      << name;
}

// A composing process killed at any moment leaves the destination either as the old
// document or as the complete new one.
TEST_F(PDFComposerTest, KilledMidWriteLeavesTheOldOrTheNewDocument) {
  // Six large captures make composing slow enough to be killed at different points.
  const auto png = test::makePng(PngKind::rgb8, 1440, 900);
  for (int i = 0; i < 6; ++i) addPng(png);
  const std::string old = "%PDF-1.4 the document of an earlier send";

  auto composeInChild = [&](std::optional<microseconds> killAfter) {
    test::writeFile(out, old);
    const auto start = steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      try {
        compose(out);
      } catch (...) {
        // _Exit ends the forked child without running destructors or exit handlers on its copy of
        // the test state; status 2 marks a thrown error.
        std::_Exit(2);
      }
      std::_Exit(0);
    }
    if (killAfter) {
      std::this_thread::sleep_for(*killAfter);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::pair{steady_clock::now() - start, status};
  };

  // The uninterrupted run measures how long composing takes; steps 0 to 12 then kill at 0%, 10%
  // and so on up to 120% of that time.
  const auto [whole, status] = composeInChild(std::nullopt);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int step = 0; step <= 12; ++step) {
    SCOPED_TRACE(step);
    composeInChild(duration_cast<microseconds>(whole * step / 10));
    const auto bytes = test::readFile(out);
    // Anything other than the old bytes must be the complete six-page document.
    if (bytes != old) {
      EXPECT_EQ(test::shellStatus("qpdf --check " + test::quoted(out) + " >/dev/null 2>&1"), 0);
      EXPECT_EQ(test::pdfInfo(out).at("Pages"), "6");
    }
    // One temporary file at most, which the next send's sweep removes.
    std::vector<std::string> temporary;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "out")) {
      const auto name = entry.path().filename().string();
      if (name != out.filename()) temporary.push_back(name);
    }
    EXPECT_LE(temporary.size(), 1u);
    for (const auto& name : temporary) EXPECT_TRUE(LeftoverFiles::isLeftoverName(name)) << name;
    // After the sweep only the destination remains, whatever the kill left.
    LeftoverFiles::removeFrom(dir / "out");
    EXPECT_EQ(test::namesEndingWith(dir / "out", ""), std::vector<std::string>{out.string()});
  }
}

// Two sends in the same second once gave the second PDF the first one's name, and the
// publish replaced the delivered document.
TEST_F(PDFComposerTest, ANewDocumentNeverReplacesOneThatHasItsName) {
  addPng(test::makePng(PngKind::rgb8, 40, 30));
  const std::string delivered = "%PDF-1.4 the document of an earlier send";
  test::writeFile(out, delivered);
  std::vector<std::filesystem::path> published;
  for (int i = 0; i < 3; ++i) {
    const auto composed = PDFComposer().composeNew(
        session, [this](const Capture& c) { return folder / c.fileName; }, enDashTitle, out);
    EXPECT_EQ(composed.pageCount, 1);
    EXPECT_EQ(composed.pages, std::vector<Uuid>{session.captures.front().id});
    published.push_back(composed.file);
  }
  // Each call finds the name taken and picks the next free suffix: -2, then -3 once -2 exists,
  // then -4.
  EXPECT_EQ(published, (std::vector<std::filesystem::path>{dir / "out" / "Ombrino-20261213-100500-2.pdf",
                                                           dir / "out" / "Ombrino-20261213-100500-3.pdf",
                                                           dir / "out" / "Ombrino-20261213-100500-4.pdf"}));
  EXPECT_EQ(test::readFile(out), delivered);
  for (const auto& file : published) EXPECT_EQ(test::pdfInfo(file).at("Pages"), "1");
  // The delivered document and the three new ones.
  EXPECT_EQ(test::namesEndingWith(dir / "out", "").size(), 4u);
}

TEST_F(PDFComposerTest, CapturesWithoutAPixelSizeAreSkippedAndLogged) {
  const auto png = test::makePng(PngKind::rgb8, 40, 30);
  // Zero, negative and minimal widths and heights must each be skipped like an unreadable file.
  const std::pair<int64_t, int64_t> sizes[] = {{0, 30}, {40, 0}, {-1, 30}, {40, -1}, {INT64_MIN, INT64_MIN}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    session.captures.clear();
    addPng(png);
    Capture& bad = addPng(png);
    bad.pixelWidth = width;
    bad.pixelHeight = height;
    const Capture skipped = bad;
    addPng(png);

    test::CapturingLog log;
    EXPECT_EQ(compose(out), 2);
    EXPECT_EQ(log.messages("PDF"), skipLog(skipped));
    // The two remaining 40 by 30 captures give two landscape pages.
    EXPECT_EQ(test::pageSizes(out), (std::vector<std::string>{"842 x 595", "842 x 595"}));
  }
}

// A FIFO named like a capture once made compose wait in open() for a writer forever.
TEST_F(PDFComposerTest, AFifoNamedLikeACaptureIsSkippedAtOnce) {
  addPng(test::makePng(PngKind::rgb8, 40, 30));
  const Capture fifo = add(40, 30);
  ASSERT_EQ(::mkfifo((folder / fifo.fileName).c_str(), 0644), 0);
  addPng(test::makePng(PngKind::grey8, 30, 40));

  // The lambda returns 0 only if two pages were composed and the single log line names the FIFO;
  // the test expects that result within 10 seconds.
  const auto code = test::exitCodeWithin(10s, [&] {
    test::CapturingLog log;
    const bool composed = compose(out) == 2;
    return composed && log.messages("PDF") == skipLog(fifo) ? 0 : 1;
  });
  EXPECT_EQ(code, std::optional<int>(0));
  EXPECT_TRUE(std::filesystem::is_fifo(folder / fifo.fileName)); // left where it was
}

// Image data is read from the captures again while the PDF is written. A capture whose
// file changed after its walk must fail the composition instead of landing in the document;
// one moved or removed meanwhile (the user took it out of the session during a send) is
// still read from the file the walk opened, so the send keeps what it started with.
TEST_F(PDFComposerTest, ACaptureChangedAfterItWasAcceptedFailsTheCompositionOneMovedAwayDoesNot) {
  const auto png = test::makePng(PngKind::rgb8, 60, 40);
  // An 8-byte signature plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4 CRC) gives
  // offset 33.
  const size_t idat = 33; // signature and IHDR come first
  ASSERT_EQ(png.bytes.substr(idat + 4, 4), "IDAT");
  struct Change {
    std::string what;
    std::function<void(const std::filesystem::path&)> apply;
    bool fails;
  };
  const Change changes[] = {
      {"the same bytes written again", [&](const auto& file) { test::writeFile(file, png.bytes); }, false},
      {"other image data of the same size",
       [&](const auto& file) {
         auto bytes = png.bytes;
         // A bit of the IDAT data is flipped and the CRC recomputed, so the file is still a valid
         // PNG of the same size but with other image data.
         bytes[idat + 8 + 20] ^= 0x20;
         test::writeFile(file, withFixedCrc(bytes, idat));
       },
       true},
      {"truncated", [&](const auto& file) { test::writeFile(file, png.bytes.substr(0, png.bytes.size() / 2)); }, true},
      {"another image", [&](const auto& file) { test::writeFile(file, test::makePng(PngKind::rgb8, 40, 60).bytes); },
       true},
      {"removed", [](const auto& file) { std::filesystem::remove(file); }, false},
      {"moved into removed/",
       [](const auto& file) {
         std::filesystem::create_directories(file.parent_path() / "removed");
         std::filesystem::rename(file, file.parent_path() / "removed" / file.filename());
       },
       false},
      {"a FIFO in its place",
       [](const auto& file) {
         std::filesystem::remove(file);
         ::mkfifo(file.c_str(), 0644);
       },
       false},
  };
  const std::string old = "%PDF-1.4 the document of an earlier send";
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    session.captures.clear();
    const Capture changed = addPng(png);
    const Capture last = addPng(png);
    test::writeFile(out, old);
    const auto changedFile = folder / changed.fileName;
    // When the last capture is located, the first has been walked and nothing is written yet.
    const auto locate = [&](const Capture& capture) {
      // locate is called per capture as the composer walks them; acting when the last one is
      // located changes the first file after its walk but before any writing.
      if (capture.id == last.id) change.apply(changedFile);
      return folder / capture.fileName;
    };
    try {
      EXPECT_EQ(PDFComposer().compose(session, locate, enDashTitle, out), 2);
      EXPECT_FALSE(change.fails) << "composed";
      EXPECT_EQ(test::shellStatus("qpdf --check " + test::quoted(out) + " >/dev/null 2>&1"), 0);
    } catch (const KobaluneError& e) {
      EXPECT_TRUE(change.fails) << e.what();
      EXPECT_EQ(e.kind(), KobaluneError::Kind::pdfCompositionFailed);
      // The error names the changed file, and the destination keeps the earlier document.
      EXPECT_EQ(e.underlying(), "image changed while composing: " + changedFile.string());
      EXPECT_EQ(test::readFile(out), old);
    }
    EXPECT_EQ(test::namesEndingWith(dir / "out", ""), std::vector<std::string>{out.string()});
    // Clears the changed file, FIFO or moved copy so the next case starts from an empty folder.
    std::filesystem::remove(changedFile);
    std::filesystem::remove_all(folder / "removed");
  }
}

// A write that fails for want of space once left a truncated PDF in place of a good one
// and reported success.
TEST_F(PDFComposerTest, AFullDiskFailsWithTheSystemTextAndKeepsAnyOlderDocument) {
  test::ScratchMount disk(dir / "disk", "128k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
  // The captures are in the temporary folder, but the PDF goes on the 128k disk: three images of
  // about 77 KB cannot fit, one can.
  const auto noise = test::noisePng(160, 160); // barely compresses: about 77 KB
  const auto destination = disk.path() / "Ombrino-20261213-100500.pdf";
  const std::string old = "%PDF-1.4 the document of an earlier send";
  struct Case {
    std::string what;
    int captures;
    bool existing;
    bool fits;
  };
  const Case cases[] = {
      {"a fresh destination", 3, false, false},
      {"an existing destination", 3, true, false},
      {"a document that fits", 1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    session.captures.clear();
    for (int i = 0; i < c.captures; ++i) test::writeFile(folder / add(160, 160).fileName, noise);
    std::filesystem::remove(destination);
    if (c.existing) test::writeFile(destination, old);

    if (c.fits) {
      EXPECT_EQ(compose(destination), 1);
      EXPECT_EQ(test::shellStatus("qpdf --check " + test::quoted(destination) + " >/dev/null 2>&1"), 0);
    } else {
      // Running out of space reports the system text for ENOSPC; an existing document stays as it
      // was.
      EXPECT_EQ(composeFailure(destination), std::strerror(ENOSPC));
      if (c.existing) {
        EXPECT_EQ(test::readFile(destination), old);
      }
    }
    // Afterwards the disk holds only the destination when it existed or fitted, and nothing
    // otherwise.
    const bool kept = c.existing || c.fits;
    EXPECT_EQ(test::namesEndingWith(disk.path(), ""),
              kept ? std::vector<std::string>{destination.string()} : std::vector<std::string>{});
  }
}

// Once the document is at its name, a folder that cannot be synced is no failed
// composition: a retried send would leave a second PDF.
TEST_F(PDFComposerTest, AFolderThatCannotBeSyncedIsLoggedOnceTheDocumentIsInPlace) {
  addPng(test::makePng(PngKind::rgb8, 40, 30));
  const auto dropBox = dir / "drop box"; // may be written and searched, not opened for reading
  std::filesystem::create_directory(dropBox);
  // Mode 0300 gives the owner write and search but not read, so the folder cannot be opened for
  // reading and syncing it fails with EACCES.
  ASSERT_EQ(::chmod(dropBox.c_str(), 0300), 0);
  const auto destination = dropBox / "Ombrino-20261213-100500.pdf";

  test::CapturingLog log;
  {
    test::WithoutPermissionOverride asAUser;
    // The document is still written and counted as one page.
    EXPECT_EQ(compose(destination), 1);
  }
  ::chmod(dropBox.c_str(), 0755);
  EXPECT_EQ(log.messages("PDF"),
            std::vector<std::string>{"could not sync folder " + dropBox.string() + ": " + std::strerror(EACCES)});
  EXPECT_EQ(test::shellStatus("qpdf --check " + test::quoted(destination) + " >/dev/null 2>&1"), 0);
  EXPECT_EQ(test::namesEndingWith(dropBox, ""), std::vector<std::string>{destination.string()});
}

// What text extraction cannot see: the header rule, the tick boxes and the grey of the
// time stamp, found in the rendered page where the layout puts them.
TEST_F(PDFComposerTest, RenderedHeaderShowsTheRuleTheTickBoxesAndAGreyTimeStamp) {
  addPng(test::makePng(PngKind::rgb8, 400, 240));
  addPng(test::makePng(PngKind::rgb8, 120, 400));
  ASSERT_EQ(compose(out), 2);

  constexpr int dpi = 144;
  // 2 device pixels per point.
  constexpr double scale = dpi / 72.0;
  for (int page = 1; page <= 2; ++page) {
    SCOPED_TRACE(page);
    const PageLayout layout(session.captures[size_t(page) - 1], page, 2);
    const auto raster = test::renderPage(out, page, dpi);
    // The darkest grey in a rectangle given in points.
    auto darkest = [&](double x0, double y0, double x1, double y1) {
      const double height = layout.pageRect.height;
      int value = 255;
      // Points run up from the page bottom, so y is flipped; floor and ceil round outward so
      // partly covered pixels are scanned too.
      for (int y = int(std::floor((height - y1) * scale)); y <= int(std::ceil((height - y0) * scale)); ++y)
        for (int x = int(std::floor(x0 * scale)); x <= int(std::ceil(x1 * scale)); ++x)
          value = std::min(value, int(raster.at(x, y)[0]));
      return value;
    };

    const Rect& header = layout.headerRect;
    for (double x : {header.minX() + 2, header.minX() + header.width / 2, header.maxX() - 2})
      EXPECT_NEAR(darkest(x, header.minY() - 1, x, header.minY() + 1), 191, 3) << "rule, grey 0.75, at x " << x;

    for (const Rect& box : {layout.passTickBox, layout.failTickBox}) {
      const double midX = box.minX() + box.width / 2, midY = box.minY() + box.height / 2;
      // Each side is sampled across its midpoint; a value of 10 or less means a near-black stroke.
      EXPECT_LE(darkest(box.minX() - 0.5, midY, box.minX() + 0.5, midY), 10) << "left side";
      EXPECT_LE(darkest(box.maxX() - 0.5, midY, box.maxX() + 0.5, midY), 10) << "right side";
      EXPECT_LE(darkest(midX, box.minY() - 0.5, midX, box.minY() + 0.5), 10) << "bottom side";
      EXPECT_LE(darkest(midX, box.maxY() - 0.5, midX, box.maxY() + 0.5), 10) << "top side";
      // A 6 by 6 point area around the centre must stay pure white.
      EXPECT_EQ(darkest(midX - 3, midY - 3, midX + 3, midY + 3), 255) << "a box is not filled";
    }

    const double baseline = layout.timestampOrigin.y;
    // Grey 0.45 renders as about 115 (0.45 times 255 is 114.75).
    EXPECT_NEAR(darkest(layout.timestampOrigin.x, baseline - 2, layout.timestampOrigin.x + 60, baseline + 7), 115, 3)
        << "time stamp, grey 0.45";
    // The page number shares the time stamp's baseline but must be black.
    EXPECT_LE(darkest(layout.pageNumberOrigin.x, baseline - 2, layout.pageNumberOrigin.x + 10, baseline + 7), 10)
        << "page number, black";
  }
}

} // namespace
} // namespace ombrino
