// Time from a marked PDF being renamed into the watched folder to the onChange call
// that reports it, median of 20, against the design floor of the 0.4 s debounce plus
// the 0.25 s stability wait.
#include "bench/BenchSupport.hpp"

#include "core/returns/AnnotationInspector.hpp"
#include "core/returns/ReturnLedger.hpp"
#include "core/returns/ReturnWatcher.hpp"
#include "platform/linux/InotifyFileEventStream.hpp"
#include "platform/linux/LinuxFileSystem.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

int main(int argc, char** argv) {
  using namespace std::chrono;
  auto folder = bench::temporaryFolder("ombrino-bench-watch");
  auto watch = folder / "watch", staging = folder / "staging", root = folder / "root";
  for (const auto& f : {watch, staging, root}) std::filesystem::create_directories(f);

  ombrino::LinuxFileSystem fileSystem;
  ombrino::InotifyFileEventStreams streams;
  auto ledger = std::make_shared<ombrino::ReturnLedger>(root, fileSystem);
  ombrino::ReturnWatcher watcher(watch, ledger, fileSystem, streams, ombrino::AnnotationInspector::readReturn);

  std::mutex mutex;
  std::condition_variable seen;
  std::string awaited;
  std::optional<steady_clock::time_point> reportedAt;
  watcher.start([&](const std::vector<ombrino::ReturnedDocument>& list) {
    auto now = steady_clock::now();
    std::lock_guard guard(mutex);
    for (const auto& d : list)
      if (d.fileURL.filename() == awaited && !reportedAt) reportedAt = now;
    seen.notify_all();
  });

  std::vector<double> latencies;
  for (int i = 0; i < 20; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "Ombrino-20260901-1200%02d.pdf", i);
    bench::writeOurPdf(staging / name, 3, 2);
    {
      std::lock_guard guard(mutex);
      awaited = name;
      reportedAt.reset();
    }
    auto renamed = steady_clock::now();
    std::filesystem::rename(staging / name, watch / name);
    std::unique_lock lock(mutex);
    if (!seen.wait_for(lock, 5s, [&] { return reportedAt.has_value(); })) {
      std::fprintf(stderr, "no report for %s\n", name);
      return 1;
    }
    latencies.push_back(duration<double>(*reportedAt - renamed).count());
    lock.unlock();
    // Each round measures one file on its own: take it away and let that scan pass.
    std::filesystem::remove(watch / name);
    std::this_thread::sleep_for(1s);
  }
  watcher.stop();
  std::filesystem::remove_all(folder);
  bench::report(bench::wantsMarkdown(argc, argv), "watch latency (median of 20)", "design floor",
                bench::median(latencies), 0.65, "<= 0.75 s");
  return 0;
}
