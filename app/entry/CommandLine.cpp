/*
 * Shared command-line plumbing. It builds the CLI11 app with a version flag and at most one
 * subcommand, runs subcommand bodies under an exception guard, and parses the arguments. The
 * result is whatever exit code a subcommand callback stored, or nullopt if none ran.
 */
#include "app/entry/CommandLine.hpp"

#include <exception>
#include <iostream>
#include <sstream>

namespace ombrino::cli {

void addCommonOptions(CLI::App& command, CommonOptions& options, bool withRoot) {
  command.add_flag("--json", options.json, "Print JSON instead of plain text");
  if (withRoot) {
    command.add_option_function<std::string>(
        "--root", [&options](const std::string& dir) { options.root = std::filesystem::path(dir); },
        "Use another storage root instead of the user's own");
  }
}

// Precision 15 in the default float format prints 1.25 as "1.25" and 1920.0 as "1920", with no
// trailing zeros.
std::string decimal(double value) {
  std::ostringstream out;
  out.precision(15);
  out << value;
  return out.str();
}

int guarded(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    std::cerr << "ombrino: " << e.what() << "\n";
    return 1;
  }
}

std::unique_ptr<CLI::App> commandLine(const CommandSet& commands, std::optional<int>& exitCode) {
  auto app = std::make_unique<CLI::App>("Ombrino: screenshots of one region, sent to a tablet as a PDF for review.",
                                        "ombrino");
  app->set_version_flag("--version", std::string("ombrino ") + OMBRINO_VERSION);
  app->require_subcommand(0, 1);
  commands(*app, exitCode);
  return app;
}

std::optional<int> run(int argc, char** argv, const CommandSet& commands) {
  std::optional<int> exitCode;
  auto app = commandLine(commands, exitCode);
  try {
    app->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help, --version and invalid arguments as ParseError; exit() prints the
    // message and gives the matching exit code.
    return app->exit(e);
  }
  return exitCode;
}

} // namespace ombrino::cli
