#pragma once
#include "app/model/ShareService.hpp"

#include <QPointer>
#include <QWidget>

class QListWidget;

namespace ombrino {

// The small sheet a nearby share asks for its device in: a popup beside the panel, or at
// the pointer when there is no panel. Escape, a click elsewhere or "Cancel" cancel it.
class DeviceChooserPopup : public QWidget {
  Q_OBJECT
public:
  DeviceChooserPopup(const std::vector<ShareDevice>& devices, const QString& fileName);

  // Top-left for a popup of the given size: below the anchor (above it when there is no
  // room), or at the pointer for a null anchor; always inside the available area.
  static QPoint placement(QRect anchor, QPoint pointer, QSize size, QRect available);

  QListWidget* list() const { return list_; }

signals:
  void finished(int row); // -1 when cancelled

protected:
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void finish(int row);
  QListWidget* list_;
  bool done_ = false;
};

// The DeviceChooser the model uses, realised by DeviceChooserPopup.
class PopupDeviceChooser : public DeviceChooser {
public:
  QCoro::Task<std::optional<ShareDevice>> chooseDevice(std::vector<ShareDevice> devices, QRect anchor,
                                                       QString fileName) override;
};

} // namespace ombrino
