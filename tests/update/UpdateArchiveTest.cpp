/*
 * Tests the zip extractor, the search for the bundle inside an unpacked update, and
 * UpdateInstaller's staging steps: creating a private staging folder, unpacking and verifying a
 * downloaded zip, installing, and comparing a checksum. makeZip builds archives in memory from
 * ZipEntry values, so each case controls names, modes, link targets and sizes exactly. For the
 * staging tests, bundles are made, signed with the test PKI and zipped with zipFolder. The
 * extractor reports failures as ArchiveError, while unpackAndVerify reports its failures as
 * UpdateCheckError with a kind.
 */
#include "platform/linux/UpdateArchive.hpp"
#include "core/update/UpdateCheckError.hpp"
#include "platform/linux/BundleFiles.hpp"
#include "platform/linux/UpdateInstaller.hpp"
#include "tests/update/UpdateFixtures.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {
const std::string script = "#!/bin/sh\n";
// Folder entries carry no content and mode 0755. Link entries keep their target in the content
// field, with mode 0777.
ZipEntry dirEntry(std::string name) { return {ZipEntry::folder, std::move(name), "", 0755}; }
ZipEntry fileEntry(std::string name, std::string content = "x", unsigned mode = 0644) {
  return {ZipEntry::file, std::move(name), std::move(content), mode};
}
ZipEntry linkEntry(std::string name, std::string target) {
  return {ZipEntry::symlink, std::move(name), std::move(target), 0777};
}
} // namespace

TEST(UpdateArchive, UnpacksFilesFoldersModesAndInnerLinks) {
  TempDir d;
  auto zip = makeZip({dirEntry("Ombrino.app/"),
                      {ZipEntry::folder, "Ombrino.app/Contents/MacOS/", "", 0777},
                      fileEntry("Ombrino.app/Contents/MacOS/Kobalune", script, 04755),
                      fileEntry("Ombrino.app/Contents/Info.plist", "plist", 0666),
                      linkEntry("Ombrino.app/Contents/Current", "MacOS/Kobalune")});
  // With no limits argument, the default extraction limits apply.
  extractZipFromMemory(zip, d.path());
  EXPECT_EQ(readFile(d / "Ombrino.app/Contents/Info.plist"), "plist");
  // Permission bits survive; set-id bits and write access for others do not.
  EXPECT_EQ(fs::status(d / "Ombrino.app/Contents/MacOS/Kobalune").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(d / "Ombrino.app/Contents/MacOS").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(d / "Ombrino.app/Contents/Info.plist").permissions(), fs::perms(0644));
  // The link is recreated with its stored relative target, not with a resolved path.
  EXPECT_EQ(fs::read_symlink(d / "Ombrino.app/Contents/Current"), "MacOS/Kobalune");
}

// Other threads resolve relative paths against the process's working folder meanwhile.
TEST(UpdateArchive, LeavesTheWorkingFolderAlone) {
  TempDir d;
  std::vector<ZipEntry> entries{dirEntry("Ombrino.app/")};
  // 3000 entries make extraction last long enough for the watcher thread to sample the working
  // folder many times.
  for (int i = 0; i < 3000; ++i) entries.push_back(fileEntry("Ombrino.app/f" + std::to_string(i)));
  auto zip = makeZip(entries);
  auto before = fs::current_path();
  std::atomic<bool> done{false}, moved{false};
  // This thread busy-loops comparing current_path with the starting value. Any change during
  // extraction, such as a chdir into the destination, sets moved.
  std::thread watcher([&] {
    while (!done) {
      if (fs::current_path() != before) moved = true;
    }
  });
  extractZipFromMemory(zip, d.path());
  // done is set only after extraction returns, so the watcher covers the whole run. Both flags are
  // atomic because two threads read and write them.
  done = true;
  watcher.join();
  EXPECT_FALSE(moved);
  // The last entry being present shows the whole archive was written, not just a prefix that
  // stopped early.
  EXPECT_TRUE(fs::exists(d / "Ombrino.app/f2999"));
}

