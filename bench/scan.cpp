// One scan of a watch folder holding 200 of our PDFs, against pdfinfo reading the
// document information of the same 200 files one process at a time.
#include "bench/BenchSupport.hpp"

#include "core/returns/AnnotationInspector.hpp"
#include "core/returns/ReturnLedger.hpp"
#include "core/returns/ReturnWatcher.hpp"
#include "platform/linux/InotifyFileEventStream.hpp"
#include "platform/linux/LinuxFileSystem.hpp"

// Writes 200 small PDFs into a watch folder, then times three in-process scans of that folder
// against the summed time of 200 separate pdfinfo runs in each round.
int main(int argc, char** argv) {
  using namespace std::chrono;
  auto folder = bench::temporaryFolder("ombrino-bench-scan");
  auto watch = folder / "watch", root = folder / "root";
  std::filesystem::create_directories(watch);
  std::filesystem::create_directories(root);
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < 200; ++i) {
    char name[64];
    // The four-digit index keeps the 200 names distinct. The two counts passed to writeOurPdf
    // cycle 1 to 5 and 0 to 2, so file 7 gets 3 and 1.
    std::snprintf(name, sizeof name, "Ombrino-20260901-12%04d.pdf", i);
    files.push_back(watch / name);
    bench::writeOurPdf(files.back(), 1 + i % 5, i % 3);
  }

  ombrino::LinuxFileSystem fileSystem;
  ombrino::InotifyFileEventStreams streams;
  // The ledger lives under its own root, apart from the watched folder, and the watcher shares it.
  auto ledger = std::make_shared<ombrino::ReturnLedger>(root, fileSystem);
  ombrino::ReturnWatcher watcher(watch, ledger, fileSystem, streams, ombrino::AnnotationInspector::readReturn);
  // This first scan is untimed, and each file is read once by pdfinfo, so both sides start from a
  // warm cache.
  watcher.scanNow(); // warm the page cache as the peer's first pass does below
  for (const auto& f : files) bench::runSeconds({"pdfinfo", f.string()});

  std::vector<double> ours, peer;
  for (int round = 0; round < 3; ++round) {
    auto start = steady_clock::now();
    auto accepted = watcher.scanNow();
    ours.push_back(duration<double>(steady_clock::now() - start).count());
    // Each of the three scans must accept exactly 200 files, or the bench fails before any timing
    // is reported.
    if (accepted.size() != 200) {
      std::fprintf(stderr, "scan accepted %zu files\n", accepted.size());
      return 1;
    }
    double total = 0;
    // The peer's figure sums 200 processes run one after another, set against a single in-process
    // scan.
    for (const auto& f : files) total += bench::runSeconds({"pdfinfo", f.string()});
    peer.push_back(total);
  }
  std::filesystem::remove_all(folder);
  bench::report(bench::wantsMarkdown(argc, argv), "scan of 200 PDFs", "pdfinfo x 200", bench::median(ours),
                bench::median(peer), "< 1 s (ours)");
  return 0;
}
