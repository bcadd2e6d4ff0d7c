#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ombrino {

// Names of the application bundle the updater stages, installs and restores.
namespace UpdateBundle {
inline constexpr std::string_view bundleName = "Ombrino.app";
inline constexpr std::string_view previousName = "Ombrino.app.previous";
inline constexpr std::string_view executablePath = "Contents/MacOS/Kobalune";
inline constexpr std::string_view infoPlistPath = "Contents/Info.plist";
inline constexpr std::string_view versionKey = "CFBundleShortVersionString";
inline constexpr std::string_view signatureFolder = "Contents/_CodeSignature";
inline constexpr std::string_view codeResourcesName = "CodeResources";
inline constexpr std::string_view signatureName = "CodeSignature.p7s";

// ~/Applications/Ombrino.app
std::filesystem::path defaultInstallTarget(const std::filesystem::path& home);
// The target's folder + "Ombrino.app.previous".
std::filesystem::path previousBundle(const std::filesystem::path& target);

// The two signing teams whose builds are accepted.
const std::set<std::string>& builtInAllowedTeams();
// OMBRINO_ALLOWED_TEAMS: comma-separated, each piece trimmed, empty pieces dropped;
// when nothing remains (or the variable is unset) the built-in set applies.
std::set<std::string> resolvedAllowedTeamIdentifiers(const std::optional<std::string>& environmentValue);

// Compares a computed lower-case hex digest with a feed's value, which may be in
// either case and surrounded by white space or line breaks.
bool checksumMatches(std::string_view computedHex, std::string_view feedValue);

// text in single quotes; an inner quote becomes '\''.
std::string shellQuoted(std::string_view text);
// The shell line that waits for process pid to exit, then starts the executable.
std::string relaunchShellLine(int64_t pid, const std::filesystem::path& executable);
} // namespace UpdateBundle

} // namespace ombrino
