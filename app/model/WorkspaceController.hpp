#pragma once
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
  WorkspaceController(AppModel& model, const ModelServices& services);

  // Finds the revealable PDF on a worker and stores it in the model.
  QCoro::Task<> lookForRevealablePDF();

  void openSpoolFolder();
  QCoro::Task<> revealLastPDF();
  void revealFile(const std::filesystem::path& file);
  void openFile(const std::filesystem::path& file);
  void presentSettingsWindow();
  void quit();

private:
  AppModel& model_;
  const ModelServices& services_;
  uint64_t lookups_ = 0; // only the latest lookup's answer is stored
};

} // namespace ombrino
