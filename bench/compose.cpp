// Composes 30 and 300 screenshot-sized captures into one PDF and compares with img2pdf on
// the same PNGs and with the floor of copying the same PNG bytes into one file and syncing
// it. Every side runs as a whole process: ours and the floor are this program re-run.
// Usage: bench_compose [--markdown] | --generate DIR | --child DIR OUT.pdf COUNT | --floor DIR OUT COUNT
#include "core/pdf/PDFComposer.hpp"
#include "core/spool/CaptureSession.hpp"

#include <spng.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace ombrino;

namespace {

// Sizes both the generated PNGs and the capture entries that composeChild hands the composer, so
// the two must agree. Each picture is 2880 × 1800 × 3 = 15,552,000 bytes of RGB before encoding.
constexpr uint32_t width = 2880, height = 1800;
// Only this many pictures are drawn and encoded. The 300-capture session reuses them as copied
// files, so it costs no extra drawing time.
constexpr int distinctCaptures = 30;

// A desktop-like picture: window chrome, a sidebar, lines of "text", and a photo.
std::vector<uint8_t> screenshot(int index) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  // The seed depends only on the index, so every run draws the same picture for a given index. For
  // example, index 1 seeds 7919 + 17 = 7936.
  std::mt19937 random(uint32_t(index) * 7919u + 17u);
  auto put = [&](uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  };
  auto fill = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t r, uint8_t g, uint8_t b) {
    // Both loops stop at the picture's edge, so a rectangle that runs past the width or height is
    // cut off rather than written out of bounds.
    for (uint32_t y = y0; y < std::min(y1, height); ++y)
      for (uint32_t x = x0; x < std::min(x1, width); ++x) put(x, y, r, g, b);
  };
  fill(0, 0, width, height, 246, 246, 248); // window background
  fill(0, 0, width, 88, 226, 228, 233);     // title bar
  fill(0, 88, 520, height, 236, 238, 242);  // sidebar
  // Three title-bar buttons, each 28 px wide at a 44 px step. For i = 2 the button spans x 118 to
  // 146 with colour (100, 90, 180).
  for (uint32_t i = 0; i < 3; ++i)
    fill(30 + i * 44, 30, 58 + i * 44, 58, uint8_t(220 - i * 60), 90, uint8_t(80 + i * 50));

  // Lines of text: glyph-sized dark blocks with grey, anti-aliased-looking edges.
  auto textLine = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t glyphHeight) {
    uint32_t x = x0;
    // A new word starts only while more than 30 px remain, and a glyph starts only while more than
    // 20 px remain. This keeps the widest glyph (21 px) near the line's end without crossing x1.
    while (x + 30 < x1) {
      const uint32_t word = 3 + random() % 9;
      for (uint32_t g = 0; g < word && x + 20 < x1; ++g) {
        const uint32_t w = 10 + random() % 12;
        // One glyph in four starts at the line top as a tall letter. The others start a quarter of
        // the glyph height lower.
        const uint32_t top = y0 + (random() % 4 == 0 ? 0 : glyphHeight / 4);
        fill(x + 2, top, x + w - 2, y0 + glyphHeight, 40, 42, 48);
        // One-pixel grey columns at the glyph's left and right edges give the dark block its
        // softened border.
        fill(x + 1, top, x + 2, y0 + glyphHeight, 150, 152, 158);
        fill(x + w - 2, top, x + w - 1, y0 + glyphHeight, 170, 172, 176);
        x += w + 2;
      }
      x += 18;
    }
  };
  // Sidebar lines every 56 px, kept only while the line's bottom stays 40 px inside the picture.
  for (uint32_t y = 140; y + 40 < height; y += 56) textLine(40, y, 480, 26);
  // Main text fills y 140 to 700 here and from 1560 downward below. This leaves the band from 740
  // to 1520 for the photograph.
  for (uint32_t y = 140; y < 700; y += 48) textLine(600, y, 2800, 24);
  for (uint32_t y = 1560; y + 30 < height; y += 48) textLine(600, y, 2800, 24);

  // A photograph: smooth shapes with sensor noise.
  const uint32_t px0 = 600, py0 = 740, px1 = 2400, py1 = 1520;
  std::normal_distribution<double> noise(0.0, 2.5);
  const double phase = index * 0.37;
  for (uint32_t y = py0; y < py1; ++y) {
    for (uint32_t x = px0; x < px1; ++x) {
      // u and v run from 0 to 1 across the photograph's width and height, so the shapes scale with
      // its rectangle.
      const double u = double(x - px0) / (px1 - px0), v = double(y - py0) / (py1 - py0);
      const double sky = 1 - v;
      // The hill edge is a sine wave around half height, shifted by the per-picture phase. Pixels
      // below it, where hill < 0, take ground colours instead of sky.
      const double hill = 0.5 + 0.15 * std::sin(6 * u + phase) - v;
      double r = 90 + 120 * sky, g = 140 + 90 * sky, b = 200 + 50 * sky;
      if (hill < 0) r = 60 + 40 * std::sin(20 * u * v + phase), g = 120 + 50 * u, b = 50 + 30 * v;
      // Shade varies between 0.7 and 1.0, giving every picture a soft lighting gradient.
      const double shade = 0.85 + 0.15 * std::cos(9 * u + 4 * v + phase);
      auto clamp = [](double c) { return uint8_t(std::clamp(c, 0.0, 255.0)); };
      // Noise with sigma 2.5 is added to each channel. It draws from the same generator as the
      // text, so each picture's noise depends on every draw made before it.
      put(x, y, clamp(r * shade + noise(random)), clamp(g * shade + noise(random)), clamp(b * shade + noise(random)));
    }
  }
  return rgb;
}

