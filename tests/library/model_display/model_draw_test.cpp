// Models built in memory drawn through the Direct3D 11 back end on a private Xvfb (Mesa's
// llvmpipe), compared with a small CPU reference that draws the same triangles flat after the
// same transforms; and the model hooks in a running library: start-up, the flush before a draw
// state change, buffers made with the device and released before it, shut-down.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "fixtures/model/model_builder.h"
#include "fixtures/hardware_library.h"
#include "library/system/library_init.h"
#include "library/core/message_pump.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_startup.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/image_ops.h"
#include "library/image/png_libpng.h"
#include "library/model/model_d3d11.h"
#include "library/model/model_d3d9.h"
#include "library/model/model_system.h"

namespace {

using namespace ZeRad;
using plavo_test::Square;
using plavo_test::TestMesh;
using plavo_test::TestModel;
using plavo_test::TestModelRecipe;
using plavo_test::TestShape;

constexpr int kWidth = 320, kHeight = 240;

// The CPU reference: triangles filled flat by their pixel centres.
struct Picture {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kWidth * kHeight, 0);
  void Triangle(const VECTOR3_D& a, const VECTOR3_D& b, const VECTOR3_D& c, uint32_t colour) {
    auto edge = [](const VECTOR3_D& p, const VECTOR3_D& q, double x, double y) {
      return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
    };
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        const double e0 = edge(a, b, px, py), e1 = edge(b, c, px, py), e2 = edge(c, a, px, py);
        if ((e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0)) pixels[y * kWidth + x] = colour;
      }
  }
  // Pixels whose 3 x 3 neighbourhood is one colour: edges are left to the rasterizers' rules.
  bool Interior(int x, int y) const {
    if (x < 1 || y < 1 || x >= kWidth - 1 || y >= kHeight - 1) return false;
    const uint32_t c = pixels[y * kWidth + x];
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (pixels[(y + dy) * kWidth + x + dx] != c) return false;
    return true;
  }
};

uint32_t Rgb(const COLOR_F& c) {
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

VECTOR3 Apply(const MATRIX3X4& m, const VECTOR3& p) {
  return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
          m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
          m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

MATRIX3X4 Translation(float x, float y, float z) { return MATRIX3X4{{{1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z}}}; }

MATRIX3X4 RotationZ(float angle, float x, float y) {
  const float c = std::cos(angle), s = std::sin(angle);
  // Rotates about (x, y): p' = R (p - o) + o.
  return MATRIX3X4{{{c, -s, 0, x - c * x + s * y}, {s, c, 0, y - s * x - c * y}, {0, 0, 1, 0}}};
}

class ModelDrawTest : public plavo_test::HardwareLibraryTest {
 protected:
  ModelDrawTest() : HardwareLibraryTest("model-draw", kWidth, kHeight) {}
  void SetUp() override {
    if (FixedFunction())
      setenv("PLAVO_D3D9_FIXED_FUNCTION", "1", 1);
    else
      unsetenv("PLAVO_D3D9_FIXED_FUNCTION");
    HardwareLibraryTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(MV1Man.initialised, 1);
    SetDrawTarget(kDrawTargetBackScreen);
    SetCameraLookAtD({kWidth / 2.0, kHeight / 2.0, -300.0}, {kWidth / 2.0, kHeight / 2.0, 0.0}, {0.0, -1.0, 0.0});
  }
  friend void ToonScene(ModelDrawTest&);
  friend void LitScene(ModelDrawTest&);
  friend void PackScene(ModelDrawTest&);
  friend void TextureTransformScene(ModelDrawTest&);
  friend void UvScaleScene(ModelDrawTest&, uint32_t);
 public:
  // A Direct3D 9 device without shaders: every list takes the fixed-function way.
  virtual bool FixedFunction() const { return false; }
  virtual std::string PictureName(const char* name) const { return Graphics() + "_" + name; }
  void TearDown() override {
    HardwareLibraryTest::TearDown();
    unsetenv("PLAVO_D3D9_FIXED_FUNCTION");
  }

  // Draws the model and compares the screen with the reference where the reference is
  // interior; returns the mismatches and writes both pictures.
  int DrawAndCompare(TestModel& t, const Picture& reference, const char* name) {
    const std::string file = PictureName(name);
    ClearDrawTarget();
    Graphics_Platform_FlushVertices(0);
    EXPECT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
    BASEIMAGE shot{}, ref{};
    CreateXRGB8BaseImage(kWidth, kHeight, &shot);
    CreateXRGB8BaseImage(kWidth, kHeight, &ref);
    int mismatches = 0, covered = 0;
    const std::vector<uint32_t> screen = plavo_test::ReadDrawTargetPixels(kWidth, kHeight);
    EXPECT_EQ(screen.size(), size_t(kWidth) * kHeight) << name << ": the screen could not be read";
    for (int y = 0; y < kHeight && !screen.empty(); ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t got = screen[size_t(y) * kWidth + x];
        const uint32_t want = reference.pixels[y * kWidth + x];
        SetBaseImagePixel(&shot, x, y, got >> 16, (got >> 8) & 255, got & 255, 255);
        SetBaseImagePixel(&ref, x, y, want >> 16, (want >> 8) & 255, want & 255, 255);
        if (want != 0) ++covered;
        if (!reference.Interior(x, y)) continue;
        bool near = true;
        for (int shift = 0; shift < 24; shift += 8)
          near = near && std::abs(static_cast<int>((got >> shift) & 255) - static_cast<int>((want >> shift) & 255)) <= 3;
        if (!near) ++mismatches;
      }
    EXPECT_GT(covered, 1000) << name;
    KeepPicture(shot, file);
    KeepPicture(ref, file + "_reference");
    FreeBaseImage(&shot);
    FreeBaseImage(&ref);
    return mismatches;
  }

 public:
  // The screen as a picture in the test's folder.
  void SaveScreen(const char* name) {
    BASEIMAGE shot{};
    CreateXRGB8BaseImage(kWidth, kHeight, &shot);
    const std::vector<uint32_t> screen = plavo_test::ReadDrawTargetPixels(kWidth, kHeight);
    for (int y = 0; y < kHeight && !screen.empty(); ++y)
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t got = screen[size_t(y) * kWidth + x];
        SetBaseImagePixel(&shot, x, y, (got >> 16) & 255, (got >> 8) & 255, got & 255, 255);
      }
    KeepPicture(shot, name);
    FreeBaseImage(&shot);
  }
  static uint32_t PixelAt(double x, double y) {
    const VECTOR3_D s = ProjectWorldToScreenD(x, y, 0.0);
    return static_cast<uint32_t>(ReadDrawTargetPixel(static_cast<int>(s.x), static_cast<int>(s.y))) & 0xFFFFFF;
  }

  friend void KindsScene(ModelDrawTest&, TestModel&, Picture&);
  static VECTOR3_D Screen(const VECTOR3& p) { return ProjectWorldToScreenD(p.x, p.y, p.z); }

  // The reference of mesh i with every vertex moved by `place`.
 public:
  template <class F>
  static void Reference(Picture& picture, const TestMesh& mesh, F place, uint32_t colour) {
    for (size_t k = 0; k + 2 < mesh.indices.size(); k += 3)
      picture.Triangle(Screen(place(mesh.indices[k])), Screen(place(mesh.indices[k + 1])),
                       Screen(place(mesh.indices[k + 2])), colour);
  }
};

// A skinned square: its left vertices follow bone 0, its right ones bone 1 (or a blend).
TestMesh SkinnedSquare(int kind, float x0, float y0, float x1, float y1, COLOR_F colour) {
  TestMesh m = Square(x0, y0, x1, y1, colour);
  m.kind = kind;
  m.boneCount = 2;
  if (kind == kMV1VertexSkin8) {
    // Eight pairs, most of them empty, to use the second set of blend data.
    m.weights = {{{0, 1.0f}}, {{1, 0.5f}, {0, 0.0f}, {0, 0.0f}, {0, 0.0f}, {1, 0.5f}},
                 {{0, 1.0f}}, {{1, 0.25f}, {0, 0.0f}, {0, 0.0f}, {0, 0.0f}, {1, 0.75f}}};
  } else {
    m.weights = {{{0, 1.0f}}, {{1, 1.0f}}, {{0, 1.0f}}, {{1, 0.5f}, {0, 0.5f}}};
  }
  return m;
}

// A white unit square padded to `vertices` vertices with more at the origin: a list with many
// vertices that draws next to nothing.
TestMesh PaddedSquare(int vertices) {
  TestMesh m = Square(0, 0, 1, 1, {1, 1, 1, 1});
  m.positions.resize(vertices, {0, 0, 0});
  m.normals.resize(vertices, {0, 0, -1});
  return m;
}

// A model of `lists` such squares.
TestModelRecipe LargeRigidLists(int lists, int vertices) {
  TestModelRecipe recipe;
  recipe.meshes.assign(lists, PaddedSquare(vertices));
  return recipe;
}

// Every vertex kind in one model, unlit: the GPU's picture against the CPU reference.
void KindsScene(ModelDrawTest& test, TestModel& t, Picture& reference);

TEST_F(ModelDrawTest, RigidSkinnedAndFreeBoneMeshesMatchTheReference) {
  TestModel t;
  Picture reference;
  KindsScene(*this, t, reference);
  EXPECT_EQ(DrawAndCompare(t, reference, "kinds"), 0);
}

void KindsScene(ModelDrawTest&, TestModel& t, Picture& reference) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  recipe.boneCount = 2;
  recipe.meshes.push_back(Square(10, 10, 70, 70, {1, 0, 0, 1}));
  recipe.meshes[0].frameMatrix = RotationZ(0.3f, 40, 40);
  recipe.meshes.push_back(SkinnedSquare(kMV1VertexSkin4, 90, 10, 150, 70, {0, 1, 0, 1}));
  recipe.meshes.push_back(SkinnedSquare(kMV1VertexSkin8, 170, 10, 230, 70, {0, 0, 1, 1}));
  recipe.meshes.push_back(SkinnedSquare(kMV1VertexFreeBone, 10, 110, 70, 170, {1, 1, 0, 1}));
  ASSERT_TRUE(t.Build(recipe));
  // Bone 0 stays; bone 1 moves right and down.
  TestModel::Float(t.bones[1]) = Translation(20, 30, 0);
  MV1_SetupAllVertexBuffers(0);
  for (int i = 0; i < 4; ++i) {
    const TestMesh& mesh = t.Mesh(i);
    auto place = [&](int v) {
      if (mesh.kind == kMV1VertexRigid) return Apply(mesh.frameMatrix, mesh.positions[v]);
      VECTOR3 sum{0, 0, 0};
      const auto& pairs = mesh.weights[v];
      for (size_t k = 0; k < pairs.size(); ++k) {
        const VECTOR3 p = Apply(TestModel::Float(t.bones[pairs[k].first]), mesh.positions[v]);
        const float w = pairs[k].second;
        sum = {sum.x + p.x * w, sum.y + p.y * w, sum.z + p.z * w};
        if (k == 0 && w == 1.0f) break;
      }
      return sum;
    };
    ModelDrawTest::Reference(reference, mesh, place, Rgb(mesh.diffuse));
  }
}

