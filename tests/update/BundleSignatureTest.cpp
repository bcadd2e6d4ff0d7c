/*
 * Tests verifySignature against real bundles built and signed with the shared test PKI. Each test
 * makes a bundle in a temporary folder, signs it, may alter the bundle or the requirements, and
 * then checks the reason the verifier gives. The failure helper turns the outcome into a string
 * that is empty on success, and it expects any UpdateCheckError it catches to be of kind
 * signatureInvalid, so cases can compare reasons by prefix. TestPki::shared supplies signers from
 * two accepted teams, one under an untrusted root and one whose certificate is not for code
 * signing, along with the matching requirements.
 */
#include "platform/linux/BundleSignature.hpp"
#include "core/update/UpdateCheckError.hpp"
#include "tests/update/UpdateFixtures.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

// The reason verifySignature gives, or "" when the bundle passes.
std::string failure(const fs::path& bundle, const SignatureRequirements& requirements) {
  // Any exception other than UpdateCheckError escapes this helper, and gtest reports the test as
  // failed with that error instead of a reason.
  try {
    verifySignature(bundle, requirements);
    return "";
  } catch (const UpdateCheckError& e) {
    // EXPECT is used rather than ASSERT because ASSERT cannot appear in a function that returns a
    // value; the text is still returned so the caller's message shows it.
    EXPECT_EQ(e.kind(), UpdateCheckError::Kind::signatureInvalid);
    return e.text();
  }
}

// rfind starting at position 0 can only match at index 0, so it tests for a prefix. For example,
// rfind("sig", 0) on "signature is not valid" returns 0.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

TEST(BundleSignature, ValidBundleFromEitherTeamPasses) {
  const auto& pki = TestPki::shared();
  TempDir dir;
  makeBundle(dir / "A/Ombrino.app", "1.0.0");
  // A link pointing inside the bundle is sealed along with the files and must not make
  // verification fail.
  fs::create_symlink("MacOS/Kobalune", dir / "A/Ombrino.app/Contents/Launcher");
  signWith(dir / "A/Ombrino.app", pki.teamA);
  // Requirements built with no argument accept both teams, so both this bundle and the team B
  // bundle below pass.
  EXPECT_EQ(failure(dir / "A/Ombrino.app", pki.requirements()), "");
  makeBundle(dir / "B/Ombrino.app", "1.0.0");
  signWith(dir / "B/Ombrino.app", pki.teamB);
  EXPECT_EQ(failure(dir / "B/Ombrino.app", pki.requirements()), "");
}

TEST(BundleSignature, TamperingAfterSigningIsCaught) {
  const auto& pki = TestPki::shared();
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    std::string expected; // prefix of the reason
  };
  // The cases cover changed content and mode, added and removed files, a file swapped for a link,
  // an edited seal, folders writable by group or others, and a missing signature. Reasons name
  // paths relative to the bundle, with "." for the bundle folder itself.
  std::vector<Case> cases{
      {"changed file", [](const fs::path& b) { writeFile(b / "Contents/Resources/version.txt", "9.9.9"); },
       "signature is not valid: file modified: Contents/Resources/version.txt"},
      {"changed mode", [](const fs::path& b) { fs::permissions(b / "Contents/Info.plist", fs::perms(0666)); },
       "signature is not valid: file modified: Contents/Info.plist"},
      {"added file", [](const fs::path& b) { writeFile(b / "Contents/MacOS/extra", "x"); },
       "signature is not valid: file not sealed: Contents/MacOS/extra"},
      {"file added to the signature folder", [](const fs::path& b) { writeFile(b / "Contents/_CodeSignature/x", "x"); },
       "signature is not valid: file not sealed: Contents/_CodeSignature/x"},
      {"removed file", [](const fs::path& b) { fs::remove(b / "Contents/Resources/version.txt"); },
       "signature is not valid: file missing: Contents/Resources/version.txt"},
      {"file replaced by a link",
       [](const fs::path& b) {
         // The file is removed first because create_symlink fails when the path already exists.
         // The link points at another sealed file, yet the entry is still reported as modified.
         fs::remove(b / "Contents/Resources/version.txt");
         fs::create_symlink("../Info.plist", b / "Contents/Resources/version.txt");
       },
       "signature is not valid: file modified: Contents/Resources/version.txt"},
      {"edited CodeResources",
       [](const fs::path& b) {
         auto file = b / "Contents/_CodeSignature/CodeResources";
         // Appending one space keeps the seal readable but no longer matching its signature. Only
         // the common prefix is pinned, not the wording that follows it.
         writeFile(file, readFile(file) + " ");
       },
       "signature is not valid: "},
      {"folder writable by others", [](const fs::path& b) { fs::permissions(b / "Contents/MacOS", fs::perms(0777)); },
       "signature is not valid: folder writable by others: Contents/MacOS"},
      {"bundle folder writable by the group", [](const fs::path& b) { fs::permissions(b, fs::perms(0775)); },
       "signature is not valid: folder writable by others: ."},
      {"no signature", [](const fs::path& b) { fs::remove(b / "Contents/_CodeSignature/CodeSignature.p7s"); },
       "could not read a code signature (status 2)"},
  };
  for (const auto& c : cases) {
    // Each case gets its own TempDir, bundle and signature, so one case's change cannot carry over
    // into the next.
    TempDir dir;
    auto bundle = dir / "Ombrino.app";
    makeBundle(bundle, "1.0.0");
    signWith(bundle, pki.teamA);
    c.change(bundle);
    auto reason = failure(bundle, pki.requirements());
    EXPECT_TRUE(startsWith(reason, c.expected)) << c.name << ": " << reason;
  }
}

