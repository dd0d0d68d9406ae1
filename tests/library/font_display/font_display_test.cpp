// Text drawn from a font's texture cache on the hardware back ends (our Direct3D stand-ins over
// OpenGL, on Mesa's llvmpipe under a private Xvfb) against the same text drawn by the software
// renderer: turned, scaled and vertical strings land where the software puts them. The glyph
// edges are filtered differently on the two ways, so the pictures are compared by where their ink
// lies and how much of it there is, not pixel by pixel. Every picture stays in the test's folder
// after a failure or with PLAVO_KEEP_PICTURES set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/hardware_library.h"
#include "library/core/message_pump.h"
#include "library/d3d9/d3d9_device.h"
#include "library/font/font.h"
#include "library/font/font_record.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/system/library_init.h"
#include "library/window/window.h"

namespace ZeRad {
namespace {

constexpr int kFontDisplayWidth = 320, kFontDisplayHeight = 200;

// One string drawn on a cleared screen with the font handles given: a 16-pixel font, one whose
// "A" is an image, and a large one whose top adjust is large enough that a scaled half of it
// shows.
struct FontDisplayCase {
  std::string name;
  std::function<int(int font, int imageFont, int tallFont)> draw;
};

// Where a picture's ink lies: its weight (the sum of the brightest channel of every pixel), the
// weighted centre and its bounding box of pixels brighter than half.
struct FontDisplayInk {
  double weight = 0, x = 0, y = 0;
  int left = kFontDisplayWidth, top = kFontDisplayHeight, right = -1, bottom = -1;
};

FontDisplayInk FontDisplayInkOf(const std::vector<uint32_t>& pixels) {
  FontDisplayInk ink;
  for (int y = 0; y < kFontDisplayHeight; ++y)
    for (int x = 0; x < kFontDisplayWidth; ++x) {
      const uint32_t p = pixels[size_t(y) * kFontDisplayWidth + x];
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
  if (ink.weight > 0) {
    ink.x /= ink.weight;
    ink.y /= ink.weight;
  }
  return ink;
}

class FontDisplayTest : public plavo_test::HardwareLibraryTest {
 protected:
  FontDisplayTest() : HardwareLibraryTest("font-display") {}

  // Starts a fresh library on the back end as PLAVO_GRAPHICS names it ("software" draws in
  // software), draws every case on a cleared screen and gives back the screens.
  std::vector<std::vector<uint32_t>> Run(const std::string& backend, const std::vector<FontDisplayCase>& cases) {
    std::vector<std::vector<uint32_t>> out;
    if (backend != "software") setenv("PLAVO_GRAPHICS", backend.c_str(), 1);
    SetUseHardwareRendering(backend != "software" ? 1 : 0);
    SetWindowTitle("FontDisplayTest");
    SetWaitForVSync(0);
    EXPECT_EQ(SetScreenMode(kFontDisplayWidth, kFontDisplayHeight, 32, 60), 0);
    EXPECT_EQ(InitializeLibrary(), 0);
    const int want = backend == "d3d9"    ? kGraphicsBackendD3D9
                     : backend == "d3d11" ? kGraphicsBackendD3D11
                                          : kGraphicsBackendSoftware;
    EXPECT_EQ(Graphics_BackendSelector, want);
    if (Graphics_BackendSelector == want) {
      SetDrawTarget(kDrawTargetBackScreen);
      const int font = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_ANTIALIASING, -1, -1, 0, -1);
      EXPECT_NE(font, -1);
      // A font whose "A" is an image: a 6 x 10 white bar with a grey foot.
      const int imageFont = CreateFontToHandle("IPAGothic", 16, -1, DX_FONTTYPE_NORMAL, -1, -1, 0, -1);
      BASEIMAGE image{};
      EXPECT_EQ(CreateXRGB8BaseImage(6, 10, &image), 0);
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 6; ++x)
          reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + y * image.Pitch)[x] =
              y < 8 ? 0xFFFFFFu : 0x808080u;
      const int graph = CreateGraphFromBaseImage(&image, nullptr, 1, 0);
      FreeBaseImage(&image);
      EXPECT_EQ(AddFontImageGlyph(imageFont, "A", graph, 1, 2, 8), 0);
      const int tallFont = CreateFontToHandle("DejaVu Sans", 48, -1, DX_FONTTYPE_ANTIALIASING, -1, -1, 0, -1);
      EXPECT_NE(tallFont, -1);
      EXPECT_GE(Font_Handle_GetRecord(tallFont)->metrics.topAdjust, 6);
      for (const FontDisplayCase& c : cases) {
        ClearDrawTarget();
        EXPECT_EQ(c.draw(font, imageFont, tallFont), 0) << backend << " " << c.name;
        std::vector<uint32_t> pixels = plavo_test::ReadDrawTargetPixels(kFontDisplayWidth, kFontDisplayHeight);
        EXPECT_EQ(pixels.size(), size_t(kFontDisplayWidth) * kFontDisplayHeight) << backend << " " << c.name;
        pixels.resize(size_t(kFontDisplayWidth) * kFontDisplayHeight);
        std::vector<uint32_t> opaque(pixels);
        for (uint32_t& p : opaque) p |= 0xFF000000u;
        KeepPicture(kFontDisplayWidth, kFontDisplayHeight, opaque.data(), c.name + "_" + backend);
        out.push_back(std::move(pixels));
      }
    }
    TerminateLibrary();
    ClearEndRequest();
    unsetenv("PLAVO_GRAPHICS");
    return out;
  }

