// The standard 3D shaders of the Direct3D 11 back end on a private Xvfb (Mesa's llvmpipe): every
// entry of the 3D package compiles and links with the stage it is drawn with, and a lit polygon
// drawn through the general vertex buffer matches a small CPU reference, lit per vertex (up to
// three lights) and per pixel (more than three), as a vertex list and indexed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/hardware_library.h"
#include "library/system/library_init.h"
#include "library/core/message_pump.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/screen_flip.h"
#include "library/graphics/screen_mode.h"
#include "library/image/base_image.h"
#include "library/image/color_pack.h"
#include "library/image/png_libpng.h"
#include "platform/d3d/d3d11_objects.h"
#include "platform/gl/gl_context.h"

namespace {

namespace fs = std::filesystem;
using namespace ZeRad;

constexpr int kWidth = 320, kHeight = 240;

class D3D11LitTest : public plavo_test::HardwareLibraryTest {
 protected:
  D3D11LitTest() : HardwareLibraryTest("d3d11-lit", kWidth, kHeight) {}
  void SetUp() override {
    HardwareLibraryTest::SetUp();
    if (!IsSkipped() && !HasFatalFailure()) SetDrawTarget(kDrawTargetBackScreen);
  }
};

// The GL shader of a stand-in shader object.
template <class Interface>
GLuint GlShaderOf(void* object) {
  return static_cast<StandInShader<Interface>*>(static_cast<Interface*>(object))->Shader();
}

// Each pixel shader links with the first vertex shader of its group, and each vertex shader
// with the first pixel shader of its group: together every entry meets the other stage.
TEST_F(D3D11LitTest, EveryThreeDEntryCompilesAndLinks) {
  ASSERT_EQ(Graphics_D3D11_ShaderPackage_Load3D(), 1);
  const D3D11SHADERCODE* codes = Graphics_D3D11_ShaderPackage3D.entries;
  struct Group {
    int firstVertex, vertexCount, firstPixel, pixelCount;
  };
  const Group groups[] = {
      {kD3D11ThreeDPerPixelVertex, 4, kD3D11ThreeDPerPixelPixel, 1176},      // without shadow maps
      {kD3D11ThreeDPerPixelVertex + 4, 4, kD3D11ThreeDPerPixelPixel + 1176, 1176},
      {kD3D11ThreeDShadowDrawVertex, 2, kD3D11ThreeDShadowDrawPixel, 2},
      {kD3D11ThreeDUnlitVertex, 4, kD3D11ThreeDUnlitPixel, 14},
      {kD3D11ThreeDPerVertexVertex, 160, kD3D11ThreeDPerVertexPixel, 280},
  };
  int linked = 0;
  for (const Group& g : groups) {
    std::vector<ID3D11VertexShader*> vertex(g.vertexCount, nullptr);
    std::vector<ID3D11PixelShader*> pixel(g.pixelCount, nullptr);
    for (int i = 0; i < g.vertexCount; ++i)
      ASSERT_EQ(Graphics_D3D11_CreateVertexShaders(&codes[g.firstVertex + i], &vertex[i], 1), 0) << g.firstVertex + i;
    for (int i = 0; i < g.pixelCount; ++i)
      ASSERT_EQ(Graphics_D3D11_CreatePixelShaders(&codes[g.firstPixel + i], &pixel[i], 1), 0) << g.firstPixel + i;
    auto link = [&](ID3D11VertexShader* v, ID3D11PixelShader* p, int entry) {
      std::string log;
      const GLuint program =
          GlProgram_Link(GlShaderOf<ID3D11VertexShader>(v), GlShaderOf<ID3D11PixelShader>(p), 0, &log);
      EXPECT_NE(program, 0u) << "entry " << entry << ": " << log;
      if (program != 0) glDeleteProgram(program);
      ++linked;
    };
    for (int i = 0; i < g.pixelCount; ++i) link(vertex[0], pixel[i], g.firstPixel + i);
    for (int i = 1; i < g.vertexCount; ++i) link(vertex[i], pixel[0], g.firstVertex + i);
    for (ID3D11VertexShader* v : vertex) DxApi_ID3D11VertexShader_Release(v);
    for (ID3D11PixelShader* p : pixel) DxApi_ID3D11PixelShader_Release(p);
  }
  EXPECT_EQ(linked, kD3D11ThreeDPackageEntries - 5);  // the first of each group is linked once
}

// One lit vertex of format 5: position, normal, diffuse and specular colour, two coordinates.
struct LitVertex {
  float position[3];
  float normal[3];
  uint8_t diffuse[4];
  uint8_t specular[4];
  float uv[2];
  float uv2[2];
};
static_assert(sizeof(LitVertex) == 48);

// A square facing the camera whose normals lean left on its left edge and right on its right
// edge; a light shining straight into the screen lights every vertex by 0.8, and the normals
// between them by more (1.0 in the middle) when lighting is done per pixel.
constexpr float kLeft = 60, kRight = 260, kTop = 60, kBottom = 180;
constexpr float kLean = 0.6f, kFacing = -0.8f;
constexpr uint8_t kColour[3] = {0xF0, 0xC0, 0x80};

std::vector<LitVertex> Square() {
  auto vertex = [](float x, float y) {
    LitVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.normal[0] = x == kLeft ? -kLean : kLean;
    v.normal[2] = kFacing;
    // The layout reads colour bytes in the order the device was told.
    const bool bgra = GraphSystem.VertexColorBGRA != 0;
    v.diffuse[0] = bgra ? kColour[2] : kColour[0];
    v.diffuse[1] = kColour[1];
    v.diffuse[2] = bgra ? kColour[0] : kColour[2];
    v.diffuse[3] = 255;
    return v;  // no specular colour
  };
  return {vertex(kLeft, kTop), vertex(kRight, kTop), vertex(kLeft, kBottom), vertex(kRight, kBottom)};
}

// The two triangles of the square's corners.
constexpr uint32_t kSquareIndices[6] = {0, 1, 2, 1, 3, 2};

// Lights 0..count-1 shine into the screen; only the first has colour.
void SetLights(int count) {
  SetLightingEnable(1);
  std::vector<int> handles = {LightSystem.defaultLight};
  while (static_cast<int>(handles.size()) < count) handles.push_back(CreateDirectionalLight(0, 0, 1));
  for (size_t i = 0; i < handles.size(); ++i) {
    LIGHT_RECORD* light = Graphics_Light_Get(handles[i]);
    ASSERT_NE(light, nullptr);
    LIGHT_BLOCK& b = light->block;
    b.direction[0] = 0;
    b.direction[1] = 0;
    b.direction[2] = 1;
    const float strength = i == 0 ? 1.0f : 0.0f;
    b.diffuse = {strength, strength, strength, 1};
    b.specular = {0, 0, 0, 0};
    b.ambient = {0, 0, 0, 0};
    light->changed = 1;
  }
  LightSystem.lightsChanged = 1;
}

// Draws the square (as a triangle list, or indexed) and compares the screen with the reference
// where it lies well inside the square; returns the mismatches and writes both pictures.
template <class Brightness>
int DrawAndCompare(const fs::path& dir, int texture, bool indexed, Brightness brightness, const char* name) {
  ClearDrawTarget();
  Graphics_DrawSetting_Restore3D(0);
  Graphics_D3D11_PrepareDraw(kD3D11DrawLighting);
  // The 3D shaders read the draw texture: a white one leaves the lit colour.
  const GRAPHINFO* graph = Graphics_Image_GetGraphInfo(texture, 1);
  EXPECT_NE(graph, nullptr);
  if (graph == nullptr) return -1;
  const GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&graph->source->pieces[0]);
  Graphics_D3D11_StateCache_SetDrawTexture(t->view, t->texture);
  const std::vector<LitVertex> corners = Square();
  if (indexed) {
    EXPECT_EQ(Graphics_D3D11_DrawIndexedUserData(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, corners.data(), 4,
                                                 kSquareIndices, 6, DXGI_FORMAT_R32_UINT, 1),
              0);
  } else {
    std::vector<LitVertex> list;
    for (uint32_t i : kSquareIndices) list.push_back(corners[i]);
    EXPECT_EQ(Graphics_D3D11_GeneralVertexBuffer_Draw(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, list.data(), 6, 1), 0);
  }
  const VECTOR3_D topLeft = ProjectWorldToScreenD(kLeft, kTop, 0), bottomRight = ProjectWorldToScreenD(kRight, kBottom, 0);
  const double x0 = std::min(topLeft.x, bottomRight.x), x1 = std::max(topLeft.x, bottomRight.x);
  const double y0 = std::min(topLeft.y, bottomRight.y), y1 = std::max(topLeft.y, bottomRight.y);
  BASEIMAGE shot{}, ref{};
  CreateXRGB8BaseImage(kWidth, kHeight, &shot);
  CreateXRGB8BaseImage(kWidth, kHeight, &ref);
  int mismatches = 0, compared = 0;
  const std::vector<uint32_t> screen = plavo_test::ReadDrawTargetPixels(kWidth, kHeight);
  EXPECT_EQ(screen.size(), size_t(kWidth) * kHeight) << name << ": the screen could not be read";
  for (int y = 0; y < kHeight && !screen.empty(); ++y)
    for (int x = 0; x < kWidth; ++x) {
      const uint32_t got = screen[size_t(y) * kWidth + x];
      const double px = x + 0.5, py = y + 0.5;
      const bool inside = px > x0 && px < x1 && py > y0 && py < y1;
      uint32_t want = 0;
      if (inside) {
        // The square lies at one depth, so its normals interpolate linearly across the screen;
        // the left vertices lean left whatever way the camera turns x.
        const double u = (px - x0) / (x1 - x0);
        const double lean = (topLeft.x < bottomRight.x ? -kLean : kLean) * (1.0 - 2.0 * u);
        const double cosine = brightness(lean);
        for (int k = 0; k < 3; ++k)
          want = (want << 8) | static_cast<uint32_t>(std::lround(std::min(255.0, kColour[k] * cosine)));
      }
      SetBaseImagePixel(&shot, x, y, got >> 16, (got >> 8) & 255, got & 255, 255);
      SetBaseImagePixel(&ref, x, y, want >> 16, (want >> 8) & 255, want & 255, 255);
      if (!inside || px < x0 + 1 || px > x1 - 1 || py < y0 + 1 || py > y1 - 1) continue;
      ++compared;
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((got >> shift) & 255) - static_cast<int>((want >> shift) & 255)) > 2) {
          ++mismatches;
          break;
        }
    }
  EXPECT_GT(compared, 10000) << name;
  SaveBaseImageToPng((dir / (std::string(name) + ".png")).u16string().c_str(), &shot, 1);
  SaveBaseImageToPng((dir / (std::string(name) + "_reference.png")).u16string().c_str(), &ref, 1);
  FreeBaseImage(&shot);
  FreeBaseImage(&ref);
  return mismatches;
}

