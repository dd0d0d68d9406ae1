// The library's own restarts against a fresh start, on each back end (this process's private
// Xvfb, Mesa's llvmpipe), one device per back end taking every path in turn: a device restore (on
// the software renderer its set-up run again), a window size change and back, full screen and
// back, and a screen-mode change and back. Before them every draw setter is given a value away
// from its default, and the whole draw state (the front end's settings, the software renderer's
// copies, each hardware back end's state record and constant buffers) is dumped with the scene
// drawn under it. A path that keeps the draw state must give back that dump, with nothing set
// again and with every setter given its value again right after the path (where a setter that
// returns early on an equal value is tried), and draw the scene the same pixel for pixel, also in
// the window through the flip; a path that starts graphics again must give back the fresh start's
// defaults and, once the game has set the scene up again, the same dump and picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/d3d_standin_support.h"
#include "fixtures/hardware_library.h"
#include "fixtures/model/model_builder.h"
#include "library/core/state_lines.h"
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
#include "library/graphics/shader.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/image_ops.h"
#include "library/model/model_system.h"
#include "library/system/draw_state_dump.h"
#include "library/system/library_init.h"
#include "library/window/window.h"

namespace {

using namespace ZeRad;

constexpr int kSceneWidth = 160, kSceneHeight = 120;

enum class RestartPath { DeviceRestore, WindowSize, FullScreenAndBack, ScreenMode };
constexpr RestartPath kPaths[] = {RestartPath::DeviceRestore, RestartPath::WindowSize, RestartPath::FullScreenAndBack,
                                  RestartPath::ScreenMode};

const char* PathName(RestartPath path) {
  static const char* const kNames[] = {"DeviceRestore", "WindowSize", "FullScreenAndBack", "ScreenMode"};
  return kNames[static_cast<int>(path)];
}

bool Restarts(RestartPath path) { return path == RestartPath::FullScreenAndBack || path == RestartPath::ScreenMode; }

// What the scene draws with: graphs, one of them filtered each frame, a font, a mask, a light and
// (on the hardware back ends) a lit model, which the camera, the light and the fog reach; all the
// game's own.
struct SceneAssets {
  int picture = -1;  // 8 x 8 stripes with two levels of alpha, drawn stretched (filter, addresses)
  int canvas = -1;   // the drawable graph the scene is drawn into
  int second = -1;   // a further render target and the lent depth buffer
  int filtered = -1; // the picture through a blur, made again each frame
  int blend = -1;    // the blend image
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

class RestartSceneTest : public plavo_test::HardwareLibraryTest, public ::testing::WithParamInterface<const char*> {
 protected:
  RestartSceneTest() : HardwareLibraryTest("restart-scene", kSceneWidth, kSceneHeight) {}
  std::string Graphics() const override { return GetParam(); }

  // The game's assets, made again after a path that ends them.
  static void MakeAssets(SceneAssets* a) {
    BASEIMAGE image{};
    ASSERT_EQ(CreateARGB8BaseImage(8, 8, &image), 0);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        SetBaseImagePixel(&image, x, y, x < 4 ? 255 : 0, y < 4 ? 255 : 64, 40, y < 6 ? 255 : 150);
    a->picture = CreateGraphFromBaseImage(&image, nullptr);
    FreeBaseImage(&image);
    ASSERT_GE(a->picture, 0);
    ASSERT_EQ(CreateXRGB8BaseImage(kSceneWidth, kSceneHeight, &image), 0);
    for (int y = 0; y < kSceneHeight; ++y)
      for (int x = 0; x < kSceneWidth; ++x) {
        const int level = 80 + x * 175 / kSceneWidth;
        SetBaseImagePixel(&image, x, y, level, level, level, 255);
      }
    a->blend = CreateGraphFromBaseImage(&image, nullptr);
    FreeBaseImage(&image);
    ASSERT_GE(a->blend, 0);
    a->canvas = CreateDrawableGraph(kSceneWidth, kSceneHeight, 0);
    ASSERT_GE(a->canvas, 0);
    a->second = CreateDrawableGraph(kSceneWidth, kSceneHeight, 0);
    ASSERT_GE(a->second, 0);
    a->filtered = CreateDrawableGraph(8, 8, 0);
    ASSERT_GE(a->filtered, 0);
    a->font = CreateFontToHandle("DejaVu Sans", 14, -1, DX_FONTTYPE_ANTIALIASING, -1, -1, 0, -1);
    ASSERT_GE(a->font, 0);
    // Reversed, the mask lets draws through where the layer holds ones: on the left three
    // quarters, the shape copying zeros over the right quarter.
    ASSERT_EQ(CreateXRGB8BaseImage(kSceneWidth / 4 - 10, kSceneHeight, &image), 0);
    FillBaseImage(&image, 0, 0, 0, 255);
    a->maskShape = Mask_CreateFromBaseImage(&image);
    FreeBaseImage(&image);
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
    ASSERT_EQ(FillMaskLayer(1), 0);
    ASSERT_EQ(StampMask(kSceneWidth * 3 / 4, 0, a.maskShape, 2), 0);
  }

