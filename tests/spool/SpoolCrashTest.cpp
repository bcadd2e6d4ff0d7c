// Kills a process running the spool store with SIGKILL between its writes, then
// reopens the spool and checks that nothing the process was told had been stored
// is gone: at every named point of the store, and at random moments.
#include "core/spool/SpoolStore.hpp"

#include "core/spool/SpoolRecovery.hpp"
#include "tests/spool/SpoolTestSupport.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/ScratchMount.hpp"
#include "tests/support/TempDir.hpp"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace ombrino;
using namespace ombrino::test;
namespace fs = std::filesystem;

namespace {

const std::string png = makePng(160, 120);
const Instant someTime = std::chrono::sys_days{std::chrono::year{2026} / 9 / 1} + std::chrono::hours(8);

// What the child reported before it died.
struct Record {
  std::map<Uuid, std::string> appended; // appends that returned: id -> file name
  std::set<Uuid> removalBegun;
  std::vector<std::string> points; // fault points passed, in order
};

// ---- the child ----------------------------------------------------------------

int reportFd = -1;
std::string killAtPoint; // "name#occurrence"
std::map<std::string, int> seen;

void report(const std::string& line) {
  std::string text = line + "\n";
  (void)!::write(reportFd, text.data(), text.size());
}

void faultHook(const char* point) {
  std::string key = std::string(point) + "#" + std::to_string(++seen[point]);
  report("P " + key);
  if (key == killAtPoint) ::kill(::getpid(), SIGKILL);
}

template <class Body>
pid_t spawn(int& readEnd, const std::string& killAt, Body body) {
  int channel[2];
  if (::pipe(channel) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    reportFd = channel[1];
    killAtPoint = killAt;
    seen.clear();
    SpoolStore::setFaultHook(faultHook);
    try {
      body();
    } catch (const std::exception& e) {
      report(std::string("E ") + e.what());
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  readEnd = channel[0];
  return child;
}

Record collect(int readEnd, pid_t child, bool* killed = nullptr) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(readEnd);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (killed) *killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  Record record;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 2) continue;
    std::istringstream fields(line.substr(2));
    std::string a, b;
    fields >> a >> b;
    if (line[0] == 'A')
      record.appended[*Uuid::parse(a)] = b;
    else if (line[0] == 'R')
      record.removalBegun.insert(*Uuid::parse(a));
    else if (line[0] == 'P')
      record.points.push_back(a);
    else if (line[0] == 'E')
      ADD_FAILURE() << "the child failed: " << line;
  }
  return record;
}

void appendOne(SpoolStore& store) {
  auto capture = store.append(png, 160, 120, 2.0, someTime);
  report("A " + capture.id.text() + " " + capture.fileName);
}

void removeOne(SpoolStore& store, size_t index) {
  auto session = store.currentSession();
  const auto& capture = session.captures[index % session.captures.size()];
  report("R " + capture.id.text());
  store.remove(capture.id);
}

// Appends, a removal, an archive and a new session's first append.
void script(const AppSupportPaths& paths) {
  LinuxFileSystem fileSystem;
  SpoolStore store(paths, fileSystem);
  for (int i = 0; i < 3; ++i) appendOne(store);
  removeOne(store, 1);
  store.archiveCurrent("Ombrino-20260901-120000.pdf");
  appendOne(store);
}

// ---- the parent's checks ---------------------------------------------------------

bool inSomeRemovedFolder(const AppSupportPaths& paths, const std::string& fileName) {
  for (const auto* area : {&paths.spool, &paths.archive})
    for (const auto& entry : fs::directory_iterator(*area))
      if (fs::exists(entry.path() / "removed" / fileName)) return true;
  return false;
}

