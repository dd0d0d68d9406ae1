// Font handles, the default font, the glyph cache and string measuring and drawing, on the
// software renderer (memory glyph cache).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/char_code.h"
#include "library/core/handle_manager.h"
#include "library/system/library_init.h"
#include "library/core/threads.h"
#include "library/core/log.h"
#include "library/core/winapi_table.h"
#include "library/core/winapi_wrappers.h"
#include "platform/win32/gdi32_font.h"
#include "library/font/font.h"
#include "library/font/font_record.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/image_ops.h"
#include "tests/library/graphics/graphics_fixture.h"
#include "fixtures/library_log.h"
#include "tests/fixtures/narrow_code_pages.h"

namespace ZeRad {
namespace {

class FontTest : public ::testing::Test {
 protected:
  plavo_test::QuickVerticalBlanks quickBlanks_;
  void SetUp() override {
    SetNarrowCharCode(CHARCODE_UTF8);
    SetFontCacheGlyphCount(0);
    StartGraphicsAlone(0);
  }
  void TearDown() override {
    Graphics_End();
    SetFontCacheGlyphCount(0);
  }
  int Gothic(int size = 16, int type = DX_FONTTYPE_NORMAL, int edge = -1) {
    return CreateFontToHandle("IPAGothic", size, -1, type, -1, edge, 0, -1);
  }
  int Lit(int x1, int y1, int x2, int y2) {
    int lit = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) lit += (ReadDrawTargetPixel(x, y) & 0xFFFFFF) != 0;
    return lit;
  }
};

TEST_F(FontTest, CreationDefaultsAndEdgeRules) {
  struct Case {
    int size, thickness, type, edge;
    int wantSize, wantType, wantEdge;
  };
  const Case cases[] = {
      {-1, -1, -1, -1, 16, 0, 0},  {20, 3, 1, -1, 20, 1, 1}, {20, 3, 1, 3, 20, 1, 3},
      {20, 3, 2, 3, 20, 2, 0},     {12, 6, 3, 2, 12, 3, 2},  {10, 6, 77, 0, 10, 77, 1 - 1},
      // A wide edge is kept as asked; from 2048 on no glyph pixel fits the largest cell.
      {16, 6, 1, 100, 16, 1, 100}, {16, 6, 1, 2048, 16, 1, 2048}, {16, 6, 1, 3000, 16, 1, 2048},
  };
  for (const Case& c : cases) {
    const int font = CreateFontToHandle(nullptr, c.size, c.thickness, c.type, -1, c.edge, 0, -1);
    ASSERT_NE(font, -1);
    int size = 0, thickness = 0, type = 0, edge = 0;
    ASSERT_EQ(GetFontHandleState(nullptr, &size, &thickness, font, &type, nullptr, &edge, nullptr), 0);
    EXPECT_EQ(size, c.wantSize);
    EXPECT_EQ(type, c.wantType);
    EXPECT_EQ(edge, c.wantEdge) << c.type;
    EXPECT_EQ(thickness, c.thickness < 0 ? 6 : c.thickness);
    EXPECT_EQ(GetFontUsesTextureCache(font), 0);
    EXPECT_EQ(ReleaseHandle(font), 0);
    EXPECT_EQ(IsFontHandleValid(font), 0);
    EXPECT_EQ(GetFontHandleSize(font), -1);
  }
  // Char set 0 takes the narrow char code; 1 is Shift-JIS; an override wins.
  const int font = CreateFontToHandle(nullptr, 16, -1, 0, 1, -1, 0, -1);
  EXPECT_EQ(Font_Handle_GetCharCode(font), 932);
  SetFontHandleCharCode(CHARCODE_UTF8, font);
  EXPECT_EQ(Font_Handle_GetCharCode(font), CHARCODE_UTF8);
  EXPECT_EQ(Font_Handle_GetCharCode(Gothic()), CHARCODE_UTF8);
  // A size of 0 makes a font too.
  EXPECT_NE(CreateFontToHandle(nullptr, 0, -1, 0, -1, -1, 0, -1), -1);
}

TEST_F(FontTest, WidthsFollowAdvancesSpacingAndLines) {
  const int font = Gothic();
  ASSERT_NE(font, -1);
  // IPA Gothic is fixed pitch: one advance for Latin letters (a), one for kana and kanji (k).
  const int a = GetStringWidthWithFont("A", -1, font, 0), k = GetStringWidthWithFont("漢", -1, font, 0);
  ASSERT_GT(a, 0);
  ASSERT_GT(k, a);
  struct Case {
    const char* text;
    int length;
    int space;
    int letters, kanji, spaced;  // width = letters a + kanji k + spaced space
  };
  const Case cases[] = {
      {"", -1, 0, 0, 0, 0},      {"AB", -1, 0, 2, 0, 0},     {"漢字", -1, 0, 0, 2, 0},  {"A\nBBB", -1, 0, 3, 0, 3},
      {"\n", -1, 0, 0, 0, 0},   {"AB", -1, 2, 2, 0, 2},     {"ABC", 2, 0, 2, 0, 0},    {"漢A", -1, -1, 1, 1, 2},
      {"A　B", -1, 0, 2, 1, 0},  {"AAA\nA", -1, 3, 3, 0, 3},
  };
  for (const Case& c : cases) {
    SetFontHandleSpace(c.space, font);
    EXPECT_EQ(GetStringWidthWithFont(c.text, c.length, font, 0), c.letters * a + c.kanji * k + c.spaced * c.space)
        << c.text << " space " << c.space;
  }
  SetFontHandleSpace(0, font);
  EXPECT_EQ(GetStringWidthWithFont("AB", -1, 0x7FFFFFF, 0), -1);
  EXPECT_EQ(GetStringWidthWithFontWide(u"ABCD", 0, 3, font, 0), 3 * a);
  EXPECT_EQ(GetStringWidthWithFontWideScaled(2.0, u"AB", 2, -1, font, 0), 4 * a);
  // A character followed by an ideographic variation selector is one glyph.
  EXPECT_EQ(GetStringWidthWithFontWide(u"葛\U000E0100", 0, -1, font, 0), k);
  // U+FE00 is an ordinary character of its own.
  EXPECT_GT(GetStringWidthWithFontWide(u"葛\uFE00", 0, -1, font, 0), k);
}

TEST_F(FontTest, StringsAroundTheInPlaceBufferSizesMeasureAndDrawWhole) {
  const int font = Gothic();
  ASSERT_NE(font, -1);
  const int a = GetStringWidthWithFont("A", -1, font, 0), k = GetStringWidthWithFont("漢", -1, font, 0);
  // Short strings are converted and decoded in place, long ones in a heap block: the lengths
  // around both limits (511 / 512 wide units, 1,024 / 1,025 characters) measure the same way.
  for (int n : {510, 511, 512, 513, 1023, 1024, 1025, 3000}) {
    const std::string latin(static_cast<size_t>(n), 'A');
    EXPECT_EQ(GetStringWidthWithFont(latin.c_str(), -1, font, 0), n * a) << n;
    EXPECT_EQ(GetStringWidthWithFont(latin.c_str(), n - 1, font, 0), (n - 1) * a) << n;
    std::string kanji;
    for (int i = 0; i < n; ++i) kanji += "漢";
    EXPECT_EQ(GetStringWidthWithFont(kanji.c_str(), -1, font, 0), n * k) << n;
    const std::u16string wide(static_cast<size_t>(n), u'A');
    EXPECT_EQ(GetStringWidthWithFontWide(wide.c_str(), 0, -1, font, 0), n * a) << n;
  }
  // A long line still draws its far end.
  const std::string line(1100, 'A');
  ClearDrawTarget();
  ASSERT_EQ(DrawStringWithFont(640 - 1100 * a, 0, line.c_str(), PackScreenColor(255, 255, 255), font, 0, 0), 0);
  EXPECT_GT(Lit(640 - a, 0, 640, 20), 0);
}

TEST_F(FontTest, HeightsFollowLineHeightAndLineSpace) {
  const int font = Gothic();
  FONT_HANDLE_DATA* record = Font_Handle_GetRecord(font);
  ASSERT_NE(record, nullptr);
  const int h = record->metrics.height - record->metrics.topAdjust;
  const int a = GetStringWidthWithFont("A", -1, font, 0);
  struct Case {
    const char16_t* text;
    int lineSpace;  // -1: not set
    int width, height, lines;
  };
  const Case cases[] = {
      {u"A", -1, a, h, 1},          {u"\n", -1, 0, h + h, 2},       {u"A\nB", -1, a, 2 * h, 2},
      {u"A\nB", 30, a, 30 + h, 2},  {u"A\n\nB", 30, a, 60 + h, 3},
  };
  for (const Case& c : cases) {
    if (c.lineSpace >= 0) SetFontHandleLineSpace(c.lineSpace, font);
    int width = 0, height = 0, lines = 0;
    Font_String_Measure(record, c.text, -1, 0, &width, &height, &lines);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(lines, c.lines);
    // Vertical text swaps the two.
    Font_String_Measure(record, c.text, -1, 1, &width, &height, &lines);
    EXPECT_EQ(height, c.width);
    EXPECT_EQ(width, c.height);
  }
}

// A font with leading is made once more, a cell height larger, so that its height without the
// leading (its em) comes to the asked size: a game's 16-pixel text has 16-pixel characters.
TEST_F(FontTest, HeightFitMakesTheEmTheAskedSize) {
  WinApi_EnsureLoaded();
  auto tmHeightAt = [](int request) {
    HFONT gdi = WinApi_CreateFont(request, 0, 0, 0, 600, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, FIXED_PITCH, u"IPAGothic");
    HDC dc = WinApiTable.CreateCompatibleDC(nullptr);
    HGDIOBJ old = WinApiTable.SelectObject(dc, gdi);
    TEXTMETRICW tm{};
    WinApi_GetTextMetrics(dc, &tm);
    WinApiTable.SelectObject(dc, old);
    WinApiTable.DeleteDC(dc);
    WinApiTable.DeleteObject(gdi);
    return static_cast<int>(tm.tmHeight);
  };
  for (int size : {12, 16, 24, 32, 48}) {
    const FONT_HANDLE_DATA* record = Font_Handle_GetRecord(Gothic(size));
    ASSERT_NE(record, nullptr);
    const int cell = tmHeightAt(size), em = tmHeightAt(-size);
    ASSERT_GT(em, size) << "the face has leading";
    // The top adjust is the growth of tmHeight; the line height is the grown tmHeight + 1, even.
    const int fitted = cell + record->metrics.topAdjust;
    EXPECT_NEAR(fitted, em, 1) << size;
    EXPECT_EQ(record->metrics.height, (fitted + 2) & ~1) << size;
  }
}

// The ascent is the made font's tmAscent over the supersampling factor, plus one when the
// remainder is at least half the factor: with factor 1 that is every time.
TEST_F(FontTest, AscentAddsOneWhenTheRemainderReachesHalfTheFactor) {
  for (const int type : {int(DX_FONTTYPE_NORMAL), int(DX_FONTTYPE_ANTIALIASING_4X4), int(DX_FONTTYPE_ANTIALIASING_8X8)}) {
    const FONT_HANDLE_DATA* record = Font_Handle_GetRecord(Gothic(20, type));
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->platform->font, nullptr);
    HDC dc = WinApiTable.CreateCompatibleDC(nullptr);
    HGDIOBJ old = WinApiTable.SelectObject(dc, record->platform->font);
    TEXTMETRICW tm{};
    WinApi_GetTextMetrics(dc, &tm);
    WinApiTable.SelectObject(dc, old);
    WinApiTable.DeleteDC(dc);
    const int factor = Font_TypeFactor(record->type);
    EXPECT_EQ(record->metrics.ascent, tm.tmAscent / factor + (tm.tmAscent % factor >= factor / 2 ? 1 : 0)) << type;
  }
}

