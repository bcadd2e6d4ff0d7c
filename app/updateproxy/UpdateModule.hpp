#pragma once
#include "core/base/Instant.hpp"
#include "core/ports/Log.hpp"
#include "core/update/AvailableUpdate.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrino {

class DefaultsStore;

// When the app checks on its own: a while after start, then at an interval.
struct UpdateSchedule {
  std::chrono::milliseconds firstCheckDelay{10'000};
  std::chrono::milliseconds checkInterval{21'600'000};
};

// The outcome of one check that may stage a newer build but installs nothing.
struct UpdateCheckReport {
  std::string feedURL;
  std::optional<std::string> statusMessage;
  std::string failureReason; // empty when the check succeeded
  std::optional<AvailableUpdate> availableUpdate;
  std::optional<std::filesystem::path> stagedAppURL;
  std::optional<Instant> lastCheckedAt;
};

// The updater (app/update) with its network, crypto and archive libraries is the module
// ombrino-update.so, opened on first use so that the program starts without them. The
// program and the module are built together from this header: it is no stable interface.
struct UpdateModule {
  static constexpr const char* file = "ombrino-update.so";
  static constexpr const char* entry = "ombrino_update_module";

  // Opens the module beside the program once and routes its log; throws
  // std::runtime_error with the loader's reason when it cannot.
  static const UpdateModule& load(const std::string& moduleFile = file);

  // Sends the module's log lines to the program's sink.
  void (*logTo)(Log::Write write);
  // The updater on the process's settings; its startSchedule follows `schedule`.
  std::unique_ptr<UpdateService> (*makeService)(DefaultsStore& defaults, UpdateSchedule schedule);
  // One check that stages into stagingFolder (the temporary folder when empty); `done` runs
  // on the main thread, maybe before this returns.
  void (*checkOnce)(DefaultsStore& defaults, const std::filesystem::path& stagingFolder,
                    std::function<void(UpdateCheckReport)> done);
};

} // namespace ombrino
