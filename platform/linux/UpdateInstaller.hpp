#pragma once
#include "platform/linux/BundleSignature.hpp"
#include "platform/linux/UpdateArchive.hpp"

#include <filesystem>
#include <functional>
#include <string_view>

namespace ombrino {

// The file work behind staging, installing and reverting an application bundle.
namespace UpdateInstaller {

// Throws UpdateCheckError::checksumMismatch unless the bytes hash to the feed's value.
void checkChecksum(std::string_view zipBytes, std::string_view feedValue);

// temporary folder + "kobalune-update-" + a new UUID, private to the user.
std::filesystem::path createStagingFolder(const std::filesystem::path& temporaryFolder);

// Writes "update.zip", unpacks it into "extracted", finds the bundle, checks its
// executable and its signature; returns the verified bundle. Unpacking failures
// (limits exceeded included) are processFailed, a missing bundle or executable
// invalidPayload, file errors std::filesystem::filesystem_error.
std::filesystem::path unpackAndVerify(const std::filesystem::path& stagingFolder, std::string_view zipBytes,
                                      const SignatureRequirements& requirements, const ExtractionLimits& limits = {});

// How items change places, each returning 0 or -1 with errno like rename(2). Tests
// substitute them to take the route used where the file system cannot exchange two
// names, and to make single moves fail.
struct Moves {
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<int(const std::filesystem::path& a, const std::filesystem::path& b)> exchange;
  static Moves system();
};

// Copies the staged bundle beside the target and swaps it in; the replaced bundle
// becomes "Ombrino.app.previous" (an older one is dropped). On failure the target and
// the earlier previous bundle are as they were; should putting them back fail too,
// what could not be put back stays in a working folder beside the target (logged).
// Throws.
void install(const std::filesystem::path& stagedBundle, const std::filesystem::path& target,
             const Moves& moves = Moves::system());

// Swaps the target and "Ombrino.app.previous". On failure both stay where they were,
// or, should putting them back fail too, in a working folder beside the target (logged).
void revert(const std::filesystem::path& target, const Moves& moves = Moves::system());

// Starts /bin/sh with the wait-then-start line for target's executable, detached,
// with standard streams on /dev/null. False when the shell could not start.
bool startRelaunch(const std::filesystem::path& target);

} // namespace UpdateInstaller

} // namespace ombrino