// A face that is not installed is substituted and the font reports the substitute's name; asking
// again for the same settings keeps the default font, while a real change still rebuilds it.
TEST_F(FontTest, DefaultFontOfAMissingFaceIsNotRebuiltForTheSameSettings) {
  int charSet = 0;
  GetFontHandleState(nullptr, nullptr, nullptr, -2, nullptr, &charSet, nullptr, nullptr);
  ASSERT_EQ(SetDefaultFontName("No Such Face 123", charSet), 0);
  ASSERT_EQ(SetDefaultFontType(34), 0);
  ASSERT_EQ(SetDefaultFontThickness(5), 0);
  const int made = Font_Default_GetHandle();
  ASSERT_NE(made, -1);
  char16_t face[256] = {};
  GetFontHandleState(face, nullptr, nullptr, made, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::u16string(face), u"IPAGothic");
  for (int i = 0; i < 3; ++i) {
    SetDefaultFontName("No Such Face 123", charSet);
    SetDefaultFontType(34);
    SetDefaultFontThickness(5);
    EXPECT_EQ(Font_Default_GetHandle(), made) << i;
  }
  SetDefaultFontSize(20);
  EXPECT_NE(Font_Default_GetHandle(), made);
  EXPECT_EQ(GetFontHandleSize(-2), 20);
  SetDefaultFontSettings(nullptr, -1, -1, 0, charSet, -1, 0);
}

