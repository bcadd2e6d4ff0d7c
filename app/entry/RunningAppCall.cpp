/*
 * Forwards a few subcommands to an already running instance over sd-bus without loading Qt.
 * askRunningApp finds the command in the table, checks its remaining arguments, opens the user
 * bus, confirms the name has an owner and makes one call. Any mismatch returns std::nullopt, so
 * the full program handles the command line. Bus, Message and Error release their sd-bus objects
 * on every return path.
 */
#include "app/entry/RunningAppCall.hpp"

#include "app/entry/DBusNames.hpp"

#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace ombrino {
namespace {

using namespace std::chrono_literals;

struct Command {
  std::string_view name;
  const char* method;
  std::chrono::microseconds timeout; // commands that may wait for the user get a long time
  bool withRoot, withJson;
};

// Any subcommand not listed here makes askRunningApp return std::nullopt.
constexpr Command commands[] = {
    {"capture", "Capture", 15min, true, true}, {"pick-region", "PickRegion", 15min, true, true},
    {"send", "Send", 15min, true, true},       {"show", "Show", 10s, false, false},
    {"status", "Status", 10s, false, true},
};

// The options the full program accepts for the command; anything else (help, a mistake)
// is left to it. A storage root does not matter while an application runs.
bool plainArguments(const Command& command, int argc, char** argv, bool& json) {
  // Arguments after the subcommand are checked one at a time. Accepted forms are --json where
  // allowed, --root with its value skipped, or --root=dir. "capture --root /tmp --json" passes.
  // "show --json" fails because show takes no --json, and so does a bare --root with no value
  // after it.
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (command.withJson && argument == "--json")
      json = true;
    else if (command.withRoot && argument == "--root" && i + 1 < argc)
      ++i;
    else if (!(command.withRoot && argument.starts_with("--root=")))
      return false;
  }
  return true;
}

struct Bus {
  sd_bus* bus = nullptr;
  ~Bus() { sd_bus_flush_close_unref(bus); }
};
struct Message {
  sd_bus_message* message = nullptr;
  ~Message() { sd_bus_message_unref(message); }
};
struct Error {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~Error() { sd_bus_error_free(&error); }
};

bool appIsRunning(sd_bus* bus) {
  Error error;
  Message reply;
  int owned = 0;
  // Asks the bus daemon's NameHasOwner; a failure to call it or to read the boolean counts as not
  // running.
  return sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                            "NameHasOwner", &error.error, &reply.message, "s", dbus::serviceName) >= 0 &&
         sd_bus_message_read(reply.message, "b", &owned) >= 0 && owned;
}

struct Reply {
  bool ok = false;
  std::string text; // the answer, or the error's message
};

// An application that has claimed its name but not yet exported its object is given a moment.
Reply call(sd_bus* bus, const Command& command) {
  for (int attempt = 0;; ++attempt) {
    Message request, reply;
    Error error;
    if (sd_bus_message_new_method_call(bus, &request.message, dbus::serviceName, dbus::objectPath, dbus::interfaceName,
                                       command.method) < 0)
      return {false, "cannot call the running Ombrino"};
    // sd_bus_call takes its timeout in microseconds, which is the unit Command stores: 15min
    // becomes 900000000.
    const int result =
        sd_bus_call(bus, request.message, uint64_t(command.timeout.count()), &error.error, &reply.message);
    if (result >= 0) {
      const char* text = nullptr;
      // A reply without a body, such as Show's, leaves text null and yields an empty string.
      if (sd_bus_message_peek_type(reply.message, nullptr, nullptr) > 0) sd_bus_message_read(reply.message, "s", &text);
      return {true, text ? text : ""};
    }
    const bool starting = sd_bus_error_has_name(&error.error, SD_BUS_ERROR_UNKNOWN_OBJECT) ||
                          sd_bus_error_has_name(&error.error, SD_BUS_ERROR_UNKNOWN_METHOD);
    // UnknownObject and UnknownMethod are retried every 100 ms for up to 50 retries. When the
    // error carries no message, the text falls back to strerror of the negated return code.
    if (!starting || attempt >= 50) return {false, error.error.message ? error.error.message : std::strerror(-result)};
    std::this_thread::sleep_for(100ms);
  }
}

} // namespace

std::optional<int> askRunningApp(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const Command* command = nullptr;
  for (const auto& c : commands)
    if (c.name == argv[1]) command = &c;
  bool json = false;
  if (!command || !plainArguments(*command, argc, argv, json)) return std::nullopt;

  Bus bus;
  if (sd_bus_open_user(&bus.bus) < 0 || !appIsRunning(bus.bus)) return std::nullopt;
  const Reply reply = call(bus.bus, *command);
  return command->name == "status" ? printAppStatus(reply.ok, reply.text, json) : printAppReply(reply.ok, reply.text);
}

int printAppReply(bool ok, const std::string& text) {
  if (ok) {
    if (!text.empty()) std::cout << text << "\n";
    return 0;
  }
  std::cerr << "ombrino: " << text << "\n";
  return 1;
}

int printAppStatus(bool ok, const std::string& text, bool json) {
  if (!ok || json) return printAppReply(ok, text);
  // Parsed without exceptions: malformed text gives a discarded value, every field then reads as
  // null, and the output falls back to "Ready." with zero counts.
  const auto state = nlohmann::json::parse(text, nullptr, false);
  const auto field = [&](const char* key) {
    return state.is_object() && state.contains(key) ? state[key] : nlohmann::json();
  };
  const auto line = field("statusLine"), count = field("captureCount"), returns = field("commentedReturns");
  std::cout << (line.is_string() && !line.get<std::string>().empty() ? line.get<std::string>() : "Ready.") << "\n"
            << (count.is_number() ? count.get<int64_t>() : 0) << " captures in the open session; "
            << (returns.is_array() ? returns.size() : 0) << " commented returns\n";
  return 0;
}

} // namespace ombrino
