/*
 * Wraps the command-line share client as a ShareService. run locates the program on the search
 * path and starts it without stdin, keeping stdout and stderr apart. It waits up to timeout_ and
 * packs exit status and output into a Run. availableDevices and share build their arguments, call
 * run and interpret the result. parseDevices and isDeviceId filter the listing and check each id
 * before it is joined into an argument.
 */
#include "app/share/KdeConnectShareService.hpp"

#include "core/ports/Log.hpp"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <memory>

namespace ombrino {

KdeConnectShareService::KdeConnectShareService(QString program, std::chrono::milliseconds timeout)
    : program_(std::move(program)), timeout_(timeout) {}

bool KdeConnectShareService::isDeviceId(const QString& id) {
  // Compiled once, on first use, and shared by every call.
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_-]{0,127}$"));
  return pattern.match(id).hasMatch();
}

std::vector<ShareDevice> KdeConnectShareService::parseDevices(const QString& output) {
  std::vector<ShareDevice> devices;
  // Example: "abc123 My Phone" gives id "abc123" and name "My Phone"; a bare "abc123" gets its id
  // as name; a line like "-x foo" is dropped because its id starts with '-'.
  for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    const QString trimmed = line.trimmed();
    const auto space = trimmed.indexOf(QLatin1Char(' '));
    const QString id = space < 0 ? trimmed : trimmed.left(space);
    if (!isDeviceId(id)) continue;
    const QString name = space < 0 ? QString() : trimmed.mid(space + 1).trimmed();
    // An empty name falls back to the id, so no device appears as a blank entry.
    devices.push_back({id, name.isEmpty() ? id : name});
  }
  return devices;
}

QCoro::Task<KdeConnectShareService::Run> KdeConnectShareService::run(QStringList arguments) {
  // QCoro waits out its whole start timeout for a program that does not exist.
  const QString program = QStandardPaths::findExecutable(program_);
  // A default Run has finished false and exitCode -1; every early co_return below hands back this
  // failure shape.
  Run result;
  if (program.isEmpty()) co_return result;
  auto process = std::make_unique<QProcess>();
  process->setProgram(program);
  process->setArguments(arguments);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  // ReadOnly: the client gets nothing on stdin, only its output is read.
  if (!co_await qCoro(*process).start(QIODevice::ReadOnly)) co_return result;
  const bool exited = co_await qCoro(*process).waitForFinished(timeout_);
  if (!exited) {
    // On timeout the process is killed and given up to five seconds to exit before it is
    // destroyed; the result still reports not finished.
    process->kill();
    co_await qCoro(*process).waitForFinished(std::chrono::seconds(5));
    co_return result;
  }
  // A crash leaves finished false even though an exit code is read.
  result.finished = process->exitStatus() == QProcess::NormalExit;
  result.exitCode = process->exitCode();
  result.out = QString::fromUtf8(process->readAllStandardOutput());
  result.err = QString::fromUtf8(process->readAllStandardError()).trimmed();
  co_return result;
}

QCoro::Task<std::vector<ShareDevice>> KdeConnectShareService::availableDevices() {
  const QStringList arguments{QString::fromLatin1("--list-available"), QString::fromLatin1("--id-name-only")};
  Run listing = co_await run(arguments);
  // Retried only when the client ran and returned non-zero; a missing program or a timeout is not
  // retried.
  if (listing.finished && listing.exitCode != 0) {
    // A daemon that D-Bus has only just started may not have its objects yet.
    co_await QCoro::sleepFor(std::chrono::milliseconds(500));
    listing = co_await run(arguments);
  }
  if (!listing.finished || listing.exitCode != 0) {
    // Only a client that exited is logged, with its stderr; a missing program or a timeout yields
    // an empty list silently.
    if (listing.finished) Log::info("ui", "KDE Connect gave no devices: " + listing.err.toStdString());
    co_return std::vector<ShareDevice>{};
  }
  co_return parseDevices(listing.out);
}

QCoro::Task<ShareOutcome> KdeConnectShareService::share(std::filesystem::path file, ShareDevice device) {
  // Checked again here because the device comes from the caller; a relative path is refused as
  // well, since its meaning would depend on the client's working directory.
  if (!isDeviceId(device.id) || !file.is_absolute()) {
    Log::error("ui", "KDE Connect share refused: device id or file path is not acceptable");
    co_return ShareOutcome::failed;
  }
  // GCC 12 cannot keep QStringLiteral's static data in a coroutine frame.
  QStringList arguments{QString::fromLatin1("--device=") + device.id,
                        QString::fromLatin1("--share=") + QString::fromStdString(file.string())};
  const Run shared = co_await run(std::move(arguments));
  // Exit code 0 is the only success; the file counts as handed over at this point.
  if (shared.finished && shared.exitCode == 0) co_return ShareOutcome::accepted;
  Log::error("ui", "KDE Connect did not take " + file.filename().string() + ": " +
                       (shared.finished ? shared.err.toStdString() : std::string("kdeconnect-cli did not finish")));
  co_return ShareOutcome::failed;
}

} // namespace ombrino
