// The camera and light state on the software renderer: the default camera of a target, the
// world-to-screen projection and its inverse, the frustum test, and the light table's slots,
// handles and back-end numbering.
#include <gtest/gtest.h>

#include <vector>

#include "library/graphics/graphics_fixture.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shader.h"

namespace ZeRad {
namespace {

using CameraTest = GraphicsAloneTest;

TEST_F(CameraTest, DefaultCameraMapsTheTargetPlaneOntoPixels) {
  // h / 2 is an integer division before the tan 30 degrees distance.
  const float t = static_cast<float>(480 / 2) / 0.57735026f;
  EXPECT_NEAR(Camera.position.z, -t, 1e-3);
  EXPECT_NEAR(Camera.nearZ, t * 0.1, 1e-3);
  EXPECT_NEAR(Camera.farZ, t + 20000.0, 1e-3);
  EXPECT_DOUBLE_EQ(Camera.up.y, 1.0);
  // Points on the z = 0 plane land on their own pixel column; world y points up, so the row
  // counts from the bottom of the target.
  const struct { double x, y; } points[] = {{320, 240}, {0, 0}, {640, 480}, {100, 400}};
  for (const auto& p : points) {
    const VECTOR3_D s = ProjectWorldToScreenD(p.x, p.y, 0);
    EXPECT_NEAR(s.x, p.x, 1e-2) << p.x << "," << p.y;
    EXPECT_NEAR(s.y, 480 - p.y, 1e-2) << p.x << "," << p.y;
    const VECTOR3_D back = Graphics_Camera_ScreenToWorldD(s.x, s.y, s.z);
    EXPECT_NEAR(back.x, p.x, 1e-3);
    EXPECT_NEAR(back.y, p.y, 1e-3);
    EXPECT_NEAR(back.z, 0.0, 1e-3);
  }
}

TEST_F(CameraTest, LookAtStoresAnOrthogonalUnitUpVector) {
  SetCameraLookAtD(VECTOR3_D{0, 0, 0}, VECTOR3_D{0, 0, 10}, VECTOR3_D{0, 3, 3});
  EXPECT_EQ(Camera.CameraSet, 1);
  EXPECT_NEAR(Camera.up.x, 0.0, 1e-12);
  EXPECT_NEAR(Camera.up.y, 1.0, 1e-12);
  EXPECT_NEAR(Camera.up.z, 0.0, 1e-12);
  // The billboard matrix undoes the view's rotation and carries no translation.
  SetCameraLookAtD(VECTOR3_D{5, 6, 7}, VECTOR3_D{10, 6, 7}, VECTOR3_D{0, 1, 0});
  MATRIX4_D product;
  MultiplyMatrixDouble(&product, &Camera.billboard, &Camera.view);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0 : 0.0, 1e-12);
  EXPECT_EQ(Camera.billboard.m[3][0], 0.0);
}

TEST_F(CameraTest, SingularWorldToScreenGivesMinusOnes) {
  MATRIX4_D zero{};
  SetWorldMatrixD(zero);
  const VECTOR3_D v = Graphics_Camera_ScreenToWorldD(1, 2, 0.5);
  EXPECT_EQ(v.x, -1.0);
  EXPECT_EQ(v.y, -1.0);
  EXPECT_EQ(v.z, -1.0);
}

TEST_F(CameraTest, BoxOutsideViewNeedsOneCommonPlane) {
  auto box = [](float x, float y, float z, float size) {
    std::vector<VECTOR3> p;
    for (int i = 0; i < 8; ++i)
      p.push_back(VECTOR3{x + (i & 1) * size, y + ((i >> 1) & 1) * size, z + ((i >> 2) & 1) * size});
    return p;
  };
  EXPECT_EQ(Graphics_Camera_IsBoxOutsideView(box(300, 200, 0, 10).data()), 0);
  EXPECT_EQ(Graphics_Camera_IsBoxOutsideView(box(-5000, 200, 0, 10).data()), 1);  // left
  EXPECT_EQ(Graphics_Camera_IsBoxOutsideView(box(300, 200, -5000, 10).data()), 1);  // behind
  EXPECT_EQ(Graphics_Camera_IsBoxOutsideView(box(300, 200, 90000, 10).data()), 1);  // past far
  // One point inside wins even though the other seven are far outside.
  std::vector<VECTOR3> mixed = box(-90000, -90000, 90000, 1);
  mixed[3] = VECTOR3{320, 240, 0};
  EXPECT_EQ(Graphics_Camera_IsBoxOutsideView(mixed.data()), 0);
  // Points outside through different planes do not make the box outside.
  std::vector<VECTOR3> spread = box(300, 200, 0, 1);
  for (int i = 0; i < 4; ++i) spread[i] = VECTOR3{-5000, 240, 0};
  for (int i = 4; i < 8; ++i) spread[i] = VECTOR3{5000, 240, 0};
  EXPECT_EQ(Graphics_Camera_IsBoxOutsideView(spread.data()), 0);
}

TEST_F(CameraTest, LightHandlesCarryTypeCheckAndSlot) {
  const int light = CreateDirectionalLight(0, 0, 2);
  ASSERT_NE(light, -1);
  EXPECT_EQ((light >> 26) & 0x1F, 11);
  const LIGHT_RECORD* record = Graphics_Light_Get(light);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->block.type, 3);
  EXPECT_FLOAT_EQ(record->block.direction[2], 1.0f);
  EXPECT_FLOAT_EQ(record->block.ambient.r, 0.33f);
  EXPECT_FLOAT_EQ(record->block.range, 2000.0f);
  // A stale check value or a foreign type is not a light.
  EXPECT_EQ(DeleteLight(light ^ (1 << 18)), -1);
  EXPECT_EQ(DeleteLight(light & 0x3FFFF), -1);
  EXPECT_EQ(DeleteLight(light), 0);
  EXPECT_EQ(DeleteLight(light), -1);
  EXPECT_EQ(SetLightingEnable(0), 0);
  EXPECT_EQ(LightSystem.lightingDisabled, 1);
}

