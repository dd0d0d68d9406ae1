// The Direct3D 11 and DXGI wrappers. Direct wrappers call the method and pass its result on;
// counted ones keep the live-object counters; any-thread forms hand the call to the main thread
// through the asynchronous-loading core when their flag is set.
#include "library/d3d11/dxapi_d3d11.h"

#include <type_traits>

#include "library/core/async_load.h"
#include "library/core/log.h"
#include "library/core/window_state.h"
#include "library/d3d11/d3d11_adapters.h"
#include "library/graphics/screen_mode.h"
#include "platform/d3d/d3d9.h"
#include "platform/win32/module_loader.h"
#include "platform/win32/user32.h"

namespace ZeRad {

// Holds the process's one Direct3D 11 device, its immediate context, the DXGI factory and the
// chosen adapter, and reaches them through plain functions. The order of calls is fixed: load both
// modules, create the factory, then create the device, and only then use the wrappers, which with
// few exceptions use the stored pointers unchecked. Creation wrappers raise a counter per kind of
// object and the matching release wrappers lower it, so the counters show what is still alive. The
// device is created for single-threaded use, which is why loading threads need the any-thread
// forms.
int32_t DxApi_D3D11ObjectCount[kD3D11CountKinds] = {};

namespace {

// The one set of objects that all wrappers work on. Each non-null interface pointer holds a
// reference, except factory1 and factory2, which only repeat the factory pointer in a newer type.
struct DxApiState {
  HMODULE d3d11 = nullptr;
  HMODULE dxgi = nullptr;
  IDXGIFactory* factory = nullptr;
  IDXGIFactory1* factory1 = nullptr;
  // Null when only an older factory could be made; CreateSwapChain in the window targets tests
  // this to choose between the two ways of creating a swap chain.
  IDXGIFactory2* factory2 = nullptr;
  // Comes from its own QueryInterface and so holds a reference of its own, unlike factory1 and
  // factory2.
  IDXGIFactory6* factory6 = nullptr;
  IDXGIAdapter* adapter = nullptr;
  IUnknown* adapter1 = nullptr;
  IUnknown* adapter2 = nullptr;
  IUnknown* adapter3 = nullptr;
  IUnknown* adapter4 = nullptr;
  // Not reset when the device is released, so the next device creation prefers the same adapter
  // while it still holds the window.
  int adapterIndex = 0;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  // Starts below the 10_0 that the multisample code asks for, so multisampling stays off until a
  // device has reported its real level.
  D3D_FEATURE_LEVEL featureLevel = D3D_FEATURE_LEVEL_9_1;
  IDXGIDevice1* dxgiDevice1 = nullptr;
};
DxApiState g_dxApi11;

// Takes the pointer by reference and nulls it, so a second call does nothing. The release
// functions rely on this to run at any stage of a half-finished creation.
template <class T>
void ReleaseAndClear11(T*& object) {
  if (object == nullptr) return;
  object->Release();
  object = nullptr;
}

// Counted creation: one more live object when the method answered exactly S_OK.
HRESULT Counted(HRESULT hr, D3D11_OBJECT_KIND kind) {
  // S_FALSE is a success code too, but Direct3D returns it when a creation call was only a check
  // of its arguments and made no object. Counting every success would let the number drift
  // upwards.
  if (hr == S_OK) ++DxApi_D3D11ObjectCount[kind];
  return hr;
}

// The object must not be null. The counter drops by one whatever reference count remains, so it
// counts references handed out by the creation wrappers: each of them needs exactly one release
// through this path.
template <class T>
ULONG CountedRelease(T* object, D3D11_OBJECT_KIND kind) {
  --DxApi_D3D11ObjectCount[kind];
  return object->Release();
}

// The any-thread hand-over: the call lives on the caller's stack as a lambda, the request
// record points at it.
template <class F>
struct AnyThreadRequest : MAINTHREAD_REQUEST {
  // Points into the stack frame of RunOnMainThread, so the request must have been carried out
  // before that function returns.
  F* call;
};

// Packs any callable into a request that the loading core can carry. The core knows only the base
// record and a plain function pointer.
template <class F>
int RunOnMainThread(F call) {
  AnyThreadRequest<F> request{};
  // A lambda without captures converts to a plain function pointer, so the callable itself cannot
  // be captured. It is found again by casting the record back to its full type, which is valid
  // because only this function fills in this callback.
  request.callback = [](MAINTHREAD_REQUEST* r) -> int {
    return (*static_cast<AnyThreadRequest<F>*>(r)->call)();
  };
  request.call = &call;
  return AsyncLoad_RequestMainThread(&request);
}

// With async 0 the call runs at once on the current thread, which then has to be the one that owns
// the device. Otherwise the result comes back through the main-thread request.
template <class F>
int AnyThread(int async, F call) {
  if (async == 0) return call();
  return RunOnMainThread(call);
}

// The any-thread form of a wrapper: the wrapper itself with the same arguments, run on the main
// thread when a loading thread asks; a wrapper without a result answers 0.
template <typename R, typename... Params, typename... Args>
int OnAnyThread(int async, R (*wrapper)(Params...), Args... args) {
  // The arguments are copies held by this function, and the lambda refers to them, so they live as
  // long as the call. Pointers among them still point at the caller's data, which must stay valid
  // until this returns.
  return AnyThread(async, [&] {
    if constexpr (std::is_void_v<R>) {
      wrapper(args...);
      return 0;
    } else {
      // An HRESULT is 32 bits wide, so it passes through int and back without loss, and callers
      // can still test for S_OK or a negative value.
      return static_cast<int>(wrapper(args...));
    }
  });
}

// A module that is not loaded and an export that does not exist both give null, so callers need
// only one test for both cases.
template <class Proc>
Proc Lookup(HMODULE module, const char* name) {
  return module != nullptr ? reinterpret_cast<Proc>(GetProcAddress(module, name)) : nullptr;
}

}  // namespace

// The getters lend the stored pointer without adding a reference. Callers must not release it, nor
// keep it beyond the release of the device or factory.
IDXGIFactory* DxApi_GetDXGIFactory() { return g_dxApi11.factory; }
IDXGIFactory2* DxApi_GetDXGIFactory2() { return g_dxApi11.factory2; }
IDXGIFactory6* DxApi_GetDXGIFactory6() { return g_dxApi11.factory6; }
ID3D11Device* DxApi_GetD3D11Device() { return g_dxApi11.device; }
ID3D11DeviceContext* DxApi_GetD3D11DeviceContext() { return g_dxApi11.context; }
D3D_FEATURE_LEVEL DxApi_GetD3D11FeatureLevel() { return g_dxApi11.featureLevel; }
int DxApi_GetD3D11AdapterIndex() { return g_dxApi11.adapterIndex; }

// ---- modules ----

int DxApi_LoadD3D11Dll() {
  AppendLogUtf16(u"d3d11.dll の読み込み.... ");
  // Loading at run time lets the program start on a system without this module and handle its
  // absence through the -1.
  g_dxApi11.d3d11 = LoadLibraryW(u"d3d11.dll");
  if (g_dxApi11.d3d11 == nullptr) {
    AppendLogUtf16(u"失敗\n");
    return -1;
  }
  AppendLogUtf16(u"成功\n");
  return 0;
}

// Does nothing when the module is not loaded. The device must have been released before, because
// its code lives in this module.
int DxApi_FreeD3D11Dll() {
  if (g_dxApi11.d3d11 == nullptr) return 0;
  AppendLogUtf16(u"d3d11.dll の解放 1\n");
  FreeLibrary(g_dxApi11.d3d11);
  g_dxApi11.d3d11 = nullptr;
  return 0;
}

int DxApi_IsD3D11DllLoaded() { return g_dxApi11.d3d11 != nullptr ? 1 : 0; }

// logFlag only switches the log lines; the result is the same with and without them. A failure
// here also undoes an earlier DxApi_LoadD3D11Dll, so both modules have to be loaded again
// afterwards.
int DxApi_LoadDXGIDll(int logFlag) {
  if (logFlag) AppendLogUtf16(u"dxgi.dll の読み込み.... ");
  g_dxApi11.dxgi = LoadLibraryW(u"dxgi.dll");
  if (g_dxApi11.dxgi == nullptr) {
    // Without DXGI the Direct3D module is of no use: let go of it too, so a retry starts clean.
    if (g_dxApi11.d3d11 != nullptr) {
      FreeLibrary(g_dxApi11.d3d11);
      g_dxApi11.d3d11 = nullptr;
    }
    if (logFlag) AppendLogUtf16(u"失敗\n");
    return -1;
  }
  if (logFlag) AppendLogUtf16(u"成功\n");
  return 0;
}

// The factory and the adapters have to be gone by now, since their methods are code inside this
// module.
int DxApi_FreeDXGIDll(int logFlag) {
  if (g_dxApi11.dxgi == nullptr) return 0;
  if (logFlag) AppendLogUtf16(u"dxgi.dll の解放 1\n");
  FreeLibrary(g_dxApi11.dxgi);
  g_dxApi11.dxgi = nullptr;
  return 0;
}

// ---- the factory ----

int DxApi_CreateDXGIFactory(int logFlag) {
  auto log = [&](const char16_t* text) {
    if (logFlag) AppendLogUtf16(text);
  };
  // A second call replaces the factory. The old one is released first, because the pointers are
  // overwritten below.
  if (g_dxApi11.factory != nullptr) DxApi_ReleaseDXGIFactory();
  using Create2 = HRESULT (*)(UINT, REFIID, void**);
  using Create1 = HRESULT (*)(REFIID, void**);
  log(u"API CreateDXGIFactory2 のアドレスを取得します.... ");
  // The newest creation function is tried first and older ones follow while there is still no
  // factory. A missing export and a failed call both lead on to the next attempt.
  if (auto create = Lookup<Create2>(g_dxApi11.dxgi, "CreateDXGIFactory2"); create != nullptr) {
    log(u"成功\n");
    log(u"IDXGIFactory2 を作成します.... ");
    IDXGIFactory2* factory = nullptr;
    // The first argument holds the creation flags; 0 asks for no debug layer.
    if (create(0, IID_IDXGIFactory2, reinterpret_cast<void**>(&factory)) >= 0) {
      log(u"成功\n");
      // One object with one reference goes into all three pointers, which works because each newer
      // interface derives from the older one.
      g_dxApi11.factory = factory;
      g_dxApi11.factory1 = factory;
      g_dxApi11.factory2 = factory;
    } else {
      log(u"失敗\n");
    }
  } else {
    log(u"失敗\n");
  }
  if (g_dxApi11.factory == nullptr) {
    log(u"API CreateDXGIFactory1 のアドレスを取得します.... ");
    if (auto create = Lookup<Create1>(g_dxApi11.dxgi, "CreateDXGIFactory1"); create != nullptr) {
      log(u"成功\n");
      log(u"IDXGIFactory1 を作成します.... ");
      IDXGIFactory1* factory = nullptr;
      if (create(IID_IDXGIFactory1, reinterpret_cast<void**>(&factory)) >= 0) {
        log(u"成功\n");
        // On this path factory2 stays null, so swap chains are later made with the older
        // CreateSwapChain.
        g_dxApi11.factory = factory;
        g_dxApi11.factory1 = factory;
      } else {
        log(u"失敗\n");
      }
    } else {
      log(u"失敗\n");
    }
  }
  // The oldest function is the last resort, and only its failure makes the whole call fail.
  if (g_dxApi11.factory == nullptr) {
    log(u"API CreateDXGIFactory のアドレスを取得します.... ");
    auto create = Lookup<Create1>(g_dxApi11.dxgi, "CreateDXGIFactory");
    if (create == nullptr) {
      log(u"失敗\n");
      return -1;
    }
    log(u"成功\n");
    log(u"IDXGIFactory を作成します.... ");
    IDXGIFactory* factory = nullptr;
    if (create(IID_IDXGIFactory, reinterpret_cast<void**>(&factory)) < 0) {
      log(u"失敗\n");
      return -1;
    }
    log(u"成功\n");
    g_dxApi11.factory = factory;
  }
  log(u"API CreateDXGIFactory6 のアドレスを取得します.... ");
  // Asked of whichever factory was made above. Failure is no error: the device creation then lists
  // the adapters through the basic factory, and this function still returns 0.
  if (g_dxApi11.factory->QueryInterface(IID_IDXGIFactory6, reinterpret_cast<void**>(&g_dxApi11.factory6)) >= 0 &&
      g_dxApi11.factory6 != nullptr) {
    log(u"成功\n");
  } else {
    g_dxApi11.factory6 = nullptr;
    log(u"失敗\n");
  }
  return 0;
}

int DxApi_ReleaseDXGIFactory() {
  // The three typed pointers are one object with one reference.
  ReleaseAndClear11(g_dxApi11.factory);
  // Only cleared, not released: a release here would give up a reference that was never taken.
  g_dxApi11.factory1 = nullptr;
  g_dxApi11.factory2 = nullptr;
  ReleaseAndClear11(g_dxApi11.factory6);
  return 0;
}

int DxApi_IsDXGIFactoryCreated() { return g_dxApi11.factory != nullptr ? 1 : 0; }
int DxApi_IsDXGIFactory6Created() { return g_dxApi11.factory6 != nullptr ? 1 : 0; }

// ---- the device ----

int DxApi_ChooseAdapterIndex(const DXAPI_ADAPTER_OUTPUTS* adapters, int adapterCount,
                             const RECT& window, int current) {
  // The window must lie wholly inside the output, edges included: a 1920x1080 window at the origin
  // is held by a desktop of exactly that size, but not once it is moved one pixel to the right.
  auto holds = [&](const RECT& r) {
    return r.left <= window.left && r.top <= window.top && r.right >= window.right &&
           r.bottom >= window.bottom;
  };
  auto adapterHolds = [&](int index) {
    for (int o = 0; o < adapters[index].outputCount; ++o)
      if (holds(adapters[index].desktop[o])) return true;
    return false;
  };
  // The adapter in use wins as long as one of its outputs holds the whole window, even if an
  // adapter with a lower index holds it as well. The range test guards against an index left over
  // from a longer list.
  if (current >= 0 && current < adapterCount && adapterHolds(current)) return current;
  // Next comes the first adapter with an output that holds the whole window.
  for (int a = 0; a < adapterCount; ++a)
    if (adapterHolds(a)) return a;
  // The last resort is the largest overlap. If no area is above 0, the current index is returned
  // unchanged, even when it lies outside the list.
  int best = current;
  int64_t bestArea = 0;
  for (int a = 0; a < adapterCount; ++a) {
    RECT desktop{0, 0, 0, 0};
    for (int o = 0; o < adapters[a].outputCount; ++o)
      if (adapters[a].attachedToDesktop[o]) desktop = adapters[a].desktop[o];
    // The overlap of two intervals is the smaller end minus the larger start. A window from x 1800
    // to 2200 and 400 high overlaps a desktop of 0 to 1920 by 120 x 400 = 48000 and one of 1920 to
    // 3840 by 280 x 400 = 112000, so the second adapter is chosen.
    const int64_t w = std::min<int64_t>(window.right, desktop.right) -
                      std::max<int64_t>(window.left, desktop.left);
    const int64_t h = std::min<int64_t>(window.bottom, desktop.bottom) -
                      std::max<int64_t>(window.top, desktop.top);
    // Both signs are tested because a window that misses in both directions gives two negative
    // numbers, whose product would look like a real area.
    const int64_t area = w > 0 && h > 0 ? w * h : 0;
    // The strict comparison leaves a tie with the adapter that comes first.
    if (area > bestArea) {
      bestArea = area;
      best = a;
    }
  }
  return best;
}

namespace {

// Shared by a failed creation and the normal release, and usable with any of the pointers still
// null. The context and the DXGI device go before the device, then the adapters from newest to
// oldest. The factory, the adapter index and the feature level are kept.
void ReleaseDeviceObjects() {
  ReleaseAndClear11(g_dxApi11.context);
  ReleaseAndClear11(g_dxApi11.dxgiDevice1);
  ReleaseAndClear11(g_dxApi11.device);
  ReleaseAndClear11(g_dxApi11.adapter4);
  ReleaseAndClear11(g_dxApi11.adapter3);
  ReleaseAndClear11(g_dxApi11.adapter2);
  ReleaseAndClear11(g_dxApi11.adapter1);
  ReleaseAndClear11(g_dxApi11.adapter);
}

// Copies the adapter table into the plain arrays that DxApi_ChooseAdapterIndex takes, which keeps
// the choice itself free of DXGI types. The table has to be filled before a device is created; an
// empty one leaves the index as it was.
int ChooseAdapter() {
  const D3D11ADAPTERTABLE& table = Graphics_D3D11_Adapters;
  RECT rects[kD3D11MaxAdapters][kD3D11MaxOutputs];
  BOOL attached[kD3D11MaxAdapters][kD3D11MaxOutputs];
  DXAPI_ADAPTER_OUTPUTS adapters[kD3D11MaxAdapters];
  for (int a = 0; a < table.count; ++a) {
    for (int o = 0; o < table.adapters[a].outputCount; ++o) {
      rects[a][o] = table.adapters[a].outputs[o].DesktopCoordinates;
      attached[a][o] = table.adapters[a].outputs[o].AttachedToDesktop;
    }
    // The record points into the local arrays, so it is valid only until this function returns.
    adapters[a] = {table.adapters[a].outputCount, rects[a], attached[a]};
  }
  RECT window{0, 0, 0, 0};
  GetWindowRect(GetOutputWindowHandle(), &window);
  return DxApi_ChooseAdapterIndex(adapters, table.count, window, g_dxApi11.adapterIndex);
}

}  // namespace

// Creates the device on the adapter that shows the window. It returns 0 with the device and
// context set, or -1; once the adapter step has begun, a failure also releases all that was made.
// It does not release an existing device, so DxApi_ReleaseD3D11Device has to come first.
int DxApi_D3D11CreateDevice() {
  if (g_dxApi11.d3d11 == nullptr) return -1;
  // Desktop composition is asked for in every case except exclusive full screen. This is the same
  // condition by which CreateSwapChain decides that the main target is windowed.
  if (IsWindowMode() || Screen.fullScreenMode == 0) SetDesktopCompositionEnabled(1);
  AppendLogUtf16(u"API D3D11CreateDevice のアドレスを取得します.... ");
  auto create = Lookup<PFN_D3D11_CREATE_DEVICE>(g_dxApi11.d3d11, "D3D11CreateDevice");
  if (create == nullptr) {
    AppendLogUtf16(u"失敗\n");
    return -1;
  }
  AppendLogUtf16(u"成功\n");
  AppendLogUtf16(u"IDXGIAdapter を取得します.... ");
  auto fail = [] {
    AppendLogUtf16(u"失敗\n");
    ReleaseDeviceObjects();
    return -1;
  };
  // DxApi_CreateDXGIFactory must have succeeded before. The test also covers the time after
  // DxApi_ReleaseD3D11Device, which takes the factory away together with the device.
  if (g_dxApi11.factory == nullptr) return fail();
  g_dxApi11.adapterIndex = ChooseAdapter();
  const UINT index = static_cast<UINT>(g_dxApi11.adapterIndex);
  // With IDXGIFactory6 the adapters are listed with the high-performance ones first; otherwise the
  // order is that of the system.
  const HRESULT got =
      g_dxApi11.factory6 != nullptr
          ? g_dxApi11.factory6->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                   IID_IDXGIAdapter, reinterpret_cast<void**>(&g_dxApi11.adapter))
          : g_dxApi11.factory->EnumAdapters(index, &g_dxApi11.adapter);
  // The pointer is tested as well as the result, because the steps below call methods on the
  // adapter.
  if (got < 0 || g_dxApi11.adapter == nullptr) return fail();
  AppendLogUtf16(u"成功\n");
  // The newer adapter interfaces are optional: each is asked of the one before.
  const struct {
    const char16_t* text;
    IID id;
    IUnknown** slot;
  } steps[] = {{u"IDXGIAdapter1 を取得します.... ", IID_IDXGIAdapter1, &g_dxApi11.adapter1},
               {u"IDXGIAdapter2 を取得します.... ", IID_IDXGIAdapter2, &g_dxApi11.adapter2},
               {u"IDXGIAdapter3 を取得します.... ", IID_IDXGIAdapter3, &g_dxApi11.adapter3},
               {u"IDXGIAdapter4 を取得します.... ", IID_IDXGIAdapter4, &g_dxApi11.adapter4}};
  IUnknown* previous = g_dxApi11.adapter;
  for (const auto& step : steps) {
    // The chain ends at the first interface that is missing: if IDXGIAdapter2 is refused, 3 and 4
    // are not asked for and stay null. None of this makes the creation fail.
    if (previous == nullptr) break;
    AppendLogUtf16(step.text);
    if (previous->QueryInterface(step.id, reinterpret_cast<void**>(step.slot)) >= 0 &&
        *step.slot != nullptr) {
      AppendLogUtf16(u"成功\n");
    } else {
      *step.slot = nullptr;
      AppendLogUtf16(u"失敗\n");
    }
    previous = *step.slot;
  }
  AppendLogUtf16(u"Direct3D 11 FeatureLevel 11_0 以上を対象とします\n");
  // The levels are tried in this order and the first one supported is used. Hardware that reaches
  // neither makes the creation fail, and no lower level is tried.
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
  AppendLogUtf16(u"ID3D11Device オブジェクトを取得します.... ");
  // Direct3D demands the driver type UNKNOWN when an adapter is passed in. The single-threaded
  // flag drops the runtime's own locking, so all use of the device and its context must stay on
  // one thread; the any-thread wrappers exist to keep to that.
  if (create(g_dxApi11.adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_SINGLETHREADED,
             levels, 2, D3D11_SDK_VERSION, &g_dxApi11.device, &g_dxApi11.featureLevel, &g_dxApi11.context) != S_OK)
    return fail();
  AppendLogUtf16(u"成功\n");
  AppendLogUtf16(u"IDXGIDevice1 を取得します.... ");
  if (g_dxApi11.device->QueryInterface(IID_IDXGIDevice1, reinterpret_cast<void**>(&g_dxApi11.dxgiDevice1)) >= 0 &&
      g_dxApi11.dxgiDevice1 != nullptr) {
    AppendLogUtf16(u"成功\n");
    // Limits the frames waiting for the display to one, which shortens the delay between input and
    // picture. Without IDXGIDevice1 the system's default limit stays in force and the creation
    // still succeeds.
    g_dxApi11.dxgiDevice1->SetMaximumFrameLatency(1);
    AppendLogUtf16(u"IDXGIDevice1->SetMaximunFrameLatency( 1 ); を実行しました\n");
  } else {
    g_dxApi11.dxgiDevice1 = nullptr;
    AppendLogUtf16(u"失敗\n");
  }
  return 0;
}