// A frame whose bounding box the view cannot see is left out, whatever its meshes would draw.
// A skinned mesh is placed by its bones, so the frame's matrix moves only the box: a box moved
// out of the view drops the visible square, one left in the view keeps it. With the front end's
// double-precision matrices the frame's matrix is read as doubles.
TEST_F(ModelDrawTest, FramesWhoseBoxLiesOutsideTheViewAreLeftOut) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  recipe.boneCount = 2;
  recipe.meshes.push_back(SkinnedSquare(kMV1VertexSkin4, 100, 80, 160, 140, {0, 1, 0, 1}));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  MV1_SetupAllVertexBuffers(0);
  MODELBASE_FRAME& box = t.base->frame[0];
  box.minPosition = {100, 80, 0};
  box.maxPosition = {160, 140, 0};
  box.validMaxMinPosition = 1;
  MODEL_FRAME& frame = t.model->frame[0];
  const auto drawn = [&] {
    ClearDrawTarget();
    Graphics_Platform_FlushVertices(0);
    EXPECT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
    return PixelAt(130, 110) == 0x00FF00;
  };
  for (const bool doubles : {false, true}) {
    DrawSettings.MatrixDouble = doubles ? 1 : 0;
    for (const double shift : {0.0, 5000.0}) {
      if (doubles) {
        std::memset(&frame.localWorldMatrixD, 0, sizeof frame.localWorldMatrixD);
        frame.localWorldMatrixD.m[0][0] = frame.localWorldMatrixD.m[1][1] = frame.localWorldMatrixD.m[2][2] = 1.0;
        frame.localWorldMatrixD.m[1][3] = shift;
        for (auto& bone : t.bones) {
          std::memset(&bone, 0, sizeof bone);
          bone.m[0][0] = bone.m[1][1] = bone.m[2][2] = 1.0;
        }
      } else {
        frame.localWorldMatrix = Translation(0, static_cast<float>(shift), 0);
        for (auto& bone : t.bones) TestModel::SetIdentity(bone);
      }
      EXPECT_EQ(drawn(), shift == 0.0) << "doubles " << doubles << " shift " << shift;
    }
  }
  DrawSettings.MatrixDouble = 0;
}

// In double-precision mode the frame's box is transformed in doubles: a matrix that takes a box
// far from the origin (y near 2^40, scaled by 1/64 to near 2^34) back near it by a translation
// whose float rounds 500 away keeps the box reaching into the view, where floats would have put
// it wholly below the view's top edge and left the frame out.
TEST_F(ModelDrawTest, InDoublePrecisionTheFramesBoxIsTransformedInDoubles) {
  SetLightingEnable(0);
  DrawSettings.MatrixDouble = 1;
  // The view around y = 1220: the box ends at 1524 in doubles, at 1024 in floats.
  SetCameraLookAtD({kWidth / 2.0, 1220.0, -300.0}, {kWidth / 2.0, 1220.0, 0.0}, {0.0, -1.0, 0.0});
  TestModelRecipe recipe;
  recipe.boneCount = 2;
  recipe.meshes.push_back(SkinnedSquare(kMV1VertexSkin4, 100, 80, 160, 140, {0, 1, 0, 1}));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  for (auto& bone : t.bones) {
    std::memset(&bone, 0, sizeof bone);
    bone.m[0][0] = bone.m[1][1] = bone.m[2][2] = 1.0;
    bone.m[1][3] = 1100.0;  // the square at y 1180 to 1240
  }
  MV1_SetupAllVertexBuffers(0);
  MODELBASE_FRAME& box = t.base->frame[0];
  box.minPosition = {100, 1099511562240.0f, 0};  // 2^40 - 2^16
  box.maxPosition = {160, 1099511627776.0f, 0};  // 2^40
  box.validMaxMinPosition = 1;
  MATRIX3X4_D& m = t.model->frame[0].localWorldMatrixD;
  std::memset(&m, 0, sizeof m);
  m.m[0][0] = m.m[2][2] = 1.0;
  m.m[1][1] = 1.0 / 64.0;
  m.m[1][3] = -17179867660.0;  // -(2^34 - 1524); as a float -(2^34 - 1024)
  ClearDrawTarget();
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_Platform_FlushVertices(0);
  SaveScreen(PictureName("far_box").c_str());
  EXPECT_EQ(PixelAt(130, 1210), 0x00FF00u);
  DrawSettings.MatrixDouble = 0;
}

void LitScene(ModelDrawTest& test);

TEST_F(ModelDrawTest, DirectionalLightShadesEachFlatTriangle) { LitScene(*this); }

void LitScene(ModelDrawTest& test) {
  SetLightingEnable(1);
  // The default light shines along the view; a square turned away from it is darker.
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(40, 40, 140, 140, {1, 1, 1, 1}));
  TestMesh turned = Square(180, 40, 280, 140, {1, 1, 1, 1});
  turned.normals.assign(4, {0.6f, 0, -0.8f});
  recipe.meshes.push_back(turned);
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  for (int i = 0; i < 2; ++i) {
    t.model->material[i].ambient = {0, 0, 0, 0};
    t.model->material[i].diffuse = {0.8f, 0.6f, 0.4f, 1};
  }
  MV1_SetupAllVertexBuffers(0);
  // The lit colour: the light's diffuse x the material x the cosine to the light's direction
  // (the material has no ambient part, so the lights' ambient adds nothing).
  const LIGHT_RECORD* record = Graphics_Light_Get(LightSystem.defaultLight);
  ASSERT_NE(record, nullptr);
  const LIGHT_BLOCK& l = record->block;
  const float len = std::sqrt(l.direction[0] * l.direction[0] + l.direction[1] * l.direction[1] +
                              l.direction[2] * l.direction[2]);
  Picture reference;
  for (int i = 0; i < 2; ++i) {
    const TestMesh& mesh = t.Mesh(i);
    const VECTOR3& n = mesh.normals[0];
    const float cosine = std::max(0.0f, -(n.x * l.direction[0] + n.y * l.direction[1] + n.z * l.direction[2]) / len);
    const COLOR_F& d = t.model->material[i].diffuse;
    const COLOR_F lit{d.r * l.diffuse.r * cosine, d.g * l.diffuse.g * cosine, d.b * l.diffuse.b * cosine, 1};
    ModelDrawTest::Reference(reference, mesh, [&](int v) { return mesh.positions[v]; }, Rgb(lit));
  }
  EXPECT_EQ(test.DrawAndCompare(t, reference, "lit"), 0);
}

