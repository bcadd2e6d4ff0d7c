// Building the model as the application does: the storage fallback, the diagnostic
// selection, and a send racing a transport switch with the real watcher on inotify.
#include "tests/app/ModelHarness.hpp"

#include "app/launch/Diagnostics.hpp"
#include "app/launch/LaunchModel.hpp"
#include "core/delivery/FolderSettings.hpp"
#include "core/returns/AnnotationInspector.hpp"
#include "core/returns/ReturnWatcher.hpp"
#include "platform/linux/InotifyFileEventStream.hpp"
#include "tests/support/CapturingLog.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ombrino::test {
namespace {
namespace fs = std::filesystem;

struct LaunchTest : ::testing::Test {
  ModelHarness h;
  std::shared_ptr<FakeScreenGrabber> grabber = std::make_shared<FakeScreenGrabber>(*h.displays);

  LaunchParts parts() {
    LaunchParts p;
    const auto options = readLaunchOptions(h.environment());
    p.options = {.armHotkey = !options.diagnostic, .scheduleUpdates = !options.diagnostic};
    p.desktop = h.desktopServices();
    p.grabber = grabber;
    p.hotkeyService = h.hotkeyService;
    p.fileEvents = std::make_shared<InotifyFileEventStreams>();
    p.makeUpdateService = [](DefaultsStore&) { return std::shared_ptr<UpdateService>(); };
    return p;
  }
};

TEST_F(LaunchTest, AnUnusableStorageRootFallsBackToAPrivateTemporaryFolderAndSaysSo) {
  writeFile(h.dir / "file", "not a folder");
  // Another user's link where a fixed fallback name would be: never followed.
  const auto temporary = h.dir / "tmp";
  fs::create_directory(h.dir / "theirs");
  fs::create_directory_symlink(h.dir / "theirs", temporary / "Kobalune-fallback");
  CapturingLog log;
  auto app = ModelLaunch::makeLaunchModel(h.dir / "file" / "Kobalune", parts());
  EXPECT_EQ(app->model().statusLine(), ModelLaunch::storageFallbackStatus);
  ASSERT_TRUE(app->model().paths());
  const auto root = app->model().paths()->root;
  EXPECT_EQ(root.parent_path(), temporary);
  EXPECT_TRUE(root.filename().string().starts_with(ModelLaunch::fallbackPrefix)) << root;
  const auto status = fs::symlink_status(root);
  EXPECT_EQ(status.type(), fs::file_type::directory);
  EXPECT_EQ(status.permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(app->model().paths()->outbox, root);
  EXPECT_EQ(app->model().paths()->watchFolder, root);
  EXPECT_TRUE(fs::is_empty(h.dir / "theirs"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].category, "ui");
  EXPECT_EQ(log.lines()[0].level, LogLevel::fault);
  EXPECT_TRUE(log.lines()[0].message.starts_with("AppModel init failed: ")) << log.lines()[0].message;

  // Captures still work there, and a later start-up message replaces the storage one.
  h.storeRegion();
  h.hotkeyService->taken.insert({19, HotkeyPreference::option | HotkeyPreference::shift});
  await(app->bootstrap());
  EXPECT_TRUE(app->model().statusLine().endsWith("is already used by another app — capture only works from the menu."));
  // Nothing is written outside it: PDFs go there and returns are looked for there.
  EXPECT_EQ(app->model().outboxURL(), root);
  EXPECT_EQ(app->model().watchFolderURL(), root);
  await(app->captureNow());
  EXPECT_EQ(app->model().statusLine(), "Captured page 1.");
  EXPECT_TRUE(
      fs::exists(root / "spool" / app->model().session().id.text() / app->model().session().captures.front().fileName));
  EXPECT_TRUE(fs::is_empty(h.dir / "theirs"));
}

// Captures there are lost at the next start: a watcher failure is told after that, not
// in its place.
// File events that cannot be had: every start fails.
struct RefusedFileEvents final : FileEventStreams {
  std::unique_ptr<FileEventStream> start(const fs::path&, const std::vector<fs::path>&,
                                         std::function<void()>) override {
    throw FileEventStreamError(FileEventStreamError::Stage::start, "refused by the test");
  }
};

TEST_F(LaunchTest, OnTheFallbackRootAWatcherFailureKeepsTheStorageNotice) {
  writeFile(h.dir / "file", "not a folder");
  auto withFailingWatch = parts();
  withFailingWatch.fileEvents = std::make_shared<RefusedFileEvents>();
  h.hotkeyService->taken.insert({19, HotkeyPreference::option | HotkeyPreference::shift});
  auto app = ModelLaunch::makeLaunchModel(h.dir / "file" / "Kobalune", withFailingWatch);
  await(app->bootstrap());
  const QString notice = ModelLaunch::storageFallbackStatus;
  const QString taken = "Alt+Shift+2 is already used by another app — capture only works from the menu.";
  // The watcher starts after the start-up sequence, so its failure comes a moment later.
  ASSERT_TRUE(spinUntil([&] { return app->model().statusLine().startsWith(notice); }))
      << app->model().statusLine().toStdString();
  EXPECT_EQ(app->model().statusLine(),
            notice + " " + taken + " The return folder could not be watched. could not start watching " +
                QString::fromStdString(app->model().paths()->root.string()) + ": refused by the test");
}

// A ledger that cannot be read is set aside; the captures in the root stay in view.
TEST_F(LaunchTest, ALedgerThatCannotBeReadKeepsTheStorageRoot) {
  const auto root = h.dir / "data" / "Kobalune";
  fs::create_directories(root);
  ASSERT_EQ(::mkfifo((root / "returns.json").c_str(), 0600), 0);
  CapturingLog log;
  auto app = ModelLaunch::makeLaunchModel(std::nullopt, parts());
  EXPECT_EQ(app->model().paths()->root, root);
  EXPECT_TRUE(app->model().statusLine().isNull());
  EXPECT_EQ(log.messages("returns").size(), 1u);
}

TEST_F(LaunchTest, TheUsersRootWhenItCanBeUsed) {
  auto app = ModelLaunch::makeLaunchModel(std::nullopt, parts());
  EXPECT_TRUE(app->model().statusLine().isNull());
  EXPECT_EQ(app->model().paths()->root, h.dir / "data" / "Kobalune");
  await(app->bootstrap());
  EXPECT_TRUE(app->model().statusLine().isNull());
  EXPECT_EQ(h.hotkeyService->registered.size(), 1u);
}

TEST_F(LaunchTest, EnvironmentSelectsTheDiagnosticModes) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::vector<DiagnosticMode> modes;
  };
  const std::vector<Case> cases{
      {{}, {}},
      {{{"KOBALUNE_SNAPSHOT_DIR", ""}}, {}}, // an empty value is no value
      {{{"KOBALUNE_SNAPSHOT_DIR", "/x"}}, {DiagnosticMode::panelSnapshot}},
      {{{"OMBRINO_SELFTEST_PHASE", "onedrive"}}, {DiagnosticMode::oneDrivePhase}},
      {{{"OMBRINO_SELFTEST_PHASE", "ONEDRIVE"}}, {}},
      {{{"KOBALUNE_PICKER_SELFTEST", "0"}}, {DiagnosticMode::pickerSelfTest}},
      {{{"KOBALUNE_UPDATE_SELFTEST", "1"}, {"KOBALUNE_ONEDRIVE_SELFTEST", "1"}},
       {DiagnosticMode::updateSelfTest, DiagnosticMode::oneDriveSelfTest}},
      {{{"KOBALUNE_PICKER_SELFTEST", "1"}, {"KOBALUNE_SNAPSHOT_DIR", "/x"}, {"OMBRINO_SELFTEST_PHASE", "onedrive"}},
       {DiagnosticMode::panelSnapshot, DiagnosticMode::oneDrivePhase, DiagnosticMode::pickerSelfTest}},
  };
  for (const auto& c : cases) {
    auto read = [&](const char* name) -> std::optional<std::string> {
      auto it = c.environment.find(name);
      return it == c.environment.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(selectDiagnosticModes(read), c.modes);
  }
}

TEST_F(LaunchTest, AnEmptyDiagnosticVariableLeavesTheLaunchNormal) {
  for (const char* name : {"KOBALUNE_SNAPSHOT_DIR", "OMBRINO_SELFTEST_PHASE", "KOBALUNE_PICKER_SELFTEST"})
    h.environmentValues[name] = "";
  auto app = ModelLaunch::makeLaunchModel(std::nullopt, parts());
  await(app->bootstrap());
  EXPECT_EQ(h.hotkeyService->registered.size(), 1u);
}

TEST_F(LaunchTest, ADiagnosticLaunchRegistersNoHotKeyWhateverTheVariablesValue) {
  // No mode starts for this value, yet the launch counts as diagnostic.
  h.environmentValues["OMBRINO_SELFTEST_PHASE"] = "ONEDRIVE";
  auto app = ModelLaunch::makeLaunchModel(std::nullopt, parts());
  h.hotkeyService->taken.insert({19, HotkeyPreference::option | HotkeyPreference::shift});
  await(app->bootstrap());
  EXPECT_TRUE(h.hotkeyService->registered.empty());
  EXPECT_TRUE(app->model().statusLine().isNull());
}

// The real watcher, with its first call held until the test lets it go.
class HeldWatcher final : public WatcherAccess {
public:
  explicit HeldWatcher(std::shared_ptr<WatcherAccess> real) : real_(std::move(real)) {}
  Gate gate;
  QCoro::Task<> setRecordUncommented(bool record) override {
    co_await gate.pass();
    co_await real_->setRecordUncommented(record);
  }
  QCoro::Task<> updateWatchFolder(std::filesystem::path folder) override {
    co_await real_->updateWatchFolder(std::move(folder));
  }
  QCoro::Task<> start(OnChange onChange) override { co_await real_->start(std::move(onChange)); }

private:
  std::shared_ptr<WatcherAccess> real_;
};

TEST_F(LaunchTest, ASendRightAfterSwitchingToOneDriveIsNeverTakenForAReturn) {
  // Under the nearby share, returns are watched for in the OneDrive folder and recorded
  // even without mark-up; switching to OneDrive stops that. A PDF sent before the watcher
  // heard of the switch would be listed as a return.
  h.makeOneDriveRoot();
  h.storeRegion();
  FolderSettings::setWatchFolder(h.oneDriveFolder(), *h.defaults);
  auto services = h.services();
  InotifyFileEventStreams streams;
  auto watcher =
      std::make_shared<ReturnWatcher>(*h.paths, h.ledgerStore, *h.fileSystem, streams, AnnotationInspector::readReturn);
  auto held = std::make_shared<HeldWatcher>(std::make_shared<AwaitedWatcher>(watcher, h.ledgerStore));
  services.watcher = held;
  auto app = std::make_unique<AppControllers>(std::move(services));
  await(app->bootstrap());
  await(app->captureNow());

  held->gate.close();
  auto switching = app->chooseTransport(SendTransport::oneDrive); // a send right after waits for it
  auto sending = app->send();
  spin(ReturnWatcher::debounceDelay.count() * 2);
  EXPECT_TRUE(app->model().isSending());
  EXPECT_TRUE(fs::is_empty(h.oneDriveFolder())) << "the PDF was written before the watcher switched";
  held->gate.open();
  await(std::move(sending));
  await(std::move(switching));
  EXPECT_EQ(app->model().statusLine(), "Saved to OneDrive — 1 page. Open it in Files on your iPad.");
  spin(int(ReturnWatcher::debounceDelay.count() + ReturnWatcher::stabilityDelay.count()) * 3);
  EXPECT_TRUE(h.ledgerStore->all().empty());
  EXPECT_TRUE(app->model().allReturns().empty());
}

} // namespace
} // namespace ombrino::test
