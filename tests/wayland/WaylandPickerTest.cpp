// The region picker of `ombrino pick` on a headless sway with two outputs at different
// scales: one full-screen overlay per output, and Escape. (The headless seat has no pointer
// a test could drag with: sway moves its cursor, but clients get no wl_pointer.)
#include "tests/support/BuildPaths.hpp"
#include "tests/support/WaylandSession.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace ombrino;
using namespace ombrino::test;

namespace {

// The rectangles of the picker's windows in sway's layout.
std::vector<nlohmann::json> overlays() {
  std::vector<nlohmann::json> found;
  std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
    if (node.value("name", nlohmann::json()).is_string() && node["name"] == "Ombrino region picker")
      found.push_back(node);
    for (const char* children : {"nodes", "floating_nodes"})
      if (node.contains(children))
        for (const auto& child : node[children]) walk(child);
  };
  walk(nlohmann::json::parse(commandOutput("swaymsg -r -t get_tree")));
  return found;
}

int overlaysShown() { return int(overlays().size()); }

bool waitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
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
    ASSERT_TRUE(waitFor([] { return overlaysShown() == 2; })) << commandOutput("swaymsg -t get_tree");
  }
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
    shown.push_back(overlay["rect"]);
  }
  std::sort(wanted.begin(), wanted.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, wanted);
  // Escape ends the pick with nothing. The virtual keyboard must exist a moment before
  // its key, for the client to bind it.
  ASSERT_EQ(runCommand("wtype -s 1000 -k Escape"), 0);
  EXPECT_EQ(exitCode(), 1);
  EXPECT_TRUE(waitFor([] { return overlaysShown() == 0; }));
}

} // namespace
