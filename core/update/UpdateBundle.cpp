/*
 * Derives the install and backup paths of the application bundle, resolves which signing teams are
 * accepted, compares digests, and builds the shell text that restarts the application once the
 * current process has exited.
 */
#include "core/update/UpdateBundle.hpp"

#include <cctype>

namespace ombrino::UpdateBundle {

std::filesystem::path defaultInstallTarget(const std::filesystem::path& home) {
  return home / "Applications" / bundleName;
}

std::filesystem::path previousBundle(const std::filesystem::path& target) {
  return target.parent_path() / previousName;
}

const std::set<std::string>& builtInAllowedTeams() {
  // A function-local static, built on the first call and returned by reference to every caller.
  static const std::set<std::string> teams{"PLVK7Q2M4A", "PLVK9R3N8B"};
  return teams;
}

static std::string_view trimmed(std::string_view text) {
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::set<std::string> resolvedAllowedTeamIdentifiers(const std::optional<std::string>& environmentValue) {
  // An unset or empty variable falls back to the built-in teams without any parsing.
  if (!environmentValue || environmentValue->empty()) return builtInAllowedTeams();
  std::set<std::string> teams;
  std::string_view rest = *environmentValue;
  while (true) {
    auto comma = rest.find(',');
    // substr with npos takes the rest of the text; " A, ,B" gives {"A","B"}, while "," alone
    // leaves nothing, so the built-in set is returned.
    auto piece = trimmed(rest.substr(0, comma));
    if (!piece.empty()) teams.emplace(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return teams.empty() ? builtInAllowedTeams() : teams;
}

bool checksumMatches(std::string_view computedHex, std::string_view feedValue) {
  auto expected = trimmed(feedValue);
  // Only the feed value is trimmed, so the computed digest must already be bare; any extra or
  // missing digit makes the lengths differ.
  if (expected.size() != computedHex.size()) return false;
  for (size_t i = 0; i < expected.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(expected[i])) !=
        std::tolower(static_cast<unsigned char>(computedHex[i])))
      return false;
  }
  return true;
}

std::string shellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    // Inside single quotes the shell keeps every character literally except the quote itself, so
    // each quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::string relaunchShellLine(int64_t pid, const std::filesystem::path& executable) {
  // kill -0 sends no signal and succeeds only while the process exists, so the loop polls every
  // 0.2 seconds until pid has gone, then runs the quoted executable.
  return "while kill -0 " + std::to_string(pid) + " 2>/dev/null; do sleep 0.2; done; " +
         shellQuoted(executable.string());
}

} // namespace ombrino::UpdateBundle