// A square whose every vertex sits at the middle of a 4 x 4 image, red on its left half and
// green on its right: the frame's texture transform moves the coordinate a quarter left or
// right, onto one colour or the other.
void TextureTransformScene(ModelDrawTest& test) {
  SetLightingEnable(0);
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &image), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetBaseImagePixel(&image, x, y, x < 2 ? 255 : 0, x < 2 ? 0 : 255, 0, 255);
  const int graph = CreateGraphFromBaseImage(&image, nullptr);
  FreeBaseImage(&image);
  ASSERT_GE(graph, 0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(60, 60, 260, 180, {1, 1, 1, 1}));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  MODEL_TEXTURE texture{};
  texture.useUserGraph = 1;
  texture.userGraph = graph;
  texture.addressModeU = texture.addressModeV = 3;  // clamp
  texture.scaleU = texture.scaleV = 1.0f;
  t.model->texture = &texture;
  t.model->material[0].diffuseLayerNum = 1;
  t.model->material[0].diffuseLayer[0].texture = 0;
  MV1_SetupAllVertexBuffers(0);
  MODEL_FRAME& frame = t.model->frame[0];
  frame.textureTransformOn = 1;
  for (const auto& [shift, want, name] : {std::tuple{-0.25f, 0xFF0000u, "left"}, std::tuple{0.25f, 0x00FF00u, "right"}}) {
    frame.textureMatrix = MATRIX4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {shift, 0, 0, 1}}};
    ClearDrawTarget();
    ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
    test.SaveScreen(test.PictureName((std::string("texture_transform_") + name).c_str()).c_str());
    EXPECT_EQ(ModelDrawTest::PixelAt(160, 120), want) << name;
  }
  t.model->texture = nullptr;
}

TEST_F(ModelDrawTest, TheFramesTextureTransformMovesTheCoordinates) { TextureTransformScene(*this); }

void UvScaleScene(ModelDrawTest& test, uint32_t want);

// A UV scale of the material's first texture scales the frame's own texture matrix, also while
// the frame's transform flag is clear: the frame's matrix moves the centre's coordinate (0.5)
// left by a half after the scale of 1.5 took it to 0.75, onto the red half; the identity in its
// place would leave it on the green one.
TEST_F(ModelDrawTest, AUvScaleScalesTheFramesOwnTextureMatrix) { UvScaleScene(*this, 0xFF0000u); }

void UvScaleScene(ModelDrawTest& test, uint32_t want) {
  SetLightingEnable(0);
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &image), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetBaseImagePixel(&image, x, y, x < 2 ? 255 : 0, x < 2 ? 0 : 255, 0, 255);
  const int graph = CreateGraphFromBaseImage(&image, nullptr);
  FreeBaseImage(&image);
  ASSERT_GE(graph, 0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(60, 60, 260, 180, {1, 1, 1, 1}));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  MODEL_TEXTURE texture{};
  texture.useUserGraph = 1;
  texture.userGraph = graph;
  texture.addressModeU = texture.addressModeV = 3;  // clamp
  texture.scaleU = 1.5f;
  texture.scaleV = 1.0f;
  t.model->texture = &texture;
  t.model->material[0].diffuseLayerNum = 1;
  t.model->material[0].diffuseLayer[0].texture = 0;
  MV1_SetupAllVertexBuffers(0);
  MODEL_FRAME& frame = t.model->frame[0];
  frame.textureTransformOn = 0;
  frame.textureMatrix = MATRIX4{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-0.5f, 0, 0, 1}}};
  ClearDrawTarget();
  ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_Platform_FlushVertices(0);
  test.SaveScreen(test.PictureName("texture_scale").c_str());
  EXPECT_EQ(ModelDrawTest::PixelAt(160, 120), want);
  t.model->texture = nullptr;
}

void ToonScene(ModelDrawTest& test);

// The square as a toon mesh of type 1 with a magenta outline of width 6. The outline pass pushes
// vertices along their normals, here outwards and away from the camera, and draws the back faces
// (both windings are listed, one of them faces away).
TestMesh WithToonOutline(TestMesh toon) {
  toon.materialType = 1;
  toon.outlineWidth = 6.0f;
  toon.outlineColor = {1, 0, 1, 1};
  toon.normals = {{-0.6f, -0.6f, 0.5f}, {0.6f, -0.6f, 0.5f}, {-0.6f, 0.6f, 0.5f}, {0.6f, 0.6f, 0.5f}};
  toon.outlineIndices = {0, 2, 1, 1, 2, 3, 0, 1, 2, 1, 3, 2};
  return toon;
}

TEST_F(ModelDrawTest, ToonOutlineSurroundsTheMeshAndInvisibleMeshesDrawNothing) { ToonScene(*this); }

void ToonScene(ModelDrawTest& test) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(WithToonOutline(Square(100, 60, 220, 180, {1, 1, 1, 1})));
  recipe.meshes.push_back(Square(10, 10, 60, 60, {0, 1, 0, 1}));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  t.model->material[1].diffuse.a = 1e-7f;  // not above the visibility limit: not drawn
  MV1_SetupAllVertexBuffers(0);
  ClearDrawTarget();
  ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_Platform_FlushVertices(0);
  test.SaveScreen(test.PictureName("toon").c_str());
  const auto pixel = [](int x, int y) { return ModelDrawTest::PixelAt(x, y); };
  EXPECT_EQ(pixel(30, 30), 0u);
  // The mesh itself, unlit toon: white times the white texture. Without shaders the toon colours
  // come from the CPU toon lighting through the gradation stages, here from no light (see
  // ToonStagesWithoutShadersIgnoreTheLightingSwitch).
  if (!test.FixedFunction()) {
    EXPECT_EQ(pixel(160, 120), 0xFFFFFFu);
  }
  // Just outside the mesh the outline shows in its colour (in the middle of its band: the
  // back ends put pixel centres half a pixel apart).
  EXPECT_EQ(pixel(98, 120), 0xFF00FFu);
  EXPECT_EQ(pixel(222, 120), 0xFF00FFu);
  EXPECT_EQ(pixel(90, 120), 0u);

}

// A model input layout is made against a signature vertex shader of its own, made once with the
// layout and released with the model shaders; without a device neither is made.
TEST_F(ModelDrawTest, ModelInputLayoutsKeepTheirSignatureShaders) {
  ASSERT_EQ(Graphics_D3D11_ShaderPackage_LoadModel(), 1);
  ASSERT_EQ(Graphics_D3D11_ShaderPackage_ReleaseModel(), 0);
  const int shaders = DxApi_D3D11ObjectCount[kD3D11CountVertexShader];
  const int layouts = DxApi_D3D11ObjectCount[kD3D11CountInputLayout];
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(1, 2), 0);
    EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountVertexShader], shaders + 1) << "pass " << pass;
    EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountInputLayout], layouts + 1) << "pass " << pass;
  }
  ASSERT_EQ(Graphics_D3D11_ShaderPackage_ReleaseModel(), 0);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountVertexShader], shaders);
  EXPECT_EQ(DxApi_D3D11ObjectCount[kD3D11CountInputLayout], layouts);
}

TEST_F(ModelDrawTest, HooksRunWithTheDeviceAndBeforeStateChanges) {
  // The square reads as its own colour unlit; the switch outlives a library restart, so it is set
  // here rather than taken from whichever test ran before.
  SetLightingEnable(0);
  // Start-up registered the types.
  EXPECT_NE(Handle_GetType(HANDLETYPE_MODELBASE), nullptr);
  EXPECT_NE(Handle_GetType(HANDLETYPE_MODEL), nullptr);
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(10, 10, 60, 60, {1, 0, 0, 1}));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  MV1_SetupAllVertexBuffers(0);
  MODELBASE_VERTEXBUFFER_D3D11* record = t.base->triangleList[0].vertexBufferD3D11;
  ASSERT_NE(record, nullptr);
  // A pending draw goes out at the next draw-state change, before the change.
  ClearDrawTarget();
  Graphics_Platform_FlushVertices(0);
  const int calls = GraphSystem.DrawCallCount;
  t.model->drawRequested = 1;
  MV1Man.pendingDraw = t.model;
  ASSERT_EQ(SetTextureAddressModes(2, 2, 0), 0);
  EXPECT_EQ(MV1Man.pendingDraw, nullptr);
  EXPECT_EQ(t.model->drawRequested, 0);
  EXPECT_GT(GraphSystem.DrawCallCount, calls);
  EXPECT_EQ(PixelAt(35, 35), 0xFF0000u);
  // A device restore releases the buffers with the old device and builds them with the new.
  ASSERT_EQ(Graphics_D3D11_RestoreOrChangeScreen(0, kWidth, kHeight, 32, 60), 0);
  EXPECT_EQ(t.base->setupVertexBufferD3D11, 1);
  ASSERT_NE(t.base->triangleList[0].vertexBufferD3D11, nullptr);
  // The new device's constant buffers start empty: the camera goes to them again.
  SetCameraLookAtD({kWidth / 2.0, kHeight / 2.0, -300.0}, {kWidth / 2.0, kHeight / 2.0, 0.0}, {0.0, -1.0, 0.0});
  ClearDrawTarget();
  ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_D3D11_FlushVertexBatch(-1, 0);
  EXPECT_EQ(PixelAt(35, 35), 0xFF0000u);
  // Shut-down takes the models and the types.
  TerminateLibrary();
  EXPECT_EQ(Handle_GetType(HANDLETYPE_MODELBASE), nullptr);
  EXPECT_EQ(MV1Man.initialised, 0);
  ASSERT_EQ(InitializeLibrary(), 0);
}