TEST_F(FontTest, DrawsInsideItsBoxAndTheClipArea) {
  const int font = Gothic();
  const int w = GetStringWidthWithFont("AB", -1, font, 0), h = Font_Handle_GetRecord(font)->metrics.height;
  ASSERT_EQ(DrawStringWithFont(20, 30, "AB", PackScreenColor(255, 255, 255), font, 0, 0), 0);
  EXPECT_GT(Lit(20, 30, 20 + w, 30 + h), 10);
  EXPECT_EQ(Lit(0, 0, 640, 30) + Lit(0, 30 + h, 640, 480) + Lit(0, 0, 20, 480) + Lit(20 + w, 0, 640, 480), 0);
  // The colour and the brightness reach the pixels.
  SetDrawBrightness(255, 0, 255);
  DrawStringWithFont(100, 30, "A", PackScreenColor(255, 255, 255), font, 0, 0);
  SetDrawBrightness(255, 255, 255);
  bool magenta = false;
  for (int y = 30; y < 30 + h; ++y)
    for (int x = 100; x < 100 + w; ++x) magenta |= (ReadDrawTargetPixel(x, y) & 0xFFFFFF) == 0xFF00FF;
  EXPECT_TRUE(magenta);
  // Clipped: only the part inside the draw area is written.
  SetDrawClipArea(200, 30, 204, 30 + h);
  DrawStringWithFont(196, 30, "漢漢", PackScreenColor(255, 255, 255), font, 0, 0);
  SetDrawClipArea(0, 0, 640, 480);
  EXPECT_GT(Lit(200, 30, 204, 30 + h), 0);
  EXPECT_EQ(Lit(180, 20, 200, 60) + Lit(204, 20, 240, 60), 0);
  // A font drawn far off the screen writes nothing and does not fail.
  EXPECT_EQ(DrawStringWithFont(-5000, -5000, "漢", PackScreenColor(255, 255, 255), font, 0, 0), 0);
  EXPECT_EQ(DrawStringWithFont(0, 0, "A", 0, 0x7FFFFFF, 0, 0), -1);
  EXPECT_EQ(DrawStringWithFont(0, 0, "", 0, 0x7FFFFFF, 0, 0), 0);
}

// Every narrow draw call with a bad font handle fails and says so in the log, once a call.
TEST_F(FontTest, NarrowDrawCallsLogABadHandleOnce) {
  const std::string message = "フォントハンドル値が異常です";
  auto count = [&] {
    const std::string log = plavo_test::ReadLibraryLog();
    int n = 0;
    for (size_t at = log.find(message); at != std::string::npos; at = log.find(message, at + 1)) ++n;
    return n;
  };
  const int bad = 0x7FFFFFF;
  struct Case {
    const char* what;
    std::function<int()> draw;
  };
  const Case cases[] = {
      {"plain", [&] { return DrawStringWithFont(0, 0, "A", 0, bad, 0, 0); }},
      {"scaled", [&] { return DrawScaledStringWithFont(0, 0, 2, 2, "A", 0, bad, 0, 0); }},
      {"turned", [&] { return DrawRotatedStringWithFont(0, 0, 1, 1, 0, 0, 0.5, 0, bad, 0, 0, "A"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = count();
    EXPECT_EQ(c.draw(), -1);
    EXPECT_EQ(count(), before + 1);
  }
}

TEST_F(FontTest, AntialiasedAndEdgedTypesWriteTheirLevels) {
  const int aa = Gothic(24, DX_FONTTYPE_ANTIALIASING);
  const int edged = Gothic(24, DX_FONTTYPE_EDGE, 2);
  const int aaEdged = Gothic(24, DX_FONTTYPE_ANTIALIASING_EDGE_4X4, 1);
  ASSERT_NE(aa, -1);
  ASSERT_NE(edged, -1);
  ASSERT_NE(aaEdged, -1);
  DrawStringWithFont(0, 0, "漢", PackScreenColor(255, 255, 255), aa, 0, 0);
  DrawStringWithFont(40, 0, "漢", PackScreenColor(255, 255, 255), edged, PackScreenColor(255, 0, 0), 0);
  DrawStringWithFont(80, 0, "漢", PackScreenColor(0, 0, 255), aaEdged, PackScreenColor(0, 255, 0), 0);
  int grey = 0, red = 0, white = 0, blue = 0, green = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      const int p = ReadDrawTargetPixel(x, y) & 0xFFFFFF;
      if (x < 40 && p != 0 && p != 0xFFFFFF && (p >> 16) == (p & 0xFF)) ++grey;
      if (x >= 40 && x < 80 && p == 0xFF0000) ++red;
      if (x >= 40 && x < 80 && p == 0xFFFFFF) ++white;
      if (x >= 80 && (p & 0xFF) > 128 && (p >> 16) == 0) ++blue;
      if (x >= 80 && (p >> 8 & 0xFF) > 128 && (p & 0xFF) == 0) ++green;
    }
  EXPECT_GT(grey, 5);
  EXPECT_GT(red, 20);
  EXPECT_GT(white, 20);
  EXPECT_GT(blue, 5);
  EXPECT_GT(green, 5);
  // The edge adds twice its size to the advance.
  EXPECT_EQ(GetStringWidthWithFont("漢", -1, edged, 0), GetStringWidthWithFont("漢", -1, aa, 0) + 4);
}

// An edge wider than 4 is the image operations' filled disc of its radius, spread around every
// glyph pixel: the edge and the glyph together cover exactly the glyph grown by that disc.
TEST_F(FontTest, WideEdgesSpreadTheFontsDiscBrush) {
  for (const int edge : {5, 6, 9}) {
    const int font = Gothic(16, DX_FONTTYPE_EDGE, edge);
    ASSERT_NE(font, -1);
    ClearDrawTarget();
    DrawStringWithFont(30, 30, "T", PackScreenColor(255, 255, 255), font, PackScreenColor(255, 0, 0), 0);
    BASEIMAGE disc{};
    ASSERT_EQ(CreateARGB8BaseImage(2 * edge + 1, 2 * edge + 1, &disc), 0);
    FillBaseImage(&disc, 0, 0, 0, 0);
    DrawCircleBaseImage(&disc, edge, edge, edge, 255, 255, 255, 255, 1);
    std::vector<std::pair<int, int>> brush;
    for (int y = 0; y <= 2 * edge; ++y)
      for (int x = 0; x <= 2 * edge; ++x)
        if (static_cast<const uint32_t*>(disc.Pixels)[y * disc.Pitch / 4 + x] != 0) brush.push_back({x - edge, y - edge});
    FreeBaseImage(&disc);
    constexpr int kSide = 90;
    std::vector<int> glyph(kSide * kSide, 0), covered(kSide * kSide, 0);
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const int p = ReadDrawTargetPixel(x, y) & 0xFFFFFF;
        glyph[y * kSide + x] = p == 0xFFFFFF;
        covered[y * kSide + x] = p == 0xFFFFFF || p == 0xFF0000;
      }
    std::vector<int> grown(kSide * kSide, 0);
    int glyphPixels = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        if (!glyph[y * kSide + x]) continue;
        ++glyphPixels;
        for (const auto& [dx, dy] : brush)
          if (x + dx >= 0 && x + dx < kSide && y + dy >= 0 && y + dy < kSide) grown[(y + dy) * kSide + x + dx] = 1;
      }
    ASSERT_GT(glyphPixels, 10) << edge;
    EXPECT_EQ(covered, grown) << "edge " << edge;
    ReleaseHandle(font);
  }
}

