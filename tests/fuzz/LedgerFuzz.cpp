/*
 * Fuzzes the ledger's round trip: whatever decodes is re-encoded record by record into a JSON
 * array, decoded again, and each record is compared field by field; input refused with
 * JsonDecodeError ends the run quietly.
 */
#include "core/base/JsonDecode.hpp"
#include "core/returns/ReturnLedger.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>

// A decoded ledger must encode and decode back to the same records.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto entries = ombrino::decodeLedger({reinterpret_cast<const char*>(data), size});
    nlohmann::json array = nlohmann::json::array();
    for (const auto& [url, document] : entries) array.push_back(ombrino::encodeReturnedDocument(document));
    auto again = ombrino::decodeLedger(array.dump());
    if (again.size() != entries.size()) __builtin_trap();
    for (const auto& [url, document] : entries) {
      // A key missing after the round trip makes at() throw std::out_of_range, which is not caught
      // here and so stops the fuzzer.
      const auto& other = again.at(url);
      if (other.fileURL != document.fileURL || other.sessionID != document.sessionID ||
          other.pageCount != document.pageCount || other.annotatedPages != document.annotatedPages)
        __builtin_trap();
    }
  } catch (const ombrino::JsonDecodeError&) {}
  return 0;
}
