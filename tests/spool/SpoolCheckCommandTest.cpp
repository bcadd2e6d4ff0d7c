#include "core/spool/SpoolStore.hpp"
#include "tests/spool/SpoolTestSupport.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

struct Run {
  int status;
  std::string out;
};

// Runs the installed command line with a private HOME, so the user's folders stay out of it.
Run runOmbrino(const TempDir& home, const std::string& arguments, bool withStderr = false) {
  // A command that blocks is stopped (status 124) rather than hanging the suite.
  std::string command = "HOME='" + home.path().string() + "' XDG_DATA_HOME= XDG_CONFIG_HOME= timeout 30 '" +
                        test::ombrinoExecutable().string() + "' " + arguments + (withStderr ? " 2>&1" : " 2>/dev/null");
  FILE* pipe = ::popen(command.c_str(), "r");
  Run run{-1, ""};
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) run.out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const Instant someTime = std::chrono::sys_days{std::chrono::year{2026} / 9 / 1} + std::chrono::hours(8);

} // namespace

TEST(SpoolCheckCommand, ReportsTheRepairsOfADamagedSpool) {
  TempDir home;
  const auto root = home / "storage";
  LinuxFileSystem fileSystem;
  AppSupportPaths paths(root, root, root, fileSystem);
  const auto png = makePng(32, 24);

  // An open session that lost one PNG and gained an orphan.
  auto openID = Uuid::random();
  auto folder = paths.sessionDirectory(openID);
  fs::create_directories(folder);
  Capture kept{Uuid::random(), 1, "001-AAAAAAAA.png", 32, 24, 2.0, someTime};
  Capture lost{Uuid::random(), 2, "002-BBBBBBBB.png", 32, 24, 2.0, someTime};
  writeFile(folder / "session.json",
            encodeManifest({openID, someTime, SessionState::open, {kept, lost}, std::nullopt}));
  writeFile(folder / kept.fileName, png);
  writeFile(folder / "003-CCCCCCCC.png", png);
  // A sent session whose manifest was damaged.
  auto sentID = Uuid::random();
  fs::create_directories(paths.archiveDirectory(sentID));
  writeFile(paths.archiveDirectory(sentID) / "session.json", "{\"id\": 7");
  writeFile(paths.archiveDirectory(sentID) / "001-DDDDDDDD.png", png);

  // With stderr too: each repair is told once, not also by the log.
  auto run = runOmbrino(home, "spool check --archived --root '" + root.string() + "'", true);
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string reconciled = "Reconciled session " + openID.text();
  EXPECT_EQ(run.out.find(reconciled), run.out.rfind(reconciled)) << run.out;
  for (const auto& piece :
       {"Reconciled session " + openID.text() + ": dropped 1 missing PNG(s), recovered 1 orphan(s).",
        "Rebuilt manifest for " + sentID.text() + " from 1 recovered PNG(s).",
        "Rebuilt an archived session " + sentID.text(), "Open session:\n  " + openID.text(),
        std::string("003-CCCCCCCC.png  32x24 at 1x"), std::string("Archived sessions: 1")})
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\nin:\n" << run.out;

  // Everything is repaired now; JSON shows the same session with nothing left to do.
  run = runOmbrino(home, "spool check --json --root '" + root.string() + "'");
  EXPECT_EQ(run.status, 0);
  auto json = nlohmann::json::parse(run.out);
  EXPECT_EQ(json["repairs"], nlohmann::json::array());
  EXPECT_EQ(json["openSession"]["id"], openID.text());
  EXPECT_EQ(json["openSession"]["captures"].size(), 2u);
  EXPECT_FALSE(json.contains("archivedSessions"));
  EXPECT_FALSE(fs::exists(home / ".local"));
}

TEST(SpoolCheckCommand, AnUnusableSpoolFailsWithTheReason) {
  TempDir home;
  const auto root = home / "storage";
  LinuxFileSystem fileSystem;
  AppSupportPaths paths(root, root, root, fileSystem);
  auto id = Uuid::random();
  auto folder = paths.sessionDirectory(id);
  fs::create_directories(folder);
  writeFile(folder / "session.json", encodeManifest({id, someTime, SessionState::archived, {}, "sent.pdf"}));
  // A file in the archive under the session's name blocks the interrupted move.
  writeFile(paths.archiveDirectory(id), "in the way");

  auto run = runOmbrino(home, "spool check --root '" + root.string() + "'", true);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("ombrino: the spool cannot be opened: could not complete an interrupted archive move: " +
                         std::string(std::strerror(ENOTDIR))),
            std::string::npos)
      << run.out;
  EXPECT_TRUE(fs::exists(folder / "session.json"));
}

// FIFOs named like a capture or a manifest once kept the spool's opening waiting in
// open() forever. Each is unreadable at once, logged, and left on disk.
TEST(SpoolCheckCommand, FifosNamedLikeSpoolFilesAreUnreadableAtOnce) {
  TempDir home;
  const auto root = home / "storage";
  LinuxFileSystem fileSystem;
  const AppSupportPaths paths(root, root, root, fileSystem);
  const auto id = Uuid::random();
  const auto folder = paths.sessionDirectory(id);
  fs::create_directories(folder);
  writeFile(folder / "001-AAAAAAAA.png", makePng(32, 24));
  for (const char* name : {"session.json", "002-0A1B2C3D.png"}) ASSERT_EQ(::mkfifo((folder / name).c_str(), 0644), 0);

  const auto run = runOmbrino(home, "spool check --root '" + root.string() + "'", true);
  EXPECT_EQ(run.status, 0) << run.out;
  for (const auto& piece :
       {"Could not decode PNG at " + (folder / "002-0A1B2C3D.png").string() +
            " while rebuilding the manifest; leaving it on disk.",
        "Rebuilt manifest for " + id.text() + " from 1 recovered PNG(s).", std::string("001-AAAAAAAA.png  32x24")})
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\nin:\n" << run.out;
  EXPECT_TRUE(fs::is_fifo(folder / "002-0A1B2C3D.png"));
  const auto names = entryNames(folder);
  EXPECT_TRUE(std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return name.starts_with("session.json.corrupt-") && fs::is_fifo(folder / name);
  })) << "the unreadable manifest is set aside, not deleted";
}