int DxApi_IsD3D11DeviceCreated() { return g_dxApi11.device != nullptr ? 1 : 0; }

// Also releases the factory, so a new device needs DxApi_CreateDXGIFactory again. The feature
// level and adapter index keep their last values, which means that only DxApi_IsD3D11DeviceCreated
// tells whether a device exists.
int DxApi_ReleaseD3D11Device() {
  if (g_dxApi11.context != nullptr) {
    // Objects still bound to the context are kept alive by it, and Direct3D may put off their
    // destruction. Clearing the state drops the bindings, and the flush lets the pending
    // destruction take place before the device goes.
    g_dxApi11.context->ClearState();
    g_dxApi11.context->Flush();
  }
  ReleaseDeviceObjects();
  DxApi_ReleaseDXGIFactory();
  return 0;
}

namespace {

// One search of the sample count: down from the wish until the format has a quality level.
bool FindSamples(DXGI_FORMAT format, int* count, int noReduce, UINT* levels) {
  // Steps down one at a time, since drivers need not support every count. A wish of 8 on a format
  // that supports 4 tries 8, 7, 6 and 5 and stops at 4. With noReduce a single failed try ends the
  // search and leaves the count untouched.
  for (;;) {
    UINT found = 0;
    if (g_dxApi11.device->CheckMultisampleQualityLevels(format, static_cast<UINT>(*count), &found) == S_OK &&
        found > 0) {
      *levels = found;
      return true;
    }
    if (noReduce) return false;
    --*count;
    // Reaching 1 is a success that means no multisampling. levels is not written then, so the
    // caller must look at the count before it uses them.
    if (*count <= 1) return true;
  }
}

}  // namespace

