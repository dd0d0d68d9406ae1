// Shadow maps on both hardware back ends (this process's private Xvfb, Mesa's llvmpipe): a model
// drawn into a map from the light leaves its depth there, and a lit model drawn with the map in
// a slot is dark where the map holds something nearer to the light.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/hardware_library.h"
#include "fixtures/model/model_builder.h"
#include "library/core/handle_manager.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/light.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/shadow_map.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/model/model_system.h"

namespace {

using namespace ZeRad;
using plavo_test::Square;
using plavo_test::TestMesh;
using plavo_test::TestModel;
using plavo_test::TestModelRecipe;

constexpr int kShadowViewWidth = 320, kShadowViewHeight = 240;

class ShadowMapTest : public plavo_test::HardwareLibraryTest, public ::testing::WithParamInterface<const char*> {
 protected:
  ShadowMapTest() : HardwareLibraryTest(std::string("shadow-map-") + GetParam(), kShadowViewWidth, kShadowViewHeight) {}
  std::string Graphics() const override { return GetParam(); }

  void SetUp() override {
    HardwareLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SetDrawTarget(kDrawTargetBackScreen);
    SetCameraLookAtD({kShadowViewWidth / 2.0, kShadowViewHeight / 2.0, -300.0}, {kShadowViewWidth / 2.0, kShadowViewHeight / 2.0, 0.0}, {0.0, -1.0, 0.0});
  }

  // A model of one white square, lit without ambient, at depth z.
  static bool BuildSquare(TestModel& t, float x0, float y0, float x1, float y1, float z) {
    TestMesh mesh = Square(x0, y0, x1, y1, {1, 1, 1, 1});
    for (VECTOR3& p : mesh.positions) p.z = z;
    TestModelRecipe recipe;
    recipe.meshes.push_back(mesh);
    if (!t.Build(recipe)) return false;
    t.model->material[0].ambient = {0, 0, 0, 0};
    t.model->material[0].diffuse = {0.8f, 0.8f, 0.8f, 1};
    return true;
  }

  // The ground and, 100 units in front of it, the occluder, with their buffers.
  static void BuildScene(TestModel& ground, TestModel& occluder) {
    ASSERT_TRUE(BuildSquare(ground, -40, -40, 360, 280, 0));
    ASSERT_TRUE(BuildSquare(occluder, 130, 90, 190, 150, -100));
    MV1_SetupAllVertexBuffers(0);
  }

  // The map as large as the view, its light looking as the camera does.
  static void AimMap(SHADOWMAPHANDLEDATA* info) {
    info->width = kShadowViewWidth;
    info->height = kShadowViewHeight;
    info->lightView = Camera.viewF;
    info->lightProjection = Camera.projectionF;
    MultiplyMatrix(&info->lightViewProjection, &info->lightView, &info->lightProjection);
  }

  static uint32_t Pixel(int x, int y) { return static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFF; }

  void SaveScreen(const std::string& name) {
    BASEIMAGE shot{};
    CreateXRGB8BaseImage(kShadowViewWidth, kShadowViewHeight, &shot);
    const std::vector<uint32_t> screen = plavo_test::ReadDrawTargetPixels(kShadowViewWidth, kShadowViewHeight);
    for (int y = 0; y < kShadowViewHeight && !screen.empty(); ++y)
      for (int x = 0; x < kShadowViewWidth; ++x) {
        const uint32_t got = screen[size_t(y) * kShadowViewWidth + x];
        SetBaseImagePixel(&shot, x, y, (got >> 16) & 255, (got >> 8) & 255, got & 255, 255);
      }
    KeepPicture(shot, name);
    FreeBaseImage(&shot);
  }
};

// The light looks as the camera does; an occluder 100 units in front of the ground is drawn only
// into the map, so the ground is dark exactly where the occluder would cover it on screen.
TEST_P(ShadowMapTest, AnOccluderDrawnIntoTheMapShadowsTheLitGround) {
  SetLightingEnable(1);
  TestModel ground, occluder;
  ASSERT_NO_FATAL_FAILURE(BuildScene(ground, occluder));

  const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  SHADOWMAPHANDLEDATA* info = Graphics_ShadowMap_GetInfo(map);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Graphics_ShadowMap_BeginDraw(map), -1) << "a map without a size";
  AimMap(info);

  ASSERT_EQ(Graphics_ShadowMap_BeginDraw(map), 0);
  EXPECT_EQ(GetDrawTarget(), map);
  EXPECT_EQ(DrawSettings.DrawingShadowMap, 1);
  EXPECT_EQ(MV1_DrawModelCore(occluder.model), 0);
  ASSERT_EQ(Graphics_ShadowMap_EndDraw(info), 0);
  EXPECT_EQ(GetDrawTarget(), kDrawTargetBackScreen);
  EXPECT_EQ(DrawSettings.DrawingShadowMap, 0);

