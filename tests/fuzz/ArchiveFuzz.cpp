#include "platform/linux/UpdateArchive.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// Unpacks into a folder inside a private parent made for this input; whatever the
// archive holds, nothing may appear beside that folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pattern = (fs::temp_directory_path() / "ombrino-fuzz-archive-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  const fs::path parent = pattern;
  const auto destination = parent / "extracted";
  fs::create_directory(destination);
  try {
    ombrino::extractZipFromMemory(std::string_view(reinterpret_cast<const char*>(data), size), destination);
  } catch (const ombrino::ArchiveError&) {}
  for (const auto& entry : fs::directory_iterator(parent)) {
    if (entry.path() != destination) __builtin_trap();
  }
  std::error_code ec;
  fs::remove_all(parent, ec);
  return 0;
}
