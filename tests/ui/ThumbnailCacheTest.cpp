// Thumbnails arrive later, at the asked height with the aspect kept; a file that cannot be
// read becomes a null image (the grey placeholder), and a second ask is served from memory.
#include "app/tray/ThumbnailCache.hpp"
#include "tests/support/TempDir.hpp"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace ombrino {
namespace {

TEST(ThumbnailCache, DecodesLaterAtTheAskedHeightOrGivesAPlaceholder) {
  test::TempDir folder;
  QImage picture(600, 300, QImage::Format_RGB32);
  picture.fill(Qt::darkCyan);
  QString good = QString::fromStdString((folder / "good.png").string());
  ASSERT_TRUE(picture.save(good));
  test::writeFile(folder / "broken.png", "\x89PNG\r\n\x1a\nnot really");
  struct Case {
    QString path;
    QSize expected; // 0 x 0 for the placeholder
  } cases[] = {
      {good, QSize(256, 128)},
      {QString::fromStdString((folder / "broken.png").string()), QSize(0, 0)},
      {QString::fromStdString((folder / "missing.png").string()), QSize(0, 0)},
  };
  ThumbnailCache cache;
  QSignalSpy ready(&cache, &ThumbnailCache::thumbnailReady);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    EXPECT_FALSE(cache.thumbnail(c.path, 128).has_value()); // never decoded on the asking thread
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.thumbnail(c.path, 128).has_value(); }, 5000));
    auto image = cache.thumbnail(c.path, 128);
    EXPECT_EQ(image->size(), c.expected);
    EXPECT_EQ(image->isNull(), c.expected.isEmpty());
  }
  EXPECT_EQ(ready.count(), 3); // one decode each, however often asked
}

} // namespace
} // namespace ombrino
