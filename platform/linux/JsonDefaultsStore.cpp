#include "platform/linux/JsonDefaultsStore.hpp"

#include "core/base/ApplicationIdentifier.hpp"
#include "core/base/AtomicFile.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/ports/Log.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <sstream>

namespace ombrino {
namespace {

std::string base64Encode(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(3 * text.size() / 4 + 1, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  out.resize(size_t(n) - padding);
  return out;
}

enum class FileState { missing, readable, damaged };

// Reads the whole settings object. A damaged file reads as empty, so every reader uses
// its default; a file that exists but cannot be opened throws rather than reading as empty.
nlohmann::json load(const std::filesystem::path& file, FileState& state) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec))
      throw KobaluneError::spoolWriteFailed(file.string(), "could not read the settings file");
    state = FileState::missing;
    return nlohmann::json::object();
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  auto value = nlohmann::json::parse(buffer.str(), nullptr, false);
  state = value.is_object() ? FileState::readable : FileState::damaged;
  return value.is_object() ? value : nlohmann::json::object();
}

} // namespace

JsonDefaultsStore::JsonDefaultsStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path JsonDefaultsStore::standardFile(const std::filesystem::path& configFolder) {
  return configFolder / std::string(applicationIdentifier) / "defaults.json";
}

std::optional<std::string> JsonDefaultsStore::read(std::string_view key, const char* kind) {
  std::lock_guard guard(mutex_);
  FileState state;
  nlohmann::json all;
  try {
    all = load(file_, state);
  } catch (const KobaluneError&) {
    return std::nullopt;
  }
  auto it = all.find(std::string(key));
  if (it == all.end() || !it->is_object()) return std::nullopt;
  auto value = it->find(kind);
  if (value == it->end() || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

void JsonDefaultsStore::store(std::string_view key, const char* kind, std::string_view value) {
  std::lock_guard guard(mutex_);
  FileState state;
  auto all = load(file_, state);
  if (state == FileState::damaged) {
    // Settings are never deleted: the damaged file is kept beside the new one.
    auto aside = file_;
    aside += ".corrupt-" + DubaiTime::fileStamp(std::chrono::system_clock::now());
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    if (ec)
      throw KobaluneError::spoolWriteFailed(file_.string(),
                                            "could not set aside a damaged settings file: " + ec.message());
    Log::error("ui", "Moved the unreadable settings file aside to " + aside.string() +
                         "; settings start from their defaults.");
  }
  if (kind)
    all[std::string(key)] = nlohmann::json{{kind, std::string(value)}};
  else
    all.erase(std::string(key));
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  AtomicFile::writeJSON(all, file_);
}

std::optional<std::string> JsonDefaultsStore::data(std::string_view key) {
  auto encoded = read(key, "data");
  return encoded ? base64Decode(*encoded) : std::nullopt;
}

std::optional<std::string> JsonDefaultsStore::text(std::string_view key) { return read(key, "text"); }

void JsonDefaultsStore::setData(std::string_view key, std::string_view bytes) {
  store(key, "data", base64Encode(bytes));
}

void JsonDefaultsStore::setText(std::string_view key, std::string_view value) { store(key, "text", value); }

void JsonDefaultsStore::remove(std::string_view key) { store(key, nullptr, {}); }

} // namespace ombrino
