// The pad conversions: thumbs, triggers, d-pad, multimedia-joystick positions and POV bits,
// including the full dead zone that would otherwise divide by zero.
#include <gtest/gtest.h>

#include "library/core/pad_convert.h"

using namespace ZeRad;

TEST(PadConvert, ThumbWithTheDefaultDeadZone) {
  const int band = Pad_ThumbDeadBand(22937);
  EXPECT_EQ(band, 11468);
  struct Case {
    int value, expected;
  } cases[] = {{-32768, -1000}, {32767, 1000}, {11468, 0}, {-11468, 0}, {20000, 400}, {32766, 999}, {-20000, -400}};
  for (const Case& c : cases) EXPECT_EQ(Pad_ThumbToAxis(c.value, band), c.expected) << c.value;
  // Y is negated by the caller: a stick pushed up (32767) reads as -1000.
  EXPECT_EQ(-Pad_ThumbToAxis(32767, band), -1000);
}

TEST(PadConvert, FullDeadZoneReadsCentred) {
  EXPECT_EQ(Pad_ThumbToAxis(20000, Pad_ThumbDeadBand(65536)), 0);
  EXPECT_EQ(Pad_TriggersToZ(255, 0, 65536), 0);
  EXPECT_EQ(Pad_JoyPositionToAxis(0x9000, 65536), 0);
}

TEST(PadConvert, Triggers) {
  EXPECT_EQ(Pad_TriggersToZ(255, 0, 22937), 1000);
  EXPECT_EQ(Pad_TriggersToZ(255, 255, 22937), 0);
  EXPECT_EQ(Pad_TriggersToZ(0, 255, 22937), -1000);
  EXPECT_EQ(Pad_TriggersToZ(89, 0, 22937), 0);
}

TEST(PadConvert, DpadFirstRuleThatHolds) {
  struct Case {
    int bits, pov;
  } cases[] = {{0x1, 0},     {0x9, 4500},  {0x8, 9000},  {0xA, 13500}, {0x2, 18000}, {0x6, 22500},
               {0x4, 27000}, {0x5, 31500}, {0x7, 22500}, {0x0, -1},    {0x3, 0},    {0xF, 4500}};
  for (const Case& c : cases) EXPECT_EQ(Pad_DpadToPov(c.bits), c.pov) << c.bits;
}

TEST(PadConvert, JoystickPositionsAndPovBits) {
  EXPECT_EQ(Pad_JoyPositionToAxis(0, 22937), -1000);
  EXPECT_EQ(Pad_JoyPositionToAxis(0x7FFF, 22937), 0);
  EXPECT_EQ(Pad_JoyPositionToAxis(0xFFFF, 22937), 1000);
  EXPECT_EQ(Pad_JoyPositionToAxis(0x8000, 22937), 0);
  const int lo = 0x8000 - 11468;
  EXPECT_EQ(Pad_JoyPositionToAxis(lo / 2, 22937), -((lo - lo / 2) * 1000 / lo));
  EXPECT_GT(Pad_JoyPositionToAxis(0xF000, 22937), 800);
  const int expected[][2] = {{0, 0x8}, {4500, 0xC}, {9000, 0x4}, {13500, 0x5}, {18000, 0x1},
                             {22500, 0x3}, {27000, 0x2}, {31500, 0xA}, {-1, 0}, {1000, 0}};
  for (const auto& e : expected) EXPECT_EQ(Pad_PovToBits(e[0]), e[1]) << e[0];
  // Up and left together: 31500, which reads back as up + left.
  EXPECT_EQ(Pad_PovToBits(Pad_DpadToPov(0x1 | 0x4)), 0x8 | 0x2);
}
