/*
 * Declares the record for one PNG screenshot and its JSON conversion. Session manifests hold lists
 * of these, and captureFromJson throws JsonDecodeError on a malformed object. A square image
 * counts as portrait.
 */
#pragma once
#include "core/base/Instant.hpp"
#include "core/base/Uuid.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace ombrino {

// One PNG screenshot that belongs to a session.
struct Capture {
  Uuid id;
  int64_t sequence = 0;
  std::string fileName;
  int64_t pixelWidth = 0;
  int64_t pixelHeight = 0;
  double scale = 1.0;
  Instant capturedAt;

  bool isLandscape() const { return pixelWidth > pixelHeight; }
  friend bool operator==(const Capture&, const Capture&) = default;
};

nlohmann::json captureToJson(const Capture& capture);
Capture captureFromJson(const nlohmann::json& value); // throws JsonDecodeError

} // namespace ombrino
