/*
 * Gives a test a D-Bus session bus of its own, or a deliberate lack of one. The constructor saves
 * DBUS_SESSION_BUS_ADDRESS and the OMBRINO_PRIVATE_BUS mark, then points the address at a socket
 * in its TempDir. With Kind::own it also starts dbus-daemon on that socket and blocks until the
 * daemon reports its address. The destructor restores both variables, then stops and reaps the
 * daemon.
 */
#include "tests/support/SessionBus.hpp"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrino::test {

namespace {
// Set to "1" only while a Kind::own bus is in use; ownBusInUse also accepts it from outside.
constexpr const char* mark = "OMBRINO_PRIVATE_BUS";

void restore(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}
} // namespace

bool SessionBus::ownBusInUse() {
  const char* value = std::getenv(mark);
  return value && std::string(value) == "1";
}

SessionBus::SessionBus(Kind kind) {
  // An unset variable leaves the optional empty, so the destructor unsets it instead of writing
  // back an empty value.
  if (const char* value = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = value;
  if (const char* value = std::getenv(mark)) previousMark_ = value;
  const auto socket = dir_ / "bus";
  address_ = "unix:path=" + socket.string();
  if (kind == Kind::own) {
    // The daemon prints its address once it accepts connections.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("cannot start dbus-daemon: no pipe");
    const std::string listen = "--address=" + address_;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int quiet = ::open("/dev/null", O_WRONLY);
      ::dup2(quiet, 1), ::dup2(quiet, 2);
      if (ready[1] == 3)
        ::fcntl(3, F_SETFD, 0); // dup2 onto itself would keep close-on-exec
      else
        ::dup2(ready[1], 3);
      ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
               listen.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ready[1]);
    char first = 0;
    // The parent's write end is already closed, so if exec fails the child's exit gives EOF, read
    // returns 0, and the constructor throws instead of blocking.
    const bool started = ::read(ready[0], &first, 1) == 1;
    ::close(ready[0]);
    if (!started) throw std::runtime_error("dbus-daemon did not start");
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  // Kind::none clears the mark, because the socket it names never exists.
  if (kind == Kind::own)
    ::setenv(mark, "1", 1);
  else
    ::unsetenv(mark);
}

SessionBus::~SessionBus() {
  // The variables are restored before the daemon is stopped.
  restore("DBUS_SESSION_BUS_ADDRESS", previous_);
  restore(mark, previousMark_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

} // namespace ombrino::test
