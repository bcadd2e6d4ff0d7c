// The install step writes the desktop entry, the themed icon and the autostart entry under
// the XDG folders it is given, with Exec pointing at the binary, quoted safely.
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace ombrino {
namespace {

std::filesystem::path sourceDirectory() {
  const char* dir = std::getenv("OMBRINO_SOURCE_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::current_path();
}

TEST(DesktopInstall, WritesEntryIconAndAutostartWithTheBinaryQuoted) {
  test::TempDir home;
  // A folder name with every character the Exec quoting must escape.
  auto binaryFolder = home / "bin $HOME \"q\" `x` 100%";
  std::filesystem::create_directories(binaryFolder);
  auto binary = binaryFolder / "ombrino";
  test::writeFile(binary, "#!/bin/sh\n");
  std::filesystem::permissions(binary, std::filesystem::perms::owner_all);
  // The awkward path reaches the script through the environment, never through shell text.
  setenv("OMBRINO_TEST_BINARY", binary.c_str(), 1);
  std::string run = "XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CONFIG_HOME='" + (home / "config").string() +
                    "' '" + (sourceDirectory() / "scripts/install-desktop").string() +
                    "' \"$OMBRINO_TEST_BINARY\" >/dev/null";
  ASSERT_EQ(std::system(run.c_str()), 0);

  auto entry = test::readFile(home / "data/applications/com.plovik.ombrino.desktop");
  auto autostart = test::readFile(home / "config/autostart/com.plovik.ombrino.desktop");
  EXPECT_TRUE(std::filesystem::exists(home / "data/icons/hicolor/scalable/apps/com.plovik.ombrino.svg"));
  std::string quoted = binary.string();
  std::string expected;
  for (char c : quoted) {
    if (c == '"' || c == '`' || c == '$') expected += "\\\\";
    if (c == '\\') expected += "\\\\\\";
    expected += c;
    if (c == '%') expected += '%';
  }
  EXPECT_NE(entry.find("\nExec=\"" + expected + "\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=com.plovik.ombrino\n"), std::string::npos);
  EXPECT_NE(entry.find("\nName=Ombrino\n"), std::string::npos);
  EXPECT_EQ(autostart.rfind(entry, 0), 0u); // the same entry, marked for autostart
  EXPECT_NE(autostart.find("X-GNOME-Autostart-enabled=true"), std::string::npos);
}

} // namespace
} // namespace ombrino
