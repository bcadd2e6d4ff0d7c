/*
 * Opens the X connection, throwing with a hint when none can be opened. It then builds display
 * services with a unit screen scale, or returns null when scaleSettingsNeedQt, given the
 * environment and the X resource database, says scaling needs Qt.
 */
#include "app/entry/UnitScaleDisplays.hpp"

#include "platform/linux/ScaleSettings.hpp"
#include "platform/linux/ScreenScaleProvider.hpp"
#include "platform/linux/x11/XcbConnection.hpp"
#include "platform/linux/x11/XcbDesktop.hpp"
#include "platform/linux/x11/XcbDisplayServices.hpp"

#include <cstdlib>
#include <stdexcept>

namespace ombrino {

std::shared_ptr<XcbConnection> connectToX() {
  auto connection = XcbConnection::tryOpen();
  if (!connection) throw std::runtime_error("cannot open the X display (is DISPLAY set?)");
  return connection;
}

std::unique_ptr<XcbDisplayServices> unitScaleDisplays(const std::shared_ptr<XcbConnection>& connection) {
  if (scaleSettingsNeedQt(std::getenv, XcbDesktop::resourceDatabase(*connection))) return nullptr;
  return std::make_unique<XcbDisplayServices>(connection, std::make_shared<UnitScreenScale>());
}

} // namespace ombrino
