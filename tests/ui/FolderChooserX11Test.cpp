// The folder chooser as the user meets it: Qt's own dialog on a private Xvfb, a folder's
// path typed into it and Enter pressed, and the folder stored, shown and told.
#include "app/launch/QtFolderChooser.hpp"
#include "core/delivery/FolderSettings.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "tests/app/ModelHarness.hpp"
#include "tests/support/QtXvfbEnvironment.hpp"

#include <QFileDialog>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace ombrino {
namespace {

namespace fs = std::filesystem;

// Qt's file dialog reads the home folder and writes its state into the configuration folder.
class PrivateHome : public ::testing::Environment {
public:
  // Runs once before any test, so Qt's dialog finds a fresh home. Each XDG folder becomes a
  // subfolder named after its own variable, for example HOME/XDG_CONFIG_HOME. Unsetting
  // DBUS_SESSION_BUS_ADDRESS leaves the dialog no session bus address to use.
  void SetUp() override {
    home_ = std::make_unique<test::TempDir>();
    ::setenv("HOME", home_->path().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      ::setenv(name, (home_->path() / name).c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  // Releases the private home once after the last test.
  void TearDown() override { home_.reset(); }

private:
  std::unique_ptr<test::TempDir> home_;
};

// GoogleTest sets environments up in the order they are added. HOME and the XDG variables are
// therefore in place before the display environment's SetUp runs.
[[maybe_unused]] auto* const home = ::testing::AddGlobalTestEnvironment(new PrivateHome);
[[maybe_unused]] auto* const display = ::testing::AddGlobalTestEnvironment(new test::QtXvfbEnvironment(1280, 800));

// The dialog is found as the active modal widget. It is null before the chooser opens and after it
// closes, and the last check relies on that.
QFileDialog* openChooser() { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }

struct Case {
  const char* name;
  bool oneDrive;
  // choose starts the command and hands back its pending task. stored and shown read the result
  // back from the defaults and from the model.
  std::function<QCoro::Task<CommandResult>(AppControllers&)> choose;
  std::function<std::optional<std::string>(DefaultsStore&)> stored;
  std::function<fs::path(const AppModel&)> shown;
  std::string told; // the status before the folder's name
};

TEST(FolderChooserX11, AFolderTypedIntoTheDialogIsStoredShownAndTold) {
  const std::vector<Case> cases{
      {"watch folder", false, [](AppControllers& app) { return app.chooseWatchFolder(); },
       FolderSettings::storedWatchFolderPath, [](const AppModel& m) { return m.watchFolderURL(); },
       "Watch folder set to "},
      {"output folder", false, [](AppControllers& app) { return app.chooseOutboxFolder(); },
       FolderSettings::storedOutboxPath, [](const AppModel& m) { return m.outboxURL(); }, "Output folder set to "},
      {"OneDrive folder", true, [](AppControllers& app) { return app.chooseOneDriveFolder(); },
       TransportSettings::storedOneDriveFolderPath, [](const AppModel& m) { return m.watchFolderURL(); },
       "OneDrive folder set to "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ModelHarness h;
    if (c.oneDrive) h.useOneDrive();
    // The harness's services are copied, the chooser is swapped for Qt's real one, and the
    // controllers are rebuilt. model must then point at the new controllers' model.
    auto services = h.services();
    services.folderChooser = std::make_shared<QtFolderChooser>();
    h.app = std::make_unique<AppControllers>(std::move(services));
    h.model = &h.app->model();
    test::await(h.app->bootstrap());
    const fs::path chosen = h.dir / "chosen folder";
    fs::create_directories(chosen);

    // The task is kept rather than awaited here, because the modal dialog needs events pumped
    // while the keys are sent.
    auto choosing = c.choose(*h.app);
    ASSERT_TRUE(test::processEventsUntil([] { return openChooser() && openChooser()->isVisible(); }, 10000));
    // Activating the dialog gives its window the keyboard, so xdotool's keystrokes reach the name
    // field.
    openChooser()->activateWindow();
    ASSERT_TRUE(test::processEventsUntil(
        [] {
          return qobject_cast<QLineEdit*>(QApplication::focusWidget()) && QApplication::focusWidget()->isVisible();
        },
        10000))
        << "the dialog's name field never had the keyboard";
    // The whole absolute path is typed. It is single-quoted for the shell because "chosen folder"
    // holds a space.
    ASSERT_EQ(test::runCommand("xdotool type --delay 20 '" + chosen.string() + "'"), 0);
    test::settle(300); // the name field's completion list comes and goes as it types
    ASSERT_EQ(test::runCommand("xdotool key Return"), 0);
    // Awaited only after Return, once the dialog has closed and the command can finish.
    test::await(std::move(choosing));

    EXPECT_EQ(c.stored(*h.defaults), chosen.string());
    EXPECT_EQ(c.shown(*h.model), chosen);
    // Prefix plus the folder's last name and a full stop, for example "Watch folder set to chosen
    // folder."
    const std::string told = c.told + "chosen folder.";
    // The status can arrive after the command returns, so it is polled for up to 5000 ms.
    EXPECT_TRUE(test::spinUntil([&] { return h.status() == told; }, 5000)) << h.status();
    EXPECT_FALSE(openChooser());
  }
}

} // namespace
} // namespace ombrino
