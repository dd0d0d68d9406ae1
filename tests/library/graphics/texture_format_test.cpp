// The texture-format index rule and table.
#include <gtest/gtest.h>

#include "library/graphics/texture_format.h"

namespace ZeRad {
namespace {

// Checks how a format description turns into a table index, and that chosen table entries carry
// matching properties. The two tests meet at shared indices: 9 and 37 come out of the rule in the
// first and are looked up in the second.
TEST(TextureFormat, IndexRule) {
  struct Case {
    int colorBits, alpha, alphaTest, drawable, baseFormat, channels, channelBits, isFloat;
    int index;
  };
  // The last number of a row is the expected index. Plain 16 and 32 bits give 6 and 7, but base
  // format 5 turns the same 32 bits into 16.
  const Case cases[] = {
      {16, 0, 0, 0, 0, 0, 0, 0, 6},  {32, 0, 0, 0, 0, 0, 0, 0, 7},
      {16, 1, 0, 0, 0, 0, 0, 0, 8},  {32, 1, 0, 0, 0, 0, 0, 0, 9},
      {16, 0, 1, 0, 0, 0, 0, 0, 10}, {32, 0, 1, 0, 0, 0, 0, 0, 11},
      {32, 1, 0, 1, 0, 0, 0, 0, 37}, {16, 0, 0, 1, 0, 0, 0, 0, 35},
      {32, 0, 0, 1, 0, 0, 0, 0, 36}, {32, 0, 0, 0, 5, 0, 0, 0, 16},
      {32, 0, 0, 0, 0, 1, 8, 0, 27}, {32, 0, 0, 0, 0, 1, 32, 1, 30},
      {32, 0, 0, 1, 0, 2, 16, 1, 47}, {32, 0, 0, 0, 0, 4, 16, 0, 24},
  };
  for (const Case& c : cases) {
    // Zeroing first keeps fields that no row sets from affecting the index.
    GRAPHFORMAT_DESC d{};
    d.colorBits = static_cast<uint8_t>(c.colorBits);
    d.alphaChannel = static_cast<uint8_t>(c.alpha);
    d.alphaTest = static_cast<uint8_t>(c.alphaTest);
    d.drawable = static_cast<uint8_t>(c.drawable);
    d.baseFormat = static_cast<uint8_t>(c.baseFormat);
    d.channelCount = static_cast<uint8_t>(c.channels);
    d.channelBits = static_cast<uint8_t>(c.channelBits);
    d.floatChannels = static_cast<uint8_t>(c.isFloat);
    EXPECT_EQ(Graphics_GetTextureColorFormatIndex(&d), c.index) << c.index;
  }
}

TEST(TextureFormat, Table) {
  EXPECT_EQ(Graphics_GetTextureColorFormat(49), nullptr);
  ASSERT_NE(Graphics_GetTextureColorFormat(23), nullptr);
  EXPECT_EQ(Graphics_GetTextureColorFormat(23)->ColorBits, 0);
  EXPECT_EQ(Graphics_GetTextureColorFormat(9)->AlphaMask, 0xFF000000u);
  EXPECT_EQ(Graphics_GetTextureColorFormat(12)->Format, 1);
  EXPECT_EQ(Graphics_GetTextureColorFormat(12)->ColorBits, 4);
  // Comparing pointers requires both lookups to return the very same table entry, not just an
  // equal one.
  EXPECT_EQ(Graphics_GetTextureColorFormatFor(1, 0, 1, 1), Graphics_GetTextureColorFormat(37));
}

}  // namespace
}  // namespace ZeRad
