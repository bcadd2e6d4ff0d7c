#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ombrino::test {

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, std::string_view bytes);
// Names in a folder that end with the given suffix (".tmp" leftovers, say).
std::vector<std::string> namesEndingWith(const std::filesystem::path& folder, std::string_view suffix);

} // namespace ombrino::test
