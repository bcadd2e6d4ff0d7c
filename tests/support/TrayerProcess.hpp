#pragma once
// A real tray host (trayer, XEmbed) along the top edge of the current DISPLAY, as long as
// the object lives. Header-only and free of Qt.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrino::test {

class TrayerProcess {
public:
  TrayerProcess() {
    pid_ = fork();
    if (pid_ == 0) {
      execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
             "--SetDockType", "true", "--transparent", "false", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TrayerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  TrayerProcess(const TrayerProcess&) = delete;
  TrayerProcess& operator=(const TrayerProcess&) = delete;

private:
  pid_t pid_ = -1;
};

} // namespace ombrino::test
