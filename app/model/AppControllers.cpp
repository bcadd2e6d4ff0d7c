/*
 * Carries out each AppCommands call by handing it to one controller through guarded, which turns
 * anything thrown into a logged failure that is also said on the status line. The constructor
 * wires the controllers to the shared services around one model and fills in what the settings
 * store holds in memory. bootstrap then runs the disk-bound load stages one after another through
 * stage. The tasks keep a QPointer to the model, because the controllers can be destroyed while a
 * task is suspended. A task that finds the model gone afterwards returns without touching it.
 */
#include "app/model/AppControllers.hpp"

#include "app/model/StatusText.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "core/ports/Log.hpp"

#include <QPointer>

namespace ombrino {

// Members are built in declaration order, so folders_ exists before send_ takes a reference to it.
// The pinned root goes to the folder controller only when foldersOnRoot is set and paths are
// given. The hot-key controller gets a callback that starts captureNow and drops its task: a
// pressed key waits for nothing.
AppControllers::AppControllers(ModelServices services, ModelOptions options)
    : services_(std::move(services)), options_(options), capture_(model_, {.spool = services_.spool,
                                                                           .capturer = services_.capturer,
                                                                           .picker = services_.picker,
                                                                           .screenClearing = services_.screenClearing,
                                                                           .defaults = services_.defaults,
                                                                           .settings = services_.settings,
                                                                           .displays = services_.displays}),
      returns_(model_, {.ledger = services_.ledger, .watcher = services_.watcher, .workspace = services_.workspace}),
      folders_(model_, {.defaults = services_.defaults,
                        .settings = services_.settings,
                        .fileSystem = services_.fileSystem,
                        .watcher = services_.watcher,
                        .folderChooser = services_.folderChooser,
                        .pinnedRoot = services_.foldersOnRoot ? services_.paths : std::nullopt}),
      send_(model_,
            {.defaults = services_.defaults,
             .fileSystem = services_.fileSystem,
             .spool = services_.spool,
             .watcher = services_.watcher,
             .composer = services_.composer,
             .sharing = services_.sharing,
             .deviceChooser = services_.deviceChooser,
             .paths = services_.paths},
            folders_),
      workspace_(model_, {.fileSystem = services_.fileSystem,
                          .workspace = services_.workspace,
                          .windows = services_.windows,
                          .spoolFolder = services_.paths ? std::optional(services_.paths->spool) : std::nullopt}),
      hotkeys_(model_,
               {.hotkeys = services_.hotkeys,
                .defaults = services_.defaults,
                .settings = services_.settings,
                .keyText = services_.keyText,
                .noHotkeyStatus = services_.noHotkeyStatus},
               [this] { (void)captureNow(); }),
      updates_(model_, services_.updates) {
  // The settings store serves these from memory; the folders need the disk and come
  // with bootstrap().
  model_.setPaths(services_.paths);
  (void)lookUpPermission();
  // These overwrite the model's placeholders, such as the airDrop transport, before any view reads
  // them.
  model_.setTransport(TransportSettings::transport(*services_.defaults));
  model_.setCaptureHotkey(HotkeyPreference::load(*services_.defaults));
  model_.setAppVersion(status::text(services_.version));

  // The revealable PDF follows the folder and the last PDF; the lookup runs on a worker.
  for (auto signal : {&AppModel::outboxURLChanged, &AppModel::lastComposedPDFURLChanged})
    QObject::connect(&model_, signal, &model_, [this] { (void)workspace_.lookForRevealablePDF(); });
}

AppControllers::~AppControllers() = default;

// Started without being awaited by the constructor. If the model is destroyed while the capturer
// is still answering, the answer is dropped.
QCoro::Task<> AppControllers::lookUpPermission() {
  QPointer<AppModel> self(&model_);
  const bool granted = co_await services_.capturer->isScreenRecordingGranted();
  if (self) model_.setScreenRecordingGranted(granted);
}

namespace {
// The result of any command whose model went away before it could report, so nothing writes to a
// destroyed model.
constexpr const char* quitting = "Ombrino is quitting.";
}

// A ModelGone ends the command with the quitting text and does not touch the model. Any other
// exception is kept until the handler is left. If the model is gone by then, the result is still
// the quitting text. Otherwise failure logs the exception and writes the status line.
QCoro::Task<CommandResult> AppControllers::guarded(QCoro::Task<CommandResult> command, const char* failureText) {
  QPointer<AppModel> self(&model_);
  std::exception_ptr thrown;
  try {
    co_return co_await std::move(command);
  } catch (const ModelGone&) {
    co_return CommandResult::failed(quitting);
  } catch (...) {
    thrown = std::current_exception();
  }
  if (!self) co_return CommandResult::failed(quitting);
  co_return failure(thrown, failureText);
}

// Nothing here suspends, so the model cannot vanish during the call and no liveness check is
// needed.
CommandResult AppControllers::guarded(const std::function<CommandResult()>& command, const char* failureText) {
  try {
    return command();
  } catch (...) {
    return failure(std::current_exception(), failureText);
  }
}

// The log gets the fixed text followed by the exception's reason. The returned failure's text
// comes from status::errorText over both, and is passed through said with the model.
CommandResult AppControllers::failure(std::exception_ptr thrown, const char* failureText) {
  Log::error("ui", std::string(failureText) + " " + status::reason(thrown));
  return said(model_, CommandResult::failed(status::errorText(thrown, failureText)));
}

QCoro::Task<CommandResult> AppControllers::captureNow() {
  return guarded(capture_.captureNow(), "The screenshot could not be taken.");
}
QCoro::Task<CommandResult> AppControllers::rePickRegion() {
  return guarded(capture_.rePickRegion(), "The region could not be picked.");
}
QCoro::Task<CommandResult> AppControllers::removeCapture(Uuid captureID) {
  return guarded(capture_.removeCapture(captureID), "Could not remove that capture.");
}
QCoro::Task<CommandResult> AppControllers::askForScreenshotsAgain() {
  // Shares captureNow's failure text, since asking again ends in a capture.
  return guarded(capture_.askForScreenshotsAgain(), "The screenshot could not be taken.");
}
QCoro::Task<CommandResult> AppControllers::copyCommentedLinks() {
  return guarded(returns_.copyCommentedLinks(), "Nothing to copy.");
}
QCoro::Task<CommandResult> AppControllers::send(QRect anchor) {
  return guarded(send_.send(anchor), "The send did not complete.");
}
QCoro::Task<CommandResult> AppControllers::chooseWatchFolder() {
  return guarded(folders_.chooseWatchFolder(), "Could not switch the watch folder.");
}
QCoro::Task<CommandResult> AppControllers::chooseOutboxFolder() {
  return guarded(folders_.chooseOutboxFolder(), "Could not save the output folder.");
}
QCoro::Task<CommandResult> AppControllers::chooseOneDriveFolder() {
  return guarded(folders_.chooseOneDriveFolder(), "Could not save the OneDrive folder.");
}
QCoro::Task<CommandResult> AppControllers::chooseTransport(SendTransport transport) {
  return guarded(folders_.chooseTransport(transport), "Could not switch the transport.");
}
QCoro::Task<CommandResult> AppControllers::reRegisterHotkey() {
  return guarded(hotkeys_.reRegisterHotkey(), "Could not set the hot key.");
}
QCoro::Task<CommandResult> AppControllers::changeCaptureHotkey(const HotkeyPreference& preference) {
  return guarded(hotkeys_.changeCaptureHotkey(preference), "Could not save the hot key.");
}

QCoro::Task<CommandResult> AppControllers::revealLastPDF() {
  return guarded(workspace_.revealLastPDF(), "Could not reveal the last PDF.");
}
CommandResult AppControllers::openSpoolFolder() {
  return guarded([this] { return workspace_.openSpoolFolder(); }, "Could not open the spool folder.");
}
CommandResult AppControllers::revealFile(const std::filesystem::path& file) {
  // The lambda holds file by reference. This works because guarded runs the lambda before it
  // returns.
  return guarded([&] { return workspace_.revealFile(file); }, "Could not show that file.");
}
CommandResult AppControllers::openFile(const std::filesystem::path& file) {
  return guarded([&] { return workspace_.openFile(file); }, "Could not open that file.");
}
CommandResult AppControllers::presentSettingsWindow() {
  return guarded([this] { return workspace_.presentSettingsWindow(); }, "Could not open the settings.");
}
// Unlike the other commands, quit is not wrapped in guarded: whatever workspace_.quit throws
// reaches the caller.
CommandResult AppControllers::quit() { return workspace_.quit(); }
CommandResult AppControllers::checkForUpdates() {
  return guarded([this] { return updates_.checkForUpdates(); }, "Could not check for updates.");
}
CommandResult AppControllers::installUpdate() {
  return guarded([this] { return updates_.installUpdate(); }, "The update could not be installed.");
}
CommandResult AppControllers::revertToPreviousVersion() {
  return guarded([this] { return updates_.revertToPreviousVersion(); }, "Could not revert to the previous version.");
}

// A ModelGone stops start-up without being logged. Any other exception is logged as "The start-up
// could not <what>: <reason>" and start-up goes on. The bool tells bootstrap whether the model
// still exists.
QCoro::Task<bool> AppControllers::stage(QCoro::Task<> task, const char* what) {
  QPointer<AppModel> self(&model_);
  try {
    co_await std::move(task);
  } catch (const ModelGone&) {
    co_return false;
  } catch (...) {
    Log::error("ui", std::string("The start-up could not ") + what + ": " + status::reason(std::current_exception()));
  }
  co_return !self.isNull();
}

// Only a stage returning false stops the sequence. For example, if returns_.load throws, that
// failure is logged and folders_.load still runs.
QCoro::Task<> AppControllers::bootstrap() {
  // Each stage's failure is its own: the later ones run, and the start-up always ends.
  // Each task is made in a statement of its own: GCC 12 mishandles temporaries of a
  // co_await expression.
  auto captures = stage(capture_.load(), "open the session");
  // Each stage is awaited before the next starts, so the returns load after the session and the
  // leftovers go after the folders are known.
  if (!co_await std::move(captures)) co_return;
  auto returns = stage(returns_.load(), "read the returns");
  if (!co_await std::move(returns)) co_return;
  auto folders = stage(folders_.load(), "find the folders");
  if (!co_await std::move(folders)) co_return;
  auto leftovers = stage(send_.removeLeftovers(), "remove leftovers");
  if (!co_await std::move(leftovers)) co_return;

  // The hot key is read again after the stages, so the model holds what the store has now.
  model_.setCaptureHotkey(HotkeyPreference::load(*services_.defaults));
  // Both depend on the launch options: arming and the update schedule are left out when the
  // options turn them off.
  if (options_.armHotkey) hotkeys_.arm();
  if (options_.scheduleUpdates) updates_.startSchedule();
  // Not waited for: its first scan lets the folder's PDFs settle and reads every one of
  // them, which must not hold back the icon. Its list arrives like any later one.
  (void)stage(returns_.startWatching(), "watch the return folder");
  (void)refreshFromDisk();
}

QCoro::Task<CommandResult> AppControllers::refreshFromDisk() {
  return guarded(lookAtDisk(), "Could not look at the disk.");
}

// The two lookups run one after the other, PDF first, each awaited through ModelLife on the model.
// The result is done only when both finish without throwing; otherwise guarded turns the exception
// into a failure.
QCoro::Task<CommandResult> AppControllers::lookAtDisk() {
  ModelLife alive(model_);
  co_await alive(workspace_.lookForRevealablePDF());
  co_await alive(updates_.lookForPreviousVersion());
  co_return CommandResult::done("Looked at the disk again.");
}

} // namespace ombrino
