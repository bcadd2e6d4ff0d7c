/*
 * Turns paths into file URLs and hands them to QDesktopServices, the session bus or the clipboard.
 * Only reveal is asynchronous: it returns before the file manager answers, and its watcher cleans
 * up from its own finished signal.
 */
#include "platform/linux/qt/QtWorkspace.hpp"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QStringList>
#include <QUrl>

namespace ombrino {

static QUrl urlFor(const std::string& urlOrPath) {
  // Only a leading slash marks a local path; anything else, a relative path included, is parsed as
  // a URL.
  if (!urlOrPath.empty() && urlOrPath.front() == '/') return QUrl::fromLocalFile(QString::fromStdString(urlOrPath));
  return QUrl(QString::fromStdString(urlOrPath));
}

void QtWorkspace::open(const std::string& urlOrPath) { QDesktopServices::openUrl(urlFor(urlOrPath)); }

void QtWorkspace::reveal(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return;
  QStringList uris;
  for (const auto& f : files) uris << QUrl::fromLocalFile(QString::fromStdString(f.string())).toString();
  auto call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                             "org.freedesktop.FileManager1", "ShowItems");
  // ShowItems takes the URI list and a startup id, sent empty here.
  call << uris << QString();
  // A file manager that has to start first may take seconds: the GUI thread does not wait.
  auto* pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
  const auto folder = QUrl::fromLocalFile(QString::fromStdString(files.front().parent_path().string()));
  // On any error, the 3000 ms timeout included, only the first file's parent folder opens; the
  // watcher deletes itself either way.
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending, [folder](QDBusPendingCallWatcher* done) {
    if (done->isError()) QDesktopServices::openUrl(folder);
    done->deleteLater();
  });
}

void QtWorkspace::copyText(const std::string& text) {
  auto* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(QString::fromStdString(text));
}

} // namespace ombrino
