// Golden pictures of every kind of picture and of the drawing settings, each kept as a hash of
// the screen's pixels. With PLAVO_GOLDEN_DIR set each screen is also written there as a PNG
// file for looking at; PLAVO_GOLDEN_PRINT prints the hashes of a new or changed scene.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "library/graphics/draw_shape.h"
#include "library/image/color_pack.h"
#include "picture_test_support.h"

namespace {

using picture_test::PictureTest;

class PictureGoldenTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    sheet_ = Image("sheet.png", "sheet", 64, 64);
    sprite_ = Image("sprite.png", "sprite", 48, 48);
    frame_ = Image("frame.png", "frame", 24, 24);
    ground_ = Image("ground.png", "gradient", 320, 240);
  }
  // A grey-blue ground under every scene, so blends and alpha show.
  void Ground() { Show(-100000, ground_, 0, 0, 0, 255); }
  void Check(const char* name, uint64_t expected, int frames = 1) {
    for (int i = 0; i < frames; ++i) Frame();
    KeepGolden(std::string("picture_") + name);
    const uint64_t hash = picture_test::ScreenHash();
    if (std::getenv("PLAVO_GOLDEN_PRINT")) std::printf("%s 0x%016llxull\n", name, static_cast<unsigned long long>(hash));
    EXPECT_EQ(hash, expected) << name;
  }
  std::string sheet_, sprite_, frame_, ground_;
};

TEST_F(PictureGoldenTest, FileImagesCellsAndCuts) {
  Ground();
  Show(1, sheet_, 8, 8);
  Show(2, sprite_, 90, 8);
  Show(3, sheet_, 160, 8, 0, 255, 4, 4, 0, 0, 200, 0, kNeutralPackedColour, 6);  // cell 6, doubled
  Show(4, "<CUT/X4-28/Y4-20>" + sheet_, 8, 120);
  Check("file", 0x35eedabb1c7c1d2bull);
}

TEST_F(PictureGoldenTest, StringPictures) {
  Ground();
  g_PictureList.ShowStringPicturesInRange(1, 1, "Plavo pictures\nsecond line", 20, 30, 1, 255, 0, 0, 100, 100, 0, 0,
                                          kNeutralPackedColour, 0, false);
  g_PictureList.ShowStringPicturesInRange(2, 2, "Turned", 160, 150, 1, 255, 0, 0, 200, 200, 300, 1,
                                          150 * 65536 + 60 * 256 + 60, 0, false);
  Check("string", 0x776245f9770d045dull);
}

TEST_F(PictureGoldenTest, WindowFramesStretchedAndTiled) {
  Ground();
  auto sized = [](int32_t n, const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t flags) {
    g_PictureList.ShowPicturesInRange(n, n, name, w, h, x, y, 1, 255, flags, 0, 100, 100, 0, 0, kNeutralPackedColour, 0,
                                      false, true);
  };
  sized(1, frame_, 10, 10, 140, 90, 0);
  sized(2, frame_, 170, 10, 140, 90, 0x200);  // tiled edges
  sized(3, frame_, 10, 120, 300, 40, 0);
  Check("window_frame", 0x1778fe4640c41e97ull);
}

TEST_F(PictureGoldenTest, Shapes) {
  Ground();
  int32_t n = 0;
  auto shape = [&](const std::string& name, int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour) {
    ++n;
    g_PictureList.ShowPicturesInRange(n, n, name, w, h, x, y, 1, 255, 0, 0, 100, 100, 0, 0, colour, 0, false, true);
  };
  shape("<SQUARE>", 10, 10, 60, 40, 200 * 65536 + 50 * 256 + 50);
  shape("<SQUARE>FRAME", 80, 10, 60, 40, kNeutralPackedColour);
  shape("<LINE>", 150, 10, 60, 40, 50 * 65536 + 200 * 256 + 50);
  shape("<CIRCLE>", 220, 10, 60, 40, 50 * 65536 + 50 * 256 + 200);
  shape("<TRI-DOWN>", 10, 70, 50, 40, kNeutralPackedColour);
  shape("<TRI-LEFT>", 70, 70, 50, 40, kNeutralPackedColour);
  shape("<TRI-RIGHT>", 130, 70, 50, 40, kNeutralPackedColour);
  shape("<TRI-UP>FRAME", 190, 70, 50, 40, kNeutralPackedColour);
  shape("<GRADX-911-119>", 10, 130, 140, 40, kNeutralPackedColour);
  shape("<GRADY-090-900>", 170, 130, 140, 40, kNeutralPackedColour);
  shape("<CIRCLE>FRAME", 10, 180, 100, 50, kNeutralPackedColour);
  Check("shapes", 0x38763ddf5ff2569bull);
}

TEST_F(PictureGoldenTest, ScreenCaptureAndFourPoints) {
  Ground();
  Show(1, sprite_, 10, 10);
  Frame();
  Show(2, "<SCREENSHOT>", 160, 120, 0, 255, 1, 1, 0, 0, 50);
  g_PictureList.ShowFourPointPicturesInRange(3, 3, sheet_, 1, 1, {20, 130, 140, 150, 10, 230, 120, 200}, 1, 255, 0, 0,
                                             100, 100, 0, 0, kNeutralPackedColour, 0, false);
  Check("capture_four_point", 0x57f9f4c9ddab59eaull);
}

