/*
 * Carries out the model's user commands: taking a capture, picking or re-picking the region,
 * removing a capture, copying commented links, opening and revealing files, re-registering the
 * capture hotkey and passing update, settings and quit requests to their services. The commands
 * that wait are coroutines that keep a QPointer to the model and stop after any wait that outlived
 * it. Their failures are caught, kept and turned into a status line only once the model is known
 * to still be there. The other commands call a service only when that service pointer is set,
 * except where a service is used unchecked.
 */
#include "app/model/AppModel.hpp"

#include "app/model/StatusText.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/capture/RegionStore.hpp"
#include "core/hotkey/HotkeyCenter.hpp"
#include "core/ports/DefaultsStore.hpp"
#include "core/ports/Workspace.hpp"

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

namespace ombrino {
namespace fs = std::filesystem;

namespace {
constexpr const char* captureBinding = "capture";

// An exception_ptr's type can only be inspected by rethrowing it; any exception other than
// KobaluneError counts as not a refusal.
bool refusesScreenRecording(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const KobaluneError& e) {
    return e.kind() == KobaluneError::Kind::screenRecordingNotGranted;
  } catch (...) {
    return false;
  }
}
} // namespace

// The OneShot copy in the lambda shares its state with the local one, so the picker's callback
// resolves what is awaited here; an empty optional means no region was picked.
QCoro::Task<std::optional<CaptureRegion>> AppModel::pickRegion() {
  OneShot<std::optional<CaptureRegion>> picked;
  services_.picker->pick([picked](std::optional<CaptureRegion> region) { picked.resolve(std::move(region)); });
  co_return co_await picked.wait();
}

void AppModel::persistRegion(const CaptureRegion& region) {
  RegionStore::persistRegion(*services_.defaults, region);
  setRegion(region);
}

QCoro::Task<> AppModel::captureNow() {
  // A second request while one runs returns at once and leaves the status line alone.
  if (isCapturing_) co_return;
  QPointer<AppModel> self(this);
  // From here every path that goes on with the model clears the flag, either at the no-region exit
  // or at the end.
  setIsCapturing(true);

  auto target = region_;
  if (!target) {
    target = co_await pickRegion();
    if (!self) co_return;
    if (!target) {
      setStatus("No region selected.");
      setIsCapturing(false);
      co_return;
    }
    persistRegion(*target);
  }

  // The failure is kept and dealt with after the try, so the check that follows also covers a
  // throw from a wait during which the model went away.
  std::exception_ptr failure;
  try {
    auto image = co_await services_.capturer->capture(*target);
    if (!self) co_return;
    // A desktop that asks at the capture has just been granted it.
    setScreenRecordingGranted(true);
    auto capture = co_await services_.spool->append(std::move(image), std::chrono::system_clock::now());
    if (!self) co_return;
    auto session = co_await services_.spool->currentSession();
    if (!self) co_return;
    setSession(std::move(session));
    setStatus("Captured page " + QString::number(capture.sequence) + ".");
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    // A desktop that asks at the capture (the portals) may refuse with the permission still
    // unset: its refusal is the truer answer.
    setScreenRecordingGranted(!refusesScreenRecording(failure) && services_.capturer->isScreenRecordingGranted());
    setStatus(status::errorText(failure, "The screenshot could not be taken."));
  }
  setIsCapturing(false);
}

QCoro::Task<> AppModel::rePickRegion() {
  QPointer<AppModel> self(this);
  auto picked = co_await pickRegion();
  if (!self || !picked) co_return;
  persistRegion(*picked);
  // The width and height are truncated, not rounded: a 640.9 × 480.2 region reads "Region set: 640
  // × 480."
  const auto width = static_cast<long long>(std::trunc(picked->rect.width));
  const auto height = static_cast<long long>(std::trunc(picked->rect.height));
  setStatus("Region set: " + QString::number(width) + " × " + QString::number(height) + ".");
  emit regionPicked();
}

