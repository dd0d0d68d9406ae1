// The model system without a device: the handle life cycle, the inherited draw state and the
// semi-transparency decision, the CPU skinning and vertex writing against plain references, the
// shader choice arithmetic, the Live2D core binding and the framework classes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include <btBulletDynamicsCommon.h>

#include "fixtures/model/model_builder.h"
#include "library/core/async_load.h"
#include "library/core/threads.h"
#include "library/system/library_init.h"
#include "library/core/message_pump.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/light_tables.h"
#include "library/model/live2d_core.h"
#include "library/model/model_d3d11.h"
#include "library/model/model_d3d9.h"
#include "library/model/model_d3d11_shader_tables.h"
#include "library/model/model_d3d9_shader_tables.h"
#include "library/model/model_system.h"
#include "library/model/model_vertex_source.h"
#include "platform/win32/module_loader.h"

namespace {

namespace fs = std::filesystem;
using namespace ZeRad;
using plavo_test::Square;
using plavo_test::TestModel;
using plavo_test::TestModelRecipe;
using plavo_test::TestShape;

std::string ReadLog() {
  std::ifstream in("Log.txt", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The library runs in software mode here: the model types are registered by hand so that the
// records' life cycle can be followed.
class ModelRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Handle_RegisterType(HANDLETYPE_MODELBASE, sizeof(MODELBASE_HANDLE_DATA), 32768, nullptr, MV1_ReleaseModelBase,
                        nullptr, u"ModelBase");
    Handle_RegisterType(HANDLETYPE_MODEL, sizeof(MODEL_HANDLE_DATA), 32768, nullptr, MV1_ReleaseModel, nullptr,
                        u"Model");
    MV1Man.initialised = 1;
  }
  void TearDown() override {
    Handle_ReleaseAll(HANDLETYPE_MODEL, nullptr);
    Handle_ReleaseAll(HANDLETYPE_MODELBASE, nullptr);
    Handle_UnregisterType(HANDLETYPE_MODEL);
    Handle_UnregisterType(HANDLETYPE_MODELBASE);
    MV1Man.initialised = 0;
  }
};

TEST_F(ModelRecordsTest, ABaseOutlivesItsHandleUntilEveryModelIsReleased) {
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  MODEL_HANDLE_DATA* second = t.AddModel();
  const int secondHandle = second->head.handle;
  EXPECT_EQ(t.base->refCount, 3);
  EXPECT_EQ(Handle_Release(t.baseHandle), 0);
  EXPECT_NE(MV1_GetModelBase(t.baseHandle), nullptr);
  // Releasing the handle again (as deleting every base does) takes no model's reference.
  EXPECT_EQ(MV1_DeleteAllModelBases(), 0);
  EXPECT_EQ(t.base->refCount, 2);
  EXPECT_EQ(Handle_Release(t.modelHandle), 0);
  EXPECT_NE(MV1_GetModelBase(t.baseHandle), nullptr);
  EXPECT_EQ(t.base->instanceNum, 1);
  EXPECT_EQ(t.base->firstInstance, second);
  EXPECT_EQ(Handle_Release(secondHandle), 0);
  EXPECT_EQ(MV1_GetModelBase(t.baseHandle), nullptr);
}

TEST_F(ModelRecordsTest, PendingDrawSlotAndInvalidArguments) {
  EXPECT_EQ(MV1_FlushPendingDraw(), 0);
  EXPECT_EQ(MV1_DecideMeshSemiTransparent(-1, 0), -1);
  EXPECT_EQ(MV1_FreeCachedBlocks(-1, -1, -1), -1);
  EXPECT_EQ(MV1_ReleaseAttachmentSlot(12345, 0), -1);
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  EXPECT_EQ(MV1_DecideMeshSemiTransparent(t.modelHandle, 1), -1);
  EXPECT_EQ(MV1_FreeCachedBlocks(t.modelHandle, 1, -1), -1);
  EXPECT_EQ(MV1_FreeCachedBuffers(t.modelHandle, -1, 1, 1, 0), 0);
  // A chained list of blocks goes whole.
  void* second = MemAlloc(16, "test", 1);
  *static_cast<void**>(second) = nullptr;
  void* first = MemAlloc(16, "test", 1);
  *static_cast<void**>(first) = second;
  t.model->mesh[0].cachedBlocks = first;
  EXPECT_EQ(MV1_FreeCachedBlocks(t.modelHandle, -1, 0), 0);
  EXPECT_EQ(t.model->mesh[0].cachedBlocks, nullptr);
}

TEST_F(ModelRecordsTest, DrawStateCombinesOwnAndInheritedValues) {
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  MODEL_FRAME& frame = t.model->frame[0];
  MODEL_MESH& mesh = t.model->mesh[0];
  t.model->drawMaterial.opacityRate = 0.5f;
  t.model->drawMaterial.useColorScale = 1;
  t.model->drawMaterial.diffuseScale = {0.5f, 1, 1, 1};
  frame.own.useColorScale = 1;
  frame.own.diffuseScale = {0.5f, 0.25f, 1, 1};
  mesh.own.opacityRate = 0.5f;
  mesh.own.visible = 1;
  MV1_ChangeSet(frame.drawChange);
  EXPECT_TRUE(MV1_ChangeIsSet(mesh.drawChange));
  MV1_UpdateMeshDrawState(&frame, nullptr);
  EXPECT_FALSE(MV1_ChangeIsSet(frame.drawChange));
  EXPECT_FLOAT_EQ(frame.effective.diffuseScale.r, 0.25f);  // both scale: the product
  EXPECT_FLOAT_EQ(frame.effective.diffuseScale.g, 0.25f);
  EXPECT_FLOAT_EQ(mesh.effective.diffuseScale.r, 0.25f);   // only the parent scales: its values
  EXPECT_FLOAT_EQ(mesh.effective.opacityRate, 0.25f);
  frame.own.visible = 0;
  MV1_ChangeSet(frame.drawChange);
  MV1_UpdateMeshDrawState(nullptr, &mesh);
  EXPECT_EQ(mesh.effective.visible, 0);
}

TEST_F(ModelRecordsTest, SemiTransparencyDecision) {
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  MODEL_MESH& mesh = t.model->mesh[0];
  struct Case {
    const char* what;
    int blend, param, meshBlend;
    float alpha, opacity;
    int expected;
  } cases[] = {
      {"alpha blend, full parameter, opaque colour", 1, 255, -1, 1.0f, 1.0f, 0},
      {"another blend mode", 2, 255, -1, 1.0f, 1.0f, 1},
      {"the mesh's own blend mode counts first", 1, 255, 0, 1.0f, 1.0f, 1},
      {"a lower blend parameter", 1, 254, -1, 1.0f, 1.0f, 1},
      {"translucent diffuse", 1, 255, -1, 0.99f, 1.0f, 1},
      {"lower opacity", 1, 255, -1, 1.0f, 0.5f, 1},
  };
  for (const Case& c : cases) {
    mesh.material->drawBlendMode = c.blend;
    mesh.material->drawBlendParam = c.param;
    mesh.drawBlendMode = c.meshBlend;
    mesh.material->diffuse.a = c.alpha;
    mesh.effective.opacityRate = c.opacity;
    mesh.semiTransDecided = 0;
    EXPECT_EQ(MV1_DecideMeshSemiTransparent(t.modelHandle, 0), c.expected) << c.what;
  }
  // The answer is kept until the draw state changes.
  mesh.material->drawBlendMode = 2;
  EXPECT_EQ(MV1_DecideMeshSemiTransparent(t.modelHandle, 0), 1);
  mesh.material->drawBlendMode = 1;
  EXPECT_EQ(MV1_DecideMeshSemiTransparent(t.modelHandle, 0), 1);
}

// ---- CPU skinning and vertices ----

MATRIX3X4 RandomPose(std::mt19937& random) {
  std::uniform_real_distribution<float> angle(-3.1f, 3.1f), offset(-5.0f, 5.0f), scale(0.5f, 2.0f);
  const float a = angle(random), b = angle(random), s = scale(random);
  MATRIX3X4 m{};
  // A rotation about z then x, scaled, with a translation; rows are the columns of the 4x4.
  const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const float r[3][3] = {{ca, -sa * cb, sa * sb}, {sa, ca * cb, -ca * sb}, {0, sb, cb}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.m[i][j] = r[i][j] * s;
    m.m[i][3] = offset(random);
  }
  return m;
}

VECTOR3 Apply(const MATRIX3X4& m, const VECTOR3& p, float w) {
  return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3] * w,
          m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3] * w,
          m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3] * w};
}