// Reopens the spool and checks what must hold after any crash. Returns the spool lines logged.
std::vector<std::string> reopenAndCheck(const AppSupportPaths& paths, const Record& record) {
  LinuxFileSystem fileSystem;
  CapturingLog log;
  std::optional<SpoolStore> store;
  try {
    store.emplace(paths, fileSystem);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the spool does not open after the crash: " << e.what();
    return {};
  }
  auto open = store->currentSession();
  EXPECT_EQ(open.state, SessionState::open);
  std::vector<CaptureSession> sessions = store->archivedSessions();

  // Every session folder holds a readable manifest of its own id.
  for (const auto& folder : SpoolRecovery::listSessionFolders(paths.spool, fileSystem)) {
    auto session = decodeManifest(readFile(folder.path / "session.json"));
    EXPECT_EQ(session.id, folder.id);
    EXPECT_EQ(session.state, SessionState::open) << folder.path;
    sessions.push_back(session);
  }
  for (const auto& folder : SpoolRecovery::listSessionFolders(paths.archive, fileSystem))
    EXPECT_EQ(decodeManifest(readFile(folder.path / "session.json")).id, folder.id);
  EXPECT_EQ(decodeManifest(readFile(paths.sessionDirectory(open.id) / "session.json")).id, open.id);
  EXPECT_TRUE(namesEndingWith(paths.root, ".tmp").empty()) << namesEndingWith(paths.root, ".tmp").front();

  std::map<Uuid, std::string> listed;
  for (const auto& s : sessions)
    for (const auto& c : s.captures) listed[c.id] = c.fileName;
  for (const auto& [id, fileName] : record.appended) {
    if (listed.count(id)) continue;
    EXPECT_TRUE(record.removalBegun.count(id) && inSomeRemovedFolder(paths, fileName))
        << "capture " << fileName << " was stored but is neither listed nor in removed/";
  }

  // The repairs are complete: a second opening finds nothing to do.
  CapturingLog second;
  SpoolStore again(paths, fileSystem);
  EXPECT_EQ(again.currentSession().id, open.id);
  again.archivedSessions();
  EXPECT_EQ(second.messages("spool"), std::vector<std::string>{});
  return log.messages("spool");
}

bool contains(const std::vector<std::string>& lines, const std::string& piece) {
  for (const auto& line : lines)
    if (line.find(piece) != std::string::npos) return true;
  return false;
}

// The repair each named point leaves for the next opening.
std::string expectedRepair(const std::string& point) {
  if (point == "fresh.afterFolder") return "from 0 recovered PNG(s).";
  if (point == "append.afterPNG") return "dropped 0 missing PNG(s), recovered 1 orphan(s).";
  if (point == "remove.afterMove") return "dropped 1 missing PNG(s), recovered 0 orphan(s).";
  if (point == "archive.afterManifest") return "Completed an archive move for";
  if (point == "rebuild.afterQuarantine") return "Rebuilt manifest for";
  if (point == "merge.afterMove") return "under two spellings of its folder name; moved 0 capture PNG(s)";
  return ""; // archive.afterMove, finishArchive.afterMove: nothing is left to log
}

} // namespace

