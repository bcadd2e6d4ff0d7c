// Subcommands with no app running do the work themselves, through the same model.
#include "tests/e2e/RunningApp.hpp"

#include <gtest/gtest.h>

using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

TEST(WithoutApp, CaptureAndSendWorkAloneAndTheSessionCarriesOver) {
  RunningApp desktop; // its app is never started
  const auto first = desktop.ombrino({"capture"});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "Captured page 1.");
  const auto second = desktop.ombrino({"capture"});
  ASSERT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(second.out, "Captured page 2.");

  const auto sent = desktop.ombrino({"send"});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(sent.out, "Saved to OneDrive \u2014 2 pages. Open it in Files on your iPad.");
  size_t pdfs = 0;
  for (const auto& entry : fs::directory_iterator(desktop.oneDriveFolder()))
    pdfs += entry.path().filename().string().starts_with("Ombrino-");
  EXPECT_EQ(pdfs, 1u);

  const auto nothing = desktop.ombrino({"send"});
  EXPECT_EQ(nothing.exitCode, 1);
  EXPECT_EQ(nothing.err, "ombrino: Nothing to send: the session has no captures.");
}

} // namespace
