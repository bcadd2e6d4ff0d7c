#pragma once
#include "core/pdf/PdfDocument.hpp"
#include "core/returns/ReturnedDocument.hpp"

#include <filesystem>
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
// Whether a file name is one the composer writes (numbered "-2"... when its name was
// taken), or a sync service's numbered copy of one.
bool isKobaluneFileName(const std::string& fileName);
} // namespace AnnotationInspector

} // namespace ombrino
