#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

struct xcb_connection_t;

namespace ombrino::xcb_desktop {

// The RandR output behind a monitor or output of that name (what Qt calls a screen's
// name); nothing when the server has none.
std::optional<uint32_t> randrOutputNamed(xcb_connection_t* connection, std::string_view name);

// Whether a compositing manager owns the first screen: only then do translucent
// windows show what lies beneath them.
bool compositingManagerRunning(xcb_connection_t* connection);

} // namespace ombrino::xcb_desktop