void writePng(const fs::path& file, const std::vector<uint8_t>& rgb) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx, &ihdr);
  int error = spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  // The buffer is taken only when encoding succeeded. On any error png stays null and the spng
  // error code is reported below.
  void* png = error ? nullptr : spng_get_png_buffer(ctx, &size, &error);
  spng_ctx_free(ctx);
  if (!png) throw std::runtime_error(std::string("PNG encoding failed: ") + spng_strerror(error));
  std::ofstream(file, std::ios::binary).write(static_cast<const char*>(png), std::streamsize(size));
  // spng hands over the encoded buffer to the caller, so it is freed here after the file is
  // written.
  std::free(png);
}

// status stays -1 when the child did not exit normally. peakKiB is the child's own maximum
// resident set.
struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

Run runProcess(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    // If exec fails, the child leaves at once with 127, which the caller sees as a failed run.
    // _Exit skips the parent's copied atexit handlers and stdio buffers.
    std::_Exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  // The time spans fork, exec, the whole run and the reap, so process start-up counts for every
  // side alike.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKiB = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// Three-digit padding keeps name order equal to number order up to 999. For example, 7 gives
// "007-BENCH007.png".
std::string captureName(int index) {
  char name[32];
  std::snprintf(name, sizeof name, "%03d-BENCH%03d.png", index, index);
  return name;
}

// Builds an open session whose captures are numbered 1 to count at scale 2.0 and resolve to
// folder/fileName. The exit status is 0 only when the composer reports exactly count pages.
int composeChild(const fs::path& folder, const fs::path& out, int count) {
  CaptureSession session{Uuid::random(), std::chrono::system_clock::now(), SessionState::open, {}, std::nullopt};
  for (int i = 1; i <= count; ++i)
    session.captures.push_back(
        {Uuid::random(), i, captureName(i), width, height, 2.0, std::chrono::system_clock::now()});
  const auto pages = PDFComposer().compose(
      session, [&folder](const Capture& c) { return folder / c.fileName; }, "Ombrino \u2013 benchmark", out);
  return pages == count ? 0 : 1;
}

// The least any composer must do: read every PNG once, write its bytes into one file, sync it.
int copyFloor(const fs::path& folder, const fs::path& out, int count) {
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 1;
  std::vector<char> buffer;
  for (int i = 1; i <= count; ++i) {
    const int in = ::open((folder / captureName(i)).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0) return 1;
    // One buffer is reused across files and grows to the largest PNG. Each file is read in a
    // single read, and a short read counts as failure.
    buffer.resize(size_t(info.st_size));
    if (::read(in, buffer.data(), buffer.size()) != ssize_t(buffer.size())) return 1;
    ::close(in);
    if (::write(fd, buffer.data(), buffer.size()) != ssize_t(buffer.size())) return 1;
  }
  // fsync comes before close so the floor's time includes making the bytes durable, as a composed
  // PDF would need.
  return ::fsync(fd) == 0 && ::close(fd) == 0 ? 0 : 1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Takes the upper middle value for even sizes. With two rounds this is the larger time.
  return values[values.size() / 2];
}

struct Result {
  int count = 0;
  double pngMiB = 0;
  double ours = 0, peer = 0, floor = 0, peerRatio = 0, floorRatio = 0;
  uintmax_t oursSize = 0, peerSize = 0;
  long peakKiB = 0;
};

// Alternates the three and quotes medians; a warm-up round first fills the page cache.
std::optional<Result> measure(const fs::path& dir, int count, int rounds, bool warmUp) {
  Result result;
  result.count = count;
  std::vector<std::string> peerCommand = {"img2pdf"};
  uintmax_t pngBytes = 0;
  for (int i = 1; i <= count; ++i) {
    peerCommand.push_back((dir / captureName(i)).string());
    pngBytes += fs::file_size(dir / captureName(i));
  }
  result.pngMiB = pngBytes / 1048576.0;
  const auto oursOut = dir / "ours.pdf", peerOut = dir / "img2pdf.pdf", floorOut = dir / "floor.bin";
  peerCommand.insert(peerCommand.end(), {"-o", peerOut.string()});
  // The program re-runs itself by its resolved path in --child and --floor modes. This way ours
  // and the floor pay the same process start-up as img2pdf.
  const auto self = fs::read_symlink("/proc/self/exe").string();
  const std::vector<std::string> oursCommand = {self, "--child", dir.string(), oursOut.string(), std::to_string(count)};
  const std::vector<std::string> floorCommand = {self, "--floor", dir.string(), floorOut.string(),
                                                 std::to_string(count)};

  std::vector<double> ours, peer, floor, peerRatios, floorRatios;
  // With warm-up, round 0 runs all three and discards them. For 30 captures, rounds 0 to 5 make
  // six runs and five counted; for 300, rounds 1 and 2 are both counted.
  for (int round = warmUp ? 0 : 1; round <= rounds; ++round) {
    const Run a = runProcess(oursCommand);
    const Run b = runProcess(peerCommand);
    const Run c = runProcess(floorCommand);
    // A failure in any round, the warm-up included, drops the whole measurement.
    if (a.status != 0 || b.status != 0 || c.status != 0) {
      std::cerr << "bench_compose: a run failed (ours " << a.status << ", img2pdf " << b.status << ", floor "
                << c.status << ")\n";
      return std::nullopt;
    }
    if (round == 0) continue;
    ours.push_back(a.seconds);
    peer.push_back(b.seconds);
    floor.push_back(c.seconds);
    // Ratios are taken per round and then their median, not the ratio of the medians, so each
    // ratio pairs runs made back to back.
    peerRatios.push_back(a.seconds / b.seconds);
    floorRatios.push_back(a.seconds / c.seconds);
    result.peakKiB = std::max(result.peakKiB, a.peakKiB);
  }
  result.ours = median(ours);
  result.peer = median(peer);
  result.floor = median(floor);
  result.peerRatio = median(peerRatios);
  result.floorRatio = median(floorRatios);
  // Every round overwrites the outputs, so the sizes are those of the last round.
  result.oursSize = fs::file_size(oursOut);
  result.peerSize = fs::file_size(peerOut);
  for (const auto& file : {oursOut, peerOut, floorOut}) fs::remove(file);
  return result;
}

void print(const Result& r, bool markdown) {
  const double sizeRatio = double(r.oursSize) / double(r.peerSize);
  const double peakMiB = r.peakKiB / 1024.0;
  const std::string name =
      "compose " + std::to_string(r.count) + " x " + std::to_string(width) + "x" + std::to_string(height);
  if (markdown) {
    std::printf("| %s time | %.3f s | %.3f s (img2pdf) | %.3f | <= 0.25 |\n", name.c_str(), r.ours, r.peer,
                r.peerRatio);
    std::printf("| %s time | %.3f s | %.3f s (copy + fsync floor) | %.3f | <= 2 |\n", name.c_str(), r.ours, r.floor,
                r.floorRatio);
    std::printf("| %s size | %ju B | %ju B (img2pdf) | %.4f | <= 1.02 |\n", name.c_str(), r.oursSize, r.peerSize,
                sizeRatio);
    // Peak memory is also set against the total PNG size to show how far it stays below loading
    // every picture.
    std::printf("| %s peak memory | %.1f MiB | %.1f MiB (PNGs) | %.3f | < 64 MiB |\n", name.c_str(), peakMiB, r.pngMiB,
                peakMiB / r.pngMiB);
  } else {
    std::printf("%s: %.1f MiB of PNGs\n", name.c_str(), r.pngMiB);
    std::printf("  time   ours %.3f s   img2pdf %.3f s   ratio %.3f (goal <= 0.25)\n", r.ours, r.peer, r.peerRatio);
    std::printf("  time   ours %.3f s   copy + fsync floor %.3f s   ratio %.3f (goal <= 2)\n", r.ours, r.floor,
                r.floorRatio);
    std::printf("  size   ours %ju B   img2pdf %ju B   ratio %.4f (goal <= 1.02)\n", r.oursSize, r.peerSize, sizeRatio);
    std::printf("  memory ours peak RSS %.1f MiB (goal < 64 MiB)\n", peakMiB);
  }
}

} // namespace