// A model's buffers released after a draw that bound them are no longer the state cache's: the
// flip's simple transfer binds the cached vertex buffer again after its own draw, and bound the
// freed one (the process crashed at the flip after a model drawn last was deleted).
TEST_F(ModelDrawTest, ReleasedModelBuffersAreNotBoundAgain) {
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(10, 10, 60, 60, {1, 0, 0, 1}));
  ID3D11Buffer* drawnWith = nullptr;
  {
    TestModel t;
    ASSERT_TRUE(t.Build(recipe));
    MV1_SetupAllVertexBuffers(0);
    ClearDrawTarget();
    ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
    drawnWith = Graphics_D3D11_StateCache.vertexBuffer;
    ASSERT_EQ(drawnWith, t.base->triangleList[0].vertexBufferD3D11->pair.vertex);
    MV1_TerminateAllVertexBuffers();
  }
  EXPECT_NE(Graphics_D3D11_StateCache.vertexBuffer, drawnWith);
  EXPECT_EQ(FlipScreen(), 0);
  EXPECT_EQ(FillRectangle(0, 0, 8, 8, PackScreenColor(0, 255, 0)), 0);
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(ReadDrawTargetPixel(4, 4) & 0xFFFFFF, 0x00FF00);
}

// An image drawn after a model is drawn from its own texture, with the blend image the game set:
// the model draw binds its textures over the first slots through the state cache, which went on
// taking the image drawn before it, and the blend image, for bound (the same image came out
// white after a model, and an image with a blend image sampled the model's texture in its place).
TEST_F(ModelDrawTest, ImagesDrawnAfterAModelKeepTheirTextures) {
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(8, 8, &image), 0);
  FillBaseImage(&image, 255, 0, 0, 255);
  const int picture = CreateGraphFromBaseImage(&image, nullptr);
  FillBaseImage(&image, 200, 200, 200, 255);
  const int blend = CreateGraphFromBaseImage(&image, nullptr);
  FreeBaseImage(&image);
  ASSERT_GE(picture, 0);
  ASSERT_GE(blend, 0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(100, 100, 160, 160, {0, 1, 0, 1}));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  MV1_SetupAllVertexBuffers(0);
  for (const int blendImage : {-1, blend}) {
    SCOPED_TRACE(blendImage < 0 ? "plain" : "with a blend image");
    ASSERT_EQ(SetBlendImageGraph(blendImage, 1, 128, 200), 0);
    ClearDrawTarget();
    DrawGraphStretched(0, 0, 20, 20, picture, 0);
    ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
    DrawGraphStretched(30, 0, 50, 20, picture, 0);
    Graphics_Platform_FlushVertices(0);
    // Through the blend image's border, red at 200 of 255.
    const int before = ReadDrawTargetPixel(10, 10) & 0xFFFFFF;
    EXPECT_EQ(before, blendImage < 0 ? 0xFF0000 : 0xC80000);
    EXPECT_EQ(ReadDrawTargetPixel(40, 10) & 0xFFFFFF, before) << "the image drawn after the model";
  }
  MV1_TerminateAllVertexBuffers();
}

TEST_F(ModelDrawTest, ListsWithoutBuffersAndListsOverTheBoneLimitAreLeftOut) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(10, 10, 60, 60, {1, 0, 0, 1}));
  TestMesh skinned = plavo_test::Square(100, 10, 150, 60, {0, 1, 0, 1});
  skinned.kind = kMV1VertexSkin4;
  skinned.boneCount = 55;  // one more than the bone buffer holds
  skinned.weights.assign(4, {{0, 1.0f}});
  recipe.meshes.push_back(skinned);
  recipe.boneCount = 55;
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  // No buffers yet: nothing to bind, nothing drawn.
  ClearDrawTarget();
  const int calls = GraphSystem.DrawCallCount;
  ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(PixelAt(35, 35), 0u);
  MV1_SetupAllVertexBuffers(0);
  ClearDrawTarget();
  ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(PixelAt(35, 35), 0xFF0000u);
  EXPECT_EQ(PixelAt(125, 35), 0u);
  EXPECT_GE(GraphSystem.DrawCallCount, calls + 1);
}

TEST_F(ModelDrawTest, SharedBuffersSplitAtTheirLimitsAndPackCopiesStayWithinSixteenBits) {
  // Seven rigid lists of 60000 vertices: the seventh starts a second buffer pair.
  TestModel t;
  ASSERT_TRUE(t.Build(LargeRigidLists(7, 60000)));
  MV1_SetupAllVertexBuffers(0);
  EXPECT_EQ(t.base->vertexBufferD3D11[0][0].count, 2);
  EXPECT_EQ(t.base->triangleList[5].vertexBufferD3D11, t.base->triangleList[0].vertexBufferD3D11);
  EXPECT_NE(t.base->triangleList[6].vertexBufferD3D11, t.base->triangleList[0].vertexBufferD3D11);
  EXPECT_EQ(t.base->triangleList[6].vBufStartVertex, 0);

  // A pack-drawn list of 30000 vertices asking for 10 copies per batch gets 2: a third copy's
  // indices would pass 65535.
  TestModelRecipe pack;
  TestMesh big = PaddedSquare(30000);
  big.packDrawMax = 10;
  pack.meshes.push_back(big);
  pack.usePackDraw = 1;
  TestModel p;
  ASSERT_TRUE(p.Build(pack));
  MV1_SetupAllVertexBuffers(0);
  EXPECT_EQ(p.base->triangleList[0].packDrawMaxNum, 2);
  EXPECT_EQ(p.base->vertexBufferD3D11[1][0].first->vertexCount, 60000);
}

TEST_F(ModelDrawTest, PackDrawnInstancesEachTakeTheirOwnMatrix) { PackScene(*this); }

void PackScene(ModelDrawTest& test) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 40, 40, {0, 1, 1, 1}));
  recipe.meshes[0].packDrawMax = 2;  // three instances: two batches
  recipe.usePackDraw = 1;
  recipe.packDrawNum = 3;
  for (int i = 0; i < 3; ++i) recipe.packDrawMatrix.push_back(Translation(20.0f + 90.0f * i, 100, 0));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  t.base->packDrawFrameMatrixIndex = 0;
  MV1_SetupAllVertexBuffers(0);
  Picture reference;
  for (int i = 0; i < 3; ++i)
    ModelDrawTest::Reference(reference, t.Mesh(0),
                             [&](int v) { return Apply(recipe.packDrawMatrix[i], t.Mesh(0).positions[v]); },
                             Rgb(t.Mesh(0).diffuse));
  const int calls = GraphSystem.DrawCallCount;
  EXPECT_EQ(test.DrawAndCompare(t, reference, "pack"), 0);
  EXPECT_EQ(GraphSystem.DrawCallCount - calls, 2);
}

// The kinds scene through the Direct3D 9 back end on a device without shaders, where every list
// takes the fixed-function way from the CPU vertex arrays: the same picture as Direct3D 11's and
// the reference's.
class ModelDrawD3D9Test : public ModelDrawTest {
 protected:
  std::string Graphics() const override { return "d3d9"; }
  bool FixedFunction() const override { return true; }
  void SetUp() override {
    ModelDrawTest::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) {
      ASSERT_EQ(GraphSystem.ProgrammableShaders, 0);
    }
  }
};

TEST_F(ModelDrawD3D9Test, RigidSkinnedAndFreeBoneMeshesMatchTheReference) {
  TestModel t;
  Picture reference;
  KindsScene(*this, t, reference);
  EXPECT_EQ(DrawAndCompare(t, reference, "kinds"), 0);
}

TEST_F(ModelDrawD3D9Test, DirectionalLightShadesEachFlatTriangle) { LitScene(*this); }

TEST_F(ModelDrawD3D9Test, ToonOutlineSurroundsTheMeshAndInvisibleMeshesDrawNothing) { ToonScene(*this); }

// Without shaders a UV scale scales the identity while the frame's transform flag is clear: the
// centre's coordinate goes to 0.75, on the green half.
TEST_F(ModelDrawD3D9Test, AUvScaleWithTheFramesTransformOffScalesTheIdentity) { UvScaleScene(*this, 0x00FF00u); }