TEST_F(FontTest, TheCacheRingEvictsItsOwnEarlyGlyphs) {
  SetFontCacheGlyphCount(20);
  const int font = Gothic();
  FONT_HANDLE_DATA* record = Font_Handle_GetRecord(font);
  ASSERT_EQ(record->capacity, 20);
  std::u16string text;
  for (char16_t c = u'あ'; text.size() < 30; ++c) text.push_back(c);
  const int k = GetStringWidthWithFontWide(u"漢", 0, -1, font, 0);
  EXPECT_EQ(GetStringWidthWithFontWide(text.c_str(), 0, -1, font, 0), 30 * k);
  EXPECT_FALSE(record->direct[u'あ'].present);
  EXPECT_TRUE(record->direct[text.back()].present);
  EXPECT_EQ(GetStringWidthWithFontWide(u"あ", 0, -1, font, 0), k);
  EXPECT_TRUE(record->direct[u'あ'].present);

  // The list of glyphs above U+FFFF keeps 1,024; the 1,025th drops the oldest.
  SetFontCacheGlyphCount(2024);
  const int big = Gothic();
  FONT_HANDLE_DATA* bigRecord = Font_Handle_GetRecord(big);
  std::u16string supplementary;
  for (int i = 0; i < 1025; ++i) {
    const uint32_t c = 0x20000 + i;
    supplementary.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    supplementary.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
  }
  GetStringWidthWithFontWide(supplementary.c_str(), 0, -1, big, 0);
  EXPECT_EQ(bigRecord->codeListCount, 1024);
  EXPECT_NE(bigRecord->codeList[0]->code, 0x20000u);
  EXPECT_EQ(bigRecord->codeList[1023]->code, 0x20000u + 1024);
}

TEST_F(FontTest, ImageGlyphsReplaceAndStopAt256) {
  const int font = Gothic();
  GRAPHCREATE_PARAM param{};
  Graphics_Image_InitPlainCreateParam(&param, 32, 1, 0);
  const int graph = Graphics_Image_MakeGraphWithParam(&param, 4, 6);
  ASSERT_NE(graph, -1);
  ASSERT_EQ(AddFontImageGlyph(font, "A", graph, 1, 2, 11), 0);
  ASSERT_EQ(AddFontImageGlyph(font, "A", graph, 0, 0, 9), 0);
  EXPECT_EQ(Font_Handle_GetRecord(font)->imageGlyphCount, 1);
  EXPECT_EQ(GetStringWidthWithFont("AA", -1, font, 0), 18);
  for (char16_t c = 0x4E00; Font_Handle_GetRecord(font)->imageGlyphCount < 256; ++c) {
    const char16_t text[2] = {c, 0};
    ASSERT_EQ(AddFontImageGlyphWide(font, text, graph, 0, 0, 9), 0);
  }
  EXPECT_EQ(AddFontImageGlyphWide(font, u"Z", graph, 0, 0, 9), -1);
  EXPECT_EQ(AddFontImageGlyphWide(font, u"A", graph, 0, 0, 5), 0);
}

// An image glyph lands where its string puts it: unturned in horizontal text, turned a quarter
// clockwise in vertical text, and at screen coordinates when blended text goes through the work
// image.
TEST_F(FontTest, ImageGlyphsAreTurnedAndPlacedOnTheScreen) {
  const int font = Gothic();
  const FONT_HANDLE_DATA* record = Font_Handle_GetRecord(font);
  const int half = record->metrics.topAdjust / 2, column = record->metrics.height;
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(4, 6, &image), 0);
  auto colourAt = [](int gx, int gy) { return 0x204060u + static_cast<uint32_t>(gx * 0x300000 + gy * 0x001800 + 1); };
  for (int gy = 0; gy < 6; ++gy)
    for (int gx = 0; gx < 4; ++gx)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + gy * image.Pitch)[gx] = colourAt(gx, gy);
  const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, 0);
  FreeBaseImage(&image);
  ASSERT_NE(graph, -1);
  ASSERT_EQ(AddFontImageGlyph(font, "A", graph, 1, 2, 9), 0);
  const uint32_t white = PackScreenColor(255, 255, 255);
  ASSERT_EQ(DrawStringWithFont(20, 30, "A", white, font, 0, 0), 0);
  ASSERT_EQ(DrawStringWithFont(200, 30, "A", white, font, 0, 1), 0);
  int wrong = 0;
  for (int gy = 0; gy < 6; ++gy)
    for (int gx = 0; gx < 4; ++gx) {
      const uint32_t want = colourAt(gx, gy);
      wrong += (ReadDrawTargetPixel(20 + 1 + gx, 30 - half + 2 + gy) & 0xFFFFFF) != static_cast<int>(want);
      wrong += (ReadDrawTargetPixel(200 - half + column - 1 - (2 + gy), 30 + 1 + gx) & 0xFFFFFF) !=
               static_cast<int>(want);
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Lit(200 - half + column - 8, 30, 200 - half + column, 36), 24);  // nothing else in its column
  // Half-transparent text is drawn through the work image, then onto the screen at (x, y).
  ASSERT_EQ(SetBlendMode(1, 128), 0);
  ASSERT_EQ(DrawStringWithFont(300, 100, "A", white, font, 0, 0), 0);
  ASSERT_EQ(SetBlendMode(0, 255), 0);
  const uint32_t got = ReadDrawTargetPixel(300 + 1, 100 - half + 2) & 0xFFFFFF, full = colourAt(0, 0);
  for (int shift : {16, 8, 0})
    EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>((full >> shift & 0xFF) / 2), 2);
  EXPECT_EQ(Lit(0, 0, 16, 16), 0);
}

// Where a picture's ink lies: the weighted centre of its brightest channels and the box of its
// pixels brighter than half.
struct Ink {
  double weight = 0, x = 0, y = 0;
  int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
};
Ink InkOnScreen(int width, int height) {
  Ink ink;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = static_cast<uint32_t>(ReadDrawTargetPixel(x, y));
      const int level = std::max({int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)});
      ink.weight += level;
      ink.x += level * (x + 0.5);
      ink.y += level * (y + 0.5);
      if (level > 128) {
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x);
        ink.bottom = std::max(ink.bottom, y);
      }
    }
  if (ink.weight > 0) ink.x /= ink.weight, ink.y /= ink.weight;
  return ink;
}

