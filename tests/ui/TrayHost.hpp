#pragma once
// A real tray host (trayer, XEmbed) along the top edge of the current DISPLAY, and the
// wait for an icon to settle in it. Header-only: the support library does not link Qt.
#include "app/tray/TrayIcon.hpp"
#include "tests/support/QtXvfbEnvironment.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace ombrino::test {

// Runs trayer, right-aligned on the top edge, as long as it lives.
class TrayHost {
public:
  TrayHost() {
    pid_ = fork();
    if (pid_ == 0) {
      execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
             "--SetDockType", "true", "--transparent", "false", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TrayHost() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;

private:
  pid_t pid_ = -1;
};

// The tray grows to take an icon in: its place once it stays put inside the screen; an
// invalid rectangle when it does not settle.
inline QRect settledIconGeometry(const TrayIcon& icon, int timeoutMs = 10000) {
  QRect screen = QGuiApplication::primaryScreen()->geometry();
  QRect last;
  bool settled = processEventsUntil(
      [&] {
        QRect now = icon.iconGeometry();
        bool same = now == last && screen.contains(now);
        last = now;
        if (!same) settle(200);
        return same;
      },
      timeoutMs);
  return settled ? last : QRect();
}

} // namespace ombrino::test
