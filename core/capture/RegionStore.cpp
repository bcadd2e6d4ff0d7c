#include "core/capture/RegionStore.hpp"

#include "core/ports/DefaultsStore.hpp"

#include <cmath>

namespace ombrino::RegionStore {

std::optional<CaptureRegion> loadPersistedRegion(DefaultsStore& defaults, DisplayServices& displays) {
  auto bytes = defaults.data(CaptureRegion::defaultsKey());
  if (!bytes) return std::nullopt;
  auto region = decodeRegion(*bytes);
  if (!region || !region->isStillValid(displays)) return std::nullopt;
  return region;
}

bool persistRegion(DefaultsStore& defaults, const CaptureRegion& region) {
  // JSON has no form for NaN or infinity; such a region stays in memory only.
  const Rect& r = region.rect;
  for (double v : {r.x, r.y, r.width, r.height, region.capturedScale})
    if (!std::isfinite(v)) return false;
  defaults.setData(CaptureRegion::defaultsKey(), encodeRegion(region));
  return true;
}

} // namespace ombrino::RegionStore