int main(int argc, char** argv) {
  // The child modes take a fixed argument count. A non-numeric count becomes 0 through atoi.
  if (argc == 5 && std::string(argv[1]) == "--child") return composeChild(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 5 && std::string(argv[1]) == "--floor") return copyFloor(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 3 && std::string(argv[1]) == "--generate") { // the PNGs alone, for timing with other tools
    for (int i = 1; i <= distinctCaptures; ++i) writePng(fs::path(argv[2]) / captureName(i), screenshot(i));
    return 0;
  }
  const bool markdown = argc > 1 && std::string(argv[1]) == "--markdown";

  // An unset or empty TMPDIR falls back to /tmp.
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/ombrino-bench-XXXXXX";
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;

  // 30 pictures; the longer session repeats them as separate files.
  for (int i = 1; i <= distinctCaptures; ++i) writePng(dir / captureName(i), screenshot(i));
  // Copies cycle through the 30 pictures: 31 copies 001 and 300 copies 030.
  for (int i = distinctCaptures + 1; i <= 300; ++i)
    fs::copy_file(dir / captureName((i - 1) % distinctCaptures + 1), dir / captureName(i));

  int status = 0;
  // The long session follows the short one, whose rounds have warmed the cache; img2pdf
  // takes about a minute for it, so it runs twice.
  for (const auto& [count, rounds, warmUp] : {std::tuple{30, 5, true}, std::tuple{300, 2, false}}) {
    const auto result = measure(dir, count, rounds, warmUp);
    // A failed short session stops the run before the long one and makes the exit status 1.
    if (!result) {
      status = 1;
      break;
    }
    print(*result, markdown);
  }
  // The error_code form keeps a cleanup failure from throwing after the results are already
  // printed.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return status;
}
