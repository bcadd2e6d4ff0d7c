#include "app/model/AppModel.hpp"

#include "app/model/StatusText.hpp"
#include "core/capture/RegionStore.hpp"
#include "core/delivery/OneDriveLocator.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "core/hotkey/HotkeyCenter.hpp"
#include "core/ports/DefaultsStore.hpp"
#include "core/ports/FileSystem.hpp"
#include "platform/linux/DesktopWords.hpp"
#include "platform/linux/qt/KeyNotation.hpp"

#include <QCoreApplication>
#include <QPointer>

namespace ombrino {
namespace fs = std::filesystem;

namespace {
CaptureSession placeholderSession() {
  return CaptureSession{Uuid::random(), std::chrono::system_clock::now(), SessionState::open, {}, std::nullopt};
}

constexpr const char* captureBinding = "capture";
} // namespace

AppModel::AppModel(QObject* parent) : QObject(parent), session_(placeholderSession()) {}

AppModel::AppModel(ModelServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), session_(placeholderSession()) {
  auto& defaults = *services_.defaults;
  auto& fileSystem = *services_.fileSystem;
  region_ = RegionStore::loadPersistedRegion(defaults, *services_.displays);
  screenRecordingGranted_ = services_.capturer->isScreenRecordingGranted();

  const auto effective = TransportSettings::effectiveFolders(defaults, fileSystem);
  outboxURL_ = effective.outbox;
  watchFolderURL_ = effective.watch;
  transport_ = effective.transport;
  outboxDisplayName_ = status::folderName(outboxURL_);
  watchFolderDisplayName_ = status::folderName(watchFolderURL_);
  resolvedOneDriveFolder_ = locateOneDriveFolder();
  captureHotkey_ = HotkeyPreference::load(defaults);

  if (auto checker = services_.updateChecker) {
    QPointer<AppModel> weak(this);
    checker->onChecked = [weak, checker = checker.get()] {
      if (!weak) return;
      weak->setUpdateAvailable(checker->availableUpdate());
      const auto& message = checker->statusMessage();
      weak->setUpdateStatus(message ? std::optional<QString>(status::text(*message)) : std::nullopt);
    };
    checker->onCheckingChanged = [weak](bool checking) {
      if (weak) weak->setIsCheckingForUpdates(checking);
    };
  }
}

AppModel::~AppModel() {
  if (auto checker = services_.updateChecker) {
    checker->onChecked = nullptr;
    checker->onCheckingChanged = nullptr;
  }
  if (services_.hotkeys) services_.hotkeys->unregister(captureBinding);
}

// --- Start-up -----------------------------------------------------------------------------

bool AppModel::isDiagnosticLaunch() const {
  if (!services_.environment) return false;
  for (const char* name : {"KOBALUNE_PICKER_SELFTEST", "KOBALUNE_SNAPSHOT_DIR", "KOBALUNE_UPDATE_SELFTEST",
                           "KOBALUNE_ONEDRIVE_SELFTEST", "OMBRINO_SELFTEST_PHASE"})
    if (auto value = services_.environment(name); value && !value->empty()) return true; // empty = not set
  return false;
}

std::optional<fs::path> AppModel::locateOneDriveFolder() const {
  auto& fileSystem = *services_.fileSystem;
  return OneDriveLocator::resolveOneDriveFolder(*services_.defaults, fileSystem.homeFolder(), fileSystem);
}

std::function<void()> AppModel::captureHandler() {
  QPointer<AppModel> weak(this);
  return [weak] {
    // Never inside the hot-key service's own event handling.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
          if (weak) (void)weak->captureNow();
        },
        Qt::QueuedConnection);
  };
}