// Turns a wished count and quality into a pair that both the colour format and the depth buffer's
// format accept. It returns -1 only with noReduce set and the wished count unsupported; quality is
// 0 in that case. The device must exist unless the wished count is 1 or less.
int DxApi_D3D11_AdjustMultisample(DXGI_FORMAT format, int* count, int* quality, int noReduce) {
  if (*count <= 1) {
    *quality = 0;
    return 0;
  }
  UINT colourLevels = 0, depthLevels = 0;
  if (!FindSamples(format, count, noReduce, &colourLevels)) {
    *quality = 0;
    return -1;
  }
  if (*count <= 1) {
    *quality = 0;
    return 0;
  }
  // The depth search starts from the count that the colour search ended with, so it can only stay
  // there or go lower. The depth format is the 16-bit one because that is the depth the screen's
  // depth buffer is made with.
  if (!FindSamples(DXGI_FORMAT_D16_UNORM, count, noReduce, &depthLevels)) {
    *quality = 0;
    return -1;
  }
  if (*count <= 1) {
    *quality = 0;
    return 0;
  }
  // Quality levels run from 0 to the reported number minus 1, and the smaller of the two numbers
  // decides. With 17 and 1 levels top is 0, so a wished quality of 3 becomes 0. Both numbers are
  // at least 1 here, so the subtraction cannot wrap round.
  const UINT top = std::min(colourLevels, depthLevels) - 1;
  if (static_cast<UINT>(*quality) > top) *quality = static_cast<int>(top);
  return 0;
}