TEST(BundleSignature, SignerMustBeTrustedAllowedAndForCodeSigning) {
  const auto& pki = TestPki::shared();
  struct Case {
    const char* name;
    const TestPki::Signer* signer;
    std::string identifier;
    std::set<std::string> teams;
    std::string expected;
  };
  // The signer, the identifier written into the signature, and the accepted team set vary
  // independently. requirements(c.teams) accepts only the teams listed, so team B fails against a
  // set holding team A alone.
  std::vector<Case> cases{
      {"untrusted root", &pki.untrustedTeamA, "com.plovik.ombrino", {teamA}, "signature is not valid: "},
      {"not for code signing",
       &pki.notForCodeSigning,
       "com.plovik.ombrino",
       {teamA},
       "signature is not valid: the signing certificate is not for code signing"},
      {"wrong identifier", &pki.teamA, "com.example.other", {teamA}, "unexpected bundle identifier: com.example.other"},
      {"team outside the set", &pki.teamB, "com.plovik.ombrino", {teamA}, "unexpected team identifier: BBBBBBBBB2"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto bundle = dir / "Ombrino.app";
    makeBundle(bundle, "1.0.0");
    signWith(bundle, *c.signer, c.identifier);
    auto reason = failure(bundle, pki.requirements(c.teams));
    EXPECT_TRUE(startsWith(reason, c.expected)) << c.name << ": " << reason;
    // This makes explicit that every case here must be refused, separately from the prefix check.
    EXPECT_NE(reason, "") << c.name;
  }
}

TEST(BundleSignature, SignedLinkLeavingTheBundleIsRefused) {
  const auto& pki = TestPki::shared();
  TempDir dir;
  auto bundle = dir / "Ombrino.app";
  makeBundle(bundle, "1.0.0");
  // Resolved from Contents/Resources, ".." is Contents, "../.." is the bundle, and "../../.." is
  // the folder holding the bundle, which is outside it.
  fs::create_symlink("../../..", bundle / "Contents/Resources/up");
  signWith(bundle, pki.teamA);
  EXPECT_EQ(failure(bundle, pki.requirements()),
            "signature is not valid: symlink leaves the bundle: Contents/Resources/up");

  // Each link looks harmless on its own; together they climb out of the bundle.
  TempDir dir2;
  auto chained = dir2 / "Ombrino.app";
  makeBundle(chained, "1.0.0");
  // On its own this link resolves to the bundle folder, which is still inside.
  fs::create_symlink("..", chained / "Contents/up");
  // Resolved on disk from Contents/Resources, "../up" is Contents/up, which is the bundle folder,
  // and the final ".." leaves the bundle. Read lexically, Contents/Resources/../up/.. is just
  // Contents and looks harmless.
  fs::create_symlink("../up/..", chained / "Contents/Resources/outside");
  signWith(chained, pki.teamA);
  // Only the prefix is checked, because which of the two links gets named is not pinned.
  EXPECT_TRUE(startsWith(failure(chained, pki.requirements()), "signature is not valid: symlink leaves the bundle: "));
}

TEST(BundleSignature, MissingTrustStoreFails) {
  const auto& pki = TestPki::shared();
  TempDir dir;
  auto bundle = dir / "Ombrino.app";
  makeBundle(bundle, "1.0.0");
  signWith(bundle, pki.teamA);
  auto requirements = pki.requirements();
  // The trust anchors point at a file that does not exist, so no roots are loaded and even a
  // correctly signed bundle is refused.
  requirements.trustAnchors = dir / "none.pem";
  EXPECT_TRUE(startsWith(failure(bundle, requirements), "signature is not valid: no trusted root certificates"));
}