QCoro::Task<> AppModel::bootstrap() {
  QPointer<AppModel> self(this);
  auto& defaults = *services_.defaults;

  if (auto stored = RegionStore::loadPersistedRegion(defaults, *services_.displays); stored && stored != region_)
    setRegion(stored);

  std::exception_ptr failure;
  try {
    auto session = co_await services_.spool->currentSession();
    if (!self) co_return;
    setSession(std::move(session));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) setStatus(status::errorText(failure, "Could not open the spool."));

  // Both lists of returns or neither, silently.
  try {
    auto all = co_await services_.ledger->all();
    if (!self) co_return;
    auto commented = co_await services_.ledger->commented();
    if (!self) co_return;
    setAllReturns(std::move(all));
    setCommentedReturns(std::move(commented));
  } catch (...) {}
  if (!self) co_return;

  if (transport_ == SendTransport::oneDrive) {
    try {
      services_.fileSystem->createFolder(outboxURL_);
    } catch (...) {}
  }

  setResolvedOneDriveFolder(locateOneDriveFolder());
  co_await removeLeftovers();
  if (!self) co_return;

  failure = nullptr;
  try {
    co_await services_.watcher->setRecordUncommented(transport_ == SendTransport::airDrop);
    if (!self) co_return;
    co_await services_.watcher->updateWatchFolder(watchFolderURL_);
    if (!self) co_return;
    QPointer<AppModel> weak(this);
    // Named, not a temporary: GCC 12 destroys a lambda temporary of a co_await twice.
    WatcherAccess::OnChange onChange = [weak] {
      // From the watcher's thread: hop to the main thread before touching the model.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(),
          [weak] {
            if (weak) (void)weak->reloadReturns();
          },
          Qt::QueuedConnection);
    };
    co_await services_.watcher->start(std::move(onChange));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) setWatcherFailure(failure, "Could not watch the return folder.");

  // Diagnostic launches register no hot key and schedule no update check.
  const bool diagnostic = isDiagnosticLaunch();

  auto preference = HotkeyPreference::load(defaults);
  setCaptureHotkey(preference);

  if (!diagnostic) {
    if (!services_.hotkeys) {
      const auto desktop = services_.environment ? services_.environment("XDG_CURRENT_DESKTOP").value_or("") : "";
      const auto name = DesktopWords::name(desktop);
      setStatus(QString::fromStdString((name.empty() ? "This desktop" : name) +
                                       " gives apps no global hot key — bind the command “ombrino capture” to a key "
                                       "in " +
                                       DesktopWords::shortcutSettings(desktop) + "."));
    } else if (!services_.hotkeys->registerHotkey(captureBinding, preference.keyCode, preference.modifiers,
                                                  captureHandler()))
      setStatus(KeyNotation::text(preference) + " is already used by another app — capture only works from the menu.");
    if (services_.updateChecker) services_.updateChecker->startSchedule();
  }
}

QCoro::Task<> AppModel::reloadReturns() {
  QPointer<AppModel> self(this);
  std::vector<ReturnedDocument> all, commented;
  try {
    all = co_await services_.ledger->all();
  } catch (...) {}
  if (!self) co_return;
  try {
    commented = co_await services_.ledger->commented();
  } catch (...) {}
  if (!self) co_return;
  setAllReturns(std::move(all));
  setCommentedReturns(std::move(commented));
}

// --- Derived values ---------------------------------------------------------------------

QString AppModel::resolvedOneDriveFolderPath() const {
  return resolvedOneDriveFolder_ ? status::text(resolvedOneDriveFolder_->string()) : QString();
}
QString AppModel::outboxPath() const { return status::text(outboxURL_.string()); }
QString AppModel::watchFolderPath() const { return status::text(watchFolderURL_.string()); }
QString AppModel::lastComposedPDFPath() const {
  return lastComposedPDFURL_ ? status::text(lastComposedPDFURL_->string()) : QString();
}

MenuIconState AppModel::iconState() const {
  if (!screenRecordingGranted_) return MenuIconState::recordingMissing();
  if (isCapturing_) return MenuIconState::capturing();
  if (!region_) return MenuIconState::noRegion();
  if (session_.isEmpty()) return MenuIconState::regionEmpty();
  return MenuIconState::hasCaptures(int64_t(session_.captures.size()));
}

std::optional<fs::path> AppModel::newestOutboxOmbrinoPDF() const {
  if (!services_.fileSystem) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  try {
    entries = services_.fileSystem->list(outboxURL_, true);
  } catch (...) {
    return std::nullopt;
  }
  std::optional<fs::path> best;
  Instant bestDate = Instant::min();
  for (const auto& entry : entries) {
    std::string extension = entry.path.extension().string();
    for (auto& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!entry.name.starts_with("Ombrino-") || extension != ".pdf") continue;
    const Instant date = entry.modifiedAt.value_or(Instant::min());
    if (!best || date > bestDate) best = entry.path, bestDate = date;
  }
  return best;
}

std::optional<fs::path> AppModel::revealablePDFURL() const {
  if (lastComposedPDFURL_ && services_.fileSystem) {
    try {
      if (services_.fileSystem->exists(*lastComposedPDFURL_)) return lastComposedPDFURL_;
    } catch (...) {}
  }
  return newestOutboxOmbrinoPDF();
}

bool AppModel::canRevealLastPDF() const { return revealablePDFURL().has_value(); }

QString AppModel::appVersion() const { return status::text(UpdateChecker::currentVersion()); }

QString AppModel::previousVersion() const {
  if (!services_.updateChecker) return QString();
  auto version = services_.updateChecker->previousVersion(UpdateChecker::defaultInstallTarget());
  return version ? status::text(*version) : QString();
}

// --- Setters: store silently when unchanged ------------------------------------------------