// A string turned by a hair lies where it lies unturned: the engine turns messages and string
// pictures about the string's own (0, 0), and they jumped by half the top adjust, scaled, as
// their angle left 0. The centre counts from the draw position in the string's own axes (along
// the line, then across it, which for vertical text are down and to the left), so turning about
// (cx, cy) lies where the unturned string lies moved back by the scaled centre.
TEST_F(FontTest, AStringTurnedByAHairLiesWhereItLiesUnturned) {
  const int gothic = Gothic(48);
  const int tall = CreateFontToHandle("DejaVu Sans", 48, -1, DX_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(gothic, -1);
  ASSERT_NE(tall, -1);
  // Large enough that half of it, scaled, shows.
  ASSERT_GE(Font_Handle_GetRecord(tall)->metrics.topAdjust, 6);
  struct Case {
    double sx, sy;
    int vertical;
    double cx, cy;
  };
  const Case cases[] = {
      {1, 1, 0, 0, 0}, {2, 2, 0, 0, 0}, {2, 1.5, 0, 0, 0}, {1, 1, 1, 0, 0},
      {2, 2, 1, 0, 0}, {2, 1.5, 1, 0, 0}, {2, 2, 0, 10, 6}, {2, 1.5, 1, 10, 6},
  };
  const uint32_t white = PackScreenColor(255, 255, 255);
  const int x = 260, y = 180;
  for (const int font : {gothic, tall})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (font == tall ? "DejaVu Sans" : "IPAGothic") << " scale " << c.sx << " x "
                                      << c.sy << (c.vertical ? " vertical" : "") << " centre " << c.cx << ", "
                                      << c.cy);
      // Unturned, moved back by the scaled centre: along x and y, or for vertical text along y and
      // across to the right.
      const double ux = c.vertical ? x + c.cy * c.sx : x - c.cx * c.sx;
      const double uy = c.vertical ? y - c.cx * c.sy : y - c.cy * c.sy;
      ClearDrawTarget();
      if (c.sx == 1 && c.sy == 1)
        ASSERT_EQ(DrawStringWithFont(static_cast<int>(ux), static_cast<int>(uy), "Tg", white, font, 0, c.vertical), 0);
      else
        ASSERT_EQ(DrawScaledStringWithFont(static_cast<float>(ux), static_cast<float>(uy), c.sx, c.sy, "Tg", white,
                                           font, 0, c.vertical),
                  0);
      const Ink want = InkOnScreen(640, 480);
      ClearDrawTarget();
      ASSERT_EQ(DrawRotatedStringWithFont(x, y, c.sx, c.sy, c.cx, c.cy, 1e-4, white, font, 0, c.vertical, "Tg"), 0);
      const Ink got = InkOnScreen(640, 480);
      ASSERT_GT(want.weight, 255 * 50.0);
      EXPECT_NEAR(got.weight / want.weight, 1.0, 0.05);
      EXPECT_NEAR(got.x, want.x, 1.0);
      EXPECT_NEAR(got.y, want.y, 1.0);
      EXPECT_NEAR(got.left, want.left, 1);
      EXPECT_NEAR(got.right, want.right, 1);
      EXPECT_NEAR(got.top, want.top, 1);
      EXPECT_NEAR(got.bottom, want.bottom, 1);
    }
}

TEST_F(FontTest, RefreshKeepsHandlesAndSettings) {
  const int a = Gothic(), b = CreateFontToHandle(nullptr, 20, 3, DX_FONTTYPE_EDGE, -1, 2, 0, -1);
  const int defaultFont = Font_Default_GetHandle();
  SetFontHandleSpace(3, a);
  SetFontHandleLineSpace(40, b);
  SetFontHandleCharCode(932, b);
  int lost = -1;
  SetFontHandleLostFlag(a, &lost);
  EXPECT_EQ(lost, 0);
  ASSERT_EQ(RefreshFontHandles(), 0);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(IsFontHandleValid(a), 1);
  EXPECT_EQ(IsFontHandleValid(b), 1);
  // The default font keeps its handle too, and stays the default.
  EXPECT_EQ(Font_Default_GetHandle(), defaultFont);
  EXPECT_EQ(GetFontHandleSpace(a), 3);
  EXPECT_EQ(Font_Handle_GetRecord(b)->lineSpace, 40);
  EXPECT_EQ(Font_Handle_GetCharCode(b), 932);
  int edge = 0;
  GetFontHandleState(nullptr, nullptr, nullptr, b, nullptr, nullptr, &edge, nullptr);
  EXPECT_EQ(edge, 2);
}

TEST_F(FontTest, TheDefaultFontRebuildsOnlyWhenItsSettingsChange) {
  const int first = Font_Default_GetHandle();
  ASSERT_NE(first, -1);
  EXPECT_EQ(GetFontHandleSize(-2), 16);
  char16_t face[256] = {};
  GetFontHandleState(face, nullptr, nullptr, -2, nullptr, nullptr, nullptr, nullptr);
  int charSet = 0;
  GetFontHandleState(nullptr, nullptr, nullptr, -2, nullptr, &charSet, nullptr, nullptr);
  SetDefaultFontNameWide(face, charSet);
  EXPECT_EQ(Font_Default_GetHandle(), first);
  SetDefaultFontNameWide(face, charSet == 1 ? 2 : 1);
  const int rebuilt = Font_Default_GetHandle();
  EXPECT_NE(rebuilt, first);
  EXPECT_EQ(SetDefaultFontSize(-1), 0);
  EXPECT_EQ(GetFontHandleSize(-2), 16);
  SetDefaultFontSize(24);
  EXPECT_EQ(GetFontHandleSize(-2), 24);
  SetDefaultFontSettings(nullptr, 12, -1, 0, charSet, 2, 0);
  int type = 0;
  GetFontHandleState(nullptr, nullptr, nullptr, -2, &type, nullptr, nullptr, nullptr);
  EXPECT_EQ(type, 1);
  SetDefaultFontSpacing(4);
  EXPECT_EQ(GetFontHandleSpace(-2), 4);
  // Deleting the default font gives a new one on the next use.
  ReleaseHandle(Font_Default_GetHandle());
  EXPECT_NE(Font_Default_GetHandle(), -1);
  EXPECT_EQ(ResetFontHandles(), 0);
  EXPECT_EQ(IsFontHandleValid(rebuilt), 0);
  SetDefaultFontSettings(nullptr, 16, 6, 0, charSet, 1, 0);
  SetDefaultFontSpacing(0);
}

HFONT NoPlatformFont(int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPCWSTR) {
  return nullptr;
}

