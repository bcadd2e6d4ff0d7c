#pragma once
#include "core/base/KobaluneError.hpp"
#include "core/spool/CaptureSession.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ombrino {

// Turns one capture session into one PDF: a page per readable capture, in session order.
class PDFComposer {
public:
  using ImageLocator = std::function<std::filesystem::path(const Capture&)>;

  // Returns the number of pages written. Throws KobaluneError::pdfCompositionFailed;
  // the destination is replaced only by a complete, flushed document.
  int64_t compose(const CaptureSession& session, const ImageLocator& imageURL, const std::string& title,
                  const std::filesystem::path& destination) const;

  struct Composed {
    int64_t pageCount = 0;
    std::filesystem::path file; // where the document was published
    std::vector<Uuid> pages;    // the captures it holds, in page order
  };
  // Like compose, but an existing file is never replaced: the document takes the
  // destination's name or, when that is taken, the first free one numbered "-2", "-3", ...
  // before the extension. A document written but not published fails as PublishFailed.
  Composed composeNew(const CaptureSession& session, const ImageLocator& imageURL, const std::string& title,
                      const std::filesystem::path& destination) const;

  // composeNew wrote the document but could not give it its name: a failure of the folder,
  // told apart by its class rather than by its text. Still pdfCompositionFailed to the user.
  class PublishFailed : public KobaluneError {
  public:
    explicit PublishFailed(const std::string& systemText)
        : KobaluneError(KobaluneError::pdfCompositionFailed("could not publish the PDF: " + systemText)) {}
  };

  // "Ombrino-" + the Dubai file stamp of now + ".pdf".
  static std::string fileName();
};

} // namespace ombrino
