// Prints the device-pixel ratio Qt gives each screen of $DISPLAY, so a test can ask Qt
// itself under a given environment.
#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  for (QScreen* screen : QGuiApplication::screens()) std::printf("%g ", screen->devicePixelRatio());
  std::printf("\n");
}
