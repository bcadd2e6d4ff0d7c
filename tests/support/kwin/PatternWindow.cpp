// KWin paints no wallpaper: this frameless full-screen window shows a known picture in its
// place, pixel for pixel at scale 1, and prints "shown" once it has painted it.
//
//   kwin-pattern-window PICTURE.png
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>

namespace {

class PatternWindow : public QRasterWindow {
public:
  explicit PatternWindow(QImage picture) : picture_(std::move(picture)) {
    setFlag(Qt::FramelessWindowHint);
    setTitle("Ombrino test pattern");
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).drawImage(0, 0, picture_);
    if (!shown_) {
      shown_ = true;
      std::puts("shown");
      std::fflush(stdout);
    }
  }

private:
  QImage picture_;
  bool shown_ = false;
};

} // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QImage picture(argc == 2 ? argv[1] : "");
  if (picture.isNull()) {
    std::fprintf(stderr, "usage: kwin-pattern-window PICTURE.png\n");
    return 2;
  }
  PatternWindow window(picture);
  window.showFullScreen();
  return app.exec();
}
