#include "app/settings/HotkeyRecorder.hpp"

#include "platform/linux/qt/QtHotkeyRecording.hpp"

#include <QCoreApplication>
#include <QKeyEvent>

namespace ombrino {

HotkeyRecorder::HotkeyRecorder(QObject* parent) : QObject(parent) {}

HotkeyRecorder::~HotkeyRecorder() { disarm(); }

void HotkeyRecorder::arm(KeyHandler onKey) {
  disarm();
  onKey_ = std::move(onKey);
  QCoreApplication::instance()->installEventFilter(this);
  installed_ = true;
}

void HotkeyRecorder::disarm() {
  if (installed_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
  installed_ = false;
  onKey_ = nullptr;
}

bool HotkeyRecorder::eventFilter(QObject* watched, QEvent* event) {
  // Only events for windows: the application sees each key press once per receiver chain.
  if (!watched->isWidgetType() && !watched->isWindowType()) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    event->accept(); // no shortcut fires while recording; the press follows as a KeyPress
    return true;
  }
  if (event->type() != QEvent::KeyPress) return false;
  auto key = recordedKey(*static_cast<QKeyEvent*>(event));
  if (key && onKey_) {
    auto handler = onKey_; // the handler may disarm, which clears onKey_
    handler(key->keyCode, key->modifierFlags);
  }
  return true;
}

} // namespace ombrino
