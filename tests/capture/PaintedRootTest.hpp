#pragma once
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace ombrino::test {

// One 24-bit 640 x 480 Xvfb per suite with a known pattern on its root.
class PaintedRootTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<XvfbServer>(640, 480, 24);
    pattern_ = std::make_unique<RgbImage>(testPattern(640, 480));
    paintRoot(*pattern_);
  }
  static void TearDownTestSuite() {
    server_.reset();
    pattern_.reset();
  }
  void SetUp() override { ::setenv("DISPLAY", server_->display().c_str(), 1); }

  static inline std::unique_ptr<XvfbServer> server_;
  static inline std::unique_ptr<RgbImage> pattern_;
};

// Splits a painted 640 x 480 root into two monitors of 320 x 480, the right one primary.
inline bool splitRootWithRightPrimary() {
  return runCommand("xrandr --setmonitor left 320/85x480/127+0+0 none && "
                    "xrandr --setmonitor '*right' 320/85x480/127+320+0 none") == 0;
}

} // namespace ombrino::test