// count and quality are written through the caller's pointers on the main thread, so both
// variables must outlive the call.
int DxApi_D3D11_AdjustMultisample_AnyThread(DXGI_FORMAT format, int* count, int* quality,
                                            int noReduce, int async) {
  return OnAnyThread(async, DxApi_D3D11_AdjustMultisample, format, count, quality, noReduce);
}

// Logs each listed kind with a count above 0 and then their sum. Called after everything has been
// released, it shows which kinds still have references open.
int DxApi_DumpD3D11ObjectCounts() {
  AppendLogUtf16(u"Direct3D11 のオブジェクト数を出力\n");
  static const struct {
    D3D11_OBJECT_KIND kind;
    const char16_t* name;
  } kDump[] = {{kD3D11CountBuffer, u"ID3D11Buffer"},
               {kD3D11CountTexture2D, u"ID3D11Texture2D"},
               {kD3D11CountTexture3D, u"ID3D11Texture3D"},
               {kD3D11CountShaderResourceView, u"ID3D11ShaderResourceView"},
               {kD3D11CountRenderTargetView, u"ID3D11RenderTargetView"},
               {kD3D11CountDepthStencilView, u"ID3D11DepthStencilView"},
               {kD3D11CountInputLayout, u"ID3D11InputLayout"},
               {kD3D11CountVertexShader, u"ID3D11VertexShader"},
               {kD3D11CountPixelShader, u"ID3D11PixelShader"},
               {kD3D11CountBlendState, u"ID3D11BlendState"},
               {kD3D11CountDepthStencilState, u"ID3D11DepthStencilState"},
               {kD3D11CountRasterizerState, u"ID3D11RasterizerState"},
               {kD3D11CountSamplerState, u"ID3D11SamplerState"}};
  int total = 0;
  for (const auto& entry : kDump) {
    const int value = DxApi_D3D11ObjectCount[entry.kind];
    // Kinds at zero are left out to keep the log short, and a negative count is kept from lowering
    // the total.
    if (value <= 0) continue;
    AppendLogFormatUtf16(u"%s : %d", entry.name, value);
    total += value;
  }
  AppendLogFormatUtf16(u"Direct3D11 のオブジェクト合計数 : %d", total);
  return 0;
}

