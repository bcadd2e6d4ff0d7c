/*
 * Runs a throwaway static file server for tests and builds URLs into the folder it serves. The
 * constructor starts python3's http.server on port 0 so the system picks a free port, then reads
 * the merged output until a "port N" line appears; the destructor kills the process.
 */
#pragma once
#include <QProcess>
#include <QRegularExpression>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ombrino::test {

// A static file server on loopback: python's http.server on a free port.
class LoopbackServer {
public:
  explicit LoopbackServer(const std::filesystem::path& folder) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start("python3", {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory",
                               QString::fromStdString(folder.string())});
    QRegularExpression portLine("port (\\d+)");
    QString output;
    // This polls up to 100 times, waiting up to 100 ms each time, so about ten seconds in all.
    // Output is accumulated because the port line can arrive split across reads.
    for (int i = 0; i < 100 && port_ == 0; ++i) {
      process_.waitForReadyRead(100);
      output += QString::fromUtf8(process_.readAll());
      if (auto m = portLine.match(output); m.hasMatch()) port_ = m.captured(1).toInt();
    }
    if (port_ == 0) throw std::runtime_error("the loopback server did not start: " + output.toStdString());
  }
  ~LoopbackServer() {
    process_.kill();
    process_.waitForFinished(3000);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }

private:
  QProcess process_;
  // Zero means the port is not yet known; url() relies on the constructor having set it.
  int port_ = 0;
};

} // namespace ombrino::test