// Without shaders a toon mesh draws its CPU toon lighting through the gradation stages whether
// the front end's lighting is on or off (the stages turn the device's lighting off for it in
// both cases): the square facing the default light looks the same either way, lit and shaded
// by the default gradation rather than plain white.
TEST_F(ModelDrawD3D9Test, ToonStagesWithoutShadersIgnoreTheLightingSwitch) {
  TestModelRecipe recipe;
  TestMesh toon = Square(100, 60, 220, 180, {1, 1, 1, 1});
  toon.materialType = 1;
  recipe.meshes.push_back(toon);
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  t.model->material[0].specularGradBlendType = 1;  // the specular gradation adds to the diffuse one
  MV1_SetupAllVertexBuffers(0);
  uint32_t centre[2] = {};
  for (const int lighting : {1, 0}) {
    SetLightingEnable(lighting);
    ClearDrawTarget();
    ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
    SaveScreen(PictureName(lighting ? "toon_stages_lit" : "toon_stages_unlit").c_str());
    centre[lighting] = PixelAt(160, 120);
  }
  EXPECT_EQ(centre[0], centre[1]);
  EXPECT_NE(centre[1], 0u);
  EXPECT_NE(centre[1], 0xFFFFFFu);
  SetLightingEnable(1);
}

TEST_F(ModelDrawD3D9Test, OnlyRigidListsWithoutNormalMapsGetBuffersWithoutShaders) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(10, 10, 60, 60, {1, 0, 0, 1}));
  recipe.meshes.push_back(SkinnedSquare(kMV1VertexSkin4, 100, 10, 160, 60, {0, 1, 0, 1}));
  recipe.meshes.push_back(Square(200, 10, 250, 60, {0, 0, 1, 1}));
  recipe.boneCount = 2;
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  t.base->material[2].normalLayerNum = 1;
  // The stand-in device without shaders transforms on the CPU; one that transforms vertices
  // itself makes buffers for the lists its fixed-function stages can draw.
  MV1_SetupAllVertexBuffers(0);
  EXPECT_EQ(t.base->triangleList[0].vertexBufferD3D9, nullptr);
  MV1_TerminateAllVertexBuffers();
  Graphics_D3D9_Device.HardwareVertexProcessing = 1;
  MV1_SetupAllVertexBuffers(0);
  const MODELBASE_VERTEXBUFFER_D3D9* rigid = t.base->triangleList[0].vertexBufferD3D9;
  ASSERT_NE(rigid, nullptr);
  EXPECT_NE(rigid->triple.fvf, 0u);
  // One UV set is written as two, the second repeating the first.
  EXPECT_EQ(rigid->stride, 64 + 2 * 16);
  EXPECT_EQ(t.base->triangleList[1].vertexBufferD3D9, nullptr);
  EXPECT_EQ(t.base->triangleList[2].vertexBufferD3D9, nullptr);
  // They all draw, the rigid one the fixed-function way from the CPU arrays like the others.
  ClearDrawTarget();
  ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(PixelAt(35, 35), 0xFF0000u);
  EXPECT_EQ(PixelAt(130, 35), 0x00FF00u);
  EXPECT_EQ(PixelAt(225, 35), 0x0000FFu);
}

// A toon mesh skinned on the CPU: its outline follows the bones, also in a draw whose normal
// pass is skipped.
TEST_F(ModelDrawD3D9Test, OutlineOfACpuSkinnedToonMeshFollowsItsBones) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  TestMesh toon = WithToonOutline(SkinnedSquare(kMV1VertexSkin4, 100, 60, 220, 180, {1, 1, 1, 1}));
  toon.weights = {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}};
  recipe.meshes.push_back(toon);
  recipe.boneCount = 2;
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  MV1_SetupAllVertexBuffers(0);
  const auto draw = [&] {
    ClearDrawTarget();
    ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
  };
  draw();
  EXPECT_EQ(PixelAt(98, 120), 0xFF00FFu);
  EXPECT_EQ(PixelAt(222, 120), 0xFF00FFu);
  // The bone moves the mesh 40 to the right; only the outline is drawn.
  TestModel::Float(t.bones[0]) = Translation(40, 0, 0);
  t.model->skipNormalPass = 1;
  draw();
  EXPECT_EQ(PixelAt(98, 120), 0u);
  EXPECT_EQ(PixelAt(138, 120), 0xFF00FFu);
  EXPECT_EQ(PixelAt(262, 120), 0xFF00FFu);
}

// The toon lighting of lists skinned on the CPU takes unit normals: bones that scale the mesh
// leave its lighting (the gradation coordinate of every vertex, after the position and normal,
// colours and first set) as it is.
TEST_F(ModelDrawD3D9Test, ToonLightingOfCpuSkinnedListsIgnoresBoneScale) {
  SetLightingEnable(1);
  TestModelRecipe recipe;
  for (const int kind : {kMV1VertexSkin4, kMV1VertexFreeBone}) {
    TestMesh toon = SkinnedSquare(kind, 100, 60, 160, 120, {1, 1, 1, 1});
    toon.weights = {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}};
    toon.materialType = 1;
    recipe.meshes.push_back(toon);
  }
  recipe.boneCount = 2;
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  t.model->outlineOff = 1;
  MV1_SetupAllVertexBuffers(0);
  std::vector<float> coordinates[2];
  for (const float scale : {1.0f, 2.0f}) {
    TestModel::Float(t.bones[0]) = MATRIX3X4{{{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}}};
    ClearDrawTarget();
    ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
    for (int i = 0; i < 2; ++i) {
      const MODELBASE_TRIANGLELIST& list = t.base->triangleList[i];
      ASSERT_NE(list.d3d9CpuVertex, nullptr);
      float coordinate = 0.0f;
      std::memcpy(&coordinate, list.d3d9CpuVertex + 48, sizeof coordinate);
      coordinates[i].push_back(coordinate);
    }
  }
  for (int i = 0; i < 2; ++i) {
    EXPECT_GT(coordinates[i][0], 0.5f) << i;
    EXPECT_NEAR(coordinates[i][1], coordinates[i][0], 1e-5f) << i;
  }
}

// One shape on the first mesh of a square model moving its right-hand vertices (1 and 3) by 60.
struct RightEdgeShape : TestShape {
  explicit RightEdgeShape(TestModel& t) : TestShape(t, {{1, {60, 0, 0}, {0, 0, 0}}, {3, {60, 0, 0}, {0, 0, 0}}}) {}
};

// A shaped, pack-drawn square: every instance of both batches takes the shape, each at its own
// matrix (the instance's own buffer stands in for every copy of the shared one).
void PackShapeScene(ModelDrawTest& test) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 30, 30, {0, 1, 1, 1}));
  recipe.meshes[0].packDrawMax = 2;  // three instances: two batches
  recipe.usePackDraw = 1;
  recipe.packDrawNum = 3;
  for (int i = 0; i < 3; ++i) recipe.packDrawMatrix.push_back(Translation(10.0f + 100.0f * i, 100, 0));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  t.base->packDrawFrameMatrixIndex = 0;
  RightEdgeShape shape(t);
  shape.SetRate(1.0f);
  MV1_SetupAllVertexBuffers(0);
  Picture reference;
  for (int i = 0; i < 3; ++i)
    ModelDrawTest::Reference(reference, t.Mesh(0),
                             [&](int v) {
                               VECTOR3 p = t.Mesh(0).positions[v];
                               if (v == 1 || v == 3) p.x += 60;
                               return Apply(recipe.packDrawMatrix[i], p);
                             },
                             Rgb(t.Mesh(0).diffuse));
  EXPECT_EQ(test.DrawAndCompare(t, reference, "pack_shape"), 0);
  MV1_TerminateAllVertexBuffers();
}

TEST_F(ModelDrawTest, ShapesOfPackDrawnModelsReachEveryInstance) { PackShapeScene(*this); }

void PackFreeBoneScene(ModelDrawTest& test);

// A pack-drawn base with a rigid list and a free-bone one: the rigid square draws once per
// instance at the instance's matrix, the free-bone square once, skinned on the CPU by the model's
// bones, as it does in a base that is not pack-drawn.
void PackFreeBoneScene(ModelDrawTest& test) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(0, 0, 40, 40, {0, 1, 1, 1}));
  recipe.meshes[0].packDrawMax = 2;  // three instances: two batches
  recipe.meshes.push_back(SkinnedSquare(kMV1VertexFreeBone, 40, 150, 100, 210, {1, 1, 0, 1}));
  recipe.boneCount = 2;
  recipe.usePackDraw = 1;
  recipe.packDrawNum = 3;
  // Two frame matrices an instance: the rigid frame's, then the free-bone frame's (unused).
  for (int i = 0; i < 3; ++i) {
    recipe.packDrawMatrix.push_back(Translation(20.0f + 90.0f * i, 40, 0));
    recipe.packDrawMatrix.push_back(Translation(0, 0, 0));
  }
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  t.base->packDrawFrameMatrixIndex = 0;
  TestModel::Float(t.bones[1]) = Translation(120, 0, 0);
  MV1_SetupAllVertexBuffers(0);
  Picture reference;
  for (int i = 0; i < 3; ++i)
    ModelDrawTest::Reference(reference, t.Mesh(0),
                             [&](int v) { return Apply(recipe.packDrawMatrix[2 * i], t.Mesh(0).positions[v]); },
                             Rgb(t.Mesh(0).diffuse));
  const TestMesh& skinned = t.Mesh(1);
  ModelDrawTest::Reference(
      reference, skinned,
      [&](int v) {
        VECTOR3 sum{0, 0, 0};
        for (const auto& [bone, weight] : skinned.weights[v]) {
          const VECTOR3 p = Apply(TestModel::Float(t.bones[bone]), skinned.positions[v]);
          sum = {sum.x + p.x * weight, sum.y + p.y * weight, sum.z + p.z * weight};
          if (weight == 1.0f) break;
        }
        return sum;
      },
      Rgb(skinned.diffuse));
  EXPECT_EQ(test.DrawAndCompare(t, reference, "pack_free_bone"), 0);
  MV1_TerminateAllVertexBuffers();
}

