#pragma once
// Header-only so that the benchmarks can use it without the test support library.
#include "core/capture/PngEncoder.hpp"
#include "core/pdf/PDFComposer.hpp"
#include "core/spool/CaptureSession.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace ombrino::test {

// A session of `pages` small captures, landscape and portrait in turn, whose PNGs are
// written into `folder` (which must exist).
inline CaptureSession sessionWithCaptures(const Uuid& id, int pages, const std::filesystem::path& folder) {
  using namespace std::chrono;
  CaptureSession session{id, sys_days{2026y / 9 / 1} + 8h, SessionState::open, {}, std::nullopt};
  for (int n = 1; n <= pages; ++n) {
    RgbImage image{n % 2 ? 64 : 40, n % 2 ? 40 : 64, {}};
    for (int64_t y = 0; y < image.height; ++y)
      for (int64_t x = 0; x < image.width; ++x)
        image.rgb.insert(image.rgb.end(), {uint8_t(x * 4), uint8_t(y * 4), uint8_t(n * 40)});
    Capture capture{Uuid::random(), n, "", image.width, image.height, 2.0, session.createdAt + minutes(n)};
    capture.fileName = std::to_string(n) + "-" + capture.id.text().substr(0, 8) + ".png";
    std::ofstream out(folder / capture.fileName, std::ios::binary);
    out << encodePng(image);
    if (!out.flush()) throw std::runtime_error("cannot write " + (folder / capture.fileName).string());
    session = session.appending(capture);
  }
  return session;
}

// Our composer's document for a session of `pages` small captures; the captures are
// written into `captureFolder`, which must exist.
inline void composeSession(const std::filesystem::path& destination, int pages, const Uuid& sessionID,
                           const std::filesystem::path& captureFolder,
                           const std::string& title = "Review 1 Sep 2026, 12:00 Dubai") {
  const auto session = sessionWithCaptures(sessionID, pages, captureFolder);
  PDFComposer().compose(
      session, [&](const Capture& c) { return captureFolder / c.fileName; }, title, destination);
}

} // namespace ombrino::test
