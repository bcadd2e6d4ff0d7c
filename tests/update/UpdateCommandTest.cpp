/*
 * Runs the built program as a child process and checks what `update check` prints, its exit status
 * and its stderr, against a local feed. SetUp builds a version 1.5.0 bundle signed by team A and
 * zips it. It writes a JSON feed that names the zip with its SHA-256, and stores the feed URL and
 * trust anchor in a settings file under a private config folder. run() points the child at that
 * config folder and a private temp folder through environment variables. Two further tests check
 * the build's own signed bundle and carry it through unpack, verification and install.
 */
#include "core/base/ApplicationIdentifier.hpp"
#include "core/update/UpdateCheckError.hpp"
#include "platform/linux/BundleFiles.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "platform/linux/UpdateInstaller.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/XvfbServer.hpp"
#include "tests/update/UpdateFixtures.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

// Result of one child run: the shell's exit status, stdout with the trailing exit marker cut off,
// and stderr read back from a file.
struct CommandRun {
  int status;
  std::string out, err;
};

class UpdateCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    const auto& pki = TestPki::shared();
    auto payload = dir / "payload";
    makeBundle(payload / "Ombrino.app", "1.5.0");
    // Signed with team A's certificate, whose OU is the one team run() allows through
    // OMBRINO_ALLOWED_TEAMS, so the check accepts the signature.
    signWith(payload / "Ombrino.app", pki.teamA);
    zipFolder(payload, dir / "update.zip");
    // The feed's sha256 is taken from the zip just written, so the zip must not be rebuilt after
    // this line or the digest no longer matches.
    writeFile(dir / "feed.json", R"({"version":"1.5.0","zipURL":"file://)" + (dir / "update.zip").string() +
                                     R"(","sha256":")" + sha256Hex(readFile(dir / "update.zip")) + "\"}");
    // Feed and trust anchors come from the settings file under a private config folder.
    JsonDefaultsStore defaults(JsonDefaultsStore::standardFile(dir / "config"));
    // Both values go into the store file under dir/config, which the child finds because run()
    // sets XDG_CONFIG_HOME to that folder.
    defaults.setText(defaultsKey(".appcastURL"), "file://" + (dir / "feed.json").string());
    defaults.setText(defaultsKey(".updateTrustAnchors"), pki.trustedRoot.string());
    fs::create_directories(dir / "tmp");
  }

  CommandRun run(const fs::path& executable, const std::string& arguments) {
    // `env -u` drops any inherited feed override so the settings file decides the feed; TMPDIR
    // keeps staging under the test folder.
    std::string env = "env -u OMBRINO_APPCAST_URL XDG_CONFIG_HOME='" + (dir / "config").string() + "' TMPDIR='" +
                      (dir / "tmp").string() + "' OMBRINO_ALLOWED_TEAMS=AAAAAAAAA1 ";
    CommandRun r;
    // stderr goes to a file and the shell appends "exit=<status>" to stdout, so one captured
    // string carries both the output and the status.
    r.out = commandOutput(env + "'" + executable.string() + "' " + arguments + " 2>'" + (dir / "err").string() +
                          "'; echo \"exit=$?\"");
    // rfind takes the last marker, so output that itself contains "exit=" is not misread; e.g.
    // "ready\nexit=0\n" gives at 6, status 0 and out "ready\n".
    auto at = r.out.rfind("exit=");
    r.status = std::stoi(r.out.substr(at + 5));
    r.out.resize(at);
    r.err = readFile(dir / "err");
    return r;
  }

  fs::path ombrino() const { return test::ombrinoExecutable(); }

  // Per-test folder holding the payload, zip, feed, config, temp folder and the captured stderr.
  TempDir dir;
};

} // namespace

TEST_F(UpdateCommandTest, StagesANewerBuildAndPrintsWhereItIs) {
  auto r = run(ombrino(), "update check");
  ASSERT_EQ(r.status, 0) << r.err;
  // rfind(prefix, 0) == 0 is a starts-with test: the staged folder must lie in the TMPDIR given in
  // run().
  auto prefix = "Update to 1.5.0 is ready\nStaged: " + (dir / "tmp").string() + "/kobalune-update-";
  ASSERT_EQ(r.out.rfind(prefix, 0), 0u) << r.out;
  // The staged path runs from just after "Staged: " (8 characters) to the end; pop_back drops the
  // final newline.
  auto staged = r.out.substr(r.out.find("Staged: ") + 8);
  staged.pop_back();
  EXPECT_EQ(versionOf(staged), "1.5.0");
  // HOME is the private home set by the fixtures, so an absent Applications folder there shows the
  // check staged without installing.
  EXPECT_FALSE(fs::exists(fs::path(getenv("HOME")) / "Applications")); // nothing installed

  // A second run in JSON form must report the same version, empty notes, and a staged path that
  // exists.
  nlohmann::json json = nlohmann::json::parse(run(ombrino(), "update check --json").out);
  EXPECT_EQ(json["statusMessage"], "Update to 1.5.0 is ready");
  EXPECT_EQ(json["availableUpdate"], (nlohmann::json{{"version", "1.5.0"}, {"notes", ""}}));
  EXPECT_TRUE(fs::exists(json["stagedAppURL"].get<std::string>()));
}

