#pragma once
#include "app/model/ShareService.hpp"

#include <QString>
#include <QStringList>

#include <chrono>

namespace ombrino {

// The nearby share through KDE Connect's command-line client: a device is offered when
// it is paired and reachable; a share counts as accepted once the client has handed the
// file to the daemon. The client runs without a shell, with every value joined to its
// option ("--device=ID"), so neither an id nor a path can be read as an option.
class KdeConnectShareService : public ShareService {
public:
  explicit KdeConnectShareService(QString program = QStringLiteral("kdeconnect-cli"),
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30));

  QCoro::Task<std::vector<ShareDevice>> availableDevices() override;
  QCoro::Task<ShareOutcome> share(std::filesystem::path file, ShareDevice device) override;

  // "ID NAME" per line, as `--list-available --id-name-only` prints; lines whose id is not
  // a plain device id are dropped.
  static std::vector<ShareDevice> parseDevices(const QString& output);
  // Letters, digits, '_' and '-', not starting with '-', at most 128 characters.
  static bool isDeviceId(const QString& id);

private:
  struct Run {
    bool finished = false; // started and exited normally within the time limit
    int exitCode = -1;
    QString out;
    QString err;
  };
  QCoro::Task<Run> run(QStringList arguments);

  QString program_;
  std::chrono::milliseconds timeout_;
};

} // namespace ombrino