TEST(ModelSkinningTest, FreeBoneVerticesMatchBlendedBoneTransformsOnRandomPoses) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f), weight(0.0f, 1.0f);
  for (int round = 0; round < 200; ++round) {
    MATRIX3X4_D bones[6]{};
    MATRIX3X4_D* table[6];
    for (int b = 0; b < 6; ++b) {
      *reinterpret_cast<MATRIX3X4*>(&bones[b]) = RandomPose(random);
      table[b] = &bones[b];
    }
    const int pairs = 1 + round % 5;
    uint8_t record[32 + 8 * 5] = {};
    const VECTOR3 p{coordinate(random), coordinate(random), coordinate(random)};
    const VECTOR3 n{coordinate(random), coordinate(random), coordinate(random)};
    std::memcpy(record, &p, 12);
    std::memcpy(record + 16, &n, 12);
    std::vector<std::pair<int, float>> used;
    float total = 0;
    for (int k = 0; k < pairs; ++k) {
      const int bone = static_cast<int>(random() % 6);
      // Some pairs weigh nothing; the rest share one.
      float w = (random() % 4 == 0) ? 0.0f : weight(random);
      if (k == pairs - 1) w = std::max(0.0f, 1.0f - total);
      total += w;
      std::memcpy(record + 32 + 8 * k, &bone, 4);
      std::memcpy(record + 36 + 8 * k, &w, 4);
      used.push_back({bone, w});
    }
    float outP[3], outN[3];
    MV1_D3D11_SkinVertex(record, pairs, table, 6, 0, &p.x, outP, outN);
    VECTOR3 refP{0, 0, 0}, refN{0, 0, 0};
    const bool single = used[0].second == 1.0f;
    for (size_t k = 0; k < (single ? 1 : used.size()); ++k) {
      const MATRIX3X4& m = *reinterpret_cast<MATRIX3X4*>(&bones[used[k].first]);
      const VECTOR3 a = Apply(m, p, 1.0f), b = Apply(m, n, 0.0f);
      refP = {refP.x + a.x * used[k].second, refP.y + a.y * used[k].second, refP.z + a.z * used[k].second};
      refN = {refN.x + b.x * used[k].second, refN.y + b.y * used[k].second, refN.z + b.z * used[k].second};
    }
    EXPECT_NEAR(outP[0], refP.x, 1e-3f);
    EXPECT_NEAR(outP[1], refP.y, 1e-3f);
    EXPECT_NEAR(outP[2], refP.z, 1e-3f);
    EXPECT_NEAR(outN[0], refN.x, 1e-3f);
    EXPECT_NEAR(outN[1], refN.y, 1e-3f);
    EXPECT_NEAR(outN[2], refN.z, 1e-3f);
  }
}

TEST(ModelSkinningTest, AFullFirstWeightIgnoresTheOtherPairsAndBoneMinusOneEndsTheList) {
  MATRIX3X4_D bones[2]{};
  MATRIX3X4_D* table[2] = {&bones[0], &bones[1]};
  for (int b = 0; b < 2; ++b) {
    auto& m = *reinterpret_cast<MATRIX3X4*>(&bones[b]);
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    m.m[0][3] = 10.0f * (b + 1);
  }
  uint8_t record[56] = {};
  const float p[3] = {1, 2, 3};
  std::memcpy(record, p, 12);
  auto pair = [&](int k, int bone, float w) {
    std::memcpy(record + 32 + 8 * k, &bone, 4);
    std::memcpy(record + 36 + 8 * k, &w, 4);
  };
  pair(0, 0, 1.0f);
  pair(1, 1, 1.0f);
  float outP[3], outN[3];
  MV1_D3D11_SkinVertex(record, 3, table, 2, 0, p, outP, outN);
  EXPECT_FLOAT_EQ(outP[0], 11.0f);
  pair(0, 0, 0.5f);
  pair(1, -1, 0.0f);
  pair(2, 1, 0.5f);  // after the end of the list
  MV1_D3D11_SkinVertex(record, 3, table, 2, 0, p, outP, outN);
  EXPECT_FLOAT_EQ(outP[0], 5.5f);
}

TEST(ModelVertexTest, LayoutSizesColoursAndBlendIndexBytes) {
  struct Size {
    int tangent, cls, bytes;
  } sizes[] = {{0, 0, 64}, {1, 0, 88}, {0, 1, 84}, {1, 1, 108}, {0, 2, 104}, {1, 2, 128}, {0, 3, 64}};
  for (const Size& s : sizes) EXPECT_EQ(MV1_D3D11_GetVertexSize(s.tangent, s.cls), s.bytes);
  uint8_t out[128] = {};
  const float pos[3] = {1, 2, 3}, normal[3] = {0, 0, 1}, uv[2] = {0.25f, 0.75f}, weights[4] = {1, 0, 0, 0};
  const uint8_t slots[4] = {static_cast<uint8_t>(100 * 3), 0, 0, 0};
  uint8_t* end = MV1_D3D11_WriteVertex(out, pos, normal, 0x11223344u, 0xAABBCCDDu, uv, nullptr, nullptr, nullptr,
                                       slots, weights, nullptr, nullptr);
  EXPECT_EQ(end - out, 84);
  // Source words are (blue, green, red, alpha) in memory; the vertex holds red, green, blue, alpha.
  EXPECT_EQ(out[24], 0x22);
  EXPECT_EQ(out[25], 0x33);
  EXPECT_EQ(out[26], 0x44);
  EXPECT_EQ(out[27], 0x11);
  float tex1[4];
  std::memcpy(tex1, out + 48, 16);
  EXPECT_EQ(tex1[0], 0.0f);
  EXPECT_EQ(tex1[2], 1.0f);
  EXPECT_EQ(out[64], 44);  // slot 100: register 300, modulo 256
}

TEST(ModelVertexTest, WorkBufferGrowsWithSixteenKilobytesToSpare) {
  EXPECT_EQ(MV1_D3D11_SetupWorkBuffer(1), 0);
  EXPECT_EQ(MV1_D3D11_WorkBuffer.size, 16400u);
  uint8_t* block = MV1_D3D11_WorkBuffer.block;
  EXPECT_EQ(MV1_D3D11_SetupWorkBuffer(16400), 0);
  EXPECT_EQ(MV1_D3D11_WorkBuffer.block, block);
  EXPECT_EQ(MV1_D3D11_SetupWorkBuffer(16401), 0);
  EXPECT_EQ(MV1_D3D11_WorkBuffer.size, 32800u);
  MV1_D3D11_ReleaseWorkBuffer();
  EXPECT_EQ(MV1_D3D11_WorkBuffer.size, 0u);
}

TEST(ModelBlendTest, MaterialBlendModesSentToTheStateCache) {
  struct Case {
    int mode, premultiplied, sent;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 17}, {2, 0, 2}, {2, 1, 18}, {3, 0, 16}, {4, 0, 4},
               {7, 0, -1}, {10, 0, 10}, {11, 0, 11}, {12, 0, -1}, {14, 0, 14}, {15, 0, -1}};
  for (const Case& c : cases) EXPECT_EQ(MV1_D3D11_BlendModeFor(c.mode, c.premultiplied), c.sent) << c.mode;
}

// ---- Direct3D 9 CPU vertices ----

TEST(ModelD3D9VertexTest, MaximumBrightness) {
  struct Case {
    float in[3], out[3];
  } cases[] = {{{0.2f, 0.1f, 0.0f}, {1, 0.5f, 0}},
               {{0.3f, 0.3f, 0.3f}, {1, 1, 1}},
               {{0, 0, 0}, {1, 1, 1}},
               {{0.0f, 0.2f, 0.4f}, {0, 0.5f, 1}}};
  for (const Case& c : cases) {
    float r, g, b;
    MV1_D3D9_MaximumBrightnessRGB(c.in[0], c.in[1], c.in[2], &r, &g, &b);
    EXPECT_NEAR(r, c.out[0], 1e-5f);
    EXPECT_NEAR(g, c.out[1], 1e-5f);
    EXPECT_NEAR(b, c.out[2], 1e-5f);
  }
}

TEST_F(ModelRecordsTest, CpuVertexArraysStayWithinTheFixedFunctionFormat) {
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  MODELBASE_MESH& mesh = t.base->mesh[0];
  // Seven UV sets keep six: the format table ends there.
  mesh.uvSetUnitNum = 7;
  EXPECT_EQ(MV1_D3D9_CpuVertexStride(mesh), 160);
  // A toon mesh without UV sets still has room for the two sets its lighting writes.
  mesh.uvSetUnitNum = 0;
  t.base->material[0].type = 1;
  EXPECT_EQ(MV1_D3D9_CpuVertexStride(mesh), 80);
  MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
  ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
  MV1_D3D9_TOON_INPUTS in{};
  in.diffuse[0] = in.diffuse[1] = in.diffuse[2] = in.diffuse[3] = 1.0f;
  in.lightCount = 1;
  in.lights[0].type = D3DLIGHT_DIRECTIONAL;
  in.lights[0].direction[2] = 1.0f;  // towards +z: the square's normal (0, 0, -1) faces it
  in.lights[0].diffuse[0] = in.lights[0].diffuse[1] = in.lights[0].diffuse[2] = 0.5f;
  for (int i = 0; i < 4; ++i) in.view[i][i] = 1.0f;
  MV1_D3D9_ComputeVertexColors(&list, 0, nullptr, in);
  float gradation[2];
  std::memcpy(gradation, list.d3d9CpuVertex + 48, 8);
  EXPECT_FLOAT_EQ(gradation[0], 0.5f);
  EXPECT_EQ(list.d3d9CpuVertex[24], 255);  // a grey light at full brightness
  MV1_D3D9_ReleaseCPUVertexArrays(&list);
  EXPECT_EQ(list.d3d9CpuVertex, nullptr);
}

