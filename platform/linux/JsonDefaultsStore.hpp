#pragma once
#include "core/ports/DefaultsStore.hpp"

#include <filesystem>
#include <mutex>

namespace ombrino {

// The user's settings as one JSON file, written crash-safely. Each key maps to
// {"text": "..."} or {"data": "<base64>"} so that the two kinds stay apart.
class JsonDefaultsStore final : public DefaultsStore {
public:
  explicit JsonDefaultsStore(std::filesystem::path file);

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
  std::mutex mutex_;
};

} // namespace ombrino
