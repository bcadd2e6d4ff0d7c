/*
 * Runs the built program's compose command against a session folder made in SetUp and checks what
 * it prints, its exit status and the PDF it writes. SetUp writes two 64 by 48 captures, one RGB
 * and one RGBA, and a manifest for an archived session. The ombrino helper runs the program under
 * a 30-second timeout, sends stdout and stderr to separate files and returns stdout followed by
 * stderr. The tests cover the default and a given title, damaged manifests, manifests naming files
 * outside the folder, a missing PDF module and FIFOs in the folder.
 */
#include "core/base/DubaiTime.hpp"
#include "core/spool/CaptureSession.hpp"
#include "tests/pdf/PdfTools.hpp"
#include "tests/pdf/TestPng.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/support/XvfbServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sys/stat.h>

namespace ombrino {
namespace {

using namespace std::chrono;

class ComposeCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directory(sessionFolder);
    for (int64_t sequence : {1, 2}) {
      const auto png = test::makePng(sequence == 1 ? test::PngKind::rgb8 : test::PngKind::rgba8, 64, 48);
      Capture capture{Uuid::random(), sequence, "", 64, 48, 2.0, sys_days{2026y / 3 / 1} + 8h};
      // The name is "00", the sequence, a dash and the first eight characters of the id, e.g.
      // "001-" plus eight id characters plus ".png" for sequence 1.
      capture.fileName = "00" + std::to_string(sequence) + "-" + capture.id.text().substr(0, 8) + ".png";
      test::writeFile(sessionFolder / capture.fileName, png.bytes);
      // appending hands back a session value, so its result is assigned back to session, and the
      // manifest then lists both captures.
      session = session.appending(capture);
    }
    // Written after the loop so the manifest lists both captures.
    test::writeFile(sessionFolder / "session.json", encodeManifest(session));
  }

  std::string ombrino(const std::string& arguments, int* status = nullptr) {
    const auto binary = test::ombrinoExecutable();
    // A command that blocks is stopped (status 124) rather than hanging the suite.
    const auto command = "timeout 30 " + test::quoted(binary) + " " + arguments + " 2>" + test::quoted(dir / "stderr");
    // Because the two streams go to separate files, the returned text always puts every stdout
    // line before any stderr line, whatever order the program wrote them in.
    const int code = test::shellStatus(command + " >" + test::quoted(dir / "stdout"));
    if (status) *status = code;
    return test::readFile(dir / "stdout") + test::readFile(dir / "stderr");
  }

  test::TempDir dir;
  // The folder is named after the session id in upper case, while the PDF subject is checked in
  // lower case.
  std::filesystem::path sessionFolder = dir / "8E7A4B7C-0D43-4E0B-9B52-21F1D1B6E3A1";
  // The session time is 08:00 UTC on 1 Sep 2026, which is 12:00 in Dubai (UTC+4), matching the
  // 120000 stamp in its PDF name and the default title.
  CaptureSession session{*Uuid::parse("8E7A4B7C-0D43-4E0B-9B52-21F1D1B6E3A1"),
                         sys_days{2026y / 9 / 1} + 8h,
                         SessionState::archived,
                         {},
                         std::string("Ombrino-20260901-120000.pdf")};
};

TEST_F(ComposeCommandTest, ComposesASessionFolderWithTheSendTitle) {
  const auto out = dir / "again.pdf";
  int status = -1;
  EXPECT_EQ(ombrino("compose " + test::quoted(sessionFolder) + " -o " + test::quoted(out), &status),
            "Wrote 2 pages to " + out.string() + "\n");
  EXPECT_EQ(status, 0);
  const auto info = test::pdfInfo(out);
  // With no --title, the title comes from the session time in Dubai time: 08:00 UTC plus 4 h gives
  // 12:00.
  EXPECT_EQ(info.at("Title"), "Ombrino \u2013 1 Sep 2026, 12:00 Dubai");
  EXPECT_EQ(info.at("Subject"), "8e7a4b7c-0d43-4e0b-9b52-21f1d1b6e3a1");
  EXPECT_EQ(info.at("Pages"), "2");

  // The second run writes the same output path again and reports in JSON; --title replaces the
  // default title.
  const auto json = nlohmann::json::parse(
      ombrino("compose --json --title 'Review \u2013 B' " + test::quoted(sessionFolder) + " -o " + test::quoted(out)));
  EXPECT_EQ(json.at("pageCount"), 2);
  EXPECT_EQ(test::pdfInfo(out).at("Title"), "Review \u2013 B");
}

