#pragma once
#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrino::cli {

// Options every subcommand shares.
struct CommonOptions {
  bool json = false;
  std::optional<std::filesystem::path> root; // --root: another storage root
};

// Adds --json and --root to a subcommand.
void addCommonOptions(CLI::App& command, CommonOptions& options, bool withRoot = true);

// A number with up to 15 significant digits and no trailing zeros: "1920", "1.25".
std::string decimal(double value);

// Runs a subcommand body: errors go to stderr and give exit code 1.
int guarded(const std::function<int()>& body);

// Adds a set of subcommands; each sets exitCode when it runs.
using CommandSet = std::function<void(CLI::App& app, std::optional<int>& exitCode)>;

// The program's command line with the given subcommands, as `run` parses it; the manual
// page and the shell completions are written from it too.
std::unique_ptr<CLI::App> commandLine(const CommandSet& commands, std::optional<int>& exitCode);

// Parses and runs the command line with the given subcommands under the program's name,
// description and --version. Returns std::nullopt when no subcommand was given, otherwise
// the exit code.
std::optional<int> run(int argc, char** argv, const CommandSet& commands);

} // namespace ombrino::cli
