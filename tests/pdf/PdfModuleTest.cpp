// The program's PDF work through the real ombrino-pdf.so, linked beside this test by the
// build: its own copies of the core, qpdf and the log behind one table.
#include "app/pdf/PdfModule.hpp"
#include "core/base/KobaluneError.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/ComposedPdf.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

namespace ombrino {
namespace {

namespace fs = std::filesystem;

TEST(PdfModule, ComposesReadsLogsAndThrowsAsTheProgramExpects) {
  test::TempDir dir;
  auto session = test::sessionWithCaptures(Uuid::random(), 2, dir.path());
  const auto missing = session.captures[1];
  fs::remove(dir / missing.fileName);
  const auto locate = [&](const Capture& capture) { return dir / capture.fileName; };
  const PdfModule& pdf = pdfModule();
  ASSERT_NE(&pdf, &linkedPdf());

  // The module's log lines reach the program's sink.
  test::CapturingLog log;
  const auto composed = pdf.composeNew(session, locate, "Ombrino – test", dir / "Ombrino-20260901-120000.pdf");
  EXPECT_EQ(composed.pageCount, 1);
  EXPECT_EQ(log.messages("PDF"),
            std::vector<std::string>{"skipping capture " + missing.id.text() + " seq 2: image unreadable at " +
                                     (dir / missing.fileName).string()});

  const auto returned = pdf.readReturn(composed.file);
  ASSERT_TRUE(returned);
  EXPECT_EQ(returned->sessionID, session.id);
  EXPECT_EQ(returned->pageCount, 1);
  EXPECT_FALSE(pdf.inspectFile(dir / session.captures[0].fileName)); // a PNG

  // Its KobaluneError is the program's: caught by type, kind and text intact.
  try {
    pdf.compose(session, locate, "Ombrino – test", dir / "no such folder" / "a.pdf");
    ADD_FAILURE() << "composed into a missing folder";
  } catch (const KobaluneError& error) {
    EXPECT_EQ(error.kind(), KobaluneError::Kind::pdfCompositionFailed);
    EXPECT_EQ(error.underlying(), "cannot open output location");
  }
}

} // namespace
} // namespace ombrino
