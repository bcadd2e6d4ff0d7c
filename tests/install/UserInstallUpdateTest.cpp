// The user install updates itself for real: in a private home, the installed app is started
// by D-Bus activation, takes a newer signed build from a loopback feed through its panel,
// comes back as that version, and its revert brings the old one back.
#include "core/base/ApplicationIdentifier.hpp"
#include "platform/linux/BundleFiles.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/Deadline.hpp"
#include "tests/support/SessionBus.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"
#include "tests/update/LoopbackServer.hpp"
#include "tests/update/UpdateFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace ombrino;
using namespace ombrino::test;

namespace {

// The same build under another version: the plist's version changed, then signed again.
void makeVersion(const fs::path& bundle, const std::string& version) {
  const auto plist = bundle / "Contents/Info.plist";
  auto text = readFile(plist);
  const auto key = text.find("<key>CFBundleShortVersionString</key>");
  const auto start = text.find("<string>", key) + 8;
  text.replace(start, text.find("</string>", start) - start, version);
  writeFile(plist, text);
  const auto build = buildDirectory();
  const auto dev = build / "tools/dev-signing";
  ASSERT_EQ(runCommand("'" + (build / "tools/ombrino-bundle-signer").string() + "' --key '" +
                       (dev / "signer.key").string() + "' --certificate '" + (dev / "signer.pem").string() + "' '" +
                       bundle.string() + "' >/dev/null"),
            0);
}

class UserInstallUpdate : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* folder : {"home", "config", "data", "run", "tmp", "www"}) fs::create_directories(dir / folder);
    fs::permissions(dir / "run", fs::perms::owner_all);
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    setenv("OMBRINO_ALLOWED_TEAMS", OMBRINO_DEV_TEAM, 1);
    unsetenv("OMBRINO_APPCAST_URL");
    unsetenv("WAYLAND_DISPLAY"); // the app on the test's own X display
    // The bus reads its activation folders from XDG_DATA_HOME as it starts.
    display.emplace();
    bus.emplace();
  }

  void TearDown() override {
    if (auto pid = appPid()) ::kill(*pid, SIGTERM);
  }

  fs::path installed() const { return dir / "data/ombrino/Ombrino.app"; }
  std::string ombrino(const std::string& arguments) const {
    return commandOutput("'" + (dir / "home/.local/bin/ombrino").string() + "' " + arguments + " 2>/dev/null");
  }

  std::optional<int> appPid() const {
    auto out = commandOutput("dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
                             "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
                             "string:com.plovik.ombrino 2>/dev/null");
    auto at = out.find("uint32 ");
    if (at == std::string::npos) return std::nullopt;
    return std::stoi(out.substr(at + 7));
  }

  // The version the running app reports, and that it runs from the installed bundle.
  std::string runningVersion() const {
    auto pid = appPid();
    if (!pid) return "";
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(*pid) + "/exe", ec) != installed() / "Contents/MacOS/ombrino-app")
      return "not the installed bundle";
    auto status = nlohmann::json::parse(ombrino("status --json"), nullptr, false);
    return status.is_object() && status.contains("version") ? status["version"].get<std::string>() : "";
  }

  // Opens the panel and walks its rows with the keyboard, as a user would.
  void inPanel(const std::string& keys) {
    ombrino("show");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_EQ(runCommand("xdotool key --delay 150 " + keys), 0);
  }

  TempDir dir;
  std::optional<XvfbServer> display;
  std::optional<SessionBus> bus;
};

} // namespace

TEST_F(UserInstallUpdate, TheInstalledAppUpdatesItsOwnBundleAndRevertsIt) {
  const auto build = buildDirectory();
  ASSERT_EQ(runCommand("'" + (sourceTree() / "scripts/user-install").string() + "' install '" +
                       (build / "Ombrino.app").string() + "' >/dev/null"),
            0);
  const std::string built = OMBRINO_VERSION;

  fs::create_directories(dir / "payload");
  fs::copy(build / "Ombrino.app", dir / "payload/Ombrino.app", fs::copy_options::recursive);
  makeVersion(dir / "payload/Ombrino.app", "99.0.0");
  zipFolder(dir / "payload", dir / "www/update.zip");
  LoopbackServer server(dir / "www");
  writeFile(dir / "www/feed.json", R"({"version":"99.0.0","zipURL":")" + server.url("update.zip") + R"(","sha256":")" +
                                       sha256Hex(readFile(dir / "www/update.zip")) + "\"}");
  JsonDefaultsStore defaults(JsonDefaultsStore::standardFile(dir / "config"));
  defaults.setText(defaultsKey(".appcastURL"), server.url("feed.json"));
  defaults.setText(defaultsKey(".updateTrustAnchors"), (build / "tools/dev-signing/root.pem").string());

  // Nothing runs yet: a D-Bus call starts the installed app through its activation file.
  ASSERT_EQ(appPid(), std::nullopt);
  // It answers at once, with its status or that it is still starting.
  auto reply = commandOutput("dbus-send --session --print-reply=literal --reply-timeout=30000 "
                             "--dest=com.plovik.ombrino /com/plovik/ombrino com.plovik.ombrino.Status 2>&1");
  EXPECT_TRUE(reply.find("\"version\"") != std::string::npos || reply.find("Error.Starting") != std::string::npos)
      << reply;
  ASSERT_TRUE(eventually([&] { return !runningVersion().empty(); }, std::chrono::seconds(20)));
  ASSERT_EQ(runningVersion(), built);

  // The first scheduled check stages the newer build; the panel's first row installs it and
  // the app starts again from the replaced bundle.
  auto staged = [&] {
    for (const auto& entry : fs::directory_iterator(dir / "tmp"))
      if (entry.path().filename().string().starts_with("kobalune-update-")) return true;
    return false;
  };
  ASSERT_TRUE(eventually(staged, std::chrono::seconds(40)));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto first = appPid();
  inPanel("Down Return");
  ASSERT_TRUE(eventually([&] { return appPid() != first && runningVersion() == "99.0.0"; }, std::chrono::seconds(40)))
      << runningVersion();
  EXPECT_NE(readFile(installed().string() + ".previous/Contents/Info.plist").find(built), std::string::npos);

  // "Revert to <built>" follows "Check for updates".
  const auto second = appPid();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  inPanel("Down Down Return");
  ASSERT_TRUE(eventually([&] { return appPid() != second && runningVersion() == built; }, std::chrono::seconds(40)))
      << runningVersion();
  EXPECT_NE(readFile(installed().string() + ".previous/Contents/Info.plist").find("99.0.0"), std::string::npos);
}
