// The desktop's file manager over D-Bus, on a bus of the test's own: a reveal never waits
// for it, and when nothing answers the folder is opened instead.
#include "platform/linux/qt/QtWorkspace.hpp"
#include "tests/support/SessionBus.hpp"
#include "tests/support/TempDir.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace ombrino::test {
namespace {

// A file manager that answers ShowItems only after a while, as one that must start first.
class SlowFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
  explicit SlowFileManager(QDBusConnection bus) : bus_(std::move(bus)) {}
  QStringList shown;
public slots:
  void ShowItems(const QStringList& uris, const QString&, const QDBusMessage& message) {
    shown = uris;
    message.setDelayedReply(true);
    QTimer::singleShot(1500, this, [this, message] { bus_.send(message.createReply()); });
  }

private:
  QDBusConnection bus_;
};

// Where QDesktopServices would have sent a file: URL.
class OpenedUrls : public QObject {
  Q_OBJECT
public:
  std::vector<QUrl> urls;
public slots:
  void open(const QUrl& url) { urls.push_back(url); }
};

bool spinUntil(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

class QtWorkspaceTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    bus_.emplace();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qt_workspace_test";
    static char* argv[] = {name, nullptr};
    app_ = new QGuiApplication(argc, argv);
  }
  void SetUp() override { QDesktopServices::setUrlHandler("file", &opened_, "open"); }
  void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }

  static inline std::optional<SessionBus> bus_;
  static inline QGuiApplication* app_ = nullptr;
  OpenedUrls opened_;
  TempDir dir_;
};

TEST_F(QtWorkspaceTest, ARevealDoesNotWaitForTheFileManager) {
  // On a connection of its own: the call goes through the bus, as to another process.
  auto bus = QDBusConnection::connectToBus(QString::fromStdString(bus_->address()), "file-manager");
  SlowFileManager manager(bus);
  ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
  const auto file = dir_ / "Ombrino-20261215-101500.pdf";

  QtWorkspace workspace;
  QElapsedTimer clock;
  clock.start();
  workspace.reveal({file});
  EXPECT_LT(clock.elapsed(), 500);
  ASSERT_TRUE(spinUntil([&] { return !manager.shown.isEmpty(); }));
  EXPECT_EQ(manager.shown, QStringList{QUrl::fromLocalFile(QString::fromStdString(file.string())).toString()});
  spinUntil([] { return false; }, 2000); // the late answer arrives: nothing else opens
  EXPECT_TRUE(opened_.urls.empty());

  bus.unregisterService("org.freedesktop.FileManager1");
  bus.unregisterObject("/org/freedesktop/FileManager1");
  QDBusConnection::disconnectFromBus("file-manager");
}

TEST_F(QtWorkspaceTest, WithoutAFileManagerTheFolderOpens) {
  QtWorkspace workspace;
  const auto file = dir_ / "returned.pdf";
  workspace.reveal({file});
  ASSERT_TRUE(spinUntil([&] { return !opened_.urls.empty(); }));
  EXPECT_EQ(opened_.urls, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(dir_.path().string()))});
}

} // namespace
} // namespace ombrino::test

#include "QtWorkspaceTest.moc"
