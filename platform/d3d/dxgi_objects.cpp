// The DXGI stand-in: a factory with one adapter (the OpenGL driver, present only with a
// display) whose outputs are the displays, and swap chains whose back buffer is an offscreen
// texture, blitted to the window's OpenGL surface at Present.
#include <SDL.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d/d3d11_objects.h"
#include "platform/win32/text_utf.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_gl_window.h"
#include "platform/win32/window_present.h"

namespace ZeRad {

namespace {

// Lets a program find displays, make a swap chain and show frames through DXGI calls, on top of
// SDL and OpenGL. A call enters at one of the exported functions at the end, gets a factory, and
// goes on to the adapter and its outputs or to a swap chain. The swap chain keeps a reference to
// its device and one texture as back buffer, which Present copies to the window with the device's
// own context. MakeBackBuffer has to succeed before Present or GetBuffer can work, so
// CreateSwapChain calls it before handing the chain out. Displays are listed anew at each request,
// while the driver's name is kept after the first.
template <class T>
HRESULT QueryAs(T* self, REFIID riid, void** object, std::initializer_list<IID> ids) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // These two ids are answered for each class here, so callers list only the more derived ones.
  // The address stored is that of T, so T must derive from every listed interface in a single
  // line.
  if (riid == IID_IUnknown || riid == IID_IDXGIObject) {
    *object = self;
  } else {
    for (const IID& id : ids)
      if (riid == id) *object = self;
  }
  if (*object == nullptr) return E_NOINTERFACE;
  // The caller gets a reference of its own. Code that makes an object, queries it and then
  // releases its first reference relies on this.
  self->AddRef();
  return S_OK;
}

// Copies at most capacity - 1 units, so the zeroed buffer keeps its terminator: with a capacity of
// 128, a text of 200 units is cut to 127. The capacity must be at least 1, or the subtraction
// wraps around.
void CopyWide(WCHAR* out, size_t capacity, const std::u16string& text) {
  std::memset(out, 0, capacity * sizeof(WCHAR));
  std::memcpy(out, text.data(), std::min(text.size(), capacity - 1) * sizeof(WCHAR));
}

std::vector<DXGI_OUTPUT_DESC> ListOutputs() {
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(
      nullptr, nullptr,
      [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        // The lambda has to convert to a plain function pointer and so can capture nothing; the
        // vector travels through the LPARAM instead.
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
        // FALSE would end the enumeration after the first monitor.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&monitors));
  std::vector<DXGI_OUTPUT_DESC> outputs;
  for (HMONITOR monitor : monitors) {
    MONITORINFOEXW info{};
    // The size tells GetMonitorInfoW that the longer structure is passed, the one that has
    // szDevice.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, reinterpret_cast<LPMONITORINFO>(&info))) continue;
    DXGI_OUTPUT_DESC desc{};
    std::memcpy(desc.DeviceName, info.szDevice, sizeof desc.DeviceName);
    desc.DesktopCoordinates = info.rcMonitor;
    desc.AttachedToDesktop = TRUE;
    desc.Rotation = DXGI_MODE_ROTATION_IDENTITY;
    desc.Monitor = monitor;
    outputs.push_back(desc);
  }
  return outputs;
}

// The driver's name, asked once through a context of its own. A device's context that was
// current stays current: the probe's end would leave none. Where the software renderer is chosen
// no device will be made, and the probe would only load the driver (seconds, far more on a busy
// machine) to name the adapter: it stays unnamed.
const std::string& RendererName() {
  static const std::string unnamed;
  if (StandIn_DeviceAllowed(11) == 0 && StandIn_DeviceAllowed(9) == 0) return unnamed;
  static std::string name;
  static bool asked = false;
  if (!asked) {
    // Set before the probe, so a failure is remembered too: the name stays empty and the driver is
    // not tried again.
    asked = true;
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    GL_CONTEXT probe;
    std::string why;
    if (GlContext_Create(&probe, &why) == 0) {
      name = probe.renderer;
      GlContext_Destroy(&probe);
    }
    if (previous != nullptr) SDL_GL_MakeCurrent(previousWindow, previous);
  }
  return name;
}

// A snapshot of one display: the description is copied in, so a later change of the desktop shows
// only in an output obtained anew.
class StandInOutput final : public IDXGIOutput1 {
 public:
  explicit StandInOutput(const DXGI_OUTPUT_DESC& desc) : desc_(desc) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    return QueryAs(static_cast<IDXGIOutput1*>(this), riid, object,
                   {IID_IDXGIOutput, IID_IDXGIOutput1});
  }
  PLAVO_STANDIN_REFCOUNT
  HRESULT GetDesc(DXGI_OUTPUT_DESC* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }
  // Sleeps to the next vertical blank of the display's refresh rate, counted from a fixed start.
  HRESULT WaitForVBlank() override {
    using namespace std::chrono;
    // One origin serves all outputs, so their waits fall on the same grid of times.
    static const steady_clock::time_point origin = steady_clock::now();
    SDL_DisplayMode mode{};
    // SDL reports a rate of 0 when it does not know it, which would divide by zero below; 60
    // stands in then.
    const int rate =
        SDL_WasInit(SDL_INIT_VIDEO) != 0 && SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0
            ? mode.refresh_rate
            : 60;
    const int64_t period = 1000000 / rate;
    const int64_t elapsed = duration_cast<microseconds>(steady_clock::now() - origin).count();
    // Rounds up to the next multiple of the period. At 60 Hz the period is 16666 microseconds;
    // with 40000 elapsed the sleep is 3 * 16666 - 40000 = 9998. Exactly on a multiple it sleeps a
    // whole period, not zero.
    std::this_thread::sleep_for(microseconds((elapsed / period + 1) * period - elapsed));
    return S_OK;
  }

 private:
  // Private, so that the object cannot live on the stack or be deleted from outside; its reference
  // count ends it.
  ~StandInOutput() = default;
  DXGI_OUTPUT_DESC desc_;
  RefCount refs_;
};

class StandInAdapter final : public IDXGIAdapter {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    return QueryAs(static_cast<IDXGIAdapter*>(this), riid, object, {IID_IDXGIAdapter});
  }
  PLAVO_STANDIN_REFCOUNT
  HRESULT EnumOutputs(UINT index, IDXGIOutput** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    // The index counts within a list made for this call, so it means the same display only while
    // the set of displays stays the same.
    const std::vector<DXGI_OUTPUT_DESC> outputs = ListOutputs();
    if (index >= outputs.size()) return DXGI_ERROR_NOT_FOUND;
    *out = new StandInOutput(outputs[index]);
    return S_OK;
  }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = DXGI_ADAPTER_DESC{};
    const std::string& renderer = RendererName();
    // Fields other than the description, such as ids and memory sizes, stay zero. An empty
    // renderer name gives plain "OpenGL".
    CopyWide(desc->Description, 128,
             Win32Text_Utf8ToUtf16(renderer.empty() ? std::string("OpenGL") : "OpenGL " + renderer));
    return S_OK;
  }

