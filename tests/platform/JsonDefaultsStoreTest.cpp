#include "platform/linux/JsonDefaultsStore.hpp"
#include "core/base/DubaiTime.hpp"
#include "core/base/KobaluneError.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/ScratchMount.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace ombrino;

TEST(JsonDefaultsStore, KeepsDataAndTextApartAcrossInstances) {
  test::TempDir dir;
  auto file = JsonDefaultsStore::standardFile(dir / "config");
  EXPECT_EQ(file, dir / "config" / "com.plovik.ombrino" / "defaults.json");
  {
    JsonDefaultsStore store(file);
    EXPECT_FALSE(store.text("com.plovik.ombrino.transport"));
    store.setText("com.plovik.ombrino.transport", "oneDrive");
    store.setData("com.plovik.ombrino.region", std::string("{\"a\":1}\0\xff", 9));
    store.setData("com.plovik.ombrino.empty", "");
  }
  JsonDefaultsStore again(file);
  EXPECT_EQ(again.text("com.plovik.ombrino.transport"), "oneDrive");
  EXPECT_FALSE(again.data("com.plovik.ombrino.transport"));
  EXPECT_EQ(again.data("com.plovik.ombrino.region"), std::string("{\"a\":1}\0\xff", 9));
  EXPECT_FALSE(again.text("com.plovik.ombrino.region"));
  EXPECT_EQ(again.data("com.plovik.ombrino.empty"), "");
  again.remove("com.plovik.ombrino.transport");
  EXPECT_FALSE(again.text("com.plovik.ombrino.transport"));
  EXPECT_TRUE(test::namesEndingWith(file.parent_path(), ".tmp").empty());
}

TEST(JsonDefaultsStore, ADamagedFileReadsAsEmptyAndIsSetAsideOnWrite) {
  test::TempDir dir;
  test::CapturingLog log;
  auto file = dir / "defaults.json";
  test::writeFile(file, "{\"com.plovik.ombrino.hotkey\": {\"data\": \"e30=\"},"); // a hand edit gone wrong
  JsonDefaultsStore store(file);
  EXPECT_FALSE(store.data("com.plovik.ombrino.hotkey"));
  store.setText("k", "v");
  EXPECT_EQ(store.text("k"), "v");

  auto aside = test::namesEndingWith(dir.path(), "");
  std::erase_if(aside, [](const std::string& name) { return name.find(".corrupt-") == std::string::npos; });
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::readFile(aside.front()), "{\"com.plovik.ombrino.hotkey\": {\"data\": \"e30=\"},");
  ASSERT_EQ(log.messages("ui").size(), 1u);
  EXPECT_EQ(log.messages("ui").front(),
            "Moved the unreadable settings file aside to " + aside.front() + "; settings start from their defaults.");
}

// Nesting past any settings file once crashed the reader (depth 400,000) or, read back and
// written out indented, swelled the file a hundredfold (depth 20,000): it is damaged.
TEST(JsonDefaultsStore, ASettingsFileNestedTooDeeplyIsDamaged) {
  test::TempDir dir;
  test::CapturingLog log;
  auto file = dir / "defaults.json";
  const std::string deep = "{\"k\": " + std::string(20000, '[') + std::string(20000, ']') + "}";
  test::writeFile(file, deep);
  JsonDefaultsStore store(file);
  EXPECT_FALSE(store.text("k"));
  store.setText("k", "v");
  EXPECT_EQ(store.text("k"), "v");
  EXPECT_LT(std::filesystem::file_size(file), 100u);
  auto aside = test::namesEndingWith(dir.path(), "");
  std::erase_if(aside, [](const std::string& name) { return name.find(".corrupt-") == std::string::npos; });
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(test::readFile(aside.front()), deep);
}

