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

  // Brings the application's presence to the user's eye (asked for by a second start).
  void showPanel();

private:
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
};

} // namespace ombrino
