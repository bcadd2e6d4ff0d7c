// The application model against fake screen, picker, watcher, hot keys and sharing, with
// the real spool, ledger and PDF composer on a private root, on a real event loop.
#include "tests/app/ModelHarness.hpp"

#include "app/model/ReturnsController.hpp"
#include "app/model/UpdateController.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/capture/ScreenCapturer.hpp"
#include "core/delivery/FolderSettings.hpp"
#include "core/pdf/PdfDocument.hpp"
#include "core/update/AvailableUpdate.hpp"
#include "tests/support/ComposedPdf.hpp"
#include "tests/support/FakeDisplayServices.hpp"
#include "tests/support/WithoutPermissionOverride.hpp"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <regex>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace ombrino::test {
namespace {
namespace fs = std::filesystem;
using Act = std::function<QCoro::Task<>(ModelHarness&)>;
using Setup = std::function<void(ModelHarness&)>;

// Builds the expected text from the same KobaluneError factories that the code throws. A change of
// wording then moves both sides together.
std::string message(const KobaluneError& e) { return e.errorDescription(); }

// A ledger entry under /returns/ with two pages. Marking page 1 as annotated is what makes an
// entry count as commented, and so be copied as a link.
ReturnedDocument returned(const std::string& name, bool commented) {
  ReturnedDocument d;
  d.fileURL = "/returns/" + name;
  d.pageCount = 2;
  if (commented) d.annotatedPages = {1};
  d.detectedAt = std::chrono::system_clock::now();
  return d;
}

// Looks only at the folder's direct entries, whose extension is exactly ".pdf" in that case.
// directory_iterator throws if the folder is missing.
std::vector<fs::path> pdfsIn(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".pdf") found.push_back(entry.path());
  return found;
}

// Every status text the commands write, as one table. expected is exact, or a regular
// expression when it starts with '^'.
struct StatusCase {
  const char* name;
  // May be null. Otherwise it runs on the bare harness, so that settings, ledger records and fake
  // failures are in place when bootstrap reads them.
  Setup before; // before the model is built and bootstrapped
  Act act;
  // Compared exactly, unless it starts with '^'. In that case regex_match needs the whole status
  // to match it.
  std::string expected;
};

// The composed file name: an eight-digit and a six-digit stamp. Cases that name the PDF splice it
// into their '^' patterns.
const std::string pdfName = R"(Ombrino-\d{8}-\d{6}\.pdf)";

