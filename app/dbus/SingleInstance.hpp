#pragma once

namespace ombrino::dbus {

enum class InstanceClaim {
  claimed,        // this process now owns the application's bus name
  alreadyRunning, // another Ombrino owns it
  noBus,          // no session bus: nothing to claim, nothing to ask
};

// Claims the application's name on the session bus, never queueing for it. Claim before
// anything else at start-up, so two starts cannot both become the application.
InstanceClaim claimInstance();

} // namespace ombrino::dbus
