// The graphics start-up and shut-down: the settings made before start-up and what they choose,
// their refusal once graphics runs, a restart that leaves no handle of the old run alive, and
// the device reset finishing queued loads before it starts.
#include <gtest/gtest.h>

#include <functional>

#include "library/core/async_load.h"
#include "library/core/threads.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/mask.h"
#include "library/graphics/graphics_fixture.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/system/library_init.h"

namespace ZeRad {
namespace {

struct BackendFlags {
  int noHardware, noD3D11, noEx;
  bool operator==(const BackendFlags&) const = default;
};

BackendFlags Flags() {
  return {GraphSystem.NoHardwareRequest, Graphics_NoDirect3D11, Graphics_D3D9NoExDevice};
}

class GraphicsStartTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(GraphSystem.Initialized, 0); }
  // Back to what the other tests of this program expect.
  void TearDown() override {
    Graphics_End();
    SelectGraphicsBackend(3);
    SetUseHardwareRendering(1);
    SetWaitForVSync(0);
    SetScreenMode(640, 480, 32, 60);
  }
};

TEST_F(GraphicsStartTest, PreStartSettingsChooseTheBackEnd) {
  const struct {
    const char* name;
    std::function<int()> set;
    BackendFlags want;
  } cases[] = {
      {"old DirectX", [] { return SelectGraphicsBackend(1); }, {0, 1, 1}},
      {"old DirectX with Ex", [] { return SelectGraphicsBackend(2); }, {0, 1, 0}},
      {"newest", [] { return SelectGraphicsBackend(3); }, {0, 0, 0}},
      {"software", [] { return SelectGraphicsBackend(0); }, {1, 1, 0}},
      // Switching the hardware back end off falls back on the old DirectX without the Ex
      // device: hardware rendering stays allowed.
      {"no hardware back end", [] { return SetUseHardwareBackend(0); }, {0, 1, 1}},
      {"hardware", [] { return SetUseHardwareRendering(1); }, {0, 1, 1}},
      {"no Direct3D 11", [] { return SetUseDirect3D11(0); }, {0, 1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.set(), 0) << c.name;
    EXPECT_EQ(Flags(), c.want) << c.name;
    EXPECT_EQ(IsHardwareRendering(), c.want.noHardware ? 0 : 1) << c.name;
  }
  const BackendFlags before = Flags();
  EXPECT_EQ(SelectGraphicsBackend(4), -1);
  EXPECT_EQ(SelectGraphicsBackend(-1), -1);
  EXPECT_EQ(Flags(), before);
}

// The end takes the mask layer down before the models go, and the models before the graphs
// (their textures are graphs): what each model hook sees of the rest.
int g_maskUpAtModels = -1;
int g_graphsAtModels = -1;

TEST_F(GraphicsStartTest, TheEndTakesTheMaskDownBeforeTheModels) {
  StartGraphicsAlone(0);
  ASSERT_EQ(CreateMaskLayer(), 0);
  ASSERT_NE(CreateDrawableGraph(8, 8), -1);
  const GRAPHICS_AREA_HOOKS saved = Graphics_AreaHooks();
  GRAPHICS_AREA_HOOKS hooks = saved;
  hooks.deleteModelHandles = [] {
    g_maskUpAtModels = MaskState.systemUp;
    g_graphsAtModels = GetGraphHandleCount();
    return 0;
  };
  Graphics_SetAreaHooks(hooks);
  Graphics_End();
  Graphics_SetAreaHooks(saved);
  EXPECT_EQ(g_maskUpAtModels, 0);
  EXPECT_GT(g_graphsAtModels, 0);
}

TEST_F(GraphicsStartTest, SettingsAreRefusedWhileStartedAndHandlesDoNotOutliveARestart) {
  RegisterGraphicsAreaHooks();
  SetUseHardwareRendering(0);
  SetWaitForVSync(0);
  ASSERT_EQ(SetScreenMode(320, 200, 32, 0), 0);
  ASSERT_EQ(Graphics_Start(), 0);
  EXPECT_EQ(Graphics_BackendSelector, kGraphicsBackendSoftware);
  EXPECT_EQ(IsHardwareRendering(), 0);
  EXPECT_EQ(GetDrawTarget(), kDrawTargetFrontScreen);  // the reset leaves the front screen

  const BackendFlags flags = Flags();
  for (const std::function<int()>& set :
       {std::function<int()>([] { return SetUseHardwareRendering(1); }),
        std::function<int()>([] { return SetUseDirect3D11(1); }),
        std::function<int()>([] { return SelectGraphicsBackend(3); }),
        std::function<int()>([] { return SetUseHardwareBackend(1); }),
        std::function<int()>([] { return SetWaitForVSync(1); })})
    EXPECT_EQ(set(), -1);
  EXPECT_EQ(Flags(), flags);
  EXPECT_EQ(GetWaitForVSync(), 0);
  EXPECT_EQ(Graphics_Start(), 0);  // a second start changes nothing

  const int graph = CreateDrawableGraph(8, 8, 0);
  ASSERT_NE(graph, -1);
  EXPECT_EQ(Graphics_End(), 0);
  EXPECT_EQ(Graphics_End(), 0);  // ending twice is harmless
  EXPECT_EQ(SetDrawTarget(kDrawTargetBackScreen), -1);  // nothing to draw on while stopped
  ASSERT_EQ(Graphics_Start(), 0);
  EXPECT_EQ(Graphics_Image_IsValidGraph(graph), 0);
  EXPECT_EQ(SetDrawTarget(graph), -1);
}

int g_jobRuns = 0;

TEST_F(GraphicsStartTest, ResetFinishesQueuedLoadsFirst) {
  RegisterGraphicsAreaHooks();
  SetUseHardwareRendering(0);
  ASSERT_EQ(SetScreenMode(640, 480, 32, 60), 0);
  ASSERT_EQ(Graphics_Start(), 0);
  AsyncLoad_Initialize(SysThread_GetCurrentId());
  g_jobRuns = 0;
  const int before = AsyncLoad_GetJobCount();
  for (int i = 0; i < 3; ++i) {
    ASYNCJOB* job = AsyncLoad_AllocJob(0);
    ASSERT_NE(job, nullptr);
    job->function = [](ASYNCJOB*) { ++g_jobRuns; };
    ASSERT_EQ(AsyncLoad_AddJob(job), 0);
  }
  ASSERT_EQ(AsyncLoad_GetJobCount(), before + 3);
  EXPECT_EQ(Graphics_Platform_Reset(0, -1, -1, -1, -1), 0);
  EXPECT_EQ(g_jobRuns, 3);
  EXPECT_EQ(AsyncLoad_GetJobCount(), 0);
}

}  // namespace
}  // namespace ZeRad
