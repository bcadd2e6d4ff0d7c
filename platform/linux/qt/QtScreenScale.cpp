/*
 * Maps a monitor's name, output name and native geometry to a QScreen and its device-pixel ratio.
 * On the GUI thread the live screen list is searched directly, and track keeps a mutex-guarded
 * copy of each screen's name, geometry and ratio current through Qt's screen signals; other
 * threads search that copy. Before tracking has started, a worker asks the GUI thread once, and
 * that call starts it.
 */
#include "platform/linux/qt/QtScreenScale.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include <optional>

namespace ombrino {
namespace {

using ScreenFacts = QtScreenScale::ScreenFacts;

// Keeps Qt's order, so an index into the result also indexes the QScreen list it was built from.
std::vector<ScreenFacts> factsOf(const QList<QScreen*>& screens) {
  std::vector<ScreenFacts> facts;
  for (QScreen* screen : screens)
    facts.push_back({screen->name().toStdString(), screen->geometry(), screen->devicePixelRatio()});
  return facts;
}

// Qt lists the primary screen first.
std::optional<size_t> indexShowing(const std::vector<ScreenFacts>& screens, const std::string& name,
                                   const std::string& outputName, const Rect& nativeGeometry, bool primary) {
  for (size_t i = 0; i < screens.size(); ++i) {
    const auto& screenName = screens[i].name;
    // An empty Qt name never matches, so an empty name or outputName cannot pick an unnamed
    // screen.
    if (!screenName.empty() && (screenName == name || screenName == outputName)) return i;
  }
  // Qt keeps a screen's top-left in device pixels when it scales screens one by one.
  for (size_t i = 0; i < screens.size(); ++i) {
    const QRect& g = screens[i].geometry;
    double ratio = screens[i].ratio;
    // A screen at logical x 960 with ratio 2 matches a native x of 1920 through the scaled test.
    if ((g.x() == nativeGeometry.x && g.y() == nativeGeometry.y) ||
        (g.x() * ratio == nativeGeometry.x && g.y() * ratio == nativeGeometry.y))
      return i;
  }
  // With no name or position match, the primary monitor falls back to the first screen.
  if (primary && !screens.empty()) return 0;
  return std::nullopt;
}

QGuiApplication* guiApp() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()); }

} // namespace

QScreen* qtScreenShowing(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                         bool primary) {
  if (!guiApp()) return nullptr;
  const auto screens = QGuiApplication::screens();
  auto index = indexShowing(factsOf(screens), name, outputName, nativeGeometry, primary);
  return index ? screens[qsizetype(*index)] : nullptr;
}

QtScreenScale::QtScreenScale() {
  // Tracking starts here only on the GUI thread; otherwise the first scaleFor call, direct or
  // queued, starts it there.
  if (auto* app = guiApp(); app && QThread::currentThread() == app->thread()) track();
}

QtScreenScale::~QtScreenScale() = default;

void QtScreenScale::refresh() {
  auto facts = factsOf(QGuiApplication::screens());
  std::lock_guard lock(mutex_);
  screens_ = std::move(facts);
}

void QtScreenScale::track() {
  // Runs once: every connection uses context_ as its context, so they are all broken when it is
  // destroyed.
  if (context_) return;
  context_ = std::make_unique<QObject>();
  auto* app = guiApp();
  auto follow = [this](QScreen* screen) {
    QObject::connect(screen, &QScreen::geometryChanged, context_.get(), [this] { refresh(); });
    QObject::connect(screen, &QScreen::logicalDotsPerInchChanged, context_.get(), [this] { refresh(); });
  };
  for (QScreen* screen : QGuiApplication::screens()) follow(screen);
  QObject::connect(app, &QGuiApplication::screenAdded, context_.get(), [this, follow](QScreen* screen) {
    follow(screen);
    refresh();
  });
  QObject::connect(app, &QGuiApplication::screenRemoved, context_.get(), [this] { refresh(); });
  QObject::connect(app, &QGuiApplication::primaryScreenChanged, context_.get(), [this] { refresh(); });
  refresh();
  std::lock_guard lock(mutex_);
  // Set only after the first refresh, so a worker that sees it true always finds a filled copy.
  tracking_ = true;
}

double QtScreenScale::scaleFor(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                               bool primary) {
  auto* app = guiApp();
  if (!app) return 1.0;
  if (QThread::currentThread() == app->thread()) {
    track();
    QScreen* screen = qtScreenShowing(name, outputName, nativeGeometry, primary);
    return screen ? screen->devicePixelRatio() : 1.0;
  }
  {
    std::lock_guard lock(mutex_);
    if (tracking_) {
      auto index = indexShowing(screens_, name, outputName, nativeGeometry, primary);
      return index ? screens_[*index].ratio : 1.0;
    }
  }
  // Never used on the GUI thread yet: ask it once and keep following from then on.
  double scale = 1.0;
  // Blocks this worker until the GUI thread has run the lambda, which is why capturing scale and
  // the arguments by reference holds.
  QMetaObject::invokeMethod(
      app,
      [&] {
        track();
        QScreen* screen = qtScreenShowing(name, outputName, nativeGeometry, primary);
        scale = screen ? screen->devicePixelRatio() : 1.0;
      },
      Qt::BlockingQueuedConnection);
  return scale;
}

} // namespace ombrino