TEST(UpdateArchive, RefusesEntriesThatLeaveTheFolder) {
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
  };
  // Each case would put something outside dest: a ".." component, an absolute name, a link
  // pointing out, a file written through a link, or links that only leave when chained. For
  // "symlink chain", a/root points at dest, and a/b resolved from a is dest/.., which is outer,
  // while read lexically a/root/.. is just a.
  std::vector<Case> cases{
      {"zip-slip", {fileEntry("Ombrino.app/x"), fileEntry("../evil")}},
      {"zip-slip inside a path", {fileEntry("a/../../evil")}},
      {"absolute path", {fileEntry("/tmp/ombrino-evil-absolute")}},
      {"symlink escaping", {linkEntry("Ombrino.app/up", "../../outside")}},
      {"absolute symlink", {linkEntry("Ombrino.app/etc", "/etc")}},
      {"write through a symlink", {linkEntry("l", "."), fileEntry("l/../../evil")}},
      {"symlink chain", {dirEntry("a/"), linkEntry("a/root", ".."), linkEntry("a/b", "root/..")}},
  };
  for (const auto& c : cases) {
    TempDir outer;
    // Extracting into outer/dest means an escaping entry would land in outer or its parent. For
    // example, "l/../../evil" through l pointing at dest reaches outer's parent, so the checks
    // below look in both places.
    fs::create_directory(outer / "dest");
    EXPECT_THROW(extractZipFromMemory(makeZip(c.entries), outer / "dest"), ArchiveError) << c.name;
    EXPECT_FALSE(fs::exists(outer / "evil")) << c.name;
    EXPECT_FALSE(fs::exists(outer.path().parent_path() / "evil")) << c.name;
  }
  // The absolute-path case writes to a fixed location that does not depend on the case's folder,
  // so it is checked once after the loop.
  EXPECT_FALSE(fs::exists("/tmp/ombrino-evil-absolute"));
}

TEST(UpdateArchive, StopsAtTheByteAndEntryLimits) {
  // Zeros deflate to almost nothing: the archive is small, what it unpacks to is not.
  const std::string zeros(4096, '\0');
  // A folder entry counts toward maxEntries just as a file entry does.
  const ExtractionLimits small{.maxBytes = 8192, .maxEntries = 3};
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    const char* failure; // nullptr when it fits
  };
  // A folder plus two 4096-byte files makes 3 entries and 8192 bytes, so both limits are
  // inclusive. A single file of 4096+4096+1 = 8193 bytes is one byte over. The same 8193 bytes
  // spread over three files also fails, so the total is checked and not only each file. Four
  // entries counting the folder is one past the three allowed.
  std::vector<Case> cases{
      {"exactly at both limits", {dirEntry("a/"), fileEntry("a/1", zeros), fileEntry("a/2", zeros)}, nullptr},
      {"one file too big", {fileEntry("big", zeros + zeros + "x")}, "the archive unpacks to more than 8192 bytes"},
      {"files too big together",
       {fileEntry("1", zeros), fileEntry("2", zeros), fileEntry("3", "x")},
       "the archive unpacks to more than 8192 bytes"},
      {"too many entries",
       {dirEntry("a/"), fileEntry("a/1"), fileEntry("a/2"), fileEntry("a/3")},
       "the archive has more than 3 entries"},
  };
  for (const auto& c : cases) {
    TempDir d;
    auto zip = makeZip(c.entries);
    // On success the case must expect no failure. On a throw, EXPECT_STREQ compares messages, and
    // with a nullptr expectation any thrown message fails the comparison.
    try {
      extractZipFromMemory(zip, d.path(), small);
      EXPECT_EQ(c.failure, nullptr) << c.name;
    } catch (const ArchiveError& e) {
      EXPECT_STREQ(e.what(), c.failure) << c.name;
    }
  }
  TempDir d;
  // The same 8193-byte file passes under the default limits, which are therefore larger than the
  // small ones used above.
  EXPECT_NO_THROW(extractZipFromMemory(makeZip({fileEntry("big", zeros + zeros + "x")}), d.path()));
}