  // Draws the cases in software and on the back end and compares where the ink lies.
  void Compare(const std::string& backend, const std::vector<FontDisplayCase>& cases) {
    const std::vector<std::vector<uint32_t>> software = Run("software", cases), device = Run(backend, cases);
    ASSERT_EQ(software.size(), cases.size());
    ASSERT_EQ(device.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(backend + " " + cases[i].name);
      const FontDisplayInk want = FontDisplayInkOf(software[i]), got = FontDisplayInkOf(device[i]);
      ASSERT_GT(want.weight, 255 * 20.0) << "the software drew (almost) nothing";
      // Both ways place the line box half the top adjust, scaled, above the position and turn
      // about the same point of the string; within a pixel and a half, as the software's turning
      // rounds its steps toward the turned image's centre.
      EXPECT_NEAR(got.x, want.x, 1.5);
      EXPECT_NEAR(got.y, want.y, 1.5);
      EXPECT_NEAR(got.weight / want.weight, 1.0, 0.2);
      EXPECT_NEAR(got.left, want.left, 2);
      EXPECT_NEAR(got.top, want.top, 2);
      EXPECT_NEAR(got.right, want.right, 2);
      EXPECT_NEAR(got.bottom, want.bottom, 2);
    }
  }

  static std::vector<FontDisplayCase> Cases() {
    const unsigned white = PackScreenColor(255, 255, 255);
    return {
        {"turned", [=](int f, int, int) { return DrawRotatedStringWithFont(100, 60, 1, 1, 0, 0, 0.5, white, f, 0, 0, "Text"); }},
        // Scaled and turned about a centre given in unscaled string pixels: the centre is
        // scaled with the string.
        {"turned_scaled",
         [=](int f, int, int) { return DrawRotatedStringWithFont(160, 100, 2, 2, 10, 4, 0.5, white, f, 0, 0, "Tx"); }},
        {"turned_wide",
         [=](int f, int, int) { return DrawRotatedStringWithFont(160, 100, 2, 1, 12, 8, -0.4, white, f, 0, 0, "Tx"); }},
        {"scaled", [=](int f, int, int) { return DrawScaledStringWithFont(40, 60, 2, 2, "Text", white, f, 0, 0); }},
        {"vertical", [=](int f, int, int) { return DrawStringWithFont(150, 30, "Text", white, f, 0, 1); }},
        {"vertical_scaled", [=](int f, int, int) { return DrawScaledStringWithFont(150, 30, 2, 2, "Tx", white, f, 0, 1); }},
        // Vertical text scales along the screen's axes: x across its columns, y along them.
        {"vertical_wide", [=](int f, int, int) { return DrawScaledStringWithFont(150, 30, 3, 1, "Tx", white, f, 0, 1); }},
        // A turned vertical string is horizontal text turned a quarter more: its centre counts
        // from the draw position, along the line (down) and then across it (to the left).
        {"vertical_turned",
         [=](int f, int, int) { return DrawRotatedStringWithFont(160, 60, 3, 1, 6, 4, 0.2, white, f, 0, 1, "Tx"); }},
        {"image_turned_scaled",
         [=](int, int f, int) { return DrawRotatedStringWithFont(160, 100, 3, 3, 10, 4, 0.5, white, f, 0, 0, "AA"); }},
        {"image_vertical_wide",
         [=](int, int f, int) { return DrawScaledStringWithFont(150, 30, 3, 1, "AA", white, f, 0, 1); }},
        {"tall_scaled", [=](int, int, int f) { return DrawScaledStringWithFont(20, 40, 2, 2, "Tg", white, f, 0, 0); }},
        {"tall_vertical_scaled",
         [=](int, int, int f) { return DrawScaledStringWithFont(60, 4, 2, 1.5, "Tg", white, f, 0, 1); }},
        {"tall_turned",
         [=](int, int, int f) { return DrawRotatedStringWithFont(160, 100, 1.5, 1.5, 20, 10, 0.3, white, f, 0, 0, "Tg"); }},
    };
  }
};

