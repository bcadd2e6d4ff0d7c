/*
 * Fakes of the model's ports that record what they were asked and can be held or made to fail.
 * Gate suspends a coroutine until the test opens it, and Failure throws either a KobaluneError or
 * a plain runtime_error. The watcher, capturer and sharing fakes await a gate before finishing, so
 * a test can inspect the model while an operation is in flight. The picker keeps one completion
 * pending until answer is called. FlakySpool and FlakyLedger wrap real implementations and throw
 * before delegating to them.
 */
#pragma once
// Fakes of the application model's ports, for tests that drive a real AppModel on a
// real event loop. Main thread only unless said otherwise.
#include "app/model/Async.hpp"
#include "app/model/ModelServices.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/ports/HotkeyService.hpp"
#include "core/ports/Workspace.hpp"
#include "tests/support/NoisePng.hpp"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ombrino::test {

// Holds whatever awaits it until the test opens it; open from the start unless closed.
class Gate {
public:
  // Closing installs a fresh unresolved one-shot, so a gate can be opened and then closed again
  // for a later round.
  void close() { shot_ = OneShot<bool>(), closed_ = true; }
  // The flag is cleared before resolving, so any pass started after this returns without waiting.
  void open() {
    closed_ = false;
    shot_.resolve(true);
  }
  bool isClosed() const { return closed_; }
  // waiting counts the coroutines suspended here, so a test can check that the model has reached
  // the gate before it opens it.
  QCoro::Task<> pass() {
    if (closed_) {
      ++waiting;
      co_await shot_.wait();
      --waiting;
    }
  }
  int waiting = 0;

private:
  bool closed_ = false;
  OneShot<bool> shot_;
};

// Failures a fake throws when asked to: a KobaluneError, or anything else.
struct Failure {
  std::optional<KobaluneError> error;
  bool other = false;
  // True when either kind of failure is set; raise throws the KobaluneError when both are set.
  explicit operator bool() const { return error || other; }
  void raise() const {
    if (error) throw *error;
    if (other) throw std::runtime_error("something else went wrong");
  }
};

class FakeWatcher final : public WatcherAccess {
public:
  std::vector<std::string> calls; // "record 1", "folder <path>", "start"
  Gate recordGate, folderGate;
  Failure folderFailure, startFailure;
  OnChange onChange;

  // The call is recorded before the gate, so it shows in calls even while it is held.
  QCoro::Task<> setRecordUncommented(bool record) override {
    calls.push_back(std::string("record ") + (record ? "1" : "0"));
    co_await recordGate.pass();
  }
  QCoro::Task<> updateWatchFolder(std::filesystem::path folder) override {
    calls.push_back("folder " + folder.string());
    // The failure is raised only after the gate, so a closed gate holds the call and the error
    // arrives once the test opens it.
    co_await folderGate.pass();
    folderFailure.raise();
  }
  QCoro::Task<> start(OnChange handler) override {
    calls.push_back("start");
    // When start fails, the handler is never stored and onChange stays empty.
    startFailure.raise();
    onChange = std::move(handler);
    co_return;
  }
};

class FakeCapturer final : public CaptureAccess {
public:
  bool granted = true;
  Failure failure;
  Gate gate;
  int captures = 0;

  bool grantedFailure = false; // the look-up itself throws
  QCoro::Task<bool> isScreenRecordingGranted() override {
    if (grantedFailure) throw std::runtime_error("the desktop did not answer");
    co_return granted;
  }
  QCoro::Task<std::string> permissionAdvice() override { co_return granted ? "Allowed here." : "Grant it there."; }
  int refusalsCleared = 0;
  bool grantWhenCleared = false; // the desktop, asked again, allows
  // With grantWhenCleared set, clearing also drops any KobaluneError in failure, so the next
  // capture succeeds unless failure.other is set.
  QCoro::Task<> clearStoredRefusal() override {
    ++refusalsCleared;
    if (grantWhenCleared) {
      granted = true;
      failure.error.reset();
    }
    co_return;
  }
  QCoro::Task<CapturedImage> capture(CaptureRegion region) override {
    // captures counts attempts, including those held at the gate or failing later. The PNG takes
    // the region's size truncated to whole points at scale 1.0, so a 200.7 x 100 region yields 200
    // x 100.
    ++captures;
    co_await gate.pass();
    failure.raise();
    co_return CapturedImage{noisePng(uint32_t(region.rect.width), uint32_t(region.rect.height)),
                            int64_t(region.rect.width), int64_t(region.rect.height), 1.0};
  }
};

// Like the real picker, a new request first ends a pending one with nothing.
class FakePicker final : public RegionPicking {
public:
  int requests = 0;
  void pick(Completion completion) override {
    ++requests;
    // exchange empties pending_ before the old completion runs, so that completion sees
    // isPicking() false.
    if (pending_) std::exchange(pending_, nullptr)(std::nullopt);
    pending_ = std::move(completion);
  }
  bool isPicking() const { return static_cast<bool>(pending_); }
  // Does nothing when no pick is pending, so a second answer after the first is dropped.
  void answer(std::optional<CaptureRegion> region) {
    if (pending_) std::exchange(pending_, nullptr)(std::move(region));
  }

private:
  Completion pending_;
};

