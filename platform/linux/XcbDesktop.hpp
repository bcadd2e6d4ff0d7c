#pragma once

struct xcb_connection_t;

namespace ombrino::xcb_desktop {

// Whether a compositing manager owns the first screen: only then do translucent
// windows show what lies beneath them.
bool compositingManagerRunning(xcb_connection_t* connection);

} // namespace ombrino::xcb_desktop
