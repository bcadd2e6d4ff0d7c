/*
 * Builds the plain-text strings that the tray panel and tray menu show: the status line, a
 * returned document's mark label and the send label. It also holds the rule for when sending is
 * allowed and the order in which returned documents are listed. The functions share no state;
 * defaultStatusText builds on displayName and the local points helper.
 */
#include "app/tray/PanelTexts.hpp"

#include <algorithm>
#include <cmath>

namespace ombrino {
namespace {

// Points truncated toward zero: 1439.6 reads as 1439.
std::string points(double value) { return std::to_string(static_cast<long long>(std::trunc(value))); }

} // namespace

std::string displayName(const CaptureRegion& region, const std::vector<Screen>& screens) {
  // The first screen whose displayID matches wins; a region on the second screen in the list reads
  // "Display 2".
  for (std::size_t i = 0; i < screens.size(); ++i)
    if (screens[i].displayID == region.displayID) return "Display " + std::to_string(i + 1);
  return "Display 1";
}

std::string defaultStatusText(const std::optional<CaptureRegion>& region, const CaptureSession& session,
                              const std::string& hotkeyDisplay, const std::vector<Screen>& screens) {
  // Without a region, the hint names the hotkey when one is held, else the "Capture now" command.
  if (!region)
    return hotkeyDisplay.empty() ? "No region yet \u2014 “Capture now” picks one."
                                 : "No region yet \u2014 press " + hotkeyDisplay + " to pick one.";
  // Each side is truncated separately: a 1439.6 × 900.2 region reads "1439 × 900".
  std::string size = points(region->rect.width) + " \u00d7 " + points(region->rect.height);
  std::string display = displayName(*region, screens);
  if (session.isEmpty()) return "Region " + size + " on " + display + " \u00b7 Nothing captured yet.";
  return std::to_string(session.captures.size()) + " captures \u00b7 region " + size + " on " + display;
}

std::string returnMarkLabel(const ReturnedDocument& document) {
  if (!document.isCommented()) return "not marked";
  auto pages = document.annotatedPages.size();
  // Only exactly one page takes the singular; 0 would read "0 pages marked", but an uncommented
  // document has already returned above.
  return std::to_string(pages) + (pages == 1 ? " page marked" : " pages marked");
}

std::string sendLabel(SendTransport transport) {
  return transport == SendTransport::oneDrive ? "Send to OneDrive" : "Send\u2026";
}

bool canSend(const CaptureSession& session, bool isSending) { return !session.isEmpty() && !isSending; }

std::vector<ReturnedDocument> newestReturnsForDisplay(std::vector<ReturnedDocument> returns, std::size_t limit) {
  std::stable_sort(returns.begin(), returns.end(),
                   [](const ReturnedDocument& a, const ReturnedDocument& b) { return a.detectedAt > b.detectedAt; });
  // A limit of 0 leaves an empty list; a shorter list is returned whole.
  if (returns.size() > limit) returns.resize(limit);
  return returns;
}

} // namespace ombrino
