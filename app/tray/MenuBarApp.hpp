#pragma once
#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace ombrino {

class AppModel;

// The application's presence: a tray icon whose menu captures, sends and quits, and
// whose tooltip shows the status line.
class MenuBarApp : public QObject {
public:
  explicit MenuBarApp(AppModel& model);
  ~MenuBarApp() override;

private:
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace ombrino