namespace {
template <class T, class Emit>
bool assign(T& field, T value, Emit emitChange) {
  if (field == value) return false;
  field = std::move(value);
  emitChange();
  return true;
}

// Signals iconStateChanged when a write to one of its inputs changed it.
class IconWatch {
public:
  explicit IconWatch(AppModel& model) : model_(model), before_(model.iconState()) {}
  bool changed() const { return model_.iconState() != before_; }

private:
  AppModel& model_;
  MenuIconState before_;
};

bool sameText(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }
} // namespace

void AppModel::setSession(CaptureSession session) {
  IconWatch icon(*this);
  assign(session_, std::move(session), [&] { emit sessionChanged(); });
  if (icon.changed()) emit iconStateChanged();
}
void AppModel::setRegion(std::optional<CaptureRegion> region) {
  IconWatch icon(*this);
  assign(region_, std::move(region), [&] { emit regionChanged(); });
  if (icon.changed()) emit iconStateChanged();
}
void AppModel::setScreenRecordingGranted(bool granted) {
  IconWatch icon(*this);
  assign(screenRecordingGranted_, granted, [&] { emit screenRecordingGrantedChanged(); });
  if (icon.changed()) emit iconStateChanged();
}
void AppModel::setIsCapturing(bool capturing) {
  IconWatch icon(*this);
  assign(isCapturing_, capturing, [&] { emit isCapturingChanged(); });
  if (icon.changed()) emit iconStateChanged();
}
void AppModel::setAllReturns(std::vector<ReturnedDocument> returns) {
  assign(allReturns_, std::move(returns), [&] { emit allReturnsChanged(); });
}
void AppModel::setCommentedReturns(std::vector<ReturnedDocument> returns) {
  assign(commentedReturns_, std::move(returns), [&] { emit commentedReturnsChanged(); });
}
void AppModel::setStatus(std::optional<QString> text) {
  QString value = text ? *text : QString();
  if (sameText(statusLine_, value)) return;
  statusLine_ = std::move(value);
  emit statusLineChanged();
}
void AppModel::setStorageNotice(QString notice) {
  storageNotice_ = std::move(notice);
  setStatus(storageNotice_);
}
void AppModel::setWatcherFailure(std::exception_ptr failure, const char* fallback) {
  const auto text = status::errorText(failure, fallback);
  setStatus(storageNotice_.isEmpty() ? text : storageNotice_ + " " + text);
}
void AppModel::setUpdateStatus(std::optional<QString> text) {
  QString value = text ? *text : QString();
  if (sameText(updateStatus_, value)) return;
  updateStatus_ = std::move(value);
  emit updateStatusChanged();
}
void AppModel::setIsSending(bool sending) {
  assign(isSending_, sending, [&] { emit isSendingChanged(); });
}
void AppModel::setOutboxDisplayName(QString name) {
  assign(outboxDisplayName_, std::move(name), [&] { emit outboxDisplayNameChanged(); });
}
void AppModel::setWatchFolderDisplayName(QString name) {
  assign(watchFolderDisplayName_, std::move(name), [&] { emit watchFolderDisplayNameChanged(); });
}
void AppModel::setTransport(SendTransport transport) {
  assign(transport_, transport, [&] { emit transportChanged(); });
}
void AppModel::setResolvedOneDriveFolder(std::optional<fs::path> folder) {
  assign(resolvedOneDriveFolder_, std::move(folder), [&] { emit resolvedOneDriveFolderChanged(); });
}
void AppModel::setOutboxURL(fs::path folder) {
  if (assign(outboxURL_, std::move(folder), [&] { emit outboxURLChanged(); })) emit canRevealLastPDFChanged();
}
void AppModel::setWatchFolderURL(fs::path folder) {
  assign(watchFolderURL_, std::move(folder), [&] { emit watchFolderURLChanged(); });
}
void AppModel::setLastComposedPDFURL(std::optional<fs::path> file) {
  if (assign(lastComposedPDFURL_, std::move(file), [&] { emit lastComposedPDFURLChanged(); }))
    emit canRevealLastPDFChanged();
}
void AppModel::setCaptureHotkey(HotkeyPreference preference) {
  assign(captureHotkey_, preference, [&] { emit captureHotkeyChanged(); });
}
void AppModel::setUpdateAvailable(std::optional<AvailableUpdate> update) {
  assign(updateAvailable_, std::move(update), [&] { emit updateAvailableChanged(); });
}
void AppModel::setIsCheckingForUpdates(bool checking) {
  assign(isCheckingForUpdates_, checking, [&] { emit isCheckingForUpdatesChanged(); });
}
void AppModel::setReconcileGeneration(qint64 generation) {
  assign(reconcileGeneration_, generation, [&] { emit reconcileGenerationChanged(); });
}

} // namespace ombrino
