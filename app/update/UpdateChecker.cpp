/*
 * Checks a JSON update feed and prepares a newer build, then installs it, reverts to the previous
 * one or relaunches the application. checkNow resolves the feed URL and reads it through fetch,
 * which reads a local file or makes an HTTP(S) request, each with a size cap. It then decodes the
 * feed and, for a newer version outside a package-managed install, awaits downloadAndStage, which
 * checks the checksum in memory before unpacking and verifying the signature. installStaged and
 * revertToPrevious act on the staged bundle or the previous one and end in relaunch or in a status
 * message through finishStep. availableUpdate_, stagedAppURL_, stagingDirectory_, statusMessage_
 * and lastFailureReason_ carry the results from one step to the next.
 */
#include "app/update/UpdateChecker.hpp"

#include "app/updateproxy/BundleVersions.hpp"
#include "core/base/ApplicationIdentifier.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/base/RawFile.hpp"
#include "core/storage/SettingsKeys.hpp"
#include "core/update/UpdateBundle.hpp"
#include "core/update/UpdateCheckError.hpp"
#include "platform/linux/UpdateInstaller.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace ombrino {

namespace {

// Cookies are never accepted and never sent.
class NoCookies final : public QNetworkCookieJar {
public:
  using QNetworkCookieJar::QNetworkCookieJar;
  // Returning an empty list means no request ever carries a cookie, and returning false reports
  // that nothing was stored.
  QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
  bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// Deleter for std::unique_ptr that defers deletion to the event loop, so a reply is not destroyed
// while its own signals are still being delivered.
struct DeleteLater {
  void operator()(QObject* object) const { object->deleteLater(); }
};

// requestTimeoutMs is a stall limit: a transfer that receives no data for 30 s is aborted.
// resourceTimeoutMs caps a whole request at 10 minutes however it progresses.
constexpr int requestTimeoutMs = 30'000;
constexpr int resourceTimeoutMs = 600'000;

// Gives a URL only when the text is present, non-empty and accepted by isAbsoluteURL, and Qt's
// strict parse yields a valid, non-relative URL. Any other input gives nullopt, so the caller
// moves on to the next source.
std::optional<QUrl> absoluteURL(const std::optional<std::string>& text) {
  if (!text || text->empty() || !isAbsoluteURL(*text)) return std::nullopt;
  QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return std::nullopt;
  return url;
}

// Both fetch paths report an oversize answer with this one message, for example "the answer is
// larger than 1048576 bytes" for the feed limit.
[[noreturn]] void tooLarge(std::int64_t maxBytes) {
  throw std::runtime_error("the answer is larger than " + std::to_string(maxBytes) + " bytes");
}

// Only a regular file, opened without waiting, so that a FIFO or a device cannot stall
// or flood the main thread.
QByteArray readLocalFile(const QString& path, std::int64_t maxBytes) {
  const auto name = path.toStdString();
  // The path is encoded with Qt's file name encoding, so the bytes handed to the system call match
  // the name on disk.
  const auto opened = RawFile::openForReading(QFile::encodeName(path).toStdString());
  if (opened.error == RawFile::notRegularFile) throw std::runtime_error("not a regular file: " + name);
  if (opened.error != 0) throw std::runtime_error("cannot read " + name);
  // Rejected from the stat size before any byte is read.
  if (opened.info.st_size > maxBytes) tooLarge(maxBytes);
  // One byte past the limit shows a file that grew after its size was taken.
  std::string bytes;
  // Reading at most maxBytes + 1 bytes bounds the memory used. With a 1048576-byte limit, a file
  // that grew to 2 MB yields 1048577 bytes, and the check below rejects it.
  if (RawFile::readAll(opened.descriptor.get(), bytes, size_t(maxBytes) + 1) != 0)
    throw std::runtime_error("cannot read " + name);
  if (std::int64_t(bytes.size()) > maxBytes) tooLarge(maxBytes);
  return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

// Leaves terminate, currentVersion and verifyBundle empty, and the constructor fills them in. A
// non-empty trust anchors setting overrides the built-in path.
UpdateCheckerSetup UpdateCheckerSetup::standard(DefaultsStore& defaults) {
  UpdateCheckerSetup setup;
  setup.defaults = &defaults;
  setup.temporaryFolder = LinuxFileSystem(setup.environment).temporaryFolder();
  auto anchors = defaults.text(SettingsKeys::updateTrustAnchors());
  setup.trustAnchors = anchors && !anchors->empty() ? fs::path(*anchors) : fs::path(OMBRINO_UPDATE_TRUST_ANCHORS);
  setup.packageManaged = BundleVersions::packageManaged();
  return setup;
}

// Empty hooks are given their defaults here, so later code calls them without checking. Only the
// environment is tested before each use.
UpdateChecker::UpdateChecker(UpdateCheckerSetup setup, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), network_(new QNetworkAccessManager(this)),
      firstCheck_(new QTimer(this)), repeatingTimer_(new QTimer(this)) {
  if (!setup_.terminate) setup_.terminate = [] { QCoreApplication::quit(); };
  if (!setup_.currentVersion) setup_.currentVersion = &BundleVersions::current;
  if (!setup_.verifyBundle) setup_.verifyBundle = &verifySignature;
  if (setup_.temporaryFolder.empty()) setup_.temporaryFolder = LinuxFileSystem(setup_.environment).temporaryFolder();
  // The jar is parented to network_, so the manager deletes it.
  network_->setCookieJar(new NoCookies(network_));
  // Redirects are followed, except one that would go from https to http.
  network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  // The manager-wide default; fetch sets the same limit on each request as well.
  network_->setTransferTimeout(requestTimeoutMs);
  firstCheck_->setSingleShot(true);
  // Timer slots run as children of the checker, so they end with it.
  connect(firstCheck_, &QTimer::timeout, this, [this] { checkNow(false); });
  connect(repeatingTimer_, &QTimer::timeout, this, [this] { checkNow(false); });
}

UpdateChecker::~UpdateChecker() = default;

// A second call restarts both timers. Both start together, so with the default schedule the checks
// come at 10 s, then at 6 h, 12 h and so on.
void UpdateChecker::startSchedule() {
  firstCheck_->start(setup_.firstCheckDelay);
  repeatingTimer_->start(setup_.checkInterval);
}

std::filesystem::path UpdateChecker::defaultInstallTarget() { return BundleVersions::defaultInstallTarget(); }

// The environment may be an empty function, so it is tested before it is called.
QUrl UpdateChecker::resolvedAppcastURL(DefaultsStore* defaults, const Environment& environment) {
  if (environment) {
    if (auto url = absoluteURL(environment("OMBRINO_APPCAST_URL"))) return *url;
  }
  if (defaults) {
    if (auto url = absoluteURL(defaults->text(SettingsKeys::appcastURL()))) return *url;
  }
  return QUrl(QString::fromLatin1(defaultAppcastURL));
}

// The allowed teams come from OMBRINO_ALLOWED_TEAMS when an environment is set, and otherwise
// nullopt is passed on. They are combined with the application identifier and the configured trust
// anchors.
SignatureRequirements UpdateChecker::signatureRequirements() const {
  auto teams = setup_.environment ? setup_.environment("OMBRINO_ALLOWED_TEAMS") : std::nullopt;
  return {std::string(applicationIdentifier), UpdateBundle::resolvedAllowedTeamIdentifiers(teams), setup_.trustAnchors};
}

// file URLs are read at once through readLocalFile, and any scheme other than http or https throws
// before a request is made.
QCoro::Task<QByteArray> UpdateChecker::fetch(QUrl url, std::int64_t maxBytes) {
  if (url.isLocalFile()) co_return readLocalFile(url.toLocalFile(), maxBytes);
  if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
    throw std::runtime_error("unsupported URL " + url.toString().toStdString());

  QNetworkRequest request(url);
  request.setTransferTimeout(requestTimeoutMs);
  // Every request goes to the network and is never stored in the cache. Setting the cookie
  // attributes to Manual keeps the manager from loading or saving cookies.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  std::unique_ptr<QNetworkReply, DeleteLater> reply(network_->get(request));
  // The reply is the timer's context, so if the reply is deleted first the pending abort is
  // dropped with it.
  QTimer::singleShot(resourceTimeoutMs, reply.get(), &QNetworkReply::abort);
  // The flag is shared by both lambdas and the code after co_await. Held by shared_ptr, it stays
  // alive as long as the connections that hold the lambdas.
  auto exceeded = std::make_shared<bool>(false);
  auto* raw = reply.get();
  // Aborts at most once. Because the flag is checked before the reply's error, the caller sees
  // "too large" instead of the abort's "operation canceled".
  auto limit = [raw, exceeded, maxBytes](qint64 size) {
    if (size <= maxBytes || *exceeded) return;
    *exceeded = true;
    raw->abort();
  };
  // readyRead tests the bytes buffered so far. downloadProgress tests the announced total, which
  // is -1 when unknown, so -1 <= maxBytes and nothing is aborted on that path.
  connect(raw, &QNetworkReply::readyRead, raw, [raw, limit] { limit(raw->bytesAvailable()); });
  connect(raw, &QNetworkReply::downloadProgress, raw, [limit](qint64, qint64 total) { limit(total); });
  // Suspends until the reply emits finished.
  co_await reply.get();
  if (*exceeded) tooLarge(maxBytes);
  // The status is tested before the transport error, so a 404 is reported as httpStatus(404). When
  // no HTTP status exists, for example on a refused connection, the reply's error applies.
  auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
    throw UpdateCheckError::httpStatus(status.toInt());
  if (reply->error() != QNetworkReply::NoError) throw std::runtime_error(reply->errorString().toStdString());
  co_return reply->readAll();
}

void UpdateChecker::setStatus(std::optional<std::string> message) { statusMessage_ = std::move(message); }

// Used by the install, revert and relaunch paths. It stores the message as the status, notifies
// onChecked and hands the same text back to the caller.
std::string UpdateChecker::finishStep(std::string message) {
  setStatus(message);
  if (onChecked) onChecked();
  return message;
}

// A call made while a check is running returns at once. After each co_await, self is tested: if
// the checker was deleted meanwhile, the coroutine ends without touching any member.
QCoro::Task<> UpdateChecker::checkNow(bool manual) {
  if (isCheckingNow_) co_return;
  QPointer<UpdateChecker> self(this);
  isCheckingNow_ = true;
  if (onCheckingChanged) onCheckingChanged(true);
  lastCheckedAt_ = std::chrono::system_clock::now();
  // Cleared at the start, so a check that succeeds reports an empty reason.
  lastFailureReason_.clear();

  std::optional<Appcast> appcast;
  QUrl feedURL;
  // A URL, fetch or decode error leaves appcast empty. The branches below are then skipped, so any
  // earlier staging and available update are kept.
  try {
    feedURL = resolvedAppcastURL(setup_.defaults, setup_.environment);
    auto bytes = co_await fetch(feedURL, setup_.maxFeedBytes);
    if (!self) co_return;
    appcast = decodeAppcast(std::string_view(bytes.constData(), size_t(bytes.size())));
  } catch (const std::exception& e) {
    if (!self) co_return;
    lastFailureReason_ = e.what();
    setStatus("Could not check for updates.");
  }

  if (appcast) {
    auto current = setup_.currentVersion();
    // In a package-managed install, the newer version is reported and any staging is removed, but
    // nothing is downloaded.
    if (isNewer(appcast->version, current) && setup_.packageManaged) {
      discardStaging();
      availableUpdate_ = AvailableUpdate{appcast->version, appcast->notes};
      setStatus("Update to " + appcast->version + " is available — install it with the package manager.");
    } else if (isNewer(appcast->version, current)) {
      std::optional<UpdateCheckError::Kind> failure;
      bool failed = false;
      try {
        // Only a feed read from a local file may name a local zip.
        co_await downloadAndStage(*appcast, feedURL.isLocalFile());
      } catch (const UpdateCheckError& e) {
        failed = true;
        failure = e.kind();
        lastFailureReason_ = e.what();
      } catch (const std::exception& e) {
        failed = true;
        lastFailureReason_ = e.what();
      }
      if (!self) co_return;
      // Only a manual check announces the staged update in the status. A scheduled check leaves
      // the status empty, while availableUpdate_ still carries the offer.
      if (!failed) {
        availableUpdate_ = AvailableUpdate{appcast->version, appcast->notes};
        setStatus(manual ? std::optional("Update to " + appcast->version + " is ready") : std::nullopt);
      } else {
        // Any failure removes what this attempt staged and withdraws the offer. The error kind
        // picks the message, and exceptions without a kind get the generic one.
        discardStaging();
        availableUpdate_.reset();
        if (failure == UpdateCheckError::Kind::signatureInvalid)
          setStatus("Update is not signed by Plovik — not installed.");
        else if (failure == UpdateCheckError::Kind::checksumMismatch)
          setStatus("Update file failed the checksum — not installed.");
        else
          setStatus("The update could not be prepared.");
      }
    } else {
      // For an equal or older feed version, an earlier offer and its staging are dropped.
      availableUpdate_.reset();
      discardStaging();
      // lastCheckedAt_ was set when this check began, so the fallback is not expected to be used.
      auto checkedAt = lastCheckedAt_.value_or(std::chrono::system_clock::now());
      setStatus(manual
                    ? std::optional("Ombrino " + current + " is up to date, checked " + DubaiTime::checkTime(checkedAt))
                    : std::nullopt);
    }
  }

  // Reached on every path where the checker still exists, including a failed fetch.
  if (onChecked) onChecked();
  isCheckingNow_ = false;
  if (onCheckingChanged) onCheckingChanged(false);
}

// Steps run in order: fetch within maxDownloadBytes, check the checksum, discard the old staging,
// create a new folder, then unpack and verify. A checksum failure leaves the earlier staging
// untouched. If unpacking throws, stagingDirectory_ is set but stagedAppURL_ stays empty, and
// checkNow's discardStaging removes the folder.
QCoro::Task<> UpdateChecker::downloadAndStage(const Appcast& appcast, bool fromLocalFeed) {
  QPointer<UpdateChecker> self(this);
  QUrl url(QString::fromStdString(appcast.zipURL), QUrl::StrictMode);
  // Local files are for trying out an update locally; a feed from the network must not
  // make the application read its own files.
  if (url.isLocalFile() && !fromLocalFeed)
    throw std::runtime_error("a feed from the network names a local file: " + appcast.zipURL);
  auto bytes = co_await fetch(url, setup_.maxDownloadBytes);
  if (!self) co_return;
  std::string_view zip(bytes.constData(), size_t(bytes.size()));
  // The checksum is compared in memory: nothing reaches the disk before it matches.
  UpdateInstaller::checkChecksum(zip, appcast.sha256);
  discardStaging();
  stagingDirectory_ = UpdateInstaller::createStagingFolder(setup_.temporaryFolder);
  stagedAppURL_ = UpdateInstaller::unpackAndVerify(*stagingDirectory_, zip, signatureRequirements());
}

// Removal errors are ignored through the error_code, and both fields are reset even if the folder
// remains. With nothing staged, only the resets run.
void UpdateChecker::discardStaging() {
  if (stagingDirectory_) {
    std::error_code ec;
    fs::remove_all(*stagingDirectory_, ec);
  }
  stagingDirectory_.reset();
  stagedAppURL_.reset();
}

// Checks run in order: refuse when package-managed, require a staged bundle, install it to target,
// verify the installed copy, then clear the staging and relaunch. If verification fails, the
// installed files stay at target and the staging is kept.
std::optional<std::string> UpdateChecker::installStaged(const fs::path& target) {
  if (setup_.packageManaged) return finishStep(BundleVersions::packageManagedStatus);
  if (!stagedAppURL_) return finishStep("No update is staged.");
  try {
    UpdateInstaller::install(*stagedAppURL_, target);
  } catch (const std::exception& e) {
    lastFailureReason_ = e.what();
    return finishStep("The update could not be installed.");
  }
  // Any failure of the check, not only a refused signature, must end in a message.
  try {
    setup_.verifyBundle(target, signatureRequirements());
  } catch (const std::exception& e) {
    lastFailureReason_ = e.what();
    return finishStep("The update was installed but failed verification.");
  }
  discardStaging();
  availableUpdate_.reset();
  // nullopt once a relaunch has started, otherwise the relaunch failure message.
  return relaunch(target);
}

// The previous bundle is verified before target is changed, so a bundle that fails verification
// never replaces it. symlink_status makes a dangling link count as present; only a path that is
// not found stops here.
std::optional<std::string> UpdateChecker::revertToPrevious(const fs::path& target) {
  if (setup_.packageManaged) return finishStep(BundleVersions::packageManagedStatus);
  auto previous = UpdateBundle::previousBundle(target);
  std::error_code ec;
  if (fs::symlink_status(previous, ec).type() == fs::file_type::not_found)
    return finishStep("No previous version to revert to.");
  try {
    setup_.verifyBundle(previous, signatureRequirements());
  } catch (const std::exception& e) {
    lastFailureReason_ = e.what();
    return finishStep("The previous version failed verification and was not restored.");
  }
  try {
    UpdateInstaller::revert(target);
  } catch (const std::exception& e) {
    lastFailureReason_ = e.what();
    return finishStep("Could not revert to the previous version.");
  }
  return relaunch(target);
}

// None in a package-managed install; otherwise the version is read from the previous bundle's
// Info.plist.
std::optional<std::string> UpdateChecker::previousVersion(const fs::path& target) const {
  if (setup_.packageManaged) return std::nullopt;
  return BundleVersions::previous(target);
}

// When the relaunch starts, terminate runs (it quits the application unless replaced) and nullopt
// is returned; otherwise the message goes through finishStep.
std::optional<std::string> UpdateChecker::relaunch(const fs::path& target) {
  if (UpdateInstaller::startRelaunch(target)) {
    setup_.terminate();
    return std::nullopt;
  }
  return finishStep("The update was installed but Ombrino could not relaunch. Open it from Applications.");
}

} // namespace ombrino
