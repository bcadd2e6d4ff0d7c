// The commands for the running app are one call on the session bus from `ombrino` alone:
// they answer as the full program does, without it; it is started only when no app answers.
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/BuildPaths.hpp"

#include <gtest/gtest.h>

using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

// stdout and stderr together, then the exit code.
std::string run(const fs::path& program, const std::string& arguments) {
  return commandOutput("'" + program.string() + "' " + arguments + " 2>&1; echo \"exit=$?\"");
}

TEST(LightClient, AnswersAsTheFullProgramWithoutIt) {
  RunningApp app;
  app.start();
  // `ombrino` by itself: the full program is not beside it.
  const fs::path alone = app.dir() / "alone" / "ombrino";
  fs::create_directories(alone.parent_path());
  fs::copy_file(ombrinoExecutable(), alone);
  const fs::path full = ombrinoExecutable().parent_path() / "ombrino-app";

  EXPECT_EQ(run(alone, "capture"), "Captured page 1.\nexit=0\n");
  EXPECT_EQ(run(alone, "capture --root /nowhere --json"), "Captured page 2.\nexit=0\n");
  for (const char* arguments : {"status", "status --json"}) EXPECT_EQ(run(alone, arguments), run(full, arguments));
  // What it leaves to the full program: help, and everything once no app answers.
  EXPECT_NE(run(alone, "status --help").find("cannot start"), std::string::npos);
  app.stop();
  EXPECT_NE(run(alone, "status").find("cannot start"), std::string::npos);
}

} // namespace
