/*
 * Acts as a system tray on the current X display. The constructor creates a 240x24 white bar,
 * advertises the icon visual, takes the _NET_SYSTEM_TRAY_S0 selection and broadcasts MANAGER so
 * that waiting icons find it. waitForDock then polls the same connection for tray opcode messages
 * and embeds the first icon that asks to dock. atom interns names on that connection with a
 * blocking round trip.
 */
#include "tests/support/XEmbedTrayHost.hpp"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace ombrino::test {

namespace {

// Returns the first TrueColor visual of depth 32, in the order the server lists depths and
// visuals, or XCB_NONE when there is none.
xcb_visualid_t visualWithAlpha(xcb_screen_t* screen) {
  for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths))
    if (depths.data->depth == 32)
      for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
        if (visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR) return visuals.data->visual_id;
  return XCB_NONE;
}

} // namespace

XEmbedTrayHost::XEmbedTrayHost(IconVisual visual) : connection_(xcb_connect(nullptr, nullptr)) {
  auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  window_ = xcb_generate_id(connection_);
  const uint32_t background = screen->white_pixel;
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 240, 24, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
  xcb_map_window(connection_, window_);
  const auto selection = atom("_NET_SYSTEM_TRAY_S0");
  opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
  iconVisual_ = visual == IconVisual::withAlpha ? visualWithAlpha(screen) : screen->root_visual;
  // When no 32-bit visual exists, the property is left unset rather than naming XCB_NONE.
  if (iconVisual_ != XCB_NONE)
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_SYSTEM_TRAY_VISUAL"), XCB_ATOM_VISUALID,
                        32, 1, &iconVisual_);
  // The selection is owned before MANAGER goes out, since the message names window_ as its owner.
  xcb_set_selection_owner(connection_, window_, selection, XCB_CURRENT_TIME);
  xcb_client_message_event_t manager{};
  manager.response_type = XCB_CLIENT_MESSAGE;
  manager.format = 32;
  manager.window = screen->root;
  manager.type = atom("MANAGER");
  // MANAGER carries a timestamp, the selection atom and the owning window, in that order.
  manager.data.data32[0] = XCB_CURRENT_TIME;
  manager.data.data32[1] = selection;
  manager.data.data32[2] = window_;
  xcb_send_event(connection_, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<char*>(&manager));
  xcb_flush(connection_);
}

XEmbedTrayHost::~XEmbedTrayHost() { xcb_disconnect(connection_); }

std::optional<xcb_window_t> XEmbedTrayHost::waitForDock(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    while (auto* event = xcb_poll_for_event(connection_)) {
      const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
      // An opcode message holds a time in data32[0], the opcode in [1] (0 asks to dock) and the
      // icon window in [2]. The 0x7f mask keeps messages another client sent with SendEvent, which
      // arrive with the top bit set.
      const bool dock = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && message->type == opcode_ &&
                        message->data.data32[1] == 0;
      const xcb_window_t icon = dock ? message->data.data32[2] : XCB_NONE;
      // The icon is copied out before the event is freed, so nothing reads the event afterwards.
      std::free(event);
      if (dock) {
        // Icons sit 24 pixels apart from the left with a 1-pixel top margin, and the slot wraps
        // every 10. For example, the twelfth icon (docked_ 11) lands at x = 24.
        xcb_reparent_window(connection_, icon, window_, int16_t(24 * (docked_++ % 10)), 1);
        const uint32_t size[] = {22, 22};
        xcb_configure_window(connection_, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        xcb_map_window(connection_, icon);
        xcb_flush(connection_);
        return icon;
      }
    }
    // The deadline is checked only after a pass, so a zero limit still drains pending events once.
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

xcb_atom_t XEmbedTrayHost::atom(const char* name) {
  auto* reply =
      xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
  // A failed intern request gives a null reply and so XCB_NONE.
  xcb_atom_t value = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return value;
}

} // namespace ombrino::test
