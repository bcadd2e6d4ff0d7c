#include "platform/linux/JsonDefaultsStore.hpp"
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

TEST(JsonDefaultsStore, ADamagedFileReadsAsEmptyAndIsReplacedOnWrite) {
  test::TempDir dir;
  auto file = dir / "defaults.json";
  test::writeFile(file, "{not json");
  JsonDefaultsStore store(file);
  EXPECT_FALSE(store.text("k"));
  store.setText("k", "v");
  EXPECT_EQ(store.text("k"), "v");
}
