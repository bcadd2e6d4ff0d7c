// The module's side: the table over the core's qpdf code.
#include "app/pdf/PdfModule.hpp"

#include <memory>

namespace ombrino {
namespace {

using LogWrite = void (*)(std::string_view, LogLevel, std::string_view);

class ForwardingSink final : public LogSink {
public:
  explicit ForwardingSink(LogWrite programWrite) : write_(programWrite) {}
  void write(std::string_view category, LogLevel level, std::string_view message) override {
    write_(category, level, message);
  }

private:
  LogWrite write_;
};

} // namespace

const PdfModule& linkedPdf() {
  static const PdfModule table{
      [](const CaptureSession& session, const PDFComposer::ImageLocator& imageURL, const std::string& title,
         const std::filesystem::path& destination) {
        return PDFComposer().compose(session, imageURL, title, destination);
      },
      [](const CaptureSession& session, const PDFComposer::ImageLocator& imageURL, const std::string& title,
         const std::filesystem::path& destination) {
        return PDFComposer().composeNew(session, imageURL, title, destination);
      },
      AnnotationInspector::readReturn,
      AnnotationInspector::inspectFile,
      [](LogWrite write) { Log::setSink(std::make_shared<ForwardingSink>(write)); },
  };
  return table;
}

} // namespace ombrino

extern "C" __attribute__((visibility("default"))) const ombrino::PdfModule* ombrino_pdf_module() {
  return &ombrino::linkedPdf();
}
