/*
 * Seals and verifies an application bundle. signBundle lists every file and symlink outside the
 * signature folder with its digest and mode or its link target, then writes that list as
 * CodeResources next to a detached CMS signature over its exact bytes. verifySignature checks the
 * CMS signature against the trust anchors and requires a code-signing certificate. Only then does
 * it compare the signed list with the bundle on disk, refuse folders that others may write to, and
 * check the identifier and the team read from the signer's organizational unit. Each refusal is
 * thrown as UpdateCheckError::signatureInvalid.
 */
#include "platform/linux/BundleSignature.hpp"

#include "core/base/AtomicFile.hpp"
#include "core/base/JsonDecode.hpp"
#include "core/update/UpdateBundle.hpp"
#include "core/update/UpdateCheckError.hpp"
#include "platform/linux/BundleFiles.hpp"

#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace ombrino {

namespace {

// Adapts an OpenSSL free function into a unique_ptr deleter, so every handle is released on each
// exit, including the throws from invalid().
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;

// pop_free releases the stack and each certificate in it, for stacks this code fills; the plain
// free below releases only the stack, because the certificates from CMS_get0_signers still belong
// to the CMS structure.
void freeCertificates(STACK_OF(X509) * certs) { sk_X509_pop_free(certs, X509_free); }
void freeCertificateList(STACK_OF(X509) * certs) { sk_X509_free(certs); }
using CertsPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificates>>;
using CertListPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificateList>>;

std::string openSSLErrors() {
  std::string text;
  // Drains the thread's OpenSSL error queue oldest first and joins the entries with "; ", which
  // also leaves the queue empty for the next check.
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "unknown OpenSSL error" : text;
}

struct FileRead {
  std::string bytes;
  int error = 0;
};

FileRead readWhole(const fs::path& file) {
  FileRead result;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    // errno can still be 0 when the stream fails without a system error; ENOENT is reported in
    // that case so that a nonzero error always marks a failed read, which verifySignature relies
    // on.
    result.error = errno ? errno : ENOENT;
    return result;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  result.bytes = buffer.str();
  return result;
}

// Every file and symlink of the bundle outside the signature folder, keyed by its
// relative path. Refuses what cannot be signed (devices, sockets, fifos).
json describeBundle(const fs::path& bundle) {
  json files = json::object();
  const fs::path signatureFolder = UpdateBundle::signatureFolder;
  fs::recursive_directory_iterator it(bundle), end;
  for (; it != end; ++it) {
    auto relative = it->path().lexically_relative(bundle);
    // Skipping the signature folder keeps CodeResources from having to list itself and its own
    // signature.
    if (relative == signatureFolder) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) throw std::runtime_error("cannot read " + it->path().string());
    auto name = relative.generic_string();
    // Folders are not listed; their modes are checked separately by checkFolders.
    if (S_ISDIR(st.st_mode)) continue;
    if (S_ISLNK(st.st_mode)) {
      // Keys are relative paths with '/' separators; a link records only its target text.
      files[name] = {{"symlink", fs::read_symlink(it->path()).string()}};
    } else if (S_ISREG(st.st_mode)) {
      // The mode keeps the permission, setuid, setgid and sticky bits but drops the file type, so
      // a chmod on a sealed file changes its entry.
      files[name] = {{"sha256", sha256HexOfFile(it->path())}, {"mode", int(st.st_mode & 07777)}};
    } else {
      throw std::runtime_error("unsupported file type: " + name);
    }
  }
  return files;
}

[[noreturn]] void invalid(const std::string& text) { throw UpdateCheckError::signatureInvalid(text); }

// The file list must match the bundle exactly: nothing missing, nothing extra,
// same contents, modes and link targets, and no link leading out of the bundle.
void checkFiles(const fs::path& bundle, const json& listed) {
  json actual;
  try {
    // Any failure while listing the bundle, such as an unreadable file or an unsupported type,
    // becomes a signature refusal.
    actual = describeBundle(bundle);
  } catch (const std::exception& e) {
    invalid(std::string("signature is not valid: cannot examine the bundle: ") + e.what());
  }
  for (const auto& [name, entry] : listed.items()) {
    if (!actual.contains(name)) invalid("signature is not valid: file missing: " + name);
    // Entries compare as whole objects, so the same contents with mode 0755 changed to 0775 count
    // as modified, and so does a file turned into a link.
    if (actual[name] != entry) invalid("signature is not valid: file modified: " + name);
  }
  for (const auto& [name, entry] : actual.items()) {
    if (!listed.contains(name)) invalid("signature is not valid: file not sealed: " + name);
    // Links that escape are refused even when they are listed, so a sealed link pointing outside
    // the bundle still fails.
    if (entry.contains("symlink") && !symlinkStaysInside(bundle, bundle / name))
      invalid("signature is not valid: symlink leaves the bundle: " + name);
  }
  std::error_code ec;
  // describeBundle never looks inside the signature folder, so any extra file there is caught here
  // instead; only the two signature files may exist.
  for (const auto& entry : fs::directory_iterator(bundle / UpdateBundle::signatureFolder, ec)) {
    auto name = entry.path().filename().string();
    if (name != UpdateBundle::codeResourcesName && name != UpdateBundle::signatureName)
      invalid("signature is not valid: file not sealed: " + std::string(UpdateBundle::signatureFolder) + "/" + name);
  }
}

