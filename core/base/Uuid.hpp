#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrino {

// A 128-bit identifier; its text is the canonical upper-case 8-4-4-4-12 form.
class Uuid {
public:
  Uuid() = default;
  explicit Uuid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}

  static Uuid random();                                    // version 4
  static std::optional<Uuid> parse(std::string_view text); // either case

  std::string text() const; // upper case
  std::string lowerText() const;
  const std::array<uint8_t, 16>& bytes() const { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
  std::array<uint8_t, 16> bytes_{};
};

} // namespace ombrino
