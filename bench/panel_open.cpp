// Time from a click on the tray icon (its press reaching the app) to the first paint of the panel holding a 100-capture
// session, median of 20, under Xvfb with a real tray host (trayer). The peer is the plainest
// popup Qt has, a QMenu of eleven items opened by a click on a second icon in the same tray.
#include "app/tray/TrayPresence.hpp"
#include "tests/support/QtXvfbEnvironment.hpp"
#include "tests/support/RecordingCommands.hpp"
#include "tests/ui/TrayHost.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using ombrino::test::processEventsUntil;
using ombrino::test::settle;

// Records when the press reaches a window of ours (the tray icon's, before any handler runs)
// and when the opened window has painted: its paint event, then the rest of that same repaint.
struct PaintWatch : QObject {
  QWidget* window = nullptr;
  std::optional<Clock::time_point> pressedAt, paintedAt;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && watched != window && !pressedAt)
      pressedAt = Clock::now();
    if (event->type() == QEvent::Paint && watched == window && pressedAt && !paintedAt)
      QTimer::singleShot(0, this, [this] {
        if (!paintedAt) paintedAt = Clock::now();
      });
    return false;
  }
};

// Median seconds from the click on the icon to the first paint of the window it opens.
double clickToPaint(const QRect& icon, QWidget& window, PaintWatch& watch) {
  std::vector<double> times;
  watch.window = &window;
  QApplication::instance()->installEventFilter(&watch);
  std::string click =
      "xdotool mousemove " + std::to_string(icon.center().x()) + " " + std::to_string(icon.center().y()) + " click 1";
  for (int i = 0; i < 20; ++i) {
    window.hide();
    settle(400);
    watch.pressedAt.reset();
    watch.paintedAt.reset();
    if (std::system(click.c_str()) != 0) return -1;
    if (!processEventsUntil([&] { return watch.paintedAt.has_value(); }, 5000)) return -1;
    times.push_back(std::chrono::duration<double>(*watch.paintedAt - *watch.pressedAt).count());
  }
  QApplication::instance()->removeEventFilter(&watch);
  window.hide();
  std::sort(times.begin(), times.end());
  return (times[9] + times[10]) / 2;
}

} // namespace

int main(int argc, char** argv) {
  bool markdown = argc > 1 && std::strcmp(argv[1], "--markdown") == 0;
  ombrino::test::XvfbServer server(1280, 800);
  ombrino::test::TrayHost tray;
  qputenv("QT_QPA_PLATFORM", "xcb");
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  // A session of 100 captures whose PNGs are on disk, as a long day of captures leaves it.
  auto spool = std::filesystem::temp_directory_path() / ("ombrino-bench-panel-" + std::to_string(getpid()));
  ombrino::CaptureSession session;
  session.id = ombrino::Uuid::random();
  std::filesystem::create_directories(spool / session.id.text());
  QImage picture(1440, 900, QImage::Format_RGB32);
  for (int i = 1; i <= 100; ++i) {
    picture.fill(QColor::fromHsv((i * 37) % 360, 120, 220));
    auto name = "capture-" + std::to_string(i) + ".png";
    picture.save(QString::fromStdString((spool / session.id.text() / name).string()));
    session.captures.push_back(ombrino::Capture{ombrino::Uuid::random(), i, name, 1440, 900, 1.0, ombrino::Instant{}});
  }
  ombrino::AppModel model;
  ombrino::RecordingCommands commands;
  model.setRegion(ombrino::CaptureRegion{1, ombrino::Rect{0, 0, 1440, 900}, 1.0});
  model.setSession(session);

  int status = 1;
  if (processEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000)) {
    ombrino::TrayPresence presence(
        model, commands, {[] { return std::vector<ombrino::Screen>{}; }, [&] { return std::optional(spool); }});
    presence.show();
    QRect ourIcon = ombrino::test::settledIconGeometry(presence.tray());

    PaintWatch ourWatch, peerWatch;
    double ours = clickToPaint(ourIcon, presence.panel(), ourWatch);
    // The same icon and click now open the peer instead of the panel.
    QMenu peerMenu;
    for (int i = 0; i < 11; ++i) peerMenu.addAction(QString("Action %1").arg(i));
    auto& icon = presence.tray().systemTrayIcon();
    QObject::disconnect(&icon, &QSystemTrayIcon::activated, nullptr, nullptr);
    QObject::connect(&icon, &QSystemTrayIcon::activated, [&](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger) peerMenu.popup(ourIcon.bottomLeft());
    });
    double peer = clickToPaint(ourIcon, peerMenu, peerWatch);
    if (ours > 0 && peer > 0) {
      if (markdown)
        std::printf("| panel open, 100 captures (click to first paint, median of 20) | %.4f s | %.4f s (QMenu of 11 "
                    "items) | %.2f | <= 0.100 s |\n",
                    ours, peer, ours / peer);
      else
        std::printf("panel open, 100 captures\n  ours: %.4f s\n  peer (QMenu of 11 items): %.4f s\n  ratio ours / "
                    "peer: %.2f (goal <= 0.100 s)\n",
                    ours, peer, ours / peer);
      status = 0;
    } else {
      std::fprintf(stderr, "bench_panel_open: a click opened nothing\n");
    }
  } else {
    std::fprintf(stderr, "bench_panel_open: no tray host\n");
  }
  std::filesystem::remove_all(spool);
  return status;
}
