/*
 * ShareSession runs one share: the chooser picks a device, then the service takes the file, and
 * the outcome is reported once. A static live list owns each session from start until its
 * completion callback has run, so the session survives its suspended coroutine.
 */
#include "app/model/SendFlow.hpp"

#include <QTimer>

#include <algorithm>

namespace ombrino {
namespace {
// A function-local static, created on first use.
std::vector<std::shared_ptr<ShareSession>>& liveSessions() {
  static std::vector<std::shared_ptr<ShareSession>> sessions;
  return sessions;
}
} // namespace

const std::vector<std::shared_ptr<ShareSession>>& ShareSession::live() { return liveSessions(); }

std::shared_ptr<ShareSession> ShareSession::start(std::shared_ptr<ShareService> service,
                                                  std::shared_ptr<DeviceChooser> chooser,
                                                  std::vector<ShareDevice> devices, std::filesystem::path file,
                                                  QRect anchor, OnFinished onFinished) {
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<ShareSession> session(new ShareSession);
  session->onFinished_ = std::move(onFinished);
  // Listed before run starts, so the session is owned while run is suspended.
  liveSessions().push_back(session);
  (void)session->run(std::move(service), std::move(chooser), std::move(devices), std::move(file), anchor);
  return session;
}

QCoro::Task<> ShareSession::run(std::shared_ptr<ShareService> service, std::shared_ptr<DeviceChooser> chooser,
                                std::vector<ShareDevice> devices, std::filesystem::path file, QRect anchor) {
  auto self = shared_from_this();
  const auto name = QString::fromStdString(file.filename().string());
  auto device = co_await chooser->chooseDevice(std::move(devices), anchor, name);
  if (!device) {
    report(false);
    co_return;
  }
  auto outcome = co_await service->share(std::move(file), *device);
  // Only an accepted share counts; cancelled and failed both report false.
  report(outcome == ShareOutcome::accepted);
}

void ShareSession::report(bool shared) {
  if (reported_) return;
  reported_ = true;
  // The completion runs from the event loop; the session leaves the live list after it.
  QTimer::singleShot(0, [self = shared_from_this(), shared] {
    if (self->onFinished_) self->onFinished_(shared);
    auto& sessions = liveSessions();
    sessions.erase(std::remove(sessions.begin(), sessions.end(), self), sessions.end());
  });
}

} // namespace ombrino
