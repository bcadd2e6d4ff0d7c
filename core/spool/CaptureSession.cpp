/*
 * Implements the capture session's value operations and its manifest JSON form. Each modifying
 * method copies the session, changes the copy and leaves the original as it was. Encoding goes
 * from session to a JSON object to pretty-printed text. Decoding parses the text, checks the state
 * and the captures array, then decodes each capture in turn, so one malformed member throws
 * JsonDecodeError and rejects the whole manifest.
 */
#include "core/spool/CaptureSession.hpp"

#include "core/base/JsonDecode.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace ombrino {

using nlohmann::json;

// Any state other than open is written as "archived", so both values round-trip through
// sessionStateFromText.
std::string_view sessionStateText(SessionState state) { return state == SessionState::open ? "open" : "archived"; }

// Matching is exact and case-sensitive; any other text yields nothing, which sessionFromJson turns
// into an error.
std::optional<SessionState> sessionStateFromText(std::string_view text) {
  if (text == "open") return SessionState::open;
  if (text == "archived") return SessionState::archived;
  return std::nullopt;
}

// Takes the highest sequence plus one rather than the count plus one, so removing a capture never
// hands its number out again: sequences 1, 2 and 5 give 6, and an empty session gives 1.
int64_t CaptureSession::nextSequence() const {
  int64_t highest = 0;
  for (const auto& c : captures) highest = std::max(highest, c.sequence);
  return highest + 1;
}

CaptureSession CaptureSession::appending(const Capture& capture) const {
  CaptureSession copy = *this;
  copy.captures.push_back(capture);
  return copy;
}

CaptureSession CaptureSession::removing(const Uuid& captureID) const {
  CaptureSession copy = *this;
  // Every capture with that id is removed; an unknown id leaves a copy equal to the original.
  std::erase_if(copy.captures, [&](const Capture& c) { return c.id == captureID; });
  return copy;
}

CaptureSession CaptureSession::markArchived(const std::string& name) const {
  CaptureSession copy = *this;
  copy.state = SessionState::archived;
  copy.pdfFileName = name;
  return copy;
}

static Instant dateMember(const json& object, const char* key) {
  auto parsed = parseIso8601(JsonDecode::text(object, key));
  if (!parsed) throw JsonDecodeError(std::string(key) + " is not an ISO 8601 date");
  return *parsed;
}

static Uuid uuidMember(const json& object, const char* key) {
  auto parsed = Uuid::parse(JsonDecode::text(object, key));
  if (!parsed) throw JsonDecodeError(std::string(key) + " is not a UUID");
  return *parsed;
}

json captureToJson(const Capture& c) {
  return json{{"id", c.id.text()},
              {"sequence", c.sequence},
              {"fileName", c.fileName},
              {"pixelWidth", c.pixelWidth},
              {"pixelHeight", c.pixelHeight},
              {"scale", c.scale},
              {"capturedAt", iso8601(c.capturedAt)}};
}

Capture captureFromJson(const json& v) {
  if (!v.is_object()) throw JsonDecodeError("capture is not an object");
  // Beyond 2^53 a number no longer travels exactly through JSON, and the next sequence
  // could overflow; such a manifest is treated as damaged and rebuilt from its PNGs.
  const int64_t sequence = JsonDecode::integer(v, "sequence");
  if (sequence > (int64_t(1) << 53)) throw JsonDecodeError("sequence is out of range");
  return Capture{uuidMember(v, "id"),
                 sequence,
                 JsonDecode::text(v, "fileName"),
                 JsonDecode::integer(v, "pixelWidth"),
                 JsonDecode::integer(v, "pixelHeight"),
                 JsonDecode::number(v, "scale"),
                 dateMember(v, "capturedAt")};
}

json sessionToJson(const CaptureSession& s) {
  json captures = json::array();
  for (const auto& c : s.captures) captures.push_back(captureToJson(c));
  json object{{"id", s.id.text()},
              {"createdAt", iso8601(s.createdAt)},
              {"state", std::string(sessionStateText(s.state))},
              {"captures", std::move(captures)}};
  // Without a name the key is left out rather than written as null, and decoding reads a missing
  // key as no name.
  if (s.pdfFileName) object["pdfFileName"] = *s.pdfFileName;
  return object;
}

CaptureSession sessionFromJson(const json& v) {
  if (!v.is_object()) throw JsonDecodeError("session is not an object");
  auto state = sessionStateFromText(JsonDecode::text(v, "state"));
  if (!state) throw JsonDecodeError("unknown session state");
  const auto& list = JsonDecode::member(v, "captures");
  if (!list.is_array()) throw JsonDecodeError("captures is not an array");
  // Captures start empty and are appended in the manifest's order, which is kept as it is and not
  // sorted by sequence.
  CaptureSession session{uuidMember(v, "id"), dateMember(v, "createdAt"), *state, {}, std::nullopt};
  for (const auto& c : list) session.captures.push_back(captureFromJson(c));
  if (JsonDecode::has(v, "pdfFileName")) session.pdfFileName = JsonDecode::text(v, "pdfFileName");
  return session;
}

std::string encodeManifest(const CaptureSession& session) {
  // nlohmann::json keeps object keys in a std::map, so they come out sorted.
  return sessionToJson(session).dump(2) + "\n";
}

// No size limit is applied here; readManifest reads at most maxManifestBytes before it calls this.
CaptureSession decodeManifest(std::string_view bytes) { return sessionFromJson(JsonDecode::parseObject(bytes)); }

} // namespace ombrino
