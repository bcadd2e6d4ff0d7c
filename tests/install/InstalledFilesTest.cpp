// The files installed beside the program pass the desktop's own validators, and the
// completions written from the command line complete what the program parses.
#include "tests/support/BuildPaths.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace ombrino {
namespace {

fs::path docs() { return test::buildDirectory() / "data/command-docs"; }

// Runs a command and returns its output with stderr, and "exit=N" last.
std::string run(const std::string& command) { return test::commandOutput(command + " 2>&1; echo \"exit=$?\""); }

TEST(InstalledFiles, PassTheDesktopsValidators) {
  const auto data = test::sourceTree() / "data";
  EXPECT_EQ(run("desktop-file-validate '" + (data / "com.plovik.ombrino.desktop").string() + "'"), "exit=0\n");
  // The full program's hidden entry names it by its installed path, as KWin matches it.
  const auto app = test::buildDirectory() / "data/com.plovik.ombrino.app.desktop";
  EXPECT_EQ(run("desktop-file-validate '" + app.string() + "'"), "exit=0\n");
  const auto exec = run("sed -n 's/^Exec=//p' '" + app.string() + "'");
  EXPECT_TRUE(exec.starts_with("/") && exec.ends_with("/ombrino/ombrino-app\nexit=0\n")) << exec;
  const auto metainfo = test::buildDirectory() / "data/com.plovik.ombrino.metainfo.xml";
  auto appstream = run("appstreamcli validate --pedantic --no-net --no-color '" + metainfo.string() + "'");
  EXPECT_NE(appstream.find("exit=0\n"), std::string::npos) << appstream;
  // man --warnings is lintian's check of a manual page: any groff warning is a fault.
  auto man =
      run("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l '" + (docs() / "ombrino.1").string() + "' >/dev/null");
  EXPECT_EQ(man, "exit=0\n") << man;
}

TEST(InstalledFiles, ManualPageDescribesEveryCommand) {
  auto page = test::commandOutput("LC_ALL=C.UTF-8 MANWIDTH=200 man -l '" + (docs() / "ombrino.1").string() + "'");
  for (const char* usage : {"ombrino spool check [--json] [--root DIR] [--archived]",
                            "ombrino compose --output TEXT [--title TEXT] [--json] SESSION_FOLDER",
                            "ombrino update check [--json]", "ombrino status [--json]"})
    EXPECT_NE(page.find(usage), std::string::npos) << usage << "\n" << page;
}

TEST(InstalledFiles, BashCompletesCommandsOptionsAndLeavesValuesToFiles) {
  const struct {
    std::string words; // the line so far; the last word is the one completed
    std::string expected;
  } cases[] = {
      {"ombrino sp", "spool"},
      {"ombrino spool ", "check --help -h"},
      {"ombrino spool check --a", "--archived"},
      {"ombrino update check --j", "--json"},
      {"ombrino compose --ti", "--title"},
      {"ombrino compose -o ", ""},     // a file name: bash's own completion
      {"ombrino compose x", ""},       // the session folder likewise
      {"ombrino shot --display ", ""}, // a value
  };
  for (const auto& c : cases) {
    std::string script = "source '" + (docs() / "bash-completion/ombrino").string() + "'; COMP_LINE='" + c.words +
                         "'; read -ra COMP_WORDS <<< \"$COMP_LINE\"; " +
                         "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); " +
                         "_ombrino; echo \"${COMPREPLY[*]}\"";
    setenv("OMBRINO_TEST_SCRIPT", script.c_str(), 1);
    EXPECT_EQ(test::commandOutput("bash -c \"$OMBRINO_TEST_SCRIPT\""), c.expected + "\n") << c.words;
  }
}

TEST(InstalledFiles, ZshAndFishCompletionsParse) {
  EXPECT_EQ(run("zsh -n '" + (docs() / "zsh/_ombrino").string() + "'"), "exit=0\n");
  EXPECT_EQ(run("fish --no-execute '" + (docs() / "fish/ombrino.fish").string() + "'"), "exit=0\n");
}

} // namespace
} // namespace ombrino
