#pragma once
#include "core/spool/Capture.hpp"

#include <QPushButton>
#include <QScrollArea>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

class QLabel;
class QHBoxLayout;

namespace ombrino {

class ThumbnailCache;

// One capture of the open session: its picture 64 points high, the sequence badge, the
// capture time as tooltip, and "Remove" while the pointer or the keyboard focus is on it
// (Enter, Space or Delete press it then).
class SessionThumb : public QWidget {
  Q_OBJECT
public:
  SessionThumb(const Capture& capture, QString pngPath, ThumbnailCache& cache, QWidget* parent = nullptr);

  const Uuid& captureID() const { return id_; }
  QPushButton* removeButton() const { return remove_; }
  bool showsPlaceholder() const { return unreadable_; }
  // Shows the capture time above the picture, where it covers neither it nor its Remove strip.
  void showTimeTip();

signals:
  void removeRequested(const ombrino::Uuid& captureID);
  void focused(ombrino::SessionThumb* thumb);

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void placeRemoveButton();
  void showRemoveButton(bool shown);

  Uuid id_;
  int64_t sequence_;
  QString path_;
  ThumbnailCache& cache_;
  QPushButton* remove_;
  bool unreadable_ = false;
};

// The open session's captures in a row that scrolls sideways, or "Nothing captured yet.".
class SessionStrip : public QWidget {
  Q_OBJECT
public:
  SessionStrip(ThumbnailCache& cache, QWidget* parent = nullptr);

  // sessionFolder holds the captures' PNGs; empty when there is none.
  void showCaptures(const std::vector<Capture>& captures, const std::filesystem::path& sessionFolder);
  std::vector<SessionThumb*> thumbs() const;
  QLabel* emptyLabel() const { return empty_; }
  // Gives the keyboard focus to the thumbnail `step` places from the focused one (the
  // first when none is); false when there is none there.
  bool focusThumb(int step);

signals:
  void removeRequested(const ombrino::Uuid& captureID);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  ThumbnailCache& cache_;
  QLabel* empty_;
  QScrollArea* scroller_;
  QWidget* row_;
  QHBoxLayout* rowLayout_;
};

} // namespace ombrino