 private:
  ~StandInAdapter() = default;
  RefCount refs_;
};

// A swap chain over a single texture, whatever BufferCount says: the count is only stored and
// reported. The constructor makes no texture, because a failure there could not be returned as an
// HRESULT.
class StandInSwapChain final : public IDXGISwapChain1 {
 public:
  StandInSwapChain(StandInDevice* device, const DXGI_SWAP_CHAIN_DESC& desc)
      : device_(device), desc_(desc) {
    // Present uses the device's context, so the device must live as long as the chain; the
    // destructor gives this reference back.
    static_cast<ID3D11Device*>(device_)->AddRef();
  }
  HRESULT QueryInterface(REFIID riid, void** object) override {
    return QueryAs(static_cast<IDXGISwapChain1*>(this), riid, object,
                   {IID_IDXGISwapChain, IID_IDXGISwapChain1});
  }
  PLAVO_STANDIN_REFCOUNT

  HRESULT MakeBackBuffer() {
    // Size, format and sampling come from desc_, which must hold the wanted values first.
    // backBuffer_ is overwritten without a release, so a texture already there has to be saved by
    // the caller.
    D3D11_TEXTURE2D_DESC t{};
    t.Width = desc_.BufferDesc.Width;
    t.Height = desc_.BufferDesc.Height;
    t.MipLevels = 1;
    t.ArraySize = 1;
    t.Format = desc_.BufferDesc.Format;
    t.SampleDesc = desc_.SampleDesc;
    t.Usage = D3D11_USAGE_DEFAULT;
    t.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    return device_->CreateTexture2D(&t, nullptr, &backBuffer_);
  }

