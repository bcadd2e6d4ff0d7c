#pragma once
#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <optional>

namespace ombrino {

// Session thumbnails, decoded off the GUI thread at the height they are shown and kept,
// so that a long session scrolls without decoding on the GUI thread. Captures never change
// once written, so a file's path is its key. GUI thread only.
class ThumbnailCache : public QObject {
  Q_OBJECT
public:
  explicit ThumbnailCache(QObject* parent = nullptr);
  ~ThumbnailCache() override;

  // The thumbnail when it is decoded: a null image for a file that could not be read.
  // Without one yet, a decode at that pixel height starts and thumbnailReady follows.
  std::optional<QImage> thumbnail(const QString& path, int pixelHeight);
  // Waits for the decodes under way (tests, benchmarks).
  void waitForDecodes();

signals:
  void thumbnailReady(const QString& path);

private:
  static QString key(const QString& path, int pixelHeight);

  QThreadPool pool_;
  QCache<QString, QImage> images_;
  QSet<QString> pending_;
};

} // namespace ombrino