TEST_F(ModelDrawTest, PackDrawnBasesDrawTheirFreeBoneListsToo) { PackFreeBoneScene(*this); }

// Bone lists whose entries 2 to 4 lie outside the frame's table of two bones: each vertex names
// entries of the list, and an entry outside adds nothing, on the CPU as in the bone registers.
const std::vector<int32_t> kBoneListPastTheTable = {1, 0, 2, -1, 1 << 20};

// Per vertex of a square (entry, weight): bone 0 alone; 3/4 of bone 1; 3/4 of bone 0; 4/5 of
// bone 1. Eight-bone lists take the pairs from their second set too.
std::vector<std::vector<std::pair<int, float>>> BoneListWeights(int kind) {
  if (kind == kMV1VertexSkin8)
    return {{{1, 1.0f}},
            {{1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {0, 0.75f}, {2, 0.25f}},
            {{3, 0.25f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.75f}},
            {{1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {1, 0.0f}, {4, 0.2f}, {0, 0.8f}}};
  return {{{1, 1.0f}}, {{0, 0.75f}, {2, 0.25f}}, {{3, 0.25f}, {1, 0.75f}}, {{4, 0.2f}, {0, 0.8f}}};
}

TestMesh BoneListSquare(int kind, float x0, float y0, float x1, float y1, COLOR_F colour) {
  TestMesh m = Square(x0, y0, x1, y1, colour);
  m.kind = kind;
  m.boneCount = 2;
  m.weights = BoneListWeights(kind);
  return m;
}

// Where the reference puts vertex v of a square of BoneListSquare: the weighted bones of the
// entries inside the table, `bone` giving entry e's matrix.
template <class Bone>
VECTOR3 BoneListPlace(const TestMesh& mesh, int v, Bone bone) {
  VECTOR3 sum{0, 0, 0};
  for (const auto& [entry, weight] : mesh.weights[v]) {
    const int32_t index = kBoneListPastTheTable[entry];
    if (index < 0 || index >= 2) continue;
    const VECTOR3 p = Apply(bone(index), mesh.positions[v]);
    sum = {sum.x + p.x * weight, sum.y + p.y * weight, sum.z + p.z * weight};
  }
  return sum;
}

// A 4-bone and an 8-bone square drawn in single and double precision; a toon square, whose
// lighting on the CPU checks every bone of its list for scale; with `pack`, a pack-drawn 4-bone
// square whose two instances take their bones from the pack matrices.
void BoneListScene(ModelDrawTest& test, bool pack) {
  SetLightingEnable(0);
  for (const int doublePrecision : {0, 1}) {
    DrawSettings.MatrixDouble = doublePrecision;
    TestModelRecipe recipe;
    recipe.boneCount = 2;
    recipe.meshes.push_back(BoneListSquare(kMV1VertexSkin4, 100, 20, 160, 80, {0, 1, 0, 1}));
    recipe.meshes.push_back(BoneListSquare(kMV1VertexSkin8, 100, 130, 160, 190, {0, 0, 1, 1}));
    TestModel t;
    ASSERT_TRUE(t.Build(recipe));
    for (int i = 0; i < 2; ++i) {
      t.base->triangleList[i].useBone = kBoneListPastTheTable.data();
      t.base->triangleList[i].useBoneNum = static_cast<int32_t>(kBoneListPastTheTable.size());
    }
    // Bone 0 stays, bone 1 moves 40 to the right.
    const MATRIX3X4 bones[2] = {Translation(0, 0, 0), Translation(40, 0, 0)};
    for (int b = 0; b < 2; ++b) {
      MATRIX3X4_D& bone = t.bones[b];
      std::memset(&bone, 0, sizeof bone);
      if (!doublePrecision) {
        TestModel::Float(bone) = bones[b];
        continue;
      }
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) bone.m[r][c] = bones[b].m[r][c];
    }
    MV1_SetupAllVertexBuffers(0);
    Picture reference;
    for (int i = 0; i < 2; ++i)
      ModelDrawTest::Reference(
          reference, t.Mesh(i), [&](int v) { return BoneListPlace(t.Mesh(i), v, [&](int b) { return bones[b]; }); },
          Rgb(t.Mesh(i).diffuse));
    const std::string name = std::string("bone_list_") + (doublePrecision ? "double" : "single");
    EXPECT_EQ(test.DrawAndCompare(t, reference, name.c_str()), 0) << name;
    MV1_TerminateAllVertexBuffers();
  }
  DrawSettings.MatrixDouble = 0;
  {
    TestModelRecipe recipe;
    recipe.boneCount = 2;
    TestMesh toon = BoneListSquare(kMV1VertexSkin4, 100, 60, 160, 120, {1, 1, 1, 1});
    toon.weights.assign(4, {{1, 1.0f}});
    toon.materialType = 1;
    recipe.meshes.push_back(toon);
    TestModel t;
    ASSERT_TRUE(t.Build(recipe));
    t.model->outlineOff = 1;
    t.base->triangleList[0].useBone = kBoneListPastTheTable.data();
    t.base->triangleList[0].useBoneNum = static_cast<int32_t>(kBoneListPastTheTable.size());
    MV1_SetupAllVertexBuffers(0);
    ClearDrawTarget();
    EXPECT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
    MV1_TerminateAllVertexBuffers();
  }
  if (!pack) return;
  TestModelRecipe recipe;
  recipe.boneCount = 2;
  recipe.meshes.push_back(BoneListSquare(kMV1VertexSkin4, 20, 130, 80, 190, {1, 0, 1, 1}));
  recipe.meshes[0].packDrawMax = 2;
  recipe.usePackDraw = 1;
  recipe.packDrawNum = 2;
  // Each instance's bones 0 and 1, 150 further right than the last's.
  for (int i = 0; i < 2; ++i) {
    recipe.packDrawMatrix.push_back(Translation(150.0f * i, 0, 0));
    recipe.packDrawMatrix.push_back(Translation(40.0f + 150.0f * i, 0, 0));
  }
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  t.base->packDrawMatrixUnitNum = 2;
  t.base->triangleList[0].useBone = kBoneListPastTheTable.data();
  t.base->triangleList[0].useBoneNum = static_cast<int32_t>(kBoneListPastTheTable.size());
  MV1_SetupAllVertexBuffers(0);
  Picture reference;
  for (int i = 0; i < 2; ++i)
    ModelDrawTest::Reference(
        reference, t.Mesh(0),
        [&](int v) { return BoneListPlace(t.Mesh(0), v, [&](int b) { return recipe.packDrawMatrix[2 * i + b]; }); },
        Rgb(t.Mesh(0).diffuse));
  EXPECT_EQ(test.DrawAndCompare(t, reference, "bone_list_pack"), 0);
  MV1_TerminateAllVertexBuffers();
}

TEST_F(ModelDrawTest, BoneListEntriesOutsideTheBoneTableAddNothing) { BoneListScene(*this, true); }

// Without shaders the skinned lists are skinned on the CPU.
TEST_F(ModelDrawD3D9Test, BoneListEntriesOutsideTheBoneTableAddNothing) { BoneListScene(*this, false); }

// Shaped lists drawn from the CPU keep their shape through a device restore, which frees the
// instances' shaped copies with the device's buffers.
TEST_F(ModelDrawD3D9Test, ShapesOfCpuDrawnListsSurviveADeviceRestore) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(SkinnedSquare(kMV1VertexSkin4, 40, 40, 100, 100, {0, 1, 1, 1}));
  recipe.boneCount = 2;
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  RightEdgeShape shape(t);
  shape.SetRate(1.0f);
  MV1_SetupAllVertexBuffers(0);
  for (const bool restored : {false, true}) {
    if (restored) {
      ASSERT_EQ(Graphics_D3D9_RestoreDevice(0, kWidth, kHeight, 32, 60), 0);
    }
    SetCameraLookAtD({kWidth / 2.0, kHeight / 2.0, -300.0}, {kWidth / 2.0, kHeight / 2.0, 0.0}, {0.0, -1.0, 0.0});
    ClearDrawTarget();
    ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
    EXPECT_EQ(PixelAt(70, 70), 0x00FFFFu) << restored;
    EXPECT_EQ(PixelAt(130, 70), 0x00FFFFu) << restored;
    EXPECT_NE(t.model->triangleList[0].d3d9ShapeSource, nullptr) << restored;
  }
  MV1_TerminateAllVertexBuffers();
}

