/*
 * Opens an XCB connection and picks the screen it names; the object owns the connection and
 * disconnects it on destruction.
 */
#include "platform/linux/x11/XcbConnection.hpp"

#include <xcb/xcb.h>

namespace ombrino {

std::shared_ptr<XcbConnection> XcbConnection::tryOpen(const std::string& displayName) {
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
  // xcb_connect returns an error object instead of null on failure, so the error check decides,
  // and that object must still be disconnected.
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return nullptr;
  }
  return std::shared_ptr<XcbConnection>(new XcbConnection(c, it.data));
}

XcbConnection::~XcbConnection() { xcb_disconnect(connection_); }

bool XcbConnection::isBroken() const { return xcb_connection_has_error(connection_) != 0; }

} // namespace ombrino