TEST(UpdateArchive, GarbageIsAnError) {
  TempDir d;
  // The text begins like a zip local header but has nothing valid after it.
  EXPECT_THROW(extractZipFromMemory(std::string_view("PK\3\4 this is not a zip"), d.path()), ArchiveError);
}

TEST(FindOmbrinoApp, LooksAtTopLevelThenWalksWithoutEnteringOtherBundles) {
  TempDir d;
  EXPECT_EQ(findOmbrinoApp(d.path()), std::nullopt);
  // An Ombrino.app inside another .app bundle, or under a hidden folder, is not searched, so both
  // still give nullopt.
  fs::create_directories(d / "Other.app/Ombrino.app");
  fs::create_directories(d / ".hidden/Ombrino.app");
  EXPECT_EQ(findOmbrinoApp(d.path()), std::nullopt);
  // A bundle one folder deep is found by the walk.
  fs::create_directories(d / "Ombrino-1.5.0/Ombrino.app");
  EXPECT_EQ(findOmbrinoApp(d.path()), d / "Ombrino-1.5.0/Ombrino.app");
  fs::create_directories(d / "Ombrino.app");
  // Once a top-level Ombrino.app exists, it is returned instead of the deeper one.
  EXPECT_EQ(findOmbrinoApp(d.path()), d / "Ombrino.app");
}

TEST(UpdateStaging, UnpacksFindsAndVerifiesWhatZipProduced) {
  const auto& pki = TestPki::shared();
  struct Case {
    const char* name;
    std::string bundlePath; // where the bundle sits in the zip
    bool removeExecutable;
    const TestPki::Signer* signer;
    std::optional<UpdateCheckError::Kind> failure;
  };
  // A bundle inside Wrapper.app gives invalidPayload because the search does not enter other
  // bundles. A missing executable is also invalidPayload, not a signature failure. An untrusted
  // root gives signatureInvalid.
  std::vector<Case> cases{
      {"top level", "Ombrino.app", false, &pki.teamA, std::nullopt},
      {"one folder deep", "Ombrino-1.5.0/Ombrino.app", false, &pki.teamB, std::nullopt},
      {"inside another bundle", "Wrapper.app/Ombrino.app", false, &pki.teamA, UpdateCheckError::Kind::invalidPayload},
      {"missing executable", "Ombrino.app", true, &pki.teamA, UpdateCheckError::Kind::invalidPayload},
      {"untrusted", "Ombrino.app", false, &pki.untrustedTeamA, UpdateCheckError::Kind::signatureInvalid},
  };
  for (const auto& c : cases) {
    TempDir d;
    auto bundle = d / "payload" / c.bundlePath;
    makeBundle(bundle, "1.5.0");
    // The executable is removed before signing, so the signature itself is valid and only the
    // payload check can refuse the bundle.
    if (c.removeExecutable) fs::remove(bundle / "Contents/MacOS/Kobalune");
    signWith(bundle, *c.signer);
    zipFolder(d / "payload", d / "update.zip");
    auto staging = UpdateInstaller::createStagingFolder(d / "tmp");
    EXPECT_EQ(fs::status(staging).permissions(), fs::perms(0700));
    EXPECT_EQ(staging.filename().string().rfind("kobalune-update-", 0), 0u);
    try {
      // On success, the bundle path mirrors its place in the zip under staging/extracted, and the
      // zip is kept as staging/update.zip.
      auto staged = UpdateInstaller::unpackAndVerify(staging, readFile(d / "update.zip"), pki.requirements());
      EXPECT_FALSE(c.failure) << c.name;
      EXPECT_EQ(staged, staging / "extracted" / c.bundlePath) << c.name;
      EXPECT_TRUE(fs::exists(staging / "update.zip"));
    } catch (const UpdateCheckError& e) {
      // Wrapping the kind in optional means an error thrown in a success case fails against
      // nullopt, and the message is printed.
      EXPECT_EQ(std::optional(e.kind()), c.failure) << c.name << ": " << e.what();
    }
  }
}

