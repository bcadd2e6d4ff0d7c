/*
 * Drives UpdateChecker end to end against a loopback http.server and file URLs, using bundles
 * signed by the test PKI. SetUpTestSuite zips three 1.5.0 payloads once and starts the server.
 * Each test fills an UpdateCheckerSetup whose environment lookup reads a per-test map, whose
 * terminate hook only counts calls, and whose current version is 1.4.2. Tests wait on checkNow
 * with QCoro::waitFor, then read statusMessage, availableUpdate, the staging paths and
 * lastFailureReason, or call install and revert on bundles under the test's TempDir. The last
 * tests cover BundleVersions::packageManaged and BundleInfo on their own.
 */
#include "app/update/UpdateChecker.hpp"
#include "app/updateproxy/BundleInfo.hpp"
#include "app/updateproxy/BundleVersions.hpp"
#include "core/base/ApplicationIdentifier.hpp"
#include "core/base/DubaiTime.hpp"
#include "platform/linux/BundleFiles.hpp"
#include "tests/support/FakeDefaultsStore.hpp"
#include "tests/update/LoopbackServer.hpp"
#include "tests/update/UpdateFixtures.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

// This creates one QCoreApplication on first call and keeps it for the whole process. Qt allows
// only one, and argc and argv are static because the application keeps references to them for its
// lifetime.
QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "update_checker_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  return app;
}

// Runs a nested event loop for ms milliseconds so timers and network replies are delivered while
// the test waits.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

std::string fileURL(const fs::path& path) { return "file://" + path.string(); }

// Builds the feed JSON by plain concatenation. extra is inserted before the closing brace and has
// to start with a comma, as in ,"notes":"Faster sends".
std::string feed(const std::string& version, const std::string& zipURL, const std::string& sha256,
                 const std::string& extra = "") {
  return R"({"version":")" + version + R"(","zipURL":")" + zipURL + R"(","sha256":")" + sha256 + "\"" + extra + "}";
}

class UpdateCheckerTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The Qt application is created before anything else in the suite touches Qt.
    application();
    pki = &TestPki::shared();
    // shared and server are heap objects freed in TearDownTestSuite, so the zips and the server
    // last across every test in the suite.
    shared = new TempDir;
    auto www = shared->path() / "www";
    fs::create_directories(www / "feeds");
    // Zips: a good 1.5.0 (team A), one from team B, one without executable.
    auto build = [&](const std::string& name, const TestPki::Signer& signer, bool withExecutable) {
      auto payload = shared->path() / ("payload-" + name);
      // Each payload places the bundle one folder deep, which is why staged paths end in
      // extracted/Ombrino-1.5.0/Ombrino.app.
      makeBundle(payload / "Ombrino-1.5.0/Ombrino.app", "1.5.0");
      if (!withExecutable) fs::remove(payload / "Ombrino-1.5.0/Ombrino.app/Contents/MacOS/Kobalune");
      signWith(payload / "Ombrino-1.5.0/Ombrino.app", signer);
      zipFolder(payload, www / (name + ".zip"));
      // Returns the digest of the zip exactly as the server will send it, for use as the feed's
      // sha256.
      return sha256Hex(readFile(www / (name + ".zip")));
    };
    goodSum = build("good", pki->teamA, true);
    teamBSum = build("teamB", pki->teamB, true);
    noExecutableSum = build("noexec", pki->teamA, false);
    // The server serves www, including feed files written into it later by serveFeed.
    server = new LoopbackServer(www);
  }
  static void TearDownTestSuite() {
    delete server;
    delete shared;
  }

  void SetUp() override {
    // Both test teams are accepted by default; tests that narrow the list restore it afterwards.
    environment["OMBRINO_ALLOWED_TEAMS"] = "AAAAAAAAA1, BBBBBBBBB2";
    setup.defaults = &defaults;
    // The lookup reads the map at call time, so changes to environment made after a checker is
    // built still reach that checker.
    setup.environment = [this](const char* name) -> std::optional<std::string> {
      auto it = environment.find(name);
      return it == environment.end() ? std::nullopt : std::optional(it->second);
    };
    // Staging folders go under the per-test dir/tmp, which stagings() lists.
    setup.temporaryFolder = dir / "tmp";
    setup.trustAnchors = pki->trustedRoot;
    // Termination is counted instead of performed, so tests can assert how many times it was
    // requested.
    setup.terminate = [this] { ++terminations; };
    setup.currentVersion = [] { return std::string("1.4.2"); };
  }

  // Serves a feed over loopback and points the environment at it.
  void serveFeed(const std::string& text) {
    // The static counter gives every call a new name over the whole run (feed1.json, feed2.json,
    // ...), so a feed is never served under a name used before.
    static int n = 0;
    auto name = "feed" + std::to_string(++n) + ".json";
    writeFile(shared->path() / "www" / name, text);
    environment["OMBRINO_APPCAST_URL"] = server->url(name);
  }

  std::vector<fs::path> stagings() {
    std::vector<fs::path> found;
    std::error_code ec;
    // The error_code overload keeps a missing tmp folder from throwing and yields an empty list.
    for (const auto& e : fs::directory_iterator(dir / "tmp", ec)) found.push_back(e.path());
    return found;
  }

  static const TestPki* pki;
  static TempDir* shared;
  static LoopbackServer* server;
  static std::string goodSum, teamBSum, noExecutableSum;

  TempDir dir;
  FakeDefaultsStore defaults;
  std::map<std::string, std::string> environment;
  UpdateCheckerSetup setup;
  int terminations = 0;
};