QCoro::Task<> AppModel::removeCapture(Uuid captureID) {
  QPointer<AppModel> self(this);
  std::exception_ptr failure;
  try {
    auto session = co_await services_.spool->remove(captureID);
    if (!self) co_return;
    setSession(std::move(session));
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && failure) setStatus(status::errorText(failure, "Could not remove that capture."));
}

QCoro::Task<> AppModel::copyCommentedLinks() {
  QPointer<AppModel> self(this);
  std::exception_ptr failure;
  try {
    auto text = co_await services_.ledger->clipboardText();
    if (!self) co_return;
    services_.workspace->copyText(text);
    // The count comes from the model's commented returns, not from the copied text: one gives
    // "Copied 1 link.", three give "Copied 3 links."
    const auto count = commentedReturns_.size();
    setStatus("Copied " + QString::number(count) + (count == 1 ? " link." : " links."));
  } catch (...) {
    failure = std::current_exception();
  }
  if (self && failure) setStatus(status::errorText(failure, "Nothing to copy."));
}

void AppModel::openSpoolFolder() {
  // Both the workspace and the paths must be present, since the folder comes from one and is
  // opened by the other.
  if (services_.workspace && services_.paths) services_.workspace->open(services_.paths->spool.string());
}

void AppModel::openScreenRecordingSettings() {
  // No Linux desktop has a settings page to link to: the capturer says where, if anywhere,
  // this desktop grants screenshots.
  if (!services_.capturer) return;
  // Only a capture shows that a refusal is over: a desktop that refused without storing
  // an answer still reads as granted here.
  if (!services_.capturer->isScreenRecordingGranted()) setScreenRecordingGranted(false);
  setStatus(QString::fromStdString(services_.capturer->permissionAdvice()));
}

void AppModel::revealLastPDF() {
  // Nothing is revealed when there is no revealable PDF or no workspace.
  if (auto file = revealablePDFURL(); file && services_.workspace) services_.workspace->reveal({*file});
}

void AppModel::revealFile(const fs::path& file) {
  if (services_.workspace) services_.workspace->reveal({file});
}

void AppModel::openFile(const fs::path& file) {
  if (services_.workspace) services_.workspace->open(file.string());
}

// The old binding is dropped before the new one is tried. When the new combination is refused, the
// previous preference is written back so the stored value matches the binding that gets restored.
void AppModel::reRegisterHotkey() {
  if (!services_.hotkeys) return;
  const auto previous = captureHotkey_;
  const auto wanted = HotkeyPreference::load(*services_.defaults);
  services_.hotkeys->unregister(captureBinding);
  if (services_.hotkeys->registerHotkey(captureBinding, wanted.keyCode, wanted.modifiers, captureHandler())) {
    setCaptureHotkey(wanted);
    return;
  }
  setStatus("That combination is taken — pick another.");
  previous.save(*services_.defaults);
  services_.hotkeys->registerHotkey(captureBinding, previous.keyCode, previous.modifiers, captureHandler());
}

void AppModel::changeCaptureHotkey(const HotkeyPreference& preference) {
  // Saving comes first because reRegisterHotkey reads the wanted combination from the defaults
  // store.
  preference.save(*services_.defaults);
  reRegisterHotkey();
}

void AppModel::checkForUpdates() {
  // The task is started and its result discarded; nothing here waits for the check.
  if (services_.updateChecker) (void)services_.updateChecker->checkNow(true);
}

void AppModel::installUpdate() {
  if (services_.updateChecker) services_.updateChecker->installStaged(UpdateChecker::defaultInstallTarget());
}

void AppModel::revertToPreviousVersion() {
  if (services_.updateChecker) services_.updateChecker->revertToPrevious(UpdateChecker::defaultInstallTarget());
}

void AppModel::presentSettingsWindow() {
  if (services_.windows) services_.windows->presentSettingsWindow();
}

void AppModel::quit() { QCoreApplication::quit(); }

} // namespace ombrino
