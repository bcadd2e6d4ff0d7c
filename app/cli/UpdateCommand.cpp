#include "app/cli/Commands.hpp"
#include "app/entry/CommandLine.hpp"
#include "app/launch/Services.hpp"
#include "app/update/UpdateChecker.hpp"
#include "core/base/Instant.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

namespace ombrino::cli {

namespace {

int checkForUpdate(const CommonOptions& options) {
  Services services;
  services.coreApplication();
  UpdateChecker checker(UpdateCheckerSetup::standard(services.defaults()));
  QCoro::waitFor(checker.checkNow(true));

  const auto& message = checker.statusMessage();
  if (options.json) {
    nlohmann::ordered_json out;
    out["currentVersion"] = UpdateChecker::currentVersion();
    if (message) out["statusMessage"] = *message;
    if (const auto& update = checker.availableUpdate())
      out["availableUpdate"] = {{"version", update->version}, {"notes", update->notes}};
    if (const auto& staged = checker.stagedAppURL()) out["stagedAppURL"] = staged->string();
    if (const auto& at = checker.lastCheckedAt()) out["lastCheckedAt"] = iso8601(*at);
    std::cout << out.dump() << "\n";
  } else {
    if (message) std::cout << *message << "\n";
    if (const auto& staged = checker.stagedAppURL()) std::cout << "Staged: " << staged->string() << "\n";
  }
  if (!checker.lastFailureReason().empty()) {
    std::cerr << "ombrino: " << checker.lastFailureReason() << "\n";
    return 1;
  }
  return 0;
}

} // namespace

void addUpdateCommand(CLI::App& app, std::optional<int>& exitCode) {
  auto* update = app.add_subcommand("update", "Check the update feed");
  update->require_subcommand(1);
  auto* check = update->add_subcommand(
      "check", "Check the update feed once; a newer build is downloaded, verified and staged, never installed");
  auto options = std::make_shared<CommonOptions>();
  addCommonOptions(*check, *options, /*withRoot=*/false);
  check->callback([options, &exitCode] { exitCode = guarded([&] { return checkForUpdate(*options); }); });
}

} // namespace ombrino::cli
