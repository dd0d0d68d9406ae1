// The DirectDraw 7 client's vertical-blank waits on a simulated display: the test owns the
// performance counter, the sleeps and the blanks (a recording DirectDraw object), so the waits'
// sleep patterns and the period measurement are checked exactly.
#include <gtest/gtest.h>

#include <vector>

#include "library/core/clock.h"
#include "library/core/winapi_table.h"
#include "library/graphics/dxapi_ddraw.h"
#include "platform/d3d/ddraw.h"

namespace ZeRad {
namespace {

struct Display {
  std::uint64_t now = 1000000;
  std::uint64_t origin = 0;
  std::vector<std::uint64_t> intervals;  // the gaps between blanks, repeated
  size_t next = 0;
  std::uint64_t nextBlank = 0;
  std::vector<int> sleeps;
  int waits = 0;
  int refs = 0;
};
Display* g_display = nullptr;

std::uint64_t Ms(std::uint64_t ms) { return MillisecondsToPerformanceCount(ms); }

BOOL FakeCounter(LARGE_INTEGER* out) {
  out->QuadPart = static_cast<LONGLONG>(g_display->now);
  return 1;
}
void FakeSleep(DWORD ms) {
  g_display->sleeps.push_back(static_cast<int>(ms));
  g_display->now += Ms(ms);
}

struct FakeDirectDraw : IDirectDraw7 {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return static_cast<ULONG>(++g_display->refs); }
  ULONG Release() override { return static_cast<ULONG>(--g_display->refs); }
  HRESULT Initialize(GUID*) override { return S_OK; }
  HRESULT SetCooperativeLevel(HWND, DWORD flags) override {
    EXPECT_EQ(flags & DDSCL_NORMAL, DDSCL_NORMAL);
    return S_OK;
  }
  HRESULT WaitForVerticalBlank(DWORD flags, HANDLE) override {
    EXPECT_EQ(flags, DDWAITVB_BLOCKBEGIN);
    Display& d = *g_display;
    while (d.nextBlank <= d.now) {
      d.nextBlank += d.intervals[d.next % d.intervals.size()];
      ++d.next;
    }
    d.now = d.nextBlank;
    ++d.waits;
    return S_OK;
  }
};
FakeDirectDraw g_fake;

HRESULT MakeFake(REFIID, void** out) {
  g_display->refs = 1;
  *out = static_cast<IDirectDraw7*>(&g_fake);
  return S_OK;
}

class DirectDrawClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WinApi_EnsureLoaded();
    GetPerformanceCounter();  // settles the clock on the real counter first
    g_display = &display_;
    display_.nextBlank = display_.now;
    savedCounter_ = WinApiTable.QueryPerformanceCounter;
    savedSleep_ = WinApiTable.Sleep;
    WinApiTable.QueryPerformanceCounter = &FakeCounter;
    WinApiTable.Sleep = &FakeSleep;
    DirectDrawStandIn_SetFactory(&MakeFake);
  }
  void TearDown() override {
    DxApi_ReleaseDirectDraw7();
    DirectDrawStandIn_SetFactory(nullptr);
    WinApiTable.QueryPerformanceCounter = savedCounter_;
    WinApiTable.Sleep = savedSleep_;
    g_display = nullptr;
  }
  // The sleeps of one wait made right after a blank.
  std::vector<int> SleepsOfAWaitJustAfterABlank() {
    display_.sleeps.clear();
    DxApi_DirectDraw7_WaitVSync();
    return display_.sleeps;
  }
  static std::vector<int> Steps(int ones) {
    std::vector<int> out = {0};
    out.insert(out.end(), static_cast<size_t>(ones), 1);
    return out;
  }
  Display display_;
  decltype(WinApiTable.QueryPerformanceCounter) savedCounter_ = nullptr;
  decltype(WinApiTable.Sleep) savedSleep_ = nullptr;
};

TEST_F(DirectDrawClientTest, WaitsBlockAtOnceWhenLateAndSleepInStepsWhenEarly) {
  display_.intervals = {Ms(16)};
  ASSERT_EQ(DxApi_CreateDirectDraw7(), 0);
  EXPECT_EQ(DxApi_DirectDraw7_GetVSyncPeriod(), ~0ull);
  // The last blank is long past: the wait blocks at once and then yields.
  display_.now += Ms(100);
  display_.sleeps.clear();
  DxApi_DirectDraw7_WaitVSync();
  EXPECT_EQ(display_.sleeps, std::vector<int>{0});
  EXPECT_EQ(display_.waits, 1);
  // Just after a blank, unmeasured: 1 ms steps until 4 ms have passed, then the block.
  EXPECT_EQ(SleepsOfAWaitJustAfterABlank(), Steps(4));
  EXPECT_EQ(display_.waits, 2);
}

TEST_F(DirectDrawClientTest, ASteadyDisplayIsMeasuredAndLaterWaitsSleepUntilThreeMillisecondsBefore) {
  display_.intervals = {Ms(16)};
  ASSERT_EQ(DxApi_CreateDirectDraw7(), 0);
  DxApi_DirectDraw7_MeasureVSyncPeriod();
  EXPECT_EQ(DxApi_DirectDraw7_GetVSyncPeriod(), Ms(16));
  // One blank to start, eleven passes to see ten agreeing intervals, one final wait.
  EXPECT_EQ(display_.waits, 13);
  EXPECT_EQ(SleepsOfAWaitJustAfterABlank(), Steps(13));
}

TEST_F(DirectDrawClientTest, AnUnsteadyDisplayStaysUnmeasured) {
  display_.intervals = {Ms(14), Ms(18)};
  ASSERT_EQ(DxApi_CreateDirectDraw7(), 0);
  DxApi_DirectDraw7_MeasureVSyncPeriod();
  EXPECT_EQ(DxApi_DirectDraw7_GetVSyncPeriod(), ~0ull);
  EXPECT_EQ(display_.waits, 1 + 60 + 1);
  EXPECT_EQ(SleepsOfAWaitJustAfterABlank(), Steps(4));
}

TEST_F(DirectDrawClientTest, CreationFailuresAndTheStandInObject) {
  // Without an object nothing waits.
  DxApi_DirectDraw7_WaitVSync();
  EXPECT_EQ(display_.waits, 0);
  // The stand-in's own object, made through the one class the COM call knows.
  DirectDrawStandIn_SetFactory(nullptr);
  ASSERT_EQ(DxApi_CreateDirectDraw7(), 0);
  EXPECT_EQ(DxApi_IsDirectDraw7Created(), 1);
  void* other = nullptr;
  EXPECT_NE(D3D_CoCreateInstance(IID_IDirectDraw7, nullptr, CLSCTX_ALL_D3D, IID_IDirectDraw7, &other), S_OK);
  EXPECT_EQ(other, nullptr);
  DxApi_ReleaseDirectDraw7();
  EXPECT_EQ(DxApi_IsDirectDraw7Created(), 0);
  // A recording object is released when the client lets it go.
  DirectDrawStandIn_SetFactory(&MakeFake);
  ASSERT_EQ(DxApi_CreateDirectDraw7(), 0);
  EXPECT_EQ(display_.refs, 1);
  DxApi_ReleaseDirectDraw7();
  EXPECT_EQ(display_.refs, 0);
}

}  // namespace
}  // namespace ZeRad