// Material and light values far outside 0..1 (or not numbers at all) end at the nearest colour
// bound, and a value that is not a number at 0, instead of wrapping through an int.
TEST_F(ModelRecordsTest, ToonColoursFromValuesOutOfRangeStayWithinAByte) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    int type;
    float diffuse[4], light[3], specular[3];
    int red, green, blue, alpha, specularBlue;
  } cases[] = {
      {"huge, hugely negative and infinite material colours", 1, {1e10f, -1.03e34f, 0.5f, inf},
       {0.5f, 0.5f, 0.5f}, {0, 0, 0}, 255, 0, 127, 255, 255},
      {"a negative light colour scales blue below zero", 1, {1, 1, 1, 1}, {0.5f, 0.25f, -0.5f}, {0, 0, 0},
       255, 127, 0, 255, 255},
      {"a specular light with a negative blue", 1, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f}, {4, 1, -1}, 255, 255, 255,
       255, 0},
      {"light colours that are not numbers", 2, {1, 1, 1, 1}, {nan, nan, nan}, {nan, nan, nan}, 0, 0, 0, 255, 0},
  };
  for (const Case& c : cases) {
    TestModel t;
    TestModelRecipe recipe;
    recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
    ASSERT_TRUE(t.Build(recipe));
    t.base->material[0].type = c.type;
    MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
    ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
    MV1_D3D9_TOON_INPUTS in{};
    for (int i = 0; i < 4; ++i) in.diffuse[i] = c.diffuse[i], in.specular[i] = 1.0f, in.view[i][i] = 1.0f;
    in.power = 1.0f;
    in.lightCount = 1;
    in.lights[0].type = D3DLIGHT_DIRECTIONAL;
    in.lights[0].direction[2] = 1.0f;  // the square's normal (0, 0, -1) faces it
    for (int i = 0; i < 3; ++i) in.lights[0].diffuse[i] = c.light[i], in.lights[0].specular[i] = c.specular[i];
    MV1_D3D9_ComputeVertexColors(&list, 0, nullptr, in);
    // Diffuse and specular are (blue, green, red, alpha) bytes at 24 and 28.
    const uint8_t* v = list.d3d9CpuVertex;
    EXPECT_EQ((std::array<int, 5>{v[26], v[25], v[24], v[27], v[28]}),
              (std::array<int, 5>{c.red, c.green, c.blue, c.alpha, c.specularBlue}))
        << c.what;
    MV1_D3D9_ReleaseCPUVertexArrays(&list);
  }
}

// Toon type 2 sums the lights' intensity I x attenuation x spot factor into the diffuse
// gradation coordinate (set 1) of each vertex: a spot light whose two cones are equal lights the
// inside fully and nothing outside or exactly on its edge, and a point light with Att0 = 1 alone
// does not fade with distance. Only the first four enabled lights of the device take part.
TEST_F(ModelRecordsTest, ToonLightingSpotConesPointAttenuationAndTheFirstFourLights) {
  struct Case {
    const char* what;
    D3DLIGHTTYPE type;
    float z, directionZ, cosine;
    float set1;
  } cases[] = {
      {"inside equal cones", D3DLIGHT_SPOT, -10, 1, 0.5f, 1},
      {"outside equal cones", D3DLIGHT_SPOT, -10, -1, 0.5f, 0},
      {"on the edge of equal cones", D3DLIGHT_SPOT, -10, 1, 1.0f, 0},
      {"a near point light", D3DLIGHT_POINT, -10, 0, 0, 1},
      {"a far point light", D3DLIGHT_POINT, -1000, 0, 0, 1},
  };
  for (const Case& c : cases) {
    TestModel t;
    TestModelRecipe recipe;
    recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
    ASSERT_TRUE(t.Build(recipe));
    t.base->material[0].type = 2;
    MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
    ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
    MV1_D3D9_TOON_INPUTS in{};
    for (int i = 0; i < 4; ++i) in.diffuse[i] = in.specular[i] = 1.0f, in.view[i][i] = 1.0f;
    in.power = 1.0f;
    in.lightCount = 1;
    MV1_D3D9_TOON_LIGHT& light = in.lights[0];
    light.type = c.type;
    light.position[2] = c.z;  // straight in front of vertex 0 at the origin, normal (0, 0, -1)
    light.direction[2] = c.directionZ;
    light.cosHalfPhi = light.cosHalfTheta = c.cosine;
    light.attenuation[0] = 1.0f;
    MV1_D3D9_ComputeVertexColors(&list, 0, nullptr, in);
    const auto* vertex = reinterpret_cast<const float*>(list.d3d9CpuVertex);
    ASSERT_EQ((std::array<float, 3>{vertex[0], vertex[1], vertex[2]}), (std::array<float, 3>{0, 0, 0}));
    EXPECT_NEAR(vertex[12], c.set1, 1e-5f) << c.what;  // set 1 at byte 48
    MV1_D3D9_ReleaseCPUVertexArrays(&list);
  }

  // Five enabled lights on the device: the toon inputs take the first four, in order.
  D3D9STATECACHE& cache = Graphics_D3D9_StateCache;
  const D3D9STATECACHE saved = cache;
  for (int i = 0; i < 6; ++i) {
    cache.LightEnable[i] = i != 1 ? 1 : 0;  // lights 0, 2, 3, 4 and 5
    cache.Lights[i] = D3DLIGHT9{};
    cache.Lights[i].Type = D3DLIGHT_POINT;
    cache.Lights[i].Position.x = static_cast<float>(i);
  }
  cache.MaxEnabledLight = 5;
  MV1_D3D9_TOON_INPUTS in{};
  MV1_D3D9_ToonInputsFromDevice(&in);
  EXPECT_EQ(in.lightCount, 4);
  EXPECT_EQ((std::array<float, 4>{in.lights[0].position[0], in.lights[1].position[0], in.lights[2].position[0],
                                  in.lights[3].position[0]}),
            (std::array<float, 4>{0, 2, 3, 4}));
  cache = saved;
}

// The mesh's texture factor carries its blend parameter times its opacity as alpha; only a factor
// below full opacity adds the opacity stage before the closing one (fixed-function way, blend
// mode 1, no texture: the built-in white texture's stage first).
TEST_F(ModelRecordsTest, BlendParameterBelowFullAddsTheOpacityStage) {
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  MODEL_MESH* mesh = &t.model->mesh[0];
  mesh->material->drawBlendMode = 1;
  const struct {
    int param;
    DWORD factor;
    int stages;
  } cases[] = {{255, 0xFFFFFFFFu, 2}, {128, 0x80FFFFFFu, 3}};
  for (const auto& c : cases) {
    mesh->material->drawBlendParam = c.param;
    mesh->effective.opacityRate = 1.0f;
    D3D9BLENDDESC d{};
    MV1_D3D9_SHADERCODES codes{};
    int specular = 0;
    ASSERT_TRUE(MV1_D3D9_SetupMeshRenderState(&codes, &d, mesh, &specular));
    MV1_D3D9_SetupMeshMaterial(&d, mesh, 0, specular);
    EXPECT_EQ(d.TextureFactor, c.factor) << c.param;
    ASSERT_EQ(d.StageCount, c.stages) << c.param;
    if (c.stages == 3) {
      EXPECT_EQ(d.Stages[1].ColorOp, D3DTOP_SELECTARG1);
      EXPECT_EQ(d.Stages[1].AlphaOp, D3DTOP_MODULATE);
      EXPECT_EQ(d.Stages[1].AlphaArg2, D3DTA_TFACTOR);
    }
    EXPECT_EQ(d.Stages[c.stages - 1].ColorOp, D3DTOP_DISABLE) << c.param;
  }
}

