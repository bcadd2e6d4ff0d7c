#pragma once
// Keeps a test and every program it starts off the user's session bus. Without
// DBUS_SESSION_BUS_ADDRESS, libdbus finds the desktop's bus, or autolaunches one for the
// X display (dbus-x11), so a test that starts the app must say which bus it means.
#include "tests/support/TempDir.hpp"

#include <optional>
#include <string>

namespace ombrino::test {

// A bus of the test's own: a private dbus-daemon named in DBUS_SESSION_BUS_ADDRESS while
// the object lives. Or, with Kind::none, no bus at all: the address names a socket that
// does not exist, for tests about a lone process (the storage lock) that the bus would
// otherwise answer first.
class SessionBus {
public:
  enum class Kind { own, none };
  explicit SessionBus(Kind kind = Kind::own);
  ~SessionBus();
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  const std::string& address() const { return address_; }
  // Whether the process runs on a bus of a test's own: a SessionBus, or a run that says so
  // with OMBRINO_PRIVATE_BUS=1 (under dbus-run-session, say).
  static bool ownBusInUse();

private:
  TempDir dir_;
  std::string address_;
  int pid_ = -1;
  std::optional<std::string> previous_;
  std::optional<std::string> previousMark_;
};

} // namespace ombrino::test
