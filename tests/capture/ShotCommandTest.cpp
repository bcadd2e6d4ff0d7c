/*
 * Runs the ombrino executable as a child process against the painted Xvfb root from
 * PaintedRootTest. Scale settings are set by prefixing the command with environment variables or
 * by merging resources with xrdb. The --json output is parsed with nlohmann::json, and each PNG
 * written is decoded and compared with the matching crop of the painted pattern. The failure cases
 * check the exit status, the stderr text and that no file was left. The last test splits the root
 * into two RandR monitors with different factors.
 */
#include "tests/capture/PaintedRootTest.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

using namespace ombrino;

namespace {

std::string binary() { return test::ombrinoExecutable().string(); }

class ShotCommand : public test::PaintedRootTest {
protected:
  test::TempDir dir;
};

} // namespace

TEST_F(ShotCommand, DisplaysListsTheScreenWithItsScale) {
  // The frame is printed as [[x,y],[width,height]] in points.
  auto list = nlohmann::json::parse(test::commandOutput(binary() + " displays --json 2>/dev/null"));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_GT(list[0]["displayID"].get<int64_t>(), 0);
  EXPECT_EQ(list[0]["frame"], nlohmann::json::parse("[[0,0],[640,480]]"));
  EXPECT_EQ(list[0]["scale"], 1.0);
  EXPECT_EQ(list[0]["primary"], true);

  // A factor of 2 halves the 640 by 480 pixel screen to 320 by 240 points.
  auto scaled =
      nlohmann::json::parse(test::commandOutput("QT_SCALE_FACTOR=2 " + binary() + " displays --json 2>/dev/null"));
  EXPECT_EQ(scaled[0]["frame"], nlohmann::json::parse("[[0,0],[320,240]]"));
  EXPECT_EQ(scaled[0]["scale"], 2.0);
  EXPECT_NE(test::commandOutput(binary() + " displays 2>/dev/null").find("640x480 pixels  scale 1  primary"),
            std::string::npos);
}

// Xft.dpi lives on the X server, not in the environment: the command must read it there.
TEST_F(ShotCommand, TheServersXftDpiScalesLikeQtsOwnSettings) {
  // 192 dpi against the 96 baseline gives scale 2. Both commands run before xrdb -remove clears
  // the resources again.
  ASSERT_EQ(test::runCommand("echo 'Xft.dpi: 192' | xrdb -merge"), 0);
  auto list = nlohmann::json::parse(test::commandOutput(binary() + " displays --json 2>/dev/null"));
  auto file = dir / "shot.png";
  auto shot = nlohmann::json::parse(
      test::commandOutput(binary() + " shot --rect 10,15,50,25 -o " + file.string() + " --json 2>/dev/null"));
  ASSERT_EQ(test::runCommand("xrdb -remove"), 0);
  EXPECT_EQ(list[0]["scale"], 2.0);
  EXPECT_EQ(list[0]["frame"], nlohmann::json::parse("[[0,0],[320,240]]"));
  // 10,15,50,25 in points is 20,30,100,50 in pixels at scale 2.
  EXPECT_EQ(shot["pixelWidth"], 100);
  EXPECT_TRUE(test::decodePng(test::readFile(file)).rgb == test::crop(*pattern_, 20, 30, 100, 50).rgb);
}

TEST_F(ShotCommand, WritesThePixelsOfTheRegionAtTheDisplaysScale) {
  struct Case {
    const char* environment;
    const char* rect;
    int x, y, width, height;
  };
  // At factor 2, 300,220,20,20 in points is 600,440,40,40 in pixels, which reaches the 640 by 480
  // screen's bottom-right corner.
  const Case cases[] = {
      {"", "17,33,101,57", 17, 33, 101, 57},
      {"", "0,0,640,480", 0, 0, 640, 480},
      {"QT_SCALE_FACTOR=2", "10,15,50,25", 20, 30, 100, 50},
      {"QT_SCREEN_SCALE_FACTORS=2", "300,220,20,20", 600, 440, 40, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.environment) + " " + c.rect);
    auto file = dir / "shot.png";
    auto json =
        nlohmann::json::parse(test::commandOutput(std::string(c.environment) + " " + binary() + " shot --rect " +
                                                  c.rect + " -o " + file.string() + " --json 2>/dev/null"));
    EXPECT_EQ(json["pixelWidth"], c.width);
    EXPECT_EQ(json["pixelHeight"], c.height);
    auto pixels = test::decodePng(test::readFile(file));
    EXPECT_EQ(pixels.width, c.width);
    EXPECT_EQ(pixels.height, c.height);
    EXPECT_TRUE(pixels.rgb == test::crop(*pattern_, c.x, c.y, c.width, c.height).rgb);
  }
}

TEST_F(ShotCommand, FailuresGoToStderrWithoutAFile) {
  auto file = dir / "never.png";
  struct Case {
    const char* arguments;
    const char* message;
  };
  // 600,0,100,10 has 40 of its 100 points on the 640-pixel screen, which is far below the 80 %
  // accepted. The display id 4000000000 names no display.
  const Case cases[] = {
      {"--rect 1,2,3", "X,Y,W,H"},
      {"--rect 1,2,x,4", "X,Y,W,H"},
      {"--rect 0,0,-5,5", "positive"},
      {"--rect 0,0,10,10 --display 4000000000", "The display used for capture is no longer connected."},
      {"--rect 600,0,100,10", "The display used for capture is no longer connected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string command = binary() + " shot " + c.arguments + " -o " + file.string();
    EXPECT_NE(test::runCommand(command + " >/dev/null 2>&1"), 0);
    // With 2>&1 written before >/dev/null, only stderr reaches the captured output.
    EXPECT_NE(test::commandOutput(command + " 2>&1 >/dev/null").find(c.message), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // Display :65000 has no server, so opening the connection fails.
  std::string noX = "DISPLAY=:65000 " + binary() + " shot --rect 0,0,10,10 -o " + file.string();
  EXPECT_NE(test::runCommand(noX + " >/dev/null 2>&1"), 0);
  EXPECT_NE(test::commandOutput(noX + " 2>&1").find("cannot open the X display"), std::string::npos);
}

// Qt's per-screen factors reach the capture by monitor name; the display is chosen by where
// the region lies when --display is not given.
TEST(ShotCommandMonitors, EachMonitorKeepsItsOwnScale) {
  test::XvfbServer server(640, 480, 24);
  auto pattern = test::testPattern(640, 480);
  test::paintRoot(pattern);
  ASSERT_TRUE(test::splitRootWithRightPrimary());
  test::TempDir dir;
  auto file = (dir / "shot.png").string();
  // Monitors are matched by name. The primary, "right", begins at root x=320, so 5,5,10,10 at
  // factor 2 reads root pixels 330,10 at size 20. On "left", at factor 1, -300 is root x=20.
  std::string run = "QT_SCREEN_SCALE_FACTORS='right=2;left=1' " + binary() + " shot -o " + file + " --rect ";
  ASSERT_EQ(test::runCommand(run + "5,5,10,10 >/dev/null 2>&1"), 0);
  EXPECT_TRUE(test::decodePng(test::readFile(file)).rgb == test::crop(pattern, 330, 10, 20, 20).rgb);
  ASSERT_EQ(test::runCommand(run + "-300,5,10,10 >/dev/null 2>&1"), 0);
  EXPECT_TRUE(test::decodePng(test::readFile(file)).rgb == test::crop(pattern, 20, 5, 10, 10).rgb);
}
