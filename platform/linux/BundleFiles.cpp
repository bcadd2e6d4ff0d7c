/*
 * Hashes bytes and files with SHA-256 through OpenSSL, checks that a symlink resolves inside a
 * folder, copies a bundle tree while dropping group and other write access, and searches an
 * unpacked archive for the application bundle. The digest helper owns one OpenSSL context per
 * hash, fed through update and finished through hex().
 */
#include "platform/linux/BundleFiles.hpp"

#include "core/update/UpdateBundle.hpp"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace ombrino {

namespace {
struct DigestContext {
  // The unique_ptr frees the context on every path, including when the constructor throws after
  // allocation.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  DigestContext() {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 unavailable");
  }
  void update(const void* data, size_t size) {
    if (EVP_DigestUpdate(ctx.get(), data, size) != 1) throw std::runtime_error("SHA-256 failed");
  }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) throw std::runtime_error("SHA-256 failed");
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
      // Each byte becomes two digits, high nibble first: 0xA3 gives "a3", so a 32-byte digest
      // gives 64 characters.
      text += digits[digest[i] >> 4];
      text += digits[digest[i] & 0xF];
    }
    return text;
  }
};
} // namespace

std::string sha256Hex(std::string_view bytes) {
  DigestContext digest;
  digest.update(bytes.data(), bytes.size());
  return digest.hex();
}

std::string sha256HexOfFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  DigestContext digest;
  std::array<char, 1 << 16> buffer;
  // The last read usually comes up short and sets failbit, which ends the loop, but gcount still
  // reports the bytes it got, so they are hashed first.
  while (in) {
    in.read(buffer.data(), buffer.size());
    if (in.gcount() > 0) digest.update(buffer.data(), size_t(in.gcount()));
  }
  // bad() separates a real read error from reaching the end of the file, which only sets eof and
  // fail.
  if (in.bad()) throw std::runtime_error("cannot read " + file.string());
  return digest.hex();
}

static bool isWithin(const fs::path& root, const fs::path& path) {
  auto relative = path.lexically_relative(root);
  // An empty result means the two paths cannot be related, for example one absolute and one
  // relative; root itself gives "." and counts as inside.
  if (relative.empty()) return false;
  auto first = *relative.begin();
  return first != ".." && !relative.is_absolute();
}

bool symlinkStaysInside(const fs::path& root, const fs::path& link) {
  std::error_code ec;
  auto target = fs::read_symlink(link, ec);
  // Absolute targets are refused outright, whatever they point to.
  if (ec || target.empty() || target.is_absolute()) return false;
  // The first check works on the link text: "Contents/a" pointing to "../../x" normalises to a
  // path outside root. The real-path check below then catches a target that is itself a link
  // leading elsewhere.
  auto lexical = (link.parent_path() / target).lexically_normal();
  if (!isWithin(root.lexically_normal(), lexical)) return false;
  auto realRoot = fs::canonical(root, ec);
  if (ec) return false;
  auto real = fs::weakly_canonical(link, ec);
  if (ec) return false;
  return isWithin(realRoot, real);
}

void copyBundle(const fs::path& from, const fs::path& to) {
  // Nobody else may write into the installed application, whatever the source allowed.
  constexpr mode_t keptBits = 07777 & ~mode_t(022);
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0)
    throw fs::filesystem_error("cannot read", from, std::error_code(errno, std::generic_category()));
  // lstat above keeps links from being followed: the link's own target text is recreated, not the
  // file it points to.
  if (S_ISLNK(st.st_mode)) {
    fs::create_symlink(fs::read_symlink(from), to);
  } else if (S_ISDIR(st.st_mode)) {
    fs::create_directory(to);
    for (const auto& entry : fs::directory_iterator(from)) copyBundle(entry.path(), to / entry.path().filename());
    // The mode is set only after the children are copied, so a source folder without owner write
    // access can still be filled first; keptBits turns 0775 into 0755.
    fs::permissions(to, fs::perms(st.st_mode & keptBits));
  } else if (S_ISREG(st.st_mode)) {
    fs::copy_file(from, to);
    fs::permissions(to, fs::perms(st.st_mode & keptBits));
  } else {
    throw fs::filesystem_error("unsupported file type", from, std::make_error_code(std::errc::not_supported));
  }
}

std::optional<fs::path> findOmbrinoApp(const fs::path& root) {
  auto isBundleFolder = [](const fs::path& path) {
    std::error_code ec;
    // symlink_status means a link named Ombrino.app does not count; only a real folder does.
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
  };
  auto direct = root / UpdateBundle::bundleName;
  if (isBundleFolder(direct)) return direct;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    // An error during the walk ends the search with no result rather than a partial one.
    if (ec) return std::nullopt;
    auto name = it->path().filename().string();
    if (!name.empty() && name.front() == '.') {
      // Skipping a hidden folder also skips everything below it.
      it.disable_recursion_pending();
      continue;
    }
    if (name == UpdateBundle::bundleName && isBundleFolder(it->path())) return it->path();
    // This runs after the name test, so Ombrino.app itself is still returned; any other .app
    // folder is seen but never entered.
    if (it->path().extension() == ".app") it.disable_recursion_pending();
  }
  return std::nullopt;
}

} // namespace ombrino
