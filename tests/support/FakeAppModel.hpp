/*
 * Test doubles for widget tests of the application model. returnedDocument builds a
 * returned-document record under "/watch". FakeAppModel makes the model's protected setters
 * public, so a test can put the model into any state directly. It replaces every command with one
 * that appends a text line to calls, so a test compares calls against the expected strings to see
 * which commands a widget triggered and in what order.
 */
#pragma once
#include "app/model/AppModel.hpp"
#include "core/returns/ReturnedDocument.hpp"

#include <string>
#include <vector>

namespace ombrino {

// A returned copy of four pages in "/watch", for the panel's returns list.
inline ReturnedDocument returnedDocument(const std::string& name, double detected, std::vector<int64_t> pages = {}) {
  // Every record built here claims four pages, whatever pages holds. detected is seconds from the
  // reference date, so returnedDocument("a.pdf", 10) gives fileURL "/watch/a.pdf", detected 10 s
  // after that date.
  ReturnedDocument document;
  document.fileURL = "/watch/" + name;
  document.pageCount = 4;
  document.annotatedPages = std::move(pages);
  document.detectedAt = instantFromReferenceDateSeconds(detected);
  return document;
}

// A model without services for widget tests: every setter is public, and every command
// only records its name (with its argument where it has one) in calls.
class FakeAppModel : public AppModel {
public:
  // No services are wired in: only the Qt parent reaches the base constructor.
  explicit FakeAppModel(QObject* parent = nullptr) : AppModel(parent) {}

  using AppModel::setAllReturns;
  using AppModel::setCaptureHotkey;
  using AppModel::setCommentedReturns;
  using AppModel::setIsCapturing;
  using AppModel::setIsCheckingForUpdates;
  using AppModel::setIsSending;
  using AppModel::setLastComposedPDFURL;
  using AppModel::setOutboxDisplayName;
  using AppModel::setOutboxURL;
  using AppModel::setReconcileGeneration;
  using AppModel::setRegion;
  using AppModel::setResolvedOneDriveFolder;
  using AppModel::setScreenRecordingGranted;
  using AppModel::setSession;
  using AppModel::setStatus;
  using AppModel::setStatusLine;
  using AppModel::setTransport;
  using AppModel::setUpdateAvailable;
  using AppModel::setUpdateStatus;
  using AppModel::setWatchFolderDisplayName;
  using AppModel::setWatchFolderURL;

  // Commands append here in call order and nothing clears it, so a test sees each call and its
  // sequence.
  std::vector<std::string> calls;

  QCoro::Task<> bootstrap() override { return record("bootstrap"); }
  QCoro::Task<> captureNow() override { return record("captureNow"); }
  QCoro::Task<> rePickRegion() override { return record("rePickRegion"); }
  // The capture's ID is recorded as its text form after "removeCapture ".
  QCoro::Task<> removeCapture(Uuid captureID) override { return record("removeCapture " + captureID.text()); }
  QCoro::Task<> copyCommentedLinks() override { return record("copyCommentedLinks"); }
  // A null anchor rectangle records plain "send"; any other rectangle records "send anchored"
  // without its coordinates.
  QCoro::Task<> send(QRect anchor) override { return record(anchor.isNull() ? std::string("send") : "send anchored"); }
  QCoro::Task<> chooseWatchFolder() override { return record("chooseWatchFolder"); }
  QCoro::Task<> chooseOutboxFolder() override { return record("chooseOutboxFolder"); }
  QCoro::Task<> chooseOneDriveFolder() override { return record("chooseOneDriveFolder"); }
  void chooseTransport(SendTransport transport) override {
    // The transport is recorded by its raw value, not by its enumerator name.
    calls.push_back("chooseTransport " + std::string(rawValue(transport)));
  }
  void openSpoolFolder() override { calls.push_back("openSpoolFolder"); }
  void openScreenRecordingSettings() override { calls.push_back("openScreenRecordingSettings"); }
  void revealLastPDF() override { calls.push_back("revealLastPDF"); }
  void revealFile(const std::filesystem::path& file) override { calls.push_back("revealFile " + file.string()); }
  void openFile(const std::filesystem::path& file) override { calls.push_back("openFile " + file.string()); }
  void reRegisterHotkey() override { calls.push_back("reRegisterHotkey"); }
  void changeCaptureHotkey(const HotkeyPreference& preference) override {
    // Only the preference's display string is recorded, not its key code or modifiers.
    calls.push_back("changeCaptureHotkey " + preference.displayString());
  }
  void checkForUpdates() override { calls.push_back("checkForUpdates"); }
  void installUpdate() override { calls.push_back("installUpdate"); }
  void revertToPreviousVersion() override { calls.push_back("revertToPreviousVersion"); }
  void presentSettingsWindow() override { calls.push_back("presentSettingsWindow"); }
  void quit() override { calls.push_back("quit"); }

private:
  // Shared by the coroutine commands: it pushes the text and returns without awaiting anything, so
  // nothing is left to wait for in the task.
  QCoro::Task<> record(std::string call) {
    calls.push_back(std::move(call));
    co_return;
  }
};

} // namespace ombrino