  // Every draw setter, given a value away from its default.
  static void SetEverySetting(const SceneAssets& a) {
    ASSERT_EQ(SetDrawTarget(a.canvas), 0);
    if (GraphSystem.HardwareActive && GraphSystem.RenderTargetCount > 1) {
      ASSERT_EQ(SetShaderRenderTarget(1, a.second, 0, 0), 0);
    }
    SetCameraLookAtD({kSceneWidth / 2.0, kSceneHeight / 2.0, -150.0}, {kSceneWidth / 2.0, kSceneHeight / 2.0, 0.0},
                     {0.0, -1.0, 0.0});
    // The projection the look-at gave, a little wider, as the game's own matrix.
    MATRIX4_D projection = Camera.projection;
    projection.m[0][0] *= 0.95;
    projection.m[1][1] *= 0.95;
    SetCameraProjectionMatrixD(projection);
    SetCameraCentreOnScreenD(kSceneWidth / 2.0 + 3, kSceneHeight / 2.0 - 2);
    MATRIX4_D world{};
    for (int i = 0; i < 4; ++i) world.m[i][i] = 1.0;
    world.m[3][0] = 2.0;
    SetWorldMatrixD(world);
    MATRIX4 texture{};
    for (int i = 0; i < 4; ++i) texture.m[i][i] = i == 2 ? 0.5f : 1.0f;
    SetTextureTransform(1, texture, 0);
    ASSERT_EQ(SetDrawClipArea(4, 6, kSceneWidth - 10, kSceneHeight - 4), 0);
    ASSERT_EQ(SetDrawBrightness(255, 160, 0), 0);
    ASSERT_EQ(SetBlendMode(1, 200), 0);
    ASSERT_EQ(SetDrawFilterMode(1), 0);
    ASSERT_EQ(SetAlphaTestMode(5, 100), 0);  // greater than 100: the glyphs' faint edges go
    ASSERT_EQ(SetTextureAddressModes(1, 2, -1), 0);  // wrap across, mirror down, on every stage
    ASSERT_EQ(SetTextureAddressModes(2, 1, 3), 0);
    ASSERT_EQ(SetDrawAdditiveColor(20, 0, 40), 0);
    ASSERT_EQ(SetDrawBlendModifiers(1, 1), 0);
    ASSERT_EQ(SetDrawBlendParamAsAlpha(1), 0);
    ASSERT_EQ(SetDepthEnable3D(1), 0);
    ASSERT_EQ(SetDepthBufferGraph(a.second), 0);
    ASSERT_EQ(SetBlendImageGraph(a.blend, 1, 128, 200), 0);
    ASSERT_EQ(SetTransparentColor(255, 0, 255), 0);
    ASSERT_EQ(SetUseAlphaFile(0), 0);
    ASSERT_EQ(SetUsePaletteGraph(0), 0);
    ASSERT_EQ(SetUseTransColor(0), 0);
    ASSERT_EQ(EnableFog(1), 0);
    ASSERT_EQ(SetLightingEnable(1), 0);
    ASSERT_EQ(SetShaderTexture(2, a.picture), 0);
    ASSERT_EQ(SetMaskGraph(0, 2), 0);
    ASSERT_EQ(SetMaskReverse(1), 0);
    ASSERT_EQ(SetMaskEnabled(1), 0);
  }

  // The settings the canvas is shown with, each at its default again; SetEverySetting gives them
  // back.
  static void SetPlainSettings() {
    SetDrawTarget(kDrawTargetBackScreen);
    SetBlendMode(0, 255);
    SetDrawBrightness(255, 255, 255);
    SetMaskEnabled(0);
    SetDrawFilterMode(0);
    SetAlphaTestMode(-1, 0);
    SetTextureAddressModes(3, 3, -1);
    SetDrawAdditiveColor(0, 0, 0);
    SetDrawBlendModifiers(0, 0);
    SetDrawBlendParamAsAlpha(0);
    SetBlendImageGraph(-1, 0);
    SetTextureTransform(0, kIdentityMatrix, -1);
  }