// Out-of-class definitions for the static members shared across the suite.
const TestPki* UpdateCheckerTest::pki = nullptr;
TempDir* UpdateCheckerTest::shared = nullptr;
LoopbackServer* UpdateCheckerTest::server = nullptr;
std::string UpdateCheckerTest::goodSum, UpdateCheckerTest::teamBSum, UpdateCheckerTest::noExecutableSum;

} // namespace

TEST_F(UpdateCheckerTest, UpToDateFeedGivesTheCheckedMessageOnlyForManualChecks) {
  // The feed's version equals the current 1.4.2, so nothing is offered.
  serveFeed(feed("1.4.2", server->url("good.zip"), goodSum));
  UpdateChecker checker(setup);
  int checked = 0;
  std::vector<bool> checking;
  checker.onChecked = [&] { ++checked; };
  checker.onCheckingChanged = [&](bool on) { checking.push_back(on); };
  QCoro::waitFor(checker.checkNow(true));
  ASSERT_TRUE(checker.lastCheckedAt());
  EXPECT_EQ(checker.statusMessage(),
            "Ombrino 1.4.2 is up to date, checked " + DubaiTime::checkTime(*checker.lastCheckedAt()));
  EXPECT_EQ(checker.availableUpdate(), std::nullopt);
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(checking, (std::vector<bool>{true, false}));
  // An automatic check leaves no message, clearing the one the manual check set.
  QCoro::waitFor(checker.checkNow(false));
  EXPECT_EQ(checker.statusMessage(), std::nullopt);
  EXPECT_FALSE(checker.isCheckingNow());
}

