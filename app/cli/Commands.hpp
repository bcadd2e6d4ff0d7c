#pragma once
#include <CLI/CLI.hpp>

#include <optional>

namespace ombrino::cli {

// The full program's command line: every subcommand. std::nullopt means no subcommand was
// given (the caller then starts the menu-bar app).
std::optional<int> run(int argc, char** argv);

// Each family of subcommands lives in its own file (AppCommands.cpp holds the ones that
// reach the running app) and sets exitCode when it runs.
void registerCommands(CLI::App& app, std::optional<int>& exitCode);

void addSettingsCommand(CLI::App& app, std::optional<int>& exitCode);
void addSpoolCommand(CLI::App& app, std::optional<int>& exitCode);
void addComposeCommand(CLI::App& app, std::optional<int>& exitCode);
void addUpdateCommand(CLI::App& app, std::optional<int>& exitCode);
void addReturnsCommand(CLI::App& app, std::optional<int>& exitCode);
void addPickCommand(CLI::App& app, std::optional<int>& exitCode);
void addAppCommands(CLI::App& app, std::optional<int>& exitCode); // capture, pick-region, send, show, status

} // namespace ombrino::cli
