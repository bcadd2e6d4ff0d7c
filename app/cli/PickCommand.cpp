#include "app/cli/CommandLine.hpp"
#include "app/cli/Commands.hpp"
#include "app/picker/QtPickerPlatform.hpp"
#include "app/picker/QtScreens.hpp"
#include "platform/linux/qt/QtScreenScale.hpp"
#include "platform/linux/XcbConnection.hpp"
#include "platform/linux/XcbDisplayServices.hpp"

#include <QApplication>

#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace ombrino::cli {
namespace {

std::string number(double value) {
  std::ostringstream out;
  out.precision(15);
  out << value;
  return out.str();
}

int runPick(bool json) {
  // The region is captured from X, so it is picked on the same server's layout; Qt must
  // talk to that server too. Qt aborts the process when it cannot connect: check first.
  auto connection = XcbConnection::tryOpen();
  if (!connection) throw std::runtime_error("no display to pick on (cannot open the X display; is DISPLAY set?)");
  qputenv("QT_QPA_PLATFORM", "xcb");
  static int argc = 1;
  static char name[] = "ombrino";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  app.setApplicationName("Ombrino");

  XcbDisplayServices displays(connection, std::make_shared<QtScreenScale>());
  QtScreens screens(displays);
  QtPickerPlatform platform(screens);
  RegionPickerController picker(displays, platform);
  std::optional<CaptureRegion> picked;
  picker.pick([&](std::optional<CaptureRegion> region) {
    picked = region;
    QCoreApplication::exit(0);
  });
  if (picker.isPicking()) app.exec();

  if (!picked) {
    std::cerr << "ombrino: no region picked (cancelled)\n";
    return 1;
  }
  if (json) {
    std::cout << encodeRegion(*picked) << "\n";
  } else {
    const Rect& r = picked->rect;
    std::cout << "display " << picked->displayID << ", x " << number(r.x) << ", y " << number(r.y) << ", width "
              << number(r.width) << ", height " << number(r.height) << ", scale " << number(picked->capturedScale)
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
