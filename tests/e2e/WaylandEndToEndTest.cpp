// The whole loop on a headless sway with the desktop portals: a region picked with the
// pointer, captured by `ombrino capture` and by a key bound in sway to it, pixel for pixel; a send to the OneDrive folder and the
// marked copy coming back. And a portal permission refused, which sway's own screenshots ignore.
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/WaylandSession.hpp"
#include "tests/support/XRootPainter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

class WaylandEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    if (auto missing = WaylandSession::unavailable()) GTEST_SKIP() << "no Wayland session here: " << *missing;
  }
};

TEST_F(WaylandEndToEnd, CaptureByCommandAndBoundKeySendAndReturn) {
  WaylandSession desktop("grant", "bindsym Mod1+Shift+2 exec '" + ombrinoExecutable().string() + "' capture");
  RunningApp app;
  app.start();
  const auto session = app.sessionFolder();

  // The region, dragged out with the pointer on the picker that `ombrino pick-region` shows.
  const auto picking = app.dir() / "pick-region";
  ASSERT_EQ(runCommand("('" + ombrinoExecutable().string() + "' pick-region > '" + picking.string() +
                       ".out' 2>&1; echo $? > '" + picking.string() + ".exit') &"),
            0);
  ASSERT_TRUE(eventually([&] { return desktop.windowsTitled("Ombrino region picker").size() == 1; }));
  desktop.drag(150, 120, 510, 360);
  ASSERT_TRUE(eventually([&] { return fs::exists(picking.string() + ".exit"); }));
  ASSERT_EQ(readFile(picking.string() + ".exit"), "0\n") << readFile(picking.string() + ".out");
  const auto expected = crop(desktop.picture(), 150, 120, 360, 240).rgb;

  const auto captured = app.ombrino({"capture"});
  ASSERT_EQ(captured.exitCode, 0) << captured.err << app.appLog();
  EXPECT_EQ(captured.out, "Captured page 1.");
  // Alt+Shift+2 on a virtual keyboard: sway runs `ombrino capture`.
  ASSERT_EQ(runCommand("wtype -M alt -M shift -k 2 -m shift -m alt"), 0);
  ASSERT_TRUE(eventually([&] { return app.status().value("captureCount", 0) == 2; })) << app.appLog();
  const auto pngs = filesIn(session, "", ".png");
  ASSERT_EQ(pngs.size(), 2u);
  for (const auto& png : pngs) EXPECT_TRUE(decodePng(readFile(png)).rgb == expected) << png;
  EXPECT_FALSE(fs::exists("/tmp/out.png")); // the portal's picture

  const auto sent = app.ombrino({"send"});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(sent.out, "Saved to OneDrive \u2014 2 pages. Open it in Files on your iPad.");
  const auto pdfs = filesIn(app.oneDriveFolder(), "Ombrino-", ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);

  const auto marked = app.returnMarkedCopy(pdfs[0], 2);
  ASSERT_TRUE(eventually([&] { return app.hasOnlyCommentedReturn(marked); })) << app.status().dump();
}

// A wlroots compositor hands screenshots to any client (screencopy): a "no" stored for the
// desktop portal does not concern the capture there, so nothing turns the icon.
TEST_F(WaylandEndToEnd, APortalRefusalDoesNotStopTheCompositorsOwnScreenshots) {
  WaylandSession desktop("deny");
  RunningApp app;
  app.start();
  EXPECT_EQ(app.status().value("screenRecordingGranted", false), true);
  const auto captured = app.ombrino({"capture"});
  EXPECT_EQ(captured.exitCode, 0) << captured.err;
  EXPECT_EQ(app.status().value("captureCount", -1), 1);
}

// sway puts the panel in the middle of the output, where regions usually are: a capture
// closes it first and waits until the screen shows without it.
TEST_F(WaylandEndToEnd, TheOpenPanelIsNeverInTheCapture) {
  WaylandSession desktop;
  RunningApp app;
  const auto output = nlohmann::json::parse(commandOutput("'" + ombrinoExecutable().string() + "' displays --json"));
  app.storeRegion(CaptureRegion{output.at(0).at("displayID").get<uint32_t>(), Rect{0, 0, 1280, 800}, 1.0});
  app.start();
  const auto panels = [&] { return desktop.windowsTitled("Ombrino"); };
  ASSERT_EQ(app.ombrino({"show"}).exitCode, 0);
  ASSERT_TRUE(eventually([&] {
    return panels().size() == 1 && desktop.grim(0, 0, 1280, 800).rgb != desktop.picture().rgb;
  })) << "the panel did not show: "
      << app.appLog();

  const auto captured = app.ombrino({"capture"});
  ASSERT_EQ(captured.exitCode, 0) << captured.err << app.appLog();
  const auto pngs = filesIn(app.sessionFolder(), "", ".png");
  ASSERT_EQ(pngs.size(), 1u);
  EXPECT_TRUE(decodePng(readFile(pngs[0])).rgb == desktop.picture().rgb) << "the panel is in the capture";
  EXPECT_TRUE(panels().empty());
}

// swaybar hosts StatusNotifierItems. A Wayland client cannot place its windows, so the
// panel goes where the compositor puts it (sway: the middle of the output), whole on screen.
TEST_F(WaylandEndToEnd, TheIconInSwaybarOpensAndClosesThePanelOnScreen) {
  WaylandSession desktop("grant", "bar {\n  position top\n  tray_output *\n}");
  RunningApp app;
  app.start();
  const std::string watcher = "dbus-send --session --print-reply --dest=org.kde.StatusNotifierWatcher "
                              "/StatusNotifierWatcher ";
  std::string item;
  ASSERT_TRUE(eventually([&] {
    const auto items = commandOutput(watcher + "org.freedesktop.DBus.Properties.Get "
                                               "string:org.kde.StatusNotifierWatcher "
                                               "string:RegisteredStatusNotifierItems");
    const auto start = items.find("string \"");
    if (start == std::string::npos) return false;
    item = items.substr(start + 8, items.find('"', start + 8) - start - 8);
    return true;
  })) << app.appLog();
  const auto slash = item.find('/');
  ASSERT_NE(slash, std::string::npos) << item;
  const std::string activate = "dbus-send --session --print-reply --dest=" + item.substr(0, slash) + " " +
                               item.substr(slash) + " org.kde.StatusNotifierItem.Activate int32:1270 int32:10";
  const auto panels = [&] { return desktop.windowsTitled("Ombrino"); };

  ASSERT_EQ(runCommand(activate + " > /dev/null"), 0);
  ASSERT_TRUE(eventually([&] { return panels().size() == 1; })) << app.appLog();
  const auto rect = panels()[0]["rect"];
  EXPECT_GT(rect["width"].get<int>(), 200);
  EXPECT_GT(rect["height"].get<int>(), 200);
  EXPECT_GE(rect["x"].get<int>(), 0);
  EXPECT_GE(rect["y"].get<int>(), 0);
  EXPECT_LE(rect["x"].get<int>() + rect["width"].get<int>(), 1280);
  EXPECT_LE(rect["y"].get<int>() + rect["height"].get<int>(), 800);

  std::this_thread::sleep_for(std::chrono::milliseconds(400)); // a second click is no bounce
  ASSERT_EQ(runCommand(activate + " > /dev/null"), 0);
  EXPECT_TRUE(eventually([&] { return panels().empty(); }));
}

} // namespace