  HRESULT Present(UINT syncInterval, UINT) override {
    if (backBuffer_ == nullptr) return DXGI_ERROR_INVALID_CALL;
    auto* texture = static_cast<StandInTexture2D*>(backBuffer_);
    SDL_Window* window = Window();
    if (window == nullptr) return S_OK;  // no window to show it in: the frame is dropped
    // On failure GlContext_MakeCurrent has already tried to return to the hidden window, so
    // nothing is undone here.
    if (GlContext_MakeCurrent(&device_->Gl(), window) != 0) return DXGI_ERROR_DEVICE_REMOVED;
    // Decided once for the frame: a frame put in with the server held swaps without waiting for
    // a vertical blank.
    const bool held = Win32Present_Unsettled();
    // Intervals above 1 count as 1.
    Win32Present_SetSwapInterval(held, syncInterval > 0 ? 1 : 0);
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, device_->CopyFramebuffer(0));
    StandIn_AttachTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, *texture, 0, 0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDrawBuffer(GL_BACK);
    // The scissor test applies to blits too: a rectangle left by the last draw would clip the
    // frame.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // An 800 by 600 buffer in a 1600 by 1200 window has its row 0 put at y 1200 and its row 600 at
    // y 0, filtered linearly because the sizes differ.
    const GLint bw = static_cast<GLint>(texture->width), bh = static_cast<GLint>(texture->height);
    // Memory rows run top first, the window's bottom first: the blit turns it over, and
    // stretches to the window like the stretch scaling the swap chain is made with.
    glBlitFramebuffer(0, 0, bw, bh, 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                      bw == w && bh == h ? GL_NEAREST : GL_LINEAR);
    // Detached, so that the copy framebuffer keeps no hold on a texture that ResizeBuffers may
    // release.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // Shown only where the window is as the frame was made for it.
    Win32Present_PutFrame(desc_.OutputWindow, window, w, h, held, [window] { SDL_GL_SwapWindow(window); });
    // Null means the hidden window: the presented one may be destroyed before the context is
    // needed again.
    GlContext_MakeCurrent(&device_->Gl(), nullptr);
    return S_OK;
  }

  HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface) override {
    if (surface == nullptr) return E_INVALIDARG;
    *surface = nullptr;
    if (buffer != 0 || backBuffer_ == nullptr) return DXGI_ERROR_INVALID_CALL;
    // ID3D11Texture2D derives from ID3D11Resource, so the texture pointer serves a request for the
    // base. The reference added here must be released before ResizeBuffers will go through.
    return backBuffer_->QueryInterface(riid == IID_ID3D11Resource ? IID_ID3D11Texture2D : riid,
                                       surface);
  }

  // The window stand-in owns the display modes; the swap chain only keeps the state.
  HRESULT SetFullscreenState(BOOL fullscreen, IDXGIOutput*) override {
    desc_.Windowed = fullscreen ? FALSE : TRUE;
    return S_OK;
  }

  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = desc_;
    return S_OK;
  }

  // The new texture is made before the old one is let go, so a failure leaves the chain with its
  // former description and buffer.
  HRESULT ResizeBuffers(UINT bufferCount, UINT width, UINT height, DXGI_FORMAT format,
                        UINT flags) override {
    // Like DXGI, refused while anyone still holds the back buffer.
    if (backBuffer_ != nullptr) {
      // Release returns the count that is left, so this pair reads it without changing it. The
      // chain's own reference makes 1; more means another holder.
      backBuffer_->AddRef();
      if (backBuffer_->Release() > 1) return DXGI_ERROR_INVALID_CALL;
    }
    // Each side is filled in by itself: width 0 and height 600 in a 1280 by 720 window give 1280
    // by 600. Without a window the missing side becomes 1, as a texture cannot have a side of 0.
    if (width == 0 || height == 0) {
      int w = 0, h = 0;
      if (SDL_Window* window = Window(); window != nullptr) SDL_GL_GetDrawableSize(window, &w, &h);
      if (width == 0) width = static_cast<UINT>(std::max(1, w));
      if (height == 0) height = static_cast<UINT>(std::max(1, h));
    }
    DXGI_SWAP_CHAIN_DESC next = desc_;
    next.BufferDesc.Width = width;
    next.BufferDesc.Height = height;
    // An unknown format or a count of 0 keeps the present value, while the flags are replaced in
    // any case.
    if (format != DXGI_FORMAT_UNKNOWN) next.BufferDesc.Format = format;
    if (bufferCount != 0) next.BufferCount = bufferCount;
    next.Flags = flags;
    ID3D11Texture2D* old = backBuffer_;
    backBuffer_ = nullptr;
    const DXGI_SWAP_CHAIN_DESC kept = desc_;
    desc_ = next;
    const HRESULT hr = MakeBackBuffer();
    if (hr != S_OK) {
      desc_ = kept;
      backBuffer_ = old;
      return hr;
    }
    if (old != nullptr) old->Release();
    return S_OK;
  }

  HRESULT GetContainingOutput(IDXGIOutput** output) override {
    if (output == nullptr) return E_INVALIDARG;
    *output = nullptr;
    std::vector<DXGI_OUTPUT_DESC> outputs = ListOutputs();
    if (outputs.empty()) return DXGI_ERROR_NOT_FOUND;
    // The output holding most of the window.
    int x = 0, y = 0, w = 0, h = 0;
    // Without a window the rectangle stays empty, each overlap is 0 and the first output is
    // chosen.
    if (SDL_Window* window = Window(); window != nullptr) {
      SDL_GetWindowPosition(window, &x, &y);
      SDL_GetWindowSize(window, &w, &h);
    }
    size_t best = 0;
    // Starting below 0 lets the first output win even with no overlap; on a tie the earlier one
    // stays.
    int64_t bestArea = -1;
    for (size_t i = 0; i < outputs.size(); ++i) {
      const RECT& r = outputs[i].DesktopCoordinates;
      // A window at x 1800, 400 wide, overlaps a display from 0 to 1920 by 1920 - 1800 = 120, and
      // its neighbour from 1920 to 3840 by 2200 - 1920 = 280.
      const int64_t cw = std::min<int64_t>(r.right, x + w) - std::max<int64_t>(r.left, x);
      const int64_t ch = std::min<int64_t>(r.bottom, y + h) - std::max<int64_t>(r.top, y);
      // Both sides are tested, since two negative lengths would multiply to a positive area.
      const int64_t area = cw > 0 && ch > 0 ? cw * ch : 0;
      if (area > bestArea) {
        best = i;
        bestArea = area;
      }
    }
    *output = new StandInOutput(outputs[best]);
    return S_OK;
  }

 private:
  ~StandInSwapChain() {
    // The texture goes first, while the device that made it is still held.
    if (backBuffer_ != nullptr) backBuffer_->Release();
    static_cast<ID3D11Device*>(device_)->Release();
  }
  // The output window's SDL window, asked for at each use: the window may be destroyed or made
  // anew while the swap chain lives, and a kept pointer would then point at freed memory.
  SDL_Window* Window() const { return Win32Window_GetOpenGLWindow(desc_.OutputWindow); }
  StandInDevice* device_;
  // Reported by GetDesc and read by MakeBackBuffer; its size and format must change together with
  // backBuffer_.
  DXGI_SWAP_CHAIN_DESC desc_;
  ID3D11Texture2D* backBuffer_ = nullptr;
  RefCount refs_;
};