TEST_F(UpdateCommandTest, VersionComesFromTheRunningBundle) {
  auto bundle = dir / "installed/Ombrino.app";
  makeBundle(bundle, "1.5.0");
  // A copy of the built program becomes the bundle's main executable, next to its companion
  // program and update module. The current version then comes from this bundle's Info.plist, which
  // matches the feed's 1.5.0, so the check reports up to date and stages nothing.
  fs::copy_file(ombrino(), bundle / "Contents/MacOS/Kobalune", fs::copy_options::overwrite_existing);
  fs::copy_file(ombrino().parent_path() / "ombrino-app", bundle / "Contents/MacOS/ombrino-app");
  fs::copy_file(ombrino().parent_path() / "ombrino-update.so", bundle / "Contents/MacOS/ombrino-update.so");
  auto r = run(bundle / "Contents/MacOS/Kobalune", "update check --json");
  ASSERT_EQ(r.status, 0) << r.err;
  nlohmann::json json = nlohmann::json::parse(r.out);
  EXPECT_EQ(json["currentVersion"], "1.5.0");
  EXPECT_EQ(json["statusMessage"].get<std::string>().rfind("Ombrino 1.5.0 is up to date, checked ", 0), 0u);
  EXPECT_FALSE(json.contains("stagedAppURL"));
}

TEST_F(UpdateCommandTest, FailureGoesToStderrWithNonZeroExit) {
  fs::remove(dir / "feed.json");
  auto r = run(ombrino(), "update check");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Could not check for updates.\n");
  EXPECT_NE(r.err.find("ombrino: cannot read"), std::string::npos) << r.err;
}

// The program opens the updater's module only for the check; without it the check fails
// as one that could not reach its feed, with the loader's reason.
TEST_F(UpdateCommandTest, AMissingUpdateModuleFailsTheCheckWithTheLoadersReason) {
  fs::create_directories(dir / "bare");
  // Only the program and its companion are copied, so the update module beside them is missing.
  fs::copy_file(ombrino(), dir / "bare/ombrino");
  fs::copy_file(ombrino().parent_path() / "ombrino-app", dir / "bare/ombrino-app");
  auto r = run(dir / "bare/ombrino", "update check");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Could not check for updates.\n");
  // The message names the module path the program tried, followed by the loader's reason.
  EXPECT_EQ(r.err.rfind("ombrino: could not load " + (dir / "bare/ombrino-update.so").string() + ": ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;
}

// The build lays out and signs Ombrino.app with a development certificate made on the spot.
TEST(DevelopmentBundle, BuildProducesASignedBundle) {
  fs::path build = test::buildDirectory();
  // Identifier, the build's development team, and the root certificate the build generated.
  SignatureRequirements requirements{
      std::string(applicationIdentifier), {OMBRINO_DEV_TEAM}, build / "tools/dev-signing/root.pem"};
  EXPECT_NO_THROW(verifySignature(build / "Ombrino.app", requirements));
  EXPECT_TRUE(fs::exists(build / "Ombrino.app/Contents/MacOS/Kobalune"));
  EXPECT_TRUE(fs::exists(build / "Ombrino.app/Contents/MacOS/ombrino-app"));
  EXPECT_TRUE(fs::exists(build / "Ombrino.app/Contents/MacOS/ombrino-update.so"));
  std::string env = "OMBRINO_ALLOWED_TEAMS=" + std::string(OMBRINO_DEV_TEAM) + " ";
  // The signer tool, allowed the development team through the environment, must print exactly one
  // "valid" line for the bundle.
  EXPECT_EQ(commandOutput(env + "'" + (build / "tools/ombrino-bundle-signer").string() + "' --verify '" +
                          (build / "tools/dev-signing/root.pem").string() + "' '" + (build / "Ombrino.app").string() +
                          "'"),
            (build / "Ombrino.app").string() + ": valid\n");
}

// An update made of this build, modules included, goes through staging and installation
// and still verifies where it lands.
TEST(DevelopmentBundle, UnpacksInstallsAndVerifiesWithItsModules) {
  fs::path build = test::buildDirectory();
  SignatureRequirements requirements{
      std::string(applicationIdentifier), {OMBRINO_DEV_TEAM}, build / "tools/dev-signing/root.pem"};
  TempDir dir;
  fs::create_directories(dir / "payload");
  // copy_symlinks keeps links as links, so the zipped payload has the same tree the build signed.
  fs::copy(build / "Ombrino.app", dir / "payload/Ombrino.app",
           fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  zipFolder(dir / "payload", dir / "update.zip");
  fs::create_directories(dir / "staging");
  // unpackAndVerify returns the path of the unpacked bundle once its signature meets the
  // requirements; install then moves it into place.
  auto staged = UpdateInstaller::unpackAndVerify(dir / "staging", readFile(dir / "update.zip"), requirements);
  UpdateInstaller::install(staged, dir / "Applications/Ombrino.app");
  EXPECT_NO_THROW(verifySignature(dir / "Applications/Ombrino.app", requirements));
  const auto module = dir / "Applications/Ombrino.app/Contents/MacOS/ombrino-update.so";
  ASSERT_TRUE(fs::exists(module));
  // The owner execute bit of the module must survive zipping, unpacking and installing.
  EXPECT_NE(fs::status(module).permissions() & fs::perms::owner_exec, fs::perms::none);
}
