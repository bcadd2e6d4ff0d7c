#pragma once
#include <QObject>

#include <cstdint>
#include <functional>

namespace ombrino {

// Catches the next key presses anywhere in this application while armed, before any
// window or shortcut sees them; presses in other applications are not seen. At most one
// catcher is installed however often it is armed. GUI thread only.
class HotkeyRecorder : public QObject {
  Q_OBJECT
public:
  // Key code and window-system modifier flags, in the numbering HotkeyPreference keeps.
  using KeyHandler = std::function<void(uint16_t keyCode, uint64_t modifierFlags)>;

  explicit HotkeyRecorder(QObject* parent = nullptr);
  ~HotkeyRecorder() override;

  void arm(KeyHandler onKey);
  void disarm();
  bool isArmed() const { return installed_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  KeyHandler onKey_;
  bool installed_ = false;
};

} // namespace ombrino
