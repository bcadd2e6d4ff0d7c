#include "app/pdf/PdfModule.hpp"

#include "platform/linux/LoadableModule.hpp"

namespace ombrino {

const PdfModule& pdfModule() {
  // A load that throws leaves the static unset: the next call tries again.
  static const PdfModule& table = []() -> const PdfModule& {
    const auto& loaded = moduleTable<PdfModule>("ombrino-pdf.so", "ombrino_pdf_module");
    loaded.logTo(&Log::write);
    return loaded;
  }();
  return table;
}

ReturnWatcher::Reader returnReader(PdfAccess pdf) {
  return [pdf](const std::filesystem::path& file) { return pdf().readReturn(file); };
}

} // namespace ombrino
