#pragma once
#include "core/ports/DisplayServices.hpp"
#include "core/ports/ScreenGrabber.hpp"

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrino::test {

// A display layout in memory. Displays are given in global display space (points, y down
// from the primary's top-left); the first one is the primary. screens() derives the
// window-system frames (y up from the primary's bottom-left) from them.
class FakeDisplayServices final : public DisplayServices {
public:
  struct Display {
    Display(uint32_t displayID, Rect displayBounds, double displayScale = 1.0)
        : id(displayID), bounds(displayBounds), scale(displayScale) {}
    uint32_t id = 1;
    Rect bounds;
    double scale = 1.0;
    bool active = true;
    bool hasNumber = true;           // false: the screen carries no usable display number
    std::optional<DisplayMode> mode; // absent: derived from bounds and scale
    bool modeReadable = true;        // false: the mode of this display cannot be read
  };
  std::vector<Display> displays;
  uint32_t mainID = 1;
  bool listScreens = true; // false: the window system reports no screens at all
  bool knowsModes = true;  // false: modes come from the port's own derivation

  FakeDisplayServices() = default;
  explicit FakeDisplayServices(std::vector<Display> list) : displays(std::move(list)) {
    if (!displays.empty()) mainID = displays.front().id;
  }

  Display* find(uint32_t id) {
    for (auto& d : displays)
      if (d.id == id) return &d;
    return nullptr;
  }
  // The screen of a display as the window system would hand it to the picker.
  Screen screenOf(uint32_t id) {
    for (const auto& s : screens())
      if (s.displayID == id) return s;
    throw std::logic_error("no screen for display " + std::to_string(id));
  }

  std::vector<Screen> screens() override {
    std::vector<Screen> out;
    if (!listScreens || displays.empty()) return out;
    double primaryHeight = displays.front().bounds.height;
    for (const auto& d : displays) {
      if (!d.active) continue;
      Rect frame{d.bounds.x, primaryHeight - d.bounds.y - d.bounds.height, d.bounds.width, d.bounds.height};
      out.push_back(Screen{frame, d.scale, d.hasNumber ? std::optional(d.id) : std::nullopt});
    }
    return out;
  }
  uint32_t mainDisplayID() override { return mainID; }
  bool isActive(uint32_t id) override {
    auto* d = find(id);
    return d && d->active;
  }
  std::optional<Rect> bounds(uint32_t id) override {
    auto* d = find(id);
    if (!d || !d->active) return std::nullopt;
    return d->bounds;
  }
  std::optional<DisplayMode> displayMode(uint32_t id) override {
    if (!knowsModes) return DisplayServices::displayMode(id);
    ++modeQueries;
    auto* d = find(id);
    if (!d || !d->active || !d->modeReadable) return std::nullopt;
    if (d->mode) return d->mode;
    return DisplayMode{int64_t(d->bounds.width), int64_t(std::llround(d->bounds.width * d->scale))};
  }
  int modeQueries = 0;
};

// The screenshot service over a fake layout: hands out the active displays and answers
// each grab with an image of the requested size (or of `imageSize` when set), every
// pixel the same grey.
class FakeScreenGrabber final : public ScreenGrabber {
public:
  struct Grab {
    uint32_t displayID;
    Rect source;
    int64_t width, height;
  };
  explicit FakeScreenGrabber(FakeDisplayServices& layout) : layout_(layout) {}

  bool granted = true;
  std::string contentError; // non-empty: listing the displays fails with this text
  std::string grabError;    // non-empty: the screenshot fails with this text
  std::optional<std::pair<int64_t, int64_t>> imageSize;
  std::vector<Grab> grabs;

  bool isScreenRecordingGranted() override { return granted; }
  std::string permissionAdvice() override { return granted ? "allowed" : "grant it"; }
  std::vector<ShareableDisplay> shareableDisplays() override {
    if (!contentError.empty()) throw std::runtime_error(contentError);
    std::vector<ShareableDisplay> out;
    for (const auto& d : layout_.displays)
      if (d.active) out.push_back({d.id, d.bounds});
    return out;
  }
  RgbImage grab(uint32_t displayID, const Rect& source, int64_t width, int64_t height) override {
    grabs.push_back({displayID, source, width, height});
    if (!grabError.empty()) throw std::runtime_error(grabError);
    auto [w, h] = imageSize.value_or(std::pair{width, height});
    RgbImage image{w, h, {}};
    if (w > 0 && h > 0) image.rgb.assign(size_t(w) * size_t(h) * 3, 0x80);
    return image;
  }

private:
  FakeDisplayServices& layout_;
};

} // namespace ombrino::test