class StandInFactory final : public IDXGIFactory6 {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    return QueryAs(static_cast<IDXGIFactory6*>(this), riid, object,
                   {IID_IDXGIFactory, IID_IDXGIFactory1, IID_IDXGIFactory2, IID_IDXGIFactory6});
  }
  PLAVO_STANDIN_REFCOUNT

  // One adapter, and only where there is a display to draw on.
  HRESULT EnumAdapters(UINT index, IDXGIAdapter** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (index > 0 || Win32Window_HasVideo() == 0) return DXGI_ERROR_NOT_FOUND;
    *out = new StandInAdapter();
    return S_OK;
  }

  HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE, REFIID riid,
                                     void** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    IDXGIAdapter* adapter = nullptr;
    const HRESULT hr = EnumAdapters(index, &adapter);
    if (hr != S_OK) return hr;
    // The query adds the caller's reference, so the one from EnumAdapters is let go either way;
    // after a failed query that ends the adapter.
    const HRESULT q = adapter->QueryInterface(riid, out);
    adapter->Release();
    return q;
  }

  HRESULT MakeWindowAssociation(HWND, UINT) override { return S_OK; }

  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                          IDXGISwapChain** out) override {
    if (out == nullptr || desc == nullptr) return E_INVALIDARG;
    *out = nullptr;
    StandInDevice* standIn = StandInDevice::From(device);
    if (standIn == nullptr || desc->OutputWindow == nullptr) return DXGI_ERROR_INVALID_CALL;
    SDL_Window* window = Win32Window_GetOpenGLWindow(desc->OutputWindow);
    if (window == nullptr) return DXGI_ERROR_INVALID_CALL;
    // Sizes are filled in on a copy: the caller's description keeps its zeros, and GetDesc on the
    // chain tells the real ones.
    DXGI_SWAP_CHAIN_DESC made = *desc;
    // A size of 0 means the window's.
    if (made.BufferDesc.Width == 0 || made.BufferDesc.Height == 0) {
      int w = 0, h = 0;
      SDL_GL_GetDrawableSize(window, &w, &h);
      if (made.BufferDesc.Width == 0) made.BufferDesc.Width = static_cast<UINT>(std::max(1, w));
      if (made.BufferDesc.Height == 0) made.BufferDesc.Height = static_cast<UINT>(std::max(1, h));
    }
    auto* chain = new StandInSwapChain(standIn, made);
    const HRESULT hr = chain->MakeBackBuffer();
    if (hr != S_OK) {
      // Ends the chain through its first reference; the destructor accepts a missing back buffer
      // and gives the device's reference back.
      chain->Release();
      return hr;
    }
    *out = chain;
    return S_OK;
  }

  // Translates the newer description into the older one and goes through CreateSwapChain, so both
  // ways share the same checks and the same handling of a size of 0.
  HRESULT CreateSwapChainForHwnd(IUnknown* device, HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                 const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen, IDXGIOutput*,
                                 IDXGISwapChain1** out) override {
    if (out == nullptr || desc == nullptr) return E_INVALIDARG;
    *out = nullptr;
    DXGI_SWAP_CHAIN_DESC plain{};
    plain.BufferDesc.Width = desc->Width;
    plain.BufferDesc.Height = desc->Height;
    plain.BufferDesc.Format = desc->Format;
    if (fullscreen != nullptr) {
      plain.BufferDesc.RefreshRate = fullscreen->RefreshRate;
      plain.BufferDesc.ScanlineOrdering = fullscreen->ScanlineOrdering;
      plain.BufferDesc.Scaling = fullscreen->Scaling;
    }
    plain.SampleDesc = desc->SampleDesc;
    plain.BufferUsage = desc->BufferUsage;
    plain.BufferCount = desc->BufferCount;
    plain.OutputWindow = window;
    plain.Windowed = fullscreen != nullptr ? fullscreen->Windowed : TRUE;
    plain.SwapEffect = desc->SwapEffect;
    plain.Flags = desc->Flags;
    IDXGISwapChain* chain = nullptr;
    // CreateSwapChain makes nothing but StandInSwapChain objects, which the downcast below depends
    // on.
    const HRESULT hr = CreateSwapChain(device, &plain, &chain);
    if (hr != S_OK) return hr;
    *out = static_cast<StandInSwapChain*>(chain);
    return S_OK;
  }

 private:
  ~StandInFactory() = default;
  RefCount refs_;
};

// The query gives the caller a reference and the release drops the first one, so an unsupported
// riid destroys the factory again.
HRESULT MakeFactory(REFIID riid, void** out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  auto* factory = new StandInFactory();
  const HRESULT hr = factory->QueryInterface(riid, out);
  factory->Release();
  return hr;
}

}  // namespace

}  // namespace ZeRad

HRESULT CreateDXGIFactory(REFIID riid, void** factory) { return ZeRad::MakeFactory(riid, factory); }
HRESULT CreateDXGIFactory1(REFIID riid, void** factory) { return ZeRad::MakeFactory(riid, factory); }
HRESULT CreateDXGIFactory2(UINT, REFIID riid, void** factory) {
  return ZeRad::MakeFactory(riid, factory);
}