// Folder modes are not sealed, so a folder that others may write to would let them
// swap sealed files once the check has passed.
void checkFolders(const fs::path& bundle) {
  auto check = [&](const fs::path& folder, bool followLink) {
    struct stat st {};
    // The bundle root is read with stat, so a bundle path that is a link to a folder is judged by
    // that folder; entries inside use lstat, so a link is never judged by what it points to.
    int status = followLink ? ::stat(folder.c_str(), &st) : ::lstat(folder.c_str(), &st);
    if (status != 0) invalid("signature is not valid: cannot examine the bundle: " + folder.string());
    // Only folders are tested, because file modes are already sealed; mode 0775 fails here while
    // 0755 passes.
    if (S_ISDIR(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH))) {
      auto name = folder == bundle ? std::string(".") : folder.lexically_relative(bundle).generic_string();
      invalid("signature is not valid: folder writable by others: " + name);
    }
  };
  check(bundle, true);
  std::error_code ec;
  for (fs::recursive_directory_iterator it(bundle, ec), end; !ec && it != end; it.increment(ec))
    check(it->path(), false);
  // A walk error refuses the bundle rather than leaving part of the tree unchecked.
  if (ec) invalid("signature is not valid: cannot examine the bundle: " + ec.message());
}

std::optional<std::string> subjectOU(X509* certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  // Only the first organizational unit of the subject is read; a certificate without one yields no
  // team.
  int index = X509_NAME_get_index_by_NID(subject, NID_organizationalUnitName, -1);
  if (index < 0) return std::nullopt;
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  unsigned char* utf8 = nullptr;
  // ASN1_STRING_to_UTF8 allocates the buffer, which is copied and then returned through
  // OPENSSL_free.
  int length = ASN1_STRING_to_UTF8(&utf8, data);
  if (length < 0) return std::nullopt;
  std::string text(reinterpret_cast<char*>(utf8), size_t(length));
  OPENSSL_free(utf8);
  return text;
}

} // namespace