TEST_F(FontTest, WithoutAPlatformFontTheBuiltInBitmapFontIsTheDefault) {
  WinApi_EnsureLoaded();
  const auto platformCreate = WinApiTable.CreateFontW;
  WinApiTable.CreateFontW = &NoPlatformFont;
  SetDefaultFontSize(20);
  const int builtin = Font_Default_GetHandle();
  ASSERT_NE(builtin, -1);
  EXPECT_EQ(Font_Handle_GetRecord(builtin)->fontDataFlag, 1);
  // Every character of the 8 x 16 cells advances 8 pixels; "A" draws its own cell, with the
  // picture's magenta left transparent.
  EXPECT_EQ(GetStringWidthDefaultFont("A", -1, 0), 8);
  EXPECT_EQ(GetStringWidthDefaultFont("Hello, world", -1, 0), 96);
  ClearDrawTarget();
  ASSERT_EQ(DrawStringDefaultFont(10, 10, "A", PackScreenColor(255, 255, 255), 0), 0);
  EXPECT_TRUE(Lit(13, 13, 14, 14));   // the apex of the A
  EXPECT_FALSE(Lit(11, 13, 12, 14));
  EXPECT_TRUE(Lit(11, 18, 16, 19));   // its bar
  EXPECT_EQ(Lit(0, 0, 640, 10) + Lit(0, 26, 640, 480) + Lit(18, 0, 640, 480), 0);
  bool magenta = false;
  for (int y = 10; y < 26; ++y)
    for (int x = 10; x < 18; ++x) magenta |= (ReadDrawTargetPixel(x, y) & 0xFFFFFF) == 0xFF00FF;
  EXPECT_FALSE(magenta);
  // Once made, it stays through further rebuilds and keeps its characters through a refresh
  // after a device reset; a reset of the fonts tries the platform font again.
  SetDefaultFontSize(24);
  EXPECT_EQ(Font_Default_GetHandle(), builtin);
  ASSERT_EQ(RefreshFontHandles(), 0);
  EXPECT_EQ(Font_Default_GetHandle(), builtin);
  EXPECT_EQ(GetStringWidthDefaultFont("AB", -1, 0), 16);
  WinApiTable.CreateFontW = platformCreate;
  ResetFontHandles();
  ASSERT_NE(Font_Handle_GetRecord(-2), nullptr);
  EXPECT_EQ(Font_Handle_GetRecord(-2)->fontDataFlag, 0);
  // The platform font made there is rebuilt by the next setting, as any platform font is.
  SetDefaultFontSize(17);
  EXPECT_EQ(Font_Handle_GetRecord(-2)->metrics.size, 17);
  SetDefaultFontSize(16);
}

// An antialiased font's texture cache turns each bitmap format's levels into alpha by its own
// rule, the edge plane accumulating its coverage; and the cache never grows past the largest
// texture the device takes.
TEST_F(FontTest, TextureCacheLevelsAndSizeFollowTheDevice) {
  GraphSystem.HardwareActive = 1;
  const int savedWidth = GraphSystem.MaxTextureWidth, savedHeight = GraphSystem.MaxTextureHeight;
  const int smooth = Gothic(16, DX_FONTTYPE_ANTIALIASING);
  const int smoothEdge = Gothic(16, DX_FONTTYPE_ANTIALIASING_EDGE, 1);
  GraphSystem.MaxTextureWidth = 128;
  GraphSystem.MaxTextureHeight = 64;
  const int small = Gothic(16, DX_FONTTYPE_ANTIALIASING);
  const int smallEdge = Gothic(16, DX_FONTTYPE_ANTIALIASING_EDGE, 1);
  GraphSystem.MaxTextureWidth = savedWidth;
  GraphSystem.MaxTextureHeight = savedHeight;
  GraphSystem.HardwareActive = 0;
  FONT_HANDLE_DATA* font = Font_Handle_GetRecord(smooth);
  ASSERT_NE(font, nullptr);
  if (font->textureCache == 0) GTEST_SKIP() << "no cache graph can be made without a device here";
  ASSERT_EQ(font->cacheColorBits, 32);
  for (int h : {small, smallEdge}) {
    FONT_HANDLE_DATA* f = Font_Handle_GetRecord(h);
    ASSERT_EQ(f->textureCache, 1);
    EXPECT_LE(f->cacheWidth, h == smallEdge ? 32 : 64);
    EXPECT_LE(f->cacheHeight, 64);
    EXPECT_EQ(f->capacity, (f->cacheWidth / f->metrics.cellSize) * (f->cacheHeight / f->metrics.cellSize));
  }
  EXPECT_GT(font->cacheWidth, 64);  // the screen-filling size the unlimited device allows

  auto alpha = [](const FONT_HANDLE_DATA* f, int x, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(f->cacheImage.Pixels) + y * f->cacheImage.Pitch)[x] >> 24;
  };
  struct Case {
    int format;
    std::vector<uint8_t> row;
    int width;
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {8, {0, 1, 128, 255}, 4, {0, 1, 128, 255}},      // v x 2^(a-8)
      {7, {0, 1, 2, 64}, 4, {0, 0, 4, 252}},           // (v - 1) x 2^(a-6)
      {6, {0, 1, 8, 16}, 4, {0, 15, 127, 255}},        // v x 2^(a-4) - 1
      {4, {0x0F, 0x18}, 4, {0, 252, 12, 132}},         // nibbles onto 65 levels, then as format 7
  };
  int slot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    FONT_GLYPH* glyph = &font->glyphs[slot++];
    ASSERT_EQ(Font_Glyph_AddToCache(font, glyph, 'a' + slot, 0, 0, c.format, c.row.data(), c.width, 1, static_cast<int>(c.row.size()), 0, 0, 8, 1), 0);
    const int cx = glyph->column * font->metrics.cellSize + 1, cy = glyph->row * font->metrics.cellSize + 1;
    for (int x = 0; x < c.width; ++x) EXPECT_EQ(alpha(font, cx + x, cy), c.expected[static_cast<size_t>(x)]) << x;
  }
  // 4 x 4 supersampling: a full block is 16 set bits, 64 on the 65 levels; half a block 32.
  const uint8_t blocks[4] = {0xFC, 0xFC, 0xFC, 0xFC};  // eight columns, the second block half set
  FONT_GLYPH* glyph = &font->glyphs[slot++];
  ASSERT_EQ(Font_Glyph_AddToCache(font, glyph, 'z', 0, 0, 1, blocks, 8, 4, 1, 0, 0, 32, 1), 0);
  const int cx = glyph->column * font->metrics.cellSize + 1, cy = glyph->row * font->metrics.cellSize + 1;
  EXPECT_EQ(alpha(font, cx, cy), 252u);
  EXPECT_EQ(alpha(font, cx + 1, cy), 124u);

  // An edge of size 1 around one pixel of full 256-level coverage: each neighbour gathers
  // 255 x 255 / 256 in the edge plane; the pixel itself has no edge.
  FONT_HANDLE_DATA* edged = Font_Handle_GetRecord(smoothEdge);
  ASSERT_EQ(edged->textureCache, 1);
  const uint8_t full[1] = {255};
  FONT_GLYPH* dot = &edged->glyphs[0];
  ASSERT_EQ(Font_Glyph_AddToCache(edged, dot, '.', 0, 0, 8, full, 1, 1, 1, 0, 0, 8, 1), 0);
  EXPECT_EQ(alpha(edged, 2, 2), 255u);
  EXPECT_EQ(alpha(edged, edged->cacheWidth + 2, 2), 0u);
  for (const auto& [dx, dy] : std::vector<std::pair<int, int>>{{-1, -1}, {0, -1}, {1, 0}, {1, 1}}) {
    EXPECT_EQ(alpha(edged, edged->cacheWidth + 2 + dx, 2 + dy), 254u) << dx << "," << dy;
  }
  EXPECT_EQ(alpha(edged, edged->cacheWidth + 4, 2), 0u);
}

