/*
 * Implements settings. It reads the stored transport and folder choices from the defaults store,
 * works out which transport and folders are in effect and where each came from, and prints both,
 * as indented JSON or as labelled lines. folderJson and folderLine render one TracedFolder beside
 * the raw stored text. When the OneDrive transport is in effect and a OneDrive folder is found,
 * the outbox and watch folder are shown against the stored OneDrive path instead of their own
 * stored values.
 */
#include "app/cli/Commands.hpp"
#include "app/entry/CommandLine.hpp"
#include "app/launch/Services.hpp"
#include "core/delivery/FolderSettings.hpp"
#include "core/delivery/OneDriveLocator.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "platform/linux/LinuxFileSystem.hpp"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

namespace ombrino::cli {
namespace {

using Json = nlohmann::ordered_json;

Json folderJson(const TracedFolder& folder, const std::optional<std::string>& stored) {
  Json out{{"path", folder.folder.string()}, {"origin", originName(folder.origin)}};
  // The stored text is included even when it was passed over, so the JSON shows both the choice
  // and the folder actually used.
  if (stored) out["stored"] = *stored;
  return out;
}

// Why a folder is in effect, in words: the origin, and a stored choice that was passed over.
std::string folderLine(const TracedFolder& folder, const std::optional<std::string>& stored, bool viaOneDrive) {
  std::string line = folder.folder.string() + " (" + std::string(originName(folder.origin));
  // At most one note is added. The OneDrive note wins; otherwise a stored value that lost to
  // another origin is explained. An absolute path is "not a folder", and a relative one is "not an
  // absolute path": e.g. "docs" gives "; stored docs is not an absolute path".
  if (viaOneDrive)
    line += ", the OneDrive folder";
  else if (stored && folder.origin != FolderOrigin::stored)
    line += "; stored " + *stored +
            (std::filesystem::path(*stored).is_absolute() ? " is not a folder" : " is not an absolute path");
  return line + ")";
}

int showSettings(const CommonOptions& options) {
  Services services;
  auto& fileSystem = services.fileSystem();
  auto& defaults = services.defaults();
  const auto home = fileSystem.homeFolder();

  const auto storedTransport = defaults.text(TransportSettings::transportDefaultsKey());
  const auto storedOutbox = FolderSettings::storedOutboxPath(defaults);
  const auto storedWatch = FolderSettings::storedWatchFolderPath(defaults);
  const auto storedOneDrive = TransportSettings::storedOneDriveFolderPath(defaults);

  const auto effective = TransportSettings::effectiveFoldersWithOrigins(defaults, fileSystem);
  const auto oneDrive = OneDriveLocator::locateOneDriveFolder(defaults, home, fileSystem);
  const auto roots = OneDriveLocator::syncRoots(home, fileSystem);
  // The transport counts as stored only when the raw text parses as a transport. Unknown stored
  // text leaves the default in effect and is reported as "default".
  const bool transportStored = storedTransport && sendTransportFromRawValue(*storedTransport);
  // Requires both the OneDrive transport and a located OneDrive folder; the transport alone does
  // not switch the folder notes.
  const bool viaOneDrive = effective.transport == SendTransport::oneDrive && oneDrive.has_value();

  if (options.json) {
    Json transport{{"value", rawValue(effective.transport)},
                   {"displayName", displayName(effective.transport)},
                   {"origin", transportStored ? "stored" : "default"}};
    if (storedTransport) transport["stored"] = *storedTransport;
    Json oneDriveFolder =
        oneDrive ? folderJson(*oneDrive, storedOneDrive) : Json{{"path", nullptr}, {"origin", "none"}};
    if (!oneDrive && storedOneDrive) oneDriveFolder["stored"] = *storedOneDrive;
    Json rootList = Json::array();
    for (const auto& root : roots) rootList.push_back(root.string());
    Json out{{"transport", transport},
             {"outbox", folderJson(effective.outbox, viaOneDrive ? storedOneDrive : storedOutbox)},
             {"watchFolder", folderJson(effective.watch, viaOneDrive ? storedOneDrive : storedWatch)},
             {"oneDriveFolder", oneDriveFolder},
             {"syncRoots", rootList},
             {"settingsFile", defaults.file().string()}};
    std::cout << out.dump(2) << "\n";
    return 0;
  }

  std::string transport =
      std::string(displayName(effective.transport)) + " (" + (transportStored ? "stored" : "default");
  if (storedTransport && !transportStored) transport += "; stored \"" + *storedTransport + "\" is not a transport";
  std::string oneDriveText = oneDrive
                                 ? folderLine(*oneDrive, storedOneDrive, false)
                                 : "none (no OneDrive- folder in " + (home / "Library" / "CloudStorage").string() + ")";
  std::cout << "Transport:       " << transport << ")\n"
            << "Output folder:   " << folderLine(effective.outbox, storedOutbox, viaOneDrive) << "\n"
            << "Watch folder:    " << folderLine(effective.watch, storedWatch, viaOneDrive) << "\n"
            << "OneDrive folder: " << oneDriveText << "\n";
  // One line per sync root; nothing is printed when the list is empty.
  for (const auto& root : roots) std::cout << "Sync root:       " << root.string() << "\n";
  std::cout << "Settings file:   " << defaults.file().string() << "\n";
  return 0;
}

} // namespace

void addSettingsCommand(CLI::App& app, std::optional<int>& exitCode) {
  auto options = std::make_shared<CommonOptions>();
  auto* command = app.add_subcommand(
      "settings", "Show the transport and the output, watch and OneDrive folders in effect, and why");
  addCommonOptions(*command, *options, /*withRoot=*/false);
  command->callback([options, &exitCode] { exitCode = guarded([&] { return showSettings(*options); }); });
}

} // namespace ombrino::cli
