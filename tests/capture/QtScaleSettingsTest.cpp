// The scale predicate against Qt itself: whenever it lets a shot go without Qt, Qt would
// have given every screen one pixel per point.
#include "platform/linux/ScaleSettings.hpp"
#include "platform/linux/x11/XcbConnection.hpp"
#include "platform/linux/x11/XcbDesktop.hpp"
#include "tests/capture/ScaleSettingsCases.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <string>

using namespace ombrino;

namespace {

// Replaces the root window's RESOURCE_MANAGER property with the given text, or deletes it when the
// text is empty, so that reading it back finds no database.
void setResources(const XcbConnection& connection, const std::string& resources) {
  xcb_window_t root = connection.screen()->root;
  if (resources.empty())
    xcb_delete_property(connection.get(), root, XCB_ATOM_RESOURCE_MANAGER);
  else
    xcb_change_property(connection.get(), XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                        uint32_t(resources.size()), resources.data());
  // The property requests return no reply, so this round trip makes sure the server has handled
  // them before the test reads the property back; the reply is only freed.
  std::free(xcb_get_input_focus_reply(connection.get(), xcb_get_input_focus(connection.get()), nullptr));
}

} // namespace

// The server reports 144 dpi, so a Qt that scaled by physical size would print 1.5 rather than 1
// for the screen.
TEST(QtScaleSettings, WithoutQtEveryScreenHasOnePixelPerPoint) {
  // 144 dpi of physical size: a Qt that scaled by it would show here.
  test::XvfbServer server(640, 480, 24, "-dpi 144");
  // Gives the helper its own XDG_RUNTIME_DIR, because env -i below removes the one the test runs
  // with.
  test::TempDir runtime;
  auto connection = XcbConnection::tryOpen();
  ASSERT_TRUE(connection);
  std::string ratios = (test::buildDirectory() / "tests" / "capture" / "qt_screen_ratios").string();

  for (const auto& c : test::scaleSettingsCases) {
    SCOPED_TRACE(std::string(c.environment) + " | " + c.resources);
    setResources(*connection, c.resources);
    auto resources = XcbDesktop::resourceDatabase(*connection);
    // The database must read back exactly as written, or the predicate below would be judging
    // different settings from the ones Qt sees.
    EXPECT_EQ(resources, c.resources);
    test::CaseEnvironment environment(c);
    // Only the cases the predicate lets through without Qt are checked against Qt; cases it sends
    // to Qt need no proof here.
    if (scaleSettingsNeedQt(environment, resources)) continue;
    std::string command = "env -i DISPLAY=" + server.display() + " XDG_RUNTIME_DIR=" + runtime.path().string();
    // Single quotes keep empty values such as QT_SCALE_FACTOR= intact when the shell builds the
    // helper's environment.
    for (const auto& [name, value] : environment.values()) command += " '" + name + "=" + value + "'";
    command += " " + ratios + " 2>/dev/null";
    // The helper prints each ratio with %g followed by a space, so "1 \n" means exactly one screen
    // at ratio 1.
    EXPECT_EQ(test::commandOutput(command), "1 \n");
  }
}