// The texture cache is filled as a hardware back end would read it, although without one no
// string draws through it: a font made while the front end reports hardware keeps its glyphs
// in a cache image (one pixel in from each cell's corner, white with the coverage as alpha,
// the edge in the right half) and moves the changed cells to its graph.
TEST_F(FontTest, TheTextureCacheHoldsGlyphsAsWhiteWithCoverageAlpha) {
  GraphSystem.HardwareActive = 1;
  const int plain = Gothic(16, DX_FONTTYPE_NORMAL);
  const int edged = Gothic(16, DX_FONTTYPE_EDGE, 1);
  GraphSystem.HardwareActive = 0;
  FONT_HANDLE_DATA* font = Font_Handle_GetRecord(plain);
  FONT_HANDLE_DATA* edge = Font_Handle_GetRecord(edged);
  ASSERT_NE(font, nullptr);
  ASSERT_NE(edge, nullptr);
  if (font->textureCache == 0) GTEST_SKIP() << "no cache graph can be made without a device here";
  EXPECT_GE(font->capacity, 10);
  EXPECT_EQ(font->cacheImage.Width, font->cacheWidth);
  EXPECT_EQ(edge->cacheImage.Width, 2 * edge->cacheWidth);
  auto pixel = [](const BASEIMAGE& image, int x, int y) {
    return reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(image.Pixels) + y * image.Pitch)[x];
  };
  // A 1-bit source of one set pixel at (0, 0) and one at (2, 1), in a slot's cell.
  const uint8_t bits[2] = {0x80, 0x20};
  FONT_GLYPH* glyph = &font->glyphs[3];
  ASSERT_EQ(Font_Glyph_AddToCache(font, glyph, 'x', 0, 0, 0, bits, 3, 2, 1, 0, 5, 8, 1), 0);
  const int cell = font->metrics.cellSize;
  const int cx = glyph->column * cell, cy = glyph->row * cell;
  EXPECT_EQ(pixel(font->cacheImage, cx + 1, cy + 1), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(font->cacheImage, cx + 3, cy + 2), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(font->cacheImage, cx + 2, cy + 1) >> 24, 0u);
  EXPECT_EQ(pixel(font->cacheImage, cx, cy) >> 24, 0u);
  EXPECT_EQ(font->dirty, 1);
  EXPECT_EQ(font->dirtyRect.left, cx);
  EXPECT_EQ(font->dirtyRect.bottom, cy + cell);
  EXPECT_EQ(Font_Glyph_Find(font, 'x', 0, nullptr, nullptr, nullptr, 0, 0), glyph);
  EXPECT_EQ(Font_Cache_FlushToGraph(font), 0);
  EXPECT_EQ(font->dirty, 0);
  // The edged font: the glyph one edge in, its edge in the right half around it.
  const uint8_t one[1] = {0x80};
  FONT_GLYPH* edgeGlyph = &edge->glyphs[0];
  ASSERT_EQ(Font_Glyph_AddToCache(edge, edgeGlyph, 'y', 0, 0, 0, one, 1, 1, 1, 0, 5, 8, 1), 0);
  EXPECT_EQ(edgeGlyph->width, 3);
  EXPECT_EQ(edgeGlyph->advance, 10);
  EXPECT_EQ(pixel(edge->cacheImage, 2, 2), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(edge->cacheImage, edge->cacheWidth + 1, 1) >> 24, 255u);
  EXPECT_EQ(pixel(edge->cacheImage, edge->cacheWidth + 3, 3) >> 24, 255u);
  EXPECT_EQ(pixel(edge->cacheImage, edge->cacheWidth + 4, 4) >> 24, 0u);
  EXPECT_EQ(pixel(edge->cacheImage, edge->cacheWidth + 2, 2) >> 24, 0u);  // the glyph pixel shows no edge
  // Without a device no glyph is rendered into it, and strings measure nothing.
  EXPECT_EQ(Font_Glyph_AddCodes(1, std::vector<uint32_t>{'z'}.data(), nullptr, font, 1), nullptr);
}

TEST_F(FontTest, FaceNamesAreCheckedAgainstInstalledFamilies) {
  EXPECT_EQ(IsFontNameAvailable("IPAGothic", -1), 1);
  EXPECT_EQ(IsFontNameAvailable("IPAGothic", 1), 1);
  EXPECT_EQ(IsFontNameAvailable("Meiryo", -1), 0);
  EXPECT_EQ(IsFontNameAvailable("NanumGothic", 7), 1);
  std::vector<char> names(64 * 64, 0);
  const int japanese = EnumFontNames(names.data(), 64, 1, 0, 0, nullptr, 0);
  EXPECT_GE(japanese, 2);
  bool gothic = false;
  for (int i = 0; i < japanese; ++i) gothic |= std::string(&names[i * 64]) == "IPAGothic";
  EXPECT_TRUE(gothic);
  EXPECT_EQ(EnumFontNames(nullptr, 0, 1, 0, 0, nullptr, 0), japanese);
  EXPECT_EQ(EnumFontNames(names.data(), 1, 0, 0, 0, nullptr, 0), 1);
}

TEST_F(FontTest, CharSetEightChecksTheFaceAgainstTheLibrarysCharSet) {
  SetNarrowCharCode(932);  // char set 1
  const int japanese = CreateFontToHandle("IPAGothic", 16, -1, 0, 8, -1, 0, -1);
  const int latin = CreateFontToHandle("DejaVu Sans", 16, -1, 0, 8, -1, 0, -1);
  int a = -1, b = -1;
  GetFontHandleState(nullptr, nullptr, nullptr, japanese, nullptr, &a, nullptr, nullptr);
  GetFontHandleState(nullptr, nullptr, nullptr, latin, nullptr, &b, nullptr, nullptr);
  SetNarrowCharCode(CHARCODE_UTF8);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(Font_Handle_GetCharCode(latin), CHARCODE_UTF8);
}

TEST_F(FontTest, FormattedTextIsBoundedByItsBuffer) {
  SetDefaultFontSize(16);
  const std::string longText(5000, 'W');
  EXPECT_EQ(DrawFormattedText(0, 0, PackScreenColor(255, 255, 255), "%s", longText.c_str()), 0);
  EXPECT_EQ(DrawFormattedText(0, 20, PackScreenColor(255, 255, 255), "%d:%s", 42, "x"), 0);
  EXPECT_GT(Lit(0, 20, 100, 40), 5);
}