TEST_F(UpdateCheckerTest, NewerVersionIsDownloadedVerifiedAndStaged) {
  struct Case {
    const char* name;
    std::string zip;
    std::string sha256;
    bool manual;
    std::optional<std::string> message;
    bool staged;
  };
  std::string upper;
  // The served digest is upper-cased. Together with the escaped \n below, which JSON reads as a
  // newline, this means the checksum from the feed must be accepted regardless of case and
  // trailing line break.
  for (char c : goodSum) upper += char(std::toupper(static_cast<unsigned char>(c)));
  // "checksum mismatch" pairs good.zip with team B's digest. "team outside the set" serves a
  // correctly summed team B zip while only team A is allowed.
  std::vector<Case> cases{
      {"manual", "good.zip", goodSum, true, "Update to 1.5.0 is ready", true},
      {"automatic", "good.zip", goodSum, false, std::nullopt, true},
      {"upper-case checksum with a line break", "good.zip", upper + "\\n", true, "Update to 1.5.0 is ready", true},
      {"checksum mismatch", "good.zip", teamBSum, false, "Update file failed the checksum — not installed.", false},
      {"team outside the set", "teamB.zip", teamBSum, true, "Update is not signed by Plovik — not installed.", false},
      {"missing executable", "noexec.zip", noExecutableSum, true, "The update could not be prepared.", false},
      {"zip answered 404", "absent.zip", goodSum, true, "The update could not be prepared.", false},
  };
  for (const auto& c : cases) {
    // Narrowed with extra spaces and an empty item, so list parsing must trim and skip empties and
    // still keep team A. It is restored at the end of each iteration.
    if (std::string(c.name) == "team outside the set") environment["OMBRINO_ALLOWED_TEAMS"] = " AAAAAAAAA1 ,, ";
    serveFeed(feed("1.5.0", server->url(c.zip), c.sha256, R"(,"notes":"Faster sends")"));
    UpdateChecker checker(setup);
    QCoro::waitFor(checker.checkNow(c.manual));
    EXPECT_EQ(checker.statusMessage(), c.message) << c.name << ": " << checker.lastFailureReason();
    if (c.staged) {
      EXPECT_EQ(checker.availableUpdate(), (AvailableUpdate{"1.5.0", "Faster sends"})) << c.name;
      ASSERT_TRUE(checker.stagedAppURL()) << c.name;
      EXPECT_EQ(*checker.stagedAppURL(), *checker.stagingDirectory() / "extracted/Ombrino-1.5.0/Ombrino.app");
      EXPECT_EQ(checker.stagingDirectory()->parent_path(), dir / "tmp");
      EXPECT_EQ(versionOf(*checker.stagedAppURL()), "1.5.0");
      // Discarding removes the staging folder, so the emptiness check below also holds for
      // successful cases.
      checker.discardStaging();
    } else {
      EXPECT_EQ(checker.availableUpdate(), std::nullopt) << c.name;
      EXPECT_EQ(checker.stagedAppURL(), std::nullopt) << c.name;
    }
    EXPECT_TRUE(stagings().empty()) << c.name; // a failure leaves nothing behind
    environment["OMBRINO_ALLOWED_TEAMS"] = "AAAAAAAAA1, BBBBBBBBB2";
  }
}

TEST_F(UpdateCheckerTest, UnreadableFeedsKeepAnEarlierOffer) {
  UpdateChecker checker(setup);
  serveFeed(feed("1.5.0", server->url("good.zip"), goodSum));
  // An offer is staged first so the failing checks below have something to keep.
  QCoro::waitFor(checker.checkNow(false));
  ASSERT_TRUE(checker.stagedAppURL());
  auto staged = *checker.stagedAppURL();
  // Truncated JSON, a feed with no zipURL, and a JSON array each fail the check. The earlier offer
  // and staged bundle remain, with empty notes because the first feed had none.
  for (const char* text : {"{\"version\": ", R"({"version":"1.6.0","sha256":"ab"})", "[]"}) {
    serveFeed(text);
    QCoro::waitFor(checker.checkNow(false));
    EXPECT_EQ(checker.statusMessage(), "Could not check for updates.") << text;
    EXPECT_EQ(checker.availableUpdate(), (AvailableUpdate{"1.5.0", ""})) << text;
    EXPECT_EQ(checker.stagedAppURL(), staged);
  }
  // The server answers this missing file with a 404, which shows up in lastFailureReason.
  environment["OMBRINO_APPCAST_URL"] = server->url("missing.json");
  QCoro::waitFor(checker.checkNow(true));
  EXPECT_EQ(checker.statusMessage(), "Could not check for updates.");
  EXPECT_EQ(checker.lastFailureReason(), "HTTP status 404");
  EXPECT_EQ(checker.stagedAppURL(), staged);
  EXPECT_TRUE(fs::exists(staged));
}

