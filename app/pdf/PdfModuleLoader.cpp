/*
 * Reaches the PDF table inside ombrino-pdf.so through moduleTable, and wraps readReturn so the
 * table is fetched again on each read.
 */
#include "app/pdf/PdfModule.hpp"

#include "platform/linux/LoadableModule.hpp"

namespace ombrino {

const PdfModule& pdfModule() { return moduleTable<PdfModule>("ombrino-pdf.so", "ombrino_pdf_module"); }

ReturnWatcher::Reader returnReader(PdfAccess pdf) {
  return [pdf](const std::filesystem::path& file) { return pdf().readReturn(file); };
}

} // namespace ombrino
