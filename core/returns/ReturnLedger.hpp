#pragma once
#include "core/returns/ReturnedDocument.hpp"
#include "core/storage/AppSupportPaths.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ombrino {

class FileSystem;

// Decodes the ledger file's bytes: a JSON array of returns, later duplicates winning.
// Throws JsonDecodeError when any part of it does not decode.
std::map<std::filesystem::path, ReturnedDocument> decodeLedger(std::string_view bytes);

// Every returned PDF the watcher accepted, one record per file, mirrored to
// returns.json after every change. Thread-safe: one operation at a time.
class ReturnLedger {
public:
  using Clock = std::function<Instant()>;
  // Far above any real ledger (a few hundred bytes a return); a larger file is damaged.
  static constexpr size_t maxFileBytes = 32 * 1024 * 1024;

  // Loads root/returns.json. A file that cannot be read or does not decode is moved aside
  // to returns.json.corrupt-<Dubai file stamp> (numbered when an earlier one has that
  // name) and the ledger starts empty. Throws FileSystemError when it cannot be moved aside.
  ReturnLedger(const std::filesystem::path& root, FileSystem& fileSystem, Clock clock = {});
  ReturnLedger(const AppSupportPaths& paths, FileSystem& fileSystem, Clock clock = {})
      : ReturnLedger(paths.root, fileSystem, std::move(clock)) {}

  // The ledger as it stands, for readers that do not own the storage root: nothing is
  // written or moved, and a file that does not decode throws JsonDecodeError.
  static ReturnLedger readOnly(const std::filesystem::path& root, FileSystem& fileSystem);

  const std::filesystem::path& fileURL() const { return fileURL_; }

  // Inserts or replaces the record for its file, then rewrites the whole file. A failed
  // write (KobaluneError::spoolWriteFailed) keeps the change in memory.
  void record(const ReturnedDocument& document);
  // The same for several records with one write: what a scan accepted.
  void record(const std::vector<ReturnedDocument>& documents);
  std::vector<ReturnedDocument> all() const;       // newest first
  std::vector<ReturnedDocument> commented() const; // newest first
  // The plain paths of the commented returns, one per line; throws noCommentedReturns.
  std::string clipboardText() const;

private:
  ReturnLedger(std::filesystem::path file, std::map<std::filesystem::path, ReturnedDocument> entries)
      : fileURL_(std::move(file)), entries_(std::move(entries)) {}
  std::vector<ReturnedDocument> sortedLocked() const;
  void saveLocked();

  std::filesystem::path fileURL_;
  mutable std::mutex lock_;
  std::map<std::filesystem::path, ReturnedDocument> entries_;
};

} // namespace ombrino
