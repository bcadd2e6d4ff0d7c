/*
 * Implements update check. It loads the update module, asks it for one check, and runs a local Qt
 * event loop until the report callback fires; it then prints the status message and any staged
 * build. A module that fails to load becomes a report with a failure reason. Any failure reason
 * gives exit code 1, after the output has been written.
 */
#include "app/cli/Commands.hpp"
#include "app/entry/CommandLine.hpp"
#include "app/launch/Services.hpp"
#include "app/updateproxy/BundleVersions.hpp"
#include "app/updateproxy/UpdateModule.hpp"
#include "core/base/Instant.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"

#include <QEventLoop>
#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>
#include <optional>

namespace ombrino::cli {

namespace {

int checkForUpdate(const CommonOptions& options) {
  Services services;
  // Called before the event loop is made; a QEventLoop needs a QCoreApplication instance to run.
  services.coreApplication();
  std::optional<UpdateCheckReport> report;
  try {
    const auto& module = UpdateModule::load();
    QEventLoop loop;
    module.checkOnce(services.defaults(), {}, [&](UpdateCheckReport outcome) {
      report = std::move(outcome);
      loop.quit();
    });
    // The callback may already have run inside checkOnce. Its quit then found no running loop, and
    // exec would never return, so the loop is entered only while report is still empty.
    if (!report) loop.exec();
  } catch (const std::exception& e) { // the update module did not open: reported as a failed check
    // A module that cannot be loaded yields an otherwise empty report, so the output paths below
    // stay the same for both cases.
    report = UpdateCheckReport{};
    report->statusMessage = "Could not check for updates.";
    report->failureReason = e.what();
  }

  const auto& message = report->statusMessage;
  if (options.json) {
    nlohmann::ordered_json out;
    out["currentVersion"] = BundleVersions::current();
    if (message) out["statusMessage"] = *message;
    if (const auto& update = report->availableUpdate)
      out["availableUpdate"] = {{"version", update->version}, {"notes", update->notes}};
    if (const auto& staged = report->stagedAppURL) out["stagedAppURL"] = staged->string();
    if (const auto& at = report->lastCheckedAt) out["lastCheckedAt"] = iso8601(*at);
    std::cout << out.dump() << "\n";
  } else {
    if (message) std::cout << *message << "\n";
    if (const auto& staged = report->stagedAppURL) std::cout << "Staged: " << staged->string() << "\n";
  }
  // Failure is judged only by failureReason, and the status message and staged path have already
  // been printed by this point.
  if (!report->failureReason.empty()) {
    std::cerr << "ombrino: " << report->failureReason << "\n";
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