TEST_F(FontDisplayTest, TextureCacheTextMatchesTheSoftwareOnDirect3D11) { Compare("d3d11", Cases()); }

TEST_F(FontDisplayTest, TextureCacheTextMatchesTheSoftwareOnDirect3D9) { Compare("d3d9", Cases()); }

// On each back end a string turned by a hair about its (0, 0) lies where the same string lies
// unturned, plain and scaled, horizontal and vertical: the glyph quads turned about the draw
// position land where the unturned glyphs do, as the software's turned copy does.
TEST_F(FontDisplayTest, AStringTurnedByAHairLiesWhereItLiesUnturned) {
  const unsigned white = PackScreenColor(255, 255, 255);
  struct Turn {
    std::string name;
    double sx, sy;
    int vertical;
  };
  const Turn turns[] = {{"plain", 1, 1, 0}, {"scaled", 2, 2, 0}, {"vertical", 1, 1, 1}, {"vertical_scaled", 2, 1.5, 1}};
  // Each turn gives two cases, unturned and turned by a hair, for the 16-pixel font and the tall one.
  std::vector<FontDisplayCase> cases;
  for (const Turn& t : turns)
    for (const bool tall : {false, true}) {
      const int x = t.vertical ? 120 : 40, y = t.vertical ? 20 : 60;
      const std::string name = "hair_" + t.name + (tall ? "_tall" : "");
      cases.push_back({name + "_unturned", [=](int f, int, int tf) {
                         const int font = tall ? tf : f;
                         return t.sx == 1 && t.sy == 1
                                    ? DrawStringWithFont(x, y, "Tg", white, font, 0, t.vertical)
                                    : DrawScaledStringWithFont(x, y, t.sx, t.sy, "Tg", white, font, 0, t.vertical);
                       }});
      cases.push_back({name, [=](int f, int, int tf) {
                         return DrawRotatedStringWithFont(x, y, t.sx, t.sy, 0, 0, 1e-4, white, tall ? tf : f, 0,
                                                          t.vertical, "Tg");
                       }});
    }
  for (const std::string backend : {"d3d11", "d3d9"}) {
    const std::vector<std::vector<uint32_t>> pictures = Run(backend, cases);
    ASSERT_EQ(pictures.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i += 2) {
      SCOPED_TRACE(backend + " " + cases[i + 1].name);
      const FontDisplayInk want = FontDisplayInkOf(pictures[i]), got = FontDisplayInkOf(pictures[i + 1]);
      ASSERT_GT(want.weight, 255 * 20.0) << "the unturned string drew (almost) nothing";
      EXPECT_NEAR(got.weight / want.weight, 1.0, 0.1);
      EXPECT_NEAR(got.x, want.x, 1.0);
      EXPECT_NEAR(got.y, want.y, 1.0);
      EXPECT_NEAR(got.left, want.left, 1);
      EXPECT_NEAR(got.top, want.top, 1);
      EXPECT_NEAR(got.right, want.right, 1);
      EXPECT_NEAR(got.bottom, want.bottom, 1);
    }
  }
}

