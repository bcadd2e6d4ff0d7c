#pragma once
#include "core/pdf/PdfDocument.hpp"
#include "core/returns/ReturnedDocument.hpp"

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace ombrino {

// Decides whether a PDF is one of ours and on which pages a person left mark-up.
namespace AnnotationInspector {
// Subtypes that count as human mark-up, each with its leading slash.
const std::set<std::string>& humanMarkTypes();

// Throws KobaluneError::manifestCorrupt(path) when the file does not open as a PDF.
ReturnedDocument inspect(const std::filesystem::path& fileURL);
ReturnedDocument inspect(const PdfDocument& document);

bool isKobaluneDocument(const PdfDocument& document);

struct Inspection {
  bool ours = false;
  ReturnedDocument document;
};
// Nothing when the file does not open as a PDF.
std::optional<Inspection> inspectFile(const std::filesystem::path& file);
// The return when the file is one of our PDFs; a foreign one is not inspected further.
std::optional<ReturnedDocument> readReturn(const std::filesystem::path& file);

// Whether a file name is one the composer writes (numbered "-2"... when its name was
// taken), or a sync service's numbered copy of one.
bool isKobaluneFileName(const std::string& fileName);
} // namespace AnnotationInspector

} // namespace ombrino