// The fixed-function stages of the toon materials, whether the front end's lighting is on or off:
// after the diffuse stage type 2 takes its sphere map (unless it blends in way 3), the diffuse
// gradation and the added specular colour; type 1 (a device without the temporary register)
// takes its two gradations; then the opacity stage when the blend parameter is below full, and
// the closing stage.
TEST_F(ModelRecordsTest, ToonStagesInTheFixedFunctionWayStayWithLightingOff) {
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  // Without a device the stages only carry the graph's number.
  constexpr int kSphereGraph = 0x1234;
  MODELBASE_TEXTURE sphereImage{kSphereGraph, 0, 0, 0};
  MODEL_TEXTURE sphere{};
  sphere.baseData = &sphereImage;
  sphere.scaleU = sphere.scaleV = 1.0f;
  t.model->texture = &sphere;
  MODEL_MESH* mesh = &t.model->mesh[0];
  MODEL_MATERIAL& material = *mesh->material;
  const bool tempRegister = Graphics_D3D9_Device.TextureStageTempSupported != 0;
  Graphics_D3D9_Device.TextureStageTempSupported = 0;
  // Colour operations and coordinate sets of the stages after the diffuse one (-1: left as it is).
  using Ops = std::vector<std::pair<int, int>>;
  const Ops type1{{D3DTOP_BLENDTEXTUREALPHA, 1}, {D3DTOP_BLENDTEXTUREALPHA, 2}};
  const Ops type2{{D3DTOP_BLENDTEXTUREALPHA, 1}, {D3DTOP_ADD, -1}};
  const Ops type2Sphere{{D3DTOP_ADD, 2}, {D3DTOP_BLENDTEXTUREALPHA, 1}, {D3DTOP_ADD, -1}, {D3DTOP_SELECTARG1, 0}};
  const struct {
    const char* name;
    int type, sphereBlend, param;
    Ops stages;
  } cases[] = {{"type 1", 1, -1, 255, type1},
               {"type 2", 2, -1, 255, type2},
               {"type 2, added sphere map, half opaque", 2, 1, 128, type2Sphere},
               {"type 2, sphere map blended in way 3", 2, 3, 255, type2}};
  for (const auto& c : cases) {
    for (const int lighting : {1, 0}) {
      SCOPED_TRACE(std::string(c.name) + (lighting ? ", lit" : ", lighting off"));
      SetLightingEnable(lighting);
      t.base->material[0].type = c.type;
      material.sphereMapTexture = c.sphereBlend >= 0 ? 0 : -1;
      material.sphereMapBlendType = std::max(c.sphereBlend, 0);
      material.drawBlendParam = c.param;
      D3D9BLENDDESC d{};
      MV1_D3D9_SHADERCODES codes{};
      int specular = 0;
      ASSERT_TRUE(MV1_D3D9_SetupMeshRenderState(&codes, &d, mesh, &specular));
      MV1_D3D9_SetupMeshMaterial(&d, mesh, 0, specular);
      ASSERT_EQ(d.StageCount, static_cast<int>(c.stages.size()) + 2);
      EXPECT_EQ(d.Stages[0].ColorOp, D3DTOP_MODULATE);
      for (size_t s = 0; s < c.stages.size(); ++s) {
        EXPECT_EQ(d.Stages[s + 1].ColorOp, c.stages[s].first) << s + 1;
        EXPECT_EQ(d.Stages[s + 1].TexCoordIndex, c.stages[s].second) << s + 1;
      }
      EXPECT_EQ(d.Stages[d.StageCount - 1].ColorOp, D3DTOP_DISABLE);
      if (c.sphereBlend == 1) {
        EXPECT_EQ(d.Stages[1].Texture, kSphereGraph);
      }
    }
  }
  SetLightingEnable(1);
  t.model->texture = nullptr;
  Graphics_D3D9_Device.TextureStageTempSupported = tempRegister ? 1 : 0;
}

// The texture factor's alpha is the blend parameter times the opacity, a byte however large the
// opacity a model was given.
TEST_F(ModelRecordsTest, OutlineTextureFactorAlphaStaysWithinAByte) {
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  MODEL_MESH* mesh = &t.model->mesh[0];
  mesh->material->drawBlendParam = 200;
  const struct {
    float opacity;
    DWORD alpha;
  } cases[] = {{0.5f, 100}, {1.5f, 255}, {1e30f, 255}, {-3e9f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) {
    mesh->effective.opacityRate = c.opacity;
    D3D9BLENDDESC d{};
    MV1_D3D9_SetupOutlineMaterial(&d, mesh, 1.0f);
    EXPECT_EQ(d.TextureFactor, c.alpha << 24 | 0xFFFFFF) << c.opacity;
  }
}

// A list whose vertex count times the vertex size does not fit a 32-bit size gets no CPU vertex
// array, on either back end's path, instead of one the size of the wrapped product.
TEST_F(ModelRecordsTest, AVertexCountTooLargeForItsStrideGetsNoArray) {
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
  const int vertices = list.vertexNum;
  for (const int count : {1 << 30, 0x7FFFFFFF, -4}) {
    list.vertexNum = count;  // 80-byte vertices: 2^30 of them wrap to exactly 0 bytes
    EXPECT_FALSE(MV1_D3D9_SetupMeshVertexArray(&list)) << count;
    EXPECT_EQ(list.d3d9CpuVertex, nullptr) << count;
  }
  list.vertexNum = vertices;
  ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
  MV1_D3D9_ReleaseCPUVertexArrays(&list);
  uint32_t bytes = 1;
  EXPECT_TRUE(MV1_VertexBytes(0x3FFFFFFF, 4, &bytes));
  EXPECT_EQ(bytes, 0xFFFFFFFCu);
  EXPECT_FALSE(MV1_VertexBytes(0x40000000, 4, &bytes));
  EXPECT_EQ(bytes, 0u);
}

TEST_F(ModelRecordsTest, CpuSkinningOfSkinnedKindsMatchesBlendedBones) {
  TestModelRecipe recipe;
  plavo_test::TestMesh mesh = Square(0, 0, 1, 1, {1, 1, 1, 1});
  mesh.kind = kMV1VertexSkin4;
  mesh.boneCount = 3;
  // (0, 0.5, 0.5, 0): the first pair weighs nothing, bones 1 and 2 share the vertex.
  mesh.weights = {{{0, 1.0f}}, {{0, 0.0f}, {1, 0.5f}, {2, 0.5f}}, {{2, 1.0f}, {1, 1.0f}}, {{1, 1.0f}}};
  recipe.meshes.push_back(mesh);
  recipe.boneCount = 3;
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  for (int b = 0; b < 3; ++b) {
    MATRIX3X4& m = TestModel::Float(t.bones[b]);
    m.m[0][3] = 10.0f * b;
  }
  MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
  ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
  MV1_D3D9_UpdateCpuPositions(&list, &t.model->frame[0], nullptr, 0);
  auto x = [&](int v) { return reinterpret_cast<const float*>(list.d3d9CpuVertex + v * list.d3d9CpuVertexStride)[0]; };
  EXPECT_FLOAT_EQ(x(0), 0.0f);
  EXPECT_FLOAT_EQ(x(1), 1.0f + 15.0f);
  EXPECT_FLOAT_EQ(x(2), 20.0f);  // a full first weight ignores the rest
  EXPECT_FLOAT_EQ(x(3), 1.0f + 10.0f);
  MV1_D3D9_ReleaseCPUVertexArrays(&list);
}

// A free-bone vertex takes every one of its pairs, however many, on both back ends' CPU paths:
// ten weights of 0.1 move it by the bones' common offset, not by eight tenths of it.
TEST_F(ModelRecordsTest, FreeBoneVerticesTakeEveryPairOnBothBackEnds) {
  TestModelRecipe recipe;
  plavo_test::TestMesh mesh = Square(0, 0, 1, 1, {1, 1, 1, 1});
  mesh.kind = kMV1VertexFreeBone;
  mesh.boneCount = 10;
  std::vector<std::pair<int, float>> ten;
  for (int b = 0; b < 10; ++b) ten.push_back({b, 0.1f});
  mesh.weights = {{{0, 1.0f}}, ten, {{0, 1.0f}}, {{0, 1.0f}}};
  recipe.meshes.push_back(mesh);
  recipe.boneCount = 10;
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  for (auto& bone : t.bones) TestModel::Float(bone).m[0][3] = 10.0f;
  MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
  ASSERT_EQ(list.maxBoneNum, 10);
  ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
  MV1_D3D9_UpdateCpuPositions(&list, &t.model->frame[0], nullptr, 0);
  EXPECT_NEAR(reinterpret_cast<const float*>(list.d3d9CpuVertex + list.d3d9CpuVertexStride)[0], 11.0f, 1e-4f);
  MV1_D3D9_ReleaseCPUVertexArrays(&list);
  const uint8_t* record = MV1_SourceRecords(list) + list.posUnitSize;
  float position[3], normal[3];
  MV1_D3D11_SkinVertex(record, list.maxBoneNum, t.model->frame[0].skinBoneMatrix, 10, 0,
                       reinterpret_cast<const float*>(record), position, normal);
  EXPECT_NEAR(position[0], 11.0f, 1e-4f);
}

// CPU skinning blends the bones in the front end's precision: in float mode the sum rounds as
// floats do, so half of 2^25, half of 1 and half of -2^25 come to 0; with double-precision
// matrices to the 0.5 the doubles hold. Both back ends' free-bone paths agree.
TEST_F(ModelRecordsTest, CpuSkinningSumsInTheFrontEndsPrecision) {
  TestModelRecipe recipe;
  plavo_test::TestMesh mesh = Square(0, 0, 1, 1, {1, 1, 1, 1});
  mesh.positions[0] = {0, 0, 0};
  mesh.kind = kMV1VertexFreeBone;
  mesh.boneCount = 3;
  mesh.weights.assign(4, {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}});
  recipe.meshes.push_back(mesh);
  recipe.boneCount = 3;
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  const double offsets[3] = {33554432.0, 1.0, -33554432.0};
  MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
  const uint8_t* record = MV1_SourceRecords(list);
  for (const int doublePrecision : {0, 1}) {
    for (int b = 0; b < 3; ++b) {
      MATRIX3X4_D& bone = t.bones[b];
      std::memset(&bone, 0, sizeof bone);
      if (doublePrecision) {
        bone.m[0][0] = bone.m[1][1] = bone.m[2][2] = 1.0;
        bone.m[0][3] = offsets[b];
      } else {
        MATRIX3X4& f = TestModel::Float(bone);
        f.m[0][0] = f.m[1][1] = f.m[2][2] = 1.0f;
        f.m[0][3] = static_cast<float>(offsets[b]);
      }
    }
    const float want = doublePrecision ? 0.5f : 0.0f;
    ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
    MV1_D3D9_UpdateCpuPositions(&list, &t.model->frame[0], nullptr, doublePrecision);
    EXPECT_EQ(reinterpret_cast<const float*>(list.d3d9CpuVertex)[0], want) << "Direct3D 9, double " << doublePrecision;
    MV1_D3D9_ReleaseCPUVertexArrays(&list);
    float position[3], normal[3];
    MV1_D3D11_SkinVertex(record, list.maxBoneNum, t.model->frame[0].skinBoneMatrix, 3, doublePrecision,
                         reinterpret_cast<const float*>(record), position, normal);
    EXPECT_EQ(position[0], want) << "Direct3D 11, double " << doublePrecision;
  }
}