// The same scenes through the Direct3D 9 model shaders: the lists with a place in the shared
// buffers are transformed, skinned and lit by the device, the free-bone list still on the CPU.
class ModelDrawD3D9ShaderTest : public ModelDrawTest {
 protected:
  std::string Graphics() const override { return "d3d9"; }
  void SetUp() override {
    ModelDrawTest::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) {
      ASSERT_EQ(GraphSystem.ProgrammableShaders, 1);
    }
  }
  // Pictures of their own beside the fixed-function ones.
  std::string PictureName(const char* name) const override { return std::string("d3d9_shader_") + name; }
  // A yellow square, unlit, for a shape (RightEdgeShape) that goes to the instance's own buffer.
  static void BuildSquareForShape(TestModel& t) {
    SetLightingEnable(0);
    TestModelRecipe recipe;
    recipe.meshes.push_back(Square(40, 40, 100, 100, {1, 1, 0, 1}));
    ASSERT_TRUE(t.Build(recipe));
  }
  // Every list of the model but the free-bone ones has its place in a buffer pair.
  static void ExpectBuffers(const TestModel& t) {
    for (int i = 0; i < t.base->triangleListNum; ++i) {
      const MODELBASE_TRIANGLELIST& list = t.base->triangleList[i];
      if (list.vertexType == kMV1VertexFreeBone) continue;
      ASSERT_NE(list.vertexBufferD3D9, nullptr) << i;
      EXPECT_NE(list.vertexBufferD3D9->triple.vertex, nullptr) << i;
      EXPECT_NE(list.vertexBufferD3D9->triple.index, nullptr) << i;
    }
  }
};

TEST_F(ModelDrawD3D9ShaderTest, RigidSkinnedAndFreeBoneMeshesMatchTheReference) {
  TestModel t;
  Picture reference;
  KindsScene(*this, t, reference);
  ExpectBuffers(t);
  // Rigid, 4-bone and 8-bone lists each in the buffers of their own format.
  EXPECT_NE(t.base->triangleList[0].vertexBufferD3D9, t.base->triangleList[1].vertexBufferD3D9);
  EXPECT_NE(t.base->triangleList[1].vertexBufferD3D9, t.base->triangleList[2].vertexBufferD3D9);
  EXPECT_EQ(DrawAndCompare(t, reference, "kinds"), 0);
}

TEST_F(ModelDrawD3D9ShaderTest, DirectionalLightShadesEachFlatTriangle) { LitScene(*this); }

TEST_F(ModelDrawD3D9ShaderTest, TheFramesTextureTransformMovesTheCoordinates) { TextureTransformScene(*this); }

TEST_F(ModelDrawD3D9ShaderTest, AUvScaleScalesTheFramesOwnTextureMatrix) { UvScaleScene(*this, 0xFF0000u); }

// Four lights: three dark directional ones and a point light close in front of a large square's
// centre. The first pair (per-vertex lighting from the first three lights) binds, so it draws
// even with more lights on: the per-pixel pair of all six, which would light the centre fully,
// stands in only for a first pair that cannot be bound. The fourth light is not in the first
// pair's lights, so the square stays dark.
TEST_F(ModelDrawD3D9ShaderTest, MoreThanThreeLightsTakeTheFirstPairWhereItBinds) {
  SetLightingEnable(1);
  auto dark = [](LIGHT_RECORD* light) {
    light->block.diffuse = light->block.specular = light->block.ambient = COLORVALUE_F{0, 0, 0, 0};
  };
  LIGHT_RECORD* first = Graphics_Light_Get(LightSystem.defaultLight);
  ASSERT_NE(first, nullptr);
  dark(first);
  first->changed = 1;
  std::vector<int> lights;
  for (int i = 0; i < 2; ++i) {
    lights.push_back(CreateDirectionalLight(0, 0, 1));
    dark(Graphics_Light_Get(lights.back()));
  }
  lights.push_back(Graphics_Light_Create());
  LIGHT_BLOCK& point = Graphics_Light_Get(lights.back())->block;
  point.type = 1;
  point.position[0] = kWidth / 2.0f;
  point.position[1] = kHeight / 2.0f;
  point.position[2] = -30.0f;
  point.diffuse = COLORVALUE_F{1, 1, 1, 1};
  point.specular = point.ambient = COLORVALUE_F{0, 0, 0, 0};
  point.attenuation0 = 1.0f;
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(60, 20, 260, 220, {1, 1, 1, 1}));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  t.model->material[0].ambient = t.model->material[0].specular = t.model->material[0].emissive = {0, 0, 0, 0};
  t.model->material[0].diffuse = {1, 1, 1, 1};
  MV1_SetupAllVertexBuffers(0);
  ClearDrawTarget();
  ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_Platform_FlushVertices(0);
  SaveScreen(PictureName("four_lights").c_str());
  const auto grey = [](uint32_t c) { return static_cast<int>(c & 255); };
  EXPECT_LT(grey(PixelAt(kWidth / 2.0, kHeight / 2.0)), 16);
  EXPECT_LT(grey(PixelAt(kWidth / 2.0 - 80, kHeight / 2.0)), 16);
  EXPECT_LT(grey(PixelAt(70, 30)), 16);
  for (int light : lights) DeleteLight(light);
}

TEST_F(ModelDrawD3D9ShaderTest, ToonOutlineSurroundsTheMeshAndInvisibleMeshesDrawNothing) { ToonScene(*this); }

TEST_F(ModelDrawD3D9ShaderTest, PackDrawnInstancesEachTakeTheirOwnMatrix) { PackScene(*this); }

TEST_F(ModelDrawD3D9ShaderTest, BuffersFollowTheDevice) {
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(10, 10, 60, 60, {1, 0, 0, 1}));
  TestMesh skinned = SkinnedSquare(kMV1VertexSkin4, 100, 10, 160, 60, {0, 1, 0, 1});
  recipe.meshes.push_back(skinned);
  recipe.boneCount = 2;
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  SetLightingEnable(0);
  MV1_SetupAllVertexBuffers(0);
  ExpectBuffers(t);
  // Made once: a second set-up keeps the buffers.
  const MODELBASE_VERTEXBUFFER_D3D9* first = t.base->triangleList[0].vertexBufferD3D9;
  EXPECT_EQ(MV1_D3D9_SetupVertexBuffers(t.baseHandle, 1, 0), 0);
  EXPECT_EQ(t.base->triangleList[0].vertexBufferD3D9, first);
  // A restore lets them go with the old device and makes them with the new one.
  ASSERT_EQ(Graphics_D3D9_RestoreDevice(0, kWidth, kHeight, 32, 60), 0);
  EXPECT_EQ(t.base->setupVertexBufferD3D9, 1);
  ExpectBuffers(t);
  SetCameraLookAtD({kWidth / 2.0, kHeight / 2.0, -300.0}, {kWidth / 2.0, kHeight / 2.0, 0.0}, {0.0, -1.0, 0.0});
  ClearDrawTarget();
  ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_Platform_FlushVertices(0);
  EXPECT_EQ(PixelAt(35, 35), 0xFF0000u);
  EXPECT_EQ(PixelAt(130, 35), 0x00FF00u);
  // What shut-down runs before the device goes lets every buffer go.
  MV1_TerminateAllVertexBuffers();
  EXPECT_EQ(t.base->setupVertexBufferD3D9, 0);
  EXPECT_EQ(t.base->vertexBufferD3D9Total, 0);
  EXPECT_EQ(t.base->triangleList[0].vertexBufferD3D9, nullptr);
}

TEST_F(ModelDrawD3D9ShaderTest, ShapesGoToTheInstancesOwnBuffer) {
  TestModel t;
  ASSERT_NO_FATAL_FAILURE(BuildSquareForShape(t));
  RightEdgeShape shape(t);
  MV1_SetupAllVertexBuffers(0);
  ASSERT_NE(t.model->triangleList[0].d3d9Vertex, nullptr);
  for (const float rate : {0.0f, 1.0f}) {
    shape.SetRate(rate);
    ClearDrawTarget();
    ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
    EXPECT_EQ(PixelAt(70, 70), 0xFFFF00u) << rate;
    EXPECT_EQ(PixelAt(130, 70), rate > 0.5f ? 0xFFFF00u : 0u) << rate;
    // The shaped vertices went to the buffer, not to a CPU copy.
    EXPECT_EQ(t.model->triangleList[0].d3d9ShapeSource, nullptr);
  }
  MV1_TerminateAllVertexBuffers();
  EXPECT_EQ(t.model->triangleList[0].d3d9Vertex, nullptr);
}

