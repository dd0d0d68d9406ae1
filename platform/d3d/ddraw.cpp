// The DirectDraw 7 stand-in (see ddraw.h).
#include "platform/d3d/ddraw.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace ZeRad {
namespace {

// Provides a DirectDraw 7 object whose work is to sleep until the next tick of the display's
// refresh rate. D3D_CoCreateInstance makes it, or hands the request to the factory kept in
// g_factory when one is set. Initialize must come first: it fixes the period and origin of the
// ticks, and until then the cooperative level and the wait are refused with DDERR_NOTINITIALIZED.
std::atomic<DirectDrawFactory> g_factory{nullptr};

std::chrono::nanoseconds RefreshPeriod() {
  int rate = 0;
  SDL_DisplayMode mode{};
  // SDL's video part may not be running, or the display may report a rate of 0; both end in 60 Hz,
  // which also keeps the division below from a zero divisor.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetCurrentDisplayMode(0, &mode) == 0) rate = mode.refresh_rate;
  if (rate <= 0) rate = 60;
  return std::chrono::nanoseconds(1000000000LL / rate);
}

class DirectDraw final : public IDirectDraw7 {
 public:
  HRESULT QueryInterface(REFIID id, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (id == IID_IDirectDraw7 || id == IID_IUnknown) {
      AddRef();
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return refs_.Add(); }
  ULONG Release() override {
    const ULONG left = refs_.Sub();
    if (left == 0) delete this;
    return left;
  }
  HRESULT Initialize(GUID*) override {
    period_ = RefreshPeriod();
    origin_ = std::chrono::steady_clock::now();
    initialized_ = true;
    return S_OK;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return initialized_ ? S_OK : DDERR_NOTINITIALIZED; }
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override {
    if (!initialized_) return DDERR_NOTINITIALIZED;
    const auto elapsed = std::chrono::steady_clock::now() - origin_;
    // Integer division drops the part of the period already gone: 40 ms after origin_, at 16666666
    // ns, gives (2 + 1) periods, 49999998 ns.
    const auto next = (elapsed / period_ + 1) * period_;
    std::this_thread::sleep_until(origin_ + next);
    return S_OK;
  }

 private:
  // Private, so that outside code has to end the object through Release.
  ~DirectDraw() = default;
  RefCount refs_;
  bool initialized_ = false;
  std::chrono::nanoseconds period_{16666667};
  std::chrono::steady_clock::time_point origin_{};
};

}  // namespace

void DirectDrawStandIn_SetFactory(DirectDrawFactory factory) { g_factory.store(factory); }

}  // namespace ZeRad

HRESULT D3D_CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD, REFIID interfaceId, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return static_cast<HRESULT>(0x80040110u);  // no aggregation
  if (!(classId == CLSID_DirectDraw7)) return REGDB_E_CLASSNOTREG_D3D;
  if (ZeRad::DirectDrawFactory factory = ZeRad::g_factory.load()) return factory(interfaceId, object);
  if (!(interfaceId == IID_IDirectDraw7)) return E_NOINTERFACE;
  *object = static_cast<IDirectDraw7*>(new ZeRad::DirectDraw());
  return S_OK;
}
