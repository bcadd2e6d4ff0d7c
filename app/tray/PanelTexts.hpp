#pragma once
#include "core/capture/CaptureRegion.hpp"
#include "core/delivery/SendTransport.hpp"
#include "core/ports/DisplayServices.hpp"
#include "core/returns/ReturnedDocument.hpp"
#include "core/spool/CaptureSession.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ombrino {

// "Display " + the 1-based place in the screen list of the screen showing the region's
// display; "Display 1" when no screen shows it any more.
std::string displayName(const CaptureRegion& region, const std::vector<Screen>& screens);

// The status line shown while the model has none of its own; hotkeyDisplay is empty when
// the app holds no capture combination.
std::string defaultStatusText(const std::optional<CaptureRegion>& region, const CaptureSession& session,
                              const std::string& hotkeyDisplay, const std::vector<Screen>& screens);

// "not marked", "1 page marked", "3 pages marked".
std::string returnMarkLabel(const ReturnedDocument& document);

// The send command's label, "Send to OneDrive" or "Send…", and whether it can run: only with
// something to send and no send running. The panel and the tray menu both follow these.
std::string sendLabel(SendTransport transport);
bool canSend(const CaptureSession& session, bool isSending);

// Newest first by detection time (equal times keep their order), at most `limit`.
std::vector<ReturnedDocument> newestReturnsForDisplay(std::vector<ReturnedDocument> returns, std::size_t limit = 8);

} // namespace ombrino
