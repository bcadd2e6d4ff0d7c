#pragma once
#include "core/ports/DisplayServices.hpp"

#include <QElapsedTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace ombrino {

class AppCommands;
class AppModel;
class PanelRow;
class SessionStrip;
class ThumbnailCache;

// What the panel needs besides the model.
struct PanelEnvironment {
  // The screens in the window system's order, for the display name in the status line.
  std::function<std::vector<Screen>()> screens;
  // The folder holding the open session's folders; by default the model's spool.
  std::function<std::optional<std::filesystem::path>()> spoolFolder;
};

// The popup the tray icon opens: status, the open session's thumbnails, the actions, the
// documents that came back and the version. Every control reads the model and calls one
// command; the panel keeps no model state and redraws from the model's change signals.
class MenuBarPanel : public QWidget {
  Q_OBJECT
public:
  MenuBarPanel(const AppModel& model, AppCommands& commands, ThumbnailCache& thumbnails, PanelEnvironment environment,
               QWidget* parent = nullptr);
  ~MenuBarPanel() override;

  // Opens beside the tray icon (global coordinates) on the screen holding it.
  void showNextTo(const QRect& trayIcon);
  // Opens, or closes when open; a click on the icon that has just closed the panel (the
  // popup closes on any press outside it) does not open it again.
  void toggle(const QRect& trayIcon);

  // The rows and parts, for tests and snapshots.
  std::vector<PanelRow*> actionRows() const; // the eleven, shown or not, in order
  std::vector<PanelRow*> returnRows() const;
  SessionStrip* sessionStrip() const { return strip_; }
  QLabel* statusLabel() const { return statusText_; }
  QWidget* notGrantedRow() const { return notGranted_; }
  QPushButton* recordingSettingsButton() const { return recordingSettings_; }
  QLabel* returnsHeading() const { return returnsHeading_; }
  QLabel* versionLabel() const { return version_; }
  QLabel* updateStatusLabel() const { return updateStatus_; }

  // Where Up and Down go, in order: the thumbnails (as one stop), the settings button of
  // the permission warning, the enabled rows, the returns.
  std::vector<QWidget*> keyboardStops() const;

protected:
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void buildStatusRow(QVBoxLayout* layout);
  void buildActions(QVBoxLayout* layout);
  void refreshStatus();
  void refreshSession();
  // The capture combination as this desktop writes it, or nothing when the app does not hold it.
  QString ownedHotkeyText() const;
  void refreshActions();
  void refreshReturns();
  void refreshFooter();
  void relayout();
  bool moveFocus(int step);

  const AppModel& model_;
  AppCommands& commands_;
  ThumbnailCache& thumbnails_;
  PanelEnvironment environment_;
  QRect trayIcon_;
  QElapsedTimer hiddenAt_;

  QLabel* statusText_ = nullptr;
  QWidget* notGranted_ = nullptr;
  QLabel* notGrantedText_ = nullptr;
  QPushButton* recordingSettings_ = nullptr;
  bool showAdvice_ = false; // the settings button's answer shows with the warning
  SessionStrip* strip_ = nullptr;
  PanelRow* update_ = nullptr;
  PanelRow* check_ = nullptr;
  PanelRow* revert_ = nullptr;
  PanelRow* send_ = nullptr;
  PanelRow* reveal_ = nullptr;
  PanelRow* capture_ = nullptr;
  PanelRow* repick_ = nullptr;
  PanelRow* copyLinks_ = nullptr;
  PanelRow* openSpool_ = nullptr;
  PanelRow* settings_ = nullptr;
  PanelRow* quit_ = nullptr;
  QWidget* returnsDivider_ = nullptr;
  QWidget* returns_ = nullptr;
  QLabel* returnsHeading_ = nullptr;
  QVBoxLayout* returnsLayout_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* updateStatus_ = nullptr;
};

} // namespace ombrino
