#pragma once
#include "core/spool/CaptureSession.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace ombrino {

// Turns one capture session into one PDF: a page per readable capture, in session order.
class PDFComposer {
public:
  using ImageLocator = std::function<std::filesystem::path(const Capture&)>;

  // Returns the number of pages written. Throws KobaluneError::pdfCompositionFailed;
  // the destination is replaced only by a complete, flushed document.
  int64_t compose(const CaptureSession& session, const ImageLocator& imageURL, const std::string& title,
                  const std::filesystem::path& destination) const;

  // "Ombrino-" + the Dubai file stamp of now + ".pdf".
  static std::string fileName();
};

} // namespace ombrino
