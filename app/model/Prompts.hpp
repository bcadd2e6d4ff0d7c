#pragma once
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <optional>

namespace ombrino {

// Opens the settings window (created once, brought to the front on later calls).
class WindowPresenter {
public:
  virtual ~WindowPresenter() = default;
  virtual void presentSettingsWindow() = 0;
};

// Our own popups over the screen (the panel, the device chooser) are never what a capture
// means: they close as a menu does, and the task ends once the desktop shows the screen
// without them. afterHiding: a window of ours has just gone (the picker's overlays), so wait
// for the desktop even when no popup was open.
class ScreenClearing {
public:
  virtual ~ScreenClearing() = default;
  virtual QCoro::Task<> closeOwnPopups(bool afterHiding) = 0;
};

// A folder chooser: folders only, one at a time, folder creation allowed, the confirm
// button reads "Choose", opening at start. Nothing when cancelled.
class FolderChooser {
public:
  virtual ~FolderChooser() = default;
  virtual QCoro::Task<std::optional<std::filesystem::path>> chooseDirectory(std::filesystem::path start) = 0;
};

} // namespace ombrino
