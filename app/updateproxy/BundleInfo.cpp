/*
 * Reads text values from an XML property list and recognises the bundle layout an executable runs
 * from. stringValue looks only inside the first dict element under the root plist element and
 * pairs each key element with the element that follows it. enclosingBundle only compares the names
 * of the executable's three parent folders.
 */
#include "app/updateproxy/BundleInfo.hpp"

#include "core/update/UpdateBundle.hpp"

#include <QFile>
#include <QXmlStreamReader>

namespace ombrino::BundleInfo {

std::optional<std::string> stringValue(const std::filesystem::path& plist, std::string_view key) {
  QFile file(QString::fromStdString(plist.string()));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QXmlStreamReader xml(&file);
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist")) return std::nullopt;
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict")) return std::nullopt;
  const auto wanted = QString::fromUtf8(key.data(), qsizetype(key.size()));
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("key")) {
      xml.skipCurrentElement();
      continue;
    }
    auto name = xml.readElementText();
    // A key that is the dict's last element ends the search with none.
    if (xml.hasError() || !xml.readNextStartElement()) break;
    // A value that is not wanted is skipped whole, nested dicts included.
    if (name != wanted) {
      xml.skipCurrentElement();
      continue;
    }
    // The first matching key decides the result. If its value is not a string, the result is none,
    // and later duplicates are not examined.
    if (xml.name() != QLatin1String("string")) return std::nullopt;
    auto value = xml.readElementText();
    if (xml.hasError()) return std::nullopt;
    return value.toStdString();
  }
  return std::nullopt;
}

// Matches <bundle>/Contents/MacOS/<executable>, where the bundle folder's name must equal
// UpdateBundle::bundleName. An empty path matches nothing.
std::optional<std::filesystem::path> enclosingBundle(const std::filesystem::path& executable) {
  auto macOS = executable.parent_path();
  auto contents = macOS.parent_path();
  auto bundle = contents.parent_path();
  if (macOS.filename() == "MacOS" && contents.filename() == "Contents" && bundle.filename() == UpdateBundle::bundleName)
    return bundle;
  return std::nullopt;
}

} // namespace ombrino::BundleInfo
