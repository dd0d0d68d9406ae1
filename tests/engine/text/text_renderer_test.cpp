// The text renderer: progress and its speed, wait and pause codes, instant display, the font
// size clamp, the colour table, the line metrics, and golden pictures of formatted messages
// (colour, size, ruby, icons, an inline image) and of a choice window. With PLAVO_GOLDEN_DIR
// set the pictures are also written there as PNG files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/error_box.h"
#include "engine/core/globals.h"
#include "engine/interpreter/escape_code_expander.h"
#include "engine/text/font_table.h"
#include "engine/text/graph_list.h"
#include "engine/core/text_codes.h"
#include "engine/text/text_renderer.h"
#include "library/font/font.h"
#include "library/font/font_record.h"
#include "library/graphics/graph_handle.h"
#include "library/image/color_pack.h"
#include "text_game.h"

namespace {

using text_test::TextGame;

std::string Expand(const std::string& text) {
  return EscapeCodeExpander(-1, -1, 0, false, false, nullptr, nullptr, false, text);
}

class RendererTest : public TextGame {
 protected:
  void SetUp() override {
    TextGame::SetUp();
    BootText(text_test::MakeTextGame());
  }
  // A renderer at (20, 20) with the expanded text, laid out once.
  void Begin(TextRenderer& r, const std::string& source) {
    r.originX = r.originY = 20;
    r.sourceText = Expand(source);
    r.DrawRendererText(1.0, 1.0, false, 0.0);
  }
  void DrawFrame(TextRenderer& r) {
    r.AdvanceTextProgress();
    ZeRad::ClearDrawTarget();
    r.DrawRendererText(1.0, 1.0, true, 0.0);
  }
  void Golden(const char* name, uint64_t want) { ExpectScreenHash(name, want); }
};

TEST_F(RendererTest, ProgressSpeedAndFinish) {
  TextRenderer r;
  Begin(r, "abcdefghij");
  EXPECT_DOUBLE_EQ(r.speed, 240.0);
  EXPECT_FALSE(r.IsTextFinished());
  DrawFrame(r);
  EXPECT_DOUBLE_EQ(r.progress, 8.0);  // 240 / 30 a frame
  DrawFrame(r);
  EXPECT_TRUE(r.IsTextFinished());
  // The progress is capped, however long the text runs.
  r.progress = 49999999.0;
  r.speed = 1e9;
  r.AdvanceTextProgress();
  EXPECT_DOUBLE_EQ(r.progress, 50000000.0);

  // A speed code at byte 0 caps the first frame at its own position; it then sets the speed.
  TextRenderer s;
  Begin(s, "\\sp[30]abc");
  EXPECT_DOUBLE_EQ(s.speed, 30.0);
  DrawFrame(s);
  EXPECT_DOUBLE_EQ(s.progress, 1.0);
  EXPECT_DOUBLE_EQ(s.speed, 30.0);
  // Full-width characters count 2 toward the progress.
  TextRenderer w;
  w.speed = 30;
  Begin(w, "漢字");
  DrawFrame(w);
  DrawFrame(w);
  EXPECT_FALSE(w.IsTextFinished());
  DrawFrame(w);
  DrawFrame(w);
  EXPECT_TRUE(w.IsTextFinished());
}

// Every picture and message object makes a text renderer, which asks for the default font's
// type and thickness. Under the Japanese interface the debug text font names a face that is not
// installed here; asking again for the same font must keep it rather than make it anew.
TEST_F(RendererTest, RenderersKeepTheDefaultFontOfAMissingFace) {
  const int language = InterfaceLanguage.load();
  InterfaceLanguage = 0;
  SetDebugTextFont();
  { TextRenderer first; }
  const int made = ZeRad::Font_Default_GetHandle();
  for (int i = 0; i < 3; ++i) {
    TextRenderer r;
    EXPECT_EQ(ZeRad::Font_Default_GetHandle(), made) << i;
  }
  InterfaceLanguage = language;
}

TEST_F(RendererTest, InstantWaitAndPause) {
  TextRenderer r;
  Begin(r, "\\>abcdefghijklmnopqrstuvwxyz");
  DrawFrame(r);
  EXPECT_TRUE(r.IsTextFinished());  // "\>" shows everything behind it at once

  TextRenderer i;
  i.instant = true;
  Begin(i, "instant text");
  EXPECT_TRUE(i.IsTextFinished());

  // "\." holds the text for 16 frames of frame step 1.
  TextRenderer d;
  Begin(d, "a\\.b");
  DrawFrame(d);
  EXPECT_EQ(d.delayFrames, 16);
  const int held = d.bytePos;
  // The frame that reached the wait and the next 15 show nothing behind it.
  for (int f = 0; f < 15; ++f) DrawFrame(d);
  EXPECT_EQ(d.bytePos, held);
  DrawFrame(d);
  EXPECT_TRUE(d.IsTextFinished());

  // "\!" pauses until the owner clears it; in a choice it does nothing.
  TextRenderer p;
  Begin(p, "a\\!b");
  DrawFrame(p);
  EXPECT_TRUE(p.paused);
  p.paused = false;
  DrawFrame(p);
  EXPECT_FALSE(p.paused);
  TextRenderer c;
  c.choiceMode = true;
  g_GameRuntime.choiceCount = 1;
  Begin(c, "a\\!b");
  DrawFrame(c);
  EXPECT_FALSE(c.paused);
}

TEST_F(RendererTest, ClampColoursAndMetrics) {
  EXPECT_EQ(ClampFontSize(3), 4);
  EXPECT_EQ(ClampFontSize(200), 128);
  const int16_t version = g_GameSettings.values[kValueDataVersion];
  g_GameSettings.values[kValueDataVersion] = 210;
  EXPECT_EQ(ClampFontSize(3), 7);
  g_GameSettings.values[kValueDataVersion] = version;
  WindowScale = 2;
  EXPECT_EQ(ClampFontSize(200), 64);
  WindowScale = 1;

  TextRenderer r;
  Begin(r, "\\c[12000]x");
  EXPECT_EQ(r.colors.size(), 14u);
  EXPECT_EQ(r.GetRendererColor(-1), ZeRad::PackScreenColor(0, 0, 0));
  EXPECT_EQ(r.GetRendererColor(14), ZeRad::PackScreenColor(0, 0, 0));
  EXPECT_EQ(r.GetRendererColor(1), ZeRad::PackScreenColor(255, 80, 80));
  EXPECT_EQ(r.colorIndex, 13);  // a colour beyond the table takes the last one

  TextRenderer m;
  int width = -1, height = -1;
  m.MeasureRendererText(&width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  m.sourceText = Expand("ab\ncdef");
  m.MeasureRendererText(&width, &height);
  ASSERT_EQ(m.lineWidths.size(), 2u);
  EXPECT_GT(m.lineWidths[1], m.lineWidths[0]);
  EXPECT_EQ(width, m.lineWidths[1]);
  EXPECT_GT(m.lineTops[1], m.lineTops[0] + 22);  // the font size plus the line spacing
  // Repeated passes never shrink a recorded width.
  const int first = m.lineWidths[0];
  m.DrawRendererText(1.0, 1.0, false, 0.0);
  EXPECT_EQ(m.lineWidths[0], first);
  // An off-screen glyph still advances the pen.
  TextRenderer o;
  o.originX = -5000;
  o.instant = true;
  o.sourceText = "abc";
  o.DrawRendererText(1.0, 1.0, true, 0.0);
  EXPECT_GT(o.penX, 0);
  // An icon number beyond the list takes no room; one in the list does.
  TextRenderer icon;
  Begin(icon, "\\i[10000]");
  EXPECT_EQ(icon.penX, 0);
  Begin(icon, "\\i[3]");
  EXPECT_EQ(icon.penX, 24);
  Begin(icon, "\\isize[50]\\i[3]");
  EXPECT_EQ(icon.penX, 12);
}

TEST_F(RendererTest, FailedImageIsSkipped) {
  // A name whose load fails is skipped, never drawn as another image; one box only.
  TextRenderer r;
  Begin(r, "\\img[System/ring.png]\\img[System/missing.png]x");
  const int withRing = r.penX;
  const long boxes = g_ErrorBoxCount;
  Begin(r, "\\img[System/missing.png]\\img[System/missing.png]");
  EXPECT_EQ(r.penX, 0);
  EXPECT_EQ(g_ErrorBoxCount, boxes);  // already reported by the first layout
  EXPECT_GT(withRing, 32);
  EXPECT_EQ(GraphicIndex("System/missing.png"), -1);
  EXPECT_EQ(GraphicIndex("System/ring.png"), 0);
}

// An animated image steps through its frames by the map frame counter (system value 28): four
// columns, one row, ten map frames a frame, and the count wraps round the four.
TEST_F(RendererTest, AnimatedImageStepsByTheMapFrameCounter) {
  static const uint32_t colours[4] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFF00u};
  WriteImage(std::string(DataFolderPath) + "System/strip.png", 64, 16,
             [](int x, int) -> uint32_t { return 0xFF000000u | colours[x / 16]; });
  const struct { int32_t counter, frame; } steps[] = {{0, 0}, {9, 0}, {10, 1}, {25, 2}, {39, 3}, {40, 0}};
  for (const auto& c : steps) {
    g_ScreenState.mapFrameCounter = c.counter;
    TextRenderer r;
    r.instant = true;
    Begin(r, "\\img[<ANIME/X0004/Y0001/0010>System/strip.png]");
    EXPECT_EQ(r.penX, 16) << c.counter;  // one frame wide
    ZeRad::ClearDrawTarget();
    r.DrawRendererText(1.0, 1.0, true, 0.0);
    EXPECT_EQ(ScreenPixel(28, 28), colours[c.frame]) << c.counter;
  }
}

TEST_F(RendererTest, GoldenMessageAndChoice) {
  TextRenderer r;
  r.instant = true;
  Begin(r,
        "Plain \\c[1]red\\c[0] and \\c[3]blue\\c[0] text\n"
        "\\f[32]Large\\f[14] small \\E\\cE[3]edge\\N\n"
        "\\r[漢字,かんじ] ruby, icon \\i[3] image \\img[System/ring.png]\n"
        "<C>\\sh+centred with shadow\\sh-\n"
        "\\iS[3]\\imgS[<CUT/X0-16/Y0-16>System/ring.png] cut");
  ZeRad::ClearDrawTarget();
  r.DrawRendererText(1.0, 1.0, true, 0.0);
  Golden("message_formatted", 0x7d5eb92fd8a9aa78ull);

  // A choice window with a disabled row, the cursor on the last choice.
  Game_Runtime& rt = g_GameRuntime;
  rt.choiceText = "First choice\n\n" + Expand("\\c[2]Third\\c[0] choice") + "\n";
  rt.choiceCount = 3;
  rt.cancelChoice = -1;
  LinkChoiceWindowRunner(rt, 0, Main().serial);
  g_VariableStore.SetSystemValue(7, 2);
  Frames(12);
  Golden("choice_window", 0xa22353aa8fcea87eull);
}

}  // namespace

