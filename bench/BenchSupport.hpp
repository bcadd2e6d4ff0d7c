#pragma once
// Shared by the returns benchmarks: our composed PDFs marked with qpdf, child processes
// timed from outside, and the result line.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include "tests/support/ComposedPdf.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

inline std::filesystem::path temporaryFolder(const char* name);

// Our composer's document of `pages` small captures, with `marks` annotations spread
// over its pages (every fourth one a link that does not count as mark-up) added with
// qpdf and saved as a new file. Each page count is composed once per process.
inline void writeOurPdf(const std::filesystem::path& file, int pages, int marks) {
  static std::map<int, std::string> composed;
  auto& original = composed[pages];
  if (original.empty()) {
    auto folder = temporaryFolder("ombrino-bench-compose");
    ombrino::test::composeSession(folder / "composed.pdf", pages,
                                  *ombrino::Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e"), folder);
    std::ifstream in(folder / "composed.pdf", std::ios::binary);
    original.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove_all(folder);
  }
  QPDF pdf;
  pdf.setSuppressWarnings(true);
  pdf.processMemoryFile(file.c_str(), original.data(), original.size());
  auto pageObjects = pdf.getAllPages();
  const char* kinds[] = {"/Ink", "/Highlight", "/Text", "/Link"};
  for (int m = 0; m < marks; ++m) {
    auto annot = QPDFObjectHandle::parse(std::string("<< /Type /Annot /Subtype ") + kinds[m % 4] +
                                         " /Rect [100 100 300 160] /Contents (ok) >>");
    auto& page = pageObjects[size_t(m % pages)];
    if (!page.hasKey("/Annots")) page.replaceKey("/Annots", QPDFObjectHandle::newArray());
    page.getKey("/Annots").appendItem(pdf.makeIndirectObject(annot));
  }
  QPDFWriter writer(pdf, file.c_str());
  writer.setStaticID(true);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.write();
}

inline std::filesystem::path temporaryFolder(const char* name) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Starts a child process with its output discarded.
inline pid_t spawnQuiet(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + command[0]);
  return pid;
}

// Wall time of one child process, from spawn to exit, with its output discarded.
inline double runSeconds(const std::vector<std::string>& command) {
  auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawnQuiet(command);
  int status = 0;
  ::waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(command[0] + " failed");
  return seconds;
}

// The captures a spool session's manifest names.
inline size_t captureCount(const std::filesystem::path& sessionFolder) {
  std::ifstream in(sessionFolder / "session.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  size_t count = 0;
  for (size_t at = 0; (at = text.find("\"fileName\"", at)) != std::string::npos; ++at) ++count;
  return count;
}

// Seconds from the moment act() returns (the key press) until the session's manifest names
// one more capture: durable, since the PNG and the manifest are synced by then and only the
// folder's own sync follows. Watches the folder from before act().
inline double secondsUntilCaptured(const std::filesystem::path& sessionFolder,
                                   const std::function<std::chrono::steady_clock::time_point()>& act) {
  const auto before = captureCount(sessionFolder);
  const int watch = ::inotify_init1(IN_CLOEXEC);
  ::inotify_add_watch(watch, sessionFolder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  const auto begin = act();
  const auto limit = begin + std::chrono::seconds(10);
  while (captureCount(sessionFolder) <= before) {
    if (std::chrono::steady_clock::now() > limit) {
      ::close(watch);
      throw std::runtime_error("the hot key made no capture");
    }
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0) {
      char events[4096];
      (void)!::read(watch, events, sizeof events);
    }
  }
  ::close(watch);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Two commands timed in turn, `runs` times each after one warming run each: their medians.
struct PairedMedians {
  double ours = 0, peer = 0;
};
inline PairedMedians pairedMedians(const std::vector<std::string>& ours, const std::vector<std::string>& peer,
                                   int runs) {
  runSeconds(ours), runSeconds(peer);
  std::vector<double> mine, theirs;
  for (int i = 0; i < runs; ++i) {
    mine.push_back(runSeconds(ours));
    theirs.push_back(runSeconds(peer));
  }
  return {median(mine), median(theirs)};
}

// Desktops refuse root (sway) or admit only the bus's own user: started as root, the
// benchmark runs itself again as nobody. Returns only when not root.
inline void becomeNobody(int argc, char** argv) {
  if (::geteuid() != 0) return;
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  std::vector<const char*> args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", self.c_str()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execvp("setpriv", const_cast<char* const*>(args.data()));
  std::perror("setpriv");
  std::exit(1);
}

// The build folder this bench runs from, named in OMBRINO_BINARY_DIR, where the test
// desktops and RunningApp look for the programs.
inline std::filesystem::path useThisBuild() {
  const auto build = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path();
  ::setenv("OMBRINO_BINARY_DIR", build.c_str(), 1);
  return build;
}

inline bool wantsMarkdown(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--markdown") return true;
  return false;
}

inline void report(bool markdown, const char* name, const char* peerName, double ours, double peer, const char* goal) {
  if (markdown) {
    std::printf("| %s | %.3f s | %.3f s (%s) | %.2f | %s |\n", name, ours, peer, peerName, ours / peer, goal);
  } else {
    std::printf("%s\n  ours: %.3f s\n  peer (%s): %.3f s\n  ratio ours / peer: %.2f (goal %s)\n", name, ours, peerName,
                peer, ours / peer, goal);
  }
}

} // namespace bench