void signBundle(const fs::path& bundle, const std::string& identifier, const fs::path& key, const fs::path& certificate,
                const std::optional<fs::path>& chain) {
  auto folder = bundle / UpdateBundle::signatureFolder;
  // The folder is created before listing; describeBundle skips it, so the signature files never
  // appear in the list.
  fs::create_directories(folder);
  json resources = {{"identifier", identifier}, {"files", describeBundle(bundle)}};
  // These exact bytes are both signed and written as CodeResources, so verification checks the
  // signature against the file byte for byte; json objects keep keys sorted, so the text does not
  // depend on the order of the folder walk.
  std::string bytes = resources.dump(2) + "\n";

  auto readPem = [](const fs::path& file) {
    BioPtr bio(BIO_new_file(file.c_str(), "r"));
    if (!bio) throw std::runtime_error("cannot read " + file.string());
    return bio;
  };
  auto keyBio = readPem(key);
  KeyPtr privateKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  if (!privateKey) throw std::runtime_error("cannot read the private key: " + openSSLErrors());
  auto certBio = readPem(certificate);
  X509Ptr signer(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
  if (!signer) throw std::runtime_error("cannot read the certificate: " + openSSLErrors());
  CertsPtr intermediates(sk_X509_new_null());
  if (chain) {
    auto chainBio = readPem(*chain);
    // Certificates are read until the first read fails, normally at the end of the file; that
    // failure leaves an entry in the error queue, which is cleared so a later openSSLErrors does
    // not report it.
    while (X509* cert = PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr))
      sk_X509_push(intermediates.get(), cert);
    ERR_clear_error();
  }

  BioPtr data(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
  // CMS_DETACHED leaves the content out of the signature, and CMS_BINARY stops line-ending
  // translation, so the signed bytes are exactly the ones written.
  CmsPtr cms(CMS_sign(signer.get(), privateKey.get(), intermediates.get(), data.get(), CMS_DETACHED | CMS_BINARY));
  if (!cms) throw std::runtime_error("signing failed: " + openSSLErrors());
  BioPtr out(BIO_new(BIO_s_mem()));
  if (i2d_CMS_bio(out.get(), cms.get()) != 1)
    throw std::runtime_error("cannot encode the signature: " + openSSLErrors());
  char* der = nullptr;
  // der points into the memory of out and stays valid only while out lives, which covers both
  // writes below.
  long derLength = BIO_get_mem_data(out.get(), &der);

  // CodeResources is written before its signature, each through AtomicFile::write.
  AtomicFile::write(bytes, folder / UpdateBundle::codeResourcesName);
  AtomicFile::write(std::string_view(der, size_t(derLength)), folder / UpdateBundle::signatureName);
}

void verifySignature(const fs::path& bundle, const SignatureRequirements& requirements) {
  // Clears errors left by earlier calls, so openSSLErrors below reports only this check.
  ERR_clear_error();
  auto folder = bundle / UpdateBundle::signatureFolder;
  auto resources = readWhole(folder / UpdateBundle::codeResourcesName);
  // The signature file is read only when CodeResources was read, and the status reported is the
  // errno of whichever read failed first.
  auto signature = resources.error ? FileRead{} : readWhole(folder / UpdateBundle::signatureName);
  if (int status = resources.error ? resources.error : signature.error)
    invalid("could not read a code signature (status " + std::to_string(status) + ")");

  // The CMS signature over CodeResources, chained to a trusted root.
  BioPtr signatureBio(BIO_new_mem_buf(signature.bytes.data(), int(signature.bytes.size())));
  CmsPtr cms(d2i_CMS_bio(signatureBio.get(), nullptr));
  if (!cms) invalid("signature is not valid: malformed CMS signature");
  // Exactly one signer is required, so the certificate examined below is the only one the
  // signature rests on.
  if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms.get())) != 1)
    invalid("signature is not valid: expected exactly one signer");
  StorePtr store(X509_STORE_new());
  // Every trusted root comes from this one PEM file; a missing or unusable file refuses the
  // bundle.
  if (!store || X509_STORE_load_file(store.get(), requirements.trustAnchors.c_str()) != 1) {
    ERR_clear_error();
    invalid("signature is not valid: no trusted root certificates in " + requirements.trustAnchors.string());
  }
  // Code-signing certificates are not S/MIME certificates; their usage is checked below.
  X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
  BioPtr content(BIO_new_mem_buf(resources.bytes.data(), int(resources.bytes.size())));
  // With no extra certificates passed, the signer and any intermediates come from inside the CMS;
  // the detached content is the CodeResources bytes, with CMS_BINARY as at signing.
  if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1)
    invalid("signature is not valid: " + openSSLErrors());

  // The signer certificate must be meant for code signing.
  CertListPtr signers(CMS_get0_signers(cms.get()));
  // This is read after CMS_verify succeeded, so the signer found here is the certificate that
  // verified.
  if (!signers || sk_X509_num(signers.get()) != 1)
    invalid("could not read signing information (status " + std::to_string(ERR_get_error()) + ")");
  X509* signer = sk_X509_value(signers.get(), 0);
  uint32_t flags = X509_get_extension_flags(signer);
  // The extended key usage must be present and include code signing; the plain key usage is
  // optional, but when present it must allow digital signatures.
  if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN))
    invalid("signature is not valid: the signing certificate is not for code signing");
  if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(signer) & KU_DIGITAL_SIGNATURE))
    invalid("signature is not valid: the signing certificate does not allow digital signatures");

  // The sealed file list.
  auto info = JsonDecode::parse(resources.bytes);
  // The list is parsed only after its signature has verified; a parse failure shows up as a
  // discarded value rather than a throw.
  if (info.is_discarded() || !info.is_object() || !info.contains("files") || !info["files"].is_object())
    invalid("signature is not valid: CodeResources is malformed");
  // Files are compared before folders, and both before the identifier and the team.
  checkFiles(bundle, info["files"]);
  checkFolders(bundle);

  // Identifier and team.
  auto identifier = info.contains("identifier") && info["identifier"].is_string()
                        ? std::optional<std::string>(info["identifier"].get<std::string>())
                        : std::nullopt;
  // A missing or non-string identifier becomes an empty optional and is reported as "nil" when it
  // does not match.
  if (identifier != requirements.identifier) invalid("unexpected bundle identifier: " + identifier.value_or("nil"));
  auto team = subjectOU(signer);
  // The team is the first organizational unit of the signer certificate and must be in
  // requirements.allowedTeams; a certificate without one fails here.
  if (!team || !requirements.allowedTeams.contains(*team))
    invalid("unexpected team identifier: " + team.value_or("nil"));
}

} // namespace ombrino
