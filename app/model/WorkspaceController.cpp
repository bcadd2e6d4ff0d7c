/*
 * Carries out the desktop commands through optional ports: showing files and folders in the file
 * manager, the settings window, and quitting. It also finds the PDF that "Reveal last PDF" shows.
 * That search runs on a worker, prefers the model's last composed PDF while it still exists, and
 * otherwise takes the newest "Ombrino-" PDF in the output folder. Only the latest lookup stores
 * its answer in the model. Each command returns a CommandResult and fails with a fixed message
 * when its port is null; quit needs no port.
 */
#include "app/model/WorkspaceController.hpp"

#include "app/model/AppModel.hpp"
#include "app/model/Async.hpp"
#include "app/model/StatusText.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/ports/Log.hpp"
#include "core/ports/Workspace.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <cctype>

namespace ombrino {
namespace fs = std::filesystem;

namespace {
// The newest "Ombrino-….pdf" (any case of the extension) directly in the folder; blocks.
std::optional<fs::path> newestOmbrinoPDF(FileSystem& fileSystem, const fs::path& folder) {
  std::vector<DirectoryEntry> entries;
  try {
    entries = fileSystem.list(folder, true);
  } catch (const std::exception&) {
    return std::nullopt; // a folder that cannot be listed (or is gone) has nothing to reveal
  }
  std::optional<fs::path> best;
  // An entry with no modification time counts as Instant::min(), so any dated match beats it.
  Instant bestDate = Instant::min();
  for (const auto& entry : entries) {
    std::string extension = entry.path.extension().string();
    // The extension is lowercased so that ".PDF" or ".Pdf" also matches.
    for (auto& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!entry.name.starts_with("Ombrino-") || extension != ".pdf") continue;
    const Instant date = entry.modifiedAt.value_or(Instant::min());
    // The strict comparison keeps the earlier entry on a tie. If every match is undated, the first
    // one found wins.
    if (!best || date > bestDate) best = entry.path, bestDate = date;
  }
  return best;
}

// The last composed PDF while it exists, else the newest in the output folder; blocks.
std::optional<fs::path> revealablePDF(FileSystem& fileSystem, const std::optional<fs::path>& lastComposed,
                                      const fs::path& outbox) {
  if (lastComposed) {
    try {
      // When exists throws, the error is logged and the code falls through to the folder search,
      // as it does for a missing file.
      if (fileSystem.exists(*lastComposed)) return lastComposed;
    } catch (const std::exception& e) {
      Log::error("files", "Could not look for " + lastComposed->string() + ": " + e.what());
    }
  }
  return newestOmbrinoPDF(fileSystem, outbox);
}
} // namespace

WorkspaceController::WorkspaceController(AppModel& model, Ports ports) : model_(model), ports_(std::move(ports)) {}

QCoro::Task<> WorkspaceController::lookForRevealablePDF() {
  if (!ports_.fileSystem) co_return;
  QPointer<AppModel> self(&model_);
  // For example, lookups 1 and 2 overlap and 1 finishes last: its answer is dropped because
  // lookups_ is then 2.
  const uint64_t lookup = ++lookups_;
  auto work =
      runInBackground([fileSystem = ports_.fileSystem, lastComposed = model_.lastComposedPDFURL(),
                       outbox = model_.outboxURL()] { return revealablePDF(*fileSystem, lastComposed, outbox); });
  auto found = co_await std::move(work);
  // The result is stored only while the model lives and no newer lookup has begun.
  if (self && lookup == lookups_) model_.setRevealablePDFURL(std::move(found));
}

namespace {
const CommandResult noDesktop = CommandResult::failed("This desktop cannot show files.");
}

CommandResult WorkspaceController::openSpoolFolder() {
  // This needs both the workspace port and a known spool folder.
  if (!ports_.workspace || !ports_.spoolFolder) return noDesktop;
  ports_.workspace->open(ports_.spoolFolder->string());
  return CommandResult::done("Opened the spool folder.");
}

QCoro::Task<CommandResult> WorkspaceController::revealLastPDF() {
  ModelLife alive(model_);
  // A fresh lookup runs first so the path read next reflects the file system now, not an earlier
  // search.
  co_await alive(lookForRevealablePDF());
  const auto& file = model_.revealablePDFURL();
  if (!file) co_return CommandResult::failed("There is no PDF to reveal.");
  co_return revealFile(*file);
}

CommandResult WorkspaceController::revealFile(const fs::path& file) {
  if (!ports_.workspace) return noDesktop;
  ports_.workspace->reveal({file});
  return CommandResult::done("Showed " + status::text(file.filename().string()) + " in the file manager.");
}

CommandResult WorkspaceController::openFile(const fs::path& file) {
  if (!ports_.workspace) return noDesktop;
  ports_.workspace->open(file.string());
  return CommandResult::done("Opened " + status::text(file.filename().string()) + ".");
}

CommandResult WorkspaceController::presentSettingsWindow() {
  if (!ports_.windows) return CommandResult::failed("There is no settings window here.");
  ports_.windows->presentSettingsWindow();
  return CommandResult::done("Showed the settings.");
}

CommandResult WorkspaceController::quit() {
  // QCoreApplication::quit only asks the event loop to end, so this result still returns to the
  // caller.
  QCoreApplication::quit();
  return CommandResult::done("Ombrino is quitting.");
}

} // namespace ombrino