TEST_F(D3D11LitTest, LitPolygonMatchesTheReferencePerVertexAndPerPixel) {
  SetCameraLookAtD({kWidth / 2.0, kHeight / 2.0, -300.0}, {kWidth / 2.0, kHeight / 2.0, 0.0}, {0.0, -1.0, 0.0});
  BASEIMAGE image{};
  ASSERT_EQ(CreateXRGB8BaseImage(4, 4, &image), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) SetBaseImagePixel(&image, x, y, 255, 255, 255, 255);
  const int white = CreateGraphFromBaseImage(&image, nullptr);
  FreeBaseImage(&image);
  ASSERT_GE(white, 0);
  // Unlit: the vertex colour.
  SetLightingEnable(0);
  EXPECT_EQ(DrawAndCompare(dir_, white, false, [](double) { return 1.0; }, "unlit"), 0);
  // One light: lit per vertex, so every vertex's 0.8 spreads evenly across the square.
  SetLights(1);
  EXPECT_EQ(DrawAndCompare(dir_, white, false, [](double) { return -kFacing; }, "per_vertex"), 0);
  EXPECT_EQ(Graphics_D3D11_Shader_Choose3D().perPixel, 0);
  // Four lights, three of them dark: lit per pixel, brightest in the middle.
  SetLights(4);
  auto perPixel = [](double lean) { return -kFacing / std::sqrt(lean * lean + kFacing * kFacing); };
  EXPECT_EQ(DrawAndCompare(dir_, white, false, perPixel, "per_pixel"), 0);
  // The same through the general index buffer with 32-bit indices.
  EXPECT_EQ(DrawAndCompare(dir_, white, true, perPixel, "per_pixel_indexed"), 0);
  EXPECT_EQ(LightSystem.enabledCount, 4);
  EXPECT_EQ(Graphics_D3D11_Shader_Choose3D().perPixel, 1);
  // The shaders are kept in their slots until the standard shaders go.
  const D3D11SHADERCHOICE3D choice = Graphics_D3D11_Shader_Choose3D();
  EXPECT_NE(Graphics_D3D11_Shaders.threeD[choice.vertex], nullptr);
  EXPECT_NE(Graphics_D3D11_Shaders.threeD[choice.pixel], nullptr);
  EXPECT_EQ(Graphics_D3D11_Shader_TerminateStandard(), 0);
  EXPECT_EQ(Graphics_D3D11_Shaders.threeD[choice.pixel], nullptr);
}

