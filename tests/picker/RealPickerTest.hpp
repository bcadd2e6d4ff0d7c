/*
 * Builds the picker stack on the Xvfb server: display services over an X connection with Qt's
 * scale, then Qt screens, the Qt picker platform and the controller. Each part is built from
 * references to the ones before it. The members are declared in that order, so they are destroyed
 * in reverse, controller first.
 */
#pragma once
#include "app/picker/QtPickerPlatform.hpp"
#include "app/picker/QtScreens.hpp"
#include "app/picker/RegionPickerController.hpp"
#include "platform/linux/qt/QtScreenScale.hpp"
#include "platform/linux/x11/XcbConnection.hpp"
#include "platform/linux/x11/XcbDisplayServices.hpp"
#include "tests/support/QtXvfbEnvironment.hpp"

#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>

namespace ombrino::test {

// The picker as the app builds it, on the test's two-monitor Xvfb.
class RealPickerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << commandOutput("xrandr --listmonitors");
    displays = std::make_unique<XcbDisplayServices>(XcbConnection::tryOpen(), std::make_shared<QtScreenScale>());
    screens = std::make_unique<QtScreens>(*displays);
    platform = std::make_unique<QtPickerPlatform>(*screens);
    controller = std::make_unique<RegionPickerController>(*displays, *platform);
  }
  void TearDown() override {
    // The controller is reset first, and events are processed briefly so its overlays close before
    // the next test.
    controller.reset();
    settle(100);
  }

  // Waits until both overlays are mapped and exposed, so real pointer events reach them.
  static bool overlaysShown() {
    return processEventsUntil([] {
      auto overlays = QtPickerPlatform::visibleOverlays();
      if (overlays.size() != 2) return false;
      for (auto* overlay : overlays)
        if (!overlay->windowHandle() || !overlay->windowHandle()->isExposed()) return false;
      return true;
    });
  }

  std::unique_ptr<XcbDisplayServices> displays;
  std::unique_ptr<QtScreens> screens;
  std::unique_ptr<QtPickerPlatform> platform;
  std::unique_ptr<RegionPickerController> controller;
};

} // namespace ombrino::test
