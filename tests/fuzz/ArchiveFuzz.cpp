#include "platform/linux/UpdateArchive.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// Unpacks into a fresh folder inside a private parent; whatever the archive holds,
// nothing may appear beside that folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path parent = [] {
    std::string pattern = (fs::temp_directory_path() / "ombrino-fuzz-archive-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(parent, ec);
    });
    return fs::path(pattern);
  }();
  auto destination = parent / "extracted";
  std::error_code ec;
  fs::remove_all(destination, ec);
  fs::create_directory(destination);
  try {
    ombrino::extractZipFromMemory(std::string_view(reinterpret_cast<const char*>(data), size), destination);
  } catch (const ombrino::ArchiveError&) {
  }
  for (const auto& entry : fs::directory_iterator(parent)) {
    if (entry.path() != destination) __builtin_trap();
  }
  return 0;
}
