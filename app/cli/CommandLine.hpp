#pragma once
#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ombrino::cli {

// Options every subcommand shares.
struct CommonOptions {
  bool json = false;
  std::optional<std::filesystem::path> root;  // --root: another storage root
};

// Adds --json and --root to a subcommand.
void addCommonOptions(CLI::App& command, CommonOptions& options, bool withRoot = true);

// A number with up to 15 significant digits and no trailing zeros: "1920", "1.25".
std::string decimal(double value);

// Runs a subcommand body: errors go to stderr and give exit code 1.
int guarded(const std::function<int()>& body);

// Parses and runs the command line. Returns std::nullopt when no subcommand was given
// (the caller then starts the menu-bar app), otherwise the exit code.
std::optional<int> run(int argc, char** argv);

} // namespace ombrino::cli