TEST(SpoolCrash, EveryNamedPointIsRecoverable) {
  // A dry run lists the points the script passes; then one child is killed at each.
  std::vector<std::string> points;
  {
    TempDir dir;
    LinuxFileSystem fileSystem;
    auto paths = pathsUnder(dir.path(), fileSystem);
    int readEnd;
    pid_t child = spawn(readEnd, "", [&] { script(paths); });
    points = collect(readEnd, child).points;
  }
  for (const char* name : {"fresh.afterFolder#2", "append.afterPNG#4", "remove.afterMove#1", "archive.afterManifest#1",
                           "archive.afterMove#1"})
    ASSERT_NE(std::find(points.begin(), points.end(), name), points.end()) << name;

  // A spool with a damaged manifest and a half-archived session passes the repair points too.
  // Returns the session spelled twice, whose two captures must survive the merge.
  auto damaged = [](const AppSupportPaths& paths) {
    auto broken = paths.sessionDirectory(Uuid::random());
    fs::create_directories(broken);
    writeFile(broken / "session.json", "{ not a manifest");
    writeFile(broken / "001-0A1B2C3D.png", png);
    auto halfID = Uuid::random();
    auto half = paths.sessionDirectory(halfID);
    fs::create_directories(half);
    writeFile(half / "001-1A1B2C3D.png", png);
    Capture c{Uuid::random(), 1, "001-1A1B2C3D.png", 160, 120, 2.0, someTime};
    writeFile(half / "session.json", encodeManifest({halfID, someTime, SessionState::archived, {c}, "sent.pdf"}));
    // The same session under a second spelling, holding a capture of its own.
    auto twinID = Uuid::random();
    auto twin = paths.spool / twinID.lowerText();
    fs::create_directories(twin);
    fs::create_directories(paths.sessionDirectory(twinID));
    writeFile(paths.sessionDirectory(twinID) / "session.json",
              encodeManifest({twinID, someTime, SessionState::open, {}, std::nullopt}));
    writeFile(twin / "001-2A1B2C3D.png", png);
    writeFile(twin / "002-2A1B2C3D.png", png);
    return twinID;
  };
  std::vector<std::string> repairPoints = {"finishArchive.afterMove#1", "rebuild.afterQuarantine#1",
                                           "merge.afterMove#1"};

  int killPoints = 0;
  for (bool withDamage : {false, true}) {
    for (const auto& point : withDamage ? repairPoints : points) {
      SCOPED_TRACE(point);
      TempDir dir;
      LinuxFileSystem fileSystem;
      auto paths = pathsUnder(dir.path(), fileSystem);
      std::optional<Uuid> twinID;
      if (withDamage) twinID = damaged(paths);
      int readEnd;
      pid_t child = spawn(readEnd, point, [&] { script(paths); });
      bool killed = false;
      auto record = collect(readEnd, child, &killed);
      ASSERT_TRUE(killed) << "the child was not killed at " << point;
      auto repairs = reopenAndCheck(paths, record);
      if (twinID) {
        std::set<std::string> names;
        for (const auto& c : decodeManifest(readFile(paths.sessionDirectory(*twinID) / "session.json")).captures)
          names.insert(c.fileName);
        EXPECT_EQ(names, (std::set<std::string>{"001-2A1B2C3D.png", "002-2A1B2C3D.png"}));
      }
      auto name = point.substr(0, point.find('#'));
      if (!expectedRepair(name).empty()) {
        EXPECT_TRUE(contains(repairs, expectedRepair(name))) << ::testing::PrintToString(repairs);
      }
      ++killPoints;
    }
  }
  std::cout << "[ spool crash ] survived kills at " << killPoints << " points\n";
  RecordProperty("killPoints", killPoints);
}

// A capture, wherever it is renamed to, keeps the first eight hex digits of its id.
std::string captureKey(const std::string& fileName) { return fileName.substr(fileName.find('-') + 1, 8); }

// The sequence a capture's file name starts with.
int64_t sequenceIn(const std::string& fileName) { return std::stoll(fileName.substr(0, fileName.find('-'))); }

// An open session whose one capture has the given sequence, so that the next append
// numbers on from there.
void seedOpenSession(const AppSupportPaths& paths, int64_t sequence) {
  const auto id = Uuid::random();
  Capture c{Uuid::random(), sequence, SpoolStore::captureFileName(sequence, Uuid::random()), 160, 120, 2.0, someTime};
  fs::create_directories(paths.sessionDirectory(id));
  writeFile(paths.sessionDirectory(id) / c.fileName, png);
  writeFile(paths.sessionDirectory(id) / "session.json",
            encodeManifest({id, someTime, SessionState::open, {c}, std::nullopt}));
}