TEST_F(UpdateCheckerTest, FileURLsAreReadFromDiskAndRedirectsAreFollowed) {
  auto www = shared->path() / "www";
  // A feed read from a file may name a zip that is also a file.
  writeFile(dir / "feed.json", feed("1.5.0", fileURL(www / "good.zip"), goodSum));
  environment["OMBRINO_APPCAST_URL"] = fileURL(dir / "feed.json");
  UpdateChecker checker(setup);
  QCoro::waitFor(checker.checkNow(true));
  EXPECT_EQ(checker.statusMessage(), "Update to 1.5.0 is ready") << checker.lastFailureReason();

  environment["OMBRINO_APPCAST_URL"] = fileURL(dir / "absent.json");
  QCoro::waitFor(checker.checkNow(true));
  EXPECT_EQ(checker.statusMessage(), "Could not check for updates.");

  // The server answers a folder without its trailing slash with a redirect.
  writeFile(www / "feeds/index.html", feed("1.4.2", server->url("good.zip"), goodSum));
  // Requesting feeds without a slash makes the server redirect to feeds/, which serves index.html.
  // The check only reaches the 1.4.2 feed if it follows that redirect.
  environment["OMBRINO_APPCAST_URL"] = server->url("feeds");
  QCoro::waitFor(checker.checkNow(true));
  // A prefix check, because the message ends with the check time.
  EXPECT_EQ(checker.statusMessage().value_or("").rfind("Ombrino 1.4.2 is up to date", 0), 0u)
      << checker.lastFailureReason();
}

// What a feed may make the application read: a local file only when the feed itself
// came from one, a regular file only, and nothing beyond the size limits.
TEST_F(UpdateCheckerTest, DownloadsStayWithinWhatTheFeedMayAsk) {
  auto www = shared->path() / "www";
  auto fifo = dir / "fifo";
  // Reading a FIFO that has no writer blocks, so a checker that opened it would hang instead of
  // failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    bool localFeed;
    std::string zipURL;
    std::int64_t maxFeedBytes, maxDownloadBytes;
    std::string message;
    std::string reason; // part of lastFailureReason
  };
  // 1 MiB is larger than any feed or zip here, so only the limit under test can trigger.
  const std::int64_t big = std::int64_t(1) << 20;
  // The local cases write the feed to a file and the remote ones serve it. The last case, with an
  // empty zipURL, makes the feed URL itself point at the FIFO.
  std::vector<Case> cases{
      {"remote feed naming a local zip", false, fileURL(www / "good.zip"), big, big,
       "The update could not be prepared.", "names a local file"},
      {"local feed naming a local zip", true, fileURL(www / "good.zip"), big, big, "Update to 1.5.0 is ready", ""},
      {"local feed naming a FIFO", true, fileURL(fifo), big, big, "The update could not be prepared.",
       "not a regular file"},
      {"local feed naming a device", true, "file:///dev/zero", big, big, "The update could not be prepared.",
       "not a regular file"},
      {"local zip beyond the limit", true, fileURL(www / "good.zip"), big, 1000, "The update could not be prepared.",
       "larger than 1000 bytes"},
      {"downloaded zip beyond the limit", false, server->url("good.zip"), big, 1000,
       "The update could not be prepared.", "larger than 1000 bytes"},
      {"remote feed beyond the limit", false, server->url("good.zip"), 20, big, "Could not check for updates.",
       "larger than 20 bytes"},
      {"local feed beyond the limit", true, server->url("good.zip"), 20, big, "Could not check for updates.",
       "larger than 20 bytes"},
      {"local feed that is a FIFO", true, "", big, big, "Could not check for updates.", "not a regular file"},
  };
  for (const auto& c : cases) {
    auto text = feed("1.5.0", c.zipURL, goodSum);
    if (c.zipURL.empty()) {
      environment["OMBRINO_APPCAST_URL"] = fileURL(fifo);
    } else if (c.localFeed) {
      writeFile(dir / "feed.json", text);
      environment["OMBRINO_APPCAST_URL"] = fileURL(dir / "feed.json");
    } else {
      serveFeed(text);
    }
    // setup is changed before each new checker is built, so every case starts from its own limits.
    setup.maxFeedBytes = c.maxFeedBytes;
    setup.maxDownloadBytes = c.maxDownloadBytes;
    UpdateChecker checker(setup);
    QCoro::waitFor(checker.checkNow(true));
    EXPECT_EQ(checker.statusMessage(), c.message) << c.name << ": " << checker.lastFailureReason();
    // An empty expected reason is found in any text, so success cases are judged by the staging
    // check below.
    EXPECT_NE(checker.lastFailureReason().find(c.reason), std::string::npos)
        << c.name << ": " << checker.lastFailureReason();
    // A bundle is staged exactly when no failure reason is expected.
    EXPECT_EQ(checker.stagedAppURL().has_value(), c.reason.empty()) << c.name;
    checker.discardStaging();
  }
}

