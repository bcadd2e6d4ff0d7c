// Against a real headless KWin with KDE's own portal (tests/support/kwin-session), run as an
// unprivileged user: captures come from KWin's screenshot interface (with no ~/Pictures, where
// KDE's portal cannot save its picture), the hot key binds as the combination it shows and
// fires on a real key press, and the whole loop runs.
#include "tests/support/KWinSession.hpp"
#include "tests/e2e/RunningApp.hpp"
#include "tests/returns/TestPdfs.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XRootPainter.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace ombrino::test {
namespace {
namespace fs = std::filesystem;

bool onPath(const std::string& program) { return runCommand("command -v '" + program + "' >/dev/null 2>&1") == 0; }

TEST(KWinSession, CapturesThroughKWinAndTheHotKeyBindsAsShownAndFires) {
  if (::geteuid() == 0) GTEST_SKIP() << "root: run through tests/support/unprivileged";
  for (const char* program :
       {"kwin_wayland", "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde", "dbus-run-session"})
    if (!onPath(program)) GTEST_SKIP() << "no KWin session here: " << program;
  TempDir dir;
  const auto app = ombrinoExecutable().parent_path();
  // Alt+Shift+2 is kept as Alt+@ (Qt::AltModifier | Qt::Key_At), what the keys produce.
  writeFile(dir / "inside.sh", R"sh(app=$1 dir=$2
"$app/ombrino" shot --rect 100,60,320,200 -o "$dir/shot.png"
"$app/ombrino" >"$dir/app.log" 2>&1 &
for _ in $(seq 100); do
  "$app/ombrino" status 2>/dev/null | head -1 | grep -q . && break
  sleep 0.2
done
echo "status: $("$app/ombrino" status | head -1)"
bus="dbus-send --session --print-reply --dest=org.kde.kglobalaccel /component/ombrino"
$bus org.kde.kglobalaccel.Component.allShortcutInfos | grep -m1 int32
$bus org.kde.kglobalaccel.Component.invokeShortcut string:capture-1 >/dev/null
for _ in $(seq 50); do
  dbus-send --session --print-reply --dest=org.kde.KWin /WindowsRunner org.kde.krunner1.Match string:Ombrino |
    grep -q "Ombrino region picker" && echo "picker open" && break
  sleep 0.2
done
kill %1
)sh");
  const std::string out =
      commandOutput("'" + (sourceTree() / "tests/support/kwin-session").string() + "' '" + dir.path().string() + "' '" +
                    app.string() + "' bash '" + (dir / "inside.sh").string() + "' '" + app.string() + "' '" +
                    dir.path().string() + "' 2>&1");
  EXPECT_NE(out.find("320 x 200 pixels"), std::string::npos) << out;
  EXPECT_NE(out.find("status: Ready."), std::string::npos) << out;
  EXPECT_NE(out.find("int32 134217792"), std::string::npos) << out;
  EXPECT_NE(out.find("picker open"), std::string::npos) << out;
}

// Alt+Shift+2 pressed on the keyboard (KWin's fake input) captures the stored region with
// the pointer inside it: the picture's exact pixels, no pointer. Then the capture is sent to
// the OneDrive folder and the marked copy coming back is recorded.
TEST(KWinSession, ARealKeyPressCapturesExactPixelsWithoutThePointerAndTheLoopCompletes) {
  if (auto missing = KWinSession::unavailable()) GTEST_SKIP() << "no KWin session here: " << *missing;
  KWinSession desktop;
  desktop.showPicture();
  RunningApp app; // its stored region: (100, 100) 400 x 300 on the one output
  app.start();
  const auto status = app.ombrino({"status"});
  EXPECT_EQ(status.out.substr(0, status.out.find('\n')), "Ready.") << status.out;
  EXPECT_EQ(app.status().value("screenRecordingGranted", false), true);

  desktop.movePointer(300, 250);
  const auto expected = crop(desktop.picture(), 100, 100, 400, 300).rgb;
  ASSERT_TRUE(eventually([&] { return desktop.screenshot(100, 100, 400, 300, true).rgb != expected; }))
      << "KWin shows no pointer there";
  desktop.press("alt+shift+2");
  ASSERT_TRUE(eventually([&] { return app.status().value("captureCount", 0) == 1; })) << app.appLog();
  const auto pngs = filesIn(app.sessionFolder(), "", ".png");
  ASSERT_EQ(pngs.size(), 1u);
  EXPECT_TRUE(decodePng(readFile(pngs[0])).rgb == expected) << "the capture is not the screen's pixels";
  const auto shot = app.dir() / "shot.png";
  ASSERT_EQ(app.ombrino({"shot", "--rect", "100,100,400,300", "-o", shot.string()}).exitCode, 0);
  EXPECT_TRUE(decodePng(readFile(shot)).rgb == expected) << "the shot is not the screen's pixels";
  EXPECT_FALSE(fs::exists(desktop.dir() / "home/Pictures"));
  const auto captured = app.ombrino({"status"});
  EXPECT_EQ(captured.out.substr(0, captured.out.find('\n')), "Captured page 1.") << captured.out;

  const auto sent = app.ombrino({"send"});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_EQ(sent.out, "Saved to OneDrive \u2014 1 page. Open it in Files on your iPad.");
  const auto pdfs = filesIn(app.oneDriveFolder(), "Ombrino-", ".pdf");
  ASSERT_EQ(pdfs.size(), 1u);
  const fs::path marked = app.oneDriveFolder() / (pdfs[0].stem().string() + " reviewed.pdf");
  const fs::path arriving = app.dir() / "tmp/arriving.pdf";
  fs::copy_file(pdfs[0], arriving);
  appendAnnotations(arriving, {{1, {annot("/Ink")}}});
  fs::rename(arriving, marked);
  EXPECT_TRUE(eventually([&] {
    const auto returns = app.status().value("commentedReturns", nlohmann::json::array());
    return returns.size() == 1 && returns[0].value("path", "") == marked.string();
  })) << app.status().dump();
}

} // namespace
} // namespace ombrino::test
