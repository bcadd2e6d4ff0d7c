/*
 * Checks how the transport and the outbox and watch folders are read from a defaults store and
 * checked against a real file system below the fixture's home. A stored value is used only while
 * it has the right kind and still names a usable folder. Otherwise the default takes its place,
 * with an error logged for rejected stored folders and silence for wrong kinds. Resolving never
 * writes the store or creates folders. Only resolvedAppSupportPaths creates directories, and it
 * stops at the first one it cannot make.
 */
#include "core/delivery/FolderSettings.hpp"
#include "core/delivery/TransportSettings.hpp"
#include "platform/linux/JsonDefaultsStore.hpp"
#include "tests/delivery/DeliveryFixture.hpp"

#include <gmock/gmock.h>

using namespace ombrino;
using testing::ElementsAre;
using testing::IsEmpty;
namespace fs = std::filesystem;

namespace {

// These keys must match the keys the settings classes use, since several tests write raw values
// under them directly instead of going through the setters.
const std::string transportKey = "com.plovik.ombrino.transport";
const std::string outboxKey = "com.plovik.ombrino.outbox";
const std::string watchKey = "com.plovik.ombrino.watchFolder";
const std::string oneDriveKey = "com.plovik.ombrino.oneDriveFolder";

// The exact error text expected when a stored folder is rejected. word is "outbox" or "watch".
std::string fallbackLine(const std::string& word, const std::string& stored) {
  return "Configured " + word + " folder " + stored + " no longer exists; falling back to the default.";
}

class DeliverySettings : public test::DeliveryFixture {};

} // namespace

// Each transport's raw value must round-trip. Lookup of a raw value is exact, so changing case,
// adding a space, giving an empty string or using a display-style name all fail.
TEST(SendTransport, RawValuesAreExactAndOrdered) {
  EXPECT_THAT(allSendTransports, ElementsAre(SendTransport::airDrop, SendTransport::oneDrive));
  for (auto transport : allSendTransports) EXPECT_EQ(sendTransportFromRawValue(rawValue(transport)), transport);
  EXPECT_EQ(displayName(SendTransport::airDrop), "KDE Connect");
  EXPECT_EQ(displayName(SendTransport::oneDrive), "OneDrive folder");
  for (const char* other : {"OneDrive", "AIRDROP", "oneDrive ", "", "AirDrop"})
    EXPECT_FALSE(sendTransportFromRawValue(other)) << other;
}

// An empty store must resolve to airDrop with Desktop and Downloads under home, both with origin
// byDefault. It adds no key and logs nothing.
TEST_F(DeliverySettings, AnEmptyStoreGivesAirDropDesktopAndDownloadsAndWritesNothing) {
  EXPECT_EQ(TransportSettings::transport(defaults), SendTransport::airDrop);
  EXPECT_EQ(TransportSettings::effectiveFolders(defaults, fileSystem),
            (EffectiveFolders{home / "Desktop", home / "Downloads", SendTransport::airDrop}));
  auto traced = TransportSettings::effectiveFoldersWithOrigins(defaults, fileSystem);
  EXPECT_EQ(traced.outbox.origin, FolderOrigin::byDefault);
  EXPECT_EQ(traced.watch.origin, FolderOrigin::byDefault);
  EXPECT_THAT(defaults.values, IsEmpty());
  EXPECT_THAT(log.lines(), IsEmpty());
  // Defaults are neither checked nor created while resolving.
  EXPECT_FALSE(fs::exists(home / "Desktop"));
}

// The default folders come from the user-dirs.dirs file under .config, with $HOME replaced by the
// fixture's home. Here that gives home/Schreibtisch and home/Herunterladen.
TEST_F(DeliverySettings, DefaultsFollowTheUsersOwnDesktopAndDownloadsFolders) {
  folder(".config");
  test::writeFile(home / ".config" / "user-dirs.dirs",
                  "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n");
  EXPECT_EQ(FolderSettings::resolve(defaults, fileSystem),
            (DeliveryFolders{home / "Schreibtisch", home / "Herunterladen"}));
}