TEST_F(UpdateCheckerTest, FeedURLResolution) {
  FakeDefaultsStore store;
  std::map<std::string, std::string> env;
  Environment lookup = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional(it->second);
  };
  // Resolution order as shown below: a usable environment value wins over the stored default,
  // which wins over the built-in default.
  auto resolved = [&] { return UpdateChecker::resolvedAppcastURL(&store, lookup).toString().toStdString(); };
  EXPECT_EQ(resolved(), UpdateChecker::defaultAppcastURL);
  EXPECT_EQ(std::string(UpdateChecker::defaultAppcastURL).rfind("https://", 0), 0u);
  store.setText(defaultsKey(".appcastURL"), "https://example.com/feed/appcast.json");
  EXPECT_EQ(resolved(), "https://example.com/feed/appcast.json");
  // Both an empty value and an unparsable one are ignored, and the stored URL is used instead.
  env["OMBRINO_APPCAST_URL"] = "";
  EXPECT_EQ(resolved(), "https://example.com/feed/appcast.json");
  env["OMBRINO_APPCAST_URL"] = "not a url";
  EXPECT_EQ(resolved(), "https://example.com/feed/appcast.json");
  env["OMBRINO_APPCAST_URL"] = "file:///srv/appcast.json";
  EXPECT_EQ(resolved(), "file:///srv/appcast.json");
  env.clear();
  // A stored value that is not a usable URL falls back to the built-in default.
  store.setText(defaultsKey(".appcastURL"), "::bad");
  EXPECT_EQ(resolved(), UpdateChecker::defaultAppcastURL);
}

TEST_F(UpdateCheckerTest, OverlappingChecksRunOnce) {
  serveFeed(feed("1.4.2", server->url("good.zip"), goodSum));
  UpdateChecker checker(setup);
  int checked = 0;
  checker.onChecked = [&] { ++checked; };
  auto first = checker.checkNow(true);
  EXPECT_TRUE(checker.isCheckingNow());
  // While the first check runs, a second call returns an already finished coroutine without
  // starting another check, so onChecked fires once.
  auto second = checker.checkNow(true);
  EXPECT_TRUE(second.isReady());
  QCoro::waitFor(first);
  EXPECT_EQ(checked, 1);
}

TEST_F(UpdateCheckerTest, ScheduleChecksAfterTheDelayThenRepeatedly) {
  EXPECT_EQ(UpdateCheckerSetup{}.firstCheckDelay, std::chrono::seconds(10));
  EXPECT_EQ(UpdateCheckerSetup{}.checkInterval, std::chrono::hours(6));
  serveFeed(feed("1.4.2", server->url("good.zip"), goodSum));
  setup.firstCheckDelay = std::chrono::milliseconds(100);
  setup.checkInterval = std::chrono::milliseconds(1500);
  UpdateChecker checker(setup);
  int checked = 0;
  checker.onChecked = [&] { ++checked; };
  // The first check is due at 100 ms: none has run by 50 ms and one has by 950 ms. With a 1500 ms
  // interval the next is due near 1600 ms, so by about 2150 ms at least two have run.
  checker.startSchedule();
  spin(50);
  EXPECT_EQ(checked, 0);
  spin(900);
  EXPECT_EQ(checked, 1);
  spin(1200);
  EXPECT_GE(checked, 2);
  EXPECT_EQ(checker.statusMessage(), std::nullopt); // automatic checks stay quiet
}

