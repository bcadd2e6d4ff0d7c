// Against a real headless GNOME Shell with GNOME's portal (GnomeSession), run as an
// unprivileged user, one desktop for every case: shots and captures pixel for pixel, the
// status naming where to bind `ombrino capture`, the whole loop to a returned copy, and the
// first capture that GNOME asks about with nobody answering.
#include "tests/support/GnomeSession.hpp"
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/XRootPainter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

class GnomeDesktop : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!GnomeSession::unavailable()) desktop_ = std::make_unique<GnomeSession>();
  }
  static void TearDownTestSuite() { desktop_.reset(); }
  void SetUp() override {
    if (auto missing = GnomeSession::unavailable()) GTEST_SKIP() << "no GNOME session here: " << *missing;
    ASSERT_TRUE(desktop_);
  }

  // GNOME's portal writes every screenshot into the desktop's home; none may stay.
  static std::vector<fs::path> portalFiles() { return filesIn(desktop_->home(), "Screenshot", ".png"); }

  static inline std::unique_ptr<GnomeSession> desktop_;
};

TEST_F(GnomeDesktop, ShotAndCaptureArePixelExactAndTheLoopComesBack) {
  desktop_->storeScreenshotPermission(true);
  const auto& picture = desktop_->picture();
  RunningApp app;
  // Everything below the top bar, to the screen's edges: the background's own pixels (the
  // headless monitor shows no pointer).
  const auto file = app.dir() / "below-bar.png";
  const auto below = app.ombrino({"shot", "--rect", "0,32,1280,768", "-o", file.string()});
  ASSERT_EQ(below.exitCode, 0) << below.err;
  EXPECT_TRUE(decodePng(readFile(file)).rgb == crop(picture, 0, 32, 1280, 768).rgb) << "not the desktop's pixels";
  EXPECT_TRUE(portalFiles().empty());

  app.start();
  // GNOME 43 has no global-shortcuts portal: the status says where to bind the command.
  EXPECT_EQ(app.status().value("statusLine", ""),
            "GNOME gives apps no global hot key — bind the command “ombrino capture” to a key in Settings › "
            "Keyboard › View and Customize Shortcuts › Custom Shortcuts.");

  const auto captured = app.ombrino({"capture"});
  ASSERT_EQ(captured.exitCode, 0) << captured.err << app.appLog();
  EXPECT_EQ(captured.out, "Captured page 1.");
  const auto pngs = filesIn(app.sessionFolder(), "", ".png");
  ASSERT_EQ(pngs.size(), 1u);
  EXPECT_TRUE(decodePng(readFile(pngs[0])).rgb == crop(picture, 100, 100, 400, 300).rgb) // the stored region
      << "the spool's capture is not the desktop's pixels";
  EXPECT_TRUE(portalFiles().empty());

  const auto sent = app.ombrino({"send"});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(sent.out, "Saved to OneDrive \u2014 1 page. Open it in Files on your iPad.");
  const auto pdfs = filesIn(app.oneDriveFolder(), "Ombrino-", ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const auto marked = app.returnMarkedCopy(pdfs[0], 1);
  EXPECT_TRUE(eventually([&] { return app.hasOnlyCommentedReturn(marked); })) << app.status().dump();
}

TEST_F(GnomeDesktop, AnUnansweredQuestionEndsInTimeAndAnAllowedCaptureComesThrough) {
  desktop_->storeScreenshotPermission(std::nullopt);
  const RunningApp cli; // not started: shots need no app
  const auto start = std::chrono::steady_clock::now();
  const auto unanswered = cli.ombrino({"shot", "--rect", "100,60,320,200", "-o", (cli.dir() / "first.png").string()});
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(unanswered.exitCode, 0);
  EXPECT_NE(unanswered.err.find("GNOME is asking whether Ombrino may take screenshots. Choose Allow in its dialog, "
                                "then capture again."),
            std::string::npos)
      << unanswered.err;
  EXPECT_LT(seconds, 50) << "the portal's 30 s and its start on a loaded machine";

  desktop_->storeScreenshotPermission(true);
  const auto file = cli.dir() / "allowed.png";
  const auto allowed = cli.ombrino({"shot", "--rect", "100,60,320,200", "-o", file.string()});
  ASSERT_EQ(allowed.exitCode, 0) << allowed.err;
  // GNOME's question has gone from the screen.
  EXPECT_TRUE(decodePng(readFile(file)).rgb == crop(desktop_->picture(), 100, 60, 320, 200).rgb);
  EXPECT_TRUE(portalFiles().empty());
}

} // namespace
