// Stands in for the application at relaunch: starts the relaunch shell, notes the
// moment it exits, then exits.
#include "platform/linux/UpdateInstaller.hpp"

#include <chrono>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  if (!ombrino::UpdateInstaller::startRelaunch(argv[1])) return 1;
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  std::ofstream(argv[2]) << now.count() << "\n";
  return 0;
}
