// The Direct3D 9 transform targets against the recording device: the projection keeps a 3D scene
// and 2D pixels in place on the target whatever the draw area, the shadow maps' constants land
// in the registers the shaders read, and a movie's own surface is copied into its graph.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "library/core/handle_manager.h"
#include "library/d3d9/d3d9_device.h"
#include "library/d3d9/d3d9_platform.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_startup.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_texture.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/shadow_map.h"
#include "library/movie/movie.h"
#include "library/movie/theora_decoder.h"
#include "platform/d3d/d3d_resources.h"
#include "tests/library/d3d9/recording_device.h"

namespace ZeRad {
namespace {

using namespace testing_d3d9;

class D3D9TransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartRecordingDevice(&rec_);
    savedDraw_ = DrawSettings;
    savedCamera_ = Camera;
    savedSlots_ = ShadowMapSlots;
    GraphSystem.ProgrammableShaders = 1;
    Graphics_D3D9_ShaderConstant_Clear(&Graphics_D3D9_ShaderConstants);
    ASSERT_EQ(Graphics_D3D9_ShaderConstant_SetActiveLayers(&Graphics_D3D9_ShaderConstants, 1), 0);
    DrawSettings.DrawTargetWidth = 200;
    DrawSettings.DrawTargetHeight = 100;
  }
  void TearDown() override {
    DrawSettings = savedDraw_;
    Camera = savedCamera_;
    ShadowMapSlots = savedSlots_;
    GraphSystem.ProgrammableShaders = 0;
    Graphics_D3D9_ShaderConstant_Clear(&Graphics_D3D9_ShaderConstants);
    StopRecordingDevice();
    EXPECT_EQ(rec_.live, 0) << "objects left unreleased";
  }
  // The last four values the device got for a float register (vertex or pixel), or empty.
  static std::vector<float> Sent(const std::vector<std::vector<float>>& calls, int reg) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      const int first = int((*it)[0]), count = int((*it)[1]);
      if (reg >= first && reg < first + count) return {it->begin() + 2 + 4 * (reg - first), it->begin() + 6 + 4 * (reg - first)};
    }
    return {};
  }
  // A point through the last projection the device got, divided by w.
  std::array<float, 2> Project(float x, float y) const {
    const D3DMATRIX& m = rec_.projection;
    const float v[4] = {x, y, 0.0f, 1.0f};
    float out[4] = {};
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) out[c] += v[r] * m.m[r][c];
    return {out[0] / out[3], out[1] / out[3]};
  }
  Recorder rec_;
  DRAWSETTINGS savedDraw_;
  CAMERA_STATE savedCamera_;
  SHADOWMAP_SLOTS savedSlots_;
};

