#pragma once
#include "app/model/CommandResult.hpp"
#include "app/model/ModelServices.hpp"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>

namespace ombrino {

class AppModel;

// What the desktop opens and shows for the app: files and folders in the file manager,
// the settings window, quitting; and finding the PDF "Reveal last PDF" shows.
class WorkspaceController {
public:
  struct Ports {
    std::shared_ptr<FileSystem> fileSystem; // on workers only; may be null
    std::shared_ptr<Workspace> workspace;   // may be null, as the rest
    std::shared_ptr<WindowPresenter> windows;
    std::optional<std::filesystem::path> spoolFolder;
  };
  WorkspaceController(AppModel& model, Ports ports);

  // Finds the revealable PDF on a worker and stores it in the model.
  QCoro::Task<> lookForRevealablePDF();

  // The desktop is asked; none of these writes the status line.
  CommandResult openSpoolFolder();
  QCoro::Task<CommandResult> revealLastPDF();
  CommandResult revealFile(const std::filesystem::path& file);
  CommandResult openFile(const std::filesystem::path& file);
  CommandResult presentSettingsWindow();
  CommandResult quit();

private:
  AppModel& model_;
  Ports ports_;
  uint64_t lookups_ = 0; // only the latest lookup's answer is stored
};

} // namespace ombrino
