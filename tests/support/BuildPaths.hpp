#pragma once
#include <cstdlib>
#include <filesystem>

namespace ombrino::test {

// The build tree the tests run from (ctest sets OMBRINO_BINARY_DIR for every test).
inline std::filesystem::path buildDirectory() {
  const char* dir = std::getenv("OMBRINO_BINARY_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

// The source tree (ctest sets OMBRINO_SOURCE_DIR for every test).
inline std::filesystem::path sourceDirectory() {
  const char* dir = std::getenv("OMBRINO_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

inline std::filesystem::path ombrinoExecutable() { return buildDirectory() / "app" / "ombrino"; }

} // namespace ombrino::test
