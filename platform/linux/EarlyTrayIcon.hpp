#pragma once
#include "core/base/RawFile.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>

struct xcb_connection_t;

namespace ombrino {

// The tray icon the light entry docks while the full program loads, so the icon is there
// at once. It shows the picture the full program last left of its own icon, and lives
// as long as its X connection: the connection's socket survives the exec and the full
// program closes it once its own icon is drawn. Without an XEmbed tray, a picture or a
// display there is simply no early icon.
class EarlyTrayIcon {
public:
  // The environment variable that hands the connection's descriptor to the full program.
  static constexpr const char* handoverVariable = "OMBRINO_EARLY_TRAY_ICON";

  // Where the full program keeps the picture: $XDG_CACHE_HOME/ombrino, else ~/.cache/ombrino.
  static std::optional<std::filesystem::path> picturePath();

  // Docks `picture` (a PNG) in the tray of $DISPLAY's default screen. Nothing is shown when
  // an Ombrino already marks the display as its own.
  static std::optional<EarlyTrayIcon> show(const std::filesystem::path& picture);

  // The full program's side: the descriptor named by the handover variable, kept from its
  // own children, and the variable cleared. Invalid when there was no early icon.
  static RawFile::Descriptor adopt();

  // Marks every screen of the display as having a running Ombrino, on the running program's
  // own connection; the mark goes with that connection.
  static void markRunning(xcb_connection_t* connection);

  EarlyTrayIcon(EarlyTrayIcon&& other) noexcept;
  EarlyTrayIcon& operator=(EarlyTrayIcon&&) = delete;
  ~EarlyTrayIcon(); // takes the icon away unless it was handed over

  xcb_connection_t* connection() const { return connection_; }
  uint32_t window() const { return window_; }
  // Lets the connection outlive an exec and names it in the handover variable. Call right
  // before the exec; a failed exec still ends the icon with this object.
  void handOverAcrossExec();

private:
  EarlyTrayIcon(xcb_connection_t* connection, uint32_t window) : connection_(connection), window_(window) {}
  xcb_connection_t* connection_;
  uint32_t window_;
};

} // namespace ombrino
