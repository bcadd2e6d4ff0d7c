#pragma once
#include "core/base/Geometry.hpp"
#include "core/ports/DisplayServices.hpp"

#include <QPixmap>
#include <QWidget>

#include <optional>

namespace ombrino {

// Draws the dim, the clear selection, its outline and the size chip. Its geometry is
// kept in its own y-up coordinates (origin at the bottom-left of its screen).
class RegionPickerView : public QWidget {
public:
  explicit RegionPickerView(QWidget* parent = nullptr);

  void setSelection(const std::optional<Rect>& selectionLocalRect, const std::optional<QString>& sizeChipText);
  const std::optional<Rect>& selectionLocalRect() const { return selection_; }
  const std::optional<QString>& sizeChipText() const { return chip_; }
  // What lies beneath, painted first where the window system cannot show through.
  void setBackdrop(const QPixmap& pixmap) { backdrop_ = pixmap; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::optional<Rect> selection_;
  std::optional<QString> chip_;
  QPixmap backdrop_;
};

// A frameless, always-on-top overlay covering one screen, outside the window manager's
// control so it also covers panels and docks.
class RegionPickerWindow : public QWidget {
public:
  RegionPickerWindow(const Screen& coveringScreen, const Rect& qtGeometry);

  const Screen& coveringScreen() const { return screen_; }
  RegionPickerView* pickerView() const { return view_; }
  // Takes keyboard focus (and the keyboard, so Escape reaches the picker).
  void makeKey();
  void orderOut();

private:
  Screen screen_;
  RegionPickerView* view_;
};

} // namespace ombrino
