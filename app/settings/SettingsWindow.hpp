#pragma once
#include "app/model/CommandResult.hpp"
#include "app/model/Prompts.hpp"
#include "core/delivery/SendTransport.hpp"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QPushButton;

namespace ombrino {

class AppCommands;
class AppModel;
class ElidedPathLabel;
class HotkeyRecorder;

// "Ombrino Settings": the capture hot key, the transport and its folders. Every change goes
// to a command; the window only owns the hot-key recorder.
class SettingsWindow : public QWidget {
  Q_OBJECT
public:
  SettingsWindow(const AppModel& model, AppCommands& commands, QWidget* parent = nullptr);
  ~SettingsWindow() override;

  bool isRecordingHotkey() const;
  QPushButton* hotkeyButton() const { return hotkey_; }
  QLabel* hotkeyNote() const { return hotkeyNote_; }
  QPushButton* transportButton(int index) const; // in the order of allSendTransports
  struct FolderRow {
    QLabel* label = nullptr;
    ElidedPathLabel* path = nullptr;
    QPushButton* choose = nullptr;
    QWidget* value = nullptr; // the path and its button
    bool isShown() const;
  };
  const FolderRow& watchFolderRow() const { return watch_; }
  const FolderRow& outboxRow() const { return outbox_; }
  const FolderRow& oneDriveRow() const { return oneDrive_; }
  QLabel* note() const { return note_; }
  QPushButton* revealSpoolButton() const { return revealSpool_; }

public slots:
  void armHotkeyRecorder();
  void disarmHotkeyRecorder();

protected:
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void handleRecordedKey(uint16_t keyCode, uint64_t modifierFlags);
  void refreshHotkey();
  void restyleSegments();
  QCoro::Task<> chooseTransport(SendTransport transport);
  void refreshTransport();
  FolderRow addFolderRow(QGridLayout* grid, int row, const QString& label,
                         QCoro::Task<CommandResult> (AppCommands::*choose)());

  const AppModel& model_;
  AppCommands& commands_;
  std::unique_ptr<HotkeyRecorder> recorder_;
  QPushButton* hotkey_ = nullptr;
  QLabel* hotkeyNote_ = nullptr; // where to bind the command, on a desktop that binds keys itself
  QButtonGroup* transports_ = nullptr;
  FolderRow watch_, outbox_, oneDrive_;
  QLabel* note_ = nullptr;
  QPushButton* revealSpool_ = nullptr;
};

// Opens the one settings window: created on first use and centred, then kept when closed
// and brought to the front again on later calls.
class SettingsWindowPresenter : public WindowPresenter {
public:
  SettingsWindowPresenter() = default;
  ~SettingsWindowPresenter() override;
  // What the window shows and calls; set once they exist (they are built with this presenter).
  void setModel(const AppModel* model, AppCommands* commands) {
    model_ = model;
    commands_ = commands;
  }
  void presentSettingsWindow() override;
  SettingsWindow* window() const { return window_.get(); }

private:
  const AppModel* model_ = nullptr;
  AppCommands* commands_ = nullptr;
  std::unique_ptr<SettingsWindow> window_;
};

} // namespace ombrino
