// The window's pure rules: styles per mode, placement beside the taskbar, the sizing rule, the
// maximised scale with its centred mapping, the DPI scale test and the character filter.
#include <gtest/gtest.h>

#include "library/core/window_char_filter.h"
#include "library/core/window_layout.h"

using namespace ZeRad;

// A mode's style comes from its table row, and the two flags only add bits to it: 0x10000000 and
// 0x40000 are put on top of mode 0's 0x80CA0000. With both flags off, the row's value comes back
// unchanged.
TEST(WindowStyle, ModesAddVisibleAndThickFrame) {
  EXPECT_EQ(Window_WindowedStyle(0, false, false), 0x80CA0000u);
  EXPECT_EQ(Window_WindowedStyle(0, true, true), 0x80CA0000u | 0x10000000u | 0x40000u);
  EXPECT_EQ(Window_WindowedStyle(8, false, false), 0x81CB0000u);
  EXPECT_EQ(kWindowStyleTable[8].showCommand, 3);
  EXPECT_EQ(kWindowStyleTable[3].exStyle, 0x80u);
  EXPECT_EQ(kWindowStyleTable[2].exStyle, 0u);
  EXPECT_EQ(Window_WindowedStyle(11, false, false), 0x80C00000u);
}

// An 800 x 600 window on a 1920 x 1080 monitor. Without a taskbar it goes to (1920 - 800) / 2 =
// 560 and (1080 - 600) / 2 = 240. A bar 40 high at the bottom leaves 1040, so y is 220; at the top
// the same 220 starts below the bar, giving 260.
TEST(WindowPlacement, CentresInWhatTheTaskbarLeaves) {
  // Negative values that no centring here produces, so a fallback result cannot be mistaken for a
  // computed one. A null taskbar still centres; only a bar that matches no edge gives the
  // fallback.
  const POINT fallback{-7, -9};
  struct Case {
    bool found;
    RECT taskbar;
    POINT expected;
  } cases[] = {
      {false, {}, {560, 240}},
      {true, {0, 1040, 1920, 1080}, {560, 220}},   // bottom
      {true, {0, 0, 1920, 40}, {560, 260}},        // top
      {true, {1860, 0, 1920, 1080}, {530, 240}},   // right
      {true, {0, 0, 60, 1080}, {590, 240}},        // left
      {true, {100, 100, 200, 200}, {-7, -9}},      // none of the edges
  };
  for (const Case& c : cases) {
    const POINT p = Window_PlaceBesideTaskbar(800, 600, 1920, 1080, 0, 0, c.found ? &c.taskbar : nullptr, fallback);
    EXPECT_EQ(p.x, c.expected.x) << c.taskbar.left << "," << c.taskbar.top;
    EXPECT_EQ(p.y, c.expected.y) << c.taskbar.left << "," << c.taskbar.top;
  }
  // The monitor's origin is added.
  const POINT second = Window_PlaceBesideTaskbar(800, 600, 1920, 1080, 1920, 0, nullptr, fallback);
  EXPECT_EQ(second.x, 2480);
}

// Filled by position, so the order must match the struct. As the checks below use them, 6 and 29
// are what the frame adds to the client width and height, 1920 x 1080 is the desktop and 640 x 480
// the drawing size.
SIZING_RULE_INPUT Sizing(int edge, bool sizeFree = false) {
  return SIZING_RULE_INPUT{edge, 6, 29, 1920, 1080, 640, 480, sizeFree ? 1 : 0, 1.0, 1.0, 0};
}

TEST(WindowSizing, RightEdgeKeepsTheAspect) {
  RECT r{100, 100, 100 + 960 + 6, 100 + 300};
  double scale = 0;
  Window_ApplySizingRule(Sizing(2), &r, &scale);
  EXPECT_DOUBLE_EQ(scale, 1.5);
  EXPECT_EQ(r.right - r.left - 6, 960);
  EXPECT_EQ(r.bottom - r.top - 29, 720);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);
}

// After the frame is taken off, the client would be 4 wide and -24 high, so the minimum height of
// 16 applies. The width is 640 x 16 / 480 = 21 in whole pixels, and the scale is taken from that
// width, 21 / 640, not from 16 / 480.
TEST(WindowSizing, TinyCornerGivesSixteenPixelsHigh) {
  RECT r{100, 100, 110, 105};
  double scale = 0;
  Window_ApplySizingRule(Sizing(4), &r, &scale);  // top-left: the bottom-right corner stays
  EXPECT_EQ(r.bottom - r.top - 29, 16);
  EXPECT_EQ(r.right - r.left - 6, 640 * 16 / 480);
  EXPECT_EQ(r.right, 110);
  EXPECT_EQ(r.bottom, 105);
  EXPECT_DOUBLE_EQ(scale, (640 * 16 / 480) / 640.0);
}