TEST(SpoolCrash, ArchivingWhatWasSentKeepsEveryCaptureInItsPlaceAtEveryPoint) {
  // Five captures, of which the PDF holds three: the other two (taken during the send, or
  // left out of the PDF) move on into the fresh session. Killed anywhere on that way, each
  // capture is listed exactly once: in the open session, or, when it was sent, in the
  // archived session named after the PDF that holds it. Once from sequence 1, once across
  // 999 to 1000, where the names grow a digit.
  for (int64_t seeded : {int64_t(0), int64_t(997)}) {
    SCOPED_TRACE("after capture " + std::to_string(seeded));
    const std::string pdf = "Ombrino-20260901-120000.pdf";
    auto sendThreeOfFive = [&](const AppSupportPaths& paths) {
      LinuxFileSystem fileSystem;
      SpoolStore store(paths, fileSystem);
      std::vector<Uuid> sent;
      for (int i = 0; i < 5; ++i) {
        auto capture = store.append(png, 160, 120, 2.0, someTime);
        report("A " + capture.id.text() + " " + capture.fileName);
        if (i % 2 == 0) sent.push_back(capture.id);
      }
      store.archiveSent(pdf, sent);
    };
    std::vector<std::string> points;
    {
      TempDir dir;
      LinuxFileSystem fileSystem;
      auto paths = pathsUnder(dir.path(), fileSystem);
      if (seeded) seedOpenSession(paths, seeded);
      int readEnd;
      pid_t child = spawn(readEnd, "", [&] { sendThreeOfFive(paths); });
      // The points of the archive: those after the last append.
      for (const auto& point : collect(readEnd, child).points) {
        if (point.starts_with("append."))
          points.clear();
        else
          points.push_back(point);
      }
    }
    for (std::string name : {"carry.afterHold#1", "archive.afterManifest#1", "archive.afterMove#1",
                             seeded ? "fresh.afterFolder#1" : "fresh.afterFolder#2", "carry.afterMove#1"})
      ASSERT_NE(std::find(points.begin(), points.end(), name), points.end()) << name;

    for (const auto& point : points) {
      SCOPED_TRACE(point);
      TempDir dir;
      LinuxFileSystem fileSystem;
      auto paths = pathsUnder(dir.path(), fileSystem);
      if (seeded) seedOpenSession(paths, seeded);
      int readEnd;
      pid_t child = spawn(readEnd, point, [&] { sendThreeOfFive(paths); });
      bool killed = false;
      auto record = collect(readEnd, child, &killed);
      ASSERT_TRUE(killed);
      ASSERT_EQ(record.appended.size(), 5u);

      // Where each capture is after the next opening (and a look at the archive).
      SpoolStore store(paths, fileSystem);
      const auto open = store.currentSession();
      std::map<std::string, std::vector<std::string>> places; // key -> "open" or the PDF's name
      for (const auto& c : open.captures) {
        EXPECT_TRUE(fs::exists(paths.sessionDirectory(open.id) / c.fileName)) << c.fileName;
        places[captureKey(c.fileName)].push_back("open");
      }
      for (const auto& session : store.archivedSessions())
        for (const auto& c : session.captures)
          places[captureKey(c.fileName)].push_back(session.pdfFileName.value_or(""));
      for (const auto& folder : SpoolRecovery::listSessionFolders(paths.spool, fileSystem)) {
        if (folder.id != open.id) {
          EXPECT_TRUE(decodeManifest(readFile(folder.path / "session.json")).captures.empty()) << folder.path;
        }
      }

      for (const auto& [key, where] : places) EXPECT_EQ(where.size(), 1u) << key << " is listed more than once";
      // In append order (by the sequence the names start with): the even ones were sent.
      std::vector<std::string> order;
      for (const auto& [id, fileName] : record.appended) order.push_back(fileName);
      std::sort(order.begin(), order.end(),
                [](const std::string& a, const std::string& b) { return sequenceIn(a) < sequenceIn(b); });
      if (seeded) {
        EXPECT_EQ(sequenceIn(order.back()), seeded + 5);
      }
      int index = 0;
      for (const auto& fileName : order) {
        const bool wasSent = index++ % 2 == 0;
        const auto& where = places[captureKey(fileName)];
        ASSERT_EQ(where.size(), 1u) << fileName << " is listed " << where.size() << " times";
        if (wasSent) {
          EXPECT_TRUE(where.front() == "open" || where.front() == pdf) << fileName << " in " << where.front();
        } else {
          EXPECT_EQ(where.front(), "open") << fileName << " was not in the PDF";
        }
      }
      CapturingLog second;
      SpoolStore again(paths, fileSystem);
      again.archivedSessions();
      EXPECT_EQ(second.messages("spool"), std::vector<std::string>{});
    }
  }
}

