// Fonts built from font-data images: glyphs, advances and kerning from the image in every pixel
// format, packed and plain, in both versions; refusal of broken images; refresh and
// asynchronous creation.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/char_code.h"
#include "library/core/handle_manager.h"
#include "library/core/threads.h"
#include "library/font/font.h"
#include "library/font/font_record.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/screen_flip.h"
#include "library/image/color_pack.h"
#include "tests/library/graphics/graphics_fixture.h"
#include "tools/font_data_writer.h"

namespace ZeRad {
namespace {

using plavo::tools::FontData;
using plavo::tools::FontDataGlyph;
using plavo::tools::FontDataGlyphFromArt;
using plavo::tools::WriteFontData;

const std::vector<std::string> kArtA = {".##.", "#..#", "####", "#..#", "#..#"};
const std::vector<std::string> kArtV = {"#..#", "#..#", ".##."};

FontData Sample(int format, int version, bool compressed) {
  FontData font;
  font.version = version;
  font.face = u"Sample";
  font.pixelFormat = format;
  font.glyphs.push_back(FontDataGlyphFromArt('A', format, kArtA, 1, 4, 6, compressed));
  font.glyphs.push_back(FontDataGlyphFromArt('V', format, kArtV, 1, 6, 6, !compressed));
  font.glyphs.push_back(FontDataGlyphFromArt(0x20B9F, format, kArtA, 0, 2, 8, compressed));
  font.glyphs.push_back(FontDataGlyphFromArt(' ', format, {}, 0, 0, 5, false));
  font.kerning.push_back({'A', 'V', -1});
  return font;
}

int Create(const std::vector<uint8_t>& image, int edge = 0, int async = 0) {
  FONT_CREATE_SETTINGS settings{};
  return Font_Handle_CreateFromData(&settings, image.data(), static_cast<int>(image.size()), edge, -1, async);
}

class FontDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNarrowCharCode(CHARCODE_UTF8);
    StartGraphicsAlone(0);
  }
  void TearDown() override { Graphics_End(); }
  bool Lit(int x, int y) { return (ReadDrawTargetPixel(x, y) & 0xFFFFFF) != 0; }
  // The art at (x, y) on the screen, pixel for pixel, with nothing lit in a border around it.
  void ExpectArt(const std::vector<std::string>& art, int x, int y) {
    for (int r = -1; r <= static_cast<int>(art.size()); ++r)
      for (int c = -1; c <= static_cast<int>(art[0].size()); ++c) {
        const bool inside = r >= 0 && c >= 0 && r < static_cast<int>(art.size()) && c < static_cast<int>(art[0].size());
        EXPECT_EQ(Lit(x + c, y + r), inside && art[r][c] == '#') << "at " << c << "," << r;
      }
  }
};

TEST_F(FontDataTest, GlyphsAdvancesAndKerningComeFromTheImage) {
  struct Case {
    int format, version;
    bool compressed;
    uint32_t type;
  };
  const Case cases[] = {
      {0, 1, false, DX_FONTTYPE_NORMAL},          {0, 0, true, DX_FONTTYPE_NORMAL},
      {1, 1, true, DX_FONTTYPE_ANTIALIASING_4X4}, {1, 0, false, DX_FONTTYPE_ANTIALIASING_4X4},
      {2, 1, false, DX_FONTTYPE_ANTIALIASING_8X8}, {2, 0, true, DX_FONTTYPE_ANTIALIASING_8X8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "format " << c.format << " version " << c.version);
    const int font = Create(WriteFontData(Sample(c.format, c.version, c.compressed)));
    ASSERT_NE(font, -1);
    int type = -1;
    char16_t face[256] = {};
    GetFontHandleState(face, nullptr, nullptr, font, &type, nullptr, nullptr, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(type), c.type);
    EXPECT_EQ(std::u16string(face), u"Sample");
    // The pair (A, V) moves V one pixel closer, but only in that order; version 0 images have
    // no kerning count and so no pairs.
    EXPECT_EQ(GetStringWidthWithFont("AV", -1, font, 0), c.version == 1 ? 11 : 12);
    EXPECT_EQ(GetStringWidthWithFont("VA", -1, font, 0), 12);
    EXPECT_EQ(GetStringWidthWithFont("A 𠮟", -1, font, 0), 6 + 5 + 8);
    ClearDrawTarget();
    ASSERT_EQ(DrawStringWithFont(10, 20, "A", PackScreenColor(255, 255, 255), font, 0, 0), 0);
    ExpectArt(kArtA, 11, 24);
    ASSERT_EQ(DrawStringWithFont(40, 20, "𠮟V", PackScreenColor(255, 255, 255), font, 0, 0), 0);
    ExpectArt(kArtA, 40, 22);
    ExpectArt(kArtV, 49, 26);
    // A character the image has no glyph for draws nothing and moves the pen by the spacing.
    EXPECT_EQ(GetStringWidthWithFont("AxA", -1, font, 0), 12);
    ReleaseHandle(font);
  }
}

