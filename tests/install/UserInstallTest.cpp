// The user install lays the bundle into the data folder and points the command link, the
// desktop entries, the autostart entry and the D-Bus activation file at it, quoted safely;
// uninstall takes back exactly that and keeps the user's captures and settings.
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace ombrino {
namespace {

// Every file and link under root, by relative path.
std::set<std::string> files(const fs::path& root) {
  std::set<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory() || entry.is_symlink()) paths.insert(fs::relative(entry.path(), root));
  return paths;
}

class UserInstall : public ::testing::Test {
protected:
  void SetUp() override {
    // A data folder with every character the Exec quoting must escape.
    data = home / "data $HOME \"q\" `x` 'it' 100%";
    config = home / "config";
    bundle = home / "build/Ombrino.app";
    fs::create_directories(bundle / "Contents/MacOS");
    test::writeFile(bundle / "Contents/MacOS/Kobalune", "#!/bin/sh\n");
    fs::permissions(bundle / "Contents/MacOS/Kobalune", fs::perms::owner_all);
    test::writeFile(bundle / "Contents/Info.plist", "<plist/>");
    // What is not the install's: the storage root, the settings, another application.
    for (const auto& folder : {data / "Kobalune/spool", config / "com.plovik.ombrino", data / "applications"})
      fs::create_directories(folder);
    test::writeFile(data / "Kobalune/spool/session.json", "{}");
    test::writeFile(config / "com.plovik.ombrino/defaults.json", "{}");
    test::writeFile(data / "applications/other.desktop", "[Desktop Entry]\n");
  }

  // The awkward paths reach the script through the environment, never through shell text.
  int run(const std::string& arguments) {
    setenv("OMBRINO_TEST_HOME", home.path().c_str(), 1);
    setenv("OMBRINO_TEST_DATA", data.c_str(), 1);
    setenv("OMBRINO_TEST_CONFIG", config.c_str(), 1);
    setenv("OMBRINO_TEST_BUNDLE", bundle.c_str(), 1);
    std::string command = "HOME=\"$OMBRINO_TEST_HOME\" XDG_DATA_HOME=\"$OMBRINO_TEST_DATA\" "
                          "XDG_CONFIG_HOME=\"$OMBRINO_TEST_CONFIG\" '" +
                          (test::sourceTree() / "scripts/user-install").string() + "' " + arguments + " >/dev/null";
    return std::system(command.c_str());
  }

  test::TempDir home;
  fs::path data, config, bundle;
};

TEST_F(UserInstall, WritesBundleLinkEntriesAndActivationFileAllPointingAtTheBundle) {
  ASSERT_EQ(run("install \"$OMBRINO_TEST_BUNDLE\""), 0);
  const auto executable = data / "ombrino/Ombrino.app/Contents/MacOS/Kobalune";
  EXPECT_TRUE(fs::exists(executable));
  EXPECT_EQ(fs::read_symlink(home / ".local/bin/ombrino"), executable);

  auto entry = test::readFile(data / "applications/com.plovik.ombrino.desktop");
  auto autostart = test::readFile(config / "autostart/com.plovik.ombrino.desktop");
  EXPECT_TRUE(fs::exists(data / "icons/hicolor/scalable/apps/com.plovik.ombrino.svg"));
  std::string expected;
  for (char c : executable.string()) {
    if (c == '"' || c == '`' || c == '$') expected += "\\\\";
    if (c == '\\') expected += "\\\\\\";
    expected += c;
    if (c == '%') expected += '%';
  }
  EXPECT_NE(entry.find("\nExec=\"" + expected + "\"\n"), std::string::npos) << entry;
  // The full program's hidden entry, by which KWin lets it take screenshots.
  auto app = test::readFile(data / "applications/com.plovik.ombrino.app.desktop");
  const auto quotedApp = expected.substr(0, expected.rfind('/')) + "/ombrino-app";
  EXPECT_NE(app.find("\nExec=\"" + quotedApp + "\"\n"), std::string::npos) << app;
  EXPECT_NE(app.find("\nNoDisplay=true\n"), std::string::npos) << app;
  EXPECT_NE(app.find("\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n"), std::string::npos) << app;
  EXPECT_NE(entry.find("\nIcon=com.plovik.ombrino\n"), std::string::npos);
  EXPECT_NE(entry.find("\nName=Ombrino\n"), std::string::npos);
  EXPECT_EQ(autostart.rfind(entry, 0), 0u); // the same entry, marked for autostart
  EXPECT_NE(autostart.find("X-GNOME-Autostart-enabled=true"), std::string::npos);

  std::string dbusQuoted = "'";
  for (char c : executable.string()) dbusQuoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  EXPECT_EQ(test::readFile(data / "dbus-1/services/com.plovik.ombrino.service"),
            "[D-BUS Service]\nName=com.plovik.ombrino\nExec=" + dbusQuoted + "'\n");
}

TEST_F(UserInstall, UninstallRemovesExactlyWhatTheInstallWroteAndKeepsTheUsersFiles) {
  const auto before = files(home.path());
  ASSERT_EQ(run("install \"$OMBRINO_TEST_BUNDLE\""), 0);
  ASSERT_EQ(run("install \"$OMBRINO_TEST_BUNDLE\""), 0); // again, over itself
  // A self-update leaves the version it replaced beside the bundle.
  fs::copy(bundle, data / "ombrino/Ombrino.app.previous", fs::copy_options::recursive);
  ASSERT_EQ(run("uninstall"), 0);
  // Folders the install made may stay behind empty; no file of it may.
  EXPECT_EQ(files(home.path()), before);
  EXPECT_FALSE(fs::exists(data / "ombrino"));
}

TEST_F(UserInstall, LeavesACommandLinkThatIsNotItsOwn) {
  fs::create_directories(home / ".local/bin");
  fs::create_symlink("/usr/bin/true", home / ".local/bin/ombrino");
  EXPECT_NE(run("install \"$OMBRINO_TEST_BUNDLE\""), 0);
  EXPECT_EQ(fs::read_symlink(home / ".local/bin/ombrino"), "/usr/bin/true");
  EXPECT_FALSE(fs::exists(data / "ombrino"));
  ASSERT_EQ(run("uninstall"), 0);
  EXPECT_EQ(fs::read_symlink(home / ".local/bin/ombrino"), "/usr/bin/true");
}

} // namespace
} // namespace ombrino
