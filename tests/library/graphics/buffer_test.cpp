// The device-resource handles on the software renderer: buffer updates and their range checks,
// shader creation (refused without a device, and the creation path after the device check, now
// and as a queued job), shader selection and shader-texture slots, shadow-map defaults, the
// delete hook that empties slots and ends a pending draw, and the types' lifetime across a
// graphics start and end.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "library/core/async_load.h"
#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/threads.h"
#include "library/graphics/buffer.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shader.h"
#include "library/graphics/shadow_map.h"
#include "library/system/library_init.h"

namespace ZeRad {
namespace {

// Exercises shader, buffer and shadow-map handles without a graphics device. Each test runs
// between a graphics start and end made by the fixture, and reads the results from return codes,
// handle records and the shared globals UserShaders, ShadowMapSlots and Camera. Where no public
// call can produce the needed state, a test writes the record or the global itself, then triggers
// the code it checks, often by releasing a handle. These eight bytes stand in as shader code
// wherever creation must get past its argument checks.
constexpr uint8_t kCode[] = {0x00, 0x02, 0xFF, 0xFF, 0x42, 0x43, 0x44, 0x45};

class DeviceResourceTest : public ::testing::Test {
 protected:
  // The renderer choice and screen mode are set before graphics starts, so every test begins on
  // the software path with the back screen as target. A failed ASSERT here makes gtest skip the
  // test body, but TearDown still runs.
  void SetUp() override {
    Log_SetOutputEnabled(0);
    AsyncLoad_Initialize(SysThread_GetCurrentId());
    RegisterGraphicsAreaHooks();
    SetUseHardwareRendering(0);
    SetWaitForVSync(0);
    ASSERT_EQ(SetScreenMode(64, 48, 32, 60), 0);
    ASSERT_EQ(Graphics_Start(), 0);
    SetDrawTarget(kDrawTargetBackScreen);
  }
  void TearDown() override { Graphics_End(); }