  // The scene's draws under whatever is set, and its picture: the draw target's pixels.
  static std::vector<uint32_t> DrawTheScene(const SceneAssets& a) {
    ClearDrawTarget();
    DrawGraphStretched(10, 10, 74, 58, a.picture, 1);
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
  // Returns the window's client area as 0xRRGGBB once it shows `canvas` (the canvas's own
  // pixels), or the last picture read after half a minute: the present reaches the screen through
  // the X server, late on a loaded machine.
  std::vector<uint32_t> ShowTheCanvas(const SceneAssets& a, const std::vector<uint32_t>& canvas,
                                      const std::string& name) {
    SetPlainSettings();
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
        Display(), dir_ / (std::string(GetParam()) + "_" + name),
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

  static void RunThePath(RestartPath path) {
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
    KeepPicture(kSceneWidth, kSceneHeight, argb.data(), std::string(GetParam()) + "_" + name);
    if (differ == 0) return "";
    return name + ": " + std::to_string(differ) + " pixels differ within (" + std::to_string(left) + ", " +
           std::to_string(top) + ")-(" + std::to_string(right) + ", " + std::to_string(bottom) + ")" + first;
  }

  // The dump's lines that differ from `want`, as one text (empty when none does), the handles
  // `renamed` maps written as the ones they stand for.
  static std::string StateDifferences(const std::vector<std::string>& want, const std::vector<std::string>& ignored,
                                      const std::map<std::string, std::string>& renamed = {}) {
    std::vector<std::string> now = DumpDrawState();
    for (std::string& line : now) line = Renamed(line, renamed);
    std::string text;
    for (const std::string& line : DiffStateLines(want, now, ignored)) text += line + "\n";
    return text;
  }

  // The line with each whole number that `renamed` names replaced.
  static std::string Renamed(const std::string& line, const std::map<std::string, std::string>& renamed) {
    if (renamed.empty()) return line;
    std::string out;
    for (size_t i = 0; i < line.size();) {
      if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
        out += line[i++];
        continue;
      }
      size_t end = i;
      while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
      const std::string number = line.substr(i, end - i);
      const auto found = renamed.find(number);
      out += found != renamed.end() ? found->second : number;
      i = end;
    }
    return out;
  }

  // The handles of the assets made again after a start anew, each mapped to the first one's: a
  // handle carries a check value that counts on through the restart.
  static std::map<std::string, std::string> HandlesOf(const SceneAssets& again, const SceneAssets& first,
                                                      int firstDefaultLight) {
    std::map<std::string, std::string> renamed;
    const std::pair<int, int> pairs[] = {{again.picture, first.picture}, {again.canvas, first.canvas},
                                         {again.second, first.second},   {again.filtered, first.filtered},
                                         {again.blend, first.blend},     {again.light, first.light},
                                         {LightSystem.defaultLight, firstDefaultLight}};
    for (const auto& [now, before] : pairs) renamed[std::to_string(now)] = std::to_string(before);
    return renamed;
  }
};

// A dump that differs shows each line that does, once.
void ExpectSameState(const std::string& differences, const std::string& what) {
  EXPECT_TRUE(differences.empty()) << what << ": the draw state differs:\n" << differences;
}

// Right after a path that keeps the draw state, the front end's and the software renderer's
// records are compared but for the flags of what the next draw sends again. The hardware back
// ends' records hold what the last draw left there (its textures, shaders, blend state, sampler
// filters and the constants of the last model drawn; a new device none of it), which the next
// draw sets again: they are compared once the scene is drawn, field for field.
const std::vector<std::string> kSetByTheNextDraw = {
    "draw.changed",          "draw.Is2DMode",      "camera.WorldSent",     "camera.ViewSent",
    "camera.ProjectionSent", "camera.TextureTransformSent", "camera.State3DValid", "lights.lightsChanged",
    "lights.forceResend",    "material.changed",   "d3d11.",               "d3d9."};

// A start anew gives new light handles: their check values count on.
const std::vector<std::string> kNewChecks = {"lights.nextCheck", "light[0].check", "light[1].check"};

// What a start anew keeps of the session before, beside the new handles: the settings of graphs
// made later, which the reset leaves (the transparent colour and the three use flags); the
// software renderer's blend-image weights, which the next blend image with a border makes again;
// the light walk's record of the lights it gave the back end, which its next walk takes back. The
// back ends' records then hold what the start's own draws left there (the first start of a process
// probes the draw offsets, later ones do not) and what Direct3D 9's cache kept of the lights and
// the blend image: they are compared once the scene is set up and drawn again.
std::vector<std::string> KeptByAStartAnew() {
  std::vector<std::string> kept = kNewChecks;
  for (const char* prefix :
       {"graphCreate.TransColor", "graphCreate.NoAlphaFile", "graphCreate.NoPaletteGraph", "graphCreate.NoTransColor",
        "soft.blendImageWeight", "lights.enabledList", "lights.enabledCount", "lights.backendCount",
        "lights.highestBackendIndex", "material.changedByModel", "d3d11.", "d3d9."})
    kept.emplace_back(prefix);
  return kept;
}

TEST_P(RestartSceneTest, EveryPathKeepsOrStartsAgainTheWholeDrawState) {
  const std::vector<uint32_t> defaults = DrawTheDefaults();
  const std::vector<std::string> defaultState = DumpDrawState();
  const int firstDefaultLight = LightSystem.defaultLight;
  auto first = std::make_unique<SceneAssets>();
  ASSERT_NO_FATAL_FAILURE(MakeAssets(first.get()));
  ASSERT_NO_FATAL_FAILURE(SetEverySetting(*first));
  const std::vector<uint32_t> fresh = DrawTheScene(*first);
  const std::vector<std::string> freshState = DumpDrawState();
  ASSERT_EQ(Differences(fresh, fresh, "fresh"), "");
  ASSERT_EQ(Differences(fresh, ShowTheCanvas(*first, fresh, "fresh_shown"), "fresh_shown"), "")
      << "the window shows the canvas";
  // Back to the fresh start's state: every setting given back, the scene drawn under it.
  ASSERT_NO_FATAL_FAILURE(SetEverySetting(*first));
  DrawTheScene(*first);
  ExpectSameState(StateDifferences(freshState, {}), "the scene drawn again after the window showed it");

  // The paths that keep the draw state come first, with the first assets.
  SceneAssets* assets = first.get();
  std::unique_ptr<SceneAssets> again;
  for (const RestartPath path : kPaths) {
    SCOPED_TRACE(PathName(path));
    const std::string name = PathName(path);
    if (Restarts(path)) {
      // Graphics starting again takes the models with it; the game's own records go first.
      assets->DropModel();
      ASSERT_NO_FATAL_FAILURE(RunThePath(path));
      EXPECT_EQ(Differences(defaults, DrawTheDefaults(), name + "_defaults_after"), "") << "the fresh start's defaults";
      ExpectSameState(StateDifferences(defaultState, KeptByAStartAnew(),
                                       {{std::to_string(LightSystem.defaultLight), std::to_string(firstDefaultLight)}}),
                      name + ": the fresh start's draw state");
      again = std::make_unique<SceneAssets>();
      assets = again.get();
      ASSERT_NO_FATAL_FAILURE(MakeAssets(assets));
      const std::map<std::string, std::string> renamed = HandlesOf(*assets, *first, firstDefaultLight);
      ASSERT_NO_FATAL_FAILURE(SetEverySetting(*assets));
      EXPECT_EQ(Differences(fresh, DrawTheScene(*assets), name + "_set_up_again"), "");
      ExpectSameState(StateDifferences(freshState, kNewChecks, renamed), name + ": the scene set up again");
    } else {
      // Kept: drawn with nothing set again, and then, after the path once more, with every setter
      // given its value again first (a setter that returns early on an equal value must not leave
      // the value lost).
      for (const bool setAgain : {false, true}) {
        const std::string step = name + (setAgain ? "_set_again" : "_kept");
        ASSERT_NO_FATAL_FAILURE(RunThePath(path));
        if (setAgain) {
          ASSERT_NO_FATAL_FAILURE(SetEverySetting(*assets));
        }
        ExpectSameState(StateDifferences(freshState, kSetByTheNextDraw), step + ": right after the path");
        if (path == RestartPath::DeviceRestore) {
          ASSERT_NO_FATAL_FAILURE(DrawTheMask(*assets));
        }
        EXPECT_EQ(Differences(fresh, DrawTheScene(*assets), step), "") << step;
        ExpectSameState(StateDifferences(freshState, {}), step + ": once the scene is drawn");
      }
    }
    EXPECT_EQ(Differences(fresh, ShowTheCanvas(*assets, fresh, name + "_shown"), name + "_shown"), "")
        << "the window shows the canvas";
    ASSERT_NO_FATAL_FAILURE(SetEverySetting(*assets));
    DrawTheScene(*assets);
  }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, RestartSceneTest, ::testing::Values("d3d11", "d3d9", "software"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
