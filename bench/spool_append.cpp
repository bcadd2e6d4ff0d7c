// Appends of a 1 MiB PNG to the spool against the floor any crash-safe write of the
// same bytes pays: write + fsync + rename + folder fsync in a bare loop, same run,
// same folder. Goal: at least 0.9 of the floor's rate.
//
//   bench_spool_append [--markdown] [--rounds N] [--mode ours|floor --count N]
// --mode runs only one side, so whole-process timings can pair them.
#include "core/spool/SpoolStore.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "tests/support/NoisePng.hpp"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ombrino;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Noise barely compresses, so 592 x 590 pixels stay about 1 MiB as a PNG.
std::string makePng() { return test::noisePng(592, 590); }

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The floor: one crash-safe write with nothing around it.
void bareWrite(const std::string& bytes, const fs::path& folder, int index) {
  auto file = folder / ("floor-" + std::to_string(index) + ".png");
  auto tmp = folder / ("floor-" + std::to_string(index) + ".png.tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0, "open");
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    check(n > 0, "write");
    done += size_t(n);
  }
  check(::fsync(fd) == 0, "fsync");
  check(::close(fd) == 0, "close");
  check(::rename(tmp.c_str(), file.c_str()) == 0, "rename");
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(dir >= 0, "open folder");
  check(::fsync(dir) == 0, "fsync folder");
  ::close(dir);
}

fs::path workFolder() {
  // Next to the executable, in the build tree: the same disk as the sources, not a tmpfs.
  auto folder = fs::read_symlink("/proc/self/exe").parent_path() / "spool_append.work";
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder;
}

struct Totals {
  double seconds = 0;
  int operations = 0;
  double rate() const { return operations / seconds; }
};

// One batch: a fresh spool; `count` appends and `count` bare writes into the open session's folder.
void batch(const std::string& png, const fs::path& base, int count, bool ours, bool floor, Totals& mine, Totals& bare) {
  LinuxFileSystem fileSystem;
  fs::remove_all(base / "root");
  AppSupportPaths paths(base / "root", base / "root", base / "root", fileSystem);
  SpoolStore store(paths, fileSystem);
  const auto folder = paths.sessionDirectory(store.currentSession().id);
  const auto now = std::chrono::system_clock::now();
  if (ours) {
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) store.append(png, 592, 590, 2.0, now);
    mine.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    mine.operations += count;
  }
  if (floor) {
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) bareWrite(png, folder, i);
    bare.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    bare.operations += count;
  }
}

} // namespace

int main(int argc, char** argv) {
  bool markdown = false;
  int rounds = 6, perBatch = 10, count = 0;
  std::string mode;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--markdown")
      markdown = true;
    else if (arg == "--rounds" && i + 1 < argc)
      rounds = std::stoi(argv[++i]);
    else if (arg == "--mode" && i + 1 < argc)
      mode = argv[++i];
    else if (arg == "--count" && i + 1 < argc)
      count = std::stoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: %s [--markdown] [--rounds N] [--mode ours|floor --count N]\n", argv[0]);
      return 2;
    }
  }
  try {
    const auto png = makePng();
    const auto base = workFolder();
    Totals ours, floor;
    if (!mode.empty()) {
      batch(png, base, count > 0 ? count : 20, mode == "ours", mode == "floor", ours, floor);
    } else {
      batch(png, base, 3, true, true, ours, floor); // warm-up, not counted
      ours = floor = Totals{};
      // Alternate the two sides so drift on a shared machine hits both alike.
      for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
          batch(png, base, perBatch, true, false, ours, floor);
          batch(png, base, perBatch, false, true, ours, floor);
        } else {
          batch(png, base, perBatch, false, true, ours, floor);
          batch(png, base, perBatch, true, false, ours, floor);
        }
      }
      const double ratio = ours.rate() / floor.rate();
      if (markdown) {
        std::printf("| spool_append (1 MiB PNG) | %.1f appends/s | %.1f writes/s (bare write+fsync+rename+dir fsync) | "
                    "%.2f | >= 0.9 |\n",
                    ours.rate(), floor.rate(), ratio);
      } else {
        std::printf("PNG size: %zu bytes, %d appends per side\n", png.size(), ours.operations);
        std::printf("ours  (SpoolStore::append):                %8.1f appends/s\n", ours.rate());
        std::printf("floor (write+fsync+rename+folder fsync):   %8.1f writes/s\n", floor.rate());
        std::printf("ratio (ours / floor): %.2f (goal >= 0.9)\n", ratio);
      }
    }
    fs::remove_all(base);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_spool_append: %s\n", e.what());
    return 1;
  }
  return 0;
}
