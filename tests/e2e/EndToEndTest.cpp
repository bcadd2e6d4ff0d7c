// The whole loop as a user drives it: the hot key, the spool, a send over D-Bus to the
// OneDrive folder, a marked copy coming back, its path copied to the clipboard.
#include "tests/e2e/RunningApp.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/XRootPainter.hpp"

#include <gtest/gtest.h>

using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

TEST(EndToEnd, HotKeyCaptureSendReturnAndCopiedLink) {
  RunningApp app;
  app.start();
  const auto session = app.sessionFolder();

  // Alt+Shift+2 through the X server, as a keyboard sends it.
  ASSERT_EQ(runCommand("xdotool key alt+shift+2"), 0);
  ASSERT_TRUE(eventually([&] { return app.status().value("captureCount", 0) == 1; })) << app.appLog();
  ASSERT_EQ(filesIn(session, "001-", ".png").size(), 1u);

  const auto sent = app.ombrino({"send"});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(sent.out, "Saved to OneDrive \u2014 1 page. Open it in Files on your iPad.");
  const auto pdfs = filesIn(app.oneDriveFolder(), "Ombrino-", ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(app.status().value("captureCount", -1), 0);

  // The reviewer's copy arrives whole, as a sync client renames it into place.
  const auto marked = app.returnMarkedCopy(pdfs[0], 1);
  ASSERT_TRUE(eventually([&] { return app.hasOnlyCommentedReturn(marked); })) << app.status().dump();
  EXPECT_EQ(app.status()["allReturns"].size(), 1u); // the unmarked PDF is not a return

  ASSERT_EQ(runCommand("dbus-send --session --print-reply --dest=com.plovik.ombrino /com/plovik/ombrino "
                       "com.plovik.ombrino.CopyLinks > /dev/null"),
            0);
  EXPECT_EQ(commandOutput("xclip -o -selection clipboard"), marked.string());
}

// "ombrino capture" with the panel open: the panel closes first, as a menu does, and the
// capture holds the screen without it.
TEST(EndToEnd, TheOpenPanelIsNeverInTheCapture) {
  RunningApp app;
  const auto displays = nlohmann::json::parse(commandOutput("'" + ombrinoExecutable().string() + "' displays --json"));
  app.storeRegion(ombrino::CaptureRegion{displays.at(0).at("displayID").get<uint32_t>(), {0, 0, 1280, 800}, 1.0});
  const auto picture = testPattern(1280, 800);
  paintRoot(picture);
  app.start();
  ASSERT_EQ(app.ombrino({"show"}).exitCode, 0);
  ASSERT_TRUE(eventually([&] {
    return runCommand("xdotool search --onlyvisible --name '^Ombrino$' > /dev/null") == 0;
  })) << app.appLog();

  const auto captured = app.ombrino({"capture"});
  ASSERT_EQ(captured.exitCode, 0) << captured.err << app.appLog();
  const auto pngs = filesIn(app.sessionFolder(), "", ".png");
  ASSERT_EQ(pngs.size(), 1u);
  EXPECT_TRUE(decodePng(readFile(pngs[0])).rgb == picture.rgb) << "the panel is in the capture";
  EXPECT_NE(runCommand("xdotool search --onlyvisible --name '^Ombrino$' > /dev/null"), 0);
}

} // namespace