// A free-bone pair whose bone index lies outside the frame's bone table adds nothing, on both
// back ends' CPU paths, whatever its place and weight: the model's records are not trusted to
// stay within the table. The sanitizers' build reports a read outside it.
TEST_F(ModelRecordsTest, FreeBonePairsOutsideTheBoneTableAreSkippedOnBothBackEnds) {
  TestModelRecipe recipe;
  plavo_test::TestMesh mesh = Square(0, 0, 1, 1, {1, 1, 1, 1});
  mesh.kind = kMV1VertexFreeBone;
  mesh.boneCount = 3;
  struct Case {
    std::vector<std::pair<int, float>> pairs;
    float x;  // bones 0, 1 and 2 move x by 10, 20 and 40
  } cases[] = {
      {{{0, 0.5f}, {3, 0.5f}}, 5.0f},                // just past the table: x 0
      {{{7, 1.0f}, {1, 1.0f}}, 0.0f},                // a full first weight alone, outside: nothing
      {{{-2, 0.5f}, {1, 0.5f}}, 10.0f},              // negative: x 0
      {{{2, 0.25f}, {1 << 20, 0.75f}}, 0.25f * 41},  // far past: x 1
  };
  for (const Case& c : cases) mesh.weights.push_back(c.pairs);
  recipe.meshes.push_back(mesh);
  recipe.boneCount = 3;
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  for (int b = 0; b < 3; ++b) TestModel::Float(t.bones[b]).m[0][3] = 10.0f * (1 << b);
  MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
  const MODEL_FRAME& frame = t.model->frame[0];
  ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
  MV1_D3D9_UpdateCpuPositions(&list, &t.model->frame[0], nullptr, 0);
  for (int v = 0; v < 4; ++v) {
    const float* d3d9 = reinterpret_cast<const float*>(list.d3d9CpuVertex + v * list.d3d9CpuVertexStride);
    EXPECT_FLOAT_EQ(d3d9[0], cases[v].x) << "Direct3D 9, vertex " << v;
    const uint8_t* record = MV1_SourceRecords(list) + v * list.posUnitSize;
    float position[3], normal[3];
    MV1_D3D11_SkinVertex(record, list.maxBoneNum, frame.skinBoneMatrix, frame.baseData->skinBoneNum, 0,
                         reinterpret_cast<const float*>(record), position, normal);
    EXPECT_FLOAT_EQ(position[0], cases[v].x) << "Direct3D 11, vertex " << v;
  }
  MV1_D3D9_ReleaseCPUVertexArrays(&list);
}

// A free-bone list of no pairs per vertex gives every vertex an empty weighted sum on both back
// ends' CPU paths, whatever its record holds past its position and normal: the vertex goes to the
// origin, as one whose every pair lies outside the bone table does.
TEST_F(ModelRecordsTest, FreeBoneListsOfNoPairsReadNoPairOnBothBackEnds) {
  TestModelRecipe recipe;
  plavo_test::TestMesh mesh = Square(1, 2, 3, 4, {1, 1, 1, 1});
  mesh.kind = kMV1VertexFreeBone;
  mesh.boneCount = 1;
  // A full pair stays in each record, past the list's count.
  mesh.weights.assign(4, {{0, 1.0f}});
  recipe.meshes.push_back(mesh);
  recipe.boneCount = 1;
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  TestModel::Float(t.bones[0]).m[0][3] = 10.0f;
  MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
  list.maxBoneNum = 0;
  const MODEL_FRAME& frame = t.model->frame[0];
  ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
  MV1_D3D9_UpdateCpuPositions(&list, &t.model->frame[0], nullptr, 0);
  for (int v = 0; v < 4; ++v) {
    const float* d3d9 = reinterpret_cast<const float*>(list.d3d9CpuVertex + v * list.d3d9CpuVertexStride);
    const uint8_t* record = MV1_SourceRecords(list) + v * list.posUnitSize;
    float d3d11[6];
    MV1_D3D11_SkinVertex(record, list.maxBoneNum, frame.skinBoneMatrix, frame.baseData->skinBoneNum, 0,
                         reinterpret_cast<const float*>(record), d3d11, d3d11 + 3);
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(d3d9[c], 0.0f) << "Direct3D 9, vertex " << v << ", value " << c;
      EXPECT_EQ(d3d11[c], 0.0f) << "Direct3D 11, vertex " << v << ", value " << c;
    }
  }
  MV1_D3D9_ReleaseCPUVertexArrays(&list);
}

