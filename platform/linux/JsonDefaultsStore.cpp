#include "platform/linux/JsonDefaultsStore.hpp"

#include "core/base/ApplicationIdentifier.hpp"
#include "core/base/AtomicFile.hpp"
#include "core/base/Base64.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/base/FilePublish.hpp"
#include "core/base/JsonDecode.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/base/RawFile.hpp"
#include "core/ports/Log.hpp"

#include <cerrno>
#include <nlohmann/json.hpp>

namespace ombrino {
namespace {

enum class FileState { missing, readable, damaged, unreadable };

struct Loaded {
  FileState state = FileState::missing;
  nlohmann::json values = nlohmann::json::object();
  int error = 0; // why an unreadable file could not be read
};

// Reads the whole settings object. Only a regular file within the size cap is read, so a
// FIFO, a device or a huge file can neither stall nor swell the reader: those, and text
// that is not a JSON object, are damaged.
Loaded load(const std::filesystem::path& file) {
  Loaded loaded;
  auto opened = RawFile::openForReading(file);
  if (opened.error == ENOENT) return loaded;
  std::string bytes;
  int error = opened.error;
  if (error == 0) error = RawFile::readAll(opened.descriptor.get(), bytes, JsonDefaultsStore::maxFileSize + 1);
  if (error == RawFile::notRegularFile || (error == 0 && bytes.size() > JsonDefaultsStore::maxFileSize)) {
    loaded.state = FileState::damaged;
    return loaded;
  }
  if (error != 0) {
    loaded.state = FileState::unreadable;
    loaded.error = error;
    return loaded;
  }
  auto value = JsonDecode::parse(bytes);
  loaded.state = value.is_object() ? FileState::readable : FileState::damaged;
  if (value.is_object()) loaded.values = std::move(value);
  return loaded;
}

} // namespace

JsonDefaultsStore::JsonDefaultsStore(std::filesystem::path file)
    : file_(std::move(file)), values_(std::make_unique<nlohmann::json>(load(file_).values)) {}

JsonDefaultsStore::~JsonDefaultsStore() = default;

std::filesystem::path JsonDefaultsStore::standardFile(const std::filesystem::path& configFolder) {
  return configFolder / std::string(applicationIdentifier) / "defaults.json";
}

std::optional<std::string> JsonDefaultsStore::read(std::string_view key, const char* kind) {
  std::lock_guard guard(valuesMutex_);
  auto it = values_->find(std::string(key));
  if (it == values_->end() || !it->is_object()) return std::nullopt;
  auto value = it->find(kind);
  if (value == it->end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

void JsonDefaultsStore::store(std::string_view key, const char* kind, std::string_view value) {
  std::lock_guard guard(writeMutex_);
  // The change goes onto the file as it stands now, so a key another process wrote since
  // this one read the file is kept.
  auto loaded = load(file_);
  if (loaded.state == FileState::unreadable)
    throw KobaluneError::settingsWriteFailed(file_.string(),
                                             "it could not be read: " + RawFile::errorText(loaded.error));
  if (loaded.state == FileState::damaged) {
    // Settings are never deleted: the damaged file is kept beside the new one.
    const auto aside = FilePublish::setAside(file_, DubaiTime::fileStamp(std::chrono::system_clock::now()));
    if (aside.error != 0)
      throw KobaluneError::settingsWriteFailed(file_.string(), "the damaged file could not be moved aside: " +
                                                                   FilePublish::systemText(aside.error));
    Log::error("ui", "Moved the unreadable settings file aside to " + aside.path.string() +
                         "; settings start from their defaults.");
  }
  auto all = std::move(loaded.values);
  if (kind)
    all[std::string(key)] = nlohmann::json{{kind, std::string(value)}};
  else
    all.erase(std::string(key));
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec); // a folder still missing fails the write below
  try {
    AtomicFile::writeJSON(all, file_);
  } catch (const KobaluneError& e) {
    throw KobaluneError::settingsWriteFailed(file_.string(), e.underlying());
  }
  std::lock_guard valuesGuard(valuesMutex_);
  *values_ = std::move(all);
}

std::optional<std::string> JsonDefaultsStore::data(std::string_view key) {
  auto encoded = read(key, "data");
  return encoded ? Base64::decode(*encoded) : std::nullopt;
}

std::optional<std::string> JsonDefaultsStore::text(std::string_view key) { return read(key, "text"); }

void JsonDefaultsStore::setData(std::string_view key, std::string_view bytes) {
  store(key, "data", Base64::encode(bytes));
}

void JsonDefaultsStore::setText(std::string_view key, std::string_view value) { store(key, "text", value); }

void JsonDefaultsStore::remove(std::string_view key) { store(key, nullptr, {}); }

} // namespace ombrino
