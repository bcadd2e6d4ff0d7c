/*
 * Checks that Base64 encodes with = padding against known pairs and round-trips every byte value.
 * Decoding accepts only whole four-character groups of the standard alphabet with correct padding,
 * and gives an empty optional for anything else.
 */
#include "core/base/Base64.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

using namespace ombrino;

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"{}", "e30="},
      {std::string("\0\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64::encode(c.bytes), c.text);
    EXPECT_EQ(Base64::decode(c.text), c.bytes) << c.text;
  }
  std::string all;
  // Each byte value 0 to 255 appears once, so the round trip covers all 64 symbols and bytes that
  // are negative as a signed char.
  for (int i = 0; i < 256; ++i) all += char(i);
  EXPECT_EQ(Base64::decode(Base64::encode(all)), all);
}

// A settings file edited by hand must give no value rather than other bytes.
TEST(Base64, RejectsAnythingButWholePaddedGroups) {
  for (const std::string& text : std::initializer_list<std::string>{
           "Zg", "Zg=", "Zm9vY", "Zm9v\n", " Zm9", "Zm9v ", "Zg==\n\n\n\n", "Z=g=", "=Zm9", "Zm=v",
           "====", "A===", "Zg==Zm8=", "Zm9-", "Zm9_", "Zm9\xff", std::string("Zm\0v", 4)})
    EXPECT_EQ(Base64::decode(text), std::nullopt) << text;
  // Bits past the last byte are not checked.
  EXPECT_EQ(Base64::decode("Zh=="), "f");
}
