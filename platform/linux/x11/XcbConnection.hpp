#pragma once
#include <memory>
#include <string>

struct xcb_connection_t;
struct xcb_screen_t;

namespace ombrino {

// One connection to the X server named by $DISPLAY (or the given name), on its default screen.
class XcbConnection {
public:
  // nullptr when no X server can be reached (no DISPLAY, a Wayland session without X).
  static std::shared_ptr<XcbConnection> tryOpen(const std::string& displayName = {});
  ~XcbConnection();
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  xcb_screen_t* screen() const { return screen_; }
  bool isBroken() const;

private:
  XcbConnection(xcb_connection_t* connection, xcb_screen_t* screen) : connection_(connection), screen_(screen) {}
  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
};

} // namespace ombrino
