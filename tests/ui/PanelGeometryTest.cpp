// Where the panel opens for trays on each edge, and the texts it derives from the model.
#include "app/tray/PanelPlacement.hpp"
#include "app/tray/PanelTexts.hpp"

#include <gtest/gtest.h>

namespace ombrino {
namespace {

TEST(PanelPlacement, OpensBesideTheIconInsideTheAvailableArea) {
  const QRect screen(0, 0, 1280, 800);
  const QSize panel(320, 500);
  struct Case {
    const char* tray;
    QRect icon;
    QRect available;
    QPoint expected;
  } cases[] = {
      // Top bar 0..23: below the icon, right edges aligned.
      {"top right", {1200, 0, 24, 24}, {0, 24, 1280, 776}, {904, 28}},
      // Icon near the left end of a top bar: the aligned panel would leave the screen.
      {"top left", {10, 0, 24, 24}, {0, 24, 1280, 776}, {0, 28}},
      // Bottom bar 776..799: above the icon.
      {"bottom right", {1250, 776, 24, 24}, {0, 0, 1280, 776}, {954, 272}},
      // Left bar 0..31: beside the icon; an icon low on the bar pushes the panel up.
      {"left", {4, 100, 24, 24}, {32, 0, 1248, 800}, {32, 100}},
      {"left low", {4, 700, 24, 24}, {32, 0, 1248, 800}, {32, 300}},
      // Right bar 1248..1279.
      {"right", {1252, 40, 24, 24}, {0, 0, 1248, 800}, {928, 40}},
      // No panel reserves space: the nearest edge decides.
      {"top without strut", {1240, 2, 24, 24}, screen, {944, 30}},
      {"bottom without strut", {600, 774, 24, 24}, screen, {304, 270}},
      // A tray that does not say where the icon is: the pointer's point stands for it.
      {"unknown icon at pointer", {QPoint(640, 790), QSize(0, 0)}, screen, {321, 286}},
  };
  for (const auto& c : cases) {
    QPoint at = panelPosition(c.icon, c.available, panel);
    EXPECT_EQ(at, c.expected) << c.tray;
    EXPECT_TRUE(c.available.contains(QRect(at, panel))) << c.tray;
  }
}

TEST(PanelPlacement, PanelTallerThanTheAreaStartsAtItsTop) {
  QPoint at = panelPosition({1200, 0, 24, 24}, {0, 24, 1280, 300}, {320, 500});
  EXPECT_EQ(at, QPoint(904, 24));
}

CaptureRegion regionOn(uint32_t display, double width, double height) {
  return CaptureRegion{display, Rect{10, 20, width, height}, 2.0};
}

CaptureSession sessionWith(int captures) {
  CaptureSession session;
  for (int i = 0; i < captures; ++i)
    session = session.appending(Capture{Uuid::random(), session.nextSequence(), "x.png", 10, 10, 1.0, Instant{}});
  return session;
}

TEST(PanelTexts, DefaultStatusText) {
  std::vector<Screen> screens{{Rect{0, 0, 1280, 800}, 1.0, 7u}, {Rect{1280, 0, 1024, 768}, 2.0, 9u}};
  struct Case {
    std::optional<CaptureRegion> region;
    int captures;
    std::string expected;
  } cases[] = {
      {std::nullopt, 0, "No region yet \u2014 press Alt+Shift+2 to pick one."},
      {regionOn(7, 1439.6, 899.99), 0, "Region 1439 \u00d7 899 on Display 1 \u00b7 Nothing captured yet."},
      {regionOn(9, 200, 100), 1, "1 captures \u00b7 region 200 \u00d7 100 on Display 2"},
      {regionOn(9, 200, 100), 12, "12 captures \u00b7 region 200 \u00d7 100 on Display 2"},
      // The display was unplugged.
      {regionOn(42, 300, 200), 3, "3 captures \u00b7 region 300 \u00d7 200 on Display 1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(defaultStatusText(c.region, sessionWith(c.captures), "Alt+Shift+2", screens), c.expected);
}

ReturnedDocument returned(const char* name, double detectedSeconds, std::vector<int64_t> pages = {}) {
  ReturnedDocument document;
  document.fileURL = std::string("/watch/") + name;
  document.pageCount = 3;
  document.annotatedPages = std::move(pages);
  document.detectedAt = instantFromReferenceDateSeconds(detectedSeconds);
  return document;
}

TEST(PanelTexts, ReturnMarkLabel) {
  EXPECT_EQ(returnMarkLabel(returned("a.pdf", 1)), "not marked");
  EXPECT_EQ(returnMarkLabel(returned("a.pdf", 1, {2})), "1 page marked");
  EXPECT_EQ(returnMarkLabel(returned("a.pdf", 1, {1, 3})), "2 pages marked");
}

TEST(PanelTexts, NewestEightReturnsNewestFirstKeepingTies) {
  std::vector<ReturnedDocument> all;
  for (int i = 0; i < 10; ++i) all.push_back(returned(("r" + std::to_string(i) + ".pdf").c_str(), 100 + i));
  all.push_back(returned("tie-first.pdf", 200));
  all.push_back(returned("tie-second.pdf", 200));
  auto shown = newestReturnsForDisplay(all, 8);
  std::vector<std::string> names;
  for (const auto& r : shown) names.push_back(r.fileURL.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"tie-first.pdf", "tie-second.pdf", "r9.pdf", "r8.pdf", "r7.pdf", "r6.pdf",
                                             "r5.pdf", "r4.pdf"}));
  EXPECT_TRUE(newestReturnsForDisplay({}, 8).empty());
}

} // namespace
} // namespace ombrino
