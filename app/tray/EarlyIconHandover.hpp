#pragma once
#include "core/base/RawFile.hpp"

#include <QImage>
#include <QObject>

#include <filesystem>
#include <optional>

namespace ombrino {

// The tray icon's part in the early icon the light entry docks while this program loads:
// it keeps a picture of the icon as drawn for the next start, and retires the early icon
// once its own icon has been drawn (or after a second at the latest). GUI
// thread only. The picture is a cache: written without a sync, and a torn one only means
// no early icon next time.
class EarlyIconHandover : public QObject {
public:
  explicit EarlyIconHandover(std::optional<std::filesystem::path> picture, QObject* parent = nullptr);

  // Holds the early icon's connection until this program's own icon is drawn.
  void adopt(RawFile::Descriptor earlyIcon);
  // This program's icon was painted: the early one goes once the paint has reached the tray.
  void iconDrawn();
  // This program's icon went to a tray over D-Bus, which never says when it is drawn: the
  // early one goes after a moment.
  void iconShownElsewhere();
  // Writes the picture when it differs from the last one written.
  void remember(const QImage& icon);

  bool holdsEarlyIcon() const { return earlyIcon_.valid(); }

private:
  void retire();

  std::optional<std::filesystem::path> picture_;
  RawFile::Descriptor earlyIcon_;
  QImage remembered_;
};

} // namespace ombrino
