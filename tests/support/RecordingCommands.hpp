#pragma once
#include "app/model/AppCommands.hpp"
#include "app/model/AppModel.hpp"
#include "core/returns/ReturnedDocument.hpp"

#include <string>
#include <vector>

namespace ombrino {

// A returned copy of four pages in "/watch", for the panel's returns list.
inline ReturnedDocument returnedDocument(const std::string& name, double detected, std::vector<int64_t> pages = {}) {
  ReturnedDocument document;
  document.fileURL = "/watch/" + name;
  document.pageCount = 4;
  document.annotatedPages = std::move(pages);
  document.detectedAt = instantFromReferenceDateSeconds(detected);
  return document;
}

// Commands for widget tests: each only records its name (with its argument where it has
// one) in calls. The widgets read a plain AppModel whose state the test sets.
class RecordingCommands : public AppCommands {
public:
  std::vector<std::string> calls;

  QCoro::Task<CommandResult> captureNow() override { return record("captureNow"); }
  QCoro::Task<CommandResult> rePickRegion() override { return record("rePickRegion"); }
  QCoro::Task<CommandResult> removeCapture(Uuid captureID) override {
    return record("removeCapture " + captureID.text());
  }
  QCoro::Task<CommandResult> copyCommentedLinks() override { return record("copyCommentedLinks"); }
  QCoro::Task<CommandResult> send(QRect anchor) override {
    return record(anchor.isNull() ? std::string("send") : "send anchored");
  }
  QCoro::Task<CommandResult> chooseWatchFolder() override { return record("chooseWatchFolder"); }
  QCoro::Task<CommandResult> chooseOutboxFolder() override { return record("chooseOutboxFolder"); }
  QCoro::Task<CommandResult> chooseOneDriveFolder() override { return record("chooseOneDriveFolder"); }
  QCoro::Task<CommandResult> chooseTransport(SendTransport transport) override {
    return record("chooseTransport " + std::string(rawValue(transport)));
  }
  void openSpoolFolder() override { calls.push_back("openSpoolFolder"); }
  QCoro::Task<CommandResult> askForScreenshotsAgain() override { return record("askForScreenshotsAgain"); }
  void revealLastPDF() override { calls.push_back("revealLastPDF"); }
  void refreshFromDisk() override {} // the panel asks on every opening: not a user's command
  void revealFile(const std::filesystem::path& file) override { calls.push_back("revealFile " + file.string()); }
  void openFile(const std::filesystem::path& file) override { calls.push_back("openFile " + file.string()); }
  QCoro::Task<CommandResult> reRegisterHotkey() override { return record("reRegisterHotkey"); }
  QCoro::Task<CommandResult> changeCaptureHotkey(const HotkeyPreference& preference) override {
    return record("changeCaptureHotkey " + preference.displayString());
  }
  void checkForUpdates() override { calls.push_back("checkForUpdates"); }
  void installUpdate() override { calls.push_back("installUpdate"); }
  void revertToPreviousVersion() override { calls.push_back("revertToPreviousVersion"); }
  void presentSettingsWindow() override { calls.push_back("presentSettingsWindow"); }
  void quit() override { calls.push_back("quit"); }

protected:
  QCoro::Task<CommandResult> record(std::string call) {
    calls.push_back(std::move(call));
    co_return CommandResult::done({});
  }
};

} // namespace ombrino
