#include "app/cli/CommandLine.hpp"
#include "app/tray/MenuBarApp.hpp"

int main(int argc, char** argv) {
  if (auto exitCode = ombrino::cli::run(argc, argv)) return *exitCode;
  return ombrino::runMenuBarApp(argc, argv);
}