TEST_F(UpdateCheckerTest, InstallRevertAndTheirFailures) {
  // The default target is derived from HOME.
  EXPECT_EQ(UpdateChecker::defaultInstallTarget(), fs::path(std::getenv("HOME")) / "Applications/Ombrino.app");
  auto target = dir / "home/Applications/Ombrino.app";
  UpdateChecker checker(setup);
  std::vector<std::optional<std::string>> messages;
  checker.onChecked = [&] { messages.push_back(checker.statusMessage()); };

  // With nothing staged and no previous bundle, both calls only report why.
  checker.installStaged(target);
  EXPECT_EQ(messages.back(), "No update is staged.");
  checker.revertToPrevious(target);
  EXPECT_EQ(messages.back(), "No previous version to revert to.");

  // A signed 1.4.2 is installed first so that it can serve as the verified previous version after
  // the update.
  makeBundle(target, "1.4.2");
  signWith(target, pki->teamA);
  serveFeed(feed("1.5.0", server->url("good.zip"), goodSum));
  QCoro::waitFor(checker.checkNow(true));
  ASSERT_TRUE(checker.stagedAppURL()) << checker.lastFailureReason();
  auto staging = *checker.stagingDirectory();

  // The old bundle is kept as the previous version, as previousVersion's 1.4.2 shows, and the
  // staging folder is removed.
  checker.installStaged(target);
  EXPECT_EQ(terminations, 1) << checker.lastFailureReason();
  EXPECT_EQ(versionOf(target), "1.5.0");
  EXPECT_EQ(checker.previousVersion(target), "1.4.2");
  EXPECT_EQ(checker.availableUpdate(), std::nullopt);
  EXPECT_EQ(checker.stagedAppURL(), std::nullopt);
  EXPECT_FALSE(fs::exists(staging));

  // Revert swaps the installed and previous bundles, so a second revert swaps them back to 1.5.0.
  checker.revertToPrevious(target);
  EXPECT_EQ(terminations, 2);
  EXPECT_EQ(versionOf(target), "1.4.2");
  EXPECT_EQ(checker.previousVersion(target), "1.5.0");
  checker.revertToPrevious(target);
  EXPECT_EQ(terminations, 3);
  EXPECT_EQ(versionOf(target), "1.5.0");

  // A previous bundle that no longer verifies is left where it is.
  writeFile(dir / "home/Applications/Ombrino.app.previous/Contents/Resources/version.txt", "tampered");
  // The previous copy was tampered with, so revert changes nothing and requests no termination.
  checker.revertToPrevious(target);
  EXPECT_EQ(messages.back(), "The previous version failed verification and was not restored.");
  EXPECT_EQ(versionOf(target), "1.5.0");
  EXPECT_EQ(terminations, 3);
}