// Builds fresh lambdas on each call. The runner at the end of the table gives every case a harness
// of its own, so no fake's state leaks from one case into the next.
std::vector<StatusCase> statusCases() {
  // Stores a region before bootstrap, so captureNow goes straight to the grab. Without one,
  // captureNow opens the picker first.
  auto withRegion = [](ModelHarness& h) { h.storeRegion(); };
  // For start-up cases the status under test is whatever bootstrap left, so the act does nothing.
  auto noop = [](ModelHarness&) -> QCoro::Task<> { co_return; };
  // Two captures make the success line read "2 pages", which checks the plural.
  auto captureTwiceAndSend = [](ModelHarness& h) -> QCoro::Task<> {
    co_await h.app->captureNow();
    co_await h.app->captureNow();
    co_await h.app->send();
  };
  return {
      {"capture", withRegion, [](ModelHarness& h) -> QCoro::Task<> { co_await h.app->captureNow(); },
       "Captured page 1."},
      {"second capture", withRegion,
       [](ModelHarness& h) -> QCoro::Task<> {
         co_await h.app->captureNow();
         co_await h.app->captureNow();
       },
       "Captured page 2."},
      {"no region and the picker cancelled", nullptr,
       [](ModelHarness& h) -> QCoro::Task<> {
         // The task is started but not awaited yet. It sits at the open picker, so the test can
         // answer first. Answering nullopt is a cancelled pick, and awaiting afterwards collects
         // the result.
         auto capture = h.app->captureNow();
         h.picker->answer(std::nullopt);
         co_await capture;
       },
       "No region selected."},
      {"capture refused for permission",
       [](ModelHarness& h) {
         h.storeRegion();
         // Failures set with .error carry a KobaluneError whose own description becomes the
         // status. Failures set with .other give a fixed sentence, as in the next case.
         h.capturer->failure.error = KobaluneError::screenRecordingNotGranted();
       },
       [](ModelHarness& h) -> QCoro::Task<> {
         // Set in the act, after bootstrap's own permission look-up, so that start-up cannot
         // already have reported it.
         h.capturer->granted = false;
         co_await h.app->captureNow();
       },
       message(KobaluneError::screenRecordingNotGranted())},
      {"capture failed otherwise",
       [](ModelHarness& h) {
         h.storeRegion();
         h.capturer->failure.other = true;
       },
       [](ModelHarness& h) -> QCoro::Task<> { co_await h.app->captureNow(); }, "The screenshot could not be taken."},
      {"capture not stored", withRegion,
       [](ModelHarness& h) -> QCoro::Task<> {
         // The appended capture fails to store. The status is the error's sentence followed by the
         // OS reason text.
         h.spool->appendFailure.error = KobaluneError::spoolWriteFailed("/x", "No space left on device");
         co_await h.app->captureNow();
       },
       "The screenshot could not be saved. No space left on device"},
      {"re-pick shows whole points, truncated", nullptr,
       [](ModelHarness& h) -> QCoro::Task<> {
         auto pick = h.app->rePickRegion();
         // 1439.6 × 899.9 is shown as 1439 × 899: the fractions are cut off, not rounded.
         h.picker->answer(ModelHarness::region(1439.6, 899.9));
         co_await pick;
       },
       "Region set: 1439 × 899."},
      {"removal failed", withRegion,
       [](ModelHarness& h) -> QCoro::Task<> {
         co_await h.app->captureNow();
         // The removal itself fails with no KobaluneError, so the fixed sentence is shown. The
         // next case sets a KobaluneError instead and gets its description.
         h.spool->removeFailure.other = true;
         co_await h.app->removeCapture(h.model->session().captures.front().id);
       },
       "Could not remove that capture."},
      {"removal not stored", withRegion,
       [](ModelHarness& h) -> QCoro::Task<> {
         co_await h.app->captureNow();
         h.spool->removeFailure.error = KobaluneError::spoolWriteFailed("/x", "No space left on device");
         co_await h.app->removeCapture(h.model->session().captures.front().id);
       },
       "The session could not be stored. No space left on device"},
      {"one commented link",
       [](ModelHarness& h) {
         // services() is called before the ledger is touched, as in every case here that records
         // returns or sets spool or ledger failures before bootstrap.
         h.services();
         h.ledgerStore->record(returned("Ombrino-a.pdf", true));
         h.ledgerStore->record(returned("Ombrino-b.pdf", false));
       },
       [](ModelHarness& h) -> QCoro::Task<> { co_await h.app->copyCommentedLinks(); }, "Copied 1 link."},
      {"two commented links",
       [](ModelHarness& h) {
         h.services();
         h.ledgerStore->record(returned("Ombrino-a.pdf", true));
         h.ledgerStore->record(returned("Ombrino-b.pdf", true));
       },
       [](ModelHarness& h) -> QCoro::Task<> { co_await h.app->copyCommentedLinks(); }, "Copied 2 links."},
      {"no commented links", nullptr, [](ModelHarness& h) -> QCoro::Task<> { co_await h.app->copyCommentedLinks(); },
       message(KobaluneError::noCommentedReturns())},
      {"new hot key taken",
       [](ModelHarness& h) {
         // Marks this pair taken before start-up. The act then asks for that combination and is
         // told to pick another.
         h.hotkeyService->taken.insert({0, 0x100});
       },
       [](ModelHarness& h) -> QCoro::Task<> {
         co_await h.app->changeCaptureHotkey(HotkeyPreference{0, HotkeyPreference::command});
       },
       "That combination is taken — pick another."},
      {"hot key taken at start-up",
       [](ModelHarness& h) {
         // The combination that the expected text names Alt+Shift+2 is taken. Bootstrap's
         // registration fails, and capture is left to the menu.
         h.hotkeyService->taken.insert({19, HotkeyPreference::option | HotkeyPreference::shift});
       },
       noop, "Alt+Shift+2 is already used by another app — capture only works from the menu."},
      // A desktop that lists the shortcuts portal but cannot serve it has taken nothing.
      {"hot key unavailable at start-up", [](ModelHarness& h) { h.hotkeyService->unavailable = true; }, noop,
       "This desktop gives apps no global hot key — bind the command “ombrino capture” to a key in its keyboard "
       "settings."},
      {"new hot key unavailable", [](ModelHarness& h) { h.hotkeyService->unavailable = true; },
       [](ModelHarness& h) -> QCoro::Task<> {
         co_await h.app->changeCaptureHotkey(HotkeyPreference{0, HotkeyPreference::command});
       },
       "This desktop gives apps no global hot key — bind the command “ombrino capture” to a key in its keyboard "
       "settings."},
      {"spool unreadable at start-up", [](ModelHarness& h) { h.services(), h.spool->currentFailure.other = true; },
       noop, "Could not open the spool."},
      {"ledger unreadable at start-up: silent",
       [](ModelHarness& h) {
         h.services();
         h.ledgerStore->record(returned("Ombrino-a.pdf", true));
         // Reading the whole ledger fails at start-up. The model keeps no returns and no status is
         // written, so the expected line is empty.
         h.ledger->allFailure.other = true;
       },
       [](ModelHarness& h) -> QCoro::Task<> {
         // Nothing to run. The act only checks that the recorded return never reached the model.
         EXPECT_TRUE(h.model->allReturns().empty());
         co_return;
       },
       ""},
      {"watcher refused at start-up", [](ModelHarness& h) { h.watcher->startFailure.other = true; }, noop,
       "Could not watch the return folder."},
      {"watcher failed at start-up",
       [](ModelHarness& h) { h.watcher->folderFailure.error = KobaluneError::watchFailed("inotify: no watches left"); },
       noop, "The return folder could not be watched. inotify: no watches left"},
      {"hot key taken and watcher failed at start-up",
       [](ModelHarness& h) {
         // Two start-up problems are joined into one line, the hot key first and then the watcher.
         h.hotkeyService->taken.insert({19, HotkeyPreference::option | HotkeyPreference::shift});
         h.watcher->folderFailure.error = KobaluneError::watchFailed("inotify: no watches left");
       },
       noop,
       "Alt+Shift+2 is already used by another app — capture only works from the menu. The return folder could not "
       "be watched. inotify: no watches left"},
      {"OneDrive send of one page",
       [](ModelHarness& h) {
         h.storeRegion();
         h.useOneDrive();
         // Gives the send a OneDrive folder that it can resolve. The case after this one leaves it
         // out and gets oneDriveFolderUnavailable.
         h.makeOneDriveRoot();
       },
       [](ModelHarness& h) -> QCoro::Task<> {
         co_await h.app->captureNow();
         co_await h.app->send();
       },
       "Saved to OneDrive — 1 page. Open it in Files on your iPad."},
      {"OneDrive send with no folder anywhere",
       [](ModelHarness& h) {
         h.storeRegion();
         h.useOneDrive();
       },
       [](ModelHarness& h) -> QCoro::Task<> {
         co_await h.app->captureNow();
         co_await h.app->send();
       },
       message(KobaluneError::oneDriveFolderUnavailable("no OneDrive folder found"))},
      {"OneDrive send whose archiving failed",
       [](ModelHarness& h) {
         h.storeRegion();
         h.useOneDrive();
         h.makeOneDriveRoot();
       },
       [](ModelHarness& h) -> QCoro::Task<> {
         co_await h.app->captureNow();
         // The archive fails only after the PDF was published. The status names the PDF and says
         // the captures stayed.
         h.spool->archiveFailure.error = KobaluneError::spoolWriteFailed("/x", "Input/output error");
         co_await h.app->send();
       },
       "^Saved to OneDrive as " + pdfName +
           ", but the session could not be archived: your captures are still here\\.$"},
      {"KDE Connect share accepted", withRegion, captureTwiceAndSend, "Sent — 2 pages."},
      {"KDE Connect share cancelled",
       [](ModelHarness& h) {
         h.storeRegion();
         // The user cancels the share. The composed PDF is kept on the Desktop, and the line names
         // it so it can be found.
         h.sharing->userPicks = false;
       },
       captureTwiceAndSend,
       "^KDE Connect didn't complete — nothing was sent\\. Your captures are still here; the PDF is on your Desktop "
       "as " +
           pdfName + "\\.$"},
      {"KDE Connect with no reachable device",
       [](ModelHarness& h) {
         h.storeRegion();
         // With no reachable device, and with a device that refuses in the next case, the status
         // begins the same way as for a cancelled share.
         h.sharing->devices.clear();
       },
       captureTwiceAndSend, "^KDE Connect didn't complete — nothing was sent\\..*"},
      {"KDE Connect share refused by the device",
       [](ModelHarness& h) {
         h.storeRegion();
         h.sharing->outcome = ShareOutcome::failed;
       },
       captureTwiceAndSend, "^KDE Connect didn't complete — nothing was sent\\..*"},
      {"KDE Connect share accepted, archiving failed", withRegion,
       [](ModelHarness& h) -> QCoro::Task<> {
         co_await h.app->captureNow();
         h.spool->archiveFailure.error = KobaluneError::spoolWriteFailed("/x", "Input/output error");
         co_await h.app->send();
       },
       "^Sent with KDE Connect as " + pdfName +
           ", but the session could not be archived: your captures are still here\\.$"},
      {"a capture that cannot be read is left out", withRegion,
       [](ModelHarness& h) -> QCoro::Task<> {
         co_await h.app->captureNow();
         co_await h.app->captureNow();
         const auto& session = h.model->session();
         // Deletes the first capture's image from the session directory after it was stored.
         // Composition skips it and says so.
         fs::remove(h.paths->sessionDirectory(session.id) / session.captures.front().fileName);
         co_await h.app->send();
       },
       "Sent — 1 page. 1 capture could not be read and was left out."},
      {"no capture can be read", withRegion,
       [](ModelHarness& h) -> QCoro::Task<> {
         co_await h.app->captureNow();
         const auto& session = h.model->session();
         // The only capture is gone. Composition has no readable images, and the whole send fails
         // with that error.
         fs::remove(h.paths->sessionDirectory(session.id) / session.captures.front().fileName);
         co_await h.app->send();
       },
       message(KobaluneError::pdfCompositionFailed("no readable images in session"))},
      {"OneDrive folder chosen", [](ModelHarness& h) { h.useOneDrive(); },
       [](ModelHarness& h) -> QCoro::Task<> {
         // The fake chooser hands out queued answers, one per call. With none queued it acts as a
         // cancelled dialog.
         h.folderChooser->answers.push_back(h.dir / "Chosen");
         co_await h.app->chooseOneDriveFolder();
         // The status line arrives after the command itself has finished, so the event loop is
         // spun until it is set, with a limit of 2000.
         spinUntil([&] { return !h.model->statusLine().isNull(); }, 2000);
       },
       "OneDrive folder set to Chosen."},
      {"watch folder chosen", nullptr,
       [](ModelHarness& h) -> QCoro::Task<> {
         h.folderChooser->answers.push_back(h.dir / "Returns");
         co_await h.app->chooseWatchFolder();
       },
       "Watch folder set to Returns."},
      {"watch folder cannot be watched", nullptr,
       [](ModelHarness& h) -> QCoro::Task<> {
         h.watcher->folderFailure.other = true;
         h.folderChooser->answers.push_back(h.dir / "Returns");
         co_await h.app->chooseWatchFolder();
       },
       "Could not switch the watch folder."},
      {"output folder chosen", nullptr,
       [](ModelHarness& h) -> QCoro::Task<> {
         h.folderChooser->answers.push_back(h.dir / "PDFs");
         co_await h.app->chooseOutboxFolder();
       },
       "Output folder set to PDFs."},
      {"transport switch the watcher refused", nullptr,
       [](ModelHarness& h) -> QCoro::Task<> {
         // The switch re-points the watcher, and that fails. The fixed sentence is written later,
         // hence the spin.
         h.watcher->folderFailure.other = true;
         co_await h.app->chooseTransport(SendTransport::oneDrive);
         spinUntil([&] { return !h.model->statusLine().isNull(); }, 2000);
         co_return;
       },
       "Could not switch the watch folder."},
      // "Ask again": the stored refusal goes and the capture is taken again.
      {"asked again, the desktop allows",
       [](ModelHarness& h) {
         h.storeRegion();
         h.capturer->granted = false;
         h.capturer->failure.error = KobaluneError::screenRecordingNotGranted();
         // Clearing the stored refusal grants the next capture. "Ask again" then captures the
         // first page.
         h.capturer->grantWhenCleared = true;
       },
       [](ModelHarness& h) -> QCoro::Task<> { co_await h.app->askForScreenshotsAgain(); }, "Captured page 1."},
      {"asked again, the desktop refuses again",
       [](ModelHarness& h) {
         h.storeRegion();
         h.capturer->granted = false;
         // Without grantWhenCleared the capture is refused again, and the status is the capturer's
         // advice text instead of a capture line.
         h.capturer->failure.error = KobaluneError::screenRecordingNotGranted();
       },
       [](ModelHarness& h) -> QCoro::Task<> { co_await h.app->askForScreenshotsAgain(); }, "Grant it there."},
  };
}

// Each case runs on a new harness: its setup, then bootstrap, then the act. SCOPED_TRACE names the
// failing case.
TEST(AppModelStatus, EveryCommandReportsItsOutcomeInOneLine) {
  for (const auto& c : statusCases()) {
    SCOPED_TRACE(c.name);
    ModelHarness h;
    if (c.before) c.before(h);
    h.makeAndBootstrap();
    await(c.act(h));
    if (c.expected.starts_with("^"))
      EXPECT_TRUE(std::regex_match(h.status(), std::regex(c.expected))) << h.status();
    else
      EXPECT_EQ(h.status(), c.expected);
  }
}