// On a device that cannot subtract, subtractive text goes through the emulation once for the
// string: white text on grey takes the grey away, as the rectangle beside it does.
TEST_F(FontDisplayTest, SubtractedTextIsEmulatedOnADeviceThatCannotSubtract) {
  setenv("PLAVO_GRAPHICS", "d3d9", 1);
  SetUseHardwareRendering(1);
  SetWaitForVSync(0);
  ASSERT_EQ(SetScreenMode(kFontDisplayWidth, kFontDisplayHeight, 32, 60), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(Graphics_BackendSelector, kGraphicsBackendD3D9);
  SetDrawTarget(kDrawTargetBackScreen);
  Graphics_D3D9_Device.BlendOpSupported = 0;
  GraphSystem.HardwareSubtractBlend = 0;
  const int font = CreateFontToHandle("IPAGothic", 40, -1, DX_FONTTYPE_NORMAL, -1, -1, 0, -1);
  ASSERT_NE(font, -1);
  ASSERT_EQ(GetFontUsesTextureCache(font), 1);
  const unsigned grey = PackScreenColor(128, 128, 128), white = PackScreenColor(255, 255, 255);
  DrawRectangle(0, 0, kFontDisplayWidth, kFontDisplayHeight, grey, 1);
  SetBlendMode(3, 255);
  DrawRectangle(200, 20, 240, 60, white, 1);
  const int drawsBefore = GraphSystem.DrawCallCount;
  ASSERT_EQ(DrawStringWithFontWide(20, 20, u"\u25A0\u25A0\u25A0\u25A0", 4, white, font, 0, 0), 0);
  // One emulation for the whole string: the screen is inverted around it once, not around each
  // character (which took 9 draws for these 4).
  EXPECT_LE(GraphSystem.DrawCallCount - drawsBefore, 4);
  SetBlendMode(0, 255);
  EXPECT_LT(ReadDrawTargetPixel(220, 40) & 0xFF, 16);  // the rectangle: grey minus white
  // The middle of the square glyph, and the grey around it untouched.
  int dark = 0;
  for (int y = 25; y < 55; ++y)
    for (int x = 25; x < 55; ++x) dark += (ReadDrawTargetPixel(x, y) & 0xFF) < 16;
  EXPECT_GT(dark, 300);
  EXPECT_NEAR(ReadDrawTargetPixel(150, 150) & 0xFF, 128, 2);
  TerminateLibrary();
  ClearEndRequest();
  unsetenv("PLAVO_GRAPHICS");
}

// The texture cache of a font grows towards the screen's size, also when the font is made while
// a small graph is the draw target.
TEST_F(FontDisplayTest, TextureCacheIsSizedByTheScreenWhateverTheDrawTarget) {
  setenv("PLAVO_GRAPHICS", "d3d11", 1);
  SetUseHardwareRendering(1);
  SetWaitForVSync(0);
  ASSERT_EQ(SetScreenMode(kFontDisplayWidth, kFontDisplayHeight, 32, 60), 0);
  ASSERT_EQ(InitializeLibrary(), 0);
  ASSERT_EQ(Graphics_BackendSelector, kGraphicsBackendD3D11);
  SetDrawTarget(kDrawTargetBackScreen);
  const FONT_HANDLE_DATA* onScreen = Font_Handle_GetRecord(CreateFontToHandle("IPAGothic", 16, -1, 2, -1, -1, 0, -1));
  const int small = CreateDrawableGraph(16, 16);
  ASSERT_NE(small, -1);
  SetDrawTarget(small);
  const FONT_HANDLE_DATA* onGraph = Font_Handle_GetRecord(CreateFontToHandle("IPAGothic", 16, -1, 2, -1, -1, 0, -1));
  ASSERT_NE(onScreen, nullptr);
  ASSERT_NE(onGraph, nullptr);
  EXPECT_EQ(onScreen->textureCache, 1);
  EXPECT_EQ(onGraph->textureCache, 1);
  EXPECT_EQ(onGraph->cacheWidth, onScreen->cacheWidth);
  EXPECT_EQ(onGraph->cacheHeight, onScreen->cacheHeight);
  EXPECT_EQ(onGraph->capacity, onScreen->capacity);
  // 320 x 200 x 85 % = 54,400 pixels: the texture grows to 256 x 256.
  EXPECT_EQ(onScreen->cacheWidth * onScreen->cacheHeight, 256 * 256);
  SetDrawTarget(kDrawTargetBackScreen);
  TerminateLibrary();
  ClearEndRequest();
  unsetenv("PLAVO_GRAPHICS");
}

// The glyph cache goes into its texture with the front end's colour-key setting, as every image
// transfer does. Its pixels are white and carry their own alpha, which the key leaves alone: with
// white as the transparent colour and the key on, every kind of font draws as with the key off.
TEST_F(FontDisplayTest, TheColourKeyLeavesTheGlyphCacheAlone) {
  const unsigned white = PackScreenColor(255, 255, 255), red = PackScreenColor(255, 0, 0);
  for (const char* backend : {"d3d11", "d3d9"}) {
    SCOPED_TRACE(backend);
    std::vector<uint32_t> drawn[2];
    SetUseHardwareRendering(1);
    plavo_test::WithLibraryOn(backend, kFontDisplayWidth, kFontDisplayHeight, [&] {
      SetDrawTarget(kDrawTargetBackScreen);
      SetTransparentColor(255, 255, 255);
      for (const int key : {0, 1}) {
        SetUseTransColor(key);
        ClearDrawTarget();
        int y = 8;
        // Fresh fonts, so that every glyph goes into the texture under this setting.
        for (const int type : {DX_FONTTYPE_NORMAL, DX_FONTTYPE_EDGE, DX_FONTTYPE_ANTIALIASING,
                               DX_FONTTYPE_ANTIALIASING_EDGE}) {
          const int font = CreateFontToHandle("IPAGothic", 16, -1, type, -1, -1, 0, -1);
          EXPECT_NE(font, -1);
          EXPECT_EQ(DrawStringWithFont(10, y, "Text", white, font, red, 0), 0);
          y += 24;
        }
        drawn[key] = plavo_test::ReadDrawTargetPixels(kFontDisplayWidth, kFontDisplayHeight);
        std::vector<uint32_t> opaque(drawn[key]);
        for (uint32_t& p : opaque) p |= 0xFF000000u;
        KeepPicture(kFontDisplayWidth, kFontDisplayHeight, opaque.data(),
                    std::string("colour_key_") + char('0' + key) + "_" + backend);
      }
      SetUseTransColor(1);
      SetTransparentColor(0, 0, 0);
    });
    ASSERT_EQ(drawn[0].size(), size_t(kFontDisplayWidth) * kFontDisplayHeight) << "the library did not start";
    EXPECT_GT(FontDisplayInkOf(drawn[0]).weight, 255 * 200.0) << "the strings drew";
    EXPECT_TRUE(drawn[1] == drawn[0]) << "the key changed the strings";
  }
}

}  // namespace
}  // namespace ZeRad
