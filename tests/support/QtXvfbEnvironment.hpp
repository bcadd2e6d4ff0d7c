#pragma once
// A private Xvfb and one QApplication on it (xcb platform) for a whole test program.
// Header-only: the support library itself does not link Qt.
#include "tests/support/XvfbServer.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace ombrino::test {

class QtXvfbEnvironment : public ::testing::Environment {
public:
  // Commands run against the fresh server before Qt connects (xrandr monitors, xmodmap).
  explicit QtXvfbEnvironment(int width = 1280, int height = 800, std::string setup = "")
      : width_(width), height_(height), setup_(std::move(setup)) {}

  void SetUp() override {
    server_ = std::make_unique<XvfbServer>(width_, height_);
    if (!setup_.empty()) {
      ASSERT_EQ(runCommand(setup_), 0) << setup_;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "ombrino-test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    app_.reset();
    server_.reset();
  }

private:
  int width_, height_;
  std::string setup_;
  std::unique_ptr<XvfbServer> server_;
  std::unique_ptr<QApplication> app_;
};

// Runs the event loop until the condition holds or the time is up.
inline bool processEventsUntil(const std::function<bool()>& condition, int timeoutMs = 3000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

// Lets events in flight arrive, for checks that something did not happen.
inline void settle(int ms = 300) {
  processEventsUntil([] { return false; }, ms);
}

} // namespace ombrino::test
