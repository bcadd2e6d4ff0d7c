/*
 * Builds the status object from the model's current state. Scalar fields come straight from the
 * accessors, and each list of returned documents becomes an array of objects with path, page count
 * and annotated pages. Optional paths are added only when present, so clients must expect those
 * keys to be missing.
 */
#include "app/dbus/StatusJson.hpp"

#include "app/model/AppModel.hpp"

#include <QJsonArray>

namespace ombrino {
namespace {

QString pathText(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// Named for what carries the PDF here; the settings file keeps the stored spelling.
QString transportName(SendTransport transport) {
  // One stored transport value is reported under a different name; every other value is written in
  // its stored raw spelling.
  if (transport == SendTransport::airDrop) return QStringLiteral("kdeConnect");
  return QString::fromUtf8(rawValue(transport).data(), qsizetype(rawValue(transport).size()));
}

QJsonArray returnsJson(const std::vector<ReturnedDocument>& documents) {
  QJsonArray list;
  for (const auto& document : documents) {
    QJsonArray pages;
    for (auto page : document.annotatedPages) pages.append(qint64(page));
    QJsonObject entry{
        {"path", pathText(document.fileURL)}, {"pageCount", qint64(document.pageCount)}, {"annotatedPages", pages}};
    // sessionID is added only for returns that carry one.
    if (document.sessionID) entry.insert("sessionID", QString::fromStdString(document.sessionID->text()));
    list.append(entry);
  }
  return list;
}

} // namespace

QJsonObject statusJson(const AppModel& model) {
  const auto& session = model.session();
  // A null status line becomes JSON null rather than an empty string, so a client can tell "no
  // line" apart from an empty one.
  QJsonObject status{
      {"version", model.appVersion()},
      {"sessionID", QString::fromStdString(session.id.text())},
      {"captureCount", qint64(session.captures.size())},
      {"statusLine", model.statusLine().isNull() ? QJsonValue() : QJsonValue(model.statusLine())},
      {"isCapturing", model.isCapturing()},
      {"isSending", model.isSending()},
      {"hasRegion", model.region().has_value()},
      {"screenRecordingGranted", model.screenRecordingGranted()},
      {"transport", transportName(model.transport())},
      {"outbox", model.outboxPath()},
      {"watchFolder", model.watchFolderPath()},
      {"allReturns", returnsJson(model.allReturns())},
      {"commentedReturns", returnsJson(model.commentedReturns())},
  };
  if (const auto& paths = model.paths()) status.insert("storageRoot", pathText(paths->root));
  if (auto folder = model.resolvedOneDriveFolder()) status.insert("oneDriveFolder", pathText(*folder));
  if (auto pdf = model.lastComposedPDFURL()) status.insert("lastComposedPDF", pathText(*pdf));
  return status;
}

} // namespace ombrino
