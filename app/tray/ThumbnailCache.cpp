/*
 * Decodes PNG thumbnails at a requested pixel height on a two-thread pool and keeps them in a
 * QCache bounded by byte cost. The cache key joins the height and the path. A pending set ensures
 * each key is decoded once at a time. Results come back to the cache's thread through a queued
 * call, which stores them and emits thumbnailReady.
 */
#include "app/tray/ThumbnailCache.hpp"

#include <QImageReader>
#include <QMetaObject>

namespace ombrino {
namespace {

QImage decode(const QString& path, int pixelHeight) {
  QImageReader reader(path, "png");
  QSize size = reader.size();
  if (!size.isValid() || size.height() <= 0) return {};
  // Only the header is read here. A 1920 × 1080 file at 128 pixels high gives 1920 · 128 / 1080 =
  // 227 wide; the 64-bit product avoids overflow.
  int width = std::max(1, int(qint64(size.width()) * pixelHeight / size.height()));
  reader.setScaledSize(QSize(width, pixelHeight));
  QImage image = reader.read();
  return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// About 256 thumbnails of a wide screen region at 128 pixels high.
ThumbnailCache::ThumbnailCache(QObject* parent) : QObject(parent), images_(64 * 1024 * 1024) {
  pool_.setMaxThreadCount(2);
}

ThumbnailCache::~ThumbnailCache() { pool_.waitForDone(); }

QString ThumbnailCache::key(const QString& path, int pixelHeight) {
  // For example "128:" followed by the path.
  return QString::number(pixelHeight) + QLatin1Char(':') + path;
}

std::optional<QImage> ThumbnailCache::thumbnail(const QString& path, int pixelHeight) {
  QString k = key(path, pixelHeight);
  if (auto* image = images_.object(k)) return *image;
  if (pending_.contains(k)) return std::nullopt;
  pending_.insert(k);
  // The destructor waits for the pool, and a queued call dies with its context object.
  pool_.start([this, path, pixelHeight, k] {
    QImage image = decode(path, pixelHeight);
    QMetaObject::invokeMethod(
        this,
        [this, path, k, image = std::move(image)]() mutable {
          pending_.remove(k);
          // A failed decode costs 1, so its null image is cached too and is not decoded again
          // while it stays in the cache.
          qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes());
          images_.insert(k, new QImage(std::move(image)), cost);
          emit thumbnailReady(path);
        },
        Qt::QueuedConnection);
  });
  return std::nullopt;
}

void ThumbnailCache::waitForDecodes() { pool_.waitForDone(); }

} // namespace ombrino
