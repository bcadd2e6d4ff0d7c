// Apart from the composer, so that naming a PDF does not bring in qpdf.
#include "core/base/DubaiTime.hpp"
#include "core/pdf/PDFComposer.hpp"

namespace ombrino {

std::string PDFComposer::fileName() {
  return "Ombrino-" + DubaiTime::fileStamp(std::chrono::system_clock::now()) + ".pdf";
}

} // namespace ombrino
