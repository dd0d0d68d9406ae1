// The DirectDraw 7 client (see dxapi_ddraw.h).
#include "library/graphics/dxapi_ddraw.h"

#include "library/core/clock.h"
#include "library/core/log.h"
#include "library/core/threads.h"
#include "library/core/window_state.h"
#include "library/core/winapi_table.h"
#include "platform/d3d/ddraw.h"

namespace ZeRad {

namespace {

// Compared for equality before the period enters any arithmetic, since subtracting from it would
// give a meaningless wait.
constexpr std::uint64_t kUnmeasured = ~0ull;

// lastBlank is the counter reading taken right after the latest blocking wait. It starts at 0, so
// the first wait normally finds its threshold long past and blocks at once.
struct DDRAW_CLIENT {
  IDirectDraw7* object = nullptr;
  std::uint64_t period = kUnmeasured;
  std::uint64_t lastBlank = 0;
};
DDRAW_CLIENT g_ddraw;

// Needs a live object; both callers check for null first.
void WaitForBlank() {
  g_ddraw.object->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
  g_ddraw.lastBlank = GetPerformanceCounter();
}

}  // namespace

int DxApi_CreateDirectDraw7() {
  WinApi_EnsureLoaded();
  // Dropping any earlier object first keeps a repeated call from leaking it, and also discards its
  // measured period.
  DxApi_ReleaseDirectDraw7();
  AppendLogUtf16(u"DirectDraw オブジェクトの取得を行います....  ");
  void* made = nullptr;
  if (D3D_CoCreateInstance(CLSID_DirectDraw7, nullptr, CLSCTX_ALL_D3D, IID_IDirectDraw7, &made) < 0 || made == nullptr) {
    AppendLogUtf16WithErrorCode(0x01020001, u"オブジェクトの取得に失敗しました\n");
    return -1;
  }
  g_ddraw.object = static_cast<IDirectDraw7*>(made);
  AppendLogUtf16(u"成功\n");
  AppendLogUtf16(u"引き続き初期化処理... ");
  // An object made through COM creation must be initialised before its other methods work; null
  // selects the active display driver.
  if (g_ddraw.object->Initialize(nullptr) < 0) {
    AppendLogUtf16WithErrorCode(0x01020002, u"DirectDrawオブジェクトの初期化に失敗しました\n");
    g_ddraw.object->Release();
    g_ddraw.object = nullptr;
    return -1;
  }
  AppendLogUtf16(u"初期化に成功しました\n");
  // The library has no floating-point-preserve setting, so the level is the normal one.
  g_ddraw.object->SetCooperativeLevel(GetWindowHandle(), DDSCL_NORMAL);
  return 0;
}

int DxApi_ReleaseDirectDraw7() {
  if (g_ddraw.object != nullptr) g_ddraw.object->Release();
  g_ddraw.object = nullptr;
  // The period belongs to the display the object measured; a new object measures again.
  g_ddraw.period = kUnmeasured;
  return 0;
}

int DxApi_IsDirectDraw7Created() { return g_ddraw.object != nullptr ? 1 : 0; }

IDirectDraw7* DxApi_GetDirectDraw7() { return g_ddraw.object; }

std::uint64_t DxApi_DirectDraw7_GetVSyncPeriod() { return g_ddraw.period; }

void DxApi_DirectDraw7_WaitVSync() {
  if (g_ddraw.object == nullptr) return;
  // Counted from the last blank. With a 16.7 ms period the sleeping ends after about 13.7 ms and
  // the rest is spent blocking; unmeasured, it ends after 4 ms.
  const std::uint64_t threshold =
      g_ddraw.period != kUnmeasured ? g_ddraw.period - MillisecondsToPerformanceCount(3) : MillisecondsToPerformanceCount(4);
  auto elapsed = [] { return GetPerformanceCounter() - g_ddraw.lastBlank; };
  if (elapsed() >= threshold) {
    WaitForBlank();
    SysThread_Sleep(0);
    return;
  }
  SysThread_Sleep(0);
  while (elapsed() < threshold) SysThread_Sleep(1);
  WaitForBlank();
}

void DxApi_DirectDraw7_MeasureVSyncPeriod() {
  g_ddraw.period = kUnmeasured;
  if (g_ddraw.object != nullptr) {
    const std::uint64_t tolerance = MillisecondsToPerformanceCount(1);
    WaitForBlank();
    std::uint64_t previousTime = g_ddraw.lastBlank;
    // Starting from 0 makes the first interval fail the comparison and only seed the next, so at
    // 60 Hz the earliest success is the eleventh interval.
    std::uint64_t previousInterval = 0;
    std::uint64_t sum = 0;
    int run = 0;
    for (int pass = 0; pass < 60; ++pass) {
      WaitForBlank();
      const std::uint64_t interval = g_ddraw.lastBlank - previousTime;
      previousTime = g_ddraw.lastBlank;
      const std::uint64_t difference = interval > previousInterval ? interval - previousInterval : previousInterval - interval;
      if (difference < tolerance) {
        sum += interval;
        ++run;
      } else {
        // Each interval is compared with the one before it, so a missed blank (16.7, 33.3, 16.7
        // ms) breaks the run twice, going up and coming back.
        sum = 0;
        run = 0;
      }
      previousInterval = interval;
      if (run == 10) {
        g_ddraw.period = sum / 10;
        SysThread_Sleep(5);
        break;
      }
      SysThread_Sleep(5);
    }
  }
  DxApi_DirectDraw7_WaitVSync();
}

}  // namespace ZeRad