TEST_F(CameraTest, FillMarkDropsPastEmptySlots) {
  Graphics_Light_End();
  EXPECT_EQ(LightSystem.fillMark, 0);
  const int a = Graphics_Light_Create(), b = Graphics_Light_Create(), c = Graphics_Light_Create();
  EXPECT_EQ(LightSystem.fillMark, 3);
  DeleteLight(b);
  EXPECT_EQ(LightSystem.fillMark, 3);
  DeleteLight(c);
  EXPECT_EQ(LightSystem.fillMark, 1);
  DeleteLight(a);
  EXPECT_EQ(LightSystem.fillMark, 0);
  EXPECT_EQ(LightSystem.count, 0);
}

TEST_F(CameraTest, DeleteAllLightsKeepsTheDefaultLight) {
  const int defaultLight = LightSystem.defaultLight;
  ASSERT_NE(Graphics_Light_Get(defaultLight), nullptr);
  for (int i = 0; i < 5; ++i) Graphics_Light_Create();
  EXPECT_EQ(DeleteAllLights(), 0);
  EXPECT_EQ(LightSystem.count, 1);
  EXPECT_NE(Graphics_Light_Get(defaultLight), nullptr);
}

TEST_F(CameraTest, FullTableFailsThenReusesTheFirstFreeSlot) {
  std::vector<int> handles;
  while (LightSystem.count < kLightSlots) handles.push_back(Graphics_Light_Create());
  EXPECT_EQ(Graphics_Light_Create(), -1);
  DeleteLight(handles[10]);
  const int again = Graphics_Light_Create();
  ASSERT_NE(again, -1);
  EXPECT_EQ(again & 0x3FFFF, handles[10] & 0x3FFFF);
  EXPECT_EQ(DeleteLight(handles[10]), -1);  // the old handle's check value no longer matches
  Graphics_Light_End();
  EXPECT_EQ(LightSystem.count, 0);
}

TEST_F(CameraTest, ApplyNumbersDirectionalLightsFirstAndCapsTheEnabledList) {
  const int point = Graphics_Light_Create();
  Graphics_Light_Get(point)->block.type = 1;
  std::vector<int> lights;
  for (int i = 0; i < 299; ++i) lights.push_back(CreateDirectionalLight(0, 1, 0));
  EXPECT_EQ(Graphics_Light_ApplySettings(), 0);
  EXPECT_EQ(LightSystem.backendCount, 301);  // the default light, 299 directional, 1 point
  EXPECT_EQ(Graphics_Light_Get(LightSystem.defaultLight)->backendIndex, 0);
  EXPECT_EQ(Graphics_Light_Get(lights[298])->backendIndex, 299);
  EXPECT_EQ(Graphics_Light_Get(point)->backendIndex, 300);
  EXPECT_EQ(LightSystem.enabledCount, kMaxEnabledLights);
  EXPECT_EQ(LightSystem.lightsChanged, 0);
  // Switching lighting walks again but leaves every light's number and mark as they were.
  SetLightingEnable(1);
  EXPECT_EQ(LightSystem.lightsChanged, 1);
  Graphics_Light_ApplySettings();
  EXPECT_EQ(Graphics_Light_Get(point)->backendIndex, 300);
  // Deleting a directional light moves the point light down one number.
  DeleteLight(lights[0]);
  Graphics_Light_ApplySettings();
  EXPECT_EQ(Graphics_Light_Get(point)->backendIndex, 299);
}

// Without a device no shader can be made, so only "none" can be selected.
TEST_F(CameraTest, ShadersNeedADeviceAndSlotsCheckTheirHandles) {
  const unsigned char code[16] = {};
  EXPECT_EQ(CreatePixelShaderFromMem(code, sizeof code), -1);
  EXPECT_EQ(GetShaderModelVersion(), 0);
  EXPECT_EQ(SelectUserPixelShader(0x12345), -1);
  for (int none : {0, -5}) {
    EXPECT_EQ(SelectUserPixelShader(none), 0);
    EXPECT_EQ(SelectUserVertexShader(none), 0);
  }
  const int graph = CreateDrawableGraph(8, 8);
  ASSERT_NE(graph, -1);
  EXPECT_EQ(SetShaderTexture(16, graph), -1);
  EXPECT_EQ(SetShaderTexture(-1, graph), -1);
  EXPECT_EQ(SetShaderTexture(3, graph), 0);
  EXPECT_EQ(UserShaders.textures[3], graph);
  EXPECT_EQ(SetShaderTexture(4, 0x7FFF), -1);
  EXPECT_EQ(SetShaderTexture(3, -1), 0);
  EXPECT_EQ(UserShaders.textures[3], 0);
}

}  // namespace
}  // namespace ZeRad
