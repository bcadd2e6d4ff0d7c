/*
 * Helpers shared by the spool tests. They build noise PNGs, lay out application paths under a
 * scratch root, and reshape a session to match a reread manifest. They also catch the
 * KobaluneError a call throws and list a folder's entry names in sorted order.
 */
#pragma once
#include "core/base/KobaluneError.hpp"
#include "core/spool/CaptureSession.hpp"
#include "core/storage/AppSupportPaths.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "tests/support/NoisePng.hpp"
#include "tests/support/ScratchMount.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ombrino::test {

inline std::string makePng(uint32_t width, uint32_t height) { return noisePng(width, height); }

// A session as its manifest reads back: dates lose their fractions of a second.
inline CaptureSession withWholeSeconds(CaptureSession s) {
  s.createdAt = truncatedToSeconds(s.createdAt);
  for (auto& c : s.captures) c.capturedAt = truncatedToSeconds(c.capturedAt);
  return s;
}

inline AppSupportPaths pathsUnder(const std::filesystem::path& root, FileSystem& fileSystem) {
  // Each folder sits directly under root: a root of /tmp/x gives /tmp/x/Kobalune, /tmp/x/Desktop
  // and /tmp/x/Downloads.
  return AppSupportPaths(root / "Kobalune", root / "Desktop", root / "Downloads", fileSystem);
}

// Runs the body and returns the KobaluneError it throws.
inline KobaluneError errorOf(const std::function<void()>& body) {
  // Only KobaluneError is caught; any other exception passes on to the test.
  try {
    body();
  } catch (const KobaluneError& e) {
    return e;
  }
  // ADD_FAILURE marks the test failed but does not leave the function, so a value must still be
  // returned.
  ADD_FAILURE() << "no KobaluneError was thrown";
  return KobaluneError::noCommentedReturns();
}

inline std::vector<std::string> entryNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  // Sorting makes the result independent of the order in which the directory is iterated.
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace ombrino::test
