// The filter front end: refused calls, clipping of the rectangles, the down-scale's sizes and
// in-place clearing, failures reported instead of half-written images, the back screen as
// destination, the hardware hand-off, and the values the design lists for single pixels.
#include <gtest/gtest.h>

#include <functional>

#include "filter_test_support.h"
#include "library/filter/filter_hardware.h"
#include "library/filter/graph_filter.h"
#include "library/graphics/draw_shape.h"
#include "library/image/color_pack.h"
#include "library/image/image_memory.h"

namespace ZeRad {
namespace {

using namespace filter_test;

// A graph whose pixel (x, y) is (x, y, x + y, 255) as blue, green, red, alpha.
int CoordinateGraph(int w, int h) {
  // Blue is the column and green the row, so a shifted or swapped pixel shows up in a comparison;
  // with sides up to 256 no two pixels are alike. Only the red sum can pass 255 and is wrapped:
  // column 200 in row 100 gives 300 & 0xFF = 44.
  Image img{w, h, std::vector<uint32_t>(size_t(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.at(x, y) = Pack({x, y, (x + y) & 0xFF, 255});
  const int g = MakeGraph(kArgb, w, h);
  Upload(g, img);
  return g;
}

// The pixel is a packed alpha, red, green, blue word, so 0x80C08040 means alpha 0x80, red 0xC0,
// green 0x80 and blue 0x40.
int FilledGraph(int w, int h, uint32_t pixel) {
  const int g = MakeGraph(kArgb, w, h);
  Upload(g, Image{w, h, std::vector<uint32_t>(size_t(w) * h, pixel)});
  return g;
}

// The result that the tests expect of filter type 6: each colour becomes 255 minus itself and
// alpha is kept. Px lists blue first, then green, red and alpha.
Px Inverted(uint32_t v) {
  const Px p = Unpack(v);
  return {255 - p.b, 255 - p.g, 255 - p.r, p.a};
}

using FilterTest = GraphicsAloneTest;

TEST_F(FilterTest, RefusedCallsLeaveTheGraphAlone) {
  const int g = CoordinateGraph(20, 20), other = CoordinateGraph(20, 20);
  const Image before = Read(g);
  EXPECT_EQ(ApplyGraphFilter(g, 29), -1);
  EXPECT_EQ(ApplyGraphFilter(g, -1), -1);
  EXPECT_EQ(ApplyGraphFilter(123456, 6), -1);
  EXPECT_EQ(ApplyGraphFilterRect(g, g, 10, 10, 10, 20, 0, 0, 6), -1);  // empty as given
  EXPECT_EQ(ApplyGraphFilterRect(g, 99999, 0, 0, 5, 5, 0, 0, 6), -1);
  // The dispatch call takes the second graph and the blend type directly. Here blend type 34 is
  // refused although every handle is good; the next call has an accepted type but a second graph
  // that does not exist.
  EXPECT_EQ(GraphFilter_Dispatch(1, g, other, g, 255, 34, 0, 0, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(GraphFilter_Dispatch(1, g, 424242, g, 255, 2, 0, 0, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0), -1);
  // A rectangle that clipping empties is no error, and changes nothing.
  EXPECT_EQ(ApplyGraphFilterRect(g, g, 30, 30, 40, 40, 0, 0, 6), 0);
  // The source rectangle is good, but it would land on columns 25 to 29 of a graph 20 wide, so the
  // destination side alone empties it and the call still returns 0.
  EXPECT_EQ(ApplyGraphFilterRect(g, g, 0, 0, 5, 5, 25, 0, 6), 0);
  // Parameters the filter refuses are reported, not passed off as a filtered image.
  EXPECT_EQ(ApplyGraphFilter(g, 3, 3, 100, 0), -1);
  // The hardware-only types do nothing in software.
  EXPECT_EQ(ApplyGraphFilter(g, 17, 40, 40), 0);
  EXPECT_EQ(ApplyGraphFilter(g, 18, 40, 40), 0);
  EXPECT_EQ(ApplyGraphFilter(g, 19, other, 1.0, 2.0, 3.0, 4.0, 0, 1.0), 0);
  EXPECT_EQ(ApplyGraphFilter(g, 20, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0), 0);
  // One snapshot taken before the first call covers them all, so a write by any refused, emptied
  // or software-ignored call above fails here.
  EXPECT_EQ(Read(g).pixels, before.pixels);
}

TEST_F(FilterTest, NegativeStartsMoveTheOtherRectangle) {
  const int src = CoordinateGraph(20, 10);
  const Image s = Read(src);
  // Its alpha is 0x11, while the inverted source pixels keep alpha 255, so an untouched pixel can
  // never pass for a filtered one.
  const uint32_t fill = 0x11223344u;
  {
    // x1 = -5: the rectangle starts at column 0 and the destination moves 5 right.
    const int dst = FilledGraph(20, 10, fill);
    // The rectangle runs from column -5 to 8. Cutting it at 0 leaves source columns 0 to 7, which
    // land on columns 5 to 12: destination column 5 holds source column 0 and column 12 holds
    // source column 7.
    ASSERT_EQ(ApplyGraphFilterRect(src, dst, -5, 0, 8, 10, 0, 0, 6), 0);
    const Image d = Read(dst);
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(Unpack(d.at(x, 3)), x >= 5 && x < 13 ? Inverted(s.at(x - 5, 3)) : Unpack(fill)) << x;
    ReleaseHandle(dst);
  }
  {
    // destX = -5: the first 5 source columns are skipped, the rest lands from column 0.
    const int dst = FilledGraph(20, 10, fill);
    // Of the 8 source columns, 5 fall left of the destination, so columns 5 to 7 land on 0 to 2
    // and the fill stays from column 3 on.
    ASSERT_EQ(ApplyGraphFilterRect(src, dst, 0, 0, 8, 10, -5, 0, 6), 0);
    const Image d = Read(dst);
    for (int x = 0; x < 20; ++x)
      EXPECT_EQ(Unpack(d.at(x, 3)), x < 3 ? Inverted(s.at(x + 5, 3)) : Unpack(fill)) << x;
    ReleaseHandle(dst);
  }
  {
    // A destination smaller than the rectangle takes the part that fits.
    const int dst = FilledGraph(6, 4, fill);
    // Source (2, 1) goes to (3, 2), so each source position is one less than its destination in
    // both directions. Only columns 3 to 5 and rows 2 and 3 exist in the 6 x 4 graph; its last
    // pixel (5, 3) takes source (4, 2).
    ASSERT_EQ(ApplyGraphFilterRect(src, dst, 2, 1, 20, 10, 3, 2, 6), 0);
    const Image d = Read(dst);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x)
        EXPECT_EQ(Unpack(d.at(x, y)), x >= 3 && y >= 2 ? Inverted(s.at(x - 1, y - 1)) : Unpack(fill));
    ReleaseHandle(dst);
  }
}

TEST_F(FilterTest, SubGraphsFilterOnlyTheirOwnPixels) {
  const int parent = CoordinateGraph(24, 16);
  const Image before = Read(parent);
  // The sub-graph shows columns 5 to 14 and rows 3 to 10 of the parent. Filtering through it
  // changes the parent's own pixels, which is why the results are read from the parent.
  const int sub = CreateSubGraph(5, 3, 10, 8, parent);
  ASSERT_GE(sub, 0);
  ASSERT_EQ(ApplyGraphFilter(sub, 6), 0);
  // A rectangle of the sub-graph into another part of it.
  ASSERT_EQ(ApplyGraphFilterRect(sub, sub, 0, 0, 2, 2, 8, 6, 6), 0);
  const Image after = Read(parent);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) {
      const bool inside = x >= 5 && x < 15 && y >= 3 && y < 11;
      Px want = inside ? Inverted(before.at(x, y)) : Unpack(before.at(x, y));
      // Sub-graph (8, 6) is parent (13, 9) and its source (0, 0) is parent (5, 3), hence the
      // offsets 8 and 6. The first call had already inverted that source, so the second one brings
      // the original colour back.
      if (x >= 13 && x < 15 && y >= 9 && y < 11) want = Unpack(before.at(x - 8, y - 6));  // inverted twice
      EXPECT_EQ(Unpack(after.at(x, y)), want) << x << "," << y;
    }
}

TEST_F(FilterTest, BlendKeepsInsideTheSecondGraph) {
  const int src = CoordinateGraph(20, 10), second = FilledGraph(7, 4, 0xFF000000u);
  const int dst = FilledGraph(20, 10, 0x11223344u);
  // Normal at full ratio over an opaque black second graph of 7 x 4: only that part is blended.
  ASSERT_EQ(GraphFilter_Dispatch(1, src, second, dst, 255, 0, 0, 0, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  const Image d = Read(dst), s = Read(src);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      if (x < 7 && y < 4) {
        const Px p = Unpack(s.at(x, y));
        // At ratio 255 the weight of the second graph is 255 * 256 = 65280 of 65536, not quite the
        // whole. The remaining 256 parts of a source colour are lost in the shift: 19 * 256 >> 16
        // is 0, so black is expected.
        auto mix = [](int c) { return (c * 65536 + (0 - c) * 255 * 256) >> 16; };
        EXPECT_EQ(Unpack(d.at(x, y)), (Px{mix(p.b), mix(p.g), mix(p.r), 255}));
      } else {
        // The source and the rectangle cover these pixels, but the second graph does not, so the
        // destination keeps its fill instead of getting the plain source.
        EXPECT_EQ(d.at(x, y), 0x11223344u);
      }
    }
}

TEST_F(FilterTest, DownScaleSizesAndInPlaceClearing) {
  // The factor as given, the reduced width it gives on a 64-pixel rectangle.
  for (auto [factor, reduced] : {std::pair{0, 32}, {-1, 32}, {2, 32}, {3, 16}, {4, 16}, {5, 8}, {100, 8}}) {
    // The destination is a separate graph with a fill of alpha 1, which the opaque source cannot
    // produce, so the fill marks where the reduced image stops.
    const int src = CoordinateGraph(64, 64), dst = FilledGraph(64, 64, 0x01020304u);
    ASSERT_EQ(ApplyGraphFilterToGraph(src, dst, 2, factor), 0);
    const Image d = Read(dst);
    // The last reduced column must be written and the one after it must not, which pins the width
    // exactly. Factors up to 2 divide by 2, 3 and 4 divide by 4, and anything larger by 8.
    EXPECT_NE(d.at(reduced - 1, 0), 0x01020304u) << factor;
    EXPECT_EQ(d.at(reduced, 0), 0x01020304u) << factor;
    ReleaseHandle(src);
    ReleaseHandle(dst);
  }
  const int g = CoordinateGraph(64, 64);
  const Image before = Read(g);
  // In place, the reduced image takes the top left 32 x 32 and the rest of the graph is cleared to
  // zero, alpha included. With a separate destination, as above, the remainder is left as it was.
  ASSERT_EQ(ApplyGraphFilter(g, 2, 2), 0);
  const Image after = Read(g);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      if (x < 32 && y < 32) {
        // Blue depends only on the column, so the four averaged pixels have two blues, each twice,
        // and two diagonal pixels are enough to get the sum. At x = 3 the blues are 6, 7, 6, 7: 26
        // >> 2 gives 6, rounded down.
        const Px a = Unpack(before.at(2 * x, 2 * y)), b = Unpack(before.at(2 * x + 1, 2 * y + 1));
        EXPECT_EQ(Unpack(after.at(x, y)).b, (2 * a.b + 2 * b.b) >> 2);
      } else {
        ASSERT_EQ(after.at(x, y), 0u) << x << "," << y;
      }
    }
  // Narrower than the divisor: nothing written.
  const int narrow = CoordinateGraph(7, 16);
  const Image n0 = Read(narrow);
  // 7 / 8 leaves no column, though 16 / 8 would leave two rows. The call still succeeds, and the
  // clearing that follows an in-place reduction must not happen either.
  EXPECT_EQ(ApplyGraphFilter(narrow, 2, 8), 0);
  EXPECT_EQ(Read(narrow).pixels, n0.pixels);
}

TEST_F(FilterTest, FailuresAreReportedAndWriteNothing) {
  // The width of 21 is neither 64, 32 nor 16, so this UV graph fits none of the accepted sizes,
  // although its height of 32 is half the source's.
  const int g = CoordinateGraph(64, 64), uv = CoordinateGraph(21, 32), other = CoordinateGraph(64, 64);
  const Image before = Read(g);
  // The UV graph of types 14 and 16 must be the source's size, half or a quarter of it.
  EXPECT_EQ(ApplyGraphFilter(g, 14, uv), -1);
  // No memory for the copies.
  ImageMem_SetLimitForTesting(64 * 64 * 4 - 1);
  // A 64 x 64 copy at 4 bytes a pixel needs 16384 bytes and the limit is one byte less. The
  // in-place calls cover invert, HSB, down-scale and Gauss; the last one goes through the
  // two-graph path.
  for (auto apply : std::vector<std::function<int()>>{
           [&] { return ApplyGraphFilter(g, 6); }, [&] { return ApplyGraphFilter(g, 5, 0, 30, 0, 0); },
           [&] { return ApplyGraphFilter(g, 2, 2); }, [&] { return ApplyGraphFilter(g, 1, 8, 100); },
           [&] { return GraphFilter_Dispatch(1, g, other, g, 255, 2, 0, 0, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0); }}) {
    // This check does not stop the test when it fails, so the memory limit below is put back in
    // either case.
    EXPECT_EQ(apply(), -1);
  }
  // The limit is lifted before the graph is read back, so neither that read nor a later test runs
  // under it.
  ImageMem_SetLimitForTesting(kBaseImageMaxBytes);
  EXPECT_EQ(Read(g).pixels, before.pixels);
}

TEST_F(FilterTest, BackScreenTakesAPlainCopyAndTheBlendModeStays) {
  FillRectangle(0, 0, 640, 480, PackScreenColor(10, 20, 30));
  // A mode and parameter set on purpose before the call: the filtered image must be copied as if
  // no blending were on, and both values must be found again afterwards.
  SetBlendMode(2, 77);
  const int g = FilledGraph(8, 6, 0x80C08040u);
  // The rectangle would reach column 643 of a screen 640 wide, so only its first four columns are
  // drawn. The source alpha of 0x80 would show in the result if the copy were blended.
  ASSERT_EQ(ApplyGraphFilterRect(g, kBackScreen, 0, 0, 8, 6, 636, 100, 6), 0);
  int mode = 0, param = 0;
  GetBlendMode(&mode, &param);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(param, 77);
  // The view starts at screen (630, 99), so view position (6, 1) is screen (636, 100), the first
  // drawn pixel. The two positions read after it are its neighbours to the left and above, which
  // keep the ground colour.
  const RECT rect{630, 99, 640, 107};
  BASEIMAGE view{};
  ASSERT_EQ(Graphics_Screen_LockToBaseImage(&rect, &view, kBackScreen, 0, 0, 1, 0), 0);
  int r, gr, b, a;
  GetBaseImagePixel(&view, 6, 1, &r, &gr, &b, &a);  // (636, 100): the inverted pixel, not blended
  EXPECT_EQ((Px{b, gr, r, 0}), (Px{255 - 0x40, 255 - 0x80, 255 - 0xC0, 0}));
  GetBaseImagePixel(&view, 5, 1, &r, &gr, &b, &a);
  EXPECT_EQ((Px{b, gr, r, 0}), (Px{30, 20, 10, 0}));
  GetBaseImagePixel(&view, 6, 0, &r, &gr, &b, &a);
  EXPECT_EQ((Px{b, gr, r, 0}), (Px{30, 20, 10, 0}));
  Graphics_Screen_UnlockBaseImage();
}

// The result is drawn onto the back screen like any other draw: the clip area and the draw
// target hold for it.
TEST_F(FilterTest, BackScreenResultObeysTheClipAreaAndTheDrawTarget) {
  FillRectangle(0, 0, 640, 480, PackScreenColor(10, 20, 30));
  const int g = FilledGraph(8, 6, 0xFFC08040u);
  const Px inverted{255 - 0x40, 255 - 0x80, 255 - 0xC0, 0}, ground{30, 20, 10, 0};
  // The right and bottom bounds are exclusive. The 8 x 6 result at (632, 100) is cut to columns
  // 632 to 635 and rows 100 to 102, and the checks below sit on both sides of each of these edges.
  ASSERT_EQ(SetDrawClipArea(0, 0, 636, 103), 0);
  ASSERT_EQ(ApplyGraphFilterRect(g, kBackScreen, 0, 0, 8, 6, 632, 100, 6), 0);
  ASSERT_EQ(SetDrawClipArea(0, 0, 640, 480), 0);
  const RECT rect{630, 99, 640, 107};
  BASEIMAGE view{};
  ASSERT_EQ(Graphics_Screen_LockToBaseImage(&rect, &view, kBackScreen, 0, 0, 1, 0), 0);
  // Takes screen positions and subtracts the corner of the locked rectangle. Alpha is set to 0 as
  // in the expected values, so only colours are compared. It may be used only while the view is
  // locked.
  auto at = [&](int x, int y) {
    int r, gr, b, a;
    GetBaseImagePixel(&view, x - 630, y - 99, &r, &gr, &b, &a);
    return Px{b, gr, r, 0};
  };
  EXPECT_EQ(at(632, 100), inverted);
  EXPECT_EQ(at(635, 102), inverted);
  EXPECT_EQ(at(636, 100), ground);  // right of the clip area
  EXPECT_EQ(at(632, 103), ground);  // below it
  Graphics_Screen_UnlockBaseImage();

  // With a drawable graph as the draw target the result lands there, not on the screen.
  const int canvas = CreateDrawableGraph(16, 16, 0);
  ASSERT_NE(canvas, -1);
  ASSERT_EQ(SetDrawTarget(canvas), 0);
  FillRectangle(0, 0, 16, 16, PackScreenColor(1, 2, 3));
  ASSERT_EQ(ApplyGraphFilterRect(g, kBackScreen, 0, 0, 8, 6, 4, 4, 6), 0);
  // The target goes back to the screen before anything is checked, so the screen pixel read below
  // shows whether the draw also reached it.
  ASSERT_EQ(SetDrawTarget(kBackScreen), 0);
  const Image drawn = Read(canvas);
  // Blue is enough to tell the cases apart: the filtered pixel has 255 - 0x40 = 191 and the canvas
  // ground has 3. Column 3 lies just left of the drawn part.
  EXPECT_EQ((Unpack(drawn.at(4, 4)).b), inverted.b);
  EXPECT_EQ((Unpack(drawn.at(3, 4)).b), 3);
  const RECT corner{4, 4, 5, 5};
  ASSERT_EQ(Graphics_Screen_LockToBaseImage(&corner, &view, kBackScreen, 0, 0, 1, 0), 0);
  int r, gr, b, a;
  GetBaseImagePixel(&view, 0, 0, &r, &gr, &b, &a);
  EXPECT_EQ((Px{b, gr, r, 0}), ground);
  Graphics_Screen_UnlockBaseImage();
}

TEST_F(FilterTest, BrightClipWithoutFillKeepsTheDestination) {
  const int src = FilledGraph(4, 1, 0xFF101010u), dst = FilledGraph(4, 1, 0x7F336699u);
  // Against the threshold of 128, 0x10 and 0x00 are darker and are clipped, while 0xF0 and 0x90
  // (144) pass and are copied. With no fill a clipped pixel leaves the destination as it is, its
  // alpha of 0x7F included.
  Upload(src, Image{4, 1, {0xFF101010u, 0xFFF0F0F0u, 0x00000000u, 0xFF909090u}});
  ASSERT_EQ(ApplyGraphFilterToGraph(src, dst, 3, 2, 128, 0), 0);  // clip the darker ones
  EXPECT_EQ(Read(dst).pixels, (std::vector<uint32_t>{0x7F336699u, 0xFFF0F0F0u, 0x7F336699u, 0xFF909090u}));
}

TEST_F(FilterTest, ShaderTableAndHardwareHandOff) {
  // This pointer refers to the live table, so the reset, the lookup graph made by the level filter
  // and its later removal can all be seen through it.
  int32_t* table = GraphFilter_ShaderTable();
  table[5] = 7;
  table[637] = 9;
  EXPECT_EQ(ResetFilterShaderTable(), 0);
  EXPECT_TRUE(std::all_of(table, table + kFilterShaderTableSize, [](int32_t v) { return v == -1; }));

  // With programmable shaders the filters hand over to the back end's registered functions
  // before touching any pixel. Level readies its lookup graph.
  const int g = CoordinateGraph(16, 16);
  const Image before = Read(g);
  // Static because the recorder's entries are lambdas without captures, which can use a static
  // local but no ordinary one. It outlives a run of the test, hence the clearing.
  static std::vector<std::string> calls;
  calls.clear();
  GRAPHFILTER_BACKEND recorder{};
  // The back end decides how many passes follow: two for Gauss, one for the others. The front end
  // then calls the filter's function once for each pass.
  recorder.begin = [](GRAPHFILTER_REQUEST* r, const GRAPHFILTER_PARAM*) {
    r->passCount = r->type == kFilterGauss ? 2 : 1;
    r->workFlag = 0;
    return 0;
  };
  recorder.beginPass = [](GRAPHFILTER_REQUEST* r, int*, int* output) {
    *output = r->destination;
    return 0;
  };
  recorder.end = [] { return 0; };
  recorder.finish = [](GRAPHFILTER_REQUEST*, int, int) { return 0; };
  recorder.invert = [](GRAPHFILTER_REQUEST*, int pma) {
    calls.push_back("invert " + std::to_string(pma));
    return 0;
  };
  recorder.gauss = [](GRAPHFILTER_REQUEST* r, int width, float, const float* weights) {
    calls.push_back("gauss " + std::to_string(width) + " pass " + std::to_string(r->passIndex) +
                    (weights != nullptr ? " weights" : ""));
    return 0;
  };
  // Level has no function here: the back end draws nothing and the call succeeds.
  GraphFilter_RegisterBackend(Graphics_BackendSelector, &recorder);
  // The recorder is a local variable, so both the flag and the registration must be undone before
  // the test returns. The checks in between do not end the test on failure, so the reset is
  // reached.
  GraphSystem.ProgrammableShaders = 1;
  EXPECT_EQ(ApplyGraphFilter(g, 6), 0);
  EXPECT_EQ(ApplyGraphFilter(g, 1, 16, 300), 0);
  EXPECT_EQ(ApplyGraphFilter(g, 7, 0, 255, 200, 0, 255), 0);
  GraphSystem.ProgrammableShaders = 0;
  GraphFilter_RegisterBackend(Graphics_BackendSelector, nullptr);
  // Gauss appears twice, with pass numbers 0 and 1, because begin asked for two passes. Level
  // leaves no entry, having no function here.
  EXPECT_EQ(calls, (std::vector<std::string>{"invert 0", "gauss 16 pass 0 weights",
                                             "gauss 16 pass 1 weights"}));
  // The recorder draws nothing, so unchanged pixels show that the software filters did not run as
  // well.
  EXPECT_EQ(Read(g).pixels, before.pixels);
  const int lookup = table[27];
  ASSERT_GE(lookup, 0);
  const Image curve = Read(lookup);
  ASSERT_EQ(curve.width, 256);
  // The gamma argument of 200 stands for 2.0, so the curve takes the square root: 64 / 255 is
  // about 0.251, its root about 0.501, and 255 times that is cut to 127.
  EXPECT_EQ(Unpack(curve.at(64, 0)).r, int(std::pow(64 / 255.0, 1 / 2.0) * 255));
  ReleaseHandle(lookup);
  EXPECT_EQ(table[27], -1);  // the handle manager forgets the deleted lookup graph
}

// The single-pixel values the design lists.
TEST_F(FilterTest, ListedPixelValues) {
  struct Case {
    const char* name;
    uint32_t in;
    std::function<int(int)> apply;
    uint32_t want;
  };
  const uint32_t red = PackScreenColor(255, 0, 0);
  // The wanted values pin the rounding as well as the effect. White often ends at 0xFE rather than
  // 0xFF, and interpolating 100 at alpha 128 gives 100 * 255 / 128 = 199 (0xC7), rounded down. The
  // two clip cases sit just below and just above the threshold: 127 is filled, 129 kept.
  const Case cases[] = {
      {"mono white", 0xFFFFFFFFu, [](int g) { return ApplyGraphFilter(g, 0, 0, 0); }, 0xFFFEFEFEu},
      {"clip red fill", 0xFF7F7F7Fu, [&](int g) { return ApplyGraphFilter(g, 3, 2, 128, 1, int(red), 255); }, 0xFFFF0000u},
      {"clip red keeps", 0xFF818181u, [&](int g) { return ApplyGraphFilter(g, 3, 2, 128, 1, int(red), 255); }, 0xFF818181u},
      {"scale white", 0xFFFFFFFFu, [](int g) { return ApplyGraphFilter(g, 4, 0, 255); }, 0xFFFEFEFEu},
      {"scale yellow", 0xFFFFFF00u, [](int g) { return ApplyGraphFilter(g, 4, 0, 252); }, 0xFFFFFF00u},
      {"scale 100 100", 0xFF6A6A6Au, [](int g) { return ApplyGraphFilter(g, 4, 100, 100); }, 0xFF000000u | 0x010101u * 0xFE},
      {"hsb zero", 0xFFC86432u, [](int g) { return ApplyGraphFilter(g, 5, 0, 0, 0, 0); }, 0xFFC66331u},
      {"hsb zero white", 0xFFFFFFFFu, [](int g) { return ApplyGraphFilter(g, 5, 0, 0, 0, 0); }, 0xFFFEFEFEu},
      {"hsb zero black", 0xFF000000u, [](int g) { return ApplyGraphFilter(g, 5, 0, 0, 0, 0); }, 0xFF000000u},
      {"hsb bright", 0xFF123456u, [](int g) { return ApplyGraphFilter(g, 5, 0, 0, 0, 255); }, 0xFFFEFEFEu},
      {"hsb dark", 0xFF123456u, [](int g) { return ApplyGraphFilter(g, 5, 0, 0, 0, -255); }, 0xFF000000u},
      {"hsb red to green", 0xFFFF0000u, [](int g) { return ApplyGraphFilter(g, 5, 0, 120, 0, 0); }, 0xFF00FD00u},
      {"hsb grey stays", 0xFF777777u, [](int g) { return ApplyGraphFilter(g, 5, 1, 200, 100, 0); }, 0xFF777777u},
      {"level identity", 0xFFFF00FFu, [](int g) { return ApplyGraphFilter(g, 7, 0, 255, 100, 0, 255); }, 0xFFFE00FEu},
      {"level reversed output", 0xFFFF8040u, [](int g) { return ApplyGraphFilter(g, 7, 0, 255, 100, 255, 0); }, 0xFF000000u},
      {"two colour 0", 0x10203040u, [&](int g) { return ApplyGraphFilter(g, 8, 0, 0, 10, int(red), 200); }, 0xC8FF0000u},
      {"replace alpha differs", 0x80FFFFFFu, [](int g) { return ApplyGraphFilter(g, 10, 255, 255, 255, 255, 1, 2, 3, 4); }, 0x80FFFFFFu},
      {"premultiply white", 0xFFFFFFFFu, [](int g) { return ApplyGraphFilter(g, 11); }, 0xFFFEFEFEu},
      {"interpolate", 0x80643219u, [](int g) { return ApplyGraphFilter(g, 12); }, 0x80C76331u},
      {"interpolate clear", 0x00643219u, [](int g) { return ApplyGraphFilter(g, 12); }, 0x00000000u},
  };
  for (const Case& c : cases) {
    const int g = FilledGraph(3, 2, c.in);
    ASSERT_EQ(c.apply(g), 0) << c.name;
    EXPECT_EQ(Read(g).at(1, 1), c.want) << c.name << " got " << std::hex << Read(g).at(1, 1);
    ReleaseHandle(g);
  }
  // Hue 360 and hue 0 agree for the absolute kind.
  const int a = CoordinateGraph(16, 16), b = CoordinateGraph(16, 16);
  ApplyGraphFilter(a, 5, 1, 360, 40, 10);
  ApplyGraphFilter(b, 5, 1, 0, 40, 10);
  EXPECT_EQ(Read(a).pixels, Read(b).pixels);
}

TEST_F(FilterTest, GradientMapEntriesAndWhite) {
  const int map = MakeGraph(kArgb, 1, 1);
  // With a single entry in the map, every brightness must read that entry, and its alpha replaces
  // the source's as well.
  Upload(map, Image{1, 1, {0x80123456u}});
  const int g = CoordinateGraph(8, 8);
  ASSERT_EQ(ApplyGraphFilter(g, 9, map, 0), 0);
  EXPECT_EQ(Read(g).pixels, std::vector<uint32_t>(64, 0x80123456u));
  EXPECT_EQ(ApplyGraphFilter(g, 9, 777777, 0), -1);  // not a graph
  Image ramp{256, 1, std::vector<uint32_t>(256)};
  // Each entry holds its own index in blue, so a mapped pixel tells which entry was read. White
  // reads entry 254, not 255.
  for (int i = 0; i < 256; ++i) ramp.at(i, 0) = 0xFF000000u | uint32_t(i);
  const int rampGraph = MakeGraph(kArgb, 256, 1);
  Upload(rampGraph, ramp);
  const int white = FilledGraph(2, 2, 0xFFFFFFFFu);
  ASSERT_EQ(ApplyGraphFilter(white, 9, rampGraph, 0), 0);
  EXPECT_EQ(Read(white).at(0, 0), 0xFF0000FEu);
}

TEST_F(FilterTest, GaussWeightsAndUniformWhite) {
  const int g = FilledGraph(20, 20, 0xFFFFFFFFu);
  ASSERT_EQ(ApplyGraphFilter(g, 1, 8, 100), 0);
  // The weights checked below, the middle one once and the others on both sides, sum to 26152 + 2
  // * 19691 = 65534, just short of 65536. Rounding down over two passes takes 255 to 254 and then
  // 253, in alpha too. The border pixels must not come out darker.
  EXPECT_EQ(Read(g).pixels, std::vector<uint32_t>(400, 0xFDFDFDFDu));
  auto integer = [](int j) { return int(GraphFilter_GetGaussWeights().weights[j] * 65536.0f); };
  EXPECT_EQ((std::vector<int>{integer(0), integer(1), integer(2), integer(3)}),
            (std::vector<int>{26152, 15862, 3539, 290}));
  // Widths are raised to a supported size: 9 and 16 give 16, while 17 and 1000 give 32. The first
  // six weights are the same for both sizes.
  for (int width : {9, 16, 17, 1000}) {
    ASSERT_EQ(ApplyGraphFilter(g, 1, width, 100), 0);
    EXPECT_EQ(GraphFilter_GetGaussWeights().width, width <= 16 ? 16 : 32);
    EXPECT_EQ((std::vector<int>{integer(0), integer(1), integer(2), integer(3), integer(4), integer(5)}),
              (std::vector<int>{26145, 15857, 3538, 290, 8, 0}));
  }
  for (int width : {0, 1}) {
    ASSERT_EQ(ApplyGraphFilter(g, 1, width, 100), 0);
    EXPECT_EQ(GraphFilter_GetGaussWeights().width, 8);
  }
  // The same strength and width compute the weights once; a step of 1 in strength recomputes.
  const uint32_t count = GraphFilter_GetGaussWeights().computeCount;
  ApplyGraphFilter(g, 1, 8, 100);
  EXPECT_EQ(GraphFilter_GetGaussWeights().computeCount, count);
  ApplyGraphFilter(g, 1, 8, 101);
  EXPECT_EQ(GraphFilter_GetGaussWeights().computeCount, count + 1);
}

TEST_F(FilterTest, ShadowMapBlurNeedsAShadowMap) {
  const int g = CoordinateGraph(4, 4);
  // An ordinary colour graph is a valid handle but no shadow map, so the call must refuse it.
  EXPECT_EQ(GraphFilter_ShadowMapGauss(g, 8, 100), -1);
}

}  // namespace
}  // namespace ZeRad
