// The module's side: the table over the core's qpdf code.
#include "app/pdf/PdfModule.hpp"

namespace ombrino {

// The function-local static is built once, on the first call, and the same table is returned after
// that.
const PdfModule& linkedPdf() {
  static const PdfModule table{
      [](const CaptureSession& session, const PDFComposer::ImageLocator& imageURL, const std::string& title,
         const std::filesystem::path& destination) {
        // Each call constructs a fresh PDFComposer.
        return PDFComposer().compose(session, imageURL, title, destination);
      },
      [](const CaptureSession& session, const PDFComposer::ImageLocator& imageURL, const std::string& title,
         const std::filesystem::path& destination) {
        return PDFComposer().composeNew(session, imageURL, title, destination);
      },
      AnnotationInspector::readReturn,
      AnnotationInspector::inspectFile,
      Log::forwardTo,
  };
  return table;
}

} // namespace ombrino

// C linkage and default visibility let a loader find the table under the plain symbol name
// ombrino_pdf_module.
extern "C" __attribute__((visibility("default"))) const ombrino::PdfModule* ombrino_pdf_module() {
  return &ombrino::linkedPdf();
}
