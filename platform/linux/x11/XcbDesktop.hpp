#pragma once
#include <string>

struct xcb_connection_t;

namespace ombrino {
class XcbConnection;
}

namespace ombrino::XcbDesktop {

// Whether a compositing manager owns the first screen: only then do translucent
// windows show what lies beneath them.
bool compositingManagerRunning(xcb_connection_t* connection);

// The X resource database (RESOURCE_MANAGER of the connection's root window, as xrdb
// keeps it); empty when there is none.
std::string resourceDatabase(const XcbConnection& connection);

} // namespace ombrino::XcbDesktop
