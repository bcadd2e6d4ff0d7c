/*
 * Table tests pin down several pure update rules: how a version string becomes three numbers and
 * how two versions compare, which feed JSON decodes, and how the allowed team set is chosen from
 * an optional string. They also cover checksum comparison and the shell line and paths used to
 * relaunch the app and place the bundle. None of them touches the network or the file system.
 */
#include "core/base/JsonDecode.hpp"
#include "core/update/Appcast.hpp"
#include "core/update/UpdateBundle.hpp"

#include <gtest/gtest.h>

using namespace ombrino;

TEST(SemverParts, FollowsTheRules) {
  struct Case {
    const char* text;
    std::array<int64_t, 3> parts;
  };
  // Only the first three components count. An empty component is skipped ("1..3" gives 1,3,0), a
  // component with a non-digit becomes 0 but keeps its place ("3b.x.7" gives 0,0,7), a "-suffix"
  // is dropped, and a number too large to fit becomes 0.
  for (auto c : std::vector<Case>{{"1.4.2", {1, 4, 2}},
                                  {"2.0", {2, 0, 0}},
                                  {"1.4.2.9", {1, 4, 2}},
                                  {"1.5.0-beta", {1, 5, 0}},
                                  {"1..3", {1, 3, 0}},
                                  {"rc1.2", {0, 2, 0}},
                                  {"", {0, 0, 0}},
                                  {"-", {0, 0, 0}},
                                  {"--2.1", {2, 1, 0}},
                                  {"3b.x.7", {0, 0, 7}},
                                  {"99999999999999999999.1", {0, 1, 0}}}) {
    EXPECT_EQ(semverParts(c.text), c.parts) << c.text;
  }
}

TEST(IsNewer, ComparesComponentsMajorFirst) {
  struct Case {
    const char* a;
    const char* b;
    bool newer;
  };
  // Components compare as numbers, so 1.10 is newer than 1.9; a pre-release suffix is ignored, so
  // "1.5.0-beta" equals "1.5.0" and is not newer; missing parts count as zero.
  for (auto c : std::vector<Case>{{"1.4.10", "1.4.9", true},
                                  {"1.4", "1.4.0", false},
                                  {"1.5.0-beta", "1.5.0", false},
                                  {"1.10", "1.9", true},
                                  {"2.0.0", "1.99.99", true},
                                  {"1.4.2", "1.4.2", false},
                                  {"1.4.1", "1.4.2", false}}) {
    EXPECT_EQ(isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
  }
}

TEST(Appcast, DecodesTheFeed) {
  auto feed =
      decodeAppcast(R"({"version":"1.5.0","zipURL":"https://example.com/o.zip","sha256":"AB","notes":"n","x":1})");
  EXPECT_EQ(feed.version, "1.5.0");
  EXPECT_EQ(feed.zipURL, "https://example.com/o.zip");
  EXPECT_EQ(feed.sha256, "AB");
  EXPECT_EQ(feed.notes, "n");
  // The notes field is optional and defaults to empty, and a file URL is accepted as the zip URL.
  EXPECT_EQ(decodeAppcast(R"({"version":"1","zipURL":"file:///tmp/a.zip","sha256":"a"})").notes, "");
}

TEST(Appcast, RefusesUnreadableFeeds) {
  // Each case is refused: a missing field, a wrongly typed field, a zip URL that is not an
  // absolute URL, truncated JSON, a top-level array, or empty text.
  for (const char* text :
       {R"({"zipURL":"https://e/z","sha256":"a"})", R"({"version":"1","sha256":"a"})",
        R"({"version":"1","zipURL":"https://e/z"})", R"({"version":1,"zipURL":"https://e/z","sha256":"a"})",
        R"({"version":"1","zipURL":"not a url","sha256":"a"})",
        R"({"version":"1","zipURL":"relative/path.zip","sha256":"a"})",
        R"({"version":"1","zipURL":"https://e/z","sha256":"a","notes":5})",
        R"({"version":"1","zipURL":"https://e/z","sha256":"a")", R"(["version"])", ""}) {
    EXPECT_THROW(decodeAppcast(text), JsonDecodeError) << text;
  }
  // Nested past any feed: refused before a tree of that depth is built.
  const std::string deep = R"({"version":"1","zipURL":"https://e/z","sha256":"a","x":)" + std::string(100, '[') +
                           std::string(100, ']') + "}";
  EXPECT_THROW(decodeAppcast(deep), JsonDecodeError);
}

TEST(AllowedTeams, EnvironmentReplacesTheBuiltInSet) {
  using S = std::set<std::string>;
  EXPECT_EQ(UpdateBundle::resolvedAllowedTeamIdentifiers(std::nullopt), UpdateBundle::builtInAllowedTeams());
  EXPECT_EQ(UpdateBundle::resolvedAllowedTeamIdentifiers(""), UpdateBundle::builtInAllowedTeams());
  // With no value, an empty string, or nothing but separators and spaces, the built-in set is
  // used.
  EXPECT_EQ(UpdateBundle::resolvedAllowedTeamIdentifiers(" , ,"), UpdateBundle::builtInAllowedTeams());
  // Entries are trimmed of spaces, tabs and newlines, and empty entries are dropped; the list
  // given replaces the built-in set instead of adding to it.
  EXPECT_EQ(UpdateBundle::resolvedAllowedTeamIdentifiers(" AAAAAAAAA1 ,, \tBBBBBBBBB2\n,"),
            (S{"AAAAAAAAA1", "BBBBBBBBB2"}));
  EXPECT_EQ(UpdateBundle::resolvedAllowedTeamIdentifiers("CCCCCCCCC3"), (S{"CCCCCCCCC3"}));
  // Each built-in identifier is exactly ten upper-case letters or digits.
  for (const auto& team : UpdateBundle::builtInAllowedTeams()) {
    EXPECT_EQ(team.size(), 10u);
    for (char c : team) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  }
}

TEST(Checksum, IgnoresCaseAndSurroundingWhiteSpace) {
  std::string hex = "0a1b2c";
  // Comparison ignores case and trims surrounding white space, so a line read from a checksum file
  // matches.
  EXPECT_TRUE(UpdateBundle::checksumMatches(hex, "0A1B2C\n"));
  EXPECT_TRUE(UpdateBundle::checksumMatches(hex, "  0a1b2c \r\n"));
  EXPECT_FALSE(UpdateBundle::checksumMatches(hex, "0a1b2d"));
  // One extra character, or an empty value, is a mismatch.
  EXPECT_FALSE(UpdateBundle::checksumMatches(hex, "0a1b2c0"));
  EXPECT_FALSE(UpdateBundle::checksumMatches(hex, ""));
}

TEST(Relaunch, ShellLineWaitsThenStartsTheQuotedExecutable) {
  EXPECT_EQ(
      UpdateBundle::relaunchShellLine(4242, "/home/u/Applications/Ombrino.app/Contents/MacOS/Kobalune"),
      "while kill -0 4242 2>/dev/null; do sleep 0.2; done; '/home/u/Applications/Ombrino.app/Contents/MacOS/Kobalune'");
  // An embedded quote becomes '\'', which closes the quoted string, adds an escaped quote and
  // reopens it.
  EXPECT_EQ(UpdateBundle::shellQuoted("/a/it's/x"), R"('/a/it'\''s/x')");
  EXPECT_EQ(UpdateBundle::defaultInstallTarget("/home/u"), "/home/u/Applications/Ombrino.app");
  EXPECT_EQ(UpdateBundle::previousBundle("/x/Ombrino.app"), "/x/Ombrino.app.previous");
}