// The package manager owns a packaged install: a newer build is shown with where to get it,
// nothing is downloaded, and install and revert change nothing and say why.
TEST_F(UpdateCheckerTest, APackagedInstallShowsTheUpdateAndLeavesInstallingToThePackageManager) {
  setup.packageManaged = true;
  auto target = dir / "home/Applications/Ombrino.app";
  makeBundle(target, "1.4.2");
  // A signed previous bundle exists, yet previousVersion gives nullopt, so a packaged install
  // reports no previous version.
  makeBundle(dir / "home/Applications/Ombrino.app.previous", "1.4.1");
  signWith(dir / "home/Applications/Ombrino.app.previous", pki->teamA);
  UpdateChecker checker(setup);
  std::vector<std::optional<std::string>> messages;
  checker.onChecked = [&] { messages.push_back(checker.statusMessage()); };

  serveFeed(feed("1.5.0", server->url("good.zip"), goodSum));
  // Both automatic and manual checks produce the message here, unlike normal automatic checks,
  // which stay quiet.
  for (bool manual : {false, true}) {
    QCoro::waitFor(checker.checkNow(manual));
    EXPECT_EQ(checker.availableUpdate(), (AvailableUpdate{"1.5.0", ""}));
    EXPECT_EQ(messages.back(), "Update to 1.5.0 is available — install it with the package manager.");
    EXPECT_EQ(checker.stagedAppURL(), std::nullopt);
    EXPECT_TRUE(stagings().empty());
  }
  EXPECT_EQ(checker.previousVersion(target), std::nullopt);
  checker.installStaged(target);
  EXPECT_EQ(messages.back(), "Ombrino was installed by the package manager — update it there.");
  checker.revertToPrevious(target);
  EXPECT_EQ(messages.back(), "Ombrino was installed by the package manager — update it there.");
  EXPECT_EQ(versionOf(target), "1.4.2");
  EXPECT_EQ(terminations, 0);
  EXPECT_EQ(checker.availableUpdate(), (AvailableUpdate{"1.5.0", ""})); // still shown
}

TEST(BundleVersions, APackagedProgramIsTheOneInTheInstalledFolder) {
  const struct {
    const char* executable;
    bool packaged;
  } cases[] = {
      {"/usr/lib/x86_64-linux-gnu/ombrino/ombrino-app", true},
      {"/home/u/.local/share/ombrino/Ombrino.app/Contents/MacOS/ombrino-app", false},
      {"/usr/lib/x86_64-linux-gnu/ombrino/sub/ombrino-app", false},
      {"/home/u/src/ombrino/build/app/ombrino-app", false},
      {"", false},
  };
  // The installed folder is given with a "/./" segment, so the comparison has to normalise it.
  // Only an executable directly in that folder counts; one in a subfolder does not, and neither
  // does an empty path.
  for (const auto& c : cases)
    EXPECT_EQ(BundleVersions::packageManaged(c.executable, "/usr/lib/x86_64-linux-gnu/./ombrino"), c.packaged)
        << c.executable;
}

// With the installed bundle gone, the verified previous one is restored and relaunched.
TEST_F(UpdateCheckerTest, RevertWithTheInstalledBundleGoneRestoresThePrevious) {
  auto target = dir / "apps/Ombrino.app";
  makeBundle(dir / "apps/Ombrino.app.previous", "1.4.1");
  signWith(dir / "apps/Ombrino.app.previous", pki->teamA);
  UpdateChecker checker(setup);
  std::optional<std::string> message;
  checker.onChecked = [&] { message = checker.statusMessage(); };
  // With no installed bundle, revert restores the previous one without a status message.
  // Afterwards there is no previous version, because nothing was there to move aside.
  checker.revertToPrevious(target);
  EXPECT_EQ(message, std::nullopt);
  EXPECT_EQ(terminations, 1) << checker.lastFailureReason();
  EXPECT_EQ(versionOf(target), "1.4.1");
  EXPECT_EQ(checker.previousVersion(target), std::nullopt);
}

