#pragma once
#include "core/base/Instant.hpp"
#include "core/base/Uuid.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrino {

// A PDF that came back into the watch folder, with the pages a reviewer marked.
// fileURL is the file's absolute path; it is written to JSON as a file URL.
struct ReturnedDocument {
  std::filesystem::path fileURL;
  std::optional<Uuid> sessionID;
  int64_t pageCount = 0;
  std::vector<int64_t> annotatedPages; // 1-based, ascending, each once
  Instant detectedAt{};

  bool isCommented() const { return !annotatedPages.empty(); }
  const std::filesystem::path& id() const { return fileURL; }

  friend bool operator==(const ReturnedDocument&, const ReturnedDocument&) = default;
};

// The ledger's JSON form of a record: the standard coder's defaults (dates as seconds
// since 2001-01-01 UTC, URLs as absolute strings). Decoding throws JsonDecodeError.
nlohmann::json encodeReturnedDocument(const ReturnedDocument& document);
ReturnedDocument decodeReturnedDocument(const nlohmann::json& object);

// "file:///a%20b.pdf" <-> "/a b.pdf". Parsing throws JsonDecodeError for anything that
// is not an absolute file URL.
std::string fileURLString(const std::filesystem::path& absolutePath);
std::filesystem::path pathFromFileURL(std::string_view url);

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of the stored dates.
double referenceDateSeconds(Instant instant);
Instant instantFromReferenceDateSeconds(double seconds);

} // namespace ombrino