namespace {

// A glyph whose draw fails (here: the library has dropped every font the table still holds; in
// software mode no font check stands before the draw) is reported only by the scaled draw, which
// a pass uses when either scale differs from 1; the walk goes on past it either way.
TEST_F(RendererTest, FailedScaledDrawIsReported) {
  struct Case {
    double sx, sy;
    long boxes;
  };
  const int savedSoftMode = SoftModeFlag;
  SoftModeFlag = 1;
  for (const Case& c : {Case{1.0, 1.0, 0}, Case{2.0, 1.0, 2}, Case{1.0, 2.0, 2}, Case{2.0, 2.0, 2}}) {
    SCOPED_TRACE(c.sx * 10 + c.sy);
    TextRenderer r;
    r.instant = true;
    r.originX = r.originY = 20;
    r.sourceText = "AB";
    r.DrawRendererText(c.sx, c.sy, false, 0.0);
    ZeRad::ResetFontHandles();
    const long before = g_ErrorBoxCount;
    r.DrawRendererText(c.sx, c.sy, true, 0.0);
    EXPECT_EQ(g_ErrorBoxCount - before, c.boxes);
    EXPECT_EQ(r.bytePos, 2);
    g_FontTable.ClearFontCache();
  }
  SoftModeFlag = savedSoftMode;
}


// The shadow falls right and down on the screen also under a rotation: turned half round, the
// text's shadow still shows on its lower right.
TEST_F(RendererTest, ShadowOfRotatedTextFallsDownRight) {
  const int16_t version = g_GameSettings.values[kValueDataVersion];
  g_GameSettings.values[kValueDataVersion] = 230;
  g_VariableStore.SetSystemValue(21, 4);
  for (const double angle : {0.0, 3.14159265358979}) {
    SCOPED_TRACE(angle);
    TextRenderer r;
    r.instant = true;
    r.originX = 320;
    r.originY = 240;
    r.sourceText = Expand("\\cS[2]MMM");
    r.DrawRendererText(1.0, 1.0, false, 0.0);
    ZeRad::ClearDrawTarget();
    r.DrawRendererText(1.0, 1.0, true, angle);
    // Centroids of the white text and of its green shadow (colour 2) where it shows.
    double wx = 0, wy = 0, sx = 0, sy = 0;
    int white = 0, shadow = 0;
    for (int y = 150; y < 330; ++y) {
      for (int x = 200; x < 440; ++x) {
        const uint32_t p = ZeRad::ReadDrawTargetPixel(x, y);
        const int pr = (p >> 16) & 0xFF, pg = (p >> 8) & 0xFF;
        if (pr > 200 && pg > 200) {
          wx += x, wy += y, ++white;
        } else if (pr < 120 && pg > 200) {
          sx += x, sy += y, ++shadow;
        }
      }
    }
    ASSERT_GT(white, 20);
    ASSERT_GT(shadow, 20);
    EXPECT_GT(sx / shadow, wx / white);
    EXPECT_GT(sy / shadow, wy / white);
  }
  g_GameSettings.values[kValueDataVersion] = version;
}


// A glyph whose font is not valid is reported and left out only where it would be drawn: off
// screen it is skipped before the font check, and in old data a dropped glyph still counts as
// placed, so the line feed behind it moves the pen as in the layout pass.
TEST_F(RendererTest, InvalidFontChecksOnlyVisibleGlyphsAndStillCounts) {
  const int16_t version = g_GameSettings.values[kValueDataVersion];
  const int savedSoftMode = SoftModeFlag;
  SoftModeFlag = 0;
  g_GameSettings.values[kValueDataVersion] = 202;
  struct Case {
    float originX;
    long boxes;
  };
  for (const Case& c : {Case{20, 2}, Case{-5000, 0}}) {
    SCOPED_TRACE(c.originX);
    TextRenderer r;
    r.instant = true;
    r.originX = c.originX;
    r.originY = 20;
    r.sourceText = "A\nB";
    r.DrawRendererText(1.0, 1.0, false, 0.0);
    const int laidOutY = r.penY;
    ZeRad::ResetFontHandles();
    const long before = g_ErrorBoxCount;
    r.DrawRendererText(1.0, 1.0, true, 0.0);
    EXPECT_EQ(g_ErrorBoxCount - before, c.boxes);
    EXPECT_GT(laidOutY, 0);
    EXPECT_EQ(r.penY, laidOutY);
    g_FontTable.ClearFontCache();
  }
  g_GameSettings.values[kValueDataVersion] = version;
  SoftModeFlag = savedSoftMode;
}

}  // namespace