TEST_F(DeliverySettings, OnlyTheExactTextOneDriveSelectsOneDrive) {
  struct Case {
    const char* stored;
    SendTransport expected;
  };
  // Only the exact text "oneDrive" selects that transport. Every other text, empty included, falls
  // back to airDrop, both in transport() and in the transport carried by effectiveFolders.
  for (auto [stored, expected] : {Case{"oneDrive", SendTransport::oneDrive}, Case{"airDrop", SendTransport::airDrop},
                                  Case{"OneDrive", SendTransport::airDrop}, Case{"ONEDRIVE", SendTransport::airDrop},
                                  Case{" oneDrive", SendTransport::airDrop}, Case{"", SendTransport::airDrop},
                                  Case{"carrier pigeon", SendTransport::airDrop}}) {
    defaults.setText(transportKey, stored);
    EXPECT_EQ(TransportSettings::transport(defaults), expected) << stored;
    EXPECT_EQ(TransportSettings::effectiveFolders(defaults, fileSystem).transport, expected) << stored;
  }
  // The right text stored as data is not a stored transport.
  defaults.setData(transportKey, "oneDrive");
  EXPECT_EQ(TransportSettings::transport(defaults), SendTransport::airDrop);

  // setTransport writes the raw value as text, so reading it back gives the same transport.
  for (auto transport : allSendTransports) {
    TransportSettings::setTransport(transport, defaults);
    EXPECT_EQ(defaults.text(transportKey), std::string(rawValue(transport)));
    EXPECT_EQ(TransportSettings::transport(defaults), transport);
  }
}

// Stored folders are used while they are absolute paths to existing directories. Below, each
// rejected kind (missing, a regular file, relative, empty) falls back to home/Desktop while the
// valid watch folder stays in use.
TEST_F(DeliverySettings, StoredFoldersAreUsedOnlyWhileTheyAreAbsoluteDirectories) {
  auto outbox = folder("PDFs out");
  auto watch = folder("Reviewed");
  FolderSettings::setOutbox(outbox, defaults);
  FolderSettings::setWatchFolder(watch, defaults);
  EXPECT_EQ(defaults.text(outboxKey), outbox.string());
  EXPECT_EQ(defaults.text(watchKey), watch.string());
  auto traced = FolderSettings::resolveWithOrigins(defaults, fileSystem);
  EXPECT_EQ(traced.outbox, (TracedFolder{outbox, FolderOrigin::stored}));
  EXPECT_EQ(traced.watch, (TracedFolder{watch, FolderOrigin::stored}));
  EXPECT_THAT(log.lines(), IsEmpty());

  test::writeFile(home / "a file", "x");
  struct Case {
    std::string stored;
    const char* what;
  };
  for (const auto& [stored, what] :
       {Case{(home / "deleted").string(), "a vanished folder"}, Case{(home / "a file").string(), "a regular file"},
        Case{"PDFs out", "a relative path"}, Case{"", "an empty text"}}) {
    // A fresh log for each case. It must hold exactly two identical lines, one for each resolve
    // call below, so the rejection is logged again on every resolution and not only once.
    test::CapturingLog lines;
    defaults.setText(outboxKey, stored);
    EXPECT_EQ(FolderSettings::resolve(defaults, fileSystem), (DeliveryFolders{home / "Desktop", watch})) << what;
    EXPECT_EQ(FolderSettings::resolve(defaults, fileSystem).outbox, home / "Desktop") << what;
    // Logged at every resolution, in "ui", and the stored text stays as it was.
    EXPECT_EQ(lines.lines(), (std::vector<test::LogLine>(2, {"ui", LogLevel::error, fallbackLine("outbox", stored)})))
        << what;
    // A fallback never rewrites or clears the stored text. Even the empty text is still reported
    // as stored.
    EXPECT_EQ(FolderSettings::storedOutboxPath(defaults), stored) << what;
  }
}

