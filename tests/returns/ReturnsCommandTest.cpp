/*
 * Runs the built ombrino executable as a child process and checks its inspect, watch and returns
 * commands by their output, exit status and the files they leave. inspect is checked in plain and
 * --json form for one file and for several. watch is spawned on a folder with its stdout sent to a
 * file, fed a new PDF and stopped with SIGINT. returns then lists what watch recorded under the
 * same --root. The last test checks that returns, given a damaged ledger, fails without changing
 * it.
 */
#include "tests/returns/TestPdfs.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// posix_spawn is passed this so the child inherits the test's environment.
extern char** environ;

namespace ombrino {
namespace {

using namespace std::chrono_literals;
using test::annot;
using test::TempDir;
using test::TestPdf;
namespace fs = std::filesystem;

std::string ombrino() { return test::ombrinoExecutable().string(); }

// Single quotes keep each path a single shell word.
std::string shellQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Three pages, the fixed session as Subject and a highlight on page 2; the composer's Creator is
// kept, so the file counts as the app's own.
TestPdf marked() {
  return TestPdf()
      .withPages(3)
      .withSubject("0f8fad5b-d9cb-469f-a165-70867728950e")
      .withAnnotations({{2, {annot("/Highlight")}}});
}

TEST(ReturnsCommand, InspectTellsOursPagesSessionAndMarks) {
  TempDir dir;
  test::writePdf(dir / "review.pdf", marked());
  auto text = test::commandOutput(ombrino() + " inspect " + shellQuoted(dir / "review.pdf"));
  EXPECT_NE(text.find("Ombrino PDF:  yes"), std::string::npos) << text;
  EXPECT_NE(text.find("pages:        3"), std::string::npos) << text;
  EXPECT_NE(text.find("session:      0F8FAD5B-D9CB-469F-A165-70867728950E"), std::string::npos) << text;
  EXPECT_NE(text.find("marked pages: 2"), std::string::npos) << text;

  auto json =
      nlohmann::json::parse(test::commandOutput(ombrino() + " inspect --json " + shellQuoted(dir / "review.pdf")));
  EXPECT_EQ(json["isKobaluneDocument"], true);
  EXPECT_EQ(json["pageCount"], 3);
  EXPECT_EQ(json["annotatedPages"], nlohmann::json::array({2}));
  EXPECT_EQ(json["fileURL"], "file://" + (dir / "review.pdf").string());

  test::writeFile(dir / "notes.pdf", "just text");
  // A non-PDF makes inspect exit with status 1; its message is discarded.
  EXPECT_EQ(test::runCommand(ombrino() + " inspect " + shellQuoted(dir / "notes.pdf") + " 2>/dev/null"), 1);
}

// inspect *.pdf: one result per file in the order given; a file that is not there, or is no
// PDF, is named as such and the others are still told.
TEST(ReturnsCommand, InspectTellsEachOfSeveralFiles) {
  TempDir dir;
  test::writePdf(dir / "a.pdf", marked());
  test::writeFile(dir / "notes.pdf", "just text");
  test::writePdf(dir / "b.pdf", TestPdf().withPages(1));
  const fs::path missing = dir / "missing.pdf";
  std::string files;
  for (const auto& name : {"a.pdf", "missing.pdf", "notes.pdf", "b.pdf"}) files += " " + shellQuoted(dir / name);
  const std::string notFound = "cannot be read: No such file or directory";
  // Results go to stdout in the order given, while failures go to stderr in that same order.
  const std::string noPdf = "This session's file is damaged and cannot be opened.";

  const std::string errors = (dir / "errors.txt").string();
  const auto text = test::commandOutput(ombrino() + " inspect" + files + " 2>" + errors);
  EXPECT_EQ(text, (dir / "a.pdf").string() +
                      "\n  Ombrino PDF:  yes\n  pages:        3\n  session:      0F8FAD5B-D9CB-469F-A165-70867728950E\n"
                      "  marked pages: 2\n" +
                      (dir / "b.pdf").string() +
                      "\n  Ombrino PDF:  yes\n  pages:        1\n  session:      none\n  marked pages: none\n");
  EXPECT_EQ(test::readFile(errors), "ombrino: " + missing.string() + ": " + notFound +
                                        "\nombrino: " + (dir / "notes.pdf").string() + ": " + noPdf + "\n");
  // One failing file makes the exit status 1; with only readable files it is 0.
  EXPECT_EQ(test::runCommand(ombrino() + " inspect" + files + " >/dev/null 2>&1"), 1);
  EXPECT_EQ(test::runCommand(ombrino() + " inspect " + shellQuoted(dir / "a.pdf") + " " + shellQuoted(dir / "b.pdf") +
                             " >/dev/null"),
            0);

  // A script reads one JSON document a line, one line per file given.
  std::vector<nlohmann::json> lines;
  std::istringstream json(test::commandOutput(ombrino() + " inspect --json" + files + " 2>/dev/null"));
  for (std::string line; std::getline(json, line);) lines.push_back(nlohmann::json::parse(line));
  // A failed file gets a line holding only fileURL and error.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0]["pageCount"], 3);
  EXPECT_EQ(lines[1], (nlohmann::json{{"fileURL", "file://" + missing.string()}, {"error", notFound}}));
  EXPECT_EQ(lines[2]["error"], noPdf);
  EXPECT_EQ(lines[3]["fileURL"], "file://" + (dir / "b.pdf").string());
  EXPECT_EQ(lines[3]["pageCount"], 1);
}

TEST(ReturnsCommand, WatchPrintsEachReturnUntilInterruptedAndReturnsListsThem) {
  TempDir dir;
  fs::create_directories(dir / "watch");
  fs::create_directories(dir / "staging");
  test::writePdf(dir / "watch" / "Ombrino-20260901-110000.pdf", marked());

  // argv is built from owned strings; the literals are cast because posix_spawn takes char*
  // arguments, and nullptr ends the list.
  std::string binary = ombrino(), root = (dir / "root").string(), folder = (dir / "watch").string();
  std::vector<char*> argv = {binary.data(), const_cast<char*>("watch"),  folder.data(), const_cast<char*>("--root"),
                             root.data(),   const_cast<char*>("--json"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout is opened onto out.txt when it is spawned, so every line watch prints lands
  // there.
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Re-reads and parses the whole output file on each call.
  auto lines = [&] {
    std::vector<nlohmann::json> result;
    std::istringstream in(test::readFile(dir / "out.txt"));
    for (std::string line; std::getline(in, line);) result.push_back(nlohmann::json::parse(line));
    return result;
  };
  // Polls up to 100 times at 50 ms, about 5 s, then reports how many lines arrived.
  auto waitForLines = [&](size_t n) {
    for (int i = 0; i < 100 && lines().size() < n; ++i) std::this_thread::sleep_for(50ms);
    return lines().size();
  };
  // The file already in the folder is reported once at start-up.
  EXPECT_EQ(waitForLines(1), 1u);
  // Written elsewhere and then renamed in, so watch never sees a half-written file.
  test::writePdf(dir / "staging" / "Ombrino-20260901-120000.pdf", marked());
  fs::rename(dir / "staging" / "Ombrino-20260901-120000.pdf", dir / "watch" / "Ombrino-20260901-120000.pdf");
  ASSERT_GE(waitForLines(3), 3u); // the next scan records both files again
  EXPECT_EQ(lines()[0]["annotatedPages"], nlohmann::json::array({2}));

  ::kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  auto listed = nlohmann::json::parse(test::commandOutput(ombrino() + " returns --json --root " + shellQuoted(root)));
  // Three lines printed but two entries listed: the ledger keeps one per file, newest first.
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_GE(listed[0]["detectedAt"].get<double>(), listed[1]["detectedAt"].get<double>());
  auto plain = test::commandOutput(ombrino() + " returns --root " + shellQuoted(root));
  EXPECT_NE(plain.find((dir / "watch" / "Ombrino-20260901-120000.pdf").string() + "  3 pages, marked pages 2"),
            std::string::npos)
      << plain;
  // A root that does not exist lists nothing and prints this message.
  EXPECT_EQ(test::commandOutput(ombrino() + " returns --root " + shellQuoted(dir / "empty")),
            "No returned PDFs yet.\n");
}

// Listing takes no lock, so it must not write: a damaged ledger is left for the app, which
// owns the folder, to set aside.
TEST(ReturnsCommand, ReturnsLeavesADamagedLedgerAsItIs) {
  // The damaged ledger must remain byte for byte, and the directory must hold only that file, so
  // nothing was moved aside.
  TempDir dir;
  fs::create_directories(dir / "root");
  test::writeFile(dir / "root" / "returns.json", "[{\"fileURL\": ");
  const auto command = ombrino() + " returns --root " + shellQuoted(dir / "root");
  EXPECT_EQ(test::runCommand(command + " 2>" + shellQuoted(dir / "err.txt")), 1);
  EXPECT_NE(test::readFile(dir / "err.txt").find("returns.json cannot be read"), std::string::npos)
      << test::readFile(dir / "err.txt");
  EXPECT_EQ(test::readFile(dir / "root" / "returns.json"), "[{\"fileURL\": ");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "root")) ++entries;
  EXPECT_EQ(entries, 1u);
}

} // namespace
} // namespace ombrino