TEST(AppModelStatus, AStoredFolderThatWasDeletedIsNamedInTheOneDriveMessage) {
  ModelHarness h;
  h.storeRegion();
  h.useOneDrive();
  // Stores a OneDrive folder under the temporary directory that was never created, so resolution
  // at start-up fails.
  TransportSettings::setOneDriveFolder(h.dir / "gone", *h.defaults);
  h.makeAndBootstrap();
  h.capture();
  await(h.app->send());
  // The message carries the stored path itself, not the generic reason. No folder is resolved, and
  // the single capture stays in the session.
  EXPECT_EQ(h.status(), message(KobaluneError::oneDriveFolderUnavailable((h.dir / "gone").string())));
  EXPECT_FALSE(h.model->resolvedOneDriveFolder());
  EXPECT_EQ(h.model->session().captures.size(), 1u);
}

// A desktop that asks at the capture (the Wayland portals) may refuse one, with nothing
// stored that the preflight could read, and allow the next: the icon follows.
TEST(AppModelPermission, ARefusedCaptureTurnsTheIconAndAnAllowedOneTurnsItBack) {
  ModelHarness h;
  h.storeRegion();
  h.makeAndBootstrap();
  // The capture fails as refused, with nothing stored that the preflight could read. The model
  // turns the flag and the icon from that failure alone.
  h.capturer->failure.error = KobaluneError::screenRecordingNotGranted();
  h.capture();
  EXPECT_FALSE(h.model->screenRecordingGranted());
  EXPECT_EQ(h.model->iconState(), MenuIconState::recordingMissing());
  // Ask-again clears the refusal once and captures again, so the capturer counts its second
  // attempt.
  await(h.app->askForScreenshotsAgain()); // refused again
  EXPECT_EQ(h.capturer->refusalsCleared, 1);
  EXPECT_EQ(h.capturer->captures, 2);
  EXPECT_FALSE(h.model->screenRecordingGranted());
  // With the refusal gone the next capture succeeds. The flag comes back, and the icon shows one
  // capture instead of the missing permission.
  h.capturer->failure.error.reset();
  h.capture();
  EXPECT_TRUE(h.model->screenRecordingGranted());
  EXPECT_EQ(h.model->iconState(), MenuIconState::hasCaptures(1));
  EXPECT_EQ(h.status(), "Captured page 1.");
}

TEST(AppModelStatus, WithoutAGlobalHotKeyTheStatusSaysWhereThisDesktopBindsOne) {
  // An empty advice falls back to the generic sentence, and a non-empty one is shown as it is.
  // Both must appear in the status and in noGlobalHotkey.
  for (const QString& advice : {QString(), QStringLiteral("sway gives apps no global hot key — bind it there.")}) {
    ModelHarness h;
    auto services = h.services();
    // No hot key service at all. Bootstrap writes the advice instead of trying to register.
    services.hotkeys = nullptr;
    services.noHotkeyStatus = advice;
    // The controllers are built here by hand because the services were changed after services().
    // makeAndBootstrap would build them unchanged.
    h.app = std::make_unique<AppControllers>(std::move(services));
    h.model = &h.app->model();
    await(h.app->bootstrap());
    const QString shown = advice.isEmpty() ? QStringLiteral("This desktop gives apps no global hot key — bind the "
                                                            "command “ombrino capture” to a key in its keyboard "
                                                            "settings.")
                                           : advice;
    EXPECT_EQ(h.model->statusLine(), shown);
    EXPECT_EQ(h.model->noGlobalHotkey(), shown);
    EXPECT_FALSE(h.model->captureHotkeyOwned());
    // A recorded combination nobody would bind is not kept.
    h.model->setStatus(QString());
    await(h.app->changeCaptureHotkey(HotkeyPreference{23, HotkeyPreference::control | HotkeyPreference::shift}));
    EXPECT_EQ(h.model->statusLine(), shown);
    // Nothing is stored under the hot key settings key, and the model keeps the default
    // combination.
    EXPECT_FALSE(h.defaults->data(HotkeyPreference::defaultsKey()));
    EXPECT_EQ(h.model->captureHotkey(), HotkeyPreference::defaultPreference());
  }
}

// The app holds the capture combination only while the window system granted it.
TEST(AppModelStatus, TheCaptureCombinationIsOwnedOnlyWhenGranted) {
  ModelHarness h;
  const HotkeyPreference other{23, HotkeyPreference::control | HotkeyPreference::shift};
  // The default combination is taken. A hot key service exists, so noGlobalHotkey stays empty, and
  // only ownership is false until another combination registers.
  h.hotkeyService->taken.insert(
      {HotkeyPreference::defaultPreference().keyCode, HotkeyPreference::defaultPreference().modifiers});
  h.makeAndBootstrap();
  EXPECT_FALSE(h.model->captureHotkeyOwned());
  EXPECT_TRUE(h.model->noGlobalHotkey().isEmpty());
  await(h.app->changeCaptureHotkey(other));
  EXPECT_TRUE(h.model->captureHotkeyOwned());
  EXPECT_EQ(h.model->captureHotkey(), other);
}

TEST(AppModelGuards, OneCaptureAndOneSendAtATime) {
  ModelHarness h;
  h.storeRegion();
  h.makeAndBootstrap();

  // A hot-key press during a capture does nothing and writes nothing.
  h.capturer->gate.close();
  auto first = h.app->captureNow();
  EXPECT_EQ(h.model->iconState(), MenuIconState::capturing());
  h.model->setStatus(QString("before"));
  // A second capture while one runs returns at once. It neither grabs nor writes, so the hand-set
  // "before" survives.
  await(h.app->captureNow());
  EXPECT_EQ(h.capturer->captures, 1);
  EXPECT_EQ(h.status(), "before");
  h.capturer->gate.open();
  await(std::move(first));
  EXPECT_EQ(h.status(), "Captured page 1.");
  EXPECT_EQ(h.model->iconState(), MenuIconState::hasCaptures(1));

  // While the share is open: a second send, a transport or OneDrive-folder change are
  // refused; choosing the output folder is not.
  h.sharing->shareGate.close();
  auto sending = h.app->send();
  // The send is known to be mid-share only once the fake sharing reports one caller waiting at its
  // gate.
  ASSERT_TRUE(spinUntil([&] { return h.sharing->shareGate.waiting == 1; }));
  EXPECT_TRUE(h.model->isSending());
  await(h.app->send());
  // Both the second send and the transport change are refused. The transport stays airDrop and
  // nothing is stored under its key.
  await(h.app->chooseTransport(SendTransport::oneDrive));
  EXPECT_EQ(h.status(), "Finish the current send first.");
  EXPECT_EQ(h.model->transport(), SendTransport::airDrop);
  EXPECT_FALSE(h.defaults->text(TransportSettings::transportDefaultsKey()));
  h.model->setStatus(std::nullopt);
  h.folderChooser->answers.push_back(h.dir / "Chosen");
  await(h.app->chooseOneDriveFolder());
  EXPECT_EQ(h.status(), "Finish the current send first.");
  // The chooser's answer is still queued, so the refusal came before the dialog was opened, and no
  // folder was stored.
  EXPECT_TRUE(h.folderChooser->answers.size() == 1 && !TransportSettings::storedOneDriveFolderPath(*h.defaults));
  // Choosing the output folder does not depend on the send, so it goes ahead while the share is
  // open.
  h.folderChooser->answers = {h.dir / "PDFs"};
  await(h.app->chooseOutboxFolder());
  EXPECT_EQ(h.status(), "Output folder set to PDFs.");
  h.sharing->shareGate.open();
  await(std::move(sending));
  EXPECT_EQ(h.sharing->shared.size(), 1u);
  EXPECT_FALSE(h.model->isSending());
}

TEST(AppModelSend, CapturesTakenOrRemovedDuringASendStayOutOfTheArchive) {
  ModelHarness h;
  h.storeRegion();
  h.makeAndBootstrap();
  // Three pages are composed and the share is held. During it the middle page is removed and two
  // new pages are taken.
  h.capture(3);
  const auto composed = h.model->session().captures;
  h.sharing->shareGate.close();
  auto sending = h.app->send();
  ASSERT_TRUE(spinUntil([&] { return h.sharing->shareGate.waiting == 1; }));
  // The PDF is published and on its way; meanwhile one page is removed and two are taken.
  await(h.app->removeCapture(composed[1].id));
  h.capture(2);
  const auto late = std::vector<Capture>(h.model->session().captures.end() - 2, h.model->session().captures.end());
  h.sharing->shareGate.open();
  await(std::move(sending));

  EXPECT_EQ(h.status(), "Sent — 3 pages.");
  auto archived = h.spoolStore->archivedSessions();
  ASSERT_EQ(archived.size(), 1u);
  std::vector<Uuid> archivedIDs;
  for (const auto& c : archived.front().captures) archivedIDs.push_back(c.id);
  // The archive holds what was composed minus what was removed: pages 0 and 2. The removed capture
  // is in neither session.
  EXPECT_EQ(archivedIDs, (std::vector<Uuid>{composed[0].id, composed[2].id}));
  const auto& fresh = h.model->session();
  ASSERT_EQ(fresh.captures.size(), 2u);
  EXPECT_EQ(fresh.captures[0].id, late[0].id);
  EXPECT_EQ(fresh.captures[1].id, late[1].id);
  // The late captures move to the fresh session renumbered from 1. That session is also what the
  // spool stores as current.
  EXPECT_EQ(fresh.captures[0].sequence, 1);
  EXPECT_EQ(fresh, h.spoolStore->currentSession());
  // The shared PDF still has 3 pages, because it was composed before the removal.
  EXPECT_EQ(PdfDocument::open(h.sharing->shared.front())->pageCount(), 3);
  h.capture();
  // The fresh session holds two captures, so the next one is page 3.
  EXPECT_EQ(h.status(), "Captured page 3.");
}

