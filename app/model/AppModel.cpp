#include "app/model/AppModel.hpp"

namespace ombrino {

struct AppModel::Pending {};

AppModel::AppModel(QObject* parent)
    : QObject(parent),
      pending_(std::make_unique<Pending>()) {
  session_ = CaptureSession{Uuid::random(), std::chrono::system_clock::now(), SessionState::open, {}, std::nullopt};
}

AppModel::AppModel(ModelServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), pending_(std::make_unique<Pending>()) {
  session_ = CaptureSession{Uuid::random(), std::chrono::system_clock::now(), SessionState::open, {}, std::nullopt};
}

AppModel::~AppModel() = default;

QString AppModel::resolvedOneDriveFolderPath() const {
  return resolvedOneDriveFolder_ ? QString::fromStdString(resolvedOneDriveFolder_->string()) : QString();
}
QString AppModel::outboxPath() const { return QString::fromStdString(outboxURL_.string()); }
QString AppModel::watchFolderPath() const { return QString::fromStdString(watchFolderURL_.string()); }
QString AppModel::lastComposedPDFPath() const {
  return lastComposedPDFURL_ ? QString::fromStdString(lastComposedPDFURL_->string()) : QString();
}

MenuIconState AppModel::iconState() const {
  if (!screenRecordingGranted_) return MenuIconState::recordingMissing();
  if (isCapturing_) return MenuIconState::capturing();
  if (!region_) return MenuIconState::noRegion();
  if (session_.isEmpty()) return MenuIconState::regionEmpty();
  return MenuIconState::hasCaptures(int64_t(session_.captures.size()));
}

bool AppModel::canRevealLastPDF() const { return revealablePDFURL().has_value(); }
std::optional<std::filesystem::path> AppModel::newestOutboxOmbrinoPDF() const { return std::nullopt; }
std::optional<std::filesystem::path> AppModel::revealablePDFURL() const { return std::nullopt; }
QString AppModel::appVersion() const { return QString(); }
QString AppModel::previousVersion() const { return QString(); }

QCoro::Task<> AppModel::bootstrap() { co_return; }
QCoro::Task<> AppModel::captureNow() { co_return; }
QCoro::Task<> AppModel::rePickRegion() { co_return; }
QCoro::Task<> AppModel::removeCapture(Uuid) { co_return; }
QCoro::Task<> AppModel::copyCommentedLinks() { co_return; }
QCoro::Task<> AppModel::send(QRect) { co_return; }
QCoro::Task<> AppModel::chooseWatchFolder() { co_return; }
QCoro::Task<> AppModel::chooseOutboxFolder() { co_return; }
QCoro::Task<> AppModel::chooseOneDriveFolder() { co_return; }
void AppModel::chooseTransport(SendTransport) {}
void AppModel::openSpoolFolder() {}
void AppModel::openScreenRecordingSettings() {}
void AppModel::revealLastPDF() {}
void AppModel::revealFile(const std::filesystem::path&) {}
void AppModel::openFile(const std::filesystem::path&) {}
void AppModel::reRegisterHotkey() {}
void AppModel::changeCaptureHotkey(const HotkeyPreference&) {}
void AppModel::checkForUpdates() {}
void AppModel::installUpdate() {}
void AppModel::revertToPreviousVersion() {}
void AppModel::presentSettingsWindow() {}
void AppModel::quit() {}

// --- Setters: store silently when unchanged --------------------------------------------

namespace {
template <class T, class Emit>
bool assign(T& field, T value, Emit emitChange) {
  if (field == value) return false;
  field = std::move(value);
  emitChange();
  return true;
}
} // namespace

#define OMBRINO_ICON_GUARD auto iconBefore = iconState()
#define OMBRINO_ICON_CHECK                              \
  if (iconState() != iconBefore) emit iconStateChanged()

void AppModel::setSession(CaptureSession session) {
  OMBRINO_ICON_GUARD;
  assign(session_, std::move(session), [&] { emit sessionChanged(); });
  OMBRINO_ICON_CHECK;
}
void AppModel::setRegion(std::optional<CaptureRegion> region) {
  OMBRINO_ICON_GUARD;
  assign(region_, std::move(region), [&] { emit regionChanged(); });
  OMBRINO_ICON_CHECK;
}
void AppModel::setScreenRecordingGranted(bool granted) {
  OMBRINO_ICON_GUARD;
  assign(screenRecordingGranted_, granted, [&] { emit screenRecordingGrantedChanged(); });
  OMBRINO_ICON_CHECK;
}
void AppModel::setIsCapturing(bool capturing) {
  OMBRINO_ICON_GUARD;
  assign(isCapturing_, capturing, [&] { emit isCapturingChanged(); });
  OMBRINO_ICON_CHECK;
}
void AppModel::setAllReturns(std::vector<ReturnedDocument> returns) {
  assign(allReturns_, std::move(returns), [&] { emit allReturnsChanged(); });
}
void AppModel::setCommentedReturns(std::vector<ReturnedDocument> returns) {
  assign(commentedReturns_, std::move(returns), [&] { emit commentedReturnsChanged(); });
}
void AppModel::setStatus(std::optional<QString> text) {
  QString value = text ? *text : QString();
  if (statusLine_.isNull() == value.isNull() && statusLine_ == value) return;
  statusLine_ = std::move(value);
  emit statusLineChanged();
}
void AppModel::setUpdateStatus(std::optional<QString> text) {
  QString value = text ? *text : QString();
  if (updateStatus_.isNull() == value.isNull() && updateStatus_ == value) return;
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
void AppModel::setResolvedOneDriveFolder(std::optional<std::filesystem::path> folder) {
  assign(resolvedOneDriveFolder_, std::move(folder), [&] { emit resolvedOneDriveFolderChanged(); });
}
void AppModel::setOutboxURL(std::filesystem::path folder) {
  if (assign(outboxURL_, std::move(folder), [&] { emit outboxURLChanged(); })) emit canRevealLastPDFChanged();
}
void AppModel::setWatchFolderURL(std::filesystem::path folder) {
  assign(watchFolderURL_, std::move(folder), [&] { emit watchFolderURLChanged(); });
}
void AppModel::setLastComposedPDFURL(std::optional<std::filesystem::path> file) {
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
