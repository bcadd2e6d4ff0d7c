// `ombrino spool check`: what a user runs after a crash to see what the opening
// of the spool repaired and which session is open.
#include "app/cli/Commands.hpp"
#include "app/entry/CommandLine.hpp"
#include "app/launch/Services.hpp"

#include "core/base/DubaiTime.hpp"
#include "core/base/KobaluneError.hpp"
#include "core/ports/Log.hpp"
#include "core/spool/SpoolStore.hpp"
#include "platform/linux/LinuxFileSystem.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace ombrino::cli {
namespace {

// Options for spool check: the shared ones plus the --archived flag.
struct SpoolCheckOptions {
  CommonOptions common;
  bool archived = false;
};

// Holds log lines while the spool opens. The store logs each repair as it makes it, and this
// command prints the repairs itself, so only the other lines go on to the log.
class HeldLog : public LogSink {
public:
  // Only stores the line; nothing reaches the real log until passOnAllBut runs.
  void write(std::string_view category, LogLevel level, std::string_view message) override {
    lines_.push_back({std::string(category), level, std::string(message)});
  }
  // Lines whose message exactly equals a printed repair are dropped; every other line is written
  // on to Log in arrival order, with its category and level. A repair message logged twice is
  // dropped both times.
  void passOnAllBut(const std::vector<std::string>& printed) const {
    for (const auto& line : lines_)
      if (std::find(printed.begin(), printed.end(), line.message) == printed.end())
        Log::write(line.category, line.level, line.message);
  }

private:
  struct Line {
    std::string category;
    LogLevel level;
    std::string message;
  };
  std::vector<Line> lines_;
};

void printSession(std::ostream& out, const CaptureSession& session, const std::string& indent) {
  out << indent << session.id.text() << "  " << sessionStateText(session.state) << ", created "
      << DubaiTime::stamp(session.createdAt) << ", " << session.captures.size() << " capture(s)";
  if (session.pdfFileName) out << ", sent as " << *session.pdfFileName;
  out << "\n";
  for (const auto& c : session.captures)
    out << indent << "  " << c.fileName << "  " << c.pixelWidth << "x" << c.pixelHeight << " at " << c.scale
        << "x, captured " << DubaiTime::stamp(c.capturedAt) << "\n";
}

// Opens the spool under a brief lock with HeldLog installed, collecting repairs into made. It then
// restores the previous sink, forwards the non-repair lines, and prints the repairs, the open
// session and, if asked, the archived sessions.
int runCheck(const SpoolCheckOptions& options) {
  Services services(options.common.root);
  // Opening the spool repairs it: never beside another process that writes it.
  const auto lock = services.lockStorageRoot(StorageRootLock::Hold::brief);
  const auto& paths = services.paths();

  SpoolRepairs made;
  std::optional<CaptureSession> open;
  std::vector<CaptureSession> archived;
  std::optional<KobaluneError> failure;
  auto held = std::make_shared<HeldLog>();
  // The previous sink is kept so that it can be put back after the try block, whether or not a
  // KobaluneError was caught.
  auto previousLog = Log::setSink(held);
  try {
    // Constructing the store performs the repairs and records each one in made.
    SpoolStore store(paths, services.fileSystem(), &made);
    open = store.currentSession();
    // archivedSessions is also given made, so repairs found while listing the archive join the
    // same list.
    if (options.archived) archived = store.archivedSessions(&made);
  } catch (const KobaluneError& e) {
    // The error is kept, not rethrown, so the repairs made before it and any open session are
    // still printed; it turns into exit code 1 at the end.
    failure = e;
  }
  Log::setSink(previousLog);
  std::vector<std::string> repairs;
  for (const auto& repair : made) repairs.push_back(repair.message);
  held->passOnAllBut(repairs);

  if (options.common.json) {
    nlohmann::json out{{"root", paths.root.string()}, {"repairs", repairs}};
    if (open) out["openSession"] = sessionToJson(*open);
    // After a failure, the archived list is left out entirely rather than shown as empty.
    if (options.archived && !failure) {
      out["archivedSessions"] = nlohmann::json::array();
      for (const auto& s : archived) out["archivedSessions"].push_back(sessionToJson(s));
    }
    if (failure) out["error"] = {{"path", failure->path()}, {"underlying", failure->underlying()}};
    std::cout << out.dump(2) << "\n";
  } else {
    std::cout << "Spool at " << paths.root.string() << "\n";
    if (repairs.empty())
      std::cout << "Repairs: none\n";
    else {
      std::cout << "Repairs:\n";
      for (const auto& line : repairs) std::cout << "  " << line << "\n";
    }
    if (open) {
      std::cout << "Open session:\n";
      printSession(std::cout, *open, "  ");
    }
    if (options.archived && !failure) {
      std::cout << "Archived sessions: " << archived.size() << "\n";
      for (const auto& s : archived) printSession(std::cout, s, "  ");
    }
  }
  if (failure) {
    std::cerr << "ombrino: the spool cannot be opened: " << failure->underlying() << " (" << failure->path() << ")\n";
    return 1;
  }
  return 0;
}

} // namespace

void addSpoolCommand(CLI::App& app, std::optional<int>& exitCode) {
  auto* spool = app.add_subcommand("spool", "Inspect the spool of capture sessions");
  // spool on its own is rejected; exactly one subcommand, check, must follow.
  spool->require_subcommand(1);
  auto options = std::make_shared<SpoolCheckOptions>();
  auto* check = spool->add_subcommand(
      "check", "Open the spool, running every repair, and show the open session and the repairs made");
  addCommonOptions(*check, options->common);
  check->add_flag("--archived", options->archived, "Also list the archived sessions");
  check->callback([options, &exitCode] { exitCode = guarded([&] { return runCheck(*options); }); });
}

} // namespace ombrino::cli