// A rejected watch folder falls back to home/Downloads while the valid stored outbox stays in use.
// The error line is logged for the watch folder only.
TEST_F(DeliverySettings, EachFolderFallsBackOnItsOwn) {
  auto outbox = folder("out");
  FolderSettings::setOutbox(outbox, defaults);
  defaults.setText(watchKey, (home / "gone").string());
  EXPECT_EQ(FolderSettings::resolve(defaults, fileSystem), (DeliveryFolders{outbox, home / "Downloads"}));
  EXPECT_THAT(log.messages("ui"), ElementsAre(fallbackLine("watch", (home / "gone").string())));

  // A folder that comes back is used again; a path stored as data is no stored path at all.
  fs::create_directories(home / "gone");
  EXPECT_EQ(FolderSettings::resolve(defaults, fileSystem).watch, home / "gone");
  // Replacing the outbox text with data leaves no stored outbox. The outbox then defaults without
  // any new error, which is why the ui log still holds just the earlier watch line.
  defaults.setData(outboxKey, outbox.string());
  EXPECT_FALSE(FolderSettings::storedOutboxPath(defaults));
  EXPECT_EQ(FolderSettings::resolve(defaults, fileSystem).outbox, home / "Desktop");
  EXPECT_EQ(log.messages("ui").size(), 1u);

  // Resetting removes the keys themselves, so the store ends up with no values at all.
  FolderSettings::resetWatchFolder(defaults);
  FolderSettings::resetOutbox(defaults);
  EXPECT_THAT(defaults.values, IsEmpty());
}

// Under oneDrive the chosen OneDrive folder serves as both outbox and watch folder. The stored
// outbox and watch folder are ignored until the transport switches back.
TEST_F(DeliverySettings, OneDriveFolderServesAsOutputAndWatchFolder) {
  auto chosen = folder("Chosen OneDrive");
  auto root = syncRoot("OneDrive-Plovik");
  FolderSettings::setOutbox(folder("out"), defaults);
  FolderSettings::setWatchFolder(folder("watch"), defaults);
  TransportSettings::setTransport(SendTransport::oneDrive, defaults);

  TransportSettings::setOneDriveFolder(chosen, defaults);
  EXPECT_EQ(TransportSettings::storedOneDriveFolderPath(defaults), chosen.string());
  auto traced = TransportSettings::effectiveFoldersWithOrigins(defaults, fileSystem);
  EXPECT_EQ(traced.folders(), (EffectiveFolders{chosen, chosen, SendTransport::oneDrive}));
  EXPECT_EQ(traced.outbox.origin, FolderOrigin::stored);

  // A chosen folder that vanished gives way, silently, to the discovered one.
  fs::remove(chosen);
  traced = TransportSettings::effectiveFoldersWithOrigins(defaults, fileSystem);
  EXPECT_EQ(traced.folders(), (EffectiveFolders{root / "Ombrino", root / "Ombrino", SendTransport::oneDrive}));
  EXPECT_EQ(traced.watch.origin, FolderOrigin::discovered);
  EXPECT_EQ(TransportSettings::storedOneDriveFolderPath(defaults), chosen.string());
  EXPECT_THAT(log.lines(), IsEmpty());

  // With AirDrop the OneDrive folder plays no part.
  TransportSettings::setTransport(SendTransport::airDrop, defaults);
  EXPECT_EQ(TransportSettings::effectiveFolders(defaults, fileSystem),
            (EffectiveFolders{home / "out", home / "watch", SendTransport::airDrop}));
}

// With no usable OneDrive folder, because the stored one is gone and the only candidate lacks a
// hyphen, the folders fall back to Desktop and Downloads. The transport still reads oneDrive.
TEST_F(DeliverySettings, OneDriveWithoutAnyFolderKeepsTheTransportAndTheFolderSettings) {
  defaults.setText(transportKey, "oneDrive");
  defaults.setText(oneDriveKey, (home / "gone").string());
  syncRoot("OneDrive"); // no hyphen: not a sync root
  EXPECT_EQ(TransportSettings::effectiveFolders(defaults, fileSystem),
            (EffectiveFolders{home / "Desktop", home / "Downloads", SendTransport::oneDrive}));
  // Resetting removes the stored path entirely, so it then reads as absent rather than empty.
  TransportSettings::resetOneDriveFolder(defaults);
  EXPECT_FALSE(TransportSettings::storedOneDriveFolderPath(defaults));
}

