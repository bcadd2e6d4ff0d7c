#pragma once
#include "core/base/ApplicationIdentifier.hpp"

#include <string>

namespace ombrino {

// Every setting Ombrino stores, each key being the application identifier followed by a
// suffix. Nothing is written at first launch: until a usable value is stored, each reader
// uses the default noted beside its key.
namespace SettingsKeys {
inline std::string region() { return defaultsKey(".region"); }           // none: the picker asks first
inline std::string hotkey() { return defaultsKey(".hotkey"); }           // option + shift + 2
inline std::string outbox() { return defaultsKey(".outbox"); }           // the Desktop folder
inline std::string watchFolder() { return defaultsKey(".watchFolder"); } // the Downloads folder
inline std::string transport() { return defaultsKey(".transport"); }     // "airDrop"
// The "Ombrino" folder in the first OneDrive sync root, when there is one.
inline std::string oneDriveFolder() { return defaultsKey(".oneDriveFolder"); }
// After OMBRINO_APPCAST_URL, which wins; else the built-in feed.
inline std::string appcastURL() { return defaultsKey(".appcastURL"); }
// A PEM file of signing roots; else the file named at build time.
inline std::string updateTrustAnchors() { return defaultsKey(".updateTrustAnchors"); }
} // namespace SettingsKeys

} // namespace ombrino
