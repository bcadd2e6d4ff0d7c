#include "core/returns/ReturnedDocument.hpp"

#include "core/base/JsonDecode.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace ombrino {
namespace {

constexpr double referenceDateOffset = 978307200.0; // 2001-01-01T00:00:00Z in Unix seconds

bool keptInURLPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
  case '-':
  case '.':
  case '_':
  case '~':
  case '!':
  case '$':
  case '&':
  case '\'':
  case '(':
  case ')':
  case '*':
  case '+':
  case ',':
  case ';':
  case '=':
  case ':':
  case '@':
  case '/': return true;
  default: return false;
  }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The standard coder reads an integral number written as 3.0 into an integer field too.
int64_t integerValue(const nlohmann::json& value, const char* what) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max()))
      throw JsonDecodeError(std::string(what) + " is out of range");
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18) return int64_t(d);
  }
  throw JsonDecodeError(std::string(what) + " is not an integer");
}

} // namespace

std::string fileURLString(const std::filesystem::path& absolutePath) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : absolutePath.native()) {
    if (keptInURLPath(c)) {
      url.push_back(char(c));
    } else {
      url.push_back('%');
      url.push_back(hex[c >> 4]);
      url.push_back(hex[c & 0xF]);
    }
  }
  return url;
}

// Every spelling of a local file URL that the standard coder reads back: the scheme in
// any case, "file:/p", "file:///p" and "file://localhost/p".
std::filesystem::path pathFromFileURL(std::string_view url) {
  auto notFileURL = [&] { return JsonDecodeError("not an absolute file URL: " + std::string(url)); };
  if (url.size() < 5 || !equalsIgnoringCase(url.substr(0, 5), "file:")) throw notFileURL();
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t pathStart = rest.find('/');
    if (pathStart == std::string_view::npos) throw notFileURL();
    std::string_view host = rest.substr(0, pathStart);
    // Another machine's file is no return that landed here.
    if (!host.empty() && !equalsIgnoringCase(host, "localhost")) throw notFileURL();
    rest.remove_prefix(pathStart);
  }
  if (!rest.starts_with('/')) throw notFileURL();
  std::string path;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '?' || c == '#') break; // a query or fragment is not part of the path
    if (c != '%') {
      path.push_back(c);
      continue;
    }
    int hi = i + 1 < rest.size() ? hexValue(rest[i + 1]) : -1;
    int lo = i + 2 < rest.size() ? hexValue(rest[i + 2]) : -1;
    if (hi < 0 || lo < 0) throw JsonDecodeError("bad percent-escape in file URL");
    path.push_back(char(hi << 4 | lo));
    i += 2;
  }
  // A NUL byte would silently cut the path short in every system call.
  if (path.find('\0') != std::string::npos) throw JsonDecodeError("file URL contains a NUL byte");
  return path;
}

// Whole seconds and the fraction are converted apart, so that the fraction keeps the
// precision a double has near the reference date rather than near 1970.
double referenceDateSeconds(Instant instant) {
  using namespace std::chrono;
  auto since = instant.time_since_epoch() - seconds(int64_t(referenceDateOffset));
  auto whole = floor<seconds>(since);
  return double(whole.count()) + duration<double>(since - whole).count();
}

Instant instantFromReferenceDateSeconds(double value) {
  using namespace std::chrono;
  if (!std::isfinite(value)) throw JsonDecodeError("detectedAt is not a finite number");
  // The clock counts nanoseconds in 64 bits, about 292 years either side of 1970, but the
  // standard coder reads any date (distantFuture is year 4001). A date beyond is held at
  // the nearest one the clock can count: it keeps its place in the newest-first order.
  value = std::clamp(value, -8.0e9, 8.0e9);
  double whole = std::floor(value);
  auto fraction = round<system_clock::duration>(duration<double>(value - whole));
  return Instant(seconds(int64_t(whole) + int64_t(referenceDateOffset)) + fraction);
}

nlohmann::json encodeReturnedDocument(const ReturnedDocument& document) {
  nlohmann::json object = nlohmann::json::object();
  object["fileURL"] = fileURLString(document.fileURL);
  if (document.sessionID) object["sessionID"] = document.sessionID->text();
  object["pageCount"] = document.pageCount;
  object["annotatedPages"] = document.annotatedPages;
  object["detectedAt"] = referenceDateSeconds(document.detectedAt);
  return object;
}

ReturnedDocument decodeReturnedDocument(const nlohmann::json& object) {
  if (!object.is_object()) throw JsonDecodeError("a return is not an object");
  ReturnedDocument document;
  document.fileURL = pathFromFileURL(JsonDecode::text(object, "fileURL"));
  if (JsonDecode::has(object, "sessionID")) {
    auto id = Uuid::parse(JsonDecode::text(object, "sessionID"));
    if (!id) throw JsonDecodeError("sessionID is not a UUID");
    document.sessionID = *id;
  }
  document.pageCount = integerValue(JsonDecode::member(object, "pageCount"), "pageCount");
  const auto& pages = JsonDecode::member(object, "annotatedPages");
  if (!pages.is_array()) throw JsonDecodeError("annotatedPages is not an array");
  for (const auto& page : pages) document.annotatedPages.push_back(integerValue(page, "annotatedPages"));
  document.detectedAt = instantFromReferenceDateSeconds(JsonDecode::number(object, "detectedAt"));
  return document;
}

} // namespace ombrino