// Under oneDrive the outbox and the watch folder are the same product folder in the sync root.
// Checking the outbox therefore covers both, and the call creates it along with root, spool and
// archive.
TEST_F(DeliverySettings, ResolvedAppSupportPathsCreatesTheProductFolderInTheSyncRoot) {
  auto root = syncRoot("OneDrive-Personal");
  TransportSettings::setTransport(SendTransport::oneDrive, defaults);
  auto paths = TransportSettings::resolvedAppSupportPaths(dir / "storage", defaults, fileSystem);
  EXPECT_EQ(paths.root, dir / "storage");
  EXPECT_EQ(paths.spool, dir / "storage" / "spool");
  EXPECT_EQ(paths.archive, dir / "storage" / "archive");
  EXPECT_EQ(paths.outbox, root / "Ombrino");
  EXPECT_EQ(paths.watchFolder, root / "Ombrino");
  for (const auto& p : {paths.root, paths.spool, paths.archive, paths.outbox}) EXPECT_TRUE(fs::is_directory(p)) << p;

  // With KDE Connect the stored (here default) folders are in effect; without a root the
  // standard one is used.
  TransportSettings::setTransport(SendTransport::airDrop, defaults);
  // Without a given root, the standard data folder under .local/share in home is used, since the
  // fixture sets no XDG_DATA_HOME. The default Desktop and Downloads folders are created here too,
  // unlike during plain resolution.
  auto plain = TransportSettings::resolvedAppSupportPaths(std::nullopt, defaults, fileSystem);
  EXPECT_EQ(plain.root, home / ".local" / "share" / "Kobalune");
  EXPECT_EQ(plain.outbox, home / "Desktop");
  EXPECT_EQ(plain.watchFolder, home / "Downloads");
  for (const auto& p : {plain.root, plain.spool, plain.archive, plain.outbox, plain.watchFolder})
    EXPECT_TRUE(fs::is_directory(p)) << p;
}

// A regular file where the outbox should go makes creation throw FileSystemError. Archive already
// exists and Downloads does not, so the archive is made before the outbox and the watch folder
// after it.
TEST_F(DeliverySettings, ResolvedAppSupportPathsStopsAtTheFirstFolderItCannotCreate) {
  test::writeFile(home / "Desktop", "a file where the default output folder should be");
  EXPECT_THROW(TransportSettings::resolvedAppSupportPaths(dir / "storage", defaults, fileSystem), FileSystemError);
  EXPECT_TRUE(fs::is_directory(dir / "storage" / "archive"));
  EXPECT_FALSE(fs::exists(home / "Downloads"));
}

// The inner block ends the first store before a second store opens the same file. The settings
// must therefore come back from disk and not from memory.
TEST_F(DeliverySettings, SettingsSurviveInTheRealStoreAndOtherKindsOfValueCountAsUnset) {
  auto file = JsonDefaultsStore::standardFile(dir / "config");
  auto outbox = folder("out");
  {
    JsonDefaultsStore store(file);
    TransportSettings::setTransport(SendTransport::oneDrive, store);
    FolderSettings::setOutbox(outbox, store);
  }
  JsonDefaultsStore store(file);
  EXPECT_EQ(TransportSettings::transport(store), SendTransport::oneDrive);
  EXPECT_EQ(FolderSettings::resolve(store, fileSystem).outbox, outbox);

  // Hand-edited values of the wrong kind.
  test::writeFile(file, R"({"com.plovik.ombrino.transport": 1,
                            "com.plovik.ombrino.outbox": {"text": ["/tmp"]},
                            "com.plovik.ombrino.watchFolder": {"data": "L3RtcA=="},
                            "com.plovik.ombrino.oneDriveFolder": null})");
  JsonDefaultsStore edited(file); // the store reads its file once, when it is made
  EXPECT_EQ(TransportSettings::transport(edited), SendTransport::airDrop);
  EXPECT_FALSE(FolderSettings::storedOutboxPath(edited));
  EXPECT_FALSE(FolderSettings::storedWatchFolderPath(edited));
  EXPECT_FALSE(TransportSettings::storedOneDriveFolderPath(edited));
  EXPECT_EQ(TransportSettings::effectiveFolders(edited, fileSystem),
            (EffectiveFolders{home / "Desktop", home / "Downloads", SendTransport::airDrop}));
  EXPECT_THAT(log.lines(), IsEmpty());
}
