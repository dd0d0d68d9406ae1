// Base64 decoding with the length prefix, in place and into a separate block.
#include "library/core/base64.h"

#include <gtest/gtest.h>

#include <string>

using namespace ZeRad;

TEST(Base64, DecodesPrefixedTexts) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {{"AAAAAA", ""}, {"AwAAAAYWJj", "abc"}, {"AgAAAAYWI", "ab"}, {"AQAAAAYQ", "a"},
                        {"BgAAAAYWJjZGVm", "abcdef"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Base64_Decode(c.text, nullptr), c.bytes.size()) << c.text;
    char out[16] = {};
    ASSERT_EQ(Base64_Decode(c.text, out), c.bytes.size()) << c.text;
    EXPECT_EQ(std::string(out, c.bytes.size()), c.bytes) << c.text;
  }
}

TEST(Base64, DecodesInPlace) {
  char text[] = "BgAAAAYWJjZGVm";
  ASSERT_EQ(Base64_Decode(text, text), 6u);
  EXPECT_EQ(std::string(text, 6), "abcdef");
}

TEST(Base64, ForeignCharactersReadAsZeroWithoutShifting) {
  // '=' and a line break in place of "Y" and "W": same length, different bytes, nothing shifted.
  char out[4] = {};
  ASSERT_EQ(Base64_Decode("AwAAAA=\nJj", out), 3u);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x00);
  EXPECT_EQ(static_cast<unsigned char>(out[1]), 0x02);
  EXPECT_EQ(out[2], 'c');
}
