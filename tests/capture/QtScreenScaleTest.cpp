#include "platform/linux/qt/QtScreenScale.hpp"
#include "platform/linux/x11/XcbConnection.hpp"
#include "platform/linux/x11/XcbDisplayServices.hpp"
#include "tests/support/XvfbServer.hpp"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ombrino;

TEST(QtScreenScale, GivesQtsDeviceRatioOnAnyThread) {
  test::XvfbServer server(640, 480, 24);
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("QT_SCALE_FACTOR", "2");
  auto scale = std::make_shared<QtScreenScale>();
  EXPECT_EQ(scale->scaleFor("screen", "screen", Rect{0, 0, 640, 480}, true), 1.0); // no Qt yet

  int argc = 1;
  char name[] = "capture-test";
  char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  XcbDisplayServices displays(XcbConnection::tryOpen(), scale);
  EXPECT_EQ(displays.screens().at(0).backingScale, 2.0);
  EXPECT_EQ(displays.screens().at(0).frame, (Rect{0, 0, 320, 240}));

  // The GUI thread does not run its event loop while the worker asks (as at quit, when it
  // waits for worker threads): the answer must come without it.
  std::optional<DisplayMode> fromWorker;
  std::atomic<bool> answered = false;
  std::thread worker([&] {
    fromWorker = displays.displayMode(displays.mainDisplayID());
    answered = true;
  });
  for (int i = 0; i < 500 && !answered; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(answered) << "the worker waited for the GUI thread";
  while (!answered) QCoreApplication::processEvents();
  worker.join();
  ASSERT_TRUE(fromWorker);
  EXPECT_EQ(fromWorker->width, 320);
  EXPECT_EQ(fromWorker->pixelWidth, 640);
  qunsetenv("QT_SCALE_FACTOR");
}
