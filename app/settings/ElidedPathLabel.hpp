#pragma once
#include <QLabel>

namespace ombrino {

// A path on one line, shortened in the middle when it does not fit, so that its start and
// its last folder stay visible; the whole path is the tooltip.
class ElidedPathLabel : public QLabel {
  Q_OBJECT
public:
  explicit ElidedPathLabel(QWidget* parent = nullptr);

  void setPath(const QString& path);
  QString path() const { return path_; }
  QString shownText() const; // what fits the current width

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString path_;
};

} // namespace ombrino
