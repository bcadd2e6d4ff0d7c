#pragma once
#include <QAbstractButton>
#include <QString>

#include <optional>

namespace ombrino {

// One borderless row of the panel: the label on the left and an optional trailing text on
// the right; the whole row reacts to the pointer and to clicks. As in a menu, the row
// under the pointer takes the keyboard focus, so the one highlighted row is always the
// one Enter or Space would activate.
class PanelRow : public QAbstractButton {
  Q_OBJECT
public:
  enum class TrailingTone { secondary, primary };

  explicit PanelRow(const QString& text = {}, QWidget* parent = nullptr);

  void setTrailing(const QString& text, TrailingTone tone = TrailingTone::secondary);
  QString trailing() const { return trailing_; }
  TrailingTone trailingTone() const { return tone_; }
  void setAccent(bool accent);
  bool isAccent() const { return accent_; }
  // Font of the trailing text (caption size for the returns list).
  void setTrailingFont(const QFont& font);
  // Drawn highlighted: focused, by the pointer or the keyboard.
  bool isHighlighted() const;
  // Where the label and the trailing text are drawn (the latter empty without one).
  QRect labelRect() const;
  QRect trailingRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
  QString trailing_;
  TrailingTone tone_ = TrailingTone::secondary;
  bool accent_ = false;
  bool keyboardFocus_ = false;
  std::optional<QFont> trailingFont_;
};

} // namespace ombrino
