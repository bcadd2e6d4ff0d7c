#pragma once
#include <QRect>
#include <QString>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace ombrino {

// A device that a file can be shared to nearby (a paired, reachable KDE Connect device).
struct ShareDevice {
  QString id;
  QString name;
  friend bool operator==(const ShareDevice&, const ShareDevice&) = default;
};

enum class ShareOutcome { accepted, cancelled, failed };

// Sharing a file to a nearby device. Main thread; every call may suspend.
class ShareService {
public:
  virtual ~ShareService() = default;
  // The devices a share can go to now; empty when the service is not installed, not
  // running or has no reachable paired device. Never throws.
  virtual QCoro::Task<std::vector<ShareDevice>> availableDevices() = 0;
  // Hands the file to the device: accepted once the service took it, failed otherwise.
  virtual QCoro::Task<ShareOutcome> share(std::filesystem::path file, ShareDevice device) = 0;
};

// The small chooser ("sheet") a user picks the device in. anchor is the global screen
// rectangle to attach it to (the panel); a null rectangle places it at the pointer.
// Nothing when the user cancels.
class DeviceChooser {
public:
  virtual ~DeviceChooser() = default;
  virtual QCoro::Task<std::optional<ShareDevice>> chooseDevice(std::vector<ShareDevice> devices, QRect anchor,
                                                               QString fileName) = 0;
};

} // namespace ombrino
