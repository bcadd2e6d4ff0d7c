// Unpacking and verifying a downloaded build: our libarchive extraction against the
// unzip tool, and our bundle verification (CMS check plus a SHA-256 of every file)
// against sha256sum over the same files. Timings are medians of several runs.
#include "platform/linux/BundleSignature.hpp"
#include "platform/linux/UpdateArchive.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// For each run, prepare is called untimed and only body is timed. The result is the upper-middle
// sorted time, the fourth of seven here, so runs must be at least one.
double medianSeconds(int runs, const std::function<void()>& prepare, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    auto start = Clock::now();
    body();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void sh(const std::string& command) {
  // Any non-zero shell status prints the command and ends the bench with status 1, so a missing
  // tool stops the run instead of producing a time.
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

void report(bool markdown, const char* name, double ours, const char* peerName, double peer, const char* goal) {
  if (markdown) {
    // The ratio is ours over peer, so a value below 1 means ours was faster.
    std::printf("| %s | %.3f s | %.3f s (%s) | %.2f | %s |\n", name, ours, peer, peerName, ours / peer, goal);
  } else {
    std::printf("%s: ours %.3f s, %s %.3f s, ratio %.2f (goal %s)\n", name, ours, peerName, peer, ours / peer, goal);
  }
}

} // namespace

int main(int argc, char** argv) {
  bool markdown = argc > 1 && std::strcmp(argv[1], "--markdown") == 0;
  std::string pattern = (fs::temp_directory_path() / "ombrino-bench-update-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, which is why it gets the string's writable buffer. On
  // failure the bench exits 1 before writing anything.
  if (!::mkdtemp(pattern.data())) return 1;
  fs::path dir = pattern;

  // A bundle of 400 files, 24 MiB in all, signed with a throwaway certificate.
  auto bundle = dir / "payload/Ombrino.app";
  // The fixed seed makes the file contents the same from one run of the bench to the next.
  std::mt19937 random(42);
  for (int i = 0; i < 400; ++i) {
    // The files go into ten folders of 40, r0 to r9. Sizes alternate between 65535 and 65536
    // bytes, giving 26,214,200 bytes over the 400 files.
    auto file = bundle / "Contents/Resources" / ("r" + std::to_string(i / 40)) / ("f" + std::to_string(i) + ".bin");
    fs::create_directories(file.parent_path());
    std::string bytes(64 * 1024 - 1 + size_t(i % 2), '\0');
    // Values 0 to 63 use six bits of each byte, which leaves the zip something to compress.
    for (auto& c : bytes) c = char(random() % 64); // compressible, like real resources
    std::ofstream(file, std::ios::binary) << bytes;
  }
  fs::create_directories(bundle / "Contents/MacOS");
  std::ofstream(bundle / "Contents/MacOS/Kobalune") << "#!/bin/sh\n";
  std::string d = dir.string();
  // Creates a P-256 key and a self-signed certificate marked for code signing, valid two days. Its
  // OU is the team value required below.
  sh("cd '" + d +
     "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "
     "'/CN=Bench/OU=BENCHTEAM1' -addext extendedKeyUsage=codeSigning -keyout key.pem -out cert.pem >/dev/null 2>&1");
  ombrino::signBundle(bundle, "com.plovik.ombrino", dir / "key.pem", dir / "cert.pem");
  // -r recurses and -y stores symlinks as links. Zipping from inside payload puts the bundle
  // folder at the archive root.
  sh("cd '" + d + "/payload' && zip -qry ../update.zip .");

  // Before each extraction, out is emptied, so no run meets files from the one before.
  auto reset = [&] {
    fs::remove_all(dir / "out");
    fs::create_directory(dir / "out");
  };
  double oursExtract = medianSeconds(7, reset, [&] { ombrino::extractZip(dir / "update.zip", dir / "out"); });
  double peerExtract = medianSeconds(7, reset, [&] { sh("unzip -q '" + d + "/update.zip' -d '" + d + "/out'"); });
  report(markdown, "update: unpack a 24 MiB build", oursExtract, "unzip", peerExtract, "<= 1.5");

  // The requirements use the same identifier the bundle was signed with, the team from the
  // certificate's OU, and the certificate file.
  ombrino::SignatureRequirements requirements{"com.plovik.ombrino", {"BENCHTEAM1"}, dir / "cert.pem"};
  // Verification needs no preparation, so the same signed bundle is checked seven times.
  double oursVerify = medianSeconds(
      7, [] {}, [&] { ombrino::verifySignature(bundle, requirements); });
  double peerVerify = medianSeconds(
      7, [] {},
      [&] {
        // The peer hashes every file outside Contents/_CodeSignature and discards the output,
        // doing no signature check.
        sh("cd '" + bundle.string() +
           "' && find . -type f ! -path './Contents/_CodeSignature/*' -exec sha256sum {} + >/dev/null");
      });
  report(markdown, "update: verify a 400-file bundle", oursVerify, "find + sha256sum", peerVerify, "<= 1.5");

  // The whole temporary tree is removed, including the key and certificate.
  fs::remove_all(dir);
  return 0;
}
