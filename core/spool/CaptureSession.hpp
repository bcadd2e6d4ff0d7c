#pragma once
#include "core/spool/Capture.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrino {

enum class SessionState { open, archived };

std::string_view sessionStateText(SessionState state);
std::optional<SessionState> sessionStateFromText(std::string_view text);

// One session of captures. Modifying operations return a changed copy.
struct CaptureSession {
  Uuid id;
  Instant createdAt;
  SessionState state = SessionState::open;
  std::vector<Capture> captures;
  std::optional<std::string> pdfFileName;

  bool isEmpty() const { return captures.empty(); }
  int64_t nextSequence() const;
  CaptureSession appending(const Capture& capture) const;
  CaptureSession removing(const Uuid& captureID) const;
  CaptureSession markArchived(const std::string& pdfFileName) const;

  friend bool operator==(const CaptureSession&, const CaptureSession&) = default;
};

// Far above any real manifest (some 200 bytes a capture); a larger file is damaged.
inline constexpr size_t maxManifestBytes = 16 * 1024 * 1024;

// The manifest form: sorted keys, pretty-printed, whole-second UTC dates.
std::string encodeManifest(const CaptureSession& session);
CaptureSession decodeManifest(std::string_view bytes); // throws JsonDecodeError

nlohmann::json sessionToJson(const CaptureSession& session);
CaptureSession sessionFromJson(const nlohmann::json& value);

} // namespace ombrino
