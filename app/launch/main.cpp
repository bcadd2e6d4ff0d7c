#include "app/cli/CommandLine.hpp"
#include "app/launch/Application.hpp"

int main(int argc, char** argv) {
  if (auto exitCode = ombrino::cli::run(argc, argv)) return *exitCode;
  return ombrino::runApplication(argc, argv);
}
