#pragma once
#include <cstdint>
#include <exception>
#include <string>

namespace ombrino {

// The core's failures, each with the sentence the user sees.
class KobaluneError : public std::exception {
public:
  enum class Kind {
    displayNoLongerConnected,
    captureFailed,
    spoolWriteFailed,
    manifestCorrupt,
    pdfCompositionFailed,
    oneDriveFolderUnavailable,
    screenRecordingNotGranted,
    noRegionRemembered,
    noCommentedReturns,
    settingsWriteFailed,
    watchFailed,
  };

  static KobaluneError displayNoLongerConnected(uint32_t displayID);
  static KobaluneError captureFailed(std::string underlying);
  static KobaluneError spoolWriteFailed(std::string path, std::string underlying);
  static KobaluneError manifestCorrupt(std::string path);
  static KobaluneError pdfCompositionFailed(std::string reason);
  static KobaluneError oneDriveFolderUnavailable(std::string path);
  static KobaluneError screenRecordingNotGranted();
  static KobaluneError noRegionRemembered();
  static KobaluneError noCommentedReturns();
  // The settings file could not be written: its path and the system's reason.
  static KobaluneError settingsWriteFailed(std::string path, std::string underlying);
  // The return folder could not be watched: the system's reason.
  static KobaluneError watchFailed(std::string underlying);

  Kind kind() const { return kind_; }
  uint32_t displayID() const { return displayID_; }
  // The path carried by spoolWriteFailed, manifestCorrupt, oneDriveFolderUnavailable and
  // settingsWriteFailed.
  const std::string& path() const { return path_; }
  // The underlying text of captureFailed, spoolWriteFailed, settingsWriteFailed and
  // watchFailed, the reason of pdfCompositionFailed.
  const std::string& underlying() const { return underlying_; }

  const std::string& errorDescription() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const KobaluneError& a, const KobaluneError& b) {
    return a.kind_ == b.kind_ && a.displayID_ == b.displayID_ && a.path_ == b.path_ && a.underlying_ == b.underlying_;
  }

private:
  KobaluneError(Kind kind, uint32_t displayID, std::string path, std::string underlying);

  Kind kind_;
  uint32_t displayID_ = 0;
  std::string path_;
  std::string underlying_;
  std::string description_;
};

} // namespace ombrino