TEST_F(ModelDrawD3D9ShaderTest, ShapesOfPackDrawnModelsReachEveryInstance) { PackShapeScene(*this); }

TEST_F(ModelDrawD3D9ShaderTest, PackDrawnBasesDrawTheirFreeBoneListsToo) { PackFreeBoneScene(*this); }

TEST_F(ModelDrawD3D9ShaderTest, BoneListEntriesOutsideTheBoneTableAddNothing) { BoneListScene(*this, true); }

// A material's additive colour adds its share of full (64 of 255) to the lit colour, and a model
// drawn with premultiplied alpha keeps its switch through the material's write: the half
// transparent red square lands premultiplied over black.
TEST_F(ModelDrawD3D9ShaderTest, MaterialAdditiveColourAndThePremultipliedSwitchReachTheShader) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(40, 40, 100, 100, {1, 0, 0, 1}));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  t.model->material[0].drawAddColorG = 64;
  t.model->usePremultipliedAlpha = 1;
  MV1_SetupAllVertexBuffers(0);
  SetDrawAdditiveColor(0, 64, 0);  // already the material's: its own set changes nothing
  ClearDrawTarget();
  ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_Platform_FlushVertices(0);
  const uint32_t opaque = PixelAt(70, 70);
  EXPECT_EQ(opaque >> 16, 0xFFu);
  EXPECT_NEAR(int((opaque >> 8) & 0xFF), 64, 2);
  EXPECT_EQ(opaque & 0xFF, 0u);
  t.model->material[0].diffuse.a = 0.5f;
  ClearDrawTarget();
  ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_Platform_FlushVertices(0);
  const uint32_t half = PixelAt(70, 70);
  EXPECT_NEAR(int(half >> 16), 128, 3);
  EXPECT_NEAR(int((half >> 8) & 0xFF), 32, 3);
  SetDrawAdditiveColor(0, 0, 0);
  MV1_TerminateAllVertexBuffers();
}

// With shaders the toon gradations and the sphere map sample with their textures' own U and V
// address modes (W clamped), as the material's other textures do.
TEST_F(ModelDrawD3D9ShaderTest, ToonGradationAndSphereSamplersTakeTheirTexturesAddressModes) {
  TestModelRecipe recipe;
  TestMesh toon = Square(40, 40, 100, 100, {1, 1, 1, 1});
  toon.materialType = 2;
  recipe.meshes.push_back(toon);
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  MODELBASE_TEXTURE image{MV1_FallbackToonGraph(-2), 0, 0, 0};
  ASSERT_GT(image.graphHandle, 0);
  MODEL_TEXTURE textures[3] = {};
  for (MODEL_TEXTURE& texture : textures) {
    texture.baseData = &image;
    texture.addressModeU = D3DTADDRESS_WRAP;
    texture.addressModeV = D3DTADDRESS_MIRROR;
    texture.scaleU = texture.scaleV = 1.0f;
    texture.filterMode = 1;
  }
  t.model->texture = textures;
  MODEL_MATERIAL& material = t.model->material[0];
  material.diffuseGradTexture = 0;
  material.specularGradTexture = 1;
  material.sphereMapTexture = 2;
  material.sphereMapBlendType = 1;
  MV1_SetupAllVertexBuffers(0);
  ClearDrawTarget();
  ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
  Graphics_Platform_FlushVertices(0);
  const D3D9STATECACHE& cache = Graphics_D3D9_StateCache;
  for (int sampler = 3; sampler <= 5; ++sampler) {
    EXPECT_EQ(cache.AddressU[sampler], D3DTADDRESS_WRAP) << sampler;
    EXPECT_EQ(cache.AddressV[sampler], D3DTADDRESS_MIRROR) << sampler;
    EXPECT_EQ(cache.AddressW[sampler], D3DTADDRESS_CLAMP) << sampler;
  }
  MV1_TerminateAllVertexBuffers();
  t.model->texture = nullptr;
}

// Under an active mask the model draws through it like every other draw, on every back end:
// where the mask lets drawing through the square shows once the bracket closes, where it holds
// nothing lands.
struct ModelMaskBackEnd {
  const char* graphics;
  bool fixedFunction;
  const char* name;
  friend void PrintTo(const ModelMaskBackEnd& b, std::ostream* out) { *out << b.name; }
};

class ModelDrawMaskTest : public ModelDrawTest, public ::testing::WithParamInterface<ModelMaskBackEnd> {
 protected:
  std::string Graphics() const override { return GetParam().graphics; }
  bool FixedFunction() const override { return GetParam().fixedFunction; }
  std::string PictureName(const char* name) const override { return std::string(GetParam().name) + "_" + name; }
};

TEST_P(ModelDrawMaskTest, AModelUnderAnActiveMaskDrawsThroughIt) {
  SetLightingEnable(0);
  TestModelRecipe recipe;
  recipe.meshes.push_back(Square(40, 40, 100, 100, {1, 1, 0, 1}));
  TestModel t;
  ASSERT_TRUE(t.Build(recipe));
  MV1_SetupAllVertexBuffers(0);
  ASSERT_EQ(CreateMaskLayer(), 0);
  ASSERT_EQ(SetMaskEnabled(1), 0);
  for (const int hold : {0, 1}) {
    ASSERT_EQ(FillMaskLayer(hold), 0);
    ClearDrawTarget();
    ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
    Mask_CloseBracket();
    SaveScreen(PictureName(hold ? "mask_holds" : "mask_open").c_str());
    EXPECT_EQ(PixelAt(70, 70), hold ? 0u : 0xFFFF00u) << hold;
  }
  SetMaskEnabled(0);
  DeleteMaskLayer();
  MV1_TerminateAllVertexBuffers();
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ModelDrawMaskTest,
                         ::testing::Values(ModelMaskBackEnd{"d3d11", false, "d3d11"},
                                           ModelMaskBackEnd{"d3d9", false, "d3d9_shader"},
                                           ModelMaskBackEnd{"d3d9", true, "d3d9"}),
                         [](const ::testing::TestParamInfo<ModelMaskBackEnd>& info) { return std::string(info.param.name); });

// A shape whose own buffer cannot be locked is written again with the next draw, not left out
// until its rate changes.
TEST_F(ModelDrawD3D9ShaderTest, AShapeWhoseBufferCannotBeLockedIsWrittenWithTheNextDraw) {
  TestModel t;
  ASSERT_NO_FATAL_FAILURE(BuildSquareForShape(t));
  RightEdgeShape shape(t);
  MV1_SetupAllVertexBuffers(0);
  ASSERT_NE(t.model->triangleList[0].d3d9Vertex, nullptr);
  // Unshaped first; then the shape comes with a lock that fails, and a draw after that with the
  // rate left as it is.
  struct Step {
    float rate;
    bool failing;
    uint32_t right;
  };
  float rate = -1.0f;
  for (const Step step : {Step{0.0f, false, 0u}, Step{1.0f, true, 0u}, Step{1.0f, false, 0xFFFF00u}}) {
    SCOPED_TRACE(std::string("rate ") + std::to_string(step.rate) + (step.failing ? ", failing" : ""));
    if (step.rate != rate) shape.SetRate(rate = step.rate);
    D3D9StandIn_FailLocks(0, step.failing ? 1 : 0);
    ClearDrawTarget();
    ASSERT_EQ(MV1_DrawModelCore(t.model), 0);
    Graphics_Platform_FlushVertices(0);
    D3D9StandIn_FailLocks(0, 0);
    EXPECT_EQ(PixelAt(70, 70), 0xFFFF00u);
    // The failed write leaves the buffer's unshaped vertices; the next draw shapes them.
    EXPECT_EQ(PixelAt(130, 70), step.right);
    EXPECT_EQ(t.model->triangleList[0].d3d9ShapeSource, nullptr);
  }
  MV1_TerminateAllVertexBuffers();
}

TEST_F(ModelDrawD3D9ShaderTest, SharedBuffersSplitAtTheirLimits) {
  // Seven rigid lists of 60000 vertices: the seventh would bring the record to 420000 vertices,
  // past its limit of 393216, and starts a second one.
  TestModel t;
  ASSERT_TRUE(t.Build(LargeRigidLists(7, 60000)));
  MV1_SetupAllVertexBuffers(0);
  // Rigid, no normal map, the one UV set written as two.
  EXPECT_EQ(t.base->vertexBufferD3D9[0][0][2].count, 2);
  EXPECT_EQ(t.base->triangleList[5].vertexBufferD3D9, t.base->triangleList[0].vertexBufferD3D9);
  EXPECT_NE(t.base->triangleList[6].vertexBufferD3D9, t.base->triangleList[0].vertexBufferD3D9);
  EXPECT_EQ(t.base->triangleList[6].vBufStartVertex, 0);
  EXPECT_EQ(t.base->triangleList[5].vBufStartVertex, 5 * 60000);
}

}  // namespace
