// Signs an Ombrino.app bundle: writes Contents/_CodeSignature/CodeResources and the
// detached CMS signature CodeSignature.p7s. With --verify, checks a bundle the way the
// updater does.
#include "core/base/ApplicationIdentifier.hpp"
#include "core/update/UpdateBundle.hpp"
#include "core/update/UpdateCheckError.hpp"
#include "platform/linux/BundleSignature.hpp"

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

namespace {

// Prints the synopsis to standard error and returns 2, the code main passes on for every malformed
// command line, kept apart from the 1 of a failed sign or verify.
int usage() {
  std::cerr << "usage: ombrino-bundle-signer --key KEY.pem --certificate CERT.pem [--chain CHAIN.pem]\n"
               "                             [--identifier ID] BUNDLE\n"
               "       ombrino-bundle-signer --verify ROOTS.pem [--identifier ID] BUNDLE\n"
               "(--verify accepts the teams in OMBRINO_ALLOWED_TEAMS, else the built-in ones)\n";
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  // "--identifier" starts as the application identifier so that a given flag overrides it; every
  // other option exists only when given, and a repeated flag keeps its last value.
  std::map<std::string, std::string> options{{"--identifier", std::string(ombrino::applicationIdentifier)}};
  std::string bundle;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Any argument starting with "--" takes the next argument as its value, even one that itself
    // starts with "--": "--key --certificate" stores "--certificate" as the key. A flag with
    // nothing after it is a usage error.
    if (arg.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return usage();
      options[arg] = argv[++i];
    } else if (bundle.empty()) {
      bundle = arg;
    } else {
      return usage();
    }
  }
  // Exactly one bundle path is needed: none or a second positional both end in usage.
  if (bundle.empty()) return usage();
  try {
    // --verify takes precedence, so any --key, --certificate or --chain given with it is ignored.
    if (options.contains("--verify")) {
      const char* teams = std::getenv("OMBRINO_ALLOWED_TEAMS");
      // The teams come from OMBRINO_ALLOWED_TEAMS when it is set and nullopt otherwise, leaving
      // resolvedAllowedTeamIdentifiers to choose; the --verify value is passed on as the roots
      // file.
      ombrino::SignatureRequirements requirements{options["--identifier"],
                                                  ombrino::UpdateBundle::resolvedAllowedTeamIdentifiers(
                                                      teams ? std::optional<std::string>(teams) : std::nullopt),
                                                  options["--verify"]};
      ombrino::verifySignature(bundle, requirements);
      std::cout << bundle << ": valid\n";
      return 0;
    }
    if (!options.contains("--key") || !options.contains("--certificate")) return usage();
    std::optional<std::filesystem::path> chain;
    if (options.contains("--chain")) chain = options["--chain"];
    ombrino::signBundle(bundle, options["--identifier"], options["--key"], options["--certificate"], chain);
    return 0;
  } catch (const ombrino::UpdateCheckError& e) {
    std::cerr << bundle << ": " << e.text() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "ombrino-bundle-signer: " << e.what() << "\n";
    return 1;
  }
}
