/*
 * Runs the real executable's settings command in a child shell whose HOME, XDG_CONFIG_HOME and
 * XDG_DATA_HOME all point into a temporary folder. Settings are first written through a
 * JsonDefaultsStore on the very file the command reads, then the JSON and text output are checked.
 * The output must show each value's origin, what was stored when it was passed over, and that only
 * looking creates no file or folder.
 */
#include "core/delivery/FolderSettings.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

using namespace ombrino;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

struct Outcome {
  int exitCode;
  std::string out;
  std::string err;
};

// `ombrino settings` for a user whose home, settings and data all lie in a temporary folder.
class SettingsCommand : public testing::Test {
protected:
  // The store points at the standard file under dir/config. A test expects that folder not to
  // exist after a run, so making the store here must not create it.
  SettingsCommand() {
    fs::create_directories(home);
    store = std::make_unique<JsonDefaultsStore>(JsonDefaultsStore::standardFile(dir / "config"));
  }

  // Paths are single-quoted so spaces survive the shell, but arguments are added unquoted and
  // split into words. Output goes to files that are read back after the command ends.
  Outcome run(const std::string& arguments) {
    const std::string command = "env HOME='" + home.string() + "' XDG_CONFIG_HOME='" + (dir / "config").string() +
                                "' XDG_DATA_HOME='" + (dir / "data").string() + "' '" +
                                test::ombrinoExecutable().string() + "' " + arguments + " >'" + (dir / "out").string() +
                                "' 2>'" + (dir / "err").string() + "'";
    int code = test::runCommand(command);
    return {code, test::readFile(dir / "out"), test::readFile(dir / "err")};
  }

  // The command must succeed, and its standard output must parse as JSON.
  nlohmann::json runJson() {
    auto result = run("settings --json");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return nlohmann::json::parse(result.out);
  }

  // The same sync-root layout the locator scans: Library/CloudStorage under home.
  fs::path syncRoot(const std::string& name) {
    auto root = home / "Library" / "CloudStorage" / name;
    fs::create_directories(root);
    return root;
  }

  test::TempDir dir;
  // Initialized from dir, which is declared first, so this order must stay.
  fs::path home = dir / "home";
  std::unique_ptr<JsonDefaultsStore> store;
};

} // namespace

TEST_F(SettingsCommand, AFreshUserSeesTheDefaultsAndNothingIsWritten) {
  auto json = runJson();
  EXPECT_EQ(json["transport"], nlohmann::json::parse(R"({"value": "airDrop", "displayName": "KDE Connect",
                                                          "origin": "default"})"));
  EXPECT_EQ(json["outbox"], (nlohmann::json{{"path", (home / "Desktop").string()}, {"origin", "default"}}));
  EXPECT_EQ(json["watchFolder"], (nlohmann::json{{"path", (home / "Downloads").string()}, {"origin", "default"}}));
  // With no sync root and nothing stored, the OneDrive folder is a null path with origin none.
  EXPECT_EQ(json["oneDriveFolder"], nlohmann::json::parse(R"({"path": null, "origin": "none"})"));
  EXPECT_EQ(json["syncRoots"], nlohmann::json::array());
  // The settings file's path is reported even though it does not exist yet.
  EXPECT_EQ(json["settingsFile"], (dir / "config" / "com.plovik.ombrino" / "defaults.json").string());
  // Looking changes nothing: no settings file, no folders.
  EXPECT_FALSE(fs::exists(dir / "config"));
  EXPECT_FALSE(fs::exists(dir / "data"));
  EXPECT_FALSE(fs::exists(home / "Desktop"));

  // The text form lines up each label's value in one column and shows the origin in parentheses.
  auto text = run("settings");
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_THAT(text.out, HasSubstr("Transport:       KDE Connect (default)\n"));
  EXPECT_THAT(text.out, HasSubstr("Output folder:   " + (home / "Desktop").string() + " (default)\n"));
  EXPECT_THAT(text.out, HasSubstr("OneDrive folder: none"));
}

TEST_F(SettingsCommand, ShowsWhyAStoredChoiceWasPassedOver) {
  // "OneDrive" has the wrong case, so the transport falls back. The JSON still shows the stored
  // text under "stored", and the text form says why it was passed over.
  store->setText(TransportSettings::transportDefaultsKey(), "OneDrive");
  FolderSettings::setOutbox(home / "gone", *store);
  auto watch = home / "Reviewed";
  fs::create_directories(watch);
  FolderSettings::setWatchFolder(watch, *store);

  auto json = runJson();
  EXPECT_EQ(json["transport"]["value"], "airDrop");
  EXPECT_EQ(json["transport"]["origin"], "default");
  EXPECT_EQ(json["transport"]["stored"], "OneDrive");
  EXPECT_EQ(json["outbox"],
            (nlohmann::json{
                {"path", (home / "Desktop").string()}, {"origin", "default"}, {"stored", (home / "gone").string()}}));
  EXPECT_EQ(json["watchFolder"]["origin"], "stored");
  EXPECT_EQ(json["watchFolder"]["path"], watch.string());

  auto text = run("settings");
  EXPECT_THAT(text.out, HasSubstr("(default; stored \"OneDrive\" is not a transport)"));
  EXPECT_THAT(text.out, HasSubstr("(default; stored " + (home / "gone").string() + " is not a folder)"));
  // The rejected outbox is also logged on standard error with the "[ui] error:" prefix.
  EXPECT_THAT(text.err, HasSubstr("[ui] error: Configured outbox folder " + (home / "gone").string() +
                                  " no longer exists; falling back to the default."));
}

// With the oneDrive transport and no stored folder, all three folders show the discovered product
// folder. syncRoots lists the preferred root first, and the product folder is still not created.
TEST_F(SettingsCommand, OneDriveShowsTheDiscoveredFolderAsOutputAndWatchFolder) {
  TransportSettings::setTransport(SendTransport::oneDrive, *store);
  syncRoot("OneDrive-Acme");
  auto preferred = syncRoot("OneDrive-Plovik Partners");

  auto json = runJson();
  EXPECT_EQ(json["transport"]["value"], "oneDrive");
  EXPECT_EQ(json["transport"]["origin"], "stored");
  const nlohmann::json discovered{{"path", (preferred / "Ombrino").string()}, {"origin", "discovered"}};
  EXPECT_EQ(json["oneDriveFolder"], discovered);
  EXPECT_EQ(json["outbox"], discovered);
  EXPECT_EQ(json["watchFolder"], discovered);
  EXPECT_EQ(json["syncRoots"],
            (nlohmann::json{preferred.string(), (home / "Library" / "CloudStorage" / "OneDrive-Acme").string()}));
  EXPECT_FALSE(fs::exists(preferred / "Ombrino"));

  auto chosen = home / "My OneDrive";
  fs::create_directories(chosen);
  // Storing a folder switches the outbox and the OneDrive folder to origin stored. The text form
  // then marks the outbox as the OneDrive folder.
  TransportSettings::setOneDriveFolder(chosen, *store);
  auto text = run("settings");
  EXPECT_THAT(text.out, HasSubstr("Output folder:   " + chosen.string() + " (stored, the OneDrive folder)\n"));
  EXPECT_THAT(text.out, HasSubstr("OneDrive folder: " + chosen.string() + " (stored)\n"));
}

TEST_F(SettingsCommand, UnknownOptionsAreRefused) {
  // An unknown option must make the command exit with an error and print nothing on standard
  // output.
  auto result = run("settings --root /tmp");
  EXPECT_NE(result.exitCode, 0);
  EXPECT_TRUE(result.out.empty());
}