// A 3D shader that cannot be made fails the draw, and its slot stays empty for the next try.
TEST_F(D3D11LitTest, ThreeDShaderThatCannotBeMadeFailsTheDraw) {
  SetLightingEnable(0);
  Graphics_DrawSetting_Restore3D(0);
  Graphics_D3D11_PrepareDraw(0);
  ASSERT_EQ(Graphics_D3D11_ShaderPackage_Load3D(), 1);
  const D3D11SHADERCHOICE3D choice = Graphics_D3D11_Shader_Choose3D();
  D3D11SHADERCODE& entry = Graphics_D3D11_ShaderPackage3D.entries[choice.pixel];
  const D3D11SHADERCODE kept = entry;
  entry.size = 4;  // cut short: not one of our packages any more
  std::vector<LitVertex> list;
  for (uint32_t i : kSquareIndices) list.push_back(Square()[i]);
  EXPECT_EQ(Graphics_D3D11_GeneralVertexBuffer_Draw(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, list.data(), 6, 1), -1);
  EXPECT_EQ(Graphics_D3D11_Shaders.threeD[choice.pixel], nullptr);
  entry = kept;
  EXPECT_EQ(Graphics_D3D11_GeneralVertexBuffer_Draw(5, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, list.data(), 6, 1), 0);
  EXPECT_NE(Graphics_D3D11_Shaders.threeD[choice.pixel], nullptr);
}

}  // namespace