// The 4-bone and 8-bone kinds address the list's bone list, whose entries index the frame's
// skin-bone table: an entry outside that table adds nothing to the vertices that name it on the
// Direct3D 9 CPU path, as a free-bone pair outside it does. The sanitizers' build reports a read
// outside the table.
TEST_F(ModelRecordsTest, BoneListEntriesOutsideTheBoneTableAddNothingOnTheCpuPath) {
  // The frame has bones 0 and 1 (moving x by 10 and 20); the list's entries 2 to 4 lie outside.
  const std::vector<int32_t> boneList = {1, 0, 2, -1, 1 << 20};
  struct Case {
    int kind;
    std::vector<std::vector<std::pair<int, float>>> weights;  // (entry of the bone list, weight)
    float x[4];
  } cases[] = {
      {kMV1VertexSkin4,
       {{{2, 0.5f}, {1, 0.5f}}, {{3, 1.0f}, {0, 1.0f}}, {{0, 0.5f}, {4, 0.5f}}, {{0, 1.0f}}},
       {5.0f, 0.0f, 10.0f, 21.0f}},
      {kMV1VertexSkin8,
       {{{1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {2, 0.5f}, {1, 0.5f}},
        {{3, 1.0f}},
        {{1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {0, 0.5f}, {4, 0.5f}},
        {{4, 0.25f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {0, 0.75f}}},
       {5.0f, 0.0f, 10.0f, 15.75f}},
  };
  for (const Case& c : cases) {
    TestModelRecipe recipe;
    plavo_test::TestMesh mesh = Square(0, 0, 1, 1, {1, 1, 1, 1});
    mesh.kind = c.kind;
    mesh.boneCount = 2;
    mesh.weights = c.weights;
    recipe.meshes.push_back(mesh);
    recipe.boneCount = 2;
    TestModel t;
    ASSERT_TRUE(t.Build(recipe));
    for (int b = 0; b < 2; ++b) TestModel::Float(t.bones[b]).m[0][3] = 10.0f * (b + 1);
    MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
    list.useBone = boneList.data();
    list.useBoneNum = static_cast<int32_t>(boneList.size());
    ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
    MV1_D3D9_UpdateCpuPositions(&list, &t.model->frame[0], nullptr, 0);
    for (int v = 0; v < 4; ++v)
      EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(list.d3d9CpuVertex + v * list.d3d9CpuVertexStride)[0], c.x[v])
          << "kind " << c.kind << ", vertex " << v;
    MV1_D3D9_ReleaseCPUVertexArrays(&list);
  }
}

int g_loadsFinished = 0;
int g_loadingHandle = -1;

void FinishesTheLoad(ASYNCJOB*) {
  g_loadsFinished += 1;
  Handle_EndAsyncLoad(g_loadingHandle);
}

// The shared buffers' set-up and release, the release of a model's own buffers on Direct3D 9 and
// the shape update wait for a model base or model whose load is still running before they read
// it: the load's job has run when they return.
TEST_F(ModelRecordsTest, BufferSetUpReleaseAndShapeUpdateWaitForALoadStillRunning) {
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  struct Case {
    const char* what;
    bool base;  // the model base is loading, else the model
    void (*run)(TestModel&);
  } cases[] = {
      // Without a device here: a base without lists makes no buffer.
      {"Direct3D 11 buffer set-up", true,
       [](TestModel& t) {
         t.base->triangleListNum = 0;
         MV1_D3D11_SetupVertexBuffers(t.baseHandle, 1, 0);
       }},
      {"Direct3D 11 buffer release", true, [](TestModel& t) { MV1_D3D11_ReleaseVertexBuffers(t.baseHandle); }},
      {"Direct3D 9 buffer release", true, [](TestModel& t) { MV1_D3D9_ReleaseVertexBuffers(t.baseHandle); }},
      {"Direct3D 9 instance buffer release", false,
       [](TestModel& t) { MV1_D3D9_ReleaseInstanceVertexBuffers(t.modelHandle); }},
      {"Direct3D 11 shape update", false, [](TestModel& t) { MV1_D3D11_UpdateShapes(t.modelHandle); }},
      {"Direct3D 9 shape update", false, [](TestModel& t) { MV1_D3D9_UpdateShapes(t.modelHandle); }},
  };
  for (const Case& c : cases) {
    TestModel t;
    TestModelRecipe recipe;
    recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
    ASSERT_TRUE(t.Build(recipe));
    g_loadingHandle = c.base ? t.baseHandle : t.modelHandle;
    g_loadsFinished = 0;
    ASYNCJOB* job = AsyncLoad_AllocJob(0);
    ASSERT_NE(job, nullptr);
    job->function = FinishesTheLoad;
    ASSERT_EQ(AsyncLoad_AddJob(job), 0);
    ASSERT_EQ(Handle_BeginAsyncLoad(g_loadingHandle, job->index), 0);
    c.run(t);
    EXPECT_EQ(g_loadsFinished, 1) << c.what;
    EXPECT_EQ(Handle_IsAsyncLoading(g_loadingHandle), 0) << c.what;
    if (Handle_IsAsyncLoading(g_loadingHandle) == 1) {
      AsyncLoad_WaitJob(job->index);  // the next case starts without a job left over
    }
  }
}

// Bodies that know whether they are still there, and a world that counts the joints taken out
// of it after one of their bodies went: taking a joint out unlinks it from both bodies, inside
// the physics library, where the sanitizers do not look.
std::set<const btCollisionObject*> g_liveBodies;
int g_jointsRemovedFromFreedBodies = 0;

struct TrackedBody : btRigidBody {
  explicit TrackedBody(btCollisionShape* shape) : btRigidBody(1.0f, nullptr, shape) { g_liveBodies.insert(this); }
  ~TrackedBody() override { g_liveBodies.erase(this); }
};

struct CheckingWorld : btDiscreteDynamicsWorld {
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  void removeConstraint(btTypedConstraint* joint) override {
    if (g_liveBodies.count(&joint->getRigidBodyA()) == 0 || g_liveBodies.count(&joint->getRigidBodyB()) == 0) {
      ++g_jointsRemovedFromFreedBodies;
      return;
    }
    btDiscreteDynamicsWorld::removeConstraint(joint);
  }
};

// Releasing a model frees its physics once: the bodies' objects, which sit in the model's world
// and are tied by a joint, the joint (out of the world while its bodies are still there), the
// world's own static body and the world itself. The sanitizers' build reports a second delete and
// any leak.
TEST_F(ModelRecordsTest, ReleasingAModelWithBodiesInItsWorldFreesEachObjectOnce) {
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  btSphereShape sphere(1.0f);  // the bodies' shape belongs to the model data, not to the bodies
  auto* configuration = new btDefaultCollisionConfiguration();
  auto* dispatcher = new btCollisionDispatcher(configuration);
  auto* broadphase = new btDbvtBroadphase();
  auto* solver = new btSequentialImpulseConstraintSolver();
  auto* world = new CheckingWorld(dispatcher, broadphase, solver, configuration);
  auto* groundShape = new btStaticPlaneShape(btVector3(0, 1, 0), 0);
  world->addRigidBody(new btRigidBody(0.0f, nullptr, groundShape));
  btRigidBody* bodies[2];
  for (int i = 0; i < 2; ++i) {
    bodies[i] = new TrackedBody(&sphere);
    bodies[i]->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(2.0f * i, 5, 0)));
    world->addRigidBody(bodies[i]);
  }
  auto* joint = new btPoint2PointConstraint(*bodies[0], *bodies[1], btVector3(1, 0, 0), btVector3(-1, 0, 0));
  world->addConstraint(joint);
  world->stepSimulation(1.0f / 60.0f);
  MV1_PHYSICS_BODY records[2] = {{0, bodies[0], {bodies[0], nullptr}}, {0, bodies[1], {bodies[1], nullptr}}};
  MV1_PHYSICS_JOINT joints[1] = {{0, joint}};
  t.model->physicsBody = records;
  t.model->physicsBodyNum = 2;
  t.model->physicsJoint = joints;
  t.model->physicsJointNum = 1;
  void* objects[6] = {configuration, dispatcher, broadphase, solver, static_cast<btDynamicsWorld*>(world),
                      groundShape};
  std::memcpy(t.model->physicsWorld.object, objects, sizeof objects);
  t.base->physicsNum = 1;
  g_jointsRemovedFromFreedBodies = 0;
  EXPECT_EQ(Handle_Release(t.modelHandle), 0);
  EXPECT_TRUE(g_liveBodies.empty());
  EXPECT_EQ(g_jointsRemovedFromFreedBodies, 0);
  for (const MV1_PHYSICS_BODY& r : records) {
    EXPECT_EQ(r.object, nullptr);
    EXPECT_EQ(r.link[0], nullptr);
  }
  EXPECT_EQ(joints[0].constraint, nullptr);
}

// A joint of user type 2 owns the object its user pointer names (a body of its own, as an
// anchor): releasing the model deletes that object once, before the joint, whether it sits in
// the world or not; the object of a joint of another type is not the joint's. The sanitizers'
// build reports a second delete and any leak.
TEST_F(ModelRecordsTest, AJointOfTypeTwoTakesItsOwnObjectWithIt) {
  struct Case {
    int type;
    bool inWorld, freed;
  } cases[] = {{2, false, true}, {2, true, true}, {1, false, false}};
  for (const Case& c : cases) {
    g_liveBodies.clear();  // a case that failed before leaves its object behind
    TestModel t;
    TestModelRecipe recipe;
    recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
    ASSERT_TRUE(t.Build(recipe));
    btSphereShape sphere(1.0f);
    auto* configuration = new btDefaultCollisionConfiguration();
    auto* dispatcher = new btCollisionDispatcher(configuration);
    auto* broadphase = new btDbvtBroadphase();
    auto* solver = new btSequentialImpulseConstraintSolver();
    auto* world = new CheckingWorld(dispatcher, broadphase, solver, configuration);
    btRigidBody* bodies[2];
    for (int i = 0; i < 2; ++i) {
      bodies[i] = new TrackedBody(&sphere);
      world->addRigidBody(bodies[i]);
    }
    auto* extra = new TrackedBody(&sphere);
    if (c.inWorld) world->addRigidBody(extra);
    auto* joint = new btPoint2PointConstraint(*bodies[0], *bodies[1], btVector3(1, 0, 0), btVector3(-1, 0, 0));
    joint->setUserConstraintType(c.type);
    joint->setUserConstraintPtr(extra);
    world->addConstraint(joint);
    void* objects[6] = {configuration, dispatcher, broadphase, solver, static_cast<btDynamicsWorld*>(world),
                        nullptr};
    std::memcpy(t.model->physicsWorld.object, objects, sizeof objects);
    t.base->physicsNum = 1;
    g_jointsRemovedFromFreedBodies = 0;
    EXPECT_EQ(Handle_Release(t.modelHandle), 0);
    EXPECT_EQ(g_liveBodies.size(), c.freed ? 0u : 1u) << c.type << " " << c.inWorld;
    EXPECT_EQ(g_jointsRemovedFromFreedBodies, 0);
    if (!c.freed) delete extra;
  }
}