TEST(AppModelSend, OneDriveSendPublishesIntoTheWatchFolderAndArchives) {
  ModelHarness h;
  h.storeRegion();
  h.useOneDrive();
  h.makeOneDriveRoot();
  // The watch folder is stored as Downloads. Under OneDrive the model still watches the OneDrive
  // folder, as checked below.
  FolderSettings::setWatchFolder(h.downloads(), *h.defaults);
  h.makeAndBootstrap();
  h.capture();
  // The folders were re-pointed at start-up already: no watcher call is needed by the send.
  h.model->setStatus(std::nullopt);
  const auto before = h.model->session().id;
  await(h.app->send());
  const auto pdfs = pdfsIn(h.oneDriveFolder());
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(h.model->lastComposedPDFURL(), pdfs.front());
  EXPECT_TRUE(spinUntil([&] { return h.model->canRevealLastPDF(); }));
  EXPECT_EQ(h.model->outboxURL(), h.oneDriveFolder());
  EXPECT_EQ(h.model->watchFolderURL(), h.oneDriveFolder());
  // A successful send archives the session and opens an empty one with a new id.
  EXPECT_TRUE(h.model->session().isEmpty());
  EXPECT_NE(h.model->session().id, before);
  // The archived session records the name of the PDF that was published.
  EXPECT_EQ(h.spoolStore->archivedSessions().front().pdfFileName, pdfs.front().filename().string());
  // No hidden composition or probe files are left in the synced folder.
  for (const auto& entry : fs::directory_iterator(h.oneDriveFolder()))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

TEST(AppModelSwitching, OnlyTheLatestOfRapidSwitchesReachesTheWatcherAndTheStatus) {
  ModelHarness h;
  h.makeOneDriveRoot();
  h.makeAndBootstrap();
  // Earlier calls are cleared, so that only the reconciles started by the switches below are
  // counted.
  h.watcher->calls.clear();
  h.watcher->recordGate.close(); // every reconcile waits at its first watcher call
  // Asked for before the first is written: each is stored, in order.
  std::vector<QCoro::Task<CommandResult>> switches;
  // All three switches start before any reconcile passes the gate. Each is stored in order and
  // moves the generation up by one.
  for (auto t : {SendTransport::oneDrive, SendTransport::airDrop, SendTransport::oneDrive})
    switches.push_back(h.app->chooseTransport(t));
  for (auto& done : switches) await(std::move(done));
  // The latest state is already oneDrive, so this call starts no reconcile and the generation
  // stays at 3.
  await(h.app->chooseTransport(SendTransport::oneDrive)); // already in effect: nothing happens
  EXPECT_EQ(h.model->reconcileGeneration(), 3);
  EXPECT_EQ(h.watcher->calls, (std::vector<std::string>{"record 0", "record 1", "record 0"}));
  // The failure is armed before the gate opens. Only the reconcile that reaches the folder call
  // meets it, and only that one writes a status.
  h.watcher->folderFailure.other = true;
  h.watcher->recordGate.open();
  spin(100);
  // The superseded tasks stopped at their next check; only the latest re-points the watcher.
  EXPECT_EQ(h.watcher->calls,
            (std::vector<std::string>{"record 0", "record 1", "record 0", "folder " + h.oneDriveFolder().string()}));
  EXPECT_EQ(h.status(), "Could not switch the watch folder."); // only the latest reports
  EXPECT_EQ(h.model->transport(), SendTransport::oneDrive);
  EXPECT_EQ(h.defaults->text(TransportSettings::transportDefaultsKey()), "oneDrive");
  EXPECT_EQ(h.model->outboxURL(), h.oneDriveFolder());
  EXPECT_EQ(h.model->resolvedOneDriveFolder(), h.oneDriveFolder());
}

// On the fallback root the output and watch folders are the root's whatever the settings
// or the transport name.
TEST(AppModelSwitching, FoldersPinnedToTheRootStayThereUnderEitherTransport) {
  ModelHarness h;
  h.makeOneDriveRoot();
  const auto root = h.dir / "fallback";
  // Every path that the harness uses is the fallback root.
  h.paths.emplace(root, root, root, *h.fileSystem);
  auto services = h.services();
  // With this flag set, the output and watch folders stay at the root, whatever the settings say.
  services.foldersOnRoot = true;
  h.app = std::make_unique<AppControllers>(std::move(services));
  h.model = &h.app->model();
  await(h.app->bootstrap());
  EXPECT_EQ(h.model->outboxURL(), root);
  EXPECT_EQ(h.model->watchFolderURL(), root);
  for (auto transport : {SendTransport::oneDrive, SendTransport::airDrop}) {
    h.watcher->calls.clear();
    await(h.app->chooseTransport(transport));
    // Each switch makes two watcher calls, and the last one always points at the root.
    ASSERT_TRUE(spinUntil([&] { return h.watcher->calls.size() == 2; }, 2000));
    EXPECT_EQ(h.watcher->calls.back(), "folder " + root.string());
    EXPECT_EQ(h.model->outboxURL(), root);
    EXPECT_EQ(h.model->watchFolderURL(), root);
  }
}

TEST(AppModelSwitching, ChoosingAOneDriveFolderUnderAirDropOnlyStoresIt) {
  ModelHarness h;
  h.makeAndBootstrap();
  h.watcher->calls.clear();
  h.folderChooser->answers.push_back(h.dir / "Sync" / "Ombrino");
  await(h.app->chooseOneDriveFolder());
  // The chooser opens at the home folder. The chosen folder that did not exist yet is created.
  EXPECT_EQ(h.folderChooser->startedAt, std::vector<fs::path>{h.home()});
  EXPECT_TRUE(fs::is_directory(h.dir / "Sync" / "Ombrino"));
  EXPECT_EQ(h.model->resolvedOneDriveFolder(), h.dir / "Sync" / "Ombrino");
  EXPECT_EQ(h.model->outboxURL(), h.desktop());
  EXPECT_EQ(h.model->watchFolderURL(), h.downloads());
  // Under airDrop the choice is only stored and resolved. Folders, reconcile count, watcher and
  // status are all left untouched.
  EXPECT_EQ(h.model->reconcileGeneration(), 0);
  EXPECT_TRUE(h.watcher->calls.empty());
  EXPECT_TRUE(h.model->statusLine().isNull());
  // A cancelled chooser changes nothing.
  await(h.app->chooseWatchFolder());
  EXPECT_EQ(h.model->watchFolderURL(), h.downloads());
}

// What a caller of pick-region is told is the pick's own result, not a status line
// another command wrote while the picker was open.
TEST(AppModelCommands, APickRegionResultIsThePicksOwn) {
  ModelHarness h;
  h.storeRegion();
  h.makeAndBootstrap();

  auto cancelled = h.app->rePickRegion();
  ASSERT_TRUE(h.picker->isPicking());
  // The pick is still open, and this capture uses the remembered region. Its status line must not
  // become the pick's result.
  await(h.app->captureNow()); // the remembered region is still in use
  EXPECT_EQ(h.status(), "Captured page 1.");
  h.picker->answer(std::nullopt);
  auto result = await(std::move(cancelled));
  EXPECT_EQ(result.kind, CommandResult::Kind::failed);
  EXPECT_EQ(result.status.toStdString(), "No region selected.");

  // The same region again is still a pick, told with its own line.
  auto again = h.app->rePickRegion();
  await(h.app->captureNow());
  // The same region as before still counts as a pick: done, with its own "Region set" line.
  h.picker->answer(ModelHarness::region());
  result = await(std::move(again));
  EXPECT_EQ(result.kind, CommandResult::Kind::done);
  EXPECT_EQ(result.status.toStdString(), "Region set: 400 × 300.");
}

// Whatever a command throws ends at the controllers' edge as a failure: the busy flags go
// back down, so the next send and capture run.
TEST(AppModelCommands, AnUnexpectedFailureEndsTheCommandAndLeavesNothingBusy) {
  ModelHarness h;
  h.storeRegion();
  h.makeAndBootstrap();
  h.capture();
  // Listing devices throws something that no handler expects. The command still ends as failed,
  // with its status on the model.
  h.sharing->devicesFailure = true;
  auto failed = await(h.app->send());
  EXPECT_EQ(failed.kind, CommandResult::Kind::failed);
  EXPECT_EQ(failed.status, h.model->statusLine());
  EXPECT_FALSE(h.model->isSending());

  h.sharing->devicesFailure = false;
  auto sent = await(h.app->send());
  EXPECT_EQ(sent.kind, CommandResult::Kind::done) << sent.status.toStdString();
  EXPECT_EQ(h.sharing->shared.size(), 1u);

  h.capturer->failure.other = true;
  // The capturer's permission look-up also throws, so the capture's failure handling fails too.
  // The capturing flag must still go down.
  h.capturer->grantedFailure = true; // the failure's own handling fails too
  EXPECT_EQ(await(h.app->captureNow()).kind, CommandResult::Kind::failed);
  EXPECT_FALSE(h.model->isCapturing());
  h.capturer->failure.other = false;
  h.capturer->grantedFailure = false;
  auto captured = await(h.app->captureNow());
  EXPECT_EQ(captured.kind, CommandResult::Kind::done);
  EXPECT_EQ(captured.status.toStdString(), "Captured page 1.");
}

// Our own popups leave the screen before the picker freezes it and before each grab; after
// a pick the grab waits for the overlays to go too.
TEST(AppModelCommands, OurPopupsLeaveTheScreenBeforeThePickAndTheCapture) {
  struct Clearing final : ScreenClearing {
    ModelHarness* h = nullptr;
    std::vector<std::string> seen; // what was cleared, at picks/captures made so far
    // Each call records whether it came after a pick's hiding, with the picker requests and
    // captures counted so far.
    QCoro::Task<> closeOwnPopups(bool afterHiding) override {
      seen.push_back(std::string(afterHiding ? "after a pick" : "popups") + " at " +
                     std::to_string(h->picker->requests) + "/" + std::to_string(h->capturer->captures));
      co_return;
    }
  };
  ModelHarness h;
  auto clearing = std::make_shared<Clearing>();
  clearing->h = &h;
  auto services = h.services();
  services.screenClearing = clearing;
  h.app = std::make_unique<AppControllers>(std::move(services));
  h.model = &h.app->model();
  await(h.app->bootstrap());

  auto capturing = h.app->captureNow(); // no region yet: the picker first
  ASSERT_TRUE(h.picker->isPicking());
  h.picker->answer(ModelHarness::region());
  await(std::move(capturing));
  await(h.app->captureNow());
  auto repicking = h.app->rePickRegion();
  ASSERT_TRUE(h.picker->isPicking());
  h.picker->answer(std::nullopt);
  await(std::move(repicking));
  EXPECT_EQ(clearing->seen,
            (std::vector<std::string>{"popups at 0/0", "after a pick at 1/0", "popups at 1/1", "popups at 1/2"}));
}

TEST(AppModelCommands, ATakenCombinationPutsThePreviousOneBackAndKeepsItWorking) {
  ModelHarness h;
  h.makeAndBootstrap();
  const HotkeyPreference wanted{0, HotkeyPreference::command};
  h.hotkeyService->taken.insert({wanted.keyCode, wanted.modifiers});
  // The taken combination is refused. Model and settings keep the previous one, and the service
  // again holds one registration, for the previous combination.
  await(h.app->changeCaptureHotkey(wanted));
  EXPECT_EQ(h.model->captureHotkey(), HotkeyPreference{});
  EXPECT_EQ(HotkeyPreference::load(*h.defaults), HotkeyPreference{});
  ASSERT_EQ(h.hotkeyService->registered.size(), 1u);
  EXPECT_EQ(h.hotkeyService->registered.begin()->second,
            std::make_pair(HotkeyPreference{}.keyCode, HotkeyPreference{}.modifiers));

  const HotkeyPreference free{1, HotkeyPreference::control | HotkeyPreference::shift};
  // The spy starts only now, so its count covers just the successful change.
  QSignalSpy changed(h.model, &AppModel::captureHotkeyChanged);
  await(h.app->changeCaptureHotkey(free));
  EXPECT_EQ(h.model->captureHotkey(), free);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(h.hotkeyService->registered.begin()->second, std::make_pair(free.keyCode, free.modifiers));
}

// A watcher failure keeps the taken hot key in front of it only while the key is taken.
TEST(AppModelCommands, AWatcherFailureNamesTheTakenHotKeyUntilAnotherOneWorks) {
  ModelHarness h;
  // The combination that the text calls Alt+Shift+2 is taken at start-up. Its message stays in
  // front of later statuses while it is still taken.
  h.hotkeyService->taken.insert({19, HotkeyPreference::option | HotkeyPreference::shift});
  h.makeAndBootstrap();
  const QString taken = "Alt+Shift+2 is already used by another app — capture only works from the menu.";
  h.watcher->folderFailure.other = true;
  h.folderChooser->answers.push_back(h.dir / "Returns");
  await(h.app->chooseWatchFolder());
  EXPECT_EQ(h.model->statusLine(), taken + " Could not switch the watch folder.");

  // A free combination registers. After that, the watcher failure stands alone in the status.
  await(h.app->changeCaptureHotkey(HotkeyPreference{1, HotkeyPreference::control | HotkeyPreference::shift}));
  h.folderChooser->answers.push_back(h.dir / "Returns");
  await(h.app->chooseWatchFolder());
  EXPECT_EQ(h.status(), "Could not switch the watch folder.");
}

// A settings file that cannot be written is named as such, and never leaves a command
// half done: the picked region still serves, the live hot key stays, the folders stay.
TEST(AppModelCommands, AnUnwritableSettingsFileIsReportedAndCapturingGoesOn) {
  ModelHarness h;
  h.makeAndBootstrap();
  // From here on every settings write fails with the read-only error below.
  h.defaults->failWrites = true;
  const std::string notSaved = "The settings could not be saved to /config/defaults.json: Read-only file system";

  auto capture = h.app->captureNow();
  h.picker->answer(ModelHarness::region());
  await(std::move(capture));
  EXPECT_EQ(h.status(), "Captured page 1.");
  // The picked region could not be stored, but the capture still used it, and the model keeps it
  // for the next capture.
  EXPECT_EQ(h.model->region(), ModelHarness::region());
  EXPECT_FALSE(h.model->isCapturing());

  await(h.app->changeCaptureHotkey(HotkeyPreference{1, HotkeyPreference::control | HotkeyPreference::shift}));
  EXPECT_EQ(h.status(), notSaved);
  // The hot key change reports the unsaved file and keeps the previous combination. The watch
  // folder change below also keeps Downloads.
  EXPECT_EQ(h.model->captureHotkey(), HotkeyPreference{});

  h.folderChooser->answers.push_back(h.dir / "Returns");
  await(h.app->chooseWatchFolder());
  EXPECT_EQ(h.status(), notSaved);
  EXPECT_EQ(h.model->watchFolderURL(), h.downloads());
}

TEST(AppModelCommands, CopyLinksReplacesTheClipboardOnlyWhenSomethingIsCommented) {
  ModelHarness h;
  h.makeAndBootstrap();
  // Nothing is commented, so the clipboard is never written.
  await(h.app->copyCommentedLinks());
  EXPECT_TRUE(h.workspace->copied.empty());
  h.ledgerStore->record(returned("Ombrino-a.pdf", true));
  // Called directly on the test's thread. The model's list updates asynchronously, hence the spin.
  h.watcher->onChange(h.ledgerStore->all()); // the watcher's report, from its own thread in real life
  ASSERT_TRUE(spinUntil([&] { return h.model->commentedReturns().size() == 1; }));
  await(h.app->copyCommentedLinks());
  EXPECT_EQ(h.workspace->copied, std::vector<std::string>{"/returns/Ombrino-a.pdf"});
}

TEST(AppModelCommands, TheWatchersReportsReachTheModelOnItsOwnThread) {
  ModelHarness h;
  h.makeAndBootstrap();
  ASSERT_TRUE(h.watcher->onChange);
  h.ledgerStore->record(returned("Ombrino-a.pdf", false));
  h.ledgerStore->record(returned("Ombrino-b.pdf", true));
  QThread* seenOn = nullptr;
  // A direct connection runs the slot on whichever thread emits, so seenOn records where the
  // change was applied.
  QObject::connect(
      h.model, &AppModel::allReturnsChanged, h.model, [&] { seenOn = QThread::currentThread(); }, Qt::DirectConnection);
  // The report comes from another thread and is joined before the check. The change must still be
  // applied on the application thread.
  std::thread([&] { h.watcher->onChange(h.ledgerStore->all()); }).join();
  ASSERT_TRUE(spinUntil([&] { return h.model->allReturns().size() == 2; }));
  EXPECT_EQ(seenOn, QCoreApplication::instance()->thread());
  EXPECT_EQ(h.model->commentedReturns().size(), 1u);
}

TEST(AppModelCommands, TheNewestOmbrinoPdfInTheOutputFolderIsRevealable) {
  ModelHarness h;
  h.makeAndBootstrap();
  EXPECT_FALSE(h.model->canRevealLastPDF());
  const auto statusBefore = h.status();
  // An empty output folder ends as failed, and the status line is left as it was.
  EXPECT_EQ(await(h.app->revealLastPDF()).kind, CommandResult::Kind::failed); // and writes no status
  EXPECT_EQ(h.status(), statusBefore);
  EXPECT_TRUE(h.workspace->revealed.empty());
  auto write = [&](const std::string& name, int secondsAgo) {
    writeFile(h.desktop() / name, "%PDF");
    fs::last_write_time(h.desktop() / name, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
  };
  // The name must start with "Ombrino-" in that case and must not be hidden. The extension may be
  // in any case, and the newest modification time wins: 50 s ago beats 100 s ago.
  write("ombrino-20260101-000000.pdf", 1); // wrong case: ignored
  write(".Ombrino-hidden.pdf", 1);         // hidden: ignored
  write("Ombrino-older.pdf", 100);
  write("Ombrino-newer.PDF", 50);                      // the extension's case does not matter
  EXPECT_TRUE(await(h.app->revealLastPDF()).isDone()); // looks on a worker, then reveals
  EXPECT_EQ(h.model->revealablePDFURL(), h.desktop() / "Ombrino-newer.PDF");
  EXPECT_TRUE(h.model->canRevealLastPDF());
  EXPECT_EQ(h.workspace->revealed, std::vector<fs::path>{h.desktop() / "Ombrino-newer.PDF"});
  // Opening the spool folder finishes at once. It hands the spool path to the workspace and writes
  // no status.
  EXPECT_TRUE(h.app->openSpoolFolder().isDone());
  EXPECT_EQ(h.status(), statusBefore);
  EXPECT_EQ(h.workspace->opened, std::vector<std::string>{h.paths->spool.string()});
}

TEST(AppModelSend, APublishThatCannotRenameSaysWhyAndLeavesNoHiddenFile) {
  for (bool oneDrive : {false, true}) {
    SCOPED_TRACE(oneDrive ? "OneDrive" : "KDE Connect");
    TempDir dir;
    const auto captures = dir / "captures";
    fs::create_directories(captures);
    const auto out = dir / "out";
    fs::create_directories(out);
    // The temporary file can be made; the final name is longer than a name may be.
    PublishRequest request{sessionWithCaptures(Uuid::random(), 1, captures),
                           captures,
                           "Ombrino – test",
                           out / ("Ombrino-20260901-120000" + std::string(250, '0') + ".pdf"),
                           oneDrive,
                           {}};
    try {
      composeAndPublishNow(request, linkedPdf);
      ADD_FAILURE() << "published under an impossible name";
    } catch (const KobaluneError& e) {
      // The same failure is reported by transport. Under OneDrive it is blamed on the folder,
      // under KDE Connect on composition, with the OS reason.
      EXPECT_EQ(e.errorDescription(),
                oneDrive
                    ? message(KobaluneError::oneDriveFolderUnavailable(out.string()))
                    : message(KobaluneError::pdfCompositionFailed("could not publish the PDF: File name too long")));
    }
    // The failed rename leaves neither the PDF nor its temporary file behind.
    EXPECT_TRUE(fs::is_empty(out));
  }
}

// A PDF module that does not load fails the send as a composition, with the loader's
// reason, for either transport: the OneDrive folder is not to blame.
TEST(AppModelSend, APdfModuleThatDoesNotLoadFailsTheCompositionWithTheLoadersReason) {
  TempDir dir;
  // The module loader throws before any page is composed. Its message follows "The PDF could not
  // be built." under both transports.
  const PdfAccess unloadable = []() -> const PdfModule& {
    throw std::runtime_error("could not load /app/ombrino-pdf.so: cannot open shared object file");
  };
  for (bool oneDrive : {false, true}) {
    SCOPED_TRACE(oneDrive ? "OneDrive" : "KDE Connect");
    PublishRequest request{sessionWithCaptures(Uuid::random(), 1, dir.path()),
                           dir.path(),
                           "Ombrino – test",
                           dir / "Ombrino-20260901-120000.pdf",
                           oneDrive,
                           {}};
    try {
      composeAndPublishNow(request, unloadable);
      ADD_FAILURE() << "composed without the module";
    } catch (const KobaluneError& e) {
      EXPECT_EQ(e.errorDescription(), "The PDF could not be built. could not load /app/ombrino-pdf.so: cannot open "
                                      "shared object file");
    }
  }
}

// Once the PDF has its name, a folder that cannot be synced is logged: failing the send
// would make a retry publish a second PDF.
TEST(AppModelSend, AFolderThatCannotBeSyncedAfterThePublishLeavesTheSendSucceeding) {
  TempDir dir;
  const auto captures = dir / "captures";
  fs::create_directories(captures);
  const auto dropBox = dir / "drop box"; // may be written and searched, not opened for reading
  fs::create_directories(dropBox);
  // Mode 0300 lets the owner write and search the folder but not read it, so the publish can
  // rename into it while opening the folder fails.
  ASSERT_EQ(::chmod(dropBox.c_str(), 0300), 0);
  PublishRequest request{sessionWithCaptures(Uuid::random(), 1, captures), captures, "Ombrino – test",
                         dropBox / "Ombrino-20260901-120000.pdf",          true,     {}};
  std::optional<PDFComposer::Composed> published;
  {
    // Inside this scope the mode bits apply to the test process. Publishing must succeed, because
    // the name is already final.
    WithoutPermissionOverride asAUser;
    EXPECT_NO_THROW(published = composeAndPublishNow(request, linkedPdf));
  }
  ::chmod(dropBox.c_str(), 0755);
  ASSERT_TRUE(published);
  EXPECT_EQ(published->file, request.finalFile);
  EXPECT_EQ(PdfDocument::open(request.finalFile)->pageCount(), 1);
}

// Six rounds of capture and send within a few seconds once left four PDFs: a second send
// in the same second replaced the first one's PDF.
TEST(AppModelSend, SendsInTheSameSecondEachKeepTheirOwnPDF) {
  ModelHarness h;
  h.storeRegion();
  h.useOneDrive();
  h.makeOneDriveRoot();
  h.makeAndBootstrap();
  // Documents already delivered under the names of the seconds to come.
  const auto now = std::chrono::system_clock::now();
  std::vector<fs::path> delivered;
  // Twenty PDFs already sit under the stamps of the coming seconds, so each send's plain stamped
  // name is taken.
  for (int s = 0; s < 20; ++s) {
    delivered.push_back(h.oneDriveFolder() /
                        ("Ombrino-" + DubaiTime::fileStamp(now + std::chrono::seconds(s)) + ".pdf"));
    writeFile(delivered.back(), "%PDF-1.4 delivered");
  }
  std::set<std::string> sentNames;
  for (int round = 0; round < 3; ++round) {
    h.capture();
    await(h.app->send());
    EXPECT_EQ(h.status(), "Saved to OneDrive — 1 page. Open it in Files on your iPad.");
    sentNames.insert(h.model->lastComposedPDFURL()->filename().string());
  }
  // No delivered file may be overwritten. Each send gets a name with a numeric suffix, as the
  // regex checks, and that name is recorded in its archive.
  for (const auto& file : delivered) EXPECT_TRUE(readFile(file) == "%PDF-1.4 delivered") << file << " was replaced";
  EXPECT_EQ(sentNames.size(), 3u);
  std::set<std::string> archivedNames;
  for (const auto& session : h.spoolStore->archivedSessions()) archivedNames.insert(*session.pdfFileName);
  EXPECT_EQ(archivedNames, sentNames);
  for (const auto& name : sentNames) {
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(Ombrino-\d{8}-\d{6}-\d+\.pdf)"))) << name;
    EXPECT_EQ(PdfDocument::open(h.oneDriveFolder() / name)->pageCount(), 1);
  }
}

// A capture the PDF could not hold was archived with the sent ones.
TEST(AppModelSend, ACaptureLeftOutOfThePDFStaysInTheOpenSession) {
  ModelHarness h;
  h.storeRegion();
  h.makeAndBootstrap();
  h.capture(3);
  const auto captures = h.model->session().captures;
  // The middle capture's file is replaced with bytes that are not an image, so the PDF leaves it
  // out.
  writeFile(h.paths->sessionDirectory(h.model->session().id) / captures[1].fileName, "not a PNG");
  await(h.app->send());
  EXPECT_EQ(h.status(), "Sent — 2 pages. 1 capture could not be read and was left out.");
  const auto archived = h.spoolStore->archivedSessions();
  ASSERT_EQ(archived.size(), 1u);
  ASSERT_EQ(archived.front().captures.size(), 2u);
  EXPECT_EQ(archived.front().captures[0].id, captures[0].id);
  EXPECT_EQ(archived.front().captures[1].id, captures[2].id);
  ASSERT_EQ(h.model->session().captures.size(), 1u);
  // Only the unreadable capture stays in the open session, and the stored current session is the
  // same.
  EXPECT_EQ(h.model->session().captures.front().id, captures[1].id);
  EXPECT_EQ(h.model->session(), h.spoolStore->currentSession());
}

// Replaces the spool folder by a file once the session has moved into the archive, so that
// no fresh session can be made after it.
fs::path spoolToBlock;
void blockTheSpool(const char* point) {
  // Fires only at the point after the session moved into the archive, and only while a spool path
  // is armed.
  if (std::string_view(point) != "archive.afterMove" || spoolToBlock.empty()) return;
  // The real spool is kept aside, and a plain file takes its name. Creating the fresh session then
  // fails with "Not a directory".
  fs::rename(spoolToBlock, spoolToBlock.string() + ".away");
  writeFile(spoolToBlock, "in the way");
  spoolToBlock.clear();
}

// The captures were archived and only the fresh session failed: the status says so, the
// model stops showing the archived captures, and the next capture opens a session again.
TEST(AppModelSend, AnArchiveWithoutAFreshSessionSaysSoAndTheNextCaptureRecovers) {
  ModelHarness h;
  h.storeRegion();
  h.useOneDrive();
  h.makeOneDriveRoot();
  h.makeAndBootstrap();
  h.capture(2);
  spoolToBlock = h.paths->spool;
  // The hook is set only around this send and removed right after it, so the tests after this one
  // run without it.
  SpoolStore::setFaultHook(blockTheSpool);
  await(h.app->send());
  SpoolStore::setFaultHook(nullptr);
  EXPECT_TRUE(std::regex_match(h.status(), std::regex("^Saved to OneDrive — 2 pages\\. Open it in Files on your "
                                                      "iPad\\. The captures were archived, but a new session could "
                                                      "not be started: .*Not a directory.*\\.$")))
      << h.status();
  // The archived captures are no longer shown, even though no fresh session could be made.
  EXPECT_TRUE(h.model->session().captures.empty());
  ASSERT_EQ(std::distance(fs::directory_iterator(h.paths->archive), fs::directory_iterator()), 1);

  // Puts the spool back. The next capture opens a session again, and a later send archives a
  // second session.
  fs::remove(h.paths->spool);
  fs::rename(h.paths->spool.string() + ".away", h.paths->spool);
  h.capture();
  EXPECT_EQ(h.status(), "Captured page 1.");
  EXPECT_EQ(h.model->session().captures.size(), 1u);
  await(h.app->send());
  EXPECT_EQ(h.status(), "Saved to OneDrive — 1 page. Open it in Files on your iPad.");
  EXPECT_EQ(h.spoolStore->archivedSessions().size(), 2u);
}

// Kills mid-send once left hidden files (about 1 GB after 22 kills) that the sync client
// uploads. Only the app's own leftovers go, at launch and before each send.
TEST(AppModelSend, LeftoverTemporaryFilesGoAtLaunchAndBeforeEachSend) {
  ModelHarness h;
  h.storeRegion();
  h.makeOneDriveRoot();
  const auto leftovers = [](const fs::path& folder) {
    // Leftover names in each pattern that the app cleans, all sharing one random id, with a second
    // id in the temporary PDF pattern.
    const auto id = Uuid::random().text();
    return std::vector<fs::path>{folder / (".ombrino-" + id + ".tmp"), folder / (".kobalune-" + id + ".pdf"),
                                 folder / (".tmp-" + id + "-.kobalune-" + Uuid::random().text() + ".pdf"),
                                 folder / (".ombrino-probe-" + id), folder / (".ombrino-probe-" + id + ".tmp")};
  };
  // Dotted and near the app's patterns but not a name the app makes, so it must survive every
  // clean-up.
  const auto mine = h.oneDriveFolder() / ".kobalune-mine.pdf"; // not a name the app makes
  writeFile(mine, "x");
  std::vector<fs::path> planted;
  // Leftovers go into both the OneDrive folder and the Desktop. Storing the OneDrive folder before
  // start-up lets launch clean both.
  for (const auto& folder : {h.oneDriveFolder(), h.desktop()})
    for (const auto& file : leftovers(folder)) writeFile(file, "x"), planted.push_back(file);
  TransportSettings::setOneDriveFolder(h.oneDriveFolder(), *h.defaults);
  h.makeAndBootstrap();
  for (const auto& file : planted) EXPECT_FALSE(fs::exists(file)) << file;

  // Switching to OneDrive makes it the output folder. New leftovers planted there must be gone
  // after the next send.
  await(h.app->chooseTransport(SendTransport::oneDrive));
  ASSERT_TRUE(spinUntil([&] { return h.model->outboxURL() == h.oneDriveFolder(); }));
  planted = leftovers(h.oneDriveFolder());
  for (const auto& file : planted) writeFile(file, "x");
  h.capture();
  await(h.app->send());
  EXPECT_EQ(h.status(), "Saved to OneDrive — 1 page. Open it in Files on your iPad.");
  for (const auto& file : planted) EXPECT_FALSE(fs::exists(file)) << file;
  EXPECT_TRUE(fs::exists(mine));
}

TEST(AppModelSend, AShareReportsOnceAndThenLeavesTheLiveList) {
  auto sharing = std::make_shared<FakeSharing>();
  sharing->shareGate.close();
  std::vector<bool> reports;
  // Started with the held share gate. The session joins the live list, and the anchor rectangle
  // reaches the sharing service unchanged.
  auto session = ShareSession::start(sharing, sharing, sharing->devices, "/x/Ombrino-1.pdf", QRect(1, 2, 3, 4),
                                     [&](bool shared) { reports.push_back(shared); });
  EXPECT_EQ(ShareSession::live().size(), 1u);
  EXPECT_EQ(sharing->lastAnchor, QRect(1, 2, 3, 4));
  // The first report wins. When the service answers later no second report is made, and the
  // session leaves the live list.
  session->report(false);    // say, the chooser went away
  sharing->shareGate.open(); // and then the service answers as well
  spin();
  EXPECT_EQ(reports, std::vector<bool>{false});
  EXPECT_TRUE(ShareSession::live().empty());
}

// The real file system, noting the calls that touch the disk from the main thread.
class MainThreadWatch final : public FileSystem {
public:
  explicit MainThreadWatch(FileSystem& real) : real_(real) {}
  // Off while the harness sets up. The test arms it before the controllers are built, so their
  // construction counts too.
  std::atomic<bool> armed = false;
  // Only appended on the main thread, so it needs no lock. Worker calls only add to the atomic
  // counter.
  std::vector<std::string> onMainThread; // written on the main thread only
  std::atomic<int> onWorkers = 0;

  // The well-known folder getters compute paths without touching the disk, so they pass through
  // unnoted.
  fs::path applicationSupportFolder() override { return real_.applicationSupportFolder(); }
  fs::path desktopFolder() override { return real_.desktopFolder(); }
  fs::path downloadsFolder() override { return real_.downloadsFolder(); }
  fs::path homeFolder() override { return real_.homeFolder(); }
  fs::path temporaryFolder() override { return real_.temporaryFolder(); }
  void createFolder(const fs::path& folder) override { note("createFolder", folder), real_.createFolder(folder); }
  std::vector<DirectoryEntry> list(const fs::path& folder, bool skipHidden) override {
    note("list", folder);
    return real_.list(folder, skipHidden);
  }
  bool exists(const fs::path& path) override { return note("exists", path), real_.exists(path); }
  bool isFolder(const fs::path& path) override { return note("isFolder", path), real_.isFolder(path); }
  bool isLink(const fs::path& path) override { return note("isLink", path), real_.isLink(path); }
  bool isWritable(const fs::path& path) override { return note("isWritable", path), real_.isWritable(path); }
  FileAttributes attributes(const fs::path& path) override { return note("attributes", path), real_.attributes(path); }
  std::string read(const fs::path& file) override { return note("read", file), real_.read(file); }
  void move(const fs::path& from, const fs::path& to) override { note("move", from), real_.move(from, to); }
  void remove(const fs::path& path) override { note("remove", path), real_.remove(path); }

  // Sorts each call by comparing the current thread with the application's thread. Calls made
  // while the watch is not armed are not counted.
  void note(const std::string& call, const fs::path& path) {
    if (!armed) return;
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
      onMainThread.push_back(call + " " + path.string());
    else
      ++onWorkers;
  }

private:
  FileSystem& real_;
};

// The settings, noting the writes (each goes through onto the file) in the same watch.
// Reads are served from memory and may happen anywhere.
class MainThreadSettings final : public DefaultsStore {
public:
  MainThreadSettings(DefaultsStore& real, MainThreadWatch& watch) : real_(real), watch_(watch) {}
  // Reads are served from memory and are not noted. Each write is noted under its settings key
  // before being passed on.
  std::optional<std::string> data(std::string_view key) override { return real_.data(key); }
  std::optional<std::string> text(std::string_view key) override { return real_.text(key); }
  void setData(std::string_view key, std::string_view bytes) override {
    watch_.note("setData", std::string(key)), real_.setData(key, bytes);
  }
  void setText(std::string_view key, std::string_view value) override {
    watch_.note("setText", std::string(key)), real_.setText(key, value);
  }
  void remove(std::string_view key) override { watch_.note("remove", std::string(key)), real_.remove(key); }

private:
  DefaultsStore& real_;
  MainThreadWatch& watch_;
};

// The GUI thread never waits on the disk: the first state, the OneDrive probe (which
// fsyncs), the folder look-ups of a switch, the listing behind "Reveal last PDF" and
// every settings write (fsynced too) run on workers.
TEST(AppModelThreads, CommandsLookAtTheDiskOnWorkersOnly) {
  ModelHarness h;
  h.storeRegion();
  h.makeOneDriveRoot();
  auto services = h.services();
  auto watch = std::make_shared<MainThreadWatch>(*h.fileSystem);
  auto settings = std::make_shared<MainThreadSettings>(*h.defaults, *watch);
  services.fileSystem = watch;
  services.defaults = settings;
  // SerialSettings wraps the noting settings, so every settings write the controllers make is seen
  // by the watch.
  services.settings = std::make_shared<SerialSettings>(settings);
  watch->armed = true;
  h.app = std::make_unique<AppControllers>(std::move(services));
  h.model = &h.app->model();
  await(h.app->bootstrap());
  EXPECT_EQ(h.model->outboxURL(), h.desktop());
  EXPECT_EQ(h.model->resolvedOneDriveFolder(), h.oneDriveFolder());
  h.capture();

  auto pick = h.app->rePickRegion();
  h.picker->answer(ModelHarness::region(640, 480));
  await(std::move(pick));
  const HotkeyPreference hotkey{1, HotkeyPreference::control | HotkeyPreference::shift};
  await(h.app->changeCaptureHotkey(hotkey));
  h.folderChooser->answers.push_back(h.dir / "PDFs");
  await(h.app->chooseOutboxFolder());
  EXPECT_EQ(HotkeyPreference::load(*h.defaults), hotkey);
  EXPECT_EQ(FolderSettings::storedOutboxPath(*h.defaults), (h.dir / "PDFs").string());

  await(h.app->chooseTransport(SendTransport::oneDrive));
  ASSERT_TRUE(spinUntil([&] { return h.model->outboxURL() == h.oneDriveFolder(); }));
  await(h.app->send());
  EXPECT_EQ(h.status(), "Saved to OneDrive — 1 page. Open it in Files on your iPad.");
  await(h.app->revealLastPDF());
  await(h.app->refreshFromDisk());
  EXPECT_EQ(h.workspace->revealed.back(), *h.model->lastComposedPDFURL());
  // Not a single disk call or settings write came from the main thread. The worker count being
  // above zero shows the watch did see traffic.
  EXPECT_EQ(watch->onMainThread, std::vector<std::string>{});
  EXPECT_GT(watch->onWorkers, 0);
}

// The desktop's permission store is asked over D-Bus: at start, after a failed capture and
// from the settings button, the GUI thread never waits on it.
TEST(AppModelThreads, ThePermissionIsLookedUpOnWorkersOnly) {
  class ThreadNotingGrabber final : public ScreenGrabber {
  public:
    std::atomic<int> onMainThread{0}, onWorkers{0};
    bool isScreenRecordingGranted() override { return note(), false; }
    std::string permissionAdvice() override { return note(), "Looked up on a worker."; }
    std::vector<ShareableDisplay> shareableDisplays() override { return {}; }
    RgbImage grab(uint32_t, const Rect&, int64_t, int64_t) override { return {}; }

  private:
    // Increments the main-thread counter or the worker counter, according to the calling thread.
    void note() { ++(QThread::currentThread() == QCoreApplication::instance()->thread() ? onMainThread : onWorkers); }
  };
  ModelHarness h;
  h.storeRegion();
  FakeDisplayServices displays;
  ThreadNotingGrabber grabber;
  auto services = h.services();
  // The real ScreenCapturer runs over the fake displays and this grabber. The noting grabber then
  // sees every permission call the app makes.
  services.capturer = std::make_shared<BackgroundCapturer>(std::make_shared<ScreenCapturer>(displays, grabber));
  h.app = std::make_unique<AppControllers>(std::move(services));
  h.model = &h.app->model();
  // The permission is looked up as soon as the controllers exist, before bootstrap. The spin waits
  // for that first answer.
  ASSERT_TRUE(spinUntil([&] { return !h.model->screenRecordingGranted(); }));
  await(h.app->bootstrap());
  h.capture();
  (void)h.app->askForScreenshotsAgain();
  ASSERT_TRUE(spinUntil([&] { return h.status() == "Looked up on a worker."; }));
  EXPECT_EQ(grabber.onMainThread, 0);
  // At least the start, the failed capture and the ask-again each asked the grabber, and all of
  // them on workers.
  EXPECT_GE(grabber.onWorkers, 3);
}

// The watcher's first scan waits for the folder's PDFs to settle and reads each of them:
// the start-up sequence, which the icon waits for, must not wait for it.
TEST(AppModelStart, TheStartUpSequenceEndsWithoutWaitingForTheWatcher) {
  ModelHarness h;
  h.make();
  // The gate holds the watcher's first record call. Bootstrap must still return with the hot key
  // registered.
  h.watcher->recordGate.close();
  await(h.app->bootstrap());
  EXPECT_EQ(h.hotkeyService->registered.size(), 1u);
  EXPECT_EQ(h.watcher->calls, std::vector<std::string>{"record 1"}); // and waits there
  h.watcher->recordGate.open();
  // After the gate opens, the watcher goes on to three calls, the last of which is "start".
  ASSERT_TRUE(spinUntil([&] { return h.watcher->calls.size() == 3; }));
  EXPECT_EQ(h.watcher->calls.back(), "start");
}

TEST(AppModelStart, AOneDriveOutputFolderIsCreatedAtStartUp) {
  for (auto transport : {SendTransport::airDrop, SendTransport::oneDrive}) {
    ModelHarness h;
    TransportSettings::setTransport(transport, *h.defaults);
    h.make();
    // The Desktop is removed before bootstrap. Only under the OneDrive transport does start-up
    // create it again.
    fs::remove(h.desktop());
    await(h.app->bootstrap());
    EXPECT_EQ(fs::is_directory(h.desktop()), transport == SendTransport::oneDrive);
  }
}

// A controller is built from the ports it uses alone: here the returns, with a ledger that
// has nothing commented and then one link.
TEST(AppModelPorts, AControllerRunsOnItsOwnPortsAlone) {
  struct Ledger final : LedgerAccess {
    std::optional<std::string> text;
    QCoro::Task<std::vector<ReturnedDocument>> all() override { co_return std::vector<ReturnedDocument>{}; }
    QCoro::Task<std::string> clipboardText() override {
      // With no text set, the fake ledger throws noCommentedReturns. The command turns that into a
      // failed result whose status is the model's line.
      if (!text) throw KobaluneError::noCommentedReturns();
      co_return *text;
    }
  };
  AppModel model;
  auto ledger = std::make_shared<Ledger>();
  auto workspace = std::make_shared<FakeWorkspace>();
  // Only the ledger, the watcher and the workspace are given. The controller needs no other port.
  ReturnsController returns(model,
                            {.ledger = ledger, .watcher = std::make_shared<FakeWatcher>(), .workspace = workspace});

  auto nothing = await(returns.copyCommentedLinks());
  EXPECT_EQ(nothing.kind, CommandResult::Kind::failed);
  EXPECT_EQ(nothing.status, model.statusLine());
  EXPECT_TRUE(workspace->copied.empty());

  ledger->text = "/returns/a.pdf";
  // The ledger supplies the clipboard text, and the model is given one commented return before the
  // second copy.
  model.setAllReturns({returned("a.pdf", true)});
  auto copied = await(returns.copyCommentedLinks());
  EXPECT_EQ(copied.kind, CommandResult::Kind::done);
  EXPECT_EQ(copied.status.toStdString(), "Copied 1 link.");
  EXPECT_EQ(workspace->copied, std::vector<std::string>{"/returns/a.pdf"});
}

// The updater's steps end in a relaunch or in its own sentence, which the command hands
// back; the status line is the captures' and stays as it was.
TEST(AppModelPorts, TheUpdateCommandsHandBackTheUpdatersOwnWords) {
  struct Updater final : UpdateService {
    std::optional<std::string> notChanged;
    int checks = 0;
    const std::optional<AvailableUpdate>& availableUpdate() const override { return none; }
    // The same optional serves as the status message and as the result of install and revert.
    // nullopt means the step went ahead.
    const std::optional<std::string>& statusMessage() const override { return notChanged; }
    std::optional<std::string> installedPreviousVersion() const override { return std::nullopt; }
    void startSchedule() override {}
    void checkOnRequest() override { ++checks; }
    std::optional<std::string> installStagedUpdate() override { return notChanged; }
    std::optional<std::string> revertToPreviousVersion() override { return notChanged; }
    std::optional<AvailableUpdate> none;
  };
  AppModel model;
  model.setStatus("Captured page 3.");
  auto updater = std::make_shared<Updater>();
  UpdateController updates(model, updater);

  EXPECT_EQ(updates.checkForUpdates().kind, CommandResult::Kind::done);
  model.setIsCheckingForUpdates(true);
  // While a check is flagged as running, a second request is refused and never reaches the
  // updater, so checks stays 1.
  EXPECT_EQ(updates.checkForUpdates().kind, CommandResult::Kind::refused);
  EXPECT_EQ(updater->checks, 1);

  updater->notChanged = "No previous version to revert to.";
  const auto reverted = updates.revertToPreviousVersion();
  // A sentence from the updater makes the command fail, with that sentence as its status.
  EXPECT_EQ(reverted.kind, CommandResult::Kind::failed);
  EXPECT_EQ(reverted.status.toStdString(), "No previous version to revert to.");
  updater->notChanged.reset();
  EXPECT_EQ(updates.installUpdate().kind, CommandResult::Kind::done); // relaunching

  AppModel bare;
  // Without an updater, install fails at once.
  EXPECT_EQ(UpdateController(bare, nullptr).installUpdate().kind, CommandResult::Kind::failed);
  // The captures' status line was never touched by any update command.
  EXPECT_EQ(model.statusLine().toStdString(), "Captured page 3.");
  spin(); // the previous-version look-ups end
}

} // namespace
} // namespace ombrino::test
