/*
 * Registers the subcommands that reach the running Ombrino over D-Bus. capture, pick-region and
 * send do the work in this process when no app answers, while show and status only report. Each
 * command makes a BusClient first, so a QCoreApplication exists before any bus call. runCommand
 * then either forwards the method name with the long timeout, or drops the bus connection and the
 * application object before it hands off to runHeadless. Every callback writes its result into the
 * shared exitCode through guarded.
 */
#include "app/cli/Commands.hpp"
#include "app/dbus/DBusClient.hpp"
#include "app/entry/CommandLine.hpp"
#include "app/entry/RunningAppCall.hpp"
#include "app/launch/HeadlessCommands.hpp"

#include <QCoreApplication>
#include <QDBusConnection>

#include <iostream>
#include <memory>

namespace ombrino::cli {
namespace {

using namespace std::chrono_literals;

// Commands that may wait for the user (the picker, the device chooser) get a long time.
constexpr auto interactiveTimeout = std::chrono::milliseconds(15min);
// Show and Status do not wait for the user, so they get 10 seconds instead of the 15 minutes
// above.
constexpr auto quickTimeout = std::chrono::milliseconds(10s);

// QtDBus needs an application object. It stays for the process's life (QtDBus's own
// teardown does not survive losing it) unless the headless fallback needs its own.
struct BusClient {
  static QCoreApplication* application() {
    static int argc = 1;
    static char name[] = "ombrino";
    static char* argv[] = {name, nullptr};
    // The object is created only when none exists, so a second BusClient in the same process
    // reuses it. argc and argv are static because QCoreApplication needs them to stay valid for
    // its whole life.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    return QCoreApplication::instance();
  }
  BusClient() { application(); }
};

int print(const dbus::AppReply& reply) { return printAppReply(reply.ok, reply.text.toStdString()); }

const char* const notRunning = "Ombrino is not running.";

// Asks the running app; without one, does the work here under the storage-root lock.
int runCommand(const char* method, HeadlessCommand headless, const CommonOptions& options) {
  BusClient client;
  // A running app gets the D-Bus method name, e.g. "Capture", with the interactive timeout, since
  // the call may open the picker.
  if (dbus::appIsRunning()) return print(dbus::callApp(method, interactiveTimeout));
  // The bus connection is dropped before the application object is deleted, so the headless path
  // starts with no QCoreApplication and is free to make its own.
  QDBusConnection::disconnectFromBus(QDBusConnection::sessionBus().name());
  delete QCoreApplication::instance();
  return runHeadless(headless, options.root);
}

} // namespace

void addAppCommands(CLI::App& app, std::optional<int>& exitCode) {
  struct Entry {
    const char* name;
    const char* method;
    HeadlessCommand headless;
    const char* help;
  };
  // Each entry pairs a subcommand name with the D-Bus method sent to a running app and the
  // headless command used when none runs.
  for (const Entry& entry : {
           Entry{"capture", "Capture", HeadlessCommand::capture,
                 "Capture the remembered region into the open session (the picker first when there is none)"},
           Entry{"pick-region", "PickRegion", HeadlessCommand::pickRegion, "Pick and remember the region to capture"},
           Entry{"send", "Send", HeadlessCommand::send,
                 "Send the open session as a PDF by the chosen transport, then archive it"},
       }) {
    // Held by shared_ptr so that the parsed values outlive this function and the callback can
    // still read them.
    auto options = std::make_shared<CommonOptions>();
    auto* command = app.add_subcommand(entry.name, std::string(entry.help) +
                                                       "; asks the running Ombrino, or works alone when none runs");
    addCommonOptions(*command, *options);
    // entry is copied into the lambda because the loop's temporary list is gone by the time the
    // callback runs; exitCode is taken by reference.
    command->callback([entry, options, &exitCode] {
      exitCode = guarded([&] { return runCommand(entry.method, entry.headless, *options); });
    });
  }

  auto* show = app.add_subcommand("show", "Show the running Ombrino's panel");
  show->callback([&exitCode] {
    exitCode = guarded([] {
      BusClient client;
      if (!dbus::appIsRunning()) {
        std::cerr << "ombrino: " << notRunning << "\n";
        return 1;
      }
      return print(dbus::callApp("Show", quickTimeout));
    });
  });

  auto statusOptions = std::make_shared<CommonOptions>();
  auto* status = app.add_subcommand("status", "Print the running Ombrino's status line, session and returns");
  addCommonOptions(*status, *statusOptions, /*withRoot=*/false);
  status->callback([statusOptions, &exitCode] {
    exitCode = guarded([&] {
      BusClient client;
      if (!dbus::appIsRunning()) {
        if (statusOptions->json)
          std::cout << R"({"running":false})"
                    << "\n";
        std::cerr << "ombrino: " << notRunning << "\n";
        // When the app is not running, status exits with code 3, unlike show's 1. With --json,
        // stdout still gets a {"running":false} object before the notice goes to stderr.
        return 3;
      }
      const auto reply = dbus::callApp("Status", quickTimeout);
      return printAppStatus(reply.ok, reply.text.toStdString(), statusOptions->json);
    });
  });
}

} // namespace ombrino::cli