// The toon specular term is max(0, cos^power): an even whole power of a negative cosine adds
// light, an odd one or a fractional one (which has no real value) adds nothing.
TEST_F(ModelRecordsTest, ToonSpecularOfANegativeCosineFollowsThePower) {
  struct Case {
    float power, set2;
  } cases[] = {{2.0f, 0.5f}, {4.0f, 0.25f}, {3.0f, 0.0f}, {2.5f, 0.0f}, {1.0f, 0.0f}};
  for (const Case& c : cases) {
    TestModel t;
    TestModelRecipe recipe;
    recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
    ASSERT_TRUE(t.Build(recipe));
    t.base->material[0].type = 1;
    MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
    ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
    MV1_D3D9_TOON_INPUTS in{};
    for (int i = 0; i < 4; ++i) in.diffuse[i] = in.specular[i] = 1.0f, in.view[i][i] = 1.0f;
    // Vertex 0 (the origin, normal (0, 0, -1)) sits 10 behind the eye: towards the eye is +z.
    in.view[3][2] = -10.0f;
    in.power = c.power;
    in.lightCount = 1;
    MV1_D3D9_TOON_LIGHT& light = in.lights[0];
    light.type = D3DLIGHT_DIRECTIONAL;
    light.direction[0] = 1.0f;  // the half vector (-1, 0, 1) / sqrt 2: cosine -sqrt 0.5 with the normal
    light.specular[0] = light.specular[1] = light.specular[2] = 1.0f;
    MV1_D3D9_ComputeVertexColors(&list, 0, nullptr, in);
    const auto* vertex = reinterpret_cast<const float*>(list.d3d9CpuVertex);
    EXPECT_NEAR(vertex[16], c.set2, 1e-5f) << c.power;  // set 2 at byte 64: the largest specular sum
    MV1_D3D9_ReleaseCPUVertexArrays(&list);
  }
}

TEST_F(ModelRecordsTest, ShapesBlendFromTheWeightLimitOnAndReachTheCpuVertices) {
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  // One shape moving vertex 1 by (10, 0, 0).
  TestShape shape(t, {{1, {10, 0, 0}, {0, 0, 0}}});
  MODELBASE_TRIANGLELIST& list = t.base->triangleList[0];
  ASSERT_TRUE(MV1_D3D9_SetupMeshVertexArray(&list));
  struct Case {
    float weight, x;
  } cases[] = {{1e-7f, 1.0f + 1e-6f}, {0.9e-7f, 1.0f}, {-0.5f, 1.0f}, {0.5f, 6.0f}};
  for (const Case& c : cases) {
    shape.SetRate(c.weight);
    MV1_D3D9_UpdateShapes(t.modelHandle);
    EXPECT_FALSE(t.model->shapeChangeFlag);
    EXPECT_NEAR(shape.shaped[1 * 6], c.x, 1e-7f) << c.weight;
    MV1_D3D9_UpdateCpuPositions(&list, &t.model->frame[0], t.model->triangleList[0].d3d9ShapeSource, 0);
    EXPECT_NEAR(reinterpret_cast<const float*>(list.d3d9CpuVertex + list.d3d9CpuVertexStride)[0], c.x, 1e-7f);
  }
  MV1_D3D9_ReleaseCPUVertexArrays(&list);
}

// ---- shader choice ----

TEST_F(ModelRecordsTest, ShaderChoiceFollowsMaterialKindFogAndLights) {
  Graphics_BuildLightTables();
  TestModel t;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 1, 1, {1, 1, 1, 1}));
  ASSERT_TRUE(t.Build(recipe));
  MODEL_MESH* mesh = &t.model->mesh[0];
  D3D11STATECACHE& cache = Graphics_D3D11_StateCache;
  const D3D11STATECACHE saved = cache;
  cache.fogEnable = 1;
  cache.fogMode = 2;
  cache.lighting = 1;
  for (int i = 0; i < 6; ++i) cache.lightEnable[i] = 0;
  cache.lightEnable[0] = 1;
  cache.lights[0].type = 3;
  MV1_D3D11_SHADERCHOICE c;
  MV1_D3D11_ChooseShaders(mesh, 0, 0, &c);
  EXPECT_EQ(c.vertexTable, kMV1VSPerVertex);
  EXPECT_EQ(c.vertexEntry, 50);  // I1 = 2, K = 10
  EXPECT_EQ(c.pixelTable, kMV1PSPerVertexStandard);
  EXPECT_EQ(c.pixelEntry, 8);  // L = 4
  MV1_D3D11_SHADERCHOICE freeBone;
  MV1_D3D11_ChooseShaders(mesh, kMV1VertexFreeBone, 0, &freeBone);
  EXPECT_EQ(freeBone.vertexEntry, c.vertexEntry);
  EXPECT_EQ(freeBone.layout, c.layout);
  // Alpha test with "greater" keeps the plain variant.
  mesh->material->useAlphaTest = 1;
  mesh->material->alphaFunc = 5;
  MV1_D3D11_ChooseShaders(mesh, 0, 0, &c);
  EXPECT_EQ(c.pixelEntry, 8);
  mesh->material->alphaFunc = 7;
  MV1_D3D11_ChooseShaders(mesh, 0, 0, &c);
  EXPECT_EQ(c.pixelEntry, 9);
  mesh->material->useAlphaTest = 0;
  // A second texture blended by type 1 counts as m = 2.
  mesh->material->diffuseLayerNum = 2;
  mesh->material->diffuseLayer[1].blendType = 1;
  MV1_D3D11_ChooseShaders(mesh, 0, 0, &c);
  EXPECT_EQ(c.pixelEntry, 8 + 40 * 2);
  // ...but not in the outline pass.
  MV1_D3D11_ChooseShaders(mesh, 2, 1, &c);
  EXPECT_EQ(c.vertexTable, kMV1VSOutline);
  EXPECT_EQ(c.vertexEntry, 2 + 4 * 4);
  EXPECT_EQ(c.pixelTable, kMV1PSUnlitStandard);
  EXPECT_EQ(c.pixelEntry, 0);
  // A further material type ignores fog and lights.
  t.base->material[0].type = 5;
  MV1_D3D11_ChooseShaders(mesh, 1, 0, &c);
  EXPECT_EQ(c.vertexTable, kMV1VSUnlit);
  EXPECT_EQ(c.vertexEntry, 8);
  EXPECT_EQ(c.pixelTable, kMV1PSSpecial);
  EXPECT_EQ(c.pixelEntry, 4);
  // Four lights: no per-pixel byte code, so the per-vertex shader of the first three.
  t.base->material[0].type = 0;
  mesh->material->diffuseLayerNum = 0;
  for (int i = 0; i < 4; ++i) {
    cache.lightEnable[i] = 1;
    cache.lights[i].type = 3;
  }
  ASSERT_EQ(Graphics_D3D11_ShaderPackage_LoadModel(), 1);
  MV1_D3D11_ChooseShaders(mesh, 0, 0, &c);
  EXPECT_EQ(c.perPixel, 0);
  EXPECT_EQ(c.vertexEntry, 19 + 20 * 2);
  // The light types are those of slots 0, 1 and 2, where the shaders read their lights: with
  // slot 0 off the triple (0, 3, 3) is no combination (K = 0, L = 0), even though three lights
  // are on after it.
  cache.lightEnable[0] = 0;
  MV1_D3D11_ChooseShaders(mesh, 0, 0, &c);
  EXPECT_EQ(c.vertexTable, kMV1VSPerVertex);
  EXPECT_EQ(c.vertexEntry, 0 + 20 * 2);
  EXPECT_EQ(c.pixelTable, kMV1PSPerVertexStandard);
  EXPECT_EQ(c.pixelEntry, 0);
  // Slots 0 and 1 directional, slot 2 off: (3, 3, 0), K = 16, L = 7.
  cache.lightEnable[0] = 1;
  cache.lightEnable[2] = 0;
  cache.lightEnable[3] = 0;
  MV1_D3D11_ChooseShaders(mesh, 0, 0, &c);
  EXPECT_EQ(c.vertexEntry, 16 + 20 * 2);
  EXPECT_EQ(c.pixelEntry, 2 * 7);
  cache = saved;
}

// ---- Live2D ----

int Stub() { return 0; }

class Live2DTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Live2D_Terminate();
    Win32Loader_ResetTestSettings();
  }
  static std::vector<Win32Export> AllExports(const char* missing) {
    std::vector<Win32Export> exports;
    for (const LIVE2D_CORE_EXPORT& e : Live2D_CoreExports)
      if (missing == nullptr || std::strcmp(e.name, missing) != 0)
        exports.push_back({e.name, reinterpret_cast<FARPROC>(&Stub)});
    return exports;
  }
};

TEST_F(Live2DTest, BindsAllThirtySixExportsOfARegisteredCore) {
  Win32Loader_AddModule("Live2DCubismCore.dll", AllExports(nullptr));
  ASSERT_EQ(Live2D_LoadCore(), 0);
  for (FARPROC f : Live2DSys.binding) EXPECT_EQ(f, reinterpret_cast<FARPROC>(&Stub));
  EXPECT_NE(ReadLog().find("Live2DCubismCore.dll の読み込みに成功しました"), std::string::npos);
  Live2D_UnloadCore();
  for (FARPROC f : Live2DSys.binding) EXPECT_EQ(f, nullptr);
  EXPECT_EQ(Win32Loader_ReferenceCount("Live2DCubismCore.dll"), 0);
}

