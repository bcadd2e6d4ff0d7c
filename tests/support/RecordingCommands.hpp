/*
 * Test doubles for the panel's widget tests. returnedDocument builds one ReturnedDocument fixture,
 * and RecordingCommands implements AppCommands by appending one string per command to its public
 * calls list and reporting success with CommandResult::done. A test sets a plain AppModel, drives
 * a widget, then compares calls with the names it expects. The asynchronous commands go through
 * record, which appends inside the coroutine; the synchronous ones go through recordNow, which
 * appends before returning.
 */
#pragma once
#include "app/model/AppCommands.hpp"
#include "app/model/AppModel.hpp"
#include "core/returns/ReturnedDocument.hpp"

#include <string>
#include <vector>

namespace ombrino {

// A returned copy of four pages in "/watch", for the panel's returns list.
inline ReturnedDocument returnedDocument(const std::string& name, double detected, std::vector<int64_t> pages = {}) {
  // Only the name and the detection time vary between fixtures; everything else is fixed here.
  ReturnedDocument document;
  // fileURL holds a plain path, not a URL: the name "a.pdf" gives "/watch/a.pdf".
  document.fileURL = "/watch/" + name;
  // The page count stays 4 whatever `pages` holds, so annotated page numbers above 4 are the
  // test's own choice.
  document.pageCount = 4;
  // With the default empty list the document has no annotated pages.
  document.annotatedPages = std::move(pages);
  // `detected` is passed to instantFromReferenceDateSeconds as a count of seconds, so tests can
  // order documents with small plain numbers.
  document.detectedAt = instantFromReferenceDateSeconds(detected);
  return document;
}

// Commands for widget tests: each only records its name (with its argument where it has
// one) in calls. The widgets read a plain AppModel whose state the test sets.
class RecordingCommands : public AppCommands {
public:
  // Grows by one entry per recorded command, in the order the commands ran; refreshFromDisk is the
  // only override that adds nothing.
  std::vector<std::string> calls;

  QCoro::Task<CommandResult> captureNow() override { return record("captureNow"); }
  QCoro::Task<CommandResult> rePickRegion() override { return record("rePickRegion"); }
  QCoro::Task<CommandResult> removeCapture(Uuid captureID) override {
    // The ID's text is appended, so a test can check which capture the widget asked to remove.
    return record("removeCapture " + captureID.text());
  }
  QCoro::Task<CommandResult> copyCommentedLinks() override { return record("copyCommentedLinks"); }
  QCoro::Task<CommandResult> send(QRect anchor) override {
    // A default QRect is null and records "send"; any rect with a size records "send anchored", so
    // tests tell the two paths apart without matching geometry.
    return record(anchor.isNull() ? std::string("send") : "send anchored");
  }
  QCoro::Task<CommandResult> chooseWatchFolder() override { return record("chooseWatchFolder"); }
  QCoro::Task<CommandResult> chooseOutboxFolder() override { return record("chooseOutboxFolder"); }
  QCoro::Task<CommandResult> chooseOneDriveFolder() override { return record("chooseOneDriveFolder"); }
  QCoro::Task<CommandResult> chooseTransport(SendTransport transport) override {
    // Records the transport's raw value after the name, e.g. "chooseTransport " followed by that
    // text.
    return record("chooseTransport " + std::string(rawValue(transport)));
  }
  // A synchronous command: recordNow appends before the call returns.
  CommandResult openSpoolFolder() override { return recordNow("openSpoolFolder"); }
  QCoro::Task<CommandResult> askForScreenshotsAgain() override { return record("askForScreenshotsAgain"); }
  QCoro::Task<CommandResult> revealLastPDF() override { return record("revealLastPDF"); }
  // The panel asks on every opening: not a user's command.
  QCoro::Task<CommandResult> refreshFromDisk() override { co_return CommandResult::done({}); }
  CommandResult revealFile(const std::filesystem::path& file) override {
    return recordNow("revealFile " + file.string());
  }
  CommandResult openFile(const std::filesystem::path& file) override { return recordNow("openFile " + file.string()); }
  QCoro::Task<CommandResult> reRegisterHotkey() override { return record("reRegisterHotkey"); }
  QCoro::Task<CommandResult> changeCaptureHotkey(const HotkeyPreference& preference) override {
    // The hotkey is recorded through its displayString, so tests compare the text a user would
    // see.
    return record("changeCaptureHotkey " + preference.displayString());
  }
  CommandResult checkForUpdates() override { return recordNow("checkForUpdates"); }
  CommandResult installUpdate() override { return recordNow("installUpdate"); }
  CommandResult revertToPreviousVersion() override { return recordNow("revertToPreviousVersion"); }
  CommandResult presentSettingsWindow() override { return recordNow("presentSettingsWindow"); }
  CommandResult quit() override { return recordNow("quit"); }

protected:
  // The name is appended inside the coroutine body, before co_return hands back a done result with
  // no payload.
  QCoro::Task<CommandResult> record(std::string call) {
    calls.push_back(std::move(call));
    co_return CommandResult::done({});
  }
  // The synchronous twin of record, for the commands that return CommandResult directly.
  CommandResult recordNow(std::string call) {
    calls.push_back(std::move(call));
    return CommandResult::done({});
  }
};

} // namespace ombrino
