#pragma once
#include <QPalette>

#include <filesystem>

namespace ombrino {

// Renders the panel, the settings window and the tray icons in their main states to PNG
// files in `folder` (created if missing), each at scale 1 and 2, from a model filled for
// each state; no services run. Returns the process exit status. Needs a QApplication; the
// offscreen platform is enough.
int renderPanelSnapshots(const std::filesystem::path& folder);

// The palettes the snapshots are drawn with: Qt's default, and Breeze Dark as Qt's KDE
// theme builds it, every role where a real session has it.
QPalette snapshotPalette(bool dark);

// The same from the process entry: starts its own QApplication on the offscreen platform.
int runSnapshotMode(int argc, char** argv, const std::filesystem::path& folder);

} // namespace ombrino