TEST_F(PictureGoldenTest, BlendModes) {
  Ground();
  for (int32_t mode = 0; mode <= 5; ++mode) {
    Show(mode + 1, sprite_, 10 + mode * 50, 20, 0, 255, 1, 1, 0, mode);
    Show(mode + 11, sprite_, 10 + mode * 50, 120, 0, 128, 1, 1, 0, mode);
  }
  Check("blend_modes", 0xa228cdc6bec66d68ull);
}

TEST_F(PictureGoldenTest, ZoomAngleAndColour) {
  Ground();
  Show(1, sprite_, 10, 10, 0, 255, 1, 1, 0, 0, 50);
  Show(2, sprite_, 40, 10, 0, 255, 1, 1, 0, 0, 150);
  Show(3, sheet_, 150, 60, 0, 255, 1, 1, 1, 0, 100, 300);   // 30 degrees about the centre
  Show(4, sheet_, 260, 60, 0, 255, 1, 1, 1, 0, 125, 900);   // 90 degrees, larger
  Show(5, sheet_, 10, 140, 0, 255, 1, 1, 0, 0, 100, 0, 200 * 65536 + 100 * 256 + 100);  // red up
  Show(6, sheet_, 90, 140, 0, 255, 1, 1, 0, 0, 100, 0, 100 * 65536 + 100 * 256 + 20);   // blue down
  g_PictureList.ShowPicturesInRange(7, 7, sheet_, 1, 1, 170, 140, 1, 255, 0, 0, 150, 60, 0, 0, kNeutralPackedColour, 0,
                                    false, false);
  Check("zoom_angle_colour", 0xc4106a17b6f45158ull);
}

TEST_F(PictureGoldenTest, PulseAndFilters) {
  Ground();
  Show(1, sheet_, 10, 10);
  g_PictureList.ApplyPictureEffectToRange(1, 1, 17, 200, 200, -200, 10);  // pulse once, yellow
  Show(2, sheet_, 90, 10);
  g_PictureList.ApplyPictureEffectToRange(2, 2, 21, 120, 0, 0, 0);  // hue turned
  Show(3, sheet_, 170, 10);
  g_PictureList.ApplyPictureEffectToRange(3, 3, 23, 6, 0, 0, 0);  // Gauss
  Show(4, sheet_, 10, 100);
  g_PictureList.ApplyPictureEffectToRange(4, 4, 24, 0, 0, 0, 0);  // invert
  Show(5, sheet_, 90, 100);
  g_PictureList.ApplyPictureEffectToRange(5, 5, 22, 200, 50, 0, 0);  // absolute hue, less saturation
  Show(6, sheet_, 170, 100);
  g_PictureList.ApplyPictureEffectToRange(6, 6, 2, 20, 10, 0, 0);  // offset
  Check("pulse_filters", 0xaabaf79c859e65bbull, 5);
}

// The geometry effects after a few frames: a zoom about a point, a breath at its peak, a
// rotation offset on a turned picture, an extra zoom, an angle offset and an opacity offset.
TEST_F(PictureGoldenTest, GeometryEffects) {
  Ground();
  Show(1, sheet_, 10, 10, 0, 255, 1, 1, 0, 0, 50);
  g_PictureList.ApplyPictureEffectToRange(1, 1, 4, 10, 10, 200, 0);  // back to full size about its corner
  Show(2, sprite_, 120, 40, 0, 255, 1, 1, 1);
  g_PictureList.ApplyPictureEffectToRange(2, 2, 7, 60, 20, 0, 4);  // breathing, at its peak after 4 frames
  Show(3, sheet_, 230, 50, 0, 255, 1, 1, 1, 0, 50, 450);
  g_PictureList.ApplyPictureEffectToRange(3, 3, 11, 40, 0, 0, 0);  // pushed along its own turned axis
  Show(4, sprite_, 10, 130);
  g_PictureList.ApplyPictureEffectToRange(4, 4, 12, 200, 50, 0, 0);  // wide and flat
  Show(5, sheet_, 170, 170, 0, 255, 1, 1, 1, 0, 60);
  g_PictureList.ApplyPictureEffectToRange(5, 5, 13, 300, 0, 0, 0);  // turned by 30 degrees
  Show(6, sheet_, 250, 140, 0, 255, 1, 1, 0, 0, 80);
  g_PictureList.ApplyPictureEffectToRange(6, 6, 14, -155, 0, 0, 0);  // faded to 100
  Check("geometry_effects", 0xedd39888ea8d2b6full, 4);
}

TEST_F(PictureGoldenTest, ToneAndFlashOverPictures) {
  Ground();
  Show(-5, sheet_, 20, 20);  // a lower picture takes the tone's darkening
  Show(5, sheet_, 120, 20);  // an upper one does not
  SetScreenTone(-100, 0, 60, 0);
  Frame();
  Frame();
  ZeRad::SetDrawTarget(-2);
  ZeRad::SetBlendMode(0, 255);
  ZeRad::ClearDrawTarget();
  g_PictureList.DrawPictureLayer(-2);
  g_PictureList.DrawPictureLayer(-1);
  g_ScreenState.ApplyScreenTone(true, false);
  g_ScreenState.ApplyScreenTone(false, true);
  g_PictureList.DrawPictureLayer(0);
  KeepGolden("picture_tone");
  // Picture -5 is drawn with red at 155 / 255; the additive pass lifts blue by 60.
  EXPECT_EQ(picture_test::ScreenHash(), 0x2577121bc324a0a7ull);
}

}  // namespace