TEST_F(Live2DTest, AMissingExportIsNamedWithItsStackBytesAndTabs) {
  Win32Loader_AddModule("Live2DCubismCore.dll", AllExports("csmGetMocVersion"));
  EXPECT_EQ(Live2D_LoadCore(), -1);
  EXPECT_NE(ReadLog().find("Error : Live2D API _csmGetMocVersion@8\t\t\t\tを取得できませんでした"), std::string::npos);
}

TEST_F(Live2DTest, WithoutACoreStartUpFailsQuietlyAndUnregistersTheType) {
  const size_t before = ReadLog().size();
  EXPECT_EQ(Live2D_Initialize(), -1);
  EXPECT_EQ(Handle_GetType(HANDLETYPE_LIVE2DMODEL), nullptr);
  EXPECT_EQ(Live2DSys.initialised, 0);
  EXPECT_EQ(Live2D_JsonStatics.trueValue, nullptr);
  EXPECT_EQ(ReadLog().size(), before);
}

TEST_F(Live2DTest, AnEmptyShaderPackageOpensAsAnArchive) {
  LIVE2D_PACKAGE package{0, 0, Live2D_D3D11PackageText};
  ASSERT_EQ(Live2D_SetupShaderPackage(&package), 0);
  ASSERT_EQ(Live2D_Terminate(), 0);
  // The text stays decoded: a second set-up reads it again.
  ASSERT_EQ(Live2D_SetupShaderPackage(&package), 0);
}

TEST(Live2DFrameworkTest, StringStorageHashAndConversions) {
  const std::string inlineText(62, 'a'), heapText(63, 'b');
  D_csmString a(inlineText.c_str()), b(heapText.c_str()), empty;
  EXPECT_FALSE(a.IsOnHeap());
  EXPECT_TRUE(b.IsOnHeap());
  EXPECT_EQ(a.GetLength(), 62);
  EXPECT_TRUE(b == heapText.c_str());
  EXPECT_FALSE(b == inlineText.c_str());
  EXPECT_EQ(empty.GetHashcode(), 0);
  EXPECT_EQ(D_csmString("abc").GetHashcode(), 98274);
  D_csmString japanese("日本語");
  EXPECT_EQ(std::u16string(japanese.GetWide()), u"日本語");
  EXPECT_STREQ(b.GetNarrow(), heapText.c_str());
}

TEST(Live2DFrameworkTest, StaticValuesAndTheirVirtualOperations) {
  Live2D_CreateJsonStatics();
  LIVE2D_JSON_STATICS& s = Live2D_JsonStatics;
  ASSERT_NE(s.errorValue, nullptr);
  EXPECT_TRUE(s.errorValue->IsStatic());
  EXPECT_TRUE(s.errorValue->IsError());
  EXPECT_TRUE(s.nullValue->IsNull());
  D_JsonString plain("x");
  EXPECT_FALSE(plain.IsStatic());
  EXPECT_TRUE(plain.Equals("x"));
  const D_csmString none;
  EXPECT_STREQ(s.trueValue->GetRawString(none, none), "true");
  EXPECT_STREQ(s.falseValue->GetRawString(none, none), "false");
  D_JsonValue& error = (*s.trueValue)[D_csmString("key")];
  EXPECT_EQ(&error, s.errorValue);
  EXPECT_STREQ(error.GetRawString(none, none), "D_JsonError:type mismatch");
  EXPECT_EQ(&(*s.trueValue)[0], s.errorValue);
  EXPECT_EQ(s.trueValue->GetKeys(), s.emptyKeys);
  Live2D_ReleaseJsonStatics();
  EXPECT_EQ(s.trueValue, nullptr);
  D_CubismIdTable* table = Live2D_CreateIdTable();
  ASSERT_NE(table, nullptr);
  Live2D_DeleteIdTable(table);
}

// ---- the library in software mode ----

TEST(ModelSystemTest, SoftwareStartRegistersNoModelTypes) {
  setenv("PLAVO_GRAPHICS", "software", 1);
  ASSERT_EQ(InitializeLibrary(), 0);
  EXPECT_EQ(Handle_GetType(HANDLETYPE_MODELBASE), nullptr);
  EXPECT_EQ(Handle_GetType(HANDLETYPE_MODEL), nullptr);
  EXPECT_EQ(Handle_GetType(HANDLETYPE_LIVE2DMODEL), nullptr);
  EXPECT_EQ(MV1Man.initialised, 0);
  EXPECT_EQ(MV1_ShutDown(), 0);
  // The built-in textures come back after their graphs are deleted.
  MV1_CreateBuiltInTextures();
  const int white = MV1Man.texNullWhiteGraph;
  ASSERT_GE(white, 0);
  EXPECT_GE(MV1Man.texNullBlackGraph, 0);
  ReleaseHandle(white);
  EXPECT_EQ(MV1Man.texNullWhiteGraph, -1);
  MV1_CreateBuiltInTextures();
  EXPECT_GE(MV1Man.texNullWhiteGraph, 0);
  EXPECT_GE(MV1_FallbackToonGraph(-1), 0);
  EXPECT_GE(MV1_FallbackToonGraph(-2), 0);
  EXPECT_EQ(MV1_FallbackToonGraph(-3), -1);
  GRAPHINFO* toon = Graphics_Image_GetGraphInfo(MV1Man.toonDefaultGradGraph);
  ASSERT_NE(toon, nullptr);
  EXPECT_EQ(toon->width, 256);
  EXPECT_EQ(toon->height, 8);
  TerminateLibrary();
  ClearEndRequest();
  unsetenv("PLAVO_GRAPHICS");
}

class InFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("plavo-model-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir_);
  }

 private:
  fs::path dir_;
};

const auto* const g_folder = ::testing::AddGlobalTestEnvironment(new InFolder);

}  // namespace

namespace {

// The Direct3D 9 model shader codes: the standard selection's words plus a material's digits
// land on the package slot of the program that material draws with.
TEST(ModelD3D9ShaderCodes, MaterialDigitsLandOnTheirPrograms) {
  using namespace ZeRad;
  struct Case {
    const char* name;
    int type, normalMap, specular, layers, layerBlend, diffuseGrad, specularGrad, sphere, sphereBlend;
    int lights;  // the standard selection's light combination (0: unlit)
    int wantVertexSlot, wantPixelSlot;
  };
  // Vertex slot: lights + 20 (fog + 4 (normal map + 2 (skin class + 3 outline))); pixel slot:
  // specular + 2 (lit + 2 variant).
  const Case cases[] = {
      {"plain unlit", 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0, 0},
      {"lit, specular, normal map", 0, 1, 1, 1, 0, 0, 0, -1, 0, 5, 5 + 20 * 4, 1 + 2 * 1},
      {"second layer added", 0, 0, 0, 2, 1, 0, 0, -1, 0, 0, 0, 2 * 2 * 2},
      {"toon, multiplied gradation, added specular", 1, 0, 1, 1, 0, 2, 1, -1, 0, 3, 3, 1 + 2 * (1 + 2 * (5 + 1 + 2))},
      {"toon, added specular without specular", 1, 0, 0, 1, 0, 0, 1, -1, 0, 0, 0, 2 * 2 * 5},
      {"toon 2, multiplied sphere", 2, 0, 0, 1, 0, 0, 0, 0, 2, 0, 0, 2 * 2 * 10},
      {"toon 2, added sphere", 2, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2 * 2 * 11},
      {"toon 2, sphere of its own kind", 2, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 2 * 2 * 9},
      // Types 3 to 8 draw unlit without fog or the specular digit in the vertex code.
      {"type 5, lit with specular", 5, 1, 1, 1, 0, 0, 0, -1, 0, 5, 20 * 4, 1 + 2 * 2 * 14},
  };
  for (const Case& c : cases) {
    MODELBASE_MATERIAL base{c.type, c.normalMap, 0};
    MODEL_MATERIAL m{};
    m.baseData = &base;
    m.diffuseLayerNum = c.layers;
    m.diffuseLayer[1].blendType = c.layerBlend;
    m.diffuseGradBlendType = c.diffuseGrad;
    m.specularGradBlendType = c.specularGrad;
    m.sphereMapTexture = c.sphere;
    m.sphereMapBlendType = c.sphereBlend;
    // The standard selection with fog mode 0, no shadow maps, one light class when lit.
    MV1_D3D9_SHADERCODES codes{c.lights * 2, 0, (c.lights != 0 ? 1 : 0) * 2, 0};
    MV1_D3D9_AddMaterialDigits(&codes, m, c.specular);
    EXPECT_EQ(MV1_D3D9_VertexSlot(codes.vertex), c.wantVertexSlot) << c.name;
    EXPECT_EQ(MV1_D3D9_PixelSlot(codes.pixel), c.wantPixelSlot) << c.name;
  }
  // A 4-bone outline with fog 3 on a normal-mapped mesh: no lights, its own skin class.
  EXPECT_EQ(MV1_D3D9_VertexSlot(7680 + 40 * 3 + 160 + 320), 20 * (3 + 4 * (1 + 2 * (1 + 3))));
}

}  // namespace
