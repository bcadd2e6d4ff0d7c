#pragma once
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace ombrino {

// A bundle's code signature: Contents/_CodeSignature/CodeResources lists every file
// and symlink of the bundle (path, SHA-256, mode, link target) with the signing
// identifier; CodeSignature.p7s is a detached CMS signature of exactly those bytes,
// carrying the signer's certificate chain. The team identifier is the subject OU of
// the signer certificate.

// What a bundle must satisfy to be staged, installed or restored.
struct SignatureRequirements {
  std::string identifier; // the application identifier
  std::set<std::string> allowedTeams;
  std::filesystem::path trustAnchors; // PEM file of trusted root certificates
};

// Writes CodeResources and CodeSignature.p7s into the bundle, replacing earlier ones.
// key and certificate are PEM files; chain (optional) holds intermediate certificates.
// Throws std::runtime_error.
void signBundle(const std::filesystem::path& bundle, const std::string& identifier, const std::filesystem::path& key,
                const std::filesystem::path& certificate,
                const std::optional<std::filesystem::path>& chain = std::nullopt);

// Strict verification; throws UpdateCheckError::signatureInvalid with the reason.
void verifySignature(const std::filesystem::path& bundle, const SignatureRequirements& requirements);

} // namespace ombrino
