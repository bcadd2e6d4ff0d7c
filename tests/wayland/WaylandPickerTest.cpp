// The region picker of `ombrino pick` on a headless sway with two outputs at different
// scales: one full-screen overlay per output showing the screen under its dim, a drag with
// a (virtual) pointer, and Escape.
#include "tests/support/BuildPaths.hpp"
#include "tests/support/WaylandSession.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

using namespace ombrino;
using namespace ombrino::test;

namespace {

bool waitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The mean difference per channel between a rectangle (image pixels) as shown and the
// reference at the given brightness. The output of scale 1 beside one of scale 2 comes back
// from the portal resampled, so single pixels are not exact.
double meanDifference(const RgbImage& shown, const RgbImage& reference, double brightness, int x0, int y0, int x1,
                      int y1) {
  double sum = 0;
  long count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (size_t c = 0; c < 3; ++c) {
        const size_t at = (size_t(y) * size_t(shown.width) + size_t(x)) * 3 + c;
        sum += std::abs(shown.rgb[at] - reference.rgb[at] * brightness);
        ++count;
      }
  return sum / double(count);
}

class WaylandPicker : public ::testing::Test {
protected:
  void SetUp() override {
    if (auto missing = WaylandSession::unavailable()) GTEST_SKIP() << "no Wayland session here: " << *missing;
    session_.emplace();
    session_->sway("create_output");
    session_->sway("output HEADLESS-2 mode 1280x800 scale 2 pos 1280 0");
  }
  // Starts `ombrino pick --json`; the answer goes to a file read by picked().
  void startPick() {
    const auto out = session_->dir() / "pick.json";
    std::remove(out.c_str());
    ASSERT_EQ(runCommand("('" + ombrinoExecutable().string() + "' pick --json > '" + out.string() + "' 2> '" +
                         (session_->dir() / "pick.err").string() + "'; echo $? > '" +
                         (session_->dir() / "pick.exit").string() + "') &"),
              0);
    ASSERT_TRUE(waitFor([&] { return overlays().size() == 2; })) << commandOutput("swaymsg -t get_tree");
  }
  std::vector<nlohmann::json> overlays() const { return session_->windowsTitled("Ombrino region picker"); }
  std::optional<int> exitCode() {
    if (!waitFor([&] { return std::filesystem::exists(session_->dir() / "pick.exit"); })) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return std::stoi(readFile(session_->dir() / "pick.exit"));
  }
  std::optional<WaylandSession> session_;
};

TEST_F(WaylandPicker, EachOutputGetsOneFullScreenOverlay) {
  startPick();
  const auto outputs = nlohmann::json::parse(commandOutput("swaymsg -r -t get_outputs"));
  std::vector<nlohmann::json> wanted, shown;
  for (const auto& output : outputs) wanted.push_back(output["rect"]);
  for (const auto& overlay : overlays()) {
    EXPECT_EQ(overlay["fullscreen_mode"], 1);
    EXPECT_EQ(overlay.value("app_id", ""), "com.plovik.ombrino"); // the menu entry's, for the desktop to name it
    shown.push_back(overlay["rect"]);
  }
  std::sort(wanted.begin(), wanted.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, wanted);
  // Escape ends the pick with nothing. The virtual keyboard must exist a moment before
  // its key, for the client to bind it.
  ASSERT_EQ(runCommand("wtype -s 1000 -k Escape"), 0);
  EXPECT_EQ(exitCode(), 1);
  EXPECT_TRUE(waitFor([&] { return overlays().empty(); }));
}

TEST_F(WaylandPicker, ADragPicksTheRegionInTheDisplaysPoints) {
  startPick();
  session_->drag(100, 120, 460, 360);
  ASSERT_EQ(exitCode(), 0) << readFile(session_->dir() / "pick.err");
  const auto picked = nlohmann::json::parse(readFile(session_->dir() / "pick.json"));
  const auto displays = nlohmann::json::parse(commandOutput("'" + ombrinoExecutable().string() + "' displays --json"));
  const auto first = std::find_if(displays.begin(), displays.end(), [](auto& d) { return d["name"] == "HEADLESS-1"; });
  ASSERT_NE(first, displays.end());
  EXPECT_EQ(picked["displayID"], (*first)["displayID"]);
  EXPECT_EQ(picked["rect"], nlohmann::json::parse("[[100.0, 120.0], [360.0, 240.0]]"));
  EXPECT_EQ(picked["capturedScale"], 1.0);
  EXPECT_TRUE(waitFor([&] { return overlays().empty(); }));
}

TEST_F(WaylandPicker, TheOpenPickerShowsEachScreenDimmedAndTheSelectionClear) {
  // HEADLESS-1 is 1280 x 800 points at scale 1, HEADLESS-2 640 x 400 points at scale 2 beside
  // it; grim takes the second at its 1280 x 800 pixels.
  const auto before1 = session_->grim(0, 0, 1280, 800), before2 = session_->grim(1280, 0, 640, 400);
  startPick();
  session_->drag(200, 150, 600, 450, /*hold=*/true);
  RgbImage shown1, shown2;
  ASSERT_TRUE(waitFor([&] {
    shown1 = session_->grim(0, 0, 1280, 800);
    shown2 = session_->grim(1280, 0, 640, 400);
    return meanDifference(shown1, before1, 0.65, 0, 0, 100, 100) < 8 &&
           meanDifference(shown1, before1, 1.0, 300, 250, 500, 350) < 8 &&
           meanDifference(shown2, before2, 0.65, 0, 0, 200, 200) < 8;
  })) << "the screen is not shown under the dim";
  // Outside the selection (its outline, size chip and the pointer aside), the screen under
  // the 35 % dim; inside it, the screen as it is. The other output is dimmed all over.
  for (const auto& [name, shown, before, brightness, x0, y0, x1, y1] :
       std::vector<std::tuple<const char*, const RgbImage&, const RgbImage&, double, int, int, int, int>>{
           {"above the selection", shown1, before1, 0.65, 0, 0, 1280, 110},
           {"below it", shown1, before1, 0.65, 0, 500, 1280, 800},
           {"right of it", shown1, before1, 0.65, 650, 0, 1280, 800},
           {"inside it", shown1, before1, 1.0, 203, 153, 597, 447},
           {"the other output", shown2, before2, 0.65, 0, 0, 1280, 800},
       })
    EXPECT_LT(meanDifference(shown, before, brightness, x0, y0, x1, y1), 8.0) << name;
  session_->release();
  EXPECT_EQ(exitCode(), 0) << readFile(session_->dir() / "pick.err");
}

} // namespace