// ---- the immediate context ----
#define PLAVO_CONTEXT g_dxApi11.context

// The functions in this section use the context without testing it, so they may be called only
// while a device exists; ClearView below is the one that checks.
void DxApi_ID3D11DeviceContext_CSSetShader(ID3D11ComputeShader* s, ID3D11ClassInstance* const* i, UINT n) {
  PLAVO_CONTEXT->CSSetShader(s, i, n);
}
// flags selects depth, stencil or both; the value for a part that is not selected has no effect.
void DxApi_ID3D11DeviceContext_ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags,
                                                     FLOAT depth, BYTE stencil) {
  PLAVO_CONTEXT->ClearDepthStencilView(view, flags, depth, stencil);
}
int DxApi_ID3D11DeviceContext_ClearDepthStencilView_AnyThread(ID3D11DepthStencilView* view,
                                                              UINT flags, FLOAT depth,
                                                              BYTE stencil, int async) {
  return OnAnyThread(async, DxApi_ID3D11DeviceContext_ClearDepthStencilView, view, flags, depth, stencil);
}
void DxApi_ID3D11DeviceContext_ClearRenderTargetView(ID3D11RenderTargetView* view,
                                                     const FLOAT color[4]) {
  PLAVO_CONTEXT->ClearRenderTargetView(view, color);
}
// The colour travels as a pointer, not as a copy of the four numbers, so the caller's array has to
// stay in place until the call has run.
int DxApi_ID3D11DeviceContext_ClearRenderTargetView_AnyThread(ID3D11RenderTargetView* view,
                                                              const FLOAT color[4], int async) {
  return OnAnyThread(async, DxApi_ID3D11DeviceContext_ClearRenderTargetView, view, color);
}
// Clears only the given rectangles, which the basic context cannot do. The result tells the caller
// whether it happened: on -1 nothing was cleared, and ClearDrawScreen then clears the whole view
// instead.
int DxApi_ID3D11DeviceContext1_ClearView(ID3D11View* view, const FLOAT color[4], const D3D11_RECT* rects,
                                         UINT rectCount) {
  if (PLAVO_CONTEXT == nullptr) return -1;
  ID3D11DeviceContext1* context = nullptr;
  // The newer context interface exists only with the Direct3D 11.1 runtime. It is asked for on
  // each call, and the reference gained is given back below, so nothing is left for the device
  // release to clean up.
  if (PLAVO_CONTEXT->QueryInterface(IID_ID3D11DeviceContext1, reinterpret_cast<void**>(&context)) != S_OK ||
      context == nullptr)
    return -1;
  context->ClearView(view, color, rects, rectCount);
  context->Release();
  return 0;
}
// Copies the whole resource. Direct3D needs both sides to have the same type, size and sample
// layout, and formats that are the same or of the same family; a mismatch is not reported, as the
// method has no result.
void DxApi_ID3D11DeviceContext_CopyResource(ID3D11Resource* dest, ID3D11Resource* source) {
  PLAVO_CONTEXT->CopyResource(dest, source);
}
void DxApi_ID3D11DeviceContext_DSSetShader(ID3D11DomainShader* s, ID3D11ClassInstance* const* i, UINT n) {
  PLAVO_CONTEXT->DSSetShader(s, i, n);
}
void DxApi_ID3D11DeviceContext_Draw(UINT vertexCount, UINT startVertex) {
  PLAVO_CONTEXT->Draw(vertexCount, startVertex);
}
void DxApi_ID3D11DeviceContext_DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  PLAVO_CONTEXT->DrawIndexed(indexCount, startIndex, baseVertex);
}
void DxApi_ID3D11DeviceContext_GSSetShader(ID3D11GeometryShader* s, ID3D11ClassInstance* const* i, UINT n) {
  PLAVO_CONTEXT->GSSetShader(s, i, n);
}
void DxApi_ID3D11DeviceContext_HSSetShader(ID3D11HullShader* s, ID3D11ClassInstance* const* i, UINT n) {
  PLAVO_CONTEXT->HSSetShader(s, i, n);
}
void DxApi_ID3D11DeviceContext_IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  PLAVO_CONTEXT->IASetIndexBuffer(buffer, format, offset);
}
void DxApi_ID3D11DeviceContext_IASetInputLayout(ID3D11InputLayout* layout) {
  PLAVO_CONTEXT->IASetInputLayout(layout);
}
void DxApi_ID3D11DeviceContext_IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  PLAVO_CONTEXT->IASetPrimitiveTopology(topology);
}
void DxApi_ID3D11DeviceContext_IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                                  const UINT* strides, const UINT* offsets) {
  PLAVO_CONTEXT->IASetVertexBuffers(start, count, buffers, strides, offsets);
}
// Each successful map needs an unmap of the same subresource before the device may use it again.
// Reading back without the do-not-wait flag blocks until the device has finished the work that
// writes to the resource.
HRESULT DxApi_ID3D11DeviceContext_Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                                      UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped) {
  return PLAVO_CONTEXT->Map(resource, subresource, type, flags, mapped);
}
// Only the mapping itself takes place on the main thread. The caller may then fill or read the
// mapped memory on its own thread and hand the unmap over in the same way.
HRESULT DxApi_ID3D11DeviceContext_Map_AnyThread(ID3D11Resource* resource, UINT subresource,
                                                D3D11_MAP type, UINT flags,
                                                D3D11_MAPPED_SUBRESOURCE* mapped, int async) {
  return OnAnyThread(async, DxApi_ID3D11DeviceContext_Map, resource, subresource, type, flags, mapped);
}
void DxApi_ID3D11DeviceContext_OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT mask) {
  PLAVO_CONTEXT->OMSetBlendState(state, factor, mask);
}
void DxApi_ID3D11DeviceContext_OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT ref) {
  PLAVO_CONTEXT->OMSetDepthStencilState(state, ref);
}
// Sets the bindings without telling Graphics_D3D11_StateCache, whose slots the window targets
// search for the back buffer. Code that goes round the cache leaves those slots out of date.
void DxApi_ID3D11DeviceContext_OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                                  ID3D11DepthStencilView* depthStencil) {
  PLAVO_CONTEXT->OMSetRenderTargets(count, views, depthStencil);
}
void DxApi_ID3D11DeviceContext_PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
  PLAVO_CONTEXT->PSSetConstantBuffers(start, count, buffers);
}
void DxApi_ID3D11DeviceContext_PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
  PLAVO_CONTEXT->PSSetSamplers(start, count, samplers);
}
void DxApi_ID3D11DeviceContext_PSSetShader(ID3D11PixelShader* s, ID3D11ClassInstance* const* i, UINT n) {
  PLAVO_CONTEXT->PSSetShader(s, i, n);
}
// Direct3D does not let a texture be read by a shader and drawn to at the same time: a view of a
// bound render target is replaced by null here, without a result to show it.
void DxApi_ID3D11DeviceContext_PSSetShaderResources(UINT start, UINT count,
                                                    ID3D11ShaderResourceView* const* views) {
  PLAVO_CONTEXT->PSSetShaderResources(start, count, views);
}
void DxApi_ID3D11DeviceContext_RSSetState(ID3D11RasterizerState* state) { PLAVO_CONTEXT->RSSetState(state); }
void DxApi_ID3D11DeviceContext_RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  PLAVO_CONTEXT->RSSetViewports(count, viewports);
}
// Both resources need a format that fits the one given, and the destination must have a single
// sample. This is how a multisample picture becomes readable through an ordinary shader view.
void DxApi_ID3D11DeviceContext_ResolveSubresource(ID3D11Resource* dest, UINT destSub, ID3D11Resource* source,
                                                  UINT sourceSub, DXGI_FORMAT format) {
  PLAVO_CONTEXT->ResolveSubresource(dest, destSub, source, sourceSub, format);
}
// Has no plain counterpart, so callers on the main thread use it with async 0. The subresource
// must be the one that was mapped.
int DxApi_ID3D11DeviceContext_Unmap_AnyThread(ID3D11Resource* resource, UINT subresource, int async) {
  return AnyThread(async, [&] {
    PLAVO_CONTEXT->Unmap(resource, subresource);
    return 0;
  });
}
// A null box updates the whole subresource. For block-compressed formats the row pitch counts one
// row of 4x4 blocks, not one row of pixels.
void DxApi_ID3D11DeviceContext_UpdateSubresource(ID3D11Resource* dest, UINT sub, const D3D11_BOX* box,
                                                 const void* data, UINT rowPitch, UINT depthPitch) {
  PLAVO_CONTEXT->UpdateSubresource(dest, sub, box, data, rowPitch, depthPitch);
}
// The pixel data is read on the main thread, so the memory behind data and box must stay unchanged
// until this returns.
int DxApi_ID3D11DeviceContext_UpdateSubresource_AnyThread(ID3D11Resource* dest, UINT sub,
                                                          const D3D11_BOX* box, const void* data,
                                                          UINT rowPitch, UINT depthPitch, int async) {
  return OnAnyThread(async, DxApi_ID3D11DeviceContext_UpdateSubresource, dest, sub, box, data, rowPitch,
                     depthPitch);
}
void DxApi_ID3D11DeviceContext_VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
  PLAVO_CONTEXT->VSSetConstantBuffers(start, count, buffers);
}
void DxApi_ID3D11DeviceContext_VSSetShader(ID3D11VertexShader* s, ID3D11ClassInstance* const* i, UINT n) {
  PLAVO_CONTEXT->VSSetShader(s, i, n);
}

