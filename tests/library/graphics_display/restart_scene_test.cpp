// The library's own restarts against a fresh start, on every back end that can take them (this
// process's private Xvfb, Mesa's llvmpipe): one scene drawn with every draw setting away from its
// default (brightness, blend mode and parameter, filter, draw area and draw target, camera, a
// light, fog, mask, a font, a graph filter, a lit model), before and after a device restore, a
// window size change and back, full screen and back, and a screen-mode change and back, compared
// pixel for pixel with the same scene drawn at the library's fresh start, and then shown in the
// window through the flip. A path that keeps the draw state must draw the scene the same without
// a setting given again, and with the same settings given again; a path that starts graphics
// again must give back the fresh start's defaults and draw the scene the same once the game has
// set it up again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/d3d_standin_support.h"
#include "fixtures/hardware_library.h"
#include "fixtures/model/model_builder.h"
#include "library/filter/graph_filter.h"
#include "library/font/font.h"
#include "library/font/font_record.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/light.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/image_ops.h"
#include "library/model/model_system.h"
#include "library/system/library_init.h"
#include "library/window/window.h"

namespace {

using namespace ZeRad;

constexpr int kSceneWidth = 160, kSceneHeight = 120;

enum class RestartPath { DeviceRestore, WindowSize, FullScreenAndBack, ScreenMode };

struct RestartCase {
  const char* graphics;
  RestartPath path;
};

std::string CaseName(const RestartCase& c) {
  static const char* const kPaths[] = {"DeviceRestore", "WindowSize", "FullScreenAndBack", "ScreenMode"};
  return std::string(c.graphics) + "_" + kPaths[static_cast<int>(c.path)];
}

// What the scene draws with: graphs, one of them filtered each frame, a font, a mask, a light and
// (on the hardware back ends) a lit model, which the camera, the light and the fog reach; all the
// game's own.
struct SceneAssets {
  int picture = -1;  // 8 x 8 stripes, drawn stretched (the filter shows)
  int canvas = -1;   // the drawable graph the scene is drawn into
  int filtered = -1; // the picture through a blur, made again each frame
  int font = -1;
  int maskShape = -1;
  int light = -1;
  std::unique_ptr<plavo_test::TestModel> model;
  // The model's buffers go before the records they are kept in.
  void DropModel() {
    if (model == nullptr) return;
    MV1_TerminateAllVertexBuffers();
    model.reset();
  }
  ~SceneAssets() { DropModel(); }
};

class RestartSceneTest : public plavo_test::HardwareLibraryTest,
                         public ::testing::WithParamInterface<RestartCase> {
 protected:
  RestartSceneTest() : HardwareLibraryTest("restart-scene", kSceneWidth, kSceneHeight) {}
  std::string Graphics() const override { return GetParam().graphics; }

  // The game's assets, made again after a path that ends them.
  static void MakeAssets(SceneAssets* a) {
    BASEIMAGE image{};
    ASSERT_EQ(CreateXRGB8BaseImage(8, 8, &image), 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) SetBaseImagePixel(&image, x, y, x < 4 ? 255 : 0, y < 4 ? 255 : 64, 40, 255);
    a->picture = CreateGraphFromBaseImage(&image, nullptr);
    FreeBaseImage(&image);
    ASSERT_GE(a->picture, 0);
    a->canvas = CreateDrawableGraph(kSceneWidth, kSceneHeight, 0);
    ASSERT_GE(a->canvas, 0);
    a->filtered = CreateDrawableGraph(8, 8, 0);
    ASSERT_GE(a->filtered, 0);
    a->font = CreateFontToHandle("DejaVu Sans", 14, -1, DX_FONTTYPE_ANTIALIASING, -1, -1, 0, -1);
    ASSERT_GE(a->font, 0);
    // The mask lets draws through on the left three quarters only: a layer of zeros with ones
    // copied over its right quarter, which block.
    BASEIMAGE shape{};
    ASSERT_EQ(CreateXRGB8BaseImage(kSceneWidth / 4, kSceneHeight, &shape), 0);
    FillBaseImage(&shape, 255, 255, 255, 255);
    a->maskShape = Mask_CreateFromBaseImage(&shape);
    FreeBaseImage(&shape);
    ASSERT_GE(a->maskShape, 0);
    ASSERT_EQ(CreateMaskLayer(), 0);
    ASSERT_NO_FATAL_FAILURE(DrawTheMask(*a));
    a->light = CreateDirectionalLight(0.6f, 0.0f, 0.8f);
    ASSERT_GE(a->light, 0);
    if (!GraphSystem.HardwareActive) return;
    plavo_test::TestModelRecipe recipe;
    // Seen from the camera below, it lies over (60, 70)-(110, 110) of the canvas.
    recipe.meshes.push_back(plavo_test::Square(37, 75, 109, 132, {1, 1, 1, 1}));
    a->model = std::make_unique<plavo_test::TestModel>();
    ASSERT_TRUE(a->model->Build(recipe));
    // Dim enough that neither light nor fog saturates a channel.
    a->model->model->material[0].ambient = {0.05f, 0.05f, 0.2f, 1};
    a->model->model->material[0].diffuse = {0.4f, 0.3f, 0.15f, 1};
    MV1_SetupAllVertexBuffers(0);
  }

  // The mask layer's contents. A device restore makes the layer again empty, still enabled, and
  // leaves them to the game to draw again.
  static void DrawTheMask(const SceneAssets& a) {
    ASSERT_EQ(FillMaskLayer(0), 0);
    ASSERT_EQ(StampMask(kSceneWidth * 3 / 4, 0, a.maskShape, 2), 0);
  }

  // Every setting the scene draws with, away from its default.
  static void SetTheScene(const SceneAssets& a) {
    ASSERT_EQ(SetDrawTarget(a.canvas), 0);
    SetCameraLookAtD({kSceneWidth / 2.0, kSceneHeight / 2.0, -150.0}, {kSceneWidth / 2.0, kSceneHeight / 2.0, 0.0},
                     {0.0, -1.0, 0.0});
    ASSERT_EQ(SetDrawClipArea(4, 6, kSceneWidth - 10, kSceneHeight - 4), 0);
    ASSERT_EQ(SetDrawBrightness(255, 160, 0), 0);
    ASSERT_EQ(SetBlendMode(1, 200), 0);
    ASSERT_EQ(SetDrawFilterMode(1), 0);
    ASSERT_EQ(EnableFog(1), 0);
    ASSERT_EQ(SetLightingEnable(1), 0);
    ASSERT_EQ(SetMaskEnabled(1), 0);
  }

  // The scene's draws under whatever is set, and its picture: the draw target's pixels.
  static std::vector<uint32_t> DrawTheScene(const SceneAssets& a) {
    ClearDrawTarget();
    DrawGraphStretched(10, 10, 74, 58, a.picture, 0);
    FillRectangle(12, 64, 70, 80, PackScreenColor(255, 255, 255));
    // The model's mask bracket stays open until the next 2D draw closes it.
    if (a.model != nullptr) MV1_DrawModelCore(a.model->model);
    DrawStringWithFont(12, 86, "Plavo", PackScreenColor(255, 255, 255), a.font, 0, 0);
    // Across the mask's edge.
    FillRectangle(84, 12, 156, 36, PackScreenColor(128, 255, 255));
    ApplyGraphFilterToGraph(a.picture, a.filtered, kFilterGauss, 8, 400);
    DrawGraphStretched(84, 40, 116, 62, a.filtered, 0);
    Graphics_Platform_FlushVertices(0);
    return plavo_test::ReadDrawTargetPixels(kSceneWidth, kSceneHeight);
  }

  // The canvas shown in the window: drawn plainly onto the back screen, which the flip presents.
  // Its draw settings are the scene's no more; SetTheScene gives them back. Returns the window's
  // client area as 0xRRGGBB once it shows `canvas` (the canvas's own pixels), or the last picture
  // read after half a minute: the present reaches the screen through the X server, late on a
  // loaded machine.
  std::vector<uint32_t> ShowTheCanvas(const SceneAssets& a, const std::vector<uint32_t>& canvas) {
    SetDrawTarget(kDrawTargetBackScreen);
    SetBlendMode(0, 255);
    SetDrawBrightness(255, 255, 255);
    SetMaskEnabled(0);
    SetDrawFilterMode(0);
    std::vector<uint32_t> shown;
    auto client = [&shown, &canvas](const plavo_test::ScreenPicture& shot) {
      POINT origin{0, 0};
      ClientToScreen(GetWindowHandle(), &origin);
      shown.assign(size_t(kSceneWidth) * kSceneHeight, 0xFFFFFFFFu);
      const int rows = int(shot.rgb.size() / 3) / shot.width;
      for (int y = 0; y < kSceneHeight; ++y)
        for (int x = 0; x < kSceneWidth; ++x) {
          const int sx = origin.x + x, sy = origin.y + y;
          if (sx < 0 || sy < 0 || sx >= shot.width || sy >= rows) continue;
          const std::array<int, 3> p = shot.At(sx, sy);
          shown[size_t(y) * kSceneWidth + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
        }
      return shown == canvas;
    };
    plavo_test::PresentUntilTheScreenShows(
        Display(), dir_ / CaseName(GetParam()),
        [&a] {
          ClearDrawTarget();
          DrawGraphAt(0, 0, a.canvas, 0);
          FlipScreen();
          PumpMessages();
        },
        client);
    return shown;
  }

  // A probe drawn with the defaults a fresh start gives: the back screen, nothing set.
  static std::vector<uint32_t> DrawTheDefaults() {
    SetDrawTarget(kDrawTargetBackScreen);
    ClearDrawTarget();
    FillRectangle(10, 10, 70, 50, PackScreenColor(200, 100, 50));
    DrawStringDefaultFont(10, 60, "Plavo", PackScreenColor(255, 255, 255), 0);
    Graphics_Platform_FlushVertices(0);
    return plavo_test::ReadDrawTargetPixels(kSceneWidth, kSceneHeight);
  }

  void RunThePath(RestartPath path) {
    switch (path) {
      case RestartPath::DeviceRestore:
        ASSERT_EQ(Graphics_Screen_RestoreSystem(), 0);
        break;
      case RestartPath::WindowSize:
        ASSERT_EQ(SetWindowScale(2.0, 2.0), 0);
        PumpMessages();
        ASSERT_EQ(FlipScreen(), 0);
        ASSERT_EQ(SetWindowScale(1.0, 1.0), 0);
        PumpMessages();
        break;
      case RestartPath::FullScreenAndBack:
        ASSERT_EQ(ChangeWindowMode(0), 0);
        PumpMessages();
        ASSERT_EQ(FlipScreen(), 0);
        ASSERT_EQ(ChangeWindowMode(1), 0);
        PumpMessages();
        break;
      case RestartPath::ScreenMode:
        ASSERT_EQ(SetScreenMode(kSceneWidth * 2, kSceneHeight * 2, 32, 60), 0);
        ASSERT_EQ(FlipScreen(), 0);
        ASSERT_EQ(SetScreenMode(kSceneWidth, kSceneHeight, 32, 60), 0);
        break;
    }
  }

  // Keeps the picture as NAME.png and says where it differs from `fresh`: empty when it does not.
  std::string Differences(const std::vector<uint32_t>& fresh, const std::vector<uint32_t>& got,
                          const std::string& name) {
    if (got.size() != fresh.size()) return name + ": the picture could not be read";
    std::vector<uint32_t> argb(got.size());
    int differ = 0, left = kSceneWidth, top = kSceneHeight, right = -1, bottom = -1;
    std::string first;
    for (size_t i = 0; i < got.size(); ++i) {
      argb[i] = 0xFF000000u | got[i];
      if (got[i] == fresh[i]) continue;
      const int x = int(i % kSceneWidth), y = int(i / kSceneWidth);
      if (differ++ == 0) {
        char text[80];
        std::snprintf(text, sizeof text, ", first at (%d, %d): %06x instead of %06x", x, y, got[i], fresh[i]);
        first = text;
      }
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
    KeepPicture(kSceneWidth, kSceneHeight, argb.data(), CaseName(GetParam()) + "_" + name);
    if (differ == 0) return "";
    return name + ": " + std::to_string(differ) + " pixels differ within (" + std::to_string(left) + ", " +
           std::to_string(top) + ")-(" + std::to_string(right) + ", " + std::to_string(bottom) + ")" + first;
  }
};

TEST_P(RestartSceneTest, TheNextDrawIsTheFreshStarts) {
  const RestartPath path = GetParam().path;
  const std::vector<uint32_t> defaults = DrawTheDefaults();
  SceneAssets assets;
  ASSERT_NO_FATAL_FAILURE(MakeAssets(&assets));
  ASSERT_NO_FATAL_FAILURE(SetTheScene(assets));
  const std::vector<uint32_t> fresh = DrawTheScene(assets);
  ASSERT_EQ(Differences(fresh, fresh, "fresh"), "");
  ASSERT_EQ(Differences(fresh, ShowTheCanvas(assets, fresh), "fresh_shown"), "") << "the window shows the canvas";
  ASSERT_NO_FATAL_FAILURE(SetTheScene(assets));

  const bool restarts = path == RestartPath::FullScreenAndBack || path == RestartPath::ScreenMode;
  // Graphics starting again takes the models with it; the game's own records go first.
  if (restarts) assets.DropModel();
  ASSERT_NO_FATAL_FAILURE(RunThePath(path));
  if (restarts) {
    EXPECT_EQ(Differences(defaults, DrawTheDefaults(), "defaults_after"), "") << "the fresh start's defaults";
    SceneAssets again;
    ASSERT_NO_FATAL_FAILURE(MakeAssets(&again));
    ASSERT_NO_FATAL_FAILURE(SetTheScene(again));
    EXPECT_EQ(Differences(fresh, DrawTheScene(again), "set_up_again"), "");
    EXPECT_EQ(Differences(fresh, ShowTheCanvas(again, fresh), "shown"), "") << "the window shows the canvas";
    return;
  }
  if (path == RestartPath::DeviceRestore) ASSERT_NO_FATAL_FAILURE(DrawTheMask(assets));
  EXPECT_EQ(Differences(fresh, DrawTheScene(assets), "kept"), "") << "drawn with the settings kept";
  EXPECT_EQ(Differences(fresh, ShowTheCanvas(assets, fresh), "shown"), "") << "the window shows the canvas";
  ASSERT_NO_FATAL_FAILURE(SetTheScene(assets));
  EXPECT_EQ(Differences(fresh, DrawTheScene(assets), "set_again"), "") << "drawn with the same settings given again";
}

INSTANTIATE_TEST_SUITE_P(
    Paths, RestartSceneTest,
    ::testing::Values(RestartCase{"d3d11", RestartPath::DeviceRestore}, RestartCase{"d3d9", RestartPath::DeviceRestore},
                      RestartCase{"d3d11", RestartPath::WindowSize}, RestartCase{"d3d9", RestartPath::WindowSize},
                      RestartCase{"software", RestartPath::WindowSize},
                      RestartCase{"d3d11", RestartPath::FullScreenAndBack},
                      RestartCase{"d3d9", RestartPath::FullScreenAndBack},
                      RestartCase{"software", RestartPath::FullScreenAndBack},
                      RestartCase{"d3d11", RestartPath::ScreenMode}, RestartCase{"d3d9", RestartPath::ScreenMode},
                      RestartCase{"software", RestartPath::ScreenMode}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return CaseName(info.param); });

}  // namespace
