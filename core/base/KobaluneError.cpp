/*
 * Builds each KobaluneError through a named factory and fixes its user-facing sentence once, at
 * construction, from the kind, the path and the underlying text. Each factory fills only the
 * fields its kind uses and leaves displayID at 0 and the other strings empty. Two errors of the
 * same kind therefore compare equal exactly when the fields they carry match. what and
 * errorDescription both return the stored sentence, so it is never rebuilt.
 */
#include "core/base/KobaluneError.hpp"

namespace ombrino {

// Splices the path or the underlying text only into the sentences that mention them. The final
// return is reached only by a Kind value outside the listed enumerators.
static std::string describe(KobaluneError::Kind kind, const std::string& path, const std::string& underlying) {
  using K = KobaluneError::Kind;
  switch (kind) {
  case K::displayNoLongerConnected: return "The display used for capture is no longer connected.";
  case K::captureFailed: return "The screenshot could not be taken. " + underlying;
  case K::spoolWriteFailed: return "The screenshot could not be saved. " + underlying;
  case K::manifestCorrupt: return "This session's file is damaged and cannot be opened.";
  case K::pdfCompositionFailed: return "The PDF could not be built. " + underlying;
  case K::oneDriveFolderUnavailable:
    return "Your OneDrive folder is not available: " + path +
           ". Check that OneDrive is signed in, or choose another folder in Settings.";
  case K::screenRecordingNotGranted:
    // The curly quotes and apostrophe are UTF-8 bytes in the returned text.
    return "This desktop refused Ombrino’s screenshot. Choose “Ask again” in the Ombrino panel to be asked once more.";
  case K::noRegionRemembered: return "No capture region is set. Choose 'Re-select area' from the Ombrino menu.";
  case K::noCommentedReturns: return "None of the returned PDFs have comments on them.";
  case K::settingsWriteFailed: return "The settings could not be saved to " + path + ": " + underlying;
  case K::watchFailed: return "The return folder could not be watched. " + underlying;
  }
  return "An unknown error occurred.";
}

// The members are initialised in declaration order, and description_ comes last. describe
// therefore reads kind_, path_ and underlying_, which are already filled, and not the parameters,
// which have been moved from by then.
KobaluneError::KobaluneError(Kind kind, uint32_t displayID, std::string path, std::string underlying)
    : kind_(kind), displayID_(displayID), path_(std::move(path)), underlying_(std::move(underlying)),
      description_(describe(kind_, path_, underlying_)) {}

// This is the only factory that stores a nonzero displayID; every other factory passes 0.
KobaluneError KobaluneError::displayNoLongerConnected(uint32_t id) {
  return {Kind::displayNoLongerConnected, id, {}, {}};
}
KobaluneError KobaluneError::captureFailed(std::string u) { return {Kind::captureFailed, 0, {}, std::move(u)}; }
KobaluneError KobaluneError::spoolWriteFailed(std::string p, std::string u) {
  return {Kind::spoolWriteFailed, 0, std::move(p), std::move(u)};
}
// The path is kept so callers can read it through path(), although this kind's sentence does not
// show it.
KobaluneError KobaluneError::manifestCorrupt(std::string p) { return {Kind::manifestCorrupt, 0, std::move(p), {}}; }
KobaluneError KobaluneError::pdfCompositionFailed(std::string r) {
  return {Kind::pdfCompositionFailed, 0, {}, std::move(r)};
}
KobaluneError KobaluneError::oneDriveFolderUnavailable(std::string p) {
  return {Kind::oneDriveFolderUnavailable, 0, std::move(p), {}};
}
KobaluneError KobaluneError::screenRecordingNotGranted() { return {Kind::screenRecordingNotGranted, 0, {}, {}}; }
KobaluneError KobaluneError::noRegionRemembered() { return {Kind::noRegionRemembered, 0, {}, {}}; }
KobaluneError KobaluneError::noCommentedReturns() { return {Kind::noCommentedReturns, 0, {}, {}}; }
KobaluneError KobaluneError::settingsWriteFailed(std::string p, std::string u) {
  return {Kind::settingsWriteFailed, 0, std::move(p), std::move(u)};
}
KobaluneError KobaluneError::watchFailed(std::string u) { return {Kind::watchFailed, 0, {}, std::move(u)}; }

} // namespace ombrino
