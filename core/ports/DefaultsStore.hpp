#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ombrino {

// The user's settings store. Data and text are kept apart: asking for text where
// data was stored (or the other way round) finds nothing.
class DefaultsStore {
public:
  virtual ~DefaultsStore() = default;
  virtual std::optional<std::string> data(std::string_view key) = 0;
  virtual std::optional<std::string> text(std::string_view key) = 0;
  virtual void setData(std::string_view key, std::string_view bytes) = 0;
  virtual void setText(std::string_view key, std::string_view value) = 0;
  virtual void remove(std::string_view key) = 0;
};

} // namespace ombrino
