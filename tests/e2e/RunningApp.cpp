/*
 * Runs the real app for the end-to-end tests. The constructor points HOME, the XDG folders and
 * TMPDIR into the temporary folder, brings up a private bus and Xvfb unless a Wayland desktop is
 * present, and writes the transport and a default region into the defaults file the app reads.
 * start() forks the app and polls `ombrino status --json` until its spool session exists.
 * ombrino() runs one CLI command through the shell and splits stdout, stderr and exit code. The
 * destructor stops the app and puts the saved variables back, so settings stored before start()
 * are the ones the app sees.
 */
#include "tests/e2e/RunningApp.hpp"

#include "core/base/ApplicationIdentifier.hpp"
#include "core/capture/RegionStore.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "platform/linux/LinuxFileSystem.hpp"
#include "tests/returns/TestPdfs.hpp"
#include "tests/support/BuildPaths.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ombrino::test {
namespace fs = std::filesystem;

// Only direct entries are listed, not subfolders; the paths are sorted, so numbered captures such
// as "001-" come out in page order.
std::vector<fs::path> filesIn(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(suffix)) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

RunningApp::RunningApp(const std::string& transport) {
  // Under Wayland the desktop's own bus and display are used, so neither private server is
  // started.
  if (!std::getenv("WAYLAND_DISPLAY")) {
    bus_.emplace();
    display_.emplace();
  }
  // Only these variables are saved and restored; the self-check variables unset below stay unset
  // after the test.
  for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR",
                           "OMBRINO_APPCAST_URL"}) {
    const char* value = std::getenv(name);
    savedEnvironment_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  for (const char* folder : {"home", "config", "data", "cache", "run", "tmp"}) fs::create_directories(dir_ / folder);
  ::chmod((dir_ / "run").c_str(), 0700);
  ::setenv("HOME", (dir_ / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  // Clears leftovers from the caller's environment, so a bare `ombrino` run starts the app rather
  // than a self-check.
  for (const char* name : {"OMBRINO_APPCAST_URL", "KOBALUNE_SNAPSHOT_DIR", "OMBRINO_SELFTEST_PHASE",
                           "KOBALUNE_PICKER_SELFTEST", "KOBALUNE_UPDATE_SELFTEST", "KOBALUNE_ONEDRIVE_SELFTEST"})
    ::unsetenv(name);
  // No update check may leave this machine.
  ::setenv("OMBRINO_APPCAST_URL", ("file://" + (dir_ / "no-feed.json").string()).c_str(), 1);

  // A cloud-storage style sync root under the private home, for the app to find as the OneDrive
  // folder.
  oneDrive_ = dir_ / "home/Library/CloudStorage/OneDrive-Test/Ombrino";
  fs::create_directories(oneDrive_);

  LinuxFileSystem fileSystem;
  JsonDefaultsStore defaults(JsonDefaultsStore::standardFile(fileSystem.configFolder()));
  defaults.setText(defaultsKey(".transport"), transport);
  // Asks the built executable for its displays; at() throws if it reports none. The default region
  // is 400 x 300 at (100, 100) on the first display.
  const auto displays = nlohmann::json::parse(commandOutput("'" + ombrinoExecutable().string() + "' displays --json"));
  storeRegion(CaptureRegion{displays.at(0).at("displayID").get<uint32_t>(), Rect{100, 100, 400, 300}, 1.0});
}

void RunningApp::storeRegion(const CaptureRegion& region) const {
  LinuxFileSystem fileSystem;
  JsonDefaultsStore defaults(JsonDefaultsStore::standardFile(fileSystem.configFolder()));
  // A failed write throws, so a test never runs with a region other than the one it asked for.
  if (!RegionStore::persistRegion(defaults, region)) throw std::runtime_error("cannot store the test region");
}

// The app is stopped before the environment is restored. Variables that had no value before are
// unset again.
RunningApp::~RunningApp() {
  stop();
  for (const auto& [name, value] : savedEnvironment_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

void RunningApp::start() {
  launch();
  // status() gives an empty object until the app answers on the bus, so this stays false until
  // sessionID is reported and its spool folder exists.
  const bool ready = eventually([this] {
    auto state = status();
    return state.contains("sessionID") && fs::is_directory(sessionFolder());
  });
  // The app's log goes into the exception, because the app itself cannot be asked why it failed.
  if (!ready) throw std::runtime_error("the app did not come up:\n" + appLog());
  // The hot key is registered right after the spool and the watcher are up.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// Returns as soon as the fork is done. The child sends both output streams to app.log, truncating
// it, and runs the app with no arguments; it exits with 127 if exec fails.
void RunningApp::launch() {
  const std::string log = (dir_ / "app.log").string();
  pid_ = ::fork();
  if (pid_ == 0) {
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(out, 2);
    const std::string program = ombrinoExecutable().string();
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

// Sends SIGTERM and blocks until the app exits. Resetting pid_ makes a second call, such as the
// destructor's after an explicit stop(), do nothing.
void RunningApp::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

CommandResult RunningApp::ombrino(const std::vector<std::string>& arguments) const {
  // Each argument is single-quoted for the shell.
  std::string command = "'" + ombrinoExecutable().string() + "'";
  for (const auto& argument : arguments) command += " '" + argument + "'";
  const auto errFile = dir_ / "command.err";
  CommandResult result;
  // stderr goes to a file and "exit=$?" is appended to stdout. For "Captured page 1.\nexit=0\n",
  // rfind finds the last marker, stoi reads 0 and stops at the newline, and out becomes "Captured
  // page 1." once trailing newlines are dropped.
  result.out = commandOutput(command + " 2>'" + errFile.string() + "'; echo \"exit=$?\"");
  const auto at = result.out.rfind("exit=");
  result.exitCode = std::stoi(result.out.substr(at + 5));
  result.out.resize(at);
  while (!result.out.empty() && result.out.back() == '\n') result.out.pop_back();
  result.err = readFile(errFile);
  while (!result.err.empty() && result.err.back() == '\n') result.err.pop_back();
  return result;
}

nlohmann::json RunningApp::status() const {
  const auto run = ombrino({"status", "--json"});
  if (run.exitCode != 0) return nlohmann::json::object();
  // Parsing with exceptions off returns a discarded value on bad JSON instead of throwing, so
  // callers' contains() checks fail quietly.
  return nlohmann::json::parse(run.out, nullptr, false);
}

fs::path RunningApp::sessionFolder() const {
  const auto state = status();
  // An empty path means the app gave no status. Otherwise the folder is
  // storageRoot/spool/sessionID.
  if (!state.contains("storageRoot")) return {};
  return fs::path(state["storageRoot"].get<std::string>()) / "spool" / state["sessionID"].get<std::string>();
}

fs::path RunningApp::returnMarkedCopy(const fs::path& sent, int page) const {
  // "Ombrino-x.pdf" comes back as "Ombrino-x reviewed.pdf" in the same folder.
  const fs::path marked = sent.parent_path() / (sent.stem().string() + " reviewed.pdf");
  // The copy is annotated in tmp and only then renamed into place, so the app never sees a
  // half-written file.
  const fs::path arriving = dir_ / "tmp/arriving.pdf";
  fs::copy_file(sent, arriving, fs::copy_options::overwrite_existing);
  appendAnnotations(arriving, {{page, {annot("/Ink")}}});
  fs::rename(arriving, marked);
  return marked;
}

bool RunningApp::hasOnlyCommentedReturn(const fs::path& file) const {
  // A missing list counts as empty; the check passes only if exactly one return is listed and its
  // path matches.
  const auto returns = status().value("commentedReturns", nlohmann::json::array());
  return returns.size() == 1 && returns[0].value("path", "") == file.string();
}

std::string RunningApp::appLog() const { return readFile(dir_ / "app.log"); }

} // namespace ombrino::test