TEST_F(FontDataTest, AnEdgeSizeMakesTheEdgeTypeAndDrawsAnOutline) {
  const int font = Create(WriteFontData(Sample(0, 1, false)), 1);
  ASSERT_NE(font, -1);
  int type = -1, edge = -1;
  GetFontHandleState(nullptr, nullptr, nullptr, font, &type, nullptr, &edge, nullptr);
  EXPECT_EQ(type, DX_FONTTYPE_EDGE);
  EXPECT_EQ(edge, 1);
  // The edge widens the advance by two pixels.
  EXPECT_EQ(GetStringWidthWithFont("V", -1, font, 0), 8);
  ClearDrawTarget();
  DrawStringWithFont(10, 20, "V", PackScreenColor(255, 255, 255), font, PackScreenColor(255, 0, 0), 0);
  // The glyph moves one pixel right and down inside its box; its left neighbour is edge.
  EXPECT_EQ(ReadDrawTargetPixel(12, 27) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(ReadDrawTargetPixel(11, 27) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(Create(WriteFontData(Sample(1, 1, false)), 2) != -1, true);
  // A wide edge is kept as asked, as far as the largest cell can hold a glyph pixel.
  for (const auto& [asked, kept] : {std::pair{100, 100}, std::pair{3000, 2048}}) {
    const int wide = Create(WriteFontData(Sample(0, 1, false)), asked);
    ASSERT_NE(wide, -1);
    GetFontHandleState(nullptr, nullptr, nullptr, wide, nullptr, nullptr, &edge, nullptr);
    EXPECT_EQ(edge, kept);
    ReleaseHandle(wide);
  }
}

// In an antialiased font with an edge of 2 or more, the edge mask covers the glyph pixel it
// spreads from: a lone half-level pixel lies over its own edge and draws tinted by the edge
// colour. An edge of 1 reaches only the four neighbours, so the pixel stays the text colour.
TEST_F(FontDataTest, AWideAntialiasedEdgeLiesUnderItsOwnGlyphPixel) {
  FontData data = Sample(1, 1, false);
  FontDataGlyph dot;
  dot.code = 'o';
  dot.x = 1, dot.y = 4, dot.advance = 4;
  dot.width = dot.height = 1;
  dot.pitch = 1;
  dot.pixels = {0x70};  // level 7 of 15
  data.glyphs.push_back(dot);
  const std::vector<uint8_t> image = WriteFontData(data);
  for (const int edge : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(::testing::Message() << "edge " << edge);
    const int font = Create(image, edge);
    ASSERT_NE(font, -1);
    ClearDrawTarget();
    ASSERT_EQ(DrawStringWithFont(10, 20, "o", PackScreenColor(255, 255, 255), font, PackScreenColor(255, 0, 0), 0), 0);
    const int p = ReadDrawTargetPixel(11 + edge, 24 + edge) & 0xFFFFFF;
    const int r = p >> 16, g = p >> 8 & 0xFF, b = p & 0xFF;
    EXPECT_GT(g, 64);
    EXPECT_EQ(g, b);
    if (edge == 1) EXPECT_EQ(r, g) << "no edge under the pixel";
    else EXPECT_GT(r, g + 40) << "the edge under the pixel shows through";
    ReleaseHandle(font);
  }
}

// The cache cell is the glyph cell grown by the edges and padded to a multiple of 8, or the
// font's height when that is taller; the memory cache holds as many cells as fit 327,680 pixels.
TEST_F(FontDataTest, TheCacheCellIsAtLeastTheFontsHeight) {
  struct Case {
    uint16_t cellSize, height;
    int edge, cell;
  };
  const Case cases[] = {{8, 20, 0, 20}, {8, 19, 0, 20}, {8, 26, 1, 28}, {30, 20, 0, 32}, {12, 20, 2, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cell size " << c.cellSize << " height " << c.height << " edge " << c.edge);
    FontData data = Sample(0, 1, false);
    data.cellSize = c.cellSize;
    data.height = c.height;
    const int font = Create(WriteFontData(data), c.edge);
    ASSERT_NE(font, -1);
    const FONT_HANDLE_DATA* record = Font_Handle_GetRecord(font);
    EXPECT_EQ(record->metrics.cellSize, c.cell);
    EXPECT_EQ(record->capacity, 0x50000 / (c.cell * c.cell));
    // Glyphs still draw whole in the smaller cells.
    ClearDrawTarget();
    ASSERT_EQ(DrawStringWithFont(10, 20, "A", PackScreenColor(255, 255, 255), font, 0, 0), 0);
    if (c.edge == 0) ExpectArt(kArtA, 11, 24);
    ReleaseHandle(font);
  }
}

TEST_F(FontDataTest, BrokenImagesAreRefusedAndBrokenGlyphsDrawNothing) {
  const std::vector<uint8_t> good = WriteFontData(Sample(0, 1, true));
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> image = good;
    for (size_t i = 0; i < bytes.size(); ++i) image[at + i] = bytes[i];
    return image;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
  };
  FontData manyPairs = Sample(0, 1, false);
  FontData badFormat = Sample(0, 1, false);
  badFormat.pixelFormat = 3;
  std::vector<uint8_t> pairsImage = WriteFontData(manyPairs);
  const Case refused[] = {
      {"empty", {}},
      {"short", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
      {"magic", with(0, {'F', 'N', 'T', 'G'})},
      {"version 2", with(4, {2, 0})},
      {"pixels past the end", with(8, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"huge glyph buffer", with(12, {0, 0, 0, 0x40})},
      {"more records than the header holds", with(16, {0, 1, 0, 0})},
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"pixel format 3", WriteFontData(badFormat)},
  };
  for (const Case& c : refused) {
    FONT_CREATE_SETTINGS settings{};
    EXPECT_EQ(Font_Handle_CreateFromData(&settings, c.image.data(), static_cast<int>(c.image.size()), 0, -1, 0), -1)
        << c.what;
  }
  // A record whose pixels lie outside the image, whose packed pixels are too few, or whose
  // pitch reaches past the image gives no glyph (A); V still draws, and the pair (A, V) is
  // found in the whole table.
  FontData outside = Sample(0, 1, false);
  outside.glyphs[0].offset = 0xFFFFFF00u;
  FontData packedShort = Sample(0, 1, true);
  packedShort.glyphs[0].pixels.resize(2);
  FontData widePitch = Sample(0, 1, false);
  widePitch.glyphs[0].pitch = 0x7FFFFFFF;
  for (const FontData* data : {&outside, &packedShort, &widePitch}) {
    const int font = Create(WriteFontData(*data));
    ASSERT_NE(font, -1);
    EXPECT_EQ(GetStringWidthWithFont("AV", -1, font, 0), 5);
    ClearDrawTarget();
    DrawStringWithFont(10, 20, "AV", PackScreenColor(255, 255, 255), font, 0, 0);
    ExpectArt(kArtV, 10, 26);
    ReleaseHandle(font);
  }
}

TEST_F(FontDataTest, RefreshAndAsynchronousCreationKeepTheImage) {
  std::vector<uint8_t> image = WriteFontData(Sample(1, 1, true));
  const int font = Create(image);
  ASSERT_NE(font, -1);
  SetFontHandleSpace(2, font);
  ASSERT_EQ(RefreshFontHandles(), 0);
  EXPECT_EQ(IsFontHandleValid(font), 1);
  EXPECT_EQ(GetStringWidthWithFont("VA", -1, font, 0), 16);
  // The asynchronous job works on its own copy: the caller's image may go at once.
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  const int later = Create(image, 0, 1);
  std::fill(image.begin(), image.end(), 0);
  ASSERT_NE(later, -1);
  EXPECT_EQ(Handle_IsAsyncLoading(later), 1);
  EXPECT_EQ(GetStringWidthWithFont("AV", -1, later, 0), 11);
}

}  // namespace
}  // namespace ZeRad
