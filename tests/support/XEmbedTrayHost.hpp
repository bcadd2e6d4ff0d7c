#pragma once
// A minimal XEmbed system tray on the current DISPLAY that takes icons in as a real one
// does (reparented into its bar, sized 22x22, mapped) and says when each asks to dock.
// It can ask icons for a visual with alpha, as compositing trays do.
#include <xcb/xcb.h>

#include <chrono>
#include <optional>

namespace ombrino::test {

class XEmbedTrayHost {
public:
  enum class IconVisual { root, withAlpha };
  explicit XEmbedTrayHost(IconVisual visual = IconVisual::root);
  ~XEmbedTrayHost();
  XEmbedTrayHost(const XEmbedTrayHost&) = delete;
  XEmbedTrayHost& operator=(const XEmbedTrayHost&) = delete;

  // Waits for the next dock request and embeds the icon; its window, or nothing in time.
  std::optional<xcb_window_t> waitForDock(std::chrono::milliseconds limit);
  // The visual asked of icons; XCB_NONE when the server has no 32-bit one to offer.
  xcb_visualid_t iconVisual() const { return iconVisual_; }

private:
  xcb_atom_t atom(const char* name);

  xcb_connection_t* connection_;
  xcb_window_t window_ = 0;
  xcb_atom_t opcode_ = 0;
  xcb_visualid_t iconVisual_ = XCB_NONE;
  int docked_ = 0;
};

} // namespace ombrino::test
