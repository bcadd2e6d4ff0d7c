#include "platform/linux/JsonDefaultsStore.hpp"
#include "tests/support/CapturingLog.hpp"
#include "tests/support/TempDir.hpp"

#include <gtest/gtest.h>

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
