/*
 * Asks the X server two desktop questions: whether any client owns the screen-0 compositing
 * selection, and what text the root's RESOURCE_MANAGER property holds, read in chunks.
 */
#include "platform/linux/x11/XcbDesktop.hpp"

#include "platform/linux/x11/XcbConnection.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace ombrino::XcbDesktop {
namespace {

// XCB replies are allocated with malloc and released with free; Reply wraps them so every early
// return frees them.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

bool compositingManagerRunning(xcb_connection_t* connection) {
  static constexpr std::string_view selection = "_NET_WM_CM_S0";
  // only_if_exists is 1, so if no client ever interned the name, the reply carries XCB_ATOM_NONE
  // and nobody can own the selection.
  Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, uint16_t(selection.size()), selection.data()), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

std::string resourceDatabase(const XcbConnection& connection) {
  xcb_connection_t* c = connection.get();
  std::string resources;
  uint32_t offset = 0; // in 32-bit units
  while (true) {
    // Each request reads at most 16384 32-bit units (64 KiB) from offset; a missing property comes
    // back with type None and ends the loop with an empty result.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, connection.screen()->root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, offset, 16384),
        nullptr));
    if (!reply || reply->format != 8 || reply->type != XCB_ATOM_STRING) break;
    auto length = size_t(xcb_get_property_value_length(reply.get()));
    resources.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    if (reply->bytes_after == 0 || length == 0) break;
    // Offsets count 32-bit units, so a full 65536-byte chunk advances offset by 16384.
    offset += uint32_t(length / 4);
  }
  return resources;
}

} // namespace ombrino::XcbDesktop
