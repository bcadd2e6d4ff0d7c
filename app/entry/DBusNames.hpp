#pragma once

namespace ombrino::dbus {

// The running application's address on the session bus.
inline constexpr const char* serviceName = "com.plovik.ombrino";
inline constexpr const char* objectPath = "/com/plovik/ombrino";
inline constexpr const char* interfaceName = "com.plovik.ombrino";

// Error replies: the command did not do what was asked (the message is the status line),
// another command that excludes it is still running, or the application has not finished
// starting (only Status says so; commands wait for the start).
inline constexpr const char* failedError = "com.plovik.ombrino.Error.Failed";
inline constexpr const char* busyError = "com.plovik.ombrino.Error.Busy";
inline constexpr const char* startingError = "com.plovik.ombrino.Error.Starting";

} // namespace ombrino::dbus