// ---- the device ----
#define PLAVO_DEVICE g_dxApi11.device

// As with the context, the device is used without a test: these functions need a successful
// DxApi_D3D11CreateDevice first.
HRESULT DxApi_ID3D11Device_CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
  return PLAVO_DEVICE->CheckFormatSupport(format, support);
}
// Direct3D hands out the same state object again for an equal description, with one more
// reference. The counter therefore stands for references, not for distinct states, and each
// successful call still needs its own release.
HRESULT DxApi_ID3D11Device_CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) {
  return Counted(PLAVO_DEVICE->CreateBlendState(desc, out), kD3D11CountBlendState);
}
HRESULT DxApi_ID3D11Device_CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                        ID3D11Buffer** out) {
  return Counted(PLAVO_DEVICE->CreateBuffer(desc, data, out), kD3D11CountBuffer);
}
// Wraps the counting wrapper, not the bare method, so the counter changes on the main thread
// together with the creation. The counters are plain integers without a lock and depend on this.
HRESULT DxApi_ID3D11Device_CreateBuffer_AnyThread(const D3D11_BUFFER_DESC* desc,
                                                  const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out,
                                                  int async) {
  return OnAnyThread(async, DxApi_ID3D11Device_CreateBuffer, desc, data, out);
}
HRESULT DxApi_ID3D11Device_CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                   ID3D11DepthStencilState** out) {
  return Counted(PLAVO_DEVICE->CreateDepthStencilState(desc, out), kD3D11CountDepthStencilState);
}
HRESULT DxApi_ID3D11Device_CreateDepthStencilView(ID3D11Resource* resource,
                                                  const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                  ID3D11DepthStencilView** out) {
  return Counted(PLAVO_DEVICE->CreateDepthStencilView(resource, desc, out), kD3D11CountDepthStencilView);
}
HRESULT DxApi_ID3D11Device_CreateDepthStencilView_AnyThread(ID3D11Resource* resource,
                                                            const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                            ID3D11DepthStencilView** out, int async) {
  return OnAnyThread(async, DxApi_ID3D11Device_CreateDepthStencilView, resource, desc, out);
}
HRESULT DxApi_ID3D11Device_CreateGeometryShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                ID3D11GeometryShader** out) {
  return Counted(PLAVO_DEVICE->CreateGeometryShader(code, size, linkage, out), kD3D11CountGeometryShader);
}
HRESULT DxApi_ID3D11Device_CreateGeometryShader_AnyThread(const void* code, SIZE_T size,
                                                          ID3D11ClassLinkage* linkage,
                                                          ID3D11GeometryShader** out, int async) {
  return OnAnyThread(async, DxApi_ID3D11Device_CreateGeometryShader, code, size, linkage, out);
}
// code is the compiled vertex shader whose inputs the elements are checked against, so the layout
// fits only shaders with the same input signature.
HRESULT DxApi_ID3D11Device_CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                             const void* code, SIZE_T size, ID3D11InputLayout** out) {
  return Counted(PLAVO_DEVICE->CreateInputLayout(elements, count, code, size, out), kD3D11CountInputLayout);
}
HRESULT DxApi_ID3D11Device_CreatePixelShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                             ID3D11PixelShader** out) {
  return Counted(PLAVO_DEVICE->CreatePixelShader(code, size, linkage, out), kD3D11CountPixelShader);
}
HRESULT DxApi_ID3D11Device_CreatePixelShader_AnyThread(const void* code, SIZE_T size,
                                                       ID3D11ClassLinkage* linkage, ID3D11PixelShader** out,
                                                       int async) {
  return OnAnyThread(async, DxApi_ID3D11Device_CreatePixelShader, code, size, linkage, out);
}
HRESULT DxApi_ID3D11Device_CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                 ID3D11RasterizerState** out) {
  return Counted(PLAVO_DEVICE->CreateRasterizerState(desc, out), kD3D11CountRasterizerState);
}
// A null description makes a view with the resource's own format, as for the back buffer. The view
// holds a reference to the resource, so the resource lives on until the view is released too.
HRESULT DxApi_ID3D11Device_CreateRenderTargetView(ID3D11Resource* resource,
                                                  const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                  ID3D11RenderTargetView** out) {
  return Counted(PLAVO_DEVICE->CreateRenderTargetView(resource, desc, out), kD3D11CountRenderTargetView);
}
HRESULT DxApi_ID3D11Device_CreateRenderTargetView_AnyThread(ID3D11Resource* resource,
                                                            const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                            ID3D11RenderTargetView** out, int async) {
  return OnAnyThread(async, DxApi_ID3D11Device_CreateRenderTargetView, resource, desc, out);
}
HRESULT DxApi_ID3D11Device_CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) {
  return Counted(PLAVO_DEVICE->CreateSamplerState(desc, out), kD3D11CountSamplerState);
}
HRESULT DxApi_ID3D11Device_CreateShaderResourceView(ID3D11Resource* resource,
                                                    const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                    ID3D11ShaderResourceView** out) {
  return Counted(PLAVO_DEVICE->CreateShaderResourceView(resource, desc, out), kD3D11CountShaderResourceView);
}
HRESULT DxApi_ID3D11Device_CreateShaderResourceView_AnyThread(ID3D11Resource* resource,
                                                              const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                              ID3D11ShaderResourceView** out, int async) {
  return OnAnyThread(async, DxApi_ID3D11Device_CreateShaderResourceView, resource, desc, out);
}
HRESULT DxApi_ID3D11Device_CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                           ID3D11Texture2D** out) {
  return Counted(PLAVO_DEVICE->CreateTexture2D(desc, data, out), kD3D11CountTexture2D);
}
// desc, data and out are all used on the main thread. The caller may let go of the initial pixels
// as soon as this returns, because Direct3D copies them during the creation.
HRESULT DxApi_ID3D11Device_CreateTexture2D_AnyThread(const D3D11_TEXTURE2D_DESC* desc,
                                                     const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out,
                                                     int async) {
  return OnAnyThread(async, DxApi_ID3D11Device_CreateTexture2D, desc, data, out);
}
HRESULT DxApi_ID3D11Device_CreateTexture3D_AnyThread(const D3D11_TEXTURE3D_DESC* desc,
                                                     const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out,
                                                     int async) {
  // There is no plain wrapper for this kind, so the counting is done inside the lambda, which
  // keeps the counter on the main thread as with the others.
  return AnyThread(async, [&] {
    return static_cast<int>(Counted(PLAVO_DEVICE->CreateTexture3D(desc, data, out), kD3D11CountTexture3D));
  });
}
HRESULT DxApi_ID3D11Device_CreateVertexShader(const void* code, SIZE_T size, ID3D11ClassLinkage* linkage,
                                              ID3D11VertexShader** out) {
  return Counted(PLAVO_DEVICE->CreateVertexShader(code, size, linkage, out), kD3D11CountVertexShader);
}
HRESULT DxApi_ID3D11Device_CreateVertexShader_AnyThread(const void* code, SIZE_T size,
                                                        ID3D11ClassLinkage* linkage, ID3D11VertexShader** out,
                                                        int async) {
  return OnAnyThread(async, DxApi_ID3D11Device_CreateVertexShader, code, size, linkage, out);
}

