#pragma once
#include "core/ports/DefaultsStore.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>

namespace ombrino {

// The user's settings as one JSON file, written crash-safely. Each key maps to
// {"text": "..."} or {"data": "<base64>"} so that the two kinds stay apart.
//
// The file is read once, at construction, and the values are kept in memory; each change
// is written through. Only a regular file of at most maxFileSize bytes is read, without
// ever blocking on it; anything else (a FIFO, a device, a folder, a huge file) counts as
// damaged: the defaults apply and the next write sets it aside.
class JsonDefaultsStore final : public DefaultsStore {
public:
  static constexpr size_t maxFileSize = 1024 * 1024;

  explicit JsonDefaultsStore(std::filesystem::path file);
  ~JsonDefaultsStore() override;

  // $XDG_CONFIG_HOME/com.plovik.ombrino/defaults.json
  static std::filesystem::path standardFile(const std::filesystem::path& configFolder);

  std::optional<std::string> data(std::string_view key) override;
  std::optional<std::string> text(std::string_view key) override;
  void setData(std::string_view key, std::string_view bytes) override;
  void setText(std::string_view key, std::string_view value) override;
  void remove(std::string_view key) override;

  const std::filesystem::path& file() const { return file_; }

private:
  std::optional<std::string> read(std::string_view key, const char* kind);
  void store(std::string_view key, const char* kind, std::string_view value);

  std::filesystem::path file_;
  // Writes hold writeMutex_ through the file's fsync; values_ is guarded by valuesMutex_
  // alone, so a read never waits on the disk.
  std::mutex writeMutex_;
  std::mutex valuesMutex_;
  std::unique_ptr<nlohmann::json> values_; // what the file held when read, with every change since
};

} // namespace ombrino