// Refuses the combinations in taken, or every one when it is unavailable; keeps what is
// registered.
class FakeHotkeyService final : public HotkeyService {
public:
  std::set<std::pair<uint32_t, uint32_t>> taken;
  std::map<uint64_t, std::pair<uint32_t, uint32_t>> registered;
  bool unavailable = false;

  Registration registerHotkey(uint32_t keyCode, uint32_t modifiers, HotkeyIdentifier) override {
    // Unavailability is checked before taken and wins over it. References start at 1 and rise by
    // one per granted registration, and they are not reused after unregisterHotkey.
    if (unavailable) return {HotkeyStatus::unavailable, std::nullopt};
    if (taken.count({keyCode, modifiers})) return {HotkeyStatus::alreadyTaken, std::nullopt};
    registered[next_] = {keyCode, modifiers};
    return {HotkeyStatus::handled, next_++};
  }
  void unregisterHotkey(uint64_t reference) override { registered.erase(reference); }
  bool installEventHandler(HotkeyEventHandler) override { return true; }

private:
  uint64_t next_ = 1;
};

class FakeWorkspace final : public Workspace {
public:
  std::vector<std::string> opened;
  std::vector<std::filesystem::path> revealed;
  std::vector<std::string> copied;
  void open(const std::string& urlOrPath) override { opened.push_back(urlOrPath); }
  void copyText(const std::string& text) override { copied.push_back(text); }
  void reveal(const std::vector<std::filesystem::path>& files) override {
    revealed.insert(revealed.end(), files.begin(), files.end());
  }
};

class FakeFolderChooser final : public FolderChooser {
public:
  std::deque<std::optional<std::filesystem::path>> answers; // nothing left: cancelled
  std::vector<std::filesystem::path> startedAt;
  QCoro::Task<std::optional<std::filesystem::path>> chooseDirectory(std::filesystem::path start) override {
    startedAt.push_back(start);
    // Each call uses up one queued answer; a queued nullopt also reads as a cancel.
    if (answers.empty()) co_return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    co_return answer;
  }
};

// KDE Connect as the model sees it: the devices, the user's pick, the service's answer.
class FakeSharing final : public ShareService, public DeviceChooser {
public:
  // With userPicks set, chooseDevice returns the first device offered.
  std::vector<ShareDevice> devices{{"a1b2c3", "Tablet"}};
  bool userPicks = true; // false: the chooser is cancelled
  ShareOutcome outcome = ShareOutcome::accepted;
  Gate shareGate; // holds the share while the "sheet" is open
  std::vector<std::filesystem::path> shared;
  QRect lastAnchor;

  bool devicesFailure = false; // the device list throws
  QCoro::Task<std::vector<ShareDevice>> availableDevices() override {
    if (devicesFailure) throw std::runtime_error("kdeconnect-cli crashed");
    co_return devices;
  }
  QCoro::Task<std::optional<ShareDevice>> chooseDevice(std::vector<ShareDevice> offered, QRect anchor,
                                                       QString) override {
    // The anchor is recorded even when the user cancels; the prompt text is ignored.
    lastAnchor = anchor;
    if (!userPicks) co_return std::nullopt;
    co_return offered.front();
  }
  QCoro::Task<ShareOutcome> share(std::filesystem::path file, ShareDevice) override {
    // The file is recorded only after the gate opens, so shared stays empty while the share is
    // held.
    co_await shareGate.pass();
    shared.push_back(file);
    co_return outcome;
  }
};

// A real spool behind fakes that fail on request.
class FlakySpool final : public SpoolAccess {
public:
  explicit FlakySpool(std::shared_ptr<SpoolAccess> real) : real_(std::move(real)) {}
  Failure currentFailure, appendFailure, removeFailure, archiveFailure;

  QCoro::Task<CaptureSession> currentSession() override {
    // Each call raises its failure before reaching the real spool, so a failed call leaves the
    // spool unchanged.
    currentFailure.raise();
    co_return co_await real_->currentSession();
  }
  QCoro::Task<Capture> append(CapturedImage image, Instant capturedAt) override {
    appendFailure.raise();
    co_return co_await real_->append(std::move(image), capturedAt);
  }
  QCoro::Task<CaptureSession> remove(Uuid captureID) override {
    removeFailure.raise();
    co_return co_await real_->remove(captureID);
  }
  QCoro::Task<CaptureSession> archiveSent(std::string pdfFileName, std::vector<Uuid> sent) override {
    archiveFailure.raise();
    co_return co_await real_->archiveSent(std::move(pdfFileName), std::move(sent));
  }

private:
  std::shared_ptr<SpoolAccess> real_;
};

class FlakyLedger final : public LedgerAccess {
public:
  explicit FlakyLedger(std::shared_ptr<LedgerAccess> real) : real_(std::move(real)) {}
  Failure allFailure;

  QCoro::Task<std::vector<ReturnedDocument>> all() override {
    allFailure.raise();
    co_return co_await real_->all();
  }
  // Passes straight through to the real ledger: allFailure affects only all().
  QCoro::Task<std::string> clipboardText() override { return real_->clipboardText(); }

private:
  std::shared_ptr<LedgerAccess> real_;
};

} // namespace ombrino::test
