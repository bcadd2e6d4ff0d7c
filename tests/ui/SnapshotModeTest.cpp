// The snapshot mode of the real executable: every picture written at scale 1 and 2, the
// second twice the first, none blank, and the process ends with 0.
#include "tests/support/BuildPaths.hpp"
#include "tests/support/SessionBus.hpp"
#include "tests/support/TempDir.hpp"

#include <QImage>
#include <QSet>
#include <gtest/gtest.h>

#include <cstdlib>

namespace ombrino {
namespace {

TEST(SnapshotMode, WritesEveryStateAtBothScales) {
  test::SessionBus noBus(test::SessionBus::Kind::none); // a self-check uses no bus
  test::TempDir folder;
  auto out = folder / "shots";
  std::string command = "env -u DISPLAY KOBALUNE_SNAPSHOT_DIR='" + out.string() + "' '" +
                        test::ombrinoExecutable().string() + "' >'" + (folder / "log").string() + "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << test::readFile(folder / "log");

  const char* states[] = {"tray-icons",           "panel-no-region",        "panel-empty-session",
                          "panel-captures",       "panel-capturing",        "panel-sending",
                          "panel-returns",        "panel-update-available", "panel-checking",
                          "panel-not-granted",    "panel-long-status",      "panel-dark",
                          "settings-kde-connect", "settings-onedrive",      "settings-onedrive-missing",
                          "settings-recording",   "settings-dark"};
  for (const char* state : states) {
    SCOPED_TRACE(state);
    QImage one(QString::fromStdString((out / (std::string(state) + "@1x.png")).string()));
    QImage two(QString::fromStdString((out / (std::string(state) + "@2x.png")).string()));
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    EXPECT_EQ(two.size(), one.size() * 2);
    if (std::string(state).rfind("panel", 0) == 0) {
      EXPECT_EQ(one.width(), 320);
    }
    if (std::string(state).rfind("settings", 0) == 0) {
      EXPECT_GE(one.width(), 320);
      EXPECT_LE(one.width(), 360);
    }
    // Text and pictures, not a plain fill: many colours, and far apart.
    QSet<QRgb> colours;
    int darkest = 255, lightest = 0;
    for (int y = 0; y < two.height(); y += 2)
      for (int x = 0; x < two.width(); x += 2) {
        QRgb pixel = two.pixel(x, y);
        colours.insert(pixel);
        darkest = std::min(darkest, qGray(pixel));
        lightest = std::max(lightest, qGray(pixel));
      }
    EXPECT_GT(colours.size(), 40);
    EXPECT_GT(lightest - darkest, 120);
  }
}

} // namespace
} // namespace ombrino
