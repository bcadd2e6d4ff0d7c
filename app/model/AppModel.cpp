/*
 * Holds the values every view reads, and signals only real changes. Each setter goes through
 * assign, which compares the old and new value, stores, and emits only on a difference. Setters
 * whose field feeds the icon create an IconWatch first. It records iconState before the write and
 * emits iconStateChanged after the field's own signal when the state moved. Derived values such as
 * the commented returns and canRevealLastPDF are compared before and after a write in the same
 * way. The status line is composed so that standing notices stay in front of a watcher failure.
 */
#include "app/model/AppModel.hpp"

#include "app/model/StatusText.hpp"

#include <QStringList>

#include <algorithm>
#include <chrono>

namespace ombrino {
namespace fs = std::filesystem;

namespace {
// The value is stored only on a difference, and the bool reports that. For example,
// setIsSending(true) twice emits isSendingChanged only once.
template <class T, class Emit>
bool assign(T& field, T value, Emit emitChange) {
  if (field == value) return false;
  field = std::move(value);
  emitChange();
  return true;
}

// QString's == treats a null and an empty string as equal. This check also requires both to agree
// on null, so "no status" and "empty status" count as different.
bool sameText(const QString& a, const QString& b) { return a.isNull() == b.isNull() && a == b; }

// A nullopt becomes a null QString. Emitting is left to the caller, which knows the signal.
bool assignText(QString& field, std::optional<QString> text) {
  QString value = text ? *text : QString();
  if (sameText(field, value)) return false;
  field = std::move(value);
  return true;
}

// Signals iconStateChanged when a write to one of its inputs changed it.
class IconWatch {
public:
  // The icon state is taken before the write. The destructor runs after assign has emitted, so a
  // field's own signal always comes before iconStateChanged.
  explicit IconWatch(AppModel& model) : model_(model), before_(model.iconState()) {}
  ~IconWatch() {
    if (model_.iconState() != before_) emit model_.iconStateChanged();
  }

private:
  AppModel& model_;
  MenuIconState before_;
};
} // namespace

// The session starts with a new random id, the current time, the open state, empty contents and
// nullopt; any later setSession replaces it.
AppModel::AppModel(QObject* parent)
    : QObject(parent), session_{
                           Uuid::random(), std::chrono::system_clock::now(), SessionState::open, {}, std::nullopt} {}

AppModel::~AppModel() = default;

// The filtered copy keeps allReturns' order, newest first.
std::vector<ReturnedDocument> AppModel::commentedReturns() const {
  std::vector<ReturnedDocument> commented;
  std::copy_if(allReturns_.begin(), allReturns_.end(), std::back_inserter(commented),
               [](const ReturnedDocument& d) { return d.isCommented(); });
  return commented;
}

// When no folder is resolved this gives a null QString, the "empty when absent" the header
// promises.
QString AppModel::resolvedOneDriveFolderPath() const {
  return resolvedOneDriveFolder_ ? status::text(resolvedOneDriveFolder_->string()) : QString();
}
QString AppModel::outboxPath() const { return status::text(outboxURL_.string()); }
QString AppModel::watchFolderPath() const { return status::text(watchFolderURL_.string()); }
QString AppModel::lastComposedPDFPath() const {
  return lastComposedPDFURL_ ? status::text(lastComposedPDFURL_->string()) : QString();
}

// The first matching case wins. For example, a capture running without permission shows
// recordingMissing, not capturing, and a region with three captures shows hasCaptures(3).
MenuIconState AppModel::iconState() const {
  if (!screenRecordingGranted_) return MenuIconState::recordingMissing();
  if (isCapturing_) return MenuIconState::capturing();
  if (!region_) return MenuIconState::noRegion();
  if (session_.isEmpty()) return MenuIconState::regionEmpty();
  return MenuIconState::hasCaptures(int64_t(session_.captures.size()));
}

void AppModel::setSession(CaptureSession session) {
  IconWatch icon(*this);
  assign(session_, std::move(session), [&] { emit sessionChanged(); });
}
void AppModel::setRegion(std::optional<CaptureRegion> region) {
  IconWatch icon(*this);
  assign(region_, std::move(region), [&] { emit regionChanged(); });
}
void AppModel::setScreenRecordingGranted(bool granted) {
  IconWatch icon(*this);
  assign(screenRecordingGranted_, granted, [&] { emit screenRecordingGrantedChanged(); });
}
void AppModel::setIsCapturing(bool capturing) {
  IconWatch icon(*this);
  assign(isCapturing_, capturing, [&] { emit isCapturingChanged(); });
}
// The commented list is taken before the write. If allReturns did not change, nothing is
// signalled. If it did, commentedReturnsChanged fires only when the filtered list differs: a new
// uncommented document signals allReturnsChanged alone.
void AppModel::setAllReturns(std::vector<ReturnedDocument> returns) {
  const auto commentedBefore = commentedReturns();
  if (!assign(allReturns_, std::move(returns), [&] { emit allReturnsChanged(); })) return;
  if (commentedReturns() != commentedBefore) emit commentedReturnsChanged();
}
void AppModel::setStatus(std::optional<QString> text) {
  if (assignText(statusLine_, std::move(text))) emit statusLineChanged();
}
// The notice is shown even when empty, so setting an empty notice replaces whatever status line
// was there.
void AppModel::setStorageNotice(QString notice) {
  storageNotice_ = std::move(notice);
  setStatus(storageNotice_);
}
// An empty hot-key notice leaves the status line as it is; only a non-empty one is shown.
void AppModel::setHotkeyNotice(QString notice) {
  hotkeyNotice_ = std::move(notice);
  if (!hotkeyNotice_.isEmpty()) setStatus(hotkeyNotice_);
}
// The non-empty parts are joined with a space in this order: storage notice, hot-key notice, then
// the failure. For example, "A", empty and "B" give "A B".
void AppModel::setWatcherFailure(const QString& text) {
  QStringList parts;
  for (const QString& part : {storageNotice_, hotkeyNotice_, text})
    if (!part.isEmpty()) parts.append(part);
  setStatus(parts.join(' '));
}
void AppModel::setUpdateStatus(std::optional<QString> text) {
  if (assignText(updateStatus_, std::move(text))) emit updateStatusChanged();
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
  assign(outboxURL_, std::move(folder), [&] { emit outboxURLChanged(); });
}
void AppModel::setWatchFolderURL(fs::path folder) {
  assign(watchFolderURL_, std::move(folder), [&] { emit watchFolderURLChanged(); });
}
void AppModel::setLastComposedPDFURL(std::optional<fs::path> file) {
  assign(lastComposedPDFURL_, std::move(file), [&] { emit lastComposedPDFURLChanged(); });
}
// canRevealLastPDF follows from this field, so it is compared before and after the write.
void AppModel::setRevealablePDFURL(std::optional<fs::path> file) {
  const bool could = canRevealLastPDF();
  assign(revealablePDFURL_, std::move(file), [&] { emit revealablePDFURLChanged(); });
  if (canRevealLastPDF() != could) emit canRevealLastPDFChanged();
}
void AppModel::setCaptureHotkey(HotkeyPreference preference) {
  assign(captureHotkey_, preference, [&] { emit captureHotkeyChanged(); });
}
// Ownership and the desktop's binding place share captureHotkeyChanged, so any view of the hot key
// refreshes on any of the three.
void AppModel::setCaptureHotkeyOwned(bool owned) {
  assign(captureHotkeyOwned_, owned, [&] { emit captureHotkeyChanged(); });
}
void AppModel::setNoGlobalHotkey(QString whereToBind) {
  assign(noGlobalHotkey_, std::move(whereToBind), [&] { emit captureHotkeyChanged(); });
}
void AppModel::setUpdateAvailable(std::optional<AvailableUpdate> update) {
  assign(updateAvailable_, std::move(update), [&] { emit updateAvailableChanged(); });
}
void AppModel::setIsCheckingForUpdates(bool checking) {
  assign(isCheckingForUpdates_, checking, [&] { emit isCheckingForUpdatesChanged(); });
}
void AppModel::setAppVersion(QString version) {
  assign(appVersion_, std::move(version), [&] { emit appVersionChanged(); });
}
// Uses sameText, not assign, so going from null (no previous version) to an empty string still
// signals.
void AppModel::setPreviousVersion(QString version) {
  if (!sameText(previousVersion_, version)) {
    previousVersion_ = std::move(version);
    emit previousVersionChanged();
  }
}
void AppModel::setReconcileGeneration(qint64 generation) {
  assign(reconcileGeneration_, generation, [&] { emit reconcileGenerationChanged(); });
}

} // namespace ombrino
