/*
 * Holds the early-icon descriptor handed over at start-up until this program's own icon is
 * visible, then closes it. It also caches a PNG of the drawn icon for the next start. adopt stores
 * the descriptor and arms a one-second deadline; iconDrawn and iconShownElsewhere schedule an
 * earlier retire. remember writes the picture to a ".partial" file and renames it into place.
 */
#include "app/tray/EarlyIconHandover.hpp"

#include "core/ports/Log.hpp"

#include <QBuffer>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ombrino {

namespace {
constexpr int longestHold = 1000;       // ms
constexpr int holdForAnotherTray = 250; // ms, for a StatusNotifierItem host to show the icon
} // namespace

EarlyIconHandover::EarlyIconHandover(std::optional<std::filesystem::path> picture, QObject* parent)
    : QObject(parent), picture_(std::move(picture)) {}

void EarlyIconHandover::adopt(RawFile::Descriptor earlyIcon) {
  earlyIcon_ = std::move(earlyIcon);
  if (earlyIcon_.valid()) QTimer::singleShot(longestHold, this, &EarlyIconHandover::retire);
}

void EarlyIconHandover::iconDrawn() {
  // A zero delay runs retire from the event loop after the current paint returns, not inside it.
  if (earlyIcon_.valid()) QTimer::singleShot(0, this, &EarlyIconHandover::retire);
}

void EarlyIconHandover::iconShownElsewhere() {
  if (earlyIcon_.valid()) QTimer::singleShot(holdForAnotherTray, this, &EarlyIconHandover::retire);
}

void EarlyIconHandover::retire() { earlyIcon_.close(); }

void EarlyIconHandover::remember(const QImage& icon) {
  // Nothing is written without a target path, for a null image, or for the image last written
  // successfully.
  if (!picture_ || icon.isNull() || icon == remembered_) return;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!icon.save(&buffer, "PNG")) return;
  const auto& file = *picture_;
  auto partial = file;
  partial += ".partial";
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // O_NOFOLLOW refuses a symbolic link at the partial path; O_TRUNC discards any leftover partial
  // file.
  RawFile::Descriptor out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  // Errors travel as errno values with 0 meaning success, so the first failing step decides what
  // is logged.
  int error = out.valid() ? RawFile::writeAll(out.get(), png.constData(), size_t(png.size())) : errno;
  if (error == 0) error = out.close();
  // The rename swaps the finished file in whole, so a reader sees either the old picture or the
  // new one.
  if (error == 0 && ::rename(partial.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    Log::info("ui", "Could not keep the tray icon's picture at " + file.string() + ": " + RawFile::errorText(error));
    ::unlink(partial.c_str());
    return;
  }
  // Updated only after success, so a failed write is attempted again when the same image arrives
  // next time.
  remembered_ = icon;
}

} // namespace ombrino
