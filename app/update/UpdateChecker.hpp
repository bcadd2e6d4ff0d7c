#pragma once
#include "app/updateproxy/UpdateModule.hpp"
#include "core/base/Instant.hpp"
#include "core/ports/DefaultsStore.hpp"
#include "core/update/Appcast.hpp"
#include "core/update/AvailableUpdate.hpp"
#include "platform/linux/BundleSignature.hpp"
#include "platform/linux/LinuxFileSystem.hpp"

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QNetworkAccessManager;
class QTimer;

namespace ombrino {

// What the checker needs from its surroundings; tests substitute every part.
struct UpdateCheckerSetup {
  DefaultsStore* defaults = nullptr; // the feed URL may be stored under ".appcastURL"
  Environment environment = processEnvironment();
  std::filesystem::path temporaryFolder;       // stagings are made inside
  std::filesystem::path trustAnchors;          // roots an update's signer must chain to
  std::function<void()> terminate;             // quits the application after a relaunch started
  std::function<std::string()> currentVersion; // the running version
  // The package manager owns the program: a newer build is reported, never staged or installed.
  bool packageManaged = false;
  // Checks an installed or restored bundle; verifySignature unless replaced.
  std::function<void(const std::filesystem::path&, const SignatureRequirements&)> verifyBundle;
  std::chrono::milliseconds firstCheckDelay = UpdateSchedule{}.firstCheckDelay;
  std::chrono::milliseconds checkInterval = UpdateSchedule{}.checkInterval;
  // Larger answers are cut off as they arrive: nothing remote may fill the memory.
  std::int64_t maxFeedBytes = std::int64_t(1) << 20;
  std::int64_t maxDownloadBytes = std::int64_t(512) << 20;

  // The running process's setup: $TMPDIR, the trust anchors setting, QCoreApplication::quit.
  static UpdateCheckerSetup standard(DefaultsStore& defaults);
};

// Keeps the application up to date from the JSON update feed: scheduled and manual
// checks, staging of a verified newer build, installation, revert and relaunch.
// Lives on the main thread; every operation runs there.
class UpdateChecker : public QObject, public UpdateService {
  Q_OBJECT
public:
  explicit UpdateChecker(UpdateCheckerSetup setup, QObject* parent = nullptr);
  ~UpdateChecker() override;

  static constexpr const char* defaultAppcastURL = "https://updates.plovik.com/ombrino/appcast.json";

  const std::optional<AvailableUpdate>& availableUpdate() const override { return availableUpdate_; }
  const std::optional<std::filesystem::path>& stagedAppURL() const { return stagedAppURL_; }
  const std::optional<std::string>& statusMessage() const override { return statusMessage_; }
  const std::optional<Instant>& lastCheckedAt() const { return lastCheckedAt_; }
  const std::optional<std::filesystem::path>& stagingDirectory() const { return stagingDirectory_; }
  bool isCheckingNow() const { return isCheckingNow_; }
  // Why the last check, staging or installation step failed, for diagnostics; empty
  // after a check that succeeded.
  const std::string& lastFailureReason() const { return lastFailureReason_; }

  // First check after the first-check delay, then one every interval; restarts both.
  void startSchedule() override;
  // Never fails; the outcome is in the fields above and the callbacks.
  QCoro::Task<> checkNow(bool manual);

  // A zipURL naming a local file is followed only for a feed that was itself read
  // from a local file.
  QCoro::Task<> downloadAndStage(const Appcast& appcast, bool fromLocalFeed = false);
  void discardStaging();
  // Both as the service's installStagedUpdate and revertToPreviousVersion, on target.
  std::optional<std::string> installStaged(const std::filesystem::path& target);
  std::optional<std::string> revertToPrevious(const std::filesystem::path& target);
  std::optional<std::string> previousVersion(const std::filesystem::path& target) const;
  std::optional<std::string> relaunch(const std::filesystem::path& target);

  SignatureRequirements signatureRequirements() const;

  // The service's operations on the default install target.
  std::optional<std::string> installedPreviousVersion() const override {
    return previousVersion(defaultInstallTarget());
  }
  void checkOnRequest() override { (void)checkNow(true); }
  std::optional<std::string> installStagedUpdate() override { return installStaged(defaultInstallTarget()); }
  std::optional<std::string> revertToPreviousVersion() override { return revertToPrevious(defaultInstallTarget()); }

  // The running bundle, else ~/Applications/Ombrino.app: the target of install, revert and
  // the previous-version query.
  static std::filesystem::path defaultInstallTarget();
  // OMBRINO_APPCAST_URL, then the ".appcastURL" setting, then the built-in feed; empty
  // values and values that are not absolute URLs are skipped.
  static QUrl resolvedAppcastURL(DefaultsStore* defaults, const Environment& environment);

private:
  QCoro::Task<QByteArray> fetch(QUrl url, std::int64_t maxBytes);
  void setStatus(std::optional<std::string> message);
  // The message in the status, handed back.
  std::string finishStep(std::string message);

  UpdateCheckerSetup setup_;
  QNetworkAccessManager* network_;
  QTimer* firstCheck_;
  QTimer* repeatingTimer_;
  std::optional<AvailableUpdate> availableUpdate_;
  std::optional<std::filesystem::path> stagedAppURL_;
  std::optional<std::string> statusMessage_;
  std::optional<Instant> lastCheckedAt_;
  std::optional<std::filesystem::path> stagingDirectory_;
  bool isCheckingNow_ = false;
  std::string lastFailureReason_;
};

} // namespace ombrino
