// The app's side of the early tray icon: when the early icon's connection is let go, and
// the picture kept for the next start.
#include "app/tray/EarlyIconHandover.hpp"
#include "tests/support/TempDir.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace ombrino {
namespace {

namespace fs = std::filesystem;

void runLoopFor(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The early icon's connection, seen from the X server's end: closed or not.
struct EarlyIcon {
  EarlyIcon() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
  ~EarlyIcon() { ::close(ends[1]); }
  RawFile::Descriptor held() { return RawFile::Descriptor(ends[0]); }
  bool gone() const {
    pollfd ready{ends[1], POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLIN | POLLHUP));
  }
  int ends[2] = {-1, -1};
};

TEST(EarlyIconHandover, LetsTheEarlyIconGoOnceTheOwnIconIsShown) {
  struct Case {
    const char* name;
    std::function<void(EarlyIconHandover&)> shown;
    int stillThereAt, goneBy; // ms
  };
  const Case cases[] = {
      {"drawn in an XEmbed tray", [](EarlyIconHandover& h) { h.iconDrawn(); }, 0, 100},
      {"sent to a tray over D-Bus", [](EarlyIconHandover& h) { h.iconShownElsewhere(); }, 150, 500},
      {"never said", [](EarlyIconHandover&) {}, 800, 1300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EarlyIcon early;
    EarlyIconHandover handover(std::nullopt);
    handover.adopt(early.held());
    c.shown(handover);
    runLoopFor(c.stillThereAt);
    EXPECT_FALSE(early.gone());
    runLoopFor(c.goneBy - c.stillThereAt);
    EXPECT_TRUE(early.gone());
    EXPECT_FALSE(handover.holdsEarlyIcon());
  }
}

TEST(EarlyIconHandover, KeepsThePictureOnlyWhenItChanges) {
  test::TempDir dir;
  const fs::path picture = dir / "cache" / "ombrino" / "tray-icon.png";
  EarlyIconHandover handover(picture);
  QImage red(22, 22, QImage::Format_ARGB32_Premultiplied), blue = red;
  red.fill(Qt::red), blue.fill(Qt::blue);

  handover.remember(red);
  ASSERT_TRUE(fs::exists(picture));
  EXPECT_EQ(QImage(QString::fromStdString(picture.string())).convertToFormat(red.format()), red);
  fs::remove(picture);
  handover.remember(red); // unchanged: not written again
  EXPECT_FALSE(fs::exists(picture));
  handover.remember(blue);
  EXPECT_EQ(QImage(QString::fromStdString(picture.string())).convertToFormat(blue.format()), blue);
  EXPECT_FALSE(fs::exists(picture.string() + ".partial"));

  // A place it cannot be written is no error: there is just no picture.
  test::writeFile(dir / "file", "");
  EarlyIconHandover blocked(dir / "file" / "tray-icon.png");
  blocked.remember(red);
  EXPECT_FALSE(fs::exists(dir / "file" / "tray-icon.png"));
}

} // namespace
} // namespace ombrino