// ---- releases ----
#define PLAVO_COUNTED_RELEASE(Interface, Kind)                                              \
  ULONG DxApi_##Interface##_Release(Interface* object) { return CountedRelease(object, Kind); }
// Builds on the release made by the first macro and so must be used after it for the same
// interface. The result is the remaining reference count as an int.
#define PLAVO_COUNTED_RELEASE_ANY(Interface)                                                \
  int DxApi_##Interface##_Release_AnyThread(Interface* object, int async) {                \
    return OnAnyThread(async, DxApi_##Interface##_Release, object);                       \
  }
// Each interface is paired with the kind that its creation wrapper counts. A wrong pairing would
// still release the object but shift the numbers of two kinds, so a new interface needs the same
// kind in both places.
PLAVO_COUNTED_RELEASE(ID3D11BlendState, kD3D11CountBlendState)
PLAVO_COUNTED_RELEASE(ID3D11Buffer, kD3D11CountBuffer)
PLAVO_COUNTED_RELEASE_ANY(ID3D11Buffer)
PLAVO_COUNTED_RELEASE(ID3D11DepthStencilState, kD3D11CountDepthStencilState)
PLAVO_COUNTED_RELEASE(ID3D11DepthStencilView, kD3D11CountDepthStencilView)
PLAVO_COUNTED_RELEASE_ANY(ID3D11DepthStencilView)
PLAVO_COUNTED_RELEASE(ID3D11GeometryShader, kD3D11CountGeometryShader)
PLAVO_COUNTED_RELEASE(ID3D11InputLayout, kD3D11CountInputLayout)
PLAVO_COUNTED_RELEASE(ID3D11PixelShader, kD3D11CountPixelShader)
PLAVO_COUNTED_RELEASE_ANY(ID3D11PixelShader)
PLAVO_COUNTED_RELEASE(ID3D11RasterizerState, kD3D11CountRasterizerState)
PLAVO_COUNTED_RELEASE(ID3D11RenderTargetView, kD3D11CountRenderTargetView)
PLAVO_COUNTED_RELEASE(ID3D11SamplerState, kD3D11CountSamplerState)
PLAVO_COUNTED_RELEASE(ID3D11ShaderResourceView, kD3D11CountShaderResourceView)
PLAVO_COUNTED_RELEASE(ID3D11Texture2D, kD3D11CountTexture2D)
PLAVO_COUNTED_RELEASE_ANY(ID3D11Texture2D)
PLAVO_COUNTED_RELEASE(ID3D11Texture3D, kD3D11CountTexture3D)
PLAVO_COUNTED_RELEASE_ANY(ID3D11Texture3D)
PLAVO_COUNTED_RELEASE(ID3D11VertexShader, kD3D11CountVertexShader)
PLAVO_COUNTED_RELEASE_ANY(ID3D11VertexShader)