// A genuine bundle repackaged with a folder open to everyone: the staged and the
// installed copies are closed again, and the signature still holds.
TEST(UpdateStaging, FoldersOpenToOthersAreClosedOnTheWayIn) {
  const auto& pki = TestPki::shared();
  TempDir d;
  auto bundle = d / "payload/Ombrino.app";
  makeBundle(bundle, "1.5.0");
  signWith(bundle, pki.teamA);
  // The mode is opened after signing. verifySignature refuses folders writable by others, so
  // unpackAndVerify succeeding at all shows the folder was closed before verification.
  fs::permissions(bundle / "Contents/MacOS", fs::perms(0777));
  zipFolder(d / "payload", d / "update.zip");
  auto staging = UpdateInstaller::createStagingFolder(d / "tmp");
  auto staged = UpdateInstaller::unpackAndVerify(staging, readFile(d / "update.zip"), pki.requirements());
  EXPECT_EQ(fs::status(staged / "Contents/MacOS").permissions(), fs::perms(0755));

  // The staged copy is reopened so that install has to close the folder on its own rather than
  // inherit the closed mode from staging.
  fs::permissions(staged / "Contents/MacOS", fs::perms(0777));
  UpdateInstaller::install(staged, d / "Applications/Ombrino.app");
  EXPECT_EQ(fs::status(d / "Applications/Ombrino.app/Contents/MacOS").permissions(), fs::perms(0755));
  // The installed copy still passes verification with its folders back at 0755.
  EXPECT_NO_THROW(verifySignature(d / "Applications/Ombrino.app", pki.requirements()));
}

TEST(UpdateStaging, UnpackingFailureNamesTheArchive) {
  TempDir d;
  auto zip = makeZip({fileEntry("../evil")});
  try {
    // The staging folder here is just the TempDir. The error text names the update.zip written
    // there, followed by the extractor's message.
    UpdateInstaller::unpackAndVerify(d.path(), zip, TestPki::shared().requirements());
    FAIL() << "unpacked";
  } catch (const UpdateCheckError& e) {
    // Extractor refusals map to processFailed, not to signatureInvalid or invalidPayload.
    EXPECT_EQ(e.kind(), UpdateCheckError::Kind::processFailed);
    EXPECT_NE(e.text().find("update.zip failed: unsafe path in archive: ../evil"), std::string::npos) << e.text();
  }
}

TEST(UpdateStaging, ArchiveBeyondTheLimitsFailsLikeAnyBadArchive) {
  TempDir d;
  // 100000 zero bytes against a 50000-byte limit, with a zip that stays small because zeros
  // deflate well.
  auto zip = makeZip({fileEntry("Ombrino.app/blob", std::string(100'000, '\0'))});
  try {
    // Only maxBytes is set here, so maxEntries keeps its default member value.
    UpdateInstaller::unpackAndVerify(d.path(), zip, TestPki::shared().requirements(), {.maxBytes = 50'000});
    FAIL() << "unpacked";
  } catch (const UpdateCheckError& e) {
    EXPECT_EQ(e.kind(), UpdateCheckError::Kind::processFailed);
    EXPECT_NE(e.text().find("update.zip failed: the archive unpacks to more than 50000 bytes"), std::string::npos)
        << e.text();
  }
}

TEST(UpdateStaging, ChecksumComparesBeforeAnythingIsWritten) {
  std::string bytes = "zip bytes";
  auto hex = sha256Hex(bytes);
  std::string upper;
  // The digest is upper-cased and a newline is appended; checkChecksum accepts both.
  for (char c : hex) upper += char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NO_THROW(UpdateInstaller::checkChecksum(bytes, upper + "\n"));
  try {
    UpdateInstaller::checkChecksum(bytes, sha256Hex("other"));
    FAIL();
  } catch (const UpdateCheckError& e) {
    EXPECT_EQ(e.kind(), UpdateCheckError::Kind::checksumMismatch);
  }
  // This pins sha256Hex's output format to lowercase, 64 hex digits, against a fixed value.
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