// The rectangle is 2000 high. The limit holds for the whole window, so the client gets 1080 - 29 =
// 1051 and the scale is 1051 / 480. The bottom stays at 1500 because the top edge is the one being
// dragged.
TEST(WindowSizing, TopEdgeIsHeightDrivenAndClampedToTheDesktop) {
  RECT r{0, -500, 700, 1500};
  double scale = 0;
  Window_ApplySizingRule(Sizing(3), &r, &scale);
  EXPECT_EQ(r.bottom - r.top - 29, 1080 - 29);
  EXPECT_DOUBLE_EQ(scale, (1080 - 29) / 480.0);
  EXPECT_EQ(r.bottom, 1500);
}

// In this mode each side is limited on its own and the aspect is not kept: 1994 wide is cut to 640
// and 1 high is raised to 16. The scale output may be null.
TEST(WindowSizing, SizeFreeLimitsToScaledDrawSize) {
  RECT r{0, 0, 2000, 30};
  Window_ApplySizingRule(Sizing(8, true), &r, nullptr);
  EXPECT_EQ(r.right, 640 + 6);
  EXPECT_EQ(r.bottom, 16 + 29);
  RECT left{0, 0, 2000, 600};
  Window_ApplySizingRule(Sizing(1, true), &left, nullptr);
  EXPECT_EQ(left.left, 2000 - 646);
  EXPECT_EQ(left.right, 2000);
}

TEST(WindowScale, MaximisedScaleAndCentredMapping) {
  // Height is the tighter side, since 1920 / 640 is 3 and 1017 / 480 is about 2.12. The scale fits
  // 1016 rows, one fewer than are available.
  const double scale = Window_MaximizedScale(1920, 1017, 640, 480);
  EXPECT_DOUBLE_EQ(scale, 1016.0 / 480.0);
  const RECT client{0, 23, 1920, 1040};
  int x = 0;
  int y = 0;
  // The middle of the client area must map to the middle of the drawing. The picture is about 1355
  // wide, so a margin of about 283 is taken off before dividing by the scale: (960 - 283) / 2.117
  // is about 320.
  Window_ScreenToDraw(960, 23 + 1017 / 2, client, 0, true, 1920, 1017, 640, 480, scale, scale, &x, &y);
  EXPECT_NEAR(x, 320, 1);
  EXPECT_NEAR(y, 240, 1);
  // Not maximised, so there is no margin: (110 - 100) / 2 = 5 and (220 - 200) / 2 = 10.
  Window_ScreenToDraw(110, 220, RECT{100, 200, 1380, 1160}, 0, false, 0, 0, 640, 480, 2.0, 2.0, &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 10);
}

// A scale matches when it equals the DPI over 96: 144 / 96 = 1.5 matches, while 2.0 would need
// 192.
TEST(WindowScale, MatchesDpi) {
  EXPECT_TRUE(Window_ScaleMatchesDpi(1.0, 1.0, 96, 96));
  EXPECT_FALSE(Window_ScaleMatchesDpi(1.5, 1.5, 96, 96));
  EXPECT_TRUE(Window_ScaleMatchesDpi(1.5, 1.5, 144, 144));
  EXPECT_FALSE(Window_ScaleMatchesDpi(2.0, 2.0, 144, 144));
}

// A result of 0 means the key has no control character, and -1 means the character is dropped.
// Character 0 itself is dropped, so the two results must not be mixed up.
TEST(WindowCharFilter, KeysCharactersAndDoubles) {
  EXPECT_EQ(Window_KeyControlChar(0x25), 0x1D);
  EXPECT_EQ(Window_KeyControlChar(0x2E), 0x10);
  EXPECT_EQ(Window_KeyControlChar(0x22), 0x15);
  EXPECT_EQ(Window_KeyControlChar('A'), 0);
  EXPECT_EQ(Window_FilterChar(0x0A), 0x0D);
  EXPECT_EQ(Window_FilterChar('a'), 'a');
  EXPECT_EQ(Window_FilterChar(0x3042), 0x3042);
  for (int allowed : {0x01, 0x03, 0x08, 0x09, 0x0D, 0x10, 0x16, 0x18, 0x1B}) EXPECT_EQ(Window_FilterChar(allowed), allowed);
  for (int dropped : {0x00, 0x02, 0x07, 0x0B, 0x1A, 0x1F}) EXPECT_EQ(Window_FilterChar(dropped), -1);
  // The same character 40 time units later counts as doubled only with the last flag set. Without
  // it the gap must be below 40, as the 39 case shows, and a different character is not doubled
  // even 1 unit later.
  EXPECT_TRUE(Window_IsDoubledChar('a', 140, 'a', 100, true));
  EXPECT_FALSE(Window_IsDoubledChar('a', 140, 'a', 100, false));
  EXPECT_TRUE(Window_IsDoubledChar('a', 139, 'a', 100, false));
  EXPECT_FALSE(Window_IsDoubledChar('b', 101, 'a', 100, true));
}