// Two damaged files set aside in the same second both survive: the later takes a numbered
// name.
TEST(JsonDefaultsStore, ASetAsideNeverReplacesAnEarlierOne) {
  test::TempDir dir;
  test::CapturingLog log;
  const auto file = dir / "defaults.json";
  const auto now = std::chrono::system_clock::now();
  // Whichever second the write falls in, an earlier set-aside already holds its name.
  for (auto at : {now, now + std::chrono::seconds(1)})
    test::writeFile(file.string() + ".corrupt-" + DubaiTime::fileStamp(at), "earlier damage");
  test::writeFile(file, "{later damage");
  JsonDefaultsStore(file).setText("k", "v");
  auto aside = test::namesEndingWith(dir.path(), "");
  std::erase_if(aside, [](const std::string& name) { return name.find(".corrupt-") == std::string::npos; });
  ASSERT_EQ(aside.size(), 3u);
  int earlier = 0, later = 0;
  for (const auto& name : aside) {
    const auto bytes = test::readFile(name);
    earlier += bytes == "earlier damage";
    later += bytes == "{later damage" && name.ends_with("-2");
  }
  EXPECT_EQ(earlier, 2);
  EXPECT_EQ(later, 1);
  EXPECT_EQ(JsonDefaultsStore(file).text("k"), "v");
}

// A write that fails names the settings file and the system's reason, not a capture.
TEST(JsonDefaultsStore, AFailedWriteSaysTheSettingsCouldNotBeSaved) {
  test::TempDir dir;
  test::ScratchMount mount(dir / "volume");
  if (!mount.mounted()) GTEST_SKIP() << "mounting a tmpfs needs CAP_SYS_ADMIN";
  const auto file = mount.path() / "defaults.json";
  JsonDefaultsStore store(file);
  store.setText("k", "v");
  ASSERT_TRUE(mount.makeReadOnly());
  try {
    store.setText("k", "w");
    FAIL() << "written";
  } catch (const KobaluneError& error) {
    EXPECT_EQ(error.kind(), KobaluneError::Kind::settingsWriteFailed);
    EXPECT_EQ(error.path(), file.string());
    EXPECT_TRUE(error.errorDescription().starts_with("The settings could not be saved to " + file.string() + ": "))
        << error.errorDescription();
    EXPECT_NE(error.errorDescription().find("Read-only file system"), std::string::npos) << error.errorDescription();
  }
  EXPECT_EQ(store.text("k"), "v");
}

// A FIFO, a device or a folder under the settings file's name, or a file far larger than
// any settings, never stalls or swells the reader: the defaults apply, and the first write
// sets the thing aside and starts a fresh file.
TEST(JsonDefaultsStore, WhatIsNotASmallRegularFileReadsAsDefaultsAndIsSetAsideOnWrite) {
  using Make = std::function<void(const std::filesystem::path&)>;
  const std::vector<std::pair<const char*, Make>> cases = {
      {"FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"link to a device", [](const auto& file) { std::filesystem::create_symlink("/dev/null", file); }},
      {"folder", [](const auto& file) { std::filesystem::create_directory(file); }},
      {"over 1 MiB",
       [](const auto& file) {
         test::writeFile(file, R"({"k": {"text": "stored"}})" + std::string(JsonDefaultsStore::maxFileSize, ' '));
       }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    test::TempDir dir;
    test::CapturingLog log;
    const auto file = dir / "defaults.json";
    make(file);
    auto reading = std::async(std::launch::async, [&file] { return JsonDefaultsStore(file).text("k"); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "reading the settings blocked";
      ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK)); // lets a FIFO's reader go
    }
    EXPECT_FALSE(reading.get());

    JsonDefaultsStore store(file);
    store.setText("k", "v");
    EXPECT_EQ(store.text("k"), "v");
    EXPECT_EQ(JsonDefaultsStore(file).text("k"), "v");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(file)));
    EXPECT_EQ(log.messages("ui").size(), 1u) << "set aside";
  }
}

// The file is read once; a change is written onto the file as it then stands, so a key
// another process stored meanwhile is kept.
TEST(JsonDefaultsStore, ReadsTheFileOnceAndWritesChangesThroughOntoIt) {
  test::TempDir dir;
  const auto file = dir / "defaults.json";
  JsonDefaultsStore writer(file);
  writer.setText("a", "1");
  JsonDefaultsStore store(file);
  EXPECT_EQ(store.text("a"), "1");

  writer.setText("a", "2");
  writer.setText("b", "3");
  EXPECT_EQ(store.text("a"), "1") << "read again";
  store.setText("c", "4");
  EXPECT_EQ(store.text("b"), "3");
  JsonDefaultsStore again(file);
  EXPECT_EQ(again.text("a"), "2");
  EXPECT_EQ(again.text("b"), "3");
  EXPECT_EQ(again.text("c"), "4");
}
