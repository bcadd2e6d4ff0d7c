/*
 * Implements pick. It opens the region picker on the displays that Services reports, runs the Qt
 * event loop until the picker answers, and prints the chosen region without storing it. The
 * controller, QtPickerPlatform and ControllerPicker all refer to the same QtScreens and Services,
 * so they must stay alive until the loop returns.
 */
#include "app/cli/Commands.hpp"
#include "app/entry/CommandLine.hpp"
#include "app/launch/Services.hpp"
#include "app/picker/ControllerPicker.hpp"
#include "app/picker/QtPickerPlatform.hpp"
#include "app/picker/QtScreens.hpp"
#include "platform/linux/MonitorDisplays.hpp"

#include <QApplication>

#include <iostream>
#include <memory>

namespace ombrino::cli {
namespace {

int runPick(bool json) {
  // The region is picked on the layout it will be captured from.
  Services services;
  auto& app = services.widgetsApplication();
  QtScreens screens(services.displays());
  auto platform = std::make_shared<QtPickerPlatform>(screens);
  ControllerPicker picker(std::make_shared<RegionPickerController>(services.displays(), *platform), platform,
                          services.displays(), services.grabber());
  std::optional<CaptureRegion> picked;
  bool done = false;
  picker.pick([&](std::optional<CaptureRegion> region) {
    picked = region;
    done = true;
    QCoreApplication::exit(0);
  });
  // The callback may run inside pick itself. Then exit(0) has no running loop to end, so done
  // prevents entering exec and waiting with nothing left to stop it.
  if (!done) app.exec();

  // An empty optional is a cancelled pick and gives exit code 1.
  if (!picked) {
    std::cerr << "ombrino: no region picked (cancelled)\n";
    return 1;
  }
  if (json) {
    std::cout << encodeRegion(*picked) << "\n";
  } else {
    // decimal drops trailing zeros, so a line reads e.g. "x 1920, ..., scale 1.25".
    const Rect& r = picked->rect;
    std::cout << "display " << picked->displayID << ", x " << decimal(r.x) << ", y " << decimal(r.y) << ", width "
              << decimal(r.width) << ", height " << decimal(r.height) << ", scale " << decimal(picked->capturedScale)
              << "\n";
  }
  return 0;
}

} // namespace

void addPickCommand(CLI::App& app, std::optional<int>& exitCode) {
  auto* command = app.add_subcommand("pick", "Drag out a screen region and print it (it is not remembered)");
  auto options = std::make_shared<CommonOptions>();
  addCommonOptions(*command, *options, false);
  command->callback([options, &exitCode] { exitCode = guarded([&] { return runPick(options->json); }); });
}

} // namespace ombrino::cli
