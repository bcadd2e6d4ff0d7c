/*
 * Keeps the accepted returns in memory, keyed by file path, and mirrors them to root/returns.json.
 * The constructor loads the file once. A file that cannot be read or decoded is moved aside under
 * a stamped name and logged, and the ledger starts empty. Each record call updates the map under
 * the mutex and then rewrites the whole file through AtomicFile. Readers get copies sorted newest
 * first. readOnly loads the file without ever moving or writing it.
 */
#include "core/returns/ReturnLedger.hpp"

#include "core/base/AtomicFile.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/base/FilePublish.hpp"
#include "core/base/JsonDecode.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/ports/FileSystem.hpp"
#include "core/ports/Log.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace ombrino {

// insert_or_assign lets a later element replace an earlier one with the same fileURL: an array of
// A then B for one path keeps B.
std::map<std::filesystem::path, ReturnedDocument> decodeLedger(std::string_view bytes) {
  auto value = JsonDecode::parse(bytes);
  if (value.is_discarded()) throw JsonDecodeError("the data is not valid JSON");
  if (!value.is_array()) throw JsonDecodeError("expected an array of returns");
  std::map<std::filesystem::path, ReturnedDocument> entries;
  for (const auto& element : value) {
    auto document = decodeReturnedDocument(element);
    auto key = document.fileURL;
    entries.insert_or_assign(std::move(key), std::move(document));
  }
  return entries;
}

ReturnLedger::ReturnLedger(const std::filesystem::path& root, FileSystem& fileSystem, Clock clock)
    : fileURL_(root / "returns.json") {
  // A missing file leaves the ledger empty; nothing is written until the first record.
  if (!fileSystem.exists(fileURL_)) return;
  // A file that cannot be read (a folder, a FIFO or a device in its place, no permission)
  // is set aside like one that does not decode: the storage root stays usable.
  std::string problem;
  // Names the failing stage in the log line: it stays "decoded" unless reading throws.
  const char* what = "decoded";
  try {
    // readWithin asks for at most one byte past maxFileBytes, so a file over 32 MiB fails here as
    // a read error.
    entries_ = decodeLedger(fileSystem.readWithin(fileURL_, maxFileBytes));
    return;
  } catch (const FileSystemError& error) {
    problem = error.what();
    what = "read";
  } catch (const JsonDecodeError& error) {
    problem = error.what();
  }
  // The stamp uses the supplied clock when one was given, otherwise the system clock.
  Instant now = clock ? clock() : std::chrono::system_clock::now();
  const auto aside = FilePublish::setAside(fileURL_, DubaiTime::fileStamp(now));
  if (aside.error != 0)
    throw FileSystemError(fileURL_.string() + ": could not be moved aside: " + FilePublish::systemText(aside.error));
  Log::error("returns",
             std::string("returns.json could not be ") + what + "; moved to " + aside.path.string() + ": " + problem);
  entries_.clear();
}

ReturnLedger ReturnLedger::readOnly(const std::filesystem::path& root, FileSystem& fileSystem) {
  auto file = root / "returns.json";
  // Unlike the constructor, read and decode failures propagate to the caller, and nothing is set
  // aside.
  if (!fileSystem.exists(file)) return ReturnLedger(std::move(file), {});
  auto entries = decodeLedger(fileSystem.readWithin(file, maxFileBytes));
  return ReturnLedger(std::move(file), std::move(entries));
}

void ReturnLedger::record(const ReturnedDocument& document) {
  std::lock_guard guard(lock_);
  // The map changes before the write, so when saveLocked throws the change stays in memory and the
  // next successful save includes it.
  entries_.insert_or_assign(document.fileURL, document);
  saveLocked();
}

void ReturnLedger::record(const std::vector<ReturnedDocument>& documents) {
  std::lock_guard guard(lock_);
  for (const auto& document : documents) entries_.insert_or_assign(document.fileURL, document);
  saveLocked();
}

void ReturnLedger::saveLocked() {
  nlohmann::json array = nlohmann::json::array();
  // The map iterates in path order, so the file lists entries by path, not by detection time.
  for (const auto& [url, entry] : entries_) array.push_back(encodeReturnedDocument(entry));
  std::string bytes;
  try {
    // nlohmann's dump throws on strings that are not valid UTF-8; that failure is reported as a
    // spool write failure.
    bytes = array.dump();
  } catch (const std::exception& e) {
    throw KobaluneError::spoolWriteFailed(fileURL_.string(), std::string("JSON encoding failed: ") + e.what());
  }
  AtomicFile::write(bytes, fileURL_);
}

std::vector<ReturnedDocument> ReturnLedger::sortedLocked() const {
  std::vector<ReturnedDocument> list;
  list.reserve(entries_.size());
  for (const auto& [url, entry] : entries_) list.push_back(entry);
  // Newest detectedAt comes first; stable_sort keeps path order among equal times, so two returns
  // detected at the same instant stay in path order.
  std::stable_sort(list.begin(), list.end(),
                   [](const ReturnedDocument& a, const ReturnedDocument& b) { return a.detectedAt > b.detectedAt; });
  return list;
}

std::vector<ReturnedDocument> ReturnLedger::all() const {
  std::lock_guard guard(lock_);
  return sortedLocked();
}

std::vector<ReturnedDocument> ReturnLedger::commented() const {
  std::lock_guard guard(lock_);
  auto list = sortedLocked();
  std::erase_if(list, [](const ReturnedDocument& d) { return !d.isCommented(); });
  return list;
}

std::string ReturnLedger::clipboardText() const {
  // commented() takes lock_ itself; this method must not hold it, since the mutex is not recursive
  // and locking twice would deadlock.
  auto list = commented();
  if (list.empty()) throw KobaluneError::noCommentedReturns();
  std::string text;
  for (const auto& document : list) {
    // Paths are separated by newlines with no trailing one: two returns give "p1\np2".
    if (!text.empty()) text.push_back('\n');
    text += document.fileURL.string();
  }
  return text;
}

} // namespace ombrino
