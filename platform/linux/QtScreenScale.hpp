#pragma once
#include "platform/linux/ScreenScale.hpp"

class QScreen;

namespace ombrino {

// The QScreen that shows a monitor: by name, then by position; the primary screen for the
// primary monitor. Null when none matches or no QGuiApplication exists. GUI thread only.
QScreen* qtScreenShowing(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                         bool primary);

// The device-pixel ratio Qt gives the matching QScreen, so the capture agrees with what the
// application draws. 1.0 while no QGuiApplication exists.
// Worker threads get the answer from the GUI thread, whose event loop must be running.
class QtScreenScale final : public ScreenScaleProvider {
public:
  double scaleFor(const std::string& name, const std::string& outputName, const Rect& nativeGeometry,
                  bool primary) override;
};

} // namespace ombrino
