/*
 * Helpers for the update tests: a private home for the whole test process, a throwaway PKI made
 * with the openssl tool, minimal bundle builders, signing, zipping, and an in-memory ZIP writer.
 * The PKI is built once, on the first call to shared(), inside its own temp folder; each Signer
 * holds paths to key and certificate files there. External tools run through the shell with their
 * output discarded, and a non-zero exit becomes an exception naming the command.
 */
#include "tests/update/UpdateFixtures.hpp"

#include "tests/support/XvfbServer.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace ombrino::test {

namespace {
// Tests never see the real home: everything below HOME and the XDG folders is private.
struct PrivateHome {
  // mkdtemp replaces the XXXXXX in place, so pattern then names the created folder; failure aborts
  // at once so no test runs against the real home.
  PrivateHome() {
    std::string pattern = "/tmp/ombrino-update-home-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    ::setenv("HOME", pattern.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (pattern + "/.config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (pattern + "/.local/share").c_str(), 1);
    ::unsetenv("OMBRINO_ALLOWED_TEAMS");
    ::unsetenv("OMBRINO_APPCAST_URL");
    home = pattern;
  }
  ~PrivateHome() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  fs::path home;
};
// A namespace-scope object: its constructor runs during static initialisation, before main and any
// test, and its destructor removes the folder at exit.
PrivateHome privateHome;

void run(const std::string& command) {
  if (runCommand(command + " >/dev/null 2>&1") != 0) throw std::runtime_error("failed: " + command);
}

// Wraps a path in single quotes so spaces survive the shell.
std::string q(const fs::path& path) { return "'" + path.string() + "'"; }
} // namespace

const TestPki& TestPki::shared() {
  // Function-local static, built on first use, so the openssl commands run once per process.
  static TestPki pki;
  return pki;
}

TestPki::TestPki() {
  auto d = dir_.path();
  writeFile(d / "ca.ext", "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
  // code.ext and mail.ext differ only in extended key usage, which yields one signer fit for code
  // signing and one that is not.
  writeFile(d / "code.ext",
            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n");
  writeFile(d / "mail.ext",
            "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=emailProtection\n");
  auto makeRoot = [&](const std::string& name) {
    // Self-signed P-256 root valid for 3 days, with an unencrypted key (-nodes), written as
    // name.key and name.pem.
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3 -subj '/CN=" + name +
        "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " +
        q(d / (name + ".key")) + " -out " + q(d / (name + ".pem")));
  };
  // Makes a key and a request whose subject OU is the team, then has the named root issue it with
  // the given extension file.
  auto makeSigner = [&](const std::string& name, const std::string& ou, const std::string& root,
                        const std::string& ext) {
    Signer s{d / (name + ".key"), d / (name + ".pem")};
    run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=" + name + "/OU=" + ou +
        "' -keyout " + q(s.key) + " -out " + q(d / (name + ".csr")));
    run("openssl x509 -req -days 3 -in " + q(d / (name + ".csr")) + " -CA " + q(d / (root + ".pem")) + " -CAkey " +
        q(d / (root + ".key")) + " -CAcreateserial -extfile " + q(d / ext) + " -out " + q(s.certificate));
    return s;
  };
  makeRoot("root");
  makeRoot("otherRoot");
  // Team A and team B chain to root. The mail signer has team A's OU but lacks code-signing usage.
  // The untrusted signer has team A's OU but chains to otherRoot, which trustedRoot does not
  // contain.
  teamA = makeSigner("teamA", "AAAAAAAAA1", "root", "code.ext");
  teamB = makeSigner("teamB", "BBBBBBBBB2", "root", "code.ext");
  notForCodeSigning = makeSigner("mail", "AAAAAAAAA1", "root", "mail.ext");
  untrustedTeamA = makeSigner("untrusted", "AAAAAAAAA1", "otherRoot", "code.ext");
  trustedRoot = d / "root.pem";
}

SignatureRequirements TestPki::requirements(std::set<std::string> teams) const {
  return {"com.plovik.ombrino", std::move(teams), trustedRoot};
}

void makeBundle(const fs::path& bundle, const std::string& version, const std::string& script) {
  fs::create_directories(bundle / "Contents/MacOS");
  fs::create_directories(bundle / "Contents/Resources");
  // The version goes into Info.plist and also into version.txt, which versionOf reads back.
  writeFile(bundle / "Contents/Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "  <key>CFBundleIdentifier</key>\n  <string>com.plovik.ombrino</string>\n"
            "  <key>CFBundleShortVersionString</key>\n  <string>" +
                version + "</string>\n</dict>\n</plist>\n");
  writeFile(bundle / "Contents/MacOS/Kobalune", "#!/bin/sh\n" + script + "\n");
  // 0755 makes the script runnable as the bundle's executable.
  fs::permissions(bundle / "Contents/MacOS/Kobalune", fs::perms(0755));
  writeFile(bundle / "Contents/Resources/version.txt", version);
}

void signWith(const fs::path& bundle, const TestPki::Signer& signer, const std::string& identifier) {
  signBundle(bundle, identifier, signer.key, signer.certificate);
}

void zipFolder(const fs::path& folder, const fs::path& zip) {
  // Zipping "." from inside the folder keeps entry names relative to it; -r recurses, -y stores
  // symlinks as links, -q is quiet.
  run("cd " + q(folder) + " && zip -qry " + q(zip) + " .");
}

std::string makeZip(const std::vector<ZipEntry>& entries) {
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), &archive_write_free);
  archive_write_set_format_zip(writer.get());
  // Fixed 4 MiB buffer (1 << 22 = 4,194,304 bytes) that libarchive writes into, counting bytes in
  // used; the whole archive has to fit.
  std::string buffer(size_t(1) << 22, '\0');
  size_t used = 0;
  if (archive_write_open_memory(writer.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("cannot start a zip");
  for (const auto& e : entries) {
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.name.c_str());
    archive_entry_set_perm(entry.get(), e.mode);
    // The entry type chooses the file type; a symlink takes its target from content, and a file
    // takes its size from it.
    if (e.type == ZipEntry::folder) {
      archive_entry_set_filetype(entry.get(), AE_IFDIR);
    } else if (e.type == ZipEntry::symlink) {
      archive_entry_set_filetype(entry.get(), AE_IFLNK);
      archive_entry_set_symlink(entry.get(), e.content.c_str());
    } else {
      archive_entry_set_filetype(entry.get(), AE_IFREG);
      archive_entry_set_size(entry.get(), la_int64_t(e.content.size()));
    }
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
      throw std::runtime_error(archive_error_string(writer.get()));
    // Only regular files carry data; an empty file needs no write after its header.
    if (e.type == ZipEntry::file && !e.content.empty())
      archive_write_data(writer.get(), e.content.data(), e.content.size());
  }
  archive_write_close(writer.get());
  // used holds the bytes written, so the unused tail of the buffer is cut off.
  return buffer.substr(0, used);
}

std::string versionOf(const fs::path& bundle) { return readFile(bundle / "Contents/Resources/version.txt"); }

} // namespace ombrino::test