  // No operation creates buffers: a test fills the record the way a back end's creator would,
  // with elements 0, 1, 2, ... in every byte of element i.
  static int MakeBuffer(int type, int elementSize, int count) {
    const int handle = Handle_Allocate(type, 0, -1);
    auto* buffer = Handle_GetRecordAs<VERTEXBUFFERHANDLEDATA>(handle);
    // Index buffers are filled through the vertex buffer's record type too, so this helper depends
    // on both records keeping these three fields in the same place.
    buffer->elementSize = elementSize;
    buffer->elementCount = count;
    // The record takes over this block: deleting the handle frees it, so tests never free it
    // themselves.
    buffer->systemCopy = MemAlloc(static_cast<uint32_t>(elementSize * count), "test", __LINE__);
    for (int i = 0; i < count; ++i)
      std::memset(static_cast<uint8_t*>(buffer->systemCopy) + i * elementSize, i, elementSize);
    return handle;
  }
  // Returns a copy of the bytes, so a snapshot taken before an update stays unchanged by it.
  static std::vector<uint8_t> Elements(int handle) {
    const auto* buffer = Handle_GetRecordAs<VERTEXBUFFERHANDLEDATA>(handle);
    const auto* bytes = static_cast<const uint8_t*>(buffer->systemCopy);
    return {bytes, bytes + buffer->elementSize * buffer->elementCount};
  }
};

TEST_F(DeviceResourceTest, BufferUpdatesCopyOnlyRangesInsideTheBuffer) {
  constexpr int kSize = 4, kCount = 12;
  // Sixteen elements cover the largest accepted count, 12. The byte 0xEE (238) cannot be mistaken
  // for the buffer's own contents, which run from 0 to 11.
  const std::vector<uint8_t> data(kSize * 16, 0xEE);
  struct Case {
    int first, count, result;
  };
  // With 12 elements, 7+5 ends exactly at the end and passes, while 10+5 reaches 15 and fails. An
  // empty range is accepted at 12 but not at 13, so the start is checked even when nothing is
  // copied. The INT_MAX rows would overflow a signed first + count, so a check built on that plain
  // sum could let them through.
  const Case cases[] = {
      {10, 5, -1}, {7, 5, 0},  {0, 12, 0},        {12, 0, 0}, {-1, 1, -1},
      {0, -1, -1}, {13, 0, -1}, {INT_MAX, 1, -1}, {1, INT_MAX, -1},
  };
  for (const Case& c : cases) {
    const int vb = MakeBuffer(HANDLETYPE_VERTEXBUFFER, kSize, kCount);
    std::vector<uint8_t> want = Elements(vb);
    // For {7, 5} this marks bytes 28 to 47. For a refused range the expectation stays the original
    // pattern, so a partial copy before the failure would be caught as well.
    if (c.result == 0) std::memset(want.data() + c.first * kSize, 0xEE, c.count * kSize);
    EXPECT_EQ(UpdateVertexBufferData(c.first, data.data(), c.count, vb), c.result)
        << c.first << "+" << c.count;
    EXPECT_EQ(Elements(vb), want) << c.first << "+" << c.count;
    ReleaseHandle(vb);
  }
  const int ib = MakeBuffer(HANDLETYPE_INDEXBUFFER, 2, 12);
  const int vb = MakeBuffer(HANDLETYPE_VERTEXBUFFER, 2, 12);
  // The same limits apply with 2-byte elements: 7+5 fits in 12 and 10+5 does not, so ranges count
  // elements rather than bytes.
  EXPECT_EQ(UpdateIndexBufferData(7, data.data(), 5, ib), 0);
  EXPECT_EQ(UpdateIndexBufferData(10, data.data(), 5, ib), -1);
  EXPECT_EQ(UpdateIndexBufferData(0, data.data(), 1, vb), -1);  // wrong type
  EXPECT_EQ(UpdateVertexBufferData(0, data.data(), 1, ib), -1);
  EXPECT_EQ(UpdateVertexBufferData(0, nullptr, 1, vb), -1);
  ReleaseHandle(vb);
  EXPECT_EQ(UpdateVertexBufferData(0, data.data(), 1, vb), -1);  // released
}

TEST_F(DeviceResourceTest, ShaderCreationNeedsADeviceThatRunsShaders) {
  EXPECT_EQ(Graphics_Shader_CreateHandle(kShaderKindPixel, kCode, sizeof kCode, 0, 0, nullptr),
            -1);
  EXPECT_EQ(CreatePixelShaderFromMem(kCode, sizeof kCode), -1);
  EXPECT_EQ(Handle_GetType(HANDLETYPE_SHADER)->count, 0);  // refused before allocating
  EXPECT_EQ(GetShaderModelVersion(), 0);
}

TEST_F(DeviceResourceTest, SelectingShadersChecksTheKindAndDeletionClearsTheSlot) {
  // The OnDevice entry starts after the device check, which is what lets a shader handle exist on
  // the software renderer.
  const int vs =
      Graphics_Shader_CreateHandleOnDevice(kShaderKindVertex, kCode, sizeof kCode, 0, 0, nullptr);
  const int ps =
      Graphics_Shader_CreateHandleOnDevice(kShaderKindPixel, kCode, sizeof kCode, 0, 0, nullptr);
  ASSERT_NE(vs, -1);
  ASSERT_NE(ps, -1);
  ASSERT_EQ(SelectUserPixelShader(ps), 0);
  EXPECT_EQ(SelectUserPixelShader(vs), -1);
  EXPECT_EQ(UserShaders.pixelShader, ps);  // a refused selection keeps the slot
  EXPECT_EQ(SelectUserVertexShader(ps), -1);
  const int graph = CreateBlankGraph(4, 4, 0);
  // A live handle of another type is refused, unlike 0 or a negative value, which succeeds and
  // empties the slot.
  EXPECT_EQ(SelectUserPixelShader(graph), -1);
  EXPECT_EQ(SelectUserPixelShader(0), 0);
  EXPECT_EQ(UserShaders.pixelShader, 0);
  // The slot is filled again so that the clearing by -5 can be seen.
  ASSERT_EQ(SelectUserPixelShader(ps), 0);
  EXPECT_EQ(SelectUserPixelShader(-5), 0);
  EXPECT_EQ(UserShaders.pixelShader, 0);

  ASSERT_EQ(SelectUserVertexShader(vs), 0);
  ASSERT_EQ(SelectUserPixelShader(ps), 0);
  // Deletion empties just the slot that held this handle; the pixel shader stays selected. The old
  // handle value is then refused rather than treated as "none".
  ReleaseHandle(vs);
  EXPECT_EQ(UserShaders.vertexShader, 0);
  EXPECT_EQ(UserShaders.pixelShader, ps);
  EXPECT_EQ(SelectUserVertexShader(vs), -1);
  EXPECT_EQ(Graphics_Shader_CreateHandleOnDevice(kShaderKindPixel, nullptr, 8, 0, 0, nullptr),
            -1);
  EXPECT_EQ(Graphics_Shader_CreateHandleOnDevice(kShaderKindPixel, kCode, 0, 0, 0, nullptr), -1);
}

TEST_F(DeviceResourceTest, AsynchronousCreationRunsAsAJobThatLookupsWaitFor) {
  std::vector<uint8_t> code(kCode, kCode + sizeof kCode);
  // The 1 before the last argument asks for asynchronous creation. The null after it says the
  // caller is not itself a job, so the work is queued.
  const int ps = Graphics_Shader_CreateHandleOnDevice(kShaderKindPixel, code.data(),
                                                      static_cast<int>(code.size()), 0, 1,
                                                      nullptr);
  ASSERT_NE(ps, -1);
  code.assign(code.size(), 0);  // the job holds its own copy
  EXPECT_EQ(Handle_IsAsyncLoading(ps), 1);
  EXPECT_EQ(AsyncLoad_GetJobCount(), 1);
  // The second argument 1 skips the wait. This check has to come before the selection below, whose
  // lookup finishes the job.
  EXPECT_NE(Graphics_Shader_GetInfo(ps, 1), nullptr);  // no wait: the record exists already
  EXPECT_EQ(SelectUserPixelShader(ps), 0);             // waits: the job runs now
  EXPECT_EQ(Handle_IsAsyncLoading(ps), 0);
  EXPECT_EQ(AsyncLoad_GetJobCount(), 0);
  EXPECT_EQ(Graphics_Shader_GetInfo(ps)->head.asyncLoadResult, 0);

  // Deleting a handle whose job has not run cancels the job.
  const int queued = Graphics_Shader_CreateHandleOnDevice(kShaderKindPixel, kCode, sizeof kCode,
                                                          0, 1, nullptr);
  ASSERT_EQ(AsyncLoad_GetJobCount(), 1);
  EXPECT_EQ(ReleaseHandle(queued), 0);
  EXPECT_EQ(AsyncLoad_GetJobCount(), 0);

  // A caller that is itself a job gets a handle that has left its loading state.
  int context = 0;
  // The asynchronous flag is still 1, but the non-null context makes creation finish inside the
  // call, so no second job is queued.
  const int inner = Graphics_Shader_CreateHandleOnDevice(kShaderKindVertex, kCode, sizeof kCode,
                                                         0, 1, &context);
  ASSERT_NE(inner, -1);
  EXPECT_EQ(Handle_IsAsyncLoading(inner), 0);
  EXPECT_EQ(AsyncLoad_GetJobCount(), 0);
}

TEST_F(DeviceResourceTest, ShaderTextureSlotsTakeGraphsAndShadowMaps) {
  const int graph = CreateBlankGraph(4, 4, 0);
  const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  // Slots run from 0 to 15: 16 and -1 are refused here, and 15 is accepted below.
  EXPECT_EQ(SetShaderTexture(16, graph), -1);
  EXPECT_EQ(SetShaderTexture(-1, graph), -1);
  ASSERT_EQ(SetShaderTexture(3, graph), 0);
  EXPECT_EQ(UserShaders.textures[3], graph);
  // A handle of -1 empties the slot and counts as success, while a -1 slot number is an error.
  EXPECT_EQ(SetShaderTexture(3, -1), 0);
  EXPECT_EQ(UserShaders.textures[3], 0);
  EXPECT_EQ(SetShaderTexture(15, map), 0);
  EXPECT_EQ(UserShaders.textures[15], map);
  const int vb = MakeBuffer(HANDLETYPE_VERTEXBUFFER, 4, 1);
  EXPECT_EQ(SetShaderTexture(2, vb), -1);
  ReleaseHandle(graph);
  EXPECT_EQ(SetShaderTexture(2, graph), -1);
  // Slot 2 was refused twice, for a buffer and for a released graph, and neither attempt left a
  // handle behind.
  EXPECT_EQ(UserShaders.textures[2], 0);
}

TEST_F(DeviceResourceTest, NewShadowMapsStartWithTheDefaultLight) {
  const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  const SHADOWMAPHANDLEDATA* info = Graphics_ShadowMap_GetInfo(map);
  ASSERT_NE(info, nullptr);
  // The map was allocated directly and never given a size, so -1 marks the dimensions as unset.
  EXPECT_EQ(info->width, -1);
  EXPECT_EQ(info->height, -1);
  EXPECT_FLOAT_EQ(info->depthBias, 0.002f);
  EXPECT_FLOAT_EQ(info->depthBias2, 0.0007f);
  EXPECT_EQ(info->blurParam, 0);
  EXPECT_FLOAT_EQ(info->lightDirection.y, -1.0f);
  // The light's view turns its direction into the view's forward axis (+z).
  VECTOR3 forward;
  // A direction has no position, so the view's translation must be left out. The downward light
  // has to come out as (0, 0, 1), within float rounding.
  TransformVectorNoTranslation(&forward, &info->lightDirection, &info->lightView);
  EXPECT_NEAR(forward.x, 0.0f, 1e-6);
  EXPECT_NEAR(forward.y, 0.0f, 1e-6);
  EXPECT_NEAR(forward.z, 1.0f, 1e-6);
  EXPECT_EQ(Graphics_ShadowMap_GetInfo(CreateBlankGraph(4, 4, 0)), nullptr);
}

TEST_F(DeviceResourceTest, DeletingAShadowMapEmptiesItsSlotsAndEndsItsDraw) {
  const int kept = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  const int gone = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  // The count is the number of filled slots, not the highest index in use: a later test pairs {0,
  // 0, map} with a count of 1. Deleting the second map therefore leaves its slot at 0 and lowers
  // the count from 2 to 1.
  ShadowMapSlots = SHADOWMAP_SLOTS{{kept, gone, 0}, 2};
  ReleaseHandle(gone);
  EXPECT_EQ(ShadowMapSlots.handles[0], kept);
  EXPECT_EQ(ShadowMapSlots.handles[1], 0);
  EXPECT_EQ(ShadowMapSlots.count, 1);

  // A map deleted while it is drawn into gives back the target, view and projection it saved.
  const int target = CreateDrawableGraph(16, 16, 0);
  // Drawing moves away from the back screen first; otherwise the restored target could not be told
  // from an unchanged one.
  ASSERT_EQ(SetDrawTarget(target), 0);
  auto* map = Graphics_ShadowMap_GetInfo(kept);
  // Sets up by hand the state of a draw in progress. The 7.0 and 0.5 written below are markers
  // that show the saved matrices reached the camera, and both are exact in binary, so plain
  // equality works.
  map->drawing = 1;
  map->blurParam = 2;
  map->saved.drawTarget[0] = kDrawTargetBackScreen;
  SetIdentityMatrixDouble(&map->saved.view);
  map->saved.view.m[3][0] = 7.0;
  SetIdentityMatrixDouble(&map->saved.projection);
  map->saved.projection.m[0][0] = 0.5;
  ReleaseHandle(kept);
  EXPECT_EQ(GetDrawTarget(), kDrawTargetBackScreen);
  EXPECT_EQ(Camera.view.m[3][0], 7.0);
  EXPECT_EQ(Camera.projection.m[0][0], 0.5);
  EXPECT_EQ(ShadowMapSlots.count, 0);
}

TEST_F(DeviceResourceTest, GraphicsEndReleasesEveryResourceAndItsTypes) {
  const int types[] = {HANDLETYPE_SHADER, HANDLETYPE_SHADERCONSTANTBUFFER,
                       HANDLETYPE_VERTEXBUFFER, HANDLETYPE_INDEXBUFFER, HANDLETYPE_SHADOWMAP};
  for (int type : types) ASSERT_NE(Handle_GetType(type), nullptr) << type;
  const int ps =
      Graphics_Shader_CreateHandleOnDevice(kShaderKindPixel, kCode, sizeof kCode, 0, 0, nullptr);
  ASSERT_EQ(SelectUserPixelShader(ps), 0);
  const int map = Handle_Allocate(HANDLETYPE_SHADOWMAP, 0, -1);
  ShadowMapSlots = SHADOWMAP_SLOTS{{0, 0, map}, 1};
  // Deleting the handle writes -1 here. The variable must outlive the handle, which holds because
  // graphics ends inside this test.
  int constantsGone = 0;
  Handle_SetDeleteNotify(Handle_Allocate(HANDLETYPE_SHADERCONSTANTBUFFER, 0, -1), &constantsGone);
  MakeBuffer(HANDLETYPE_VERTEXBUFFER, 16, 4);  // its system copy goes with it (leak checks)
  MakeBuffer(HANDLETYPE_INDEXBUFFER, 2, 6);
  Graphics_End();
  EXPECT_EQ(UserShaders.pixelShader, 0);
  EXPECT_EQ(ShadowMapSlots.count, 0);
  EXPECT_EQ(constantsGone, -1);
  for (int type : types) EXPECT_EQ(Handle_GetType(type), nullptr) << type;
  // Starting again registers the types anew and gives TearDown a running system to end.
  ASSERT_EQ(Graphics_Start(), 0);
  EXPECT_EQ(Handle_GetRecord(ps), nullptr);  // handles from before the end stay invalid
}

}  // namespace
}  // namespace ZeRad
