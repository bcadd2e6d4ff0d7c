#include "core/returns/AnnotationInspector.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// Arbitrary bytes as a returned PDF: opening and inspecting must neither crash nor hang.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An in-memory file, reached by path like any file in the watch folder.
  static const int fd = ::memfd_create("returned.pdf", MFD_CLOEXEC);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ::ftruncate(fd, 0) != 0) return 0;
  for (size_t written = 0; written < size;) {
    ssize_t n = ::pwrite(fd, data + written, size - written, off_t(written));
    if (n <= 0) return 0;
    written += size_t(n);
  }
  if (auto document = ombrino::PdfDocument::open(path)) {
    (void)ombrino::AnnotationInspector::isKobaluneDocument(*document);
    auto returned = ombrino::AnnotationInspector::inspect(*document);
    int64_t previous = 0;
    for (auto page : returned.annotatedPages) {
      if (page <= previous || page > returned.pageCount) __builtin_trap();
      previous = page;
    }
  }
  return 0;
}