TEST_F(UpdateCheckerTest, InstallFailuresKeepTheStaging) {
  UpdateChecker checker(setup);
  std::optional<std::string> message;
  checker.onChecked = [&] { message = checker.statusMessage(); };
  serveFeed(feed("1.5.0", server->url("good.zip"), goodSum));
  QCoro::waitFor(checker.checkNow(true));
  ASSERT_TRUE(checker.stagedAppURL());

  // A regular file used as the parent folder makes creating the target fail, and the staged update
  // is kept.
  writeFile(dir / "file", "not a folder");
  checker.installStaged(dir / "file/Ombrino.app");
  EXPECT_EQ(message, "The update could not be installed.");
  EXPECT_TRUE(checker.stagedAppURL());

  // Trust withdrawn between staging and installation: installed, but reported.
  environment["OMBRINO_ALLOWED_TEAMS"] = "CCCCCCCCC3";
  // Only a team that matches neither signer is allowed. Install still happens, the installed copy
  // then fails verification, and no termination is requested.
  checker.installStaged(dir / "apps/Ombrino.app");
  EXPECT_EQ(message, "The update was installed but failed verification.");
  EXPECT_EQ(versionOf(dir / "apps/Ombrino.app"), "1.5.0");
  EXPECT_TRUE(checker.stagedAppURL());
  EXPECT_EQ(terminations, 0);
}

// A check that breaks down instead of refusing (a file error, no memory) must still
// end in the message, not escape into the event loop.
TEST_F(UpdateCheckerTest, VerificationThatThrowsEndsInTheFailureMessage) {
  auto target = dir / "apps/Ombrino.app";
  serveFeed(feed("1.5.0", server->url("good.zip"), goodSum));
  for (auto failure : {std::function<void()>([] {
                         throw fs::filesystem_error("cannot read", std::make_error_code(std::errc::io_error));
                       }),
                       std::function<void()>([] { throw std::bad_alloc(); })}) {
    fs::remove_all(dir / "apps");
    makeBundle(target, "1.4.2");
    makeBundle(dir / "apps/Ombrino.app.previous", "1.4.1");
    // The hook replaces bundle verification for both revert and install, and each thrown exception
    // must end in that operation's failure message.
    setup.verifyBundle = [&](const fs::path&, const SignatureRequirements&) { failure(); };
    UpdateChecker checker(setup);
    std::optional<std::string> message;
    checker.onChecked = [&] { message = checker.statusMessage(); };
    checker.revertToPrevious(target);
    EXPECT_EQ(message, "The previous version failed verification and was not restored.");
    EXPECT_EQ(versionOf(target), "1.4.2");
    QCoro::waitFor(checker.checkNow(false));
    // Staging succeeds even though the hook throws, so verification during the check does not go
    // through verifyBundle.
    ASSERT_TRUE(checker.stagedAppURL()) << checker.lastFailureReason();
    checker.installStaged(target);
    EXPECT_EQ(message, "The update was installed but failed verification.");
    EXPECT_EQ(versionOf(target), "1.5.0");
    EXPECT_EQ(terminations, 0);
  }
}

TEST(BundleInfo, ReadsTheShortVersionString) {
  TempDir dir;
  auto plist = dir / "Info.plist";
  auto version = [&](const std::string& body) {
    writeFile(plist, "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\"><dict>" +
                         body + "</dict></plist>");
    return BundleInfo::stringValue(plist, "CFBundleShortVersionString");
  };
  // The key inside the nested dict is skipped because only top-level keys count, and &amp; is
  // unescaped to &.
  EXPECT_EQ(version("<key>A</key><dict><key>CFBundleShortVersionString</key><string>no</string></dict>"
                    "<key>CFBundleShortVersionString</key><string>1.4.2 &amp; more</string>"),
            "1.4.2 & more");
  // A value that is not a string gives nullopt, as does a missing key or a missing file.
  EXPECT_EQ(version("<key>CFBundleShortVersionString</key><integer>3</integer>"), std::nullopt);
  EXPECT_EQ(version("<key>Other</key><string>1</string>"), std::nullopt);
  EXPECT_EQ(BundleInfo::stringValue(dir / "missing.plist", "CFBundleShortVersionString"), std::nullopt);
  // enclosingBundle walks up from Contents/MacOS to the .app folder, and gives nullopt for a path
  // not inside one.
  EXPECT_EQ(BundleInfo::enclosingBundle("/a/Ombrino.app/Contents/MacOS/Kobalune"), fs::path("/a/Ombrino.app"));
  EXPECT_EQ(BundleInfo::enclosingBundle("/usr/bin/ombrino"), std::nullopt);
}