// ---- a full disk ------------------------------------------------------------------

fs::path fillerFile;
std::string fillAtPoint;
bool filled = false;

// Writes a file until the volume is full.
void fillTheVolume(const char* point) {
  if (filled || point != fillAtPoint) return;
  filled = true;
  int fd = ::open(fillerFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  static const std::string block(64 * 1024, 'x');
  for (size_t size = block.size(); fd >= 0 && size > 0; size /= 2)
    while (::write(fd, block.data(), size) == ssize_t(size)) {}
  ::close(fd);
}

TEST(SpoolCrash, AFullDiskAtEveryPointOfASendLosesNoCaptureAndLeavesTheStoreUsable) {
  // Ten captures go into the PDF; captures 11 and 12 arrive while it is on its way; the
  // volume fills at one point of the archive. Then space returns, capture 13 is taken in
  // the same process, and a second send archives what its PDF holds: capture 13 alone.
  TempDir dir;
  test::ScratchMount mount(dir / "mnt", "8m");
  if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs CAP_SYS_ADMIN)";
  const std::string firstPdf = "Ombrino-20260901-120000.pdf", secondPdf = "Ombrino-20260901-130000.pdf";
  std::vector<std::string> points = {"carry.afterHold", "archive.afterManifest", "archive.afterMove",
                                     "fresh.afterFolder", "carry.afterMove"};
  SpoolStore::setFaultHook(fillTheVolume);
  for (const auto& point : points) {
    SCOPED_TRACE(point);
    const auto root = mount.path() / point;
    fillerFile = mount.path() / "filler";
    fillAtPoint.clear();
    filled = false;
    LinuxFileSystem fileSystem;
    auto paths = pathsUnder(root, fileSystem);
    std::vector<Capture> captures;
    std::optional<CaptureSession> firstSend;
    bool archivedWithoutOpen = false;
    {
      SpoolStore store(paths, fileSystem);
      // Each capture is told by its width, which no renaming changes.
      auto take = [&] {
        const auto width = uint32_t(100 + captures.size());
        captures.push_back(store.append(makePng(width, 20), width, 20, 2.0, someTime));
      };
      for (int i = 0; i < 12; ++i) take();
      std::vector<Uuid> sent;
      for (int i = 0; i < 10; ++i) sent.push_back(captures[size_t(i)].id);
      fillAtPoint = point;
      try {
        firstSend = store.archiveSent(firstPdf, sent);
      } catch (const ArchivedWithoutOpenSession& e) {
        archivedWithoutOpen = true;
        EXPECT_EQ(e.archived.pdfFileName, firstPdf);
        EXPECT_NE(e.underlying().find(std::strerror(ENOSPC)), std::string::npos) << e.underlying();
      } catch (const KobaluneError& e) {
        EXPECT_NE(e.underlying().find(std::strerror(ENOSPC)), std::string::npos) << e.underlying();
      }
      EXPECT_TRUE(filled);
      fs::remove(fillerFile);

      // The store is not stuck: the next capture lands, and the open session holds what the
      // first PDF did not.
      take();
      const auto open = store.currentSession();
      EXPECT_EQ(open.captures.size(), firstSend || archivedWithoutOpen ? 3u : 13u);
      store.archiveSent(secondPdf, {captures.back().id});
    }

    // Capture by capture, at the next opening: where it is, and which PDF holds it.
    SpoolStore reopened(paths, fileSystem);
    std::map<int64_t, std::vector<std::string>> places; // width -> "open" or the PDF's name
    auto place = [&](const fs::path& file, const std::string& where) {
      auto capture = SpoolRecovery::recoverCapture(file, fileSystem); // reads the width from the PNG
      ASSERT_TRUE(capture) << file;
      places[capture->pixelWidth].push_back(where);
    };
    const auto open = reopened.currentSession();
    for (const auto& c : open.captures) place(paths.sessionDirectory(open.id) / c.fileName, "open");
    for (const auto& session : reopened.archivedSessions())
      for (const auto& c : session.captures)
        place(paths.archiveDirectory(session.id) / c.fileName, session.pdfFileName.value_or("no PDF"));
    for (size_t i = 0; i < captures.size(); ++i) {
      const auto& where = places[captures[i].pixelWidth];
      ASSERT_EQ(where.size(), 1u) << "capture " << i + 1 << " is listed " << where.size() << " times";
      if (i == 12) {
        EXPECT_EQ(where.front(), secondPdf) << "capture 13";
      } else if (i >= 10) {
        EXPECT_EQ(where.front(), "open") << "capture " << i + 1 << " is in no PDF";
      } else if (firstSend || archivedWithoutOpen) {
        EXPECT_EQ(where.front(), firstPdf) << "capture " << i + 1;
      } else {
        EXPECT_EQ(where.front(), "open") << "capture " << i + 1;
      }
    }
    EXPECT_TRUE(namesEndingWith(root, ".tmp").empty());
  }
  SpoolStore::setFaultHook(nullptr);
}