TEST_F(FontTest, AsynchronousCreationIsWaitedForByEveryLookup) {
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  SetAsyncLoadFlag(1);
  const int font = CreateFontToHandle("IPAGothic", 16, -1, 0, -1, -1, 0, -1);
  SetAsyncLoadFlag(0);
  ASSERT_NE(font, -1);
  EXPECT_EQ(Handle_IsAsyncLoading(font), 1);
  // The lookup waits for the job (run here, as no loading threads run in this test).
  EXPECT_GT(GetStringWidthWithFont("AB", -1, font, 0), 0);
  EXPECT_EQ(Handle_IsAsyncLoading(font), 0);
  EXPECT_EQ(GetFontHandleSize(font), 16);
}

TEST_F(FontTest, TheOnScreenLogDrawsItsText) {
  ScreenLog_Clear();
  EXPECT_EQ(ScreenLog_HasLines(), 0);
  ScreenLog_AddText(u"LOG 記録\nsecond", PackScreenColor(255, 255, 0), PackScreenColor(0, 0, 0));
  ASSERT_EQ(ScreenLog_HasLines(), 1);
  ASSERT_EQ(FlipScreen(), 0);
  std::vector<uint32_t> frame;
  int width = 0, height = 0;
  ASSERT_TRUE(Graphics_GetHeadlessFrame(&frame, &width, &height));
  int yellow = 0, below = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      const bool lit = (frame[static_cast<size_t>(y) * width + x] & 0xFFFFFF) == 0xFFFF00;
      yellow += lit;
      below += lit && y >= 16;
    }
  EXPECT_GT(yellow, 30);
  EXPECT_GT(below, 10);
  ScreenLog_Clear();
}

// A copy of a system font whose family is renamed, as a game ships its own font file.
TEST_F(FontTest, APrivateFontFromTheGameFolderIsUsedByName) {
  const auto game = std::filesystem::temp_directory_path() / ("plavo-game-" + std::to_string(getpid()));
  std::filesystem::create_directories(game);
  std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(bytes.empty());
  const std::string from = "DejaVu Sans Mono", to = "PlavoGameFontXYZ";
  std::string fromWide, toWide;
  for (size_t i = 0; i < from.size(); ++i) {
    fromWide += std::string{'\0', from[i]};
    toWide += std::string{'\0', to[i]};
  }
  for (auto [a, b] : {std::pair{from, to}, std::pair{fromWide, toWide}})
    for (size_t at = bytes.find(a); at != std::string::npos; at = bytes.find(a, at)) bytes.replace(at, a.size(), b);
  const auto file = game / "OwnFont.ttf";
  std::ofstream(file, std::ios::binary) << bytes;
  EXPECT_EQ(IsFontNameAvailable("PlavoGameFontXYZ", -1), 0);
  ASSERT_EQ(AddFontResourceExW(file.u16string().c_str(), FR_PRIVATE, nullptr), 1);
  EXPECT_EQ(IsFontNameAvailable("PlavoGameFontXYZ", -1), 1);
  const int font = CreateFontToHandle("PlavoGameFontXYZ", 16, 4, DX_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(font, -1);
  char16_t face[256] = {};
  GetFontHandleState(face, nullptr, nullptr, font, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::u16string(face), u"PlavoGameFontXYZ");
  EXPECT_EQ(std::string(Win32Font_FileOf(Font_Handle_GetRecord(font)->platform->font)), file.string());
  // Monospaced: every letter advances alike.
  EXPECT_EQ(GetStringWidthWithFont("iiii", -1, font, 0), GetStringWidthWithFont("MMMM", -1, font, 0));
  ReleaseHandle(font);
  RemoveFontResourceExW(file.u16string().c_str(), FR_PRIVATE, nullptr);
  std::filesystem::remove_all(game);
}

// Narrow text in each double-byte code page measures as its wide form, counts its length in
// bytes of that code, and names its image glyph by the character it is, so that the glyph shows
// where the character is drawn.
TEST_F(FontTest, NarrowTextInEveryCodePage) {
  GRAPHCREATE_PARAM param{};
  Graphics_Image_InitPlainCreateParam(&param, 32, 1, 0);
  const int graph = Graphics_Image_MakeGraphWithParam(&param, 4, 6);
  ASSERT_NE(graph, -1);
  for (const auto& c : plavo_test::kNarrowCodeCharacters) {
    SCOPED_TRACE(plavo_test::NarrowCodeLabel(c));
    const plavo_test::ScopedNarrowCode code(c.code);
    const int font = Gothic();
    ASSERT_NE(font, -1);
    const std::string ch = c.bytes;
    const std::u16string wide = std::u16string(c.wide) + u"\\x" + c.wide + u"|";
    const int whole = GetStringWidthWithFontWide(wide.c_str(), 0, -1, font, 0);
    ASSERT_GT(whole, 0);
    EXPECT_EQ(GetStringWidthWithFont((ch + "\\x" + ch + "|").c_str(), -1, font, 0), whole);
    EXPECT_EQ(GetStringWidthWithFont((ch + "\\x" + ch + "|").c_str(), static_cast<int>(ch.size()) + 1, font, 0),
              GetStringWidthWithFontWide(wide.c_str(), 0, 2, font, 0));
    ASSERT_EQ(AddFontImageGlyph(font, ch.c_str(), graph, 0, 0, 9), 0);
    EXPECT_EQ(GetStringWidthWithFontWide(c.wide, 0, -1, font, 0), 9);
    EXPECT_EQ(GetStringWidthWithFont(ch.c_str(), -1, font, 0), 9);
    ReleaseHandle(font);
  }
}

// Face names given in each double-byte code page (their second bytes include ASCII letters) find
// the installed family as their wide form does, and the font keeps them as they were given.
TEST_F(FontTest, FaceNamesInEveryCodePage) {
  const struct {
    CharCodeId code;
    const char* utf8;
  } faces[] = {{932, "IPAゴシック"}, {936, "文泉驿等宽微米黑"}, {949, "나눔명조"}, {950, "文泉驛等寬微米黑"}, {65001, "IPAゴシック"}};
  for (const auto& f : faces) {
    SCOPED_TRACE(f.utf8);
    char name[64] = {};
    char16_t wide[64] = {};
    ASSERT_GT(CharCode_ConvertString(f.utf8, -1, CHARCODE_UTF8, name, sizeof name, f.code), 1);
    CharCode_ConvertString(f.utf8, -1, CHARCODE_UTF8, wide, sizeof wide, CHARCODE_UTF16LE);
    const plavo_test::ScopedNarrowCode code(f.code);
    EXPECT_EQ(IsFontNameAvailable(name, -1), 1);
    const int font = CreateFontToHandle(name, 16, -1, DX_FONTTYPE_NORMAL, -1, -1, 0, -1);
    ASSERT_NE(font, -1);
    EXPECT_EQ(std::string(Font_Handle_GetRecord(font)->faceName), name);
    EXPECT_EQ(std::u16string(Font_Handle_GetRecord(font)->faceNameWide), wide);
    ReleaseHandle(font);
  }
}

}  // namespace
}  // namespace ZeRad
