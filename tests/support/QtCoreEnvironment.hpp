#pragma once
// One QCoreApplication for a whole test program that needs Qt's event loop but no display.
// Header-only: the support library itself does not link Qt.
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace ombrino::test {

class QtCoreEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "ombrino-test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QCoreApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

private:
  std::unique_ptr<QCoreApplication> app_;
};

} // namespace ombrino::test
