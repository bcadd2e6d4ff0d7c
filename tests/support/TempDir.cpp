/*
 * Creates and removes per-test scratch folders, and offers whole-file read, write and
 * suffix-search helpers that throw std::runtime_error when a file cannot be opened.
 */
#include "tests/support/TempDir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace ombrino::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ombrino-test-XXXXXX";
  // mkdtemp replaces the six X characters in place and creates the folder with owner-only access.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors go into ec and are ignored, so a destructor never throws; a failed iteration just stops
  // the permission pass.
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so they can go.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Adds owner read, write and execute without clearing other bits, so remove_all can enter and
    // empty every folder.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A missing or unreadable file throws instead of returning an empty string.
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void writeFile(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> namesEndingWith(const std::filesystem::path& folder, std::string_view suffix) {
  std::vector<std::string> names;
  // Searches subfolders too and returns full paths, not bare names; directories whose names match
  // count as well, and the order is the iterator's.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    auto name = entry.path().filename().string();
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(entry.path().string());
  }
  return names;
}

} // namespace ombrino::test
