/*
 * Asks the X server whether any client owns the compositing-manager selection of screen 0. It
 * looks up the atom and then asks for that atom's owner, waiting for each reply in turn.
 */
#include "platform/linux/XcbDesktop.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace ombrino::xcb_desktop {
namespace {

// xcb replies are allocated with malloc and must be released with free; Reply owns one.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

bool compositingManagerRunning(xcb_connection_t* connection) {
  static constexpr std::string_view selection = "_NET_WM_CM_S0";
  // The atom is only looked up, never created. A missing atom or a failed request gives false.
  Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, uint16_t(selection.size()), selection.data()), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return false;
  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
  return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace ombrino::xcb_desktop
