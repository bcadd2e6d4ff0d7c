#pragma once
#include "platform/linux/ScreenScaleProvider.hpp"

#include <QRect>

#include <memory>
#include <mutex>
#include <vector>

class QObject;
class QScreen;

namespace ombrino {

// The QScreen that shows a monitor: by name, then by position; the primary screen for the
// primary monitor. Null when none matches or no QGuiApplication exists. GUI thread only.
QScreen* qtScreenShowing(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                         bool primary);

// The device-pixel ratio Qt gives the matching QScreen, so the capture agrees with what the
// application draws. 1.0 while no QGuiApplication exists.
// Worker threads read a copy of the screens that the GUI thread keeps current, so a capture
// never waits on the GUI thread (which may itself be waiting for workers, at quit).
class QtScreenScale final : public ScreenScaleProvider {
public:
  QtScreenScale();
  ~QtScreenScale() override;
  double scaleFor(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                  bool primary) override;

  struct ScreenFacts {
    std::string name;
    QRect geometry;
    double ratio = 1.0;
  };

private:
  void track();   // GUI thread: take the copy and follow screen changes
  void refresh(); // GUI thread

  std::mutex mutex_;
  std::vector<ScreenFacts> screens_;
  bool tracking_ = false;
  std::unique_ptr<QObject> context_;
};

} // namespace ombrino
