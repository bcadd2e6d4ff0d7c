/*
 * Recognises the hidden temporary names a send can leave behind and removes matching files from a
 * folder. The removal itself is done by FilePublish, with isLeftoverName as the filter, and each
 * removed path is logged.
 */
#include "core/delivery/LeftoverFiles.hpp"

#include "core/base/FilePublish.hpp"
#include "core/base/Uuid.hpp"
#include "core/delivery/OneDriveLocator.hpp"
#include "core/ports/Log.hpp"

#include <string>

namespace ombrino::LeftoverFiles {
namespace {

constexpr size_t uuidLength = 36;

// `name` is prefix + an upper-case UUID + suffix.
bool isNamedWithUUID(std::string_view name, std::string_view prefix, std::string_view suffix) {
  // The length check rejects most names before any parsing, since the UUID part is always 36
  // characters.
  if (name.size() != prefix.size() + uuidLength + suffix.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
  const auto middle = name.substr(prefix.size(), uuidLength);
  const auto id = Uuid::parse(std::string(middle));
  // The middle must parse as a UUID and print back identically, so any spelling that Uuid::text
  // would not produce is rejected.
  return id && id->text() == middle;
}

bool isEarlierSendTemporary(std::string_view name) { return isNamedWithUUID(name, ".kobalune-", ".pdf"); }

} // namespace

bool isLeftoverName(std::string_view name) {
  if (FilePublish::isTemporaryName(name) || isEarlierSendTemporary(name)) return true;
  const auto probe = OneDriveLocator::probePrefix;
  if (isNamedWithUUID(name, probe, "") || isNamedWithUUID(name, probe, ".tmp")) return true;
  // The earlier composer's name wrapped around the send's: ".tmp-<UUID>-" + ".kobalune-<UUID>.pdf".
  constexpr std::string_view wrapper = ".tmp-";
  // inner is 5 + 36 + 1 = 42: the wrapper, one UUID and the dash. Everything after it must be a
  // complete earlier send name.
  const size_t inner = wrapper.size() + uuidLength + 1;
  return name.size() > inner && isNamedWithUUID(name.substr(0, inner), wrapper, "-") &&
         isEarlierSendTemporary(name.substr(inner));
}

std::vector<std::filesystem::path> removeFrom(const std::filesystem::path& folder) {
  auto removed = FilePublish::removeLeftovers(folder, &isLeftoverName);
  for (const auto& path : removed) Log::error("pdf", "Removed the leftover temporary file " + path.string() + ".");
  return removed;
}

} // namespace ombrino::LeftoverFiles
