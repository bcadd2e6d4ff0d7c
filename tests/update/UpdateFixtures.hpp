#pragma once
#include "platform/linux/BundleSignature.hpp"
#include "tests/support/TempDir.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace ombrino::test {

inline constexpr const char* teamA = "AAAAAAAAA1";
inline constexpr const char* teamB = "BBBBBBBBB2";

// A throwaway PKI made with the openssl tool: a trusted root with two team signers
// (code signing), a signer without code-signing usage, and a second, untrusted root
// with its own signer for team A.
class TestPki {
public:
  static const TestPki& shared(); // made once per test process

  struct Signer {
    std::filesystem::path key, certificate;
  };
  Signer teamA, teamB, notForCodeSigning, untrustedTeamA;
  std::filesystem::path trustedRoot; // PEM with the trusted root only

  SignatureRequirements requirements(std::set<std::string> teams = {"AAAAAAAAA1", "BBBBBBBBB2"}) const;

private:
  TestPki();
  TempDir dir_;
};

// A minimal bundle: Info.plist with the version, an executable Contents/MacOS/Kobalune
// (a shell script that runs `script`), and a resource file.
void makeBundle(const std::filesystem::path& bundle, const std::string& version, const std::string& script = "exit 0");
void signWith(const std::filesystem::path& bundle, const TestPki::Signer& signer,
              const std::string& identifier = "com.plovik.ombrino");

// Zips the contents of folder (symlinks kept) with the zip tool.
void zipFolder(const std::filesystem::path& folder, const std::filesystem::path& zip);

// Hand-made ZIP entries for archives no zip tool writes.
struct ZipEntry {
  enum Type { file, folder, symlink } type = file;
  std::string name;
  std::string content; // file content or link target
  unsigned mode = 0644;
};
std::string makeZip(const std::vector<ZipEntry>& entries);

std::string versionOf(const std::filesystem::path& bundle); // reads the test marker file

} // namespace ombrino::test
