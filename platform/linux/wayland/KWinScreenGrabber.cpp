/*
 * Captures a region through KWin's CaptureArea call and switches to PortalScreenGrabber for good
 * once KWin answers NoAuthorized. grab turns the source rectangle into an area of KWin's logical
 * layout, passes KWin the write end of a pipe, and drains the read end on a second thread while
 * the blocking call runs. It then checks the reply's description against the bytes received before
 * wrapping them in a QImage.
 */
#include "platform/linux/wayland/KWinScreenGrabber.hpp"

#include "platform/linux/MonitorDisplays.hpp"
#include "platform/linux/wayland/DesktopPortal.hpp"
#include "platform/linux/wayland/RegionCut.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QImage>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <thread>

namespace ombrino {

namespace {

const QString kwinService = "org.kde.KWin.ScreenShot2";
const QString kwinPath = "/org/kde/KWin/ScreenShot2";
const QString kwinInterface = "org.kde.KWin.ScreenShot2";
const QString notAuthorised = "org.kde.KWin.ScreenShot2.Error.NoAuthorized";
constexpr int callTimeoutMs = 10'000;

// Owns one descriptor and closes it at most once; reset lets the write end be closed early.
class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

// Everything written to the pipe until its last writer closes it.
QByteArray drain(int fd) {
  QByteArray bytes;
  char chunk[65536];
  for (;;) {
    // A zero count is end of file; any error other than EINTR also ends the loop, returning
    // whatever arrived so far.
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0)
      bytes.append(chunk, n);
    else if (n == 0 || errno != EINTR)
      return bytes;
  }
}

} // namespace

bool KWinScreenGrabber::offered() {
  DesktopPortal::PrivateBus bus;
  auto* names = bus.connection().interface();
  return names && names->isServiceRegistered(kwinService).value();
}

// Granted unless KWin has refused this program, in which case the portal's answer counts.
bool KWinScreenGrabber::isScreenRecordingGranted() { return !unauthorised_ || portal_.isScreenRecordingGranted(); }

std::string KWinScreenGrabber::permissionAdvice() {
  if (unauthorised_)
    return "KWin takes screenshots only for applications whose desktop file lists org.kde.KWin.ScreenShot2; "
           "Ombrino's is not installed for this program, so its screenshots go through the desktop portal. " +
           portal_.permissionAdvice();
  return "KDE Plasma allows Ombrino to take screenshots: the permission is granted.";
}

std::vector<ShareableDisplay> KWinScreenGrabber::shareableDisplays() {
  std::vector<ShareableDisplay> out;
  for (const auto& m : displays_.monitors()) out.push_back({m.displayID, m.frame});
  return out;
}

RgbImage KWinScreenGrabber::grab(uint32_t displayID, const Rect& sourceRect, int64_t width, int64_t height) {
  if (unauthorised_) return portal_.grab(displayID, sourceRect, width, height);
  const auto cut = cutRegion(displays_.monitors(), displayID, sourceRect, width, height);
  // In KWin's logical layout, where native holds the output's position.
  const auto left = int(std::lround(cut.display.native.x + cut.x0)),
             top = int(std::lround(cut.display.native.y + cut.y0));
  const auto areaWidth = uint(std::lround(cut.x1 - cut.x0)), areaHeight = uint(std::lround(cut.y1 - cut.y0));

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error(std::string("no pipe: ") + std::strerror(errno));
  Fd readEnd(ends[0]), writeEnd(ends[1]);
  // KWin writes after it answers, from a thread of its own; read as it comes.
  QByteArray bytes;
  std::thread reader([&] { bytes = drain(readEnd.get()); });
  QDBusMessage reply;
  {
    auto call = QDBusMessage::createMethodCall(kwinService, kwinPath, kwinInterface, "CaptureArea");
    call << left << top << areaWidth << areaHeight
         << QVariantMap{{"include-cursor", false}, {"native-resolution", true}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(writeEnd.get()));
    // The QDBusUnixFileDescriptor holds its own duplicate, so the local write end can close now;
    // kept open, it would stop drain from ever seeing end of file.
    writeEnd.reset();
    DesktopPortal::PrivateBus bus;
    // A private connection for this one call, blocking up to ten seconds while the reader thread
    // keeps draining.
    reply = bus.connection().call(call, QDBus::Block, callTimeoutMs);
  } // the message's copy of the write end closes here: the reader sees the end once KWin's does
  reader.join();

  // The refusal is kept in the atomic flag, so later grabs on any thread go straight to the
  // portal, and this grab is retried there.
  if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == notAuthorised) {
    unauthorised_ = true;
    return portal_.grab(displayID, sourceRect, width, height);
  }
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    throw std::runtime_error("KWin took no screenshot: " + reply.errorMessage().toStdString());
  const auto results = qdbus_cast<QVariantMap>(reply.arguments().at(0));
  const int w = results.value("width").toInt(), h = results.value("height").toInt();
  const auto stride = results.value("stride").toLongLong();
  const auto format = QImage::Format(results.value("format").toInt());
  // What came over the pipe must hold every row the answer describes.
  if (results.value("type").toString() != "raw" || w < 1 || h < 1 || format <= QImage::Format_Invalid ||
      format >= QImage::NImageFormats || stride * 8 < qlonglong(w) * QImage::toPixelFormat(format).bitsPerPixel() ||
      bytes.size() < stride * h)
    throw std::runtime_error("KWin's screenshot cannot be read");
  // The QImage borrows bytes without copying, and the checks above guarantee stride times h bytes:
  // width 1920 at 32 bits per pixel needs a stride of at least 7680, since 7680 * 8 = 1920 * 32.
  return rgbImageOf(QImage(reinterpret_cast<const uchar*>(bytes.constData()), w, h, qsizetype(stride), format), cut);
}

} // namespace ombrino
