#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace ombrino;

// The entry is what a hot key starts: loading any of these would cost a shot most of its
// time again.
TEST(Entry, LinksNoneOfTheFullProgramsLibraries) {
  auto needed = test::commandOutput("readelf -d '" + test::ombrinoExecutable().string() + "' | grep NEEDED");
  ASSERT_NE(needed.find("libxcb"), std::string::npos) << needed;
  for (const char* library : {"Qt6", "qpdf", "icu", "ssl", "crypto", "archive", "QCoro"})
    EXPECT_EQ(needed.find(library), std::string::npos) << library << " in\n" << needed;
}

// The full program reaches these only through its modules, opened on first use: loading
// them at start made its tray icon come about a fifth later.
TEST(Entry, TheFullProgramStartsWithoutItsModulesLibraries) {
  auto loaded = test::commandOutput("ldd '" + (test::ombrinoExecutable().parent_path() / "ombrino-app").string() + "'");
  ASSERT_NE(loaded.find("libQt6Widgets"), std::string::npos) << loaded;
  for (const char* library : {"qpdf", "gnutls", "libssl", "libcrypto", "libarchive", "Qt6Network", "QCoro6Network"})
    EXPECT_EQ(loaded.find(library), std::string::npos) << library << " in\n" << loaded;
}

TEST(Entry, HandsOtherCommandsToTheFullProgramBesideIt) {
  test::TempDir dir;
  fs::copy_file(test::ombrinoExecutable(), dir / "ombrino");
  auto run = [&](const std::string& arguments) {
    return test::commandOutput("'" + (dir / "ombrino").string() + "' " + arguments + " 2>&1; echo \"exit=$?\"");
  };
  // Alone, it still parses the capture commands itself, and says why anything else fails.
  EXPECT_EQ(run("shot --rect 0,0,1 -o x.png").rfind("--rect: expected X,Y,W,H", 0), 0u);
  EXPECT_EQ(run("--version"),
            "ombrino: cannot start " + (dir / "ombrino-app").string() + ": No such file or directory\nexit=1\n");

  fs::create_symlink(test::ombrinoExecutable().parent_path() / "ombrino-app", dir / "ombrino-app");
  EXPECT_EQ(run("--version"), std::string("ombrino ") + OMBRINO_VERSION + "\nexit=0\n");
}
