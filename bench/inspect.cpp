// Inspecting a 500-page returned PDF with 1,000 annotations, as a whole process,
// against qpdf --json reading the same file.
#include "bench/BenchSupport.hpp"

#include "core/returns/AnnotationInspector.hpp"

#include <iostream>

// With --child and a path, the process opens that PDF, runs both inspector calls on it and exits 0
// only when the file is recognised and counts 500 pages. Otherwise it builds the test file and
// times whole runs of itself against qpdf.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--child") {
    auto document = ombrino::PdfDocument::open(argv[2]);
    if (!document) return 1;
    bool ours = ombrino::AnnotationInspector::isKobaluneDocument(*document);
    auto returned = ombrino::AnnotationInspector::inspect(*document);
    std::cout << ours << " " << returned.pageCount << " " << returned.annotatedPages.size() << "\n";
    return ours && returned.pageCount == 500 ? 0 : 1;
  }
  auto folder = bench::temporaryFolder("ombrino-bench-inspect");
  auto file = folder / "Ombrino-20260901-120000.pdf";
  bench::writeOurPdf(file, 500, 1000);

  // The child is this same executable, found through its /proc link, so each timed run pays
  // process start-up, file open and parsing, as qpdf does.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> ours = {self, "--child", file.string()};
  std::vector<std::string> peer = {"qpdf", "--json", file.string()};
  bench::runSeconds(ours); // warm the page cache and the loader
  bench::runSeconds(peer);
  std::vector<double> oursTimes, peerTimes;
  // The two sides alternate within each of the 11 rounds so that drift on the machine touches both
  // alike.
  for (int i = 0; i < 11; ++i) {
    oursTimes.push_back(bench::runSeconds(ours));
    peerTimes.push_back(bench::runSeconds(peer));
  }
  std::filesystem::remove_all(folder);
  bench::report(bench::wantsMarkdown(argc, argv), "inspect 500 pages, 1,000 annotations", "qpdf --json",
                bench::median(oursTimes), bench::median(peerTimes), "<= 0.5");
  return 0;
}
