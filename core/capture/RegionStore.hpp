#pragma once
#include "core/capture/CaptureRegion.hpp"

#include <optional>

namespace ombrino {

class DefaultsStore;
class DisplayServices;

// Keeping the remembered region across launches. The application model owns the
// observable region; these are the storage halves of its load and persist commands.
namespace RegionStore {

// The stored region when it decodes and can still be captured. A stale entry is left
// alone: it becomes usable again once its display is back.
std::optional<CaptureRegion> loadPersistedRegion(DefaultsStore& defaults, DisplayServices& displays);

// Writes the region's JSON under CaptureRegion::defaultsKey(). False, and nothing
// written, when the region has no JSON form (a non-finite number).
bool persistRegion(DefaultsStore& defaults, const CaptureRegion& region);

} // namespace RegionStore
} // namespace ombrino