MATRIX4 Identity() {
  MATRIX4 m{};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

TEST_F(D3D9TransformTest, TheProjectionKeepsSceneAndPixelsInPlaceWhateverTheDrawArea) {
  // The camera projection moves x by 0.25 and the camera viewport then takes clip space to the
  // 200 x 100 target's pixels; the other order would be a quarter pixel off.
  Camera.projectionF = Identity();
  Camera.projectionF.m[3][0] = 0.25f;
  Camera.cameraViewportF = MATRIX4{{{100, 0, 0, 0}, {0, -50, 0, 0}, {0, 0, 1, 0}, {100, 50, 0, 1}}};
  struct Case {
    RECT area;
    int is2D;
    float x, y;      // a 3D point, or target pixels in 2D mode
    float cx, cy;    // where it lands in the viewport's clip space
  };
  const Case cases[] = {
      // The whole target: the projection alone.
      {{0, 0, 200, 100}, 0, -0.25f, 0.5f, 0.0f, 0.5f},
      // Target clip (0, 0.5) is pixel (100, 25): the top middle of the area (50, 25)-(150, 75).
      {{50, 25, 150, 75}, 0, -0.25f, 0.5f, 0.0f, 1.0f},
      // Target clip (0.375, -0.5) is pixel (137.5, 75): on the area's bottom edge.
      {{50, 25, 150, 75}, 0, 0.125f, -0.5f, 0.75f, -1.0f},
      // 2D: pixels of the target, whatever the area.
      {{50, 25, 150, 75}, 1, 50.0f, 25.0f, -1.0f, 1.0f},
      {{50, 25, 150, 75}, 1, 100.0f, 50.0f, 0.0f, 0.0f},
      {{0, 0, 200, 100}, 1, 200.0f, 100.0f, 1.0f, -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "area " << c.area.left << "," << c.area.top << " 2D " << c.is2D << " at " << c.x);
    DrawSettings.ClipArea = c.area;
    DrawSettings.Is2DMode = c.is2D;
    Camera.ProjectionSent = 0;
    if (c.is2D) {
      ASSERT_EQ(Graphics_D3D9_Camera_ApplyProjection(), 0);
    } else {
      ASSERT_EQ(Graphics_D3D9_SetDrawClipArea(c.area.left, c.area.top, c.area.right, c.area.bottom), 0);
      EXPECT_EQ(Camera.ProjectionSent, 1);
    }
    const auto p = Project(c.x, c.y);
    EXPECT_NEAR(p[0], c.cx, 1e-5);
    EXPECT_NEAR(p[1], c.cy, 1e-5);
    // The shaders get the same matrix, transposed, in registers 2 to 5.
    for (int r = 0; r < 4; ++r) {
      const std::vector<float> row = Sent(rec_.vertexF, 2 + r);
      ASSERT_EQ(row.size(), 4u);
      for (int k = 0; k < 4; ++k) EXPECT_EQ(row[k], rec_.projection.m[k][r]) << "register " << 2 + r;
    }
  }
}

TEST_F(D3D9TransformTest, ShadowMapSlotsFillTheirPlacesAndEmptySlotsGetDefaults) {
  const bool registered = Graphics_ShadowMap_RegisterHandleType() == 0;
  const int handle = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  ASSERT_GT(handle, 0);
  SHADOWMAPHANDLEDATA* map = Graphics_ShadowMap_GetInfo(handle);
  ASSERT_NE(map, nullptr);
  map->depthBias = 0.25f;
  map->depthBias2 = 0.5f;
  map->lightViewProjection = Identity();
  map->lightViewProjection.m[3][0] = 5.0f;
  ShadowMapSlots = SHADOWMAP_SLOTS{{0, handle, 0}, 1};
  Graphics_D3D9_ApplyShadowMapParams();

  // Slot 0 (empty): 1, 0, then three ones; slot 1: its biases, then ones; slot 2 (empty) the
  // same as slot 0; the last component is the shadow switch, off.
  const float pixel[4][4] = {{1, 0, 1, 1}, {1, 0.25f, 0.5f, 1}, {1, 1, 1, 0}, {1, 1, 1, 0}};
  for (int r = 0; r < 4; ++r) {
    const std::vector<float> sent = Sent(rec_.pixelF, 18 + r);
    ASSERT_EQ(sent.size(), 4u) << "pixel register " << 18 + r;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(sent[k], pixel[r][k]) << "pixel register " << 18 + r << "." << k;
  }
  for (int reg = 44; reg < 56; ++reg) {
    const std::vector<float> sent = Sent(rec_.vertexF, reg);
    ASSERT_EQ(sent.size(), 4u) << "vertex register " << reg;
    std::vector<float> expected{0, 0, 0, -1};
    if (reg >= 48 && reg < 52) {
      // The transposed light matrix: register 48 is its first column, ending in m[3][0].
      expected = {0, 0, 0, 0};
      expected[size_t(reg - 48)] = 1.0f;
      if (reg == 48) expected[3] = 5.0f;
    }
    EXPECT_EQ(sent, expected) << "vertex register " << reg;
  }
  ShadowMapSlots = SHADOWMAP_SLOTS{};
  Handle_Release(handle);
  if (registered) Handle_UnregisterType(HANDLETYPE_SHADOWMAP);
}

// A map put into a slot gets its texture, level surface and depth surface once; a device that
// lacks the format or refuses the level surface leaves nothing half-made; the objects go with the
// release and come back after a device loss.
TEST_F(D3D9TransformTest, ShadowMapObjectsAreMadeInASlotAndMadeAgainAfterALoss) {
  const bool registered = Graphics_ShadowMap_RegisterHandleType() == 0;
  const int handle = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  ASSERT_GT(handle, 0);
  SHADOWMAPHANDLEDATA* map = Graphics_ShadowMap_GetInfo(handle);
  ASSERT_NE(map, nullptr);
  void** objects = map->backend->objects;
  const D3D9DEVICEINFO savedDevice = Graphics_D3D9_Device;
  Graphics_D3D9_Device.FormatTable[44] = D3DFMT_R32F;
  Graphics_D3D9_Device.DepthFormat32 = D3DFMT_D32;

  EXPECT_EQ(Graphics_D3D9_SetShadowMapSlot(0, map), -1) << "a map without a size";
  map->width = 64;
  map->height = 32;
  Graphics_D3D9_Device.FormatTable[44] = D3DFMT_UNKNOWN;
  EXPECT_EQ(Graphics_D3D9_SetShadowMapSlot(0, map), -1);
  Graphics_D3D9_Device.FormatTable[44] = D3DFMT_R32F;
  rec_.failing.insert("GetSurfaceLevel");
  EXPECT_EQ(Graphics_D3D9_SetShadowMapSlot(0, map), -1);
  EXPECT_EQ(objects[0], nullptr) << "a texture without its surface is not kept";
  rec_.failing.clear();

  rec_.log.clear();
  ASSERT_EQ(Graphics_D3D9_SetShadowMapSlot(0, map), 0);
  for (int i = 0; i < 3; ++i) EXPECT_NE(objects[i], nullptr) << "object " << i;
  EXPECT_EQ(rec_.Count("CreateTexture 64x32 l1 u" + std::to_string(D3DUSAGE_RENDERTARGET) + " f" +
                       std::to_string(D3DFMT_R32F) + " p" + std::to_string(D3DPOOL_DEFAULT)),
            1);
  EXPECT_EQ(rec_.Count("CreateDepthStencilSurface 64x32 ms0"), 0) << "made by the refused attempt before";
  ASSERT_EQ(Graphics_D3D9_SetShadowMapSlot(1, map), 0);
  EXPECT_EQ(rec_.Count("CreateTexture"), 1) << "made once";

  // A lost device: the objects go with the others and come back with the restore.
  const int live = rec_.live;
  Graphics_D3D9_ReleaseResourceHandleObjects();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(objects[i], nullptr) << "object " << i;
  EXPECT_LT(rec_.live, live);
  Graphics_D3D9_RestoreDeviceResources();
  for (int i = 0; i < 3; ++i) EXPECT_NE(objects[i], nullptr) << "object " << i;
  EXPECT_EQ(rec_.live, live);

  EXPECT_EQ(Graphics_D3D9_ReleaseShadowMap(map), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(objects[i], nullptr) << "object " << i;
  Graphics_D3D9_Device = savedDevice;
  Handle_Release(handle);
  if (registered) Handle_UnregisterType(HANDLETYPE_SHADOWMAP);
}

// A clear clears the colour and, while the device has its default depth buffer, the depth buffer
// bound for the target: the device answers for a target that has none.
TEST_F(D3D9TransformTest, AClearAlsoClearsTheDepthWhileTheDefaultDepthBufferExists) {
  Graphics_D3D9_Device.BackBufferSurface = Device()->backBuffer;
  DrawSettings.DrawTarget[0] = kDrawTargetBackScreen;
  for (const bool depth : {false, true}) {
    SCOPED_TRACE(depth);
    if (depth) {
      ASSERT_EQ(Device()->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                    &Graphics_D3D9_Device.DepthSurface, nullptr),
                S_OK);
    }
    rec_.log.clear();
    EXPECT_EQ(Graphics_D3D9_ClearDrawTarget(nullptr), 0);
    EXPECT_EQ(rec_.Count("Clear 0 " + std::to_string(D3DCLEAR_TARGET) + " "), 1);
    EXPECT_EQ(rec_.Count("Clear 0 " + std::to_string(D3DCLEAR_ZBUFFER) + " "), depth ? 1 : 0);
  }
  DxApi_D3D9_ReleaseAndClear(Graphics_D3D9_Device.DepthSurface);
  Graphics_D3D9_StateCache.RenderTargets[0] = nullptr;
  Graphics_D3D9_Device.BackBufferSurface = nullptr;
}

// Leaving a multisampled graph as draw target resolves its samples into the face that was drawn,
// which the front end hands over with the previous target (its own index is already back at 0).
TEST_F(D3D9TransformTest, LeavingAMultisampledTargetResolvesIntoTheFaceDrawn) {
  GRAPHTEX_D3D9 record{};
  ASSERT_EQ(Device()->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, FALSE, &record.multisampleSurface,
                                         nullptr),
            S_OK);
  for (IDirect3DSurface9*& face : record.surfaces)
    ASSERT_EQ(Device()->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &face, nullptr), S_OK);
  MemSurface* samples = Mem(record.multisampleSurface);
  std::fill(samples->bytes.begin(), samples->bytes.begin() + samples->pitch * 8, 0x7F);
  GRAPHTEXPIECE piece{&record, 0, 0, 8, 8, 8, 8};
  GRAPHSOURCE source{};
  source.format.hardwareTexture = 1;
  source.format.drawable = 1;
  source.format.cubeMap = 1;
  source.pieceCount = 1;
  source.pieces = &piece;
  GRAPHINFO previous{};
  previous.source = &source;
  previous.width = previous.height = 8;
  Graphics_D3D9_Device.BackBufferSurface = Device()->backBuffer;
  DrawSettings.DrawTarget[0] = kDrawTargetBackScreen;
  DrawSettings.DrawTargetSurface[0] = 0;
  ASSERT_EQ(Graphics_D3D9_SetDrawTarget(kDrawTargetBackScreen, nullptr, &previous, 3), 0);
  for (int face = 0; face < 6; ++face)
    EXPECT_EQ(Mem(record.surfaces[face])->Pixel32(4, 4), face == 3 ? 0x7F7F7F7Fu : 0u) << face;
  Graphics_D3D9_StateCache.RenderTargets[0] = nullptr;
  Graphics_D3D9_Device.BackBufferSurface = nullptr;
  for (IDirect3DSurface9* face : record.surfaces) face->Release();
  record.multisampleSurface->Release();
}