ULONG DxApi_IUnknown_Release(IUnknown* object) { return object->Release(); }

// ---- object methods ----

HRESULT DxApi_IDXGIAdapter_GetDesc(IDXGIAdapter* adapter, DXGI_ADAPTER_DESC* desc) {
  return adapter->GetDesc(desc);
}
void DxApi_ID3D11RenderTargetView_GetDesc(ID3D11RenderTargetView* view, D3D11_RENDER_TARGET_VIEW_DESC* desc) {
  view->GetDesc(desc);
}
void DxApi_ID3D11Texture2D_GetDesc(ID3D11Texture2D* texture, D3D11_TEXTURE2D_DESC* desc) {
  texture->GetDesc(desc);
}
HRESULT DxApi_IDXGIOutput_GetDesc(IDXGIOutput* output, DXGI_OUTPUT_DESC* desc) { return output->GetDesc(desc); }
// The resource comes back with an added reference that the caller has to release. It is not
// counted at this point, so a counted release of it would lower the number once too often.
void DxApi_ID3D11View_GetResource(ID3D11View* view, ID3D11Resource** resource) { view->GetResource(resource); }
// Past the last output DXGI answers with a not-found error, which is the usual way to end a loop
// over the index. Each output returned has to be released by the caller.
HRESULT DxApi_IDXGIAdapter_EnumOutputs(IDXGIAdapter* adapter, UINT index, IDXGIOutput** out) {
  return adapter->EnumOutputs(index, out);
}
// Blocks the calling thread until the monitor's next vertical blank.
HRESULT DxApi_IDXGIOutput_WaitForVBlank(IDXGIOutput* output) { return output->WaitForVBlank(); }

// ---- swap chains and the factory ----

HRESULT DxApi_IDXGISwapChain_GetBuffer(IDXGISwapChain* chain, UINT buffer, REFIID riid, void** surface) {
  // Handing out the back buffer adds a reference, so it counts like a creation and pairs with
  // DxApi_ID3D11Texture2D_Release. The kind is fixed, so riid should ask for ID3D11Texture2D, as
  // the window targets do.
  return Counted(chain->GetBuffer(buffer, riid, surface), kD3D11CountTexture2D);
}
HRESULT DxApi_IDXGISwapChain_GetContainingOutput(IDXGISwapChain* chain, IDXGIOutput** output) {
  return chain->GetContainingOutput(output);
}
// One entry point for two unrelated types: kind 0 reads a swap chain into a DXGI_SWAP_CHAIN_DESC,
// any other value a Direct3D 9 surface into a D3DSURFACE_DESC. Both pointers are untyped, so the
// compiler cannot notice a kind that does not fit them.
HRESULT DxApi_SwapChainOrSurface_GetDesc(void* object, int kind, void* desc) {
  if (kind != 0) return static_cast<IDirect3DSurface9*>(object)->GetDesc(static_cast<D3DSURFACE_DESC*>(desc));
  return static_cast<IDXGISwapChain*>(object)->GetDesc(static_cast<DXGI_SWAP_CHAIN_DESC*>(desc));
}
// A sync interval of 0 shows the frame without waiting; 1 to 4 wait for that many vertical blanks.
HRESULT DxApi_IDXGISwapChain_Present(IDXGISwapChain* chain, UINT syncInterval, UINT flags) {
  return chain->Present(syncInterval, flags);
}
// Fails while any reference to a buffer of the chain is still held, views included, so they have
// to be released and unbound before the call.
HRESULT DxApi_IDXGISwapChain_ResizeBuffers(IDXGISwapChain* chain, UINT count, UINT width, UINT height,
                                           DXGI_FORMAT format, UINT flags) {
  return chain->ResizeBuffers(count, width, height, format, flags);
}
HRESULT DxApi_IDXGISwapChain_SetFullscreenState(IDXGISwapChain* chain, BOOL fullscreen, IDXGIOutput* target) {
  return chain->SetFullscreenState(fullscreen, target);
}
// Needs both the factory and the device. Swap chains have no counter, so they are released through
// DxApi_IUnknown_Release and do not appear in the object dump.
HRESULT DxApi_IDXGIFactory_CreateSwapChain(DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** out) {
  return g_dxApi11.factory->CreateSwapChain(g_dxApi11.device, desc, out);
}
HRESULT DxApi_IDXGIFactory_EnumAdapters(UINT index, IDXGIAdapter** out) {
  return g_dxApi11.factory->EnumAdapters(index, out);
}
// DXGI honours this only on the factory that created the window's swap chain, so it has to run
// before the stored factory is replaced.
HRESULT DxApi_IDXGIFactory_MakeWindowAssociation(HWND window, UINT flags) {
  return g_dxApi11.factory->MakeWindowAssociation(window, flags);
}
// Usable only when DxApi_GetDXGIFactory2 is not null, which CreateSwapChain tests before it takes
// this path. A null restrictTo leaves the content free to appear on any output.
HRESULT DxApi_IDXGIFactory2_CreateSwapChainForHwnd(HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                   const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* full,
                                                   IDXGIOutput* restrictTo, IDXGISwapChain1** out) {
  return g_dxApi11.factory2->CreateSwapChainForHwnd(g_dxApi11.device, window, desc, full, restrictTo, out);
}
// Usable only when DxApi_IsDXGIFactory6Created answers 1. The index counts in the order of the
// given preference, so the same number can name a different adapter in
// DxApi_IDXGIFactory_EnumAdapters.
HRESULT DxApi_IDXGIFactory6_EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference,
                                                       REFIID riid, void** out) {
  return g_dxApi11.factory6->EnumAdapterByGpuPreference(index, preference, riid, out);
}

}  // namespace ZeRad
