#pragma once
#include "core/pdf/PDFComposer.hpp"
#include "core/ports/Log.hpp"
#include "core/returns/AnnotationInspector.hpp"
#include "core/returns/ReturnWatcher.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrino {

// Everything the program does with qpdf, as one table of plain functions. It lives in the
// module ombrino-pdf.so, so that qpdf and what it pulls in (gnutls, gmp, ...) load with
// the first PDF instead of at every start. Both sides are built from this header in one
// build, so the C++ types cross unchanged, exceptions included.
struct PdfModule {
  // PDFComposer::compose and composeNew.
  int64_t (*compose)(const CaptureSession& session, const PDFComposer::ImageLocator& imageURL, const std::string& title,
                     const std::filesystem::path& destination);
  PDFComposer::Composed (*composeNew)(const CaptureSession& session, const PDFComposer::ImageLocator& imageURL,
                                      const std::string& title, const std::filesystem::path& destination);
  // AnnotationInspector::readReturn and inspectFile.
  std::optional<ReturnedDocument> (*readReturn)(const std::filesystem::path& file);
  std::optional<AnnotationInspector::Inspection> (*inspectFile)(const std::filesystem::path& file);
  // Sends the module's log lines to the program's sink.
  void (*logTo)(Log::Write write);
};

// How a part that works with PDFs reaches the table; called where the table is needed.
using PdfAccess = const PdfModule& (*)();

// Opens ombrino-pdf.so beside the program the first time it is asked for. Throws
// std::runtime_error that names the module and the loader's reason when it does not load;
// the next call tries again.
const PdfModule& pdfModule();

// The module's table linked into the caller: for tests that run without the module.
const PdfModule& linkedPdf();

// The return watcher's reader: the table's readReturn, the table reached at each read (a
// module that does not load fails that read, and the next one tries again).
ReturnWatcher::Reader returnReader(PdfAccess pdf);

} // namespace ombrino
