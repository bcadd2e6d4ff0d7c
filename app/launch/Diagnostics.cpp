/*
 * Runs the self-checks a diagnostic launch asks for inside the running application. runChecks goes
 * through the modes in order and awaits each check. Each check prints its step lines through
 * Steps, and runChecks then prints the overall result and ends the event loop with 0 or 1. The
 * OneDrive check publishes and removes a one-page PDF in the resolved folder. The picker check
 * waits for a real pick. The update check stages into the root without installing.
 */
#include "app/launch/Diagnostics.hpp"

#include "app/launch/LaunchModel.hpp"
#include "app/launch/PrivateFolder.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Async.hpp"
#include "app/model/CoreServices.hpp"
#include "app/pdf/PdfModule.hpp"
#include "app/updateproxy/UpdateModule.hpp"
#include "core/base/AtomicFile.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/capture/PngEncoder.hpp"
#include "core/delivery/OneDriveLocator.hpp"
#include "core/ports/FileSystem.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <algorithm>
#include <iostream>
#include <memory>

namespace ombrino {
namespace fs = std::filesystem;

// A new folder under the system temporary folder, named with the ombrino-selftest- prefix.
fs::path diagnosticRoot() { return PrivateFolder::makeUnique(fs::temp_directory_path(), "ombrino-selftest-"); }

namespace {

// One line per step: "<check> <step>: ok <detail>" or "<check> <step>: FAIL <why>".
class Steps {
public:
  // ok returns true and fail returns false, so a check can end with return steps.fail(...).
  explicit Steps(std::string check) : check_(std::move(check)) {}
  bool ok(const std::string& step, const std::string& detail = {}) {
    // The detail is appended after a space only when it is non-empty, e.g. "onedrive probe: ok".
    // std::endl flushes each line before the process exits.
    std::cout << check_ << " " << step << ": ok" << (detail.empty() ? "" : " " + detail) << std::endl;
    return true;
  }
  bool fail(const std::string& step, const std::string& why) {
    std::cout << check_ << " " << step << ": FAIL " << why << std::endl;
    return false;
  }

private:
  std::string check_;
};

// Resolve the folder, prove it writable, publish a one-page PDF the way a send does,
// read it back, remove it. The PDF's hidden name keeps it from being taken for a return.
bool oneDriveCheck(const LaunchParts& parts, const fs::path& root) {
  Steps steps("onedrive");
  auto& fileSystem = *parts.desktop.fileSystem;
  const auto folder =
      OneDriveLocator::resolveOneDriveFolder(*parts.desktop.defaults, fileSystem.homeFolder(), fileSystem);
  // Nothing is written when no folder resolves.
  if (!folder) return steps.fail("resolve", "no OneDrive folder found");
  steps.ok("resolve", folder->string());
  if (!OneDriveLocator::isWritableDirectory(*folder, fileSystem))
    return steps.fail("probe", folder->string() + " is not a writable folder");
  // The first probe only checks that the folder is writable. This one writes a file and removes it
  // again.
  if (!OneDriveLocator::probeWritable(*folder, fileSystem))
    return steps.fail("probe", "a file could not be written and removed in " + folder->string());
  steps.ok("probe");

  // The same id names the session and the hidden PDF, so every run uses its own file name.
  const auto id = Uuid::random();
  const fs::path pdf = *folder / (".ombrino-selftest-" + id.text() + ".pdf");
  try {
    const fs::path sessionFolder = root / "selftest-session";
    fs::create_directories(sessionFolder);
    // Three bytes per pixel gives 320 * 200 * 3 = 192000 bytes, all of the same value.
    RgbImage image{320, 200, std::vector<uint8_t>(320 * 200 * 3, 0xC8)};
    Capture capture{
        Uuid::random(), 1, "001-00000001.png", image.width, image.height, 1.0, std::chrono::system_clock::now()};
    // The PNG lies in the request's session folder under the capture's file name.
    AtomicFile::write(encodePng(image), sessionFolder / capture.fileName);
    CaptureSession session{id, capture.capturedAt, SessionState::open, {capture}, {}};
    const PublishRequest request{.snapshot = session,
                                 .sessionFolder = sessionFolder,
                                 .title = "Ombrino \u2013 " + DubaiTime::stamp(session.createdAt),
                                 .finalFile = pdf,
                                 .oneDrive = true,
                                 .leftoverFolders = {}};
    // The session holds a single capture, so any count other than 1 means the publish went wrong.
    const auto pages = composeAndPublishNow(request, pdfModule).pageCount;
    if (pages != 1) throw std::runtime_error("the PDF has " + std::to_string(pages) + " pages instead of 1");
    // The file is read back separately, so a PDF that only composed is not taken as a pass.
    const auto readBack = pdfModule().inspectFile(pdf);
    if (!readBack || readBack->document.pageCount != 1)
      throw std::runtime_error("the published PDF does not read back");
  } catch (const std::exception& e) {
    std::error_code ignored;
    // A partly written PDF is removed before the failure is reported. Errors from that removal are
    // ignored.
    fs::remove(pdf, ignored);
    return steps.fail("publish", e.what());
  }
  steps.ok("publish", pdf.string());
  std::error_code error;
  // Fails if remove reports no file removed or the file still exists. The detail is the error
  // message, or the path when there is no error code.
  if (!fs::remove(pdf, error) || fs::exists(pdf)) return steps.fail("remove", error ? error.message() : pdf.string());
  return steps.ok("remove");
}

QCoro::Task<bool> pickerCheck(const LaunchParts& parts) {
  Steps steps("picker");
  steps.ok("open");
  OneShot<std::optional<CaptureRegion>> picking;
  // The picker's callback resolves the OneShot that the coroutine awaits next. Nothing here bounds
  // the wait, so the check lasts until a region is picked or the pick is cancelled.
  parts.desktop.picker->pick([picking](std::optional<CaptureRegion> region) { picking.resolve(std::move(region)); });
  const auto picked = co_await picking.wait();
  if (!picked) co_return steps.fail("pick", "cancelled");
  co_return steps.ok("pick", encodeRegion(*picked));
}

// Check the feed, download, stage and verify a newer build into the private root;
// nothing is installed.
QCoro::Task<bool> updateCheck(const LaunchParts& parts, const fs::path& root) {
  Steps steps("update");
  const UpdateModule* module = nullptr;
  try {
    // A module that cannot load fails the load step and ends the check.
    module = &UpdateModule::load();
  } catch (const std::exception& e) {
    co_return steps.fail("load", e.what());
  }
  OneShot<UpdateCheckReport> checking;
  module->checkOnce(*parts.desktop.defaults, root, [checking](UpdateCheckReport report) { checking.resolve(report); });
  const auto report = co_await checking.wait();
  // The feed step is always reported ok; it only names the URL used.
  steps.ok("feed", report.feedURL);
  const std::string message = report.statusMessage.value_or("");
  if (!report.failureReason.empty())
    co_return steps.fail("check", message + (message.empty() ? "" : " ") + "(" + report.failureReason + ")");
  steps.ok("check", message);
  // Both staging a build and finding nothing newer count as passing.
  if (report.stagedAppURL) {
    steps.ok("stage and verify", report.stagedAppURL->string());
  } else {
    steps.ok("stage and verify", "nothing newer to stage");
  }
  co_return steps.ok("install", "skipped");
}

QCoro::Task<> runChecks(std::vector<DiagnosticMode> modes, QPointer<AppModel> model, LaunchParts parts) {
  // The root is the model's storage root when the model still exists and has paths. Otherwise it
  // is a fresh diagnostic root.
  const fs::path root = model && model->paths() ? model->paths()->root : diagnosticRoot();
  bool passed = true;
  bool oneDriveDone = false;
  for (auto mode : modes) {
    switch (mode) {
    case DiagnosticMode::panelSnapshot: break;
    case DiagnosticMode::oneDrivePhase:
    case DiagnosticMode::oneDriveSelfTest:
      // exchange returns the old flag, so when both OneDrive modes are set the check runs only
      // once. The check is written before && passed so it still runs after an earlier failure.
      if (!std::exchange(oneDriveDone, true)) passed = oneDriveCheck(parts, root) && passed;
      break;
    case DiagnosticMode::pickerSelfTest: passed = co_await pickerCheck(parts) && passed; break;
    case DiagnosticMode::updateSelfTest: passed = co_await updateCheck(parts, root) && passed; break;
    }
  }
  std::cout << (passed ? "selftest: PASS" : "selftest: FAIL") << std::endl;
  // Application stores this exit code, and its PrivateRoot keeps the self-check's files only when
  // the code is non-zero.
  QCoreApplication::exit(passed ? 0 : 1);
}

} // namespace

void startDiagnostics(const std::vector<DiagnosticMode>& modes, AppModel& model, const LaunchParts& parts) {
  // With only panelSnapshot, no check runs here and the process is not ended here.
  const bool ownCheck = std::any_of(modes.begin(), modes.end(),
                                    [](DiagnosticMode mode) { return mode != DiagnosticMode::panelSnapshot; });
  if (ownCheck) (void)runChecks(modes, &model, parts);
}

} // namespace ombrino