TEST_F(D3D9TransformTest, AMoviesOwnSurfaceIsCopiedIntoTheGraphsFirstTexture) {
  IDirect3DSurface9* yuv = nullptr;
  ASSERT_EQ(Device()->CreateOffscreenPlainSurface(32, 16, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &yuv, nullptr), S_OK);
  for (UINT y = 0; y < 16; ++y)
    for (UINT x = 0; x < 32; ++x) *reinterpret_cast<uint32_t*>(Mem(yuv)->At(LONG(x), LONG(y))) = y << 8 | x;
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(Device()->CreateTexture(64, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
  GRAPHTEX_D3D9 record{};
  record.texture = texture;
  GRAPHTEXPIECE piece{&record, 0, 0, 32, 16, 64, 32};
  GRAPHSOURCE source{};
  source.format.hardwareTexture = 1;
  source.pieceCount = 1;
  source.pieces = &piece;
  GRAPHINFO graph{};
  graph.source = &source;
  auto decoder = std::make_unique<THEORA_DECODER>();
  decoder->surfaceSlot = &decoder->surface;
  auto movie = std::make_unique<MOVIE_HANDLE_DATA>();
  movie->theora = 1;
  movie->decoder = decoder.get();
  rec_.log.clear();

  // Without a decoded surface there is nothing to copy.
  EXPECT_EQ(Graphics_D3D9_Movie_CopyFrameToGraph(movie.get(), &graph), -1);
  EXPECT_EQ(rec_.Count("StretchRect"), 0);

  decoder->surface = yuv;
  ASSERT_EQ(Graphics_D3D9_Movie_CopyFrameToGraph(movie.get(), &graph), 0);
  EXPECT_EQ(rec_.Count("StretchRect plain tex0 0"), 1);
  MemSurface* level = Mem(texture)->levels[0];
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(level->At(0, 0)), 0u);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(level->At(31, 15)), 15u << 8 | 31u);
  EXPECT_EQ(level->refs, 1u) << "the level surface is handed back";

  // A level that cannot be had copies nothing and still answers 0.
  rec_.failing = {"GetSurfaceLevel"};
  EXPECT_EQ(Graphics_D3D9_Movie_CopyFrameToGraph(movie.get(), &graph), 0);
  EXPECT_EQ(rec_.Count("StretchRect"), 1);
  rec_.failing.clear();
  texture->Release();
  yuv->Release();
}

}  // namespace
}  // namespace ZeRad