TEST_F(ComposeCommandTest, ErrorsGoToStandardErrorWithAFailingStatus) {
  int status = 0;
  const auto out = dir / "x.pdf";
  EXPECT_NE(
      ombrino("compose " + test::quoted(dir / "nowhere") + " -o " + test::quoted(out), &status).find("cannot read"),
      std::string::npos);
  EXPECT_EQ(status, 1);

  // The manifest is valid JSON of the wrong shape, and it is still reported as damaged.
  test::writeFile(sessionFolder / "session.json", "{\"id\": 3}");
  EXPECT_EQ(ombrino("compose " + test::quoted(sessionFolder) + " -o " + test::quoted(out), &status),
            "ombrino: This session's file is damaged and cannot be opened.\n");
  EXPECT_EQ(status, 1);

  // A manifest may only name files inside its own folder.
  auto outside = session;
  // The first name leaves the folder through ".." and comes back into it; the second is absolute.
  // The run fails with "no readable images", so neither file is read, although the first resolves
  // to a real PNG.
  outside.captures[0].fileName = "../" + sessionFolder.filename().string() + "/" + session.captures[0].fileName;
  outside.captures[1].fileName = "/etc/passwd";
  test::writeFile(sessionFolder / "session.json", encodeManifest(outside));
  const auto printed = ombrino("compose " + test::quoted(sessionFolder) + " -o " + test::quoted(out), &status);
  EXPECT_NE(printed.find("seq 2: image unreadable at /etc/passwd\n"), std::string::npos) << printed;
  EXPECT_TRUE(printed.ends_with("\nombrino: The PDF could not be built. no readable images in session\n")) << printed;
  EXPECT_EQ(status, 1);
  // A failed composition leaves no output file.
  EXPECT_FALSE(std::filesystem::exists(out));
}

// Without its PDF module the program still runs, and the command says what is missing.
TEST_F(ComposeCommandTest, WithoutThePdfModuleComposeFailsAndSaysWhy) {
  // Only ombrino-app is copied, so ombrino-pdf.so, which the program looks for beside itself, is
  // absent, and the message carries the dynamic loader's own text.
  const auto alone = dir / "alone";
  std::filesystem::create_directory(alone);
  std::filesystem::copy_file(test::ombrinoExecutable().parent_path() / "ombrino-app", alone / "ombrino-app");
  const auto out = dir / "x.pdf";
  const auto module = (alone / "ombrino-pdf.so").string();
  EXPECT_EQ(test::commandOutput(test::quoted(alone / "ombrino-app") + " compose " + test::quoted(sessionFolder) +
                                " -o " + test::quoted(out) + " 2>&1; echo \"exit=$?\""),
            "ombrino: could not load " + module + ": " + module +
                ": cannot open shared object file: No such file or directory\nexit=1\n");
  EXPECT_FALSE(std::filesystem::exists(out));
}

// FIFOs named like the manifest or a capture once kept the command waiting forever.
TEST_F(ComposeCommandTest, FifosInTheSessionFolderAreUnreadableAtOnce) {
  const auto out = dir / "x.pdf";
  const auto capture = sessionFolder / session.captures[0].fileName;
  std::filesystem::remove(capture);
  ASSERT_EQ(::mkfifo(capture.c_str(), 0644), 0);
  int status = -1;
  auto printed = ombrino("compose " + test::quoted(sessionFolder) + " -o " + test::quoted(out), &status);
  // Losing one capture still succeeds with status 0; only the readable capture becomes a page, and
  // "page" is singular.
  EXPECT_EQ(status, 0) << printed;
  EXPECT_NE(printed.find("seq 1: image unreadable at " + capture.string() + "\n"), std::string::npos) << printed;
  EXPECT_TRUE(printed.starts_with("Wrote 1 page to " + out.string() + "\n")) << printed; // stdout comes first

  const auto manifest = sessionFolder / "session.json";
  std::filesystem::remove(manifest);
  ASSERT_EQ(::mkfifo(manifest.c_str(), 0644), 0);
  printed = ombrino("compose " + test::quoted(sessionFolder) + " -o " + test::quoted(out), &status);
  // Status 1 rather than the timeout's 124 shows the FIFO manifest was refused without waiting for
  // a writer.
  EXPECT_EQ(status, 1);
  EXPECT_NE(printed.find("cannot read " + manifest.string() + ": not a regular file"), std::string::npos) << printed;
}

} // namespace
} // namespace ombrino
