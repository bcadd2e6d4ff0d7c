#pragma once
#include "app/model/Async.hpp"
#include "app/model/ShareService.hpp"
#include "core/base/Uuid.hpp"

#include <QRect>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ombrino {

// What a send composed and published.
struct ComposedSend {
  std::string fileName;          // "Ombrino-<Dubai file stamp>.pdf", or numbered "-2" ... when taken
  std::filesystem::path fileURL; // the published PDF
  int64_t pageCount = 0;         // pages in the PDF
  std::vector<Uuid> sent;        // the captures the PDF holds
  int64_t leftOut = 0;           // captures of the snapshot that could not be read
};

// One nearby share of a published PDF: the user picks a device, the service takes the
// file. It reports its outcome once, however the chooser and the service answer, and
// stays in the live list from its start until its report has been handled.
class ShareSession : public std::enable_shared_from_this<ShareSession> {
public:
  using OnFinished = std::function<void(bool shared)>;

  // Starts the share; the devices must not be empty.
  static std::shared_ptr<ShareSession> start(std::shared_ptr<ShareService> service,
                                             std::shared_ptr<DeviceChooser> chooser, std::vector<ShareDevice> devices,
                                             std::filesystem::path file, QRect anchor, OnFinished onFinished);
  // Reports the outcome unless one was reported before.
  void report(bool shared);

  static const std::vector<std::shared_ptr<ShareSession>>& live();

private:
  ShareSession() = default;
  QCoro::Task<> run(std::shared_ptr<ShareService> service, std::shared_ptr<DeviceChooser> chooser,
                    std::vector<ShareDevice> devices, std::filesystem::path file, QRect anchor);

  OnFinished onFinished_;
  bool reported_ = false;
};

} // namespace ombrino
