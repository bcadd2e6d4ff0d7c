#pragma once
// One QApplication on the offscreen platform for a whole test program.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace ombrino::test {

class OffscreenApp : public ::testing::Environment {
public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ombrino-ui-test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

private:
  std::unique_ptr<QApplication> app_;
};

} // namespace ombrino::test