  // Without the map in a slot the ground is lit all over.
  ClearDrawTarget();
  EXPECT_EQ(MV1_DrawModelCore(ground.model), 0);
  Graphics_Platform_FlushVertices(0);
  SaveScreen(std::string(GetParam()) + "_without_map");
  const uint32_t lit = Pixel(60, 60);
  EXPECT_GT(lit & 0xFF, 80u);
  EXPECT_EQ(Pixel(160, 120), lit);

  ASSERT_EQ(Graphics_ShadowMap_SetSlot(0, map), 0);
  EXPECT_EQ(ShadowMapSlots.count, 1);
  ClearDrawTarget();
  EXPECT_EQ(MV1_DrawModelCore(ground.model), 0);
  Graphics_Platform_FlushVertices(0);
  SaveScreen(std::string(GetParam()) + "_with_map");
  // The occluder's corners on screen bound the shadow.
  const VECTOR3_D a = ProjectWorldToScreenD(130, 90, -100), b = ProjectWorldToScreenD(190, 150, -100);
  const int left = static_cast<int>(std::min(a.x, b.x)), top = static_cast<int>(std::min(a.y, b.y));
  const int right = static_cast<int>(std::max(a.x, b.x)), bottom = static_cast<int>(std::max(a.y, b.y));
  ASSERT_LT(left + 10, right);
  ASSERT_LT(top + 10, bottom);
  EXPECT_EQ(Pixel(160, 120), 0u) << "behind the occluder the light is held back";
  EXPECT_EQ(Pixel(left + 3, top + 3), 0u);
  EXPECT_EQ(Pixel(right - 3, bottom - 3), 0u);
  EXPECT_EQ(Pixel(left - 3, 120), lit) << "beside the occluder";
  EXPECT_EQ(Pixel(right + 3, 120), lit);
  EXPECT_EQ(Pixel(160, top - 3), lit);
  EXPECT_EQ(Pixel(60, 60), lit);

  ASSERT_EQ(Graphics_ShadowMap_SetSlot(0, 0), 0);
  EXPECT_EQ(ShadowMapSlots.count, 0);
  ClearDrawTarget();
  EXPECT_EQ(MV1_DrawModelCore(ground.model), 0);
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(Pixel(160, 120), lit) << "the slot emptied again";
  EXPECT_EQ(Handle_Release(map), 0);
}

// After a device restore the map keeps its slot, its size and its light; its textures are made
// again empty, and once the game has drawn the map again, as it does each frame, the shadowed
// ground is the one of before the restore, pixel for pixel.
TEST_P(ShadowMapTest, AShadowDrawnAgainAfterADeviceRestoreIsTheSame) {
  SetLightingEnable(1);
  TestModel ground, occluder;
  ASSERT_NO_FATAL_FAILURE(BuildScene(ground, occluder));
  const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  SHADOWMAPHANDLEDATA* info = Graphics_ShadowMap_GetInfo(map);
  ASSERT_NE(info, nullptr);
  AimMap(info);
  ASSERT_EQ(Graphics_ShadowMap_SetSlot(0, map), 0);
  auto frame = [&] {
    EXPECT_EQ(Graphics_ShadowMap_BeginDraw(map), 0);
    EXPECT_EQ(MV1_DrawModelCore(occluder.model), 0);
    EXPECT_EQ(Graphics_ShadowMap_EndDraw(info), 0);
    ClearDrawTarget();
    EXPECT_EQ(MV1_DrawModelCore(ground.model), 0);
    Graphics_Platform_FlushVertices(0);
    return plavo_test::ReadDrawTargetPixels(kShadowViewWidth, kShadowViewHeight);
  };
  const std::vector<uint32_t> before = frame();
  SaveScreen(std::string(GetParam()) + "_before_restore");
  ASSERT_EQ(Pixel(160, 120), 0u) << "the occluder's shadow";
  ASSERT_EQ(Graphics_Screen_RestoreSystem(), 0);
  EXPECT_EQ(ShadowMapSlots.count, 1);
  const std::vector<uint32_t> after = frame();
  SaveScreen(std::string(GetParam()) + "_after_restore");
  ASSERT_EQ(after.size(), before.size());
  int differ = 0;
  for (size_t i = 0; i < after.size(); ++i) differ += after[i] != before[i] ? 1 : 0;
  EXPECT_EQ(differ, 0) << "pixels that differ from before the restore";
  ASSERT_EQ(Graphics_ShadowMap_SetSlot(0, 0), 0);
  EXPECT_EQ(Handle_Release(map), 0);
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, ShadowMapTest, ::testing::Values("d3d11", "d3d9"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
