#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace ombrino {

// One thing the spool's repairs did, or found and left alone, as it was logged.
struct SpoolRepair {
  enum class Kind {
    renamedToCanonical,    // a session folder spelled in another case took its canonical name
    mergedCaseVariant,     // a second spelling of a session folder was merged and moved aside
    linkLeftAlone,         // a symbolic link where a session folder or file was expected
    supersededSpoolCopy,   // a session in both spool and archive: the spool copy moved aside
    completedArchiveMove,  // an archived session still in the spool moved into the archive
    rebuiltManifest,       // a missing or unreadable manifest rebuilt from the PNGs
    rebuiltWithoutPdfName, // the rebuilt session is archived: its PDF name is lost
    reconciled,            // missing PNGs dropped, orphans taken in, temporary files removed
    unreadablePNGLeft,     // a capture PNG that cannot be read stays on disk, unlisted
    temporaryFileKept,     // a leftover temporary file could not be removed
    handedBackCarried,     // captures a send did not archive reached the open session
  };

  Kind kind;
  std::filesystem::path path; // the folder or file repaired
  std::string message;        // the line logged to "spool"

  friend bool operator==(const SpoolRepair&, const SpoolRepair&) = default;
};

using SpoolRepairs = std::vector<SpoolRepair>;

} // namespace ombrino
