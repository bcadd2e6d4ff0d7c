/*
 * Registers the shot and displays subcommands with CLI11. Each command's options live in a
 * shared_ptr captured by its callback, so they outlive this function until the parser runs the
 * callback. Each body runs inside withDisplays, which lends display services and a grabber for the
 * length of the call. It is also wrapped in guarded, which turns exceptions into a stderr message
 * and exit code 1. shot picks a display from the rectangle when none is given, captures at scale
 * 1.0 and writes the PNG through AtomicFile.
 */
#include "app/entry/CaptureCommands.hpp"

#include "app/entry/CommandLine.hpp"
#include "core/base/AtomicFile.hpp"
#include "core/capture/CaptureRegion.hpp"
#include "core/capture/ScreenCapturer.hpp"
#include "platform/linux/MonitorDisplays.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>

namespace ombrino::cli {

namespace {

// Splits the text on commas and requires each piece to parse as a whole finite number.
// "0,0,800,600" gives four values. "0,0,800px,600" fails because stod stops before "px", and a
// piece stod cannot parse at all leaves used at 0. The result is rejected unless there are exactly
// four values with a positive width and height.
Rect parseRect(const std::string& text) {
  std::vector<double> values;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    size_t used = 0;
    double v = NAN;
    try {
      v = std::stod(part, &used);
    } catch (const std::exception&) {}
    if (used == 0 || used != part.size() || !std::isfinite(v))
      throw CLI::ValidationError("--rect", "expected X,Y,W,H in points, e.g. 0,0,800,600");
    values.push_back(v);
  }
  if (values.size() != 4) throw CLI::ValidationError("--rect", "expected X,Y,W,H in points, e.g. 0,0,800,600");
  if (values[2] <= 0 || values[3] <= 0) throw CLI::ValidationError("--rect", "width and height must be positive");
  return Rect{values[0], values[1], values[2], values[3]};
}

// Computes the width and height of the intersection; if either is not positive, the area is 0. For
// (0,0,100,100) and (50,50,100,100): w = 100 - 50 = 50 and h = 50, so the area is 2500.
double overlapArea(const Rect& a, const Rect& b) {
  double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  return w > 0 && h > 0 ? w * h : 0;
}

// The display that holds most of the rectangle; the primary when none does.
uint32_t displayFor(const Rect& rect, const std::vector<Monitor>& monitors) {
  // Starts from the first monitor, and a later monitor replaces it only with strictly more
  // overlap. A rectangle that touches no display, or ties between two, therefore keeps the earlier
  // one. With no monitors the id is 0.
  uint32_t best = monitors.empty() ? 0 : monitors.front().displayID;
  double bestArea = 0;
  for (const auto& m : monitors) {
    double area = overlapArea(rect, m.frame);
    if (area > bestArea) best = m.displayID, bestArea = area;
  }
  return best;
}

// Gives a rect as [[x, y], [width, height]].
nlohmann::ordered_json rectJson(const Rect& r) { return {{r.x, r.y}, {r.width, r.height}}; }

} // namespace

void addCaptureCommands(CLI::App& app, std::optional<int>& exitCode, WithDisplays withDisplays) {
  struct ShotOptions {
    CommonOptions common;
    std::string rect;
    std::optional<uint32_t> display;
    std::string output;
  };
  auto shot = std::make_shared<ShotOptions>();
  auto* shotCommand = app.add_subcommand("shot", "Capture a screen region to a PNG file");
  shotCommand->add_option("--rect", shot->rect, "Region X,Y,W,H in points, origin at the primary display's top-left")
      ->required();
  shotCommand->add_option("--display", shot->display,
                          "Display id (see 'ombrino displays'); default: the one holding the region");
  shotCommand->add_option("-o,--output", shot->output, "PNG file to write")->required();
  addCommonOptions(*shotCommand, shot->common, false);
  shotCommand->callback([shot, withDisplays, &exitCode] {
    // --rect is parsed outside guarded, so a malformed value leaves the callback as a CLI11
    // ValidationError and is handled like a parse error rather than as exit code 1.
    Rect rect = parseRect(shot->rect);
    exitCode = guarded([&] {
      withDisplays([&](MonitorDisplays& displays, const GrabberOf& grabberOf) {
        ScreenGrabber& grabber = grabberOf();
        // An explicit --display always wins; otherwise the display holding most of the rectangle
        // is used.
        uint32_t id = shot->display ? *shot->display : displayFor(rect, displays.monitors());
        CaptureRegion region{id, rect, 1.0};
        auto image = ScreenCapturer(displays, grabber).capture(region);
        AtomicFile::write(image.pngData, shot->output);
        if (shot->common.json) {
          nlohmann::ordered_json out{{"file", shot->output},
                                     {"displayID", id},
                                     {"pixelWidth", image.pixelWidth},
                                     {"pixelHeight", image.pixelHeight},
                                     {"scale", image.scale}};
          std::cout << out.dump() << "\n";
        } else {
          std::cout << shot->output << ": " << image.pixelWidth << " x " << image.pixelHeight << " pixels from display "
                    << id << " (scale " << decimal(image.scale) << ")\n";
        }
      });
      return 0;
    });
  });

  auto displays = std::make_shared<CommonOptions>();
  auto* displaysCommand = app.add_subcommand("displays", "List the displays with their ids, frames and scales");
  addCommonOptions(*displaysCommand, *displays, false);
  displaysCommand->callback([displays, withDisplays, &exitCode] {
    exitCode = guarded([&] {
      withDisplays([&](MonitorDisplays& displayServices, const GrabberOf&) {
        auto monitors = displayServices.monitors();
        auto screens = displayServices.screens();
        if (displays->json) {
          auto list = nlohmann::ordered_json::array();
          for (size_t i = 0; i < monitors.size(); ++i) {
            const auto& m = monitors[i];
            // The first monitor in the list is reported as primary. The name falls back to m.name
            // when the output name is empty.
            list.push_back({{"displayID", m.displayID},
                            {"name", m.outputName.empty() ? m.name : m.outputName},
                            {"primary", i == 0},
                            {"frame", rectJson(m.frame)},
                            {"screenFrame", rectJson(screens[i].frame)},
                            {"scale", m.scale},
                            {"pixelWidth", int64_t(m.native.width)},
                            {"pixelHeight", int64_t(m.native.height)}});
          }
          std::cout << list.dump() << "\n";
        } else {
          for (size_t i = 0; i < monitors.size(); ++i) {
            const auto& m = monitors[i];
            const Rect& f = m.frame;
            std::cout << m.displayID << "  " << (m.outputName.empty() ? m.name : m.outputName) << "  " << decimal(f.x)
                      << "," << decimal(f.y) << " " << decimal(f.width) << "x" << decimal(f.height) << " points  "
                      << int64_t(m.native.width) << "x" << int64_t(m.native.height) << " pixels  scale "
                      << decimal(m.scale) << (i == 0 ? "  primary" : "") << "\n";
          }
        }
      });
      return 0;
    });
  });
}

} // namespace ombrino::cli