TEST(SpoolCrash, RandomKillsDuringAppendsRemovalsAndArchives) {
  TempDir dir;
  LinuxFileSystem fileSystem;
  auto paths = pathsUnder(dir.path(), fileSystem);
  std::mt19937 random(std::random_device{}());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(22);
  Record all;
  int rounds = 0, killedMidway = 0, repaired = 0;
  // At least 100 rounds however slow the machine is; more while time allows.
  while (rounds < 400 && (rounds < 100 || std::chrono::steady_clock::now() < deadline)) {
    const unsigned seed = random();
    int readEnd;
    pid_t child = spawn(readEnd, "", [&] {
      std::mt19937 steps(seed);
      LinuxFileSystem childFileSystem;
      SpoolStore store(paths, childFileSystem);
      for (int i = 0; i < 200; ++i) {
        auto count = store.currentSession().captures.size();
        auto dice = steps() % 100;
        if (count == 0 || dice < 60)
          appendOne(store);
        else if (dice < 85)
          removeOne(store, steps());
        else
          store.archiveCurrent("Ombrino-" + std::to_string(i) + ".pdf");
      }
    });
    ::usleep(useconds_t(random() % 80000));
    ::kill(child, SIGKILL);
    bool killed = false;
    auto record = collect(readEnd, child, &killed);
    killedMidway += killed;
    all.appended.insert(record.appended.begin(), record.appended.end());
    all.removalBegun.insert(record.removalBegun.begin(), record.removalBegun.end());
    repaired += !reopenAndCheck(paths, all).empty();
    ++rounds;
    if (::testing::Test::HasFailure()) break;
  }
  std::cout << "[ spool crash ] survived " << rounds << " random kills (" << killedMidway << " mid-run), "
            << all.appended.size() << " appends recorded, " << repaired << " reopenings with repairs\n";
  RecordProperty("rounds", rounds);
  EXPECT_GE(rounds, 100);
}
