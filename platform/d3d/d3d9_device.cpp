// The Direct3D 9 stand-in's Direct3D object and device: adapter and format answers from what
// OpenGL 3.3 offers, device creation on the window's OpenGL surface, resource creation, the
// copies between surfaces, state setters, presenting, and the lost state tests can force.
#include <SDL.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/d3d/d3d11_objects.h"
#include "platform/d3d/d3d9_objects.h"
#include "platform/d3d/d3d9_shader_package.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_gl_window.h"
#include "platform/win32/window_present.h"

namespace ZeRad {

namespace {

std::mutex g_devicesMutex;
std::set<D9Device*> g_devices;
// The driver's limits as the last device found them (the object answers before any device).
int g_maxTextureSize = 8192;
int g_max3DTextureSize = 2048;
int g_maxSamples = 4;

bool DisplayFormat(D3DFORMAT f) {
  return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 ||
         f == D3DFMT_A1R5G5B5;
}

// Colour formats a render target may have.
bool Renderable(const D9_FORMAT& f) {
  if (f.block || f.depth) return false;
  switch (f.format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A8L8:
    case D3DFMT_L16:
    case D3DFMT_V8U8:
      return false;
    default:
      return true;
  }
}

template <class T>
HRESULT HandOut9(T* made, T** out) {
  *out = made;
  return S_OK;
}

// Which of the display's modes carry a Direct3D 9 display format.
D3DFORMAT ModeFormat(const SDL_DisplayMode& mode) {
  switch (SDL_BITSPERPIXEL(mode.format)) {
    case 24:
    case 32: return D3DFMT_X8R8G8B8;
    case 16: return D3DFMT_R5G6B5;
    case 15: return D3DFMT_X1R5G5B5;
    default: return D3DFMT_UNKNOWN;
  }
}

std::vector<D3DDISPLAYMODE> Modes(D3DFORMAT format) {
  std::vector<D3DDISPLAYMODE> modes;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
    if (format == D3DFMT_X8R8G8B8) modes.push_back(D9_DesktopMode());
    return modes;
  }
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(0, i, &mode) != 0 || ModeFormat(mode) != format) continue;
    modes.push_back(D3DDISPLAYMODE{static_cast<UINT>(mode.w), static_cast<UINT>(mode.h),
                                   static_cast<UINT>(mode.refresh_rate > 0 ? mode.refresh_rate : 60), format});
  }
  return modes;
}

D3DCAPS9 Caps(int maxTexture, int max3D, bool anisotropic) {
  D3DCAPS9 c{};
  c.DeviceType = D3DDEVTYPE_HAL;
  c.Caps2 = D3DCAPS2_DYNAMICTEXTURES;
  c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
  c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
  c.PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                        D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_TSSARGTEMP | D3DPMISCCAPS_BLENDOP |
                        D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_PERSTAGECONSTANT |
                        D3DPMISCCAPS_SEPARATEALPHABLEND | D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS |
                        D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING;
  c.RasterCaps = D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_DEPTHBIAS | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS |
                 D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                 (anisotropic ? D3DPRASTERCAPS_ANISOTROPY : 0u);
  c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
  c.SrcBlendCaps = c.DestBlendCaps = 0x3FFF;
  c.ShadeCaps = 0x00004208 | 0x00080000;  // Gouraud colour, specular, alpha and fog
  c.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                  D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                  D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
  c.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                        D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR |
                        (anisotropic ? D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC : 0u);
  c.CubeTextureFilterCaps = c.VolumeTextureFilterCaps = c.TextureFilterCaps;
  c.TextureAddressCaps = c.VolumeTextureAddressCaps =
      D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
      D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
  c.MaxTextureWidth = c.MaxTextureHeight = static_cast<DWORD>(maxTexture);
  c.MaxVolumeExtent = static_cast<DWORD>(max3D);
  c.MaxTextureRepeat = 8192;
  c.MaxTextureAspectRatio = static_cast<DWORD>(maxTexture);
  c.MaxAnisotropy = anisotropic ? 16 : 1;
  c.MaxVertexW = 1e10f;
  c.GuardBandLeft = c.GuardBandTop = -1e8f;
  c.GuardBandRight = c.GuardBandBottom = 1e8f;
  c.FVFCaps = 8;
  c.TextureOpCaps = D3DTEXOPCAPS_ALL;
  c.MaxTextureBlendStages = kD3dTextureStageCount;
  c.MaxSimultaneousTextures = kD3dTextureStageCount;
  c.VertexProcessingCaps = 0x7B;  // texture generation, material source, lights, local viewer
  c.MaxActiveLights = 8;
  c.MaxPointSize = 1.0f;
  c.MaxPrimitiveCount = 0xFFFFF;
  c.MaxVertexIndex = 0xFFFFFF;
  c.MaxStreams = 4;
  c.MaxStreamStride = 255;
  // PLAVO_D3D9_FIXED_FUNCTION=1 makes the device one without shaders, so that tests can run the
  // fixed-function way a program takes on such hardware.
  const char* fixedOnly = std::getenv("PLAVO_D3D9_FIXED_FUNCTION");
  const bool shaders = fixedOnly == nullptr || std::strcmp(fixedOnly, "1") != 0;
  c.VertexShaderVersion = shaders ? D3DVS_VERSION(3, 0) : D3DVS_VERSION(0, 0);
  c.MaxVertexShaderConst = shaders ? kD3d9VertexFloatRegisters : 0;
  c.PixelShaderVersion = shaders ? D3DPS_VERSION(3, 0) : D3DPS_VERSION(0, 0);
  c.PixelShader1xMaxValue = 65504.0f;
  c.NumberOfAdaptersInGroup = 1;
  c.DeclTypes = 0x3FF;
  c.NumSimultaneousRTs = 4;
  c.StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                            D3DPTFILTERCAPS_MAGFLINEAR;
  c.VS20Caps = D3DVSHADERCAPS2_0{1, 24, 32, 4};
  c.PS20Caps = D3DPSHADERCAPS2_0{0x1F, 24, 32, 4, 512};
  c.VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT |
                              D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
  c.MaxVShaderInstructionsExecuted = c.MaxPShaderInstructionsExecuted = 65535;
  c.MaxVertexShader30InstructionSlots = c.MaxPixelShader30InstructionSlots = 32768;
  return c;
}

// ---- the Direct3D object ----

class D9Object final : public IDirect3D9Ex {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDirect3D9 && riid != IID_IDirect3D9Ex) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  PLAVO_D9_REFCOUNT

  UINT GetAdapterCount() override { return 1; }

  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* out) override {
    if (adapter != 0 || out == nullptr) return D3DERR_INVALIDCALL;
    *out = D3DADAPTER_IDENTIFIER9{};
    std::snprintf(out->Driver, sizeof out->Driver, "%s", "plavo-gl");
    std::snprintf(out->Description, sizeof out->Description, "%s", "OpenGL 3.3 display adapter");
    std::snprintf(out->DeviceName, sizeof out->DeviceName, "%s", "\\\\.\\DISPLAY1");
    return S_OK;
  }

  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    return adapter == 0 ? static_cast<UINT>(Modes(format).size()) : 0;
  }

  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* out) override {
    if (adapter != 0 || out == nullptr) return D3DERR_INVALIDCALL;
    const auto modes = Modes(format);
    if (index >= modes.size()) return D3DERR_INVALIDCALL;
    *out = modes[index];
    return S_OK;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
    if (adapter != 0 || out == nullptr) return D3DERR_INVALIDCALL;
    *out = D9_DesktopMode();
    return S_OK;
  }

  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer, BOOL) override {
    if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    return DisplayFormat(display) && (backBuffer == D3DFMT_UNKNOWN || DisplayFormat(backBuffer))
               ? S_OK
               : D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT format) override {
    if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (!DisplayFormat(display)) return D3DERR_NOTAVAILABLE;
    if (resourceType == D3DRTYPE_VERTEXBUFFER) return format == D3DFMT_VERTEXDATA ? S_OK : D3DERR_NOTAVAILABLE;
    if (resourceType == D3DRTYPE_INDEXBUFFER)
      return format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32 ? S_OK : D3DERR_NOTAVAILABLE;
    const D9_FORMAT* f = D9Format_Find(format);
    if (f == nullptr) return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0)
      return f->depth && resourceType != D3DRTYPE_VOLUMETEXTURE ? S_OK : D3DERR_NOTAVAILABLE;
    if (f->depth) return D3DERR_NOTAVAILABLE;  // depth formats only as depth-stencil
    if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (!Renderable(*f) || resourceType == D3DRTYPE_VOLUMETEXTURE))
      return D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) != 0 && f->block) return D3DERR_NOTAVAILABLE;
    return S_OK;
  }

  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                     D3DMULTISAMPLE_TYPE samples, DWORD* levels) override {
    if (levels != nullptr) *levels = 0;
    if (adapter != 0 || type != D3DDEVTYPE_HAL || samples > D3DMULTISAMPLE_16_SAMPLES) return D3DERR_INVALIDCALL;
    const D9_FORMAT* f = D9Format_Find(format);
    if (f == nullptr || (!f->depth && !Renderable(*f))) return D3DERR_NOTAVAILABLE;
    if (samples >= D3DMULTISAMPLE_2_SAMPLES && static_cast<int>(samples) > g_maxSamples) return D3DERR_NOTAVAILABLE;
    if (levels != nullptr) *levels = 1;  // OpenGL has no notion of more qualities
    return S_OK;
  }

  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT target,
                                 D3DFORMAT depth) override {
    if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    const D9_FORMAT* t = D9Format_Find(target);
    const D9_FORMAT* d = D9Format_Find(depth);
    return DisplayFormat(display) && t != nullptr && Renderable(*t) && d != nullptr && d->depth ? S_OK
                                                                                                : D3DERR_NOTAVAILABLE;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    if (adapter != 0 || type != D3DDEVTYPE_HAL || caps == nullptr) return D3DERR_INVALIDCALL;
    *caps = Caps(g_maxTextureSize, g_max3DTextureSize, true);
    return S_OK;
  }

  HMONITOR GetAdapterMonitor(UINT adapter) override {
    if (adapter != 0) return nullptr;
    HMONITOR first = nullptr;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
          *reinterpret_cast<HMONITOR*>(data) = monitor;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&first));
    return first;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** out) override {
    IDirect3DDevice9Ex* made = nullptr;
    const HRESULT hr = CreateDeviceEx(adapter, type, focus, behaviour, parameters, nullptr, &made);
    if (out != nullptr) *out = made;
    return hr;
  }

  HRESULT CreateDeviceEx(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD behaviour,
                         D3DPRESENT_PARAMETERS* parameters, D3DDISPLAYMODEEX*, IDirect3DDevice9Ex** out) override {
    if (out == nullptr || parameters == nullptr) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (adapter != 0 || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (StandIn_DeviceAllowed(9) == 0) {
      // Asked again at each start-up try and device reset: the note is worth one line a run.
      static std::atomic_flag refusedTold;
      if (!refusedTold.test_and_set()) SDL_Log("Direct3D 9 stand-in: refused by PLAVO_GRAPHICS");
      return D3DERR_NOTAVAILABLE;
    }
    if (Win32Window_HasVideo() == 0) return D3DERR_NOTAVAILABLE;
    auto* device = new D9Device();
    std::string why;
    if (device->Start(focus, behaviour, *parameters, &why) != 0) {
      SDL_Log("Direct3D 9 stand-in: no device: %s", why.c_str());
      device->Release();
      return D3DERR_NOTAVAILABLE;
    }
    const GL_CONTEXT& gl = device->Core()->gl;
    if (StandIn_RefusedOnRenderer(9, gl.renderer) != 0) {
      // Asked again at each start-up and device reset: the note is worth one line a run.
      static std::atomic_flag told;
      if (!told.test_and_set()) {
        SDL_Log("Direct3D 9 stand-in: no hardware device: %s is a CPU rasterizer (PLAVO_GRAPHICS=d3d9 forces it)",
                gl.renderer.c_str());
      }
      device->Release();
      return D3DERR_NOTAVAILABLE;
    }
    *parameters = device->Parameters();
    g_maxTextureSize = std::min(gl.maxTextureSize, 16384);
    g_max3DTextureSize = gl.max3DTextureSize;
    g_maxSamples = gl.maxSamples;
    *out = device;
    return S_OK;
  }

 private:
  RefCount refs_;
};

}  // namespace

IDirect3D9Ex* D9_CreateObject() { return new D9Object(); }

D3DDISPLAYMODE D9_DesktopMode() {
  SDL_DisplayMode mode{};
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 || SDL_GetDesktopDisplayMode(0, &mode) != 0)
    return D3DDISPLAYMODE{640, 480, 60, D3DFMT_X8R8G8B8};
  return D3DDISPLAYMODE{static_cast<UINT>(mode.w), static_cast<UINT>(mode.h),
                        static_cast<UINT>(mode.refresh_rate > 0 ? mode.refresh_rate : 60), D3DFMT_X8R8G8B8};
}

void D3D9StandIn_LoseDevices(HRESULT answer) {
  std::lock_guard lock(g_devicesMutex);
  for (D9Device* device : g_devices) device->Lose(answer);
}

// ---- the device: life ----

D9Device::D9Device() {
  std::lock_guard lock(g_devicesMutex);
  g_devices.insert(this);
}

D9Device::~D9Device() {
  {
    std::lock_guard lock(g_devicesMutex);
    g_devices.erase(this);
  }
  if (core_ == nullptr) return;
  {
    D9ContextScope scope(core_.get());
    ReleaseBindings();
    if (backBuffer_ != nullptr) backBuffer_->Release();
    if (autoDepth_ != nullptr) autoDepth_->Release();
    for (auto& [key, program] : programs_)
      if (program->name != 0) glDeleteProgram(program->name);
    for (auto& [key, shader] : fixedShaders_)
      if (shader.first != 0) glDeleteShader(shader.first);
    glDeleteSamplers(kSamplers, samplers_.data());
    if (vertexArray_ != 0) glDeleteVertexArrays(1, &vertexArray_);
    if (streamBuffer_ != 0) glDeleteBuffers(1, &streamBuffer_);
    if (streamIndexBuffer_ != 0) glDeleteBuffers(1, &streamIndexBuffer_);
    if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
  }
  core_.reset();  // the context goes with the last object that holds it
}

ULONG D9Device::Release() {
  const ULONG left = refs_.Sub();
  if (left == 0) delete this;
  return left;
}

HRESULT D9Device::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (riid != IID_IUnknown && riid != IID_IDirect3DDevice9 && riid != IID_IDirect3DDevice9Ex) return E_NOINTERFACE;
  *object = this;
  AddRef();
  return S_OK;
}

void D9Device::ReleaseBindings() {
  for (auto*& t : textures_) {
    if (t != nullptr) t->Release();
    t = nullptr;
  }
  for (auto& s : streams_) {
    if (s.buffer != nullptr) s.buffer->Release();
    s = Stream{};
  }
  for (auto*& rt : renderTargets_) {
    if (rt != nullptr) rt->Release();
    rt = nullptr;
  }
  if (depthStencil_ != nullptr) depthStencil_->Release();
  depthStencil_ = nullptr;
  if (indices_ != nullptr) indices_->Release();
  indices_ = nullptr;
  if (declaration_ != nullptr) declaration_->Release();
  declaration_ = nullptr;
  if (vertexShader_ != nullptr) vertexShader_->Release();
  vertexShader_ = nullptr;
  if (pixelShader_ != nullptr) pixelShader_->Release();
  pixelShader_ = nullptr;
}

int D9Device::Start(HWND focus, DWORD behaviour, const D3DPRESENT_PARAMETERS& parameters, std::string* why) {
  core_ = std::make_shared<D9Core>();
  if (GlContext_Create(&core_->gl, why) != 0) {
    core_.reset();
    return -1;
  }
  glGenFramebuffers(1, &core_->readFramebuffer);
  glGenFramebuffers(1, &core_->drawFramebuffer);
  glGenFramebuffers(1, &framebuffer_);
  glGenVertexArrays(1, &vertexArray_);
  glGenBuffers(1, &streamBuffer_);
  glGenBuffers(1, &streamIndexBuffer_);
  glGenSamplers(kSamplers, samplers_.data());
  // Flat shading takes the first vertex's colour, as Direct3D does.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);

  behaviour_ = behaviour;
  parameters_ = parameters;
  window_ = parameters.hDeviceWindow != nullptr ? parameters.hDeviceWindow : focus;
  if (parameters_.BackBufferWidth == 0 || parameters_.BackBufferHeight == 0) {
    RECT client{};
    if (window_ != nullptr) GetClientRect(window_, &client);
    if (parameters_.BackBufferWidth == 0) parameters_.BackBufferWidth = std::max<LONG>(1, client.right - client.left);
    if (parameters_.BackBufferHeight == 0) parameters_.BackBufferHeight = std::max<LONG>(1, client.bottom - client.top);
  }
  if (parameters_.BackBufferFormat == D3DFMT_UNKNOWN) parameters_.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (parameters_.BackBufferCount == 0) parameters_.BackBufferCount = 1;
  if (!DisplayFormat(parameters_.BackBufferFormat)) {
    *why = "back-buffer format " + std::to_string(parameters_.BackBufferFormat) + " is not a display format";
    return -1;
  }
  IDirect3DSurface9* made = nullptr;
  if (CreateRenderTarget(parameters_.BackBufferWidth, parameters_.BackBufferHeight, parameters_.BackBufferFormat,
                         parameters_.MultiSampleType, parameters_.MultiSampleQuality,
                         (parameters_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, &made, nullptr) != S_OK) {
    *why = "the back buffer could not be made";
    return -1;
  }
  backBuffer_ = static_cast<D9Surface*>(made);
  if (parameters_.EnableAutoDepthStencil) {
    if (CreateDepthStencilSurface(parameters_.BackBufferWidth, parameters_.BackBufferHeight,
                                  parameters_.AutoDepthStencilFormat, parameters_.MultiSampleType,
                                  parameters_.MultiSampleQuality, FALSE, &made, nullptr) != S_OK) {
      *why = "the depth buffer could not be made";
      return -1;
    }
    autoDepth_ = static_cast<D9Surface*>(made);
  }
  SetDefaults();
  return 0;
}

void D9Device::SetDefaults() {
  renderStates_.fill(0);
  auto rs = [this](DWORD state, DWORD value) { renderStates_[state] = value; };
  const auto one = [] { float f = 1.0f; DWORD d; std::memcpy(&d, &f, 4); return d; }();
  rs(D3DRS_ZENABLE, autoDepth_ != nullptr ? 1 : 0);
  rs(D3DRS_FILLMODE, D3DFILL_SOLID);
  rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  rs(D3DRS_ZWRITEENABLE, TRUE);
  rs(D3DRS_LASTPIXEL, TRUE);
  rs(D3DRS_SRCBLEND, D3DBLEND_ONE);
  rs(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  rs(D3DRS_CULLMODE, D3DCULL_CCW);
  rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  rs(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  rs(D3DRS_FOGEND, one);
  rs(D3DRS_FOGDENSITY, one);
  rs(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
  rs(D3DRS_CLIPPING, TRUE);
  rs(D3DRS_LIGHTING, TRUE);
  rs(D3DRS_COLORVERTEX, TRUE);
  rs(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  rs(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
  rs(D3DRS_POINTSIZE, one);
  rs(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
  rs(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF);
  rs(D3DRS_COLORWRITEENABLE, 0xF);
  rs(D3DRS_COLORWRITEENABLE1, 0xF);
  rs(D3DRS_COLORWRITEENABLE2, 0xF);
  rs(D3DRS_COLORWRITEENABLE3, 0xF);
  rs(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  rs(D3DRS_BLENDFACTOR, 0xFFFFFFFF);
  rs(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
  rs(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
  rs(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
  for (DWORD stage = 0; stage < kD3dTextureStageCount; ++stage) {
    auto& s = stageStates_[stage];
    s.fill(0);
    s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    s[D3DTSS_TEXCOORDINDEX] = stage;
    s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }
  for (auto& s : samplerStates_) {
    s.fill(0);
    s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    s[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    s[D3DSAMP_MAXANISOTROPY] = 1;
  }
  samplerDirty_.fill(true);
  const D3DMATRIX identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  world_ = view_ = projection_ = identity;
  textureMatrices_.fill(identity);
  material_ = D3DMATERIAL9{};
  lights_.clear();
  vsF_.assign(kD3d9VertexFloatRegisters * 4, 0.0f);
  psF_.assign(kD3d9PixelFloatRegisters * 4, 0.0f);
  vsI_.assign(kD3d9IntRegisters * 4, 0);
  psI_.assign(kD3d9IntRegisters * 4, 0);
  vsB_.assign(kD3d9BoolRegisters, 0);
  psB_.assign(kD3d9BoolRegisters, 0);
  backBuffer_->AddRef();
  renderTargets_[0] = backBuffer_;
  if (autoDepth_ != nullptr) {
    autoDepth_->AddRef();
    depthStencil_ = autoDepth_;
  }
  viewport_ = D3DVIEWPORT9{0, 0, backBuffer_->width, backBuffer_->height, 0.0f, 1.0f};
  scissor_ = backBuffer_->Whole();
  for (auto& v : versions_) ++v;
  framebufferDirty_ = true;
}

HRESULT D9Device::TestCooperativeLevel() { return lost_; }

HRESULT D9Device::GetDirect3D(IDirect3D9** object) {
  if (object == nullptr) return D3DERR_INVALIDCALL;
  *object = D9_CreateObject();
  return S_OK;
}

HRESULT D9Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (caps == nullptr) return D3DERR_INVALIDCALL;
  const GL_CONTEXT& gl = core_->gl;
  *caps = Caps(std::min(gl.maxTextureSize, 16384), gl.max3DTextureSize,
               epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"));
  return S_OK;
}

HRESULT D9Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (swapChain != 0 || mode == nullptr) return D3DERR_INVALIDCALL;
  *mode = D9_DesktopMode();
  return S_OK;
}

HRESULT D9Device::GetSwapChain(UINT index, IDirect3DSwapChain9** out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (index != 0) return D3DERR_INVALIDCALL;
  *out = &swapChain_;
  AddRef();
  return S_OK;
}

HRESULT D9Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (swapChain != 0 || index != 0) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *out = backBuffer_;
  return S_OK;
}

HRESULT D9Device::SetMaximumFrameLatency(UINT frames) {
  frameLatency_ = frames == 0 ? 3 : std::min<UINT>(frames, 16);
  return S_OK;
}

HRESULT D9Device::GetMaximumFrameLatency(UINT* frames) {
  if (frames == nullptr) return D3DERR_INVALIDCALL;
  *frames = frameLatency_;
  return S_OK;
}

// ---- presenting ----

HRESULT D9Device::Present(const RECT* source, const RECT* destination, HWND window, const void*) {
  return PresentFrame(source, destination, window);
}

HRESULT D9Device::PresentFrame(const RECT* source, const RECT* destination, HWND window) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  if (lost_ != S_OK) return D3DERR_DEVICELOST;
  RECT src{};
  if (!backBuffer_->Clip(source, &src)) return D3DERR_INVALIDCALL;
  SDL_Window* target = Win32Window_GetOpenGLWindow(window != nullptr ? window : window_);
  if (target == nullptr) return S_OK;  // no window to show it in: the frame is dropped
  if (GlContext_MakeCurrent(&core_->gl, target) != 0) return D3DERR_DEVICELOST;
  // Decided once for the frame: a frame put in with the server held swaps without waiting for a
  // vertical blank.
  const bool held = Win32Present_Unsettled();
  Win32Present_SetSwapInterval(held, parameters_.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(target, &w, &h);
  RECT dst = destination != nullptr ? *destination : RECT{0, 0, w, h};
  // A destination is in the window's client coordinates, and the client the window's record
  // holds is not always the size of what shows: a maximise that no window manager carries out
  // leaves the window as it was, and a high-density screen has more pixels than coordinates.
  // The rectangle is scaled onto the drawable, as the window's own picture is.
  RECT client{};
  HWND shown = window != nullptr ? window : window_;
  if (destination != nullptr && shown != nullptr && GetClientRect(shown, &client)) {
    const LONG cw = client.right - client.left, ch = client.bottom - client.top;
    if (cw > 0 && ch > 0 && (cw != w || ch != h)) {
      const auto scale = [](LONG v, int to, LONG from) {
        return static_cast<LONG>(static_cast<long long>(v) * to / from);
      };
      dst = RECT{scale(dst.left, w, cw), scale(dst.top, h, ch), scale(dst.right, w, cw), scale(dst.bottom, h, ch)};
    }
  }
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDrawBuffer(GL_BACK);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // What lies outside the destination is black rather than an older frame.
  if (destination != nullptr) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, core_->readFramebuffer);
  backBuffer_->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  // Memory rows run top first, the window's bottom first: the blit turns it over.
  const bool same = src.right - src.left == dst.right - dst.left && src.bottom - src.top == dst.bottom - dst.top;
  glBlitFramebuffer(src.left, src.top, src.right, src.bottom, dst.left, h - dst.top, dst.right, h - dst.bottom,
                    GL_COLOR_BUFFER_BIT, same || backBuffer_->renderbuffer != 0 ? GL_NEAREST : GL_LINEAR);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Shown only where the window is as the frame was made for it.
  Win32Present_PutFrame(shown, target, w, h, held, [target] { SDL_GL_SwapWindow(target); });
  GlContext_MakeCurrent(&core_->gl, nullptr);
  framebufferDirty_ = true;
  return S_OK;
}

HRESULT D9SwapChain::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (riid != IID_IUnknown && riid != IID_IDirect3DSwapChain9) return E_NOINTERFACE;
  *object = this;
  AddRef();
  return S_OK;
}

// The swap chain lives inside its device and counts with it.
ULONG D9SwapChain::AddRef() { return device_->AddRef(); }
ULONG D9SwapChain::Release() { return device_->Release(); }

HRESULT D9SwapChain::Present(const RECT* source, const RECT* destination, HWND window, const void*, DWORD) {
  return device_->PresentFrame(source, destination, window);
}

HRESULT D9SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  return device_->GetBackBuffer(0, index, type, surface);
}

HRESULT D9SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode) { return device_->GetDisplayMode(0, mode); }

HRESULT D9SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) {
  if (parameters == nullptr) return D3DERR_INVALIDCALL;
  *parameters = device_->Parameters();
  return S_OK;
}

HRESULT D9SwapChain::GetDevice(IDirect3DDevice9** device) {
  if (device == nullptr) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *device = device_;
  return S_OK;
}

// ---- resources ----

namespace {

UINT LevelCount(UINT levels, UINT width, UINT height, UINT depth) {
  UINT full = 1;
  for (UINT size = std::max({width, height, depth}); size > 1; size >>= 1) ++full;
  return levels == 0 ? full : std::min(levels, full);
}

}  // namespace

HRESULT D9Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                IDirect3DTexture9** out, HANDLE* shared) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const D9_FORMAT* f = D9Format_Find(format);
  if (f == nullptr || shared != nullptr || width == 0 || height == 0 ||
      width > static_cast<UINT>(core_->gl.maxTextureSize) || height > static_cast<UINT>(core_->gl.maxTextureSize))
    return D3DERR_INVALIDCALL;
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 && pool != D3DPOOL_DEFAULT)
    return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) != 0 && !Renderable(*f)) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) != 0) levels = 1;
  auto* t = new D9Texture();
  t->store.core = core_;
  t->store.format = f;
  t->store.pool = pool;
  t->store.usage = usage;
  t->store.levels = LevelCount(levels, width, height, 1);
  t->store.Create(GL_TEXTURE_2D, width, height, 1);
  D9_MakeLevels(t, t->store, width, height, GL_TEXTURE_2D, &t->surfaces);
  return HandOut9<IDirect3DTexture9>(t, out);
}

HRESULT D9Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DCubeTexture9** out, HANDLE* shared) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const D9_FORMAT* f = D9Format_Find(format);
  if (f == nullptr || shared != nullptr || edge == 0 || edge > static_cast<UINT>(core_->gl.maxTextureSize))
    return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) != 0 && (pool != D3DPOOL_DEFAULT || !Renderable(*f))) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_AUTOGENMIPMAP) != 0) levels = 1;
  auto* t = new D9CubeTexture();
  t->store.core = core_;
  t->store.format = f;
  t->store.pool = pool;
  t->store.usage = usage;
  t->store.levels = LevelCount(levels, edge, edge, 1);
  t->store.Create(GL_TEXTURE_CUBE_MAP, edge, edge, 1);
  for (GLenum face = 0; face < 6; ++face)
    D9_MakeLevels(t, t->store, edge, edge, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, &t->surfaces);
  return HandOut9<IDirect3DCubeTexture9>(t, out);
}

HRESULT D9Device::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
                                      D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** out,
                                      HANDLE* shared) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const D9_FORMAT* f = D9Format_Find(format);
  const UINT limit = static_cast<UINT>(core_->gl.max3DTextureSize);
  if (f == nullptr || f->depth || shared != nullptr || width == 0 || height == 0 || depth == 0 || width > limit ||
      height > limit || depth > limit || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0)
    return D3DERR_INVALIDCALL;
  auto* t = new D9VolumeTexture();
  t->store.core = core_;
  t->store.format = f;
  t->store.pool = pool;
  t->store.usage = usage;
  t->store.levels = LevelCount(levels, width, height, depth);
  t->store.Create(GL_TEXTURE_3D, width, height, depth);
  for (UINT level = 0; level < t->store.levels; ++level) {
    auto v = std::make_unique<D9Volume>();
    v->container = t;
    v->owner = t;
    v->level = level;
    v->width = std::max<UINT>(1, width >> level);
    v->height = std::max<UINT>(1, height >> level);
    v->depth = std::max<UINT>(1, depth >> level);
    v->rowPitch = D9Format_Pitch(*f, v->width);
    v->slicePitch = v->rowPitch * D9Format_Rows(*f, v->height);
    v->memory.assign(size_t{v->slicePitch} * v->depth, 0);
    t->volumes.push_back(std::move(v));
  }
  return HandOut9<IDirect3DVolumeTexture9>(t, out);
}

HRESULT D9Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                     IDirect3DVertexBuffer9** out, HANDLE* shared) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (length == 0 || shared != nullptr) return D3DERR_INVALIDCALL;
  auto* b = new D9VertexBuffer();
  b->core = core_;
  b->memory.assign(length, 0);
  b->usage = usage;
  b->pool = pool;
  b->fvf = fvf;
  return HandOut9<IDirect3DVertexBuffer9>(b, out);
}

HRESULT D9Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                    IDirect3DIndexBuffer9** out, HANDLE* shared) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (length == 0 || shared != nullptr || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  auto* b = new D9IndexBuffer();
  b->core = core_;
  b->memory.assign(length, 0);
  b->usage = usage;
  b->pool = pool;
  b->format = format;
  b->glTarget = GL_ELEMENT_ARRAY_BUFFER;
  return HandOut9<IDirect3DIndexBuffer9>(b, out);
}

namespace {

// A surface of its own over a new OpenGL texture, renderbuffer (multisampled) or memory.
D9Surface* OwnSurface(const std::shared_ptr<D9Core>& core, const D9_FORMAT* f, UINT width, UINT height, DWORD usage,
                      D3DPOOL pool, D3DMULTISAMPLE_TYPE samples, int maxSamples) {
  auto* s = new D9Surface();
  s->core = core;
  s->format = f;
  s->width = width;
  s->height = height;
  s->pitch = D9Format_Pitch(*f, width);
  s->desc = D3DSURFACE_DESC{f->format, D3DRTYPE_SURFACE, usage, pool, samples, 0, width, height};
  if (D9_MemoryPool(pool)) {
    s->memory.assign(size_t{s->pitch} * D9Format_Rows(*f, height), 0);
    return s;
  }
  if (samples >= D3DMULTISAMPLE_2_SAMPLES && maxSamples > 1) {
    glGenRenderbuffers(1, &s->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, std::min(static_cast<int>(samples), maxSamples),
                                     f->internalFormat, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    return s;
  }
  D9TextureStore store;
  store.core = core;
  store.format = f;
  store.pool = D3DPOOL_DEFAULT;
  store.Create(GL_TEXTURE_2D, width, height, 1);
  s->texture = store.name;
  store.name = 0;  // the surface owns it now
  s->ownsTexture = true;
  s->target = GL_TEXTURE_2D;
  return s;
}

}  // namespace

HRESULT D9Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD,
                                     BOOL lockable, IDirect3DSurface9** out, HANDLE* shared) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const D9_FORMAT* f = D9Format_Find(format);
  if (f == nullptr || !Renderable(*f) || shared != nullptr || width == 0 || height == 0) return D3DERR_INVALIDCALL;
  D9Surface* s = OwnSurface(core_, f, width, height, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, samples,
                            core_->gl.maxSamples);
  s->lockable = lockable != FALSE;
  *out = s;
  return S_OK;
}

HRESULT D9Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                            DWORD, BOOL, IDirect3DSurface9** out, HANDLE* shared) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const D9_FORMAT* f = D9Format_Find(format);
  if (f == nullptr || !f->depth || shared != nullptr || width == 0 || height == 0) return D3DERR_INVALIDCALL;
  D9Surface* s = OwnSurface(core_, f, width, height, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, samples,
                            core_->gl.maxSamples);
  s->lockable = format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32F_LOCKABLE;
  *out = s;
  return S_OK;
}

HRESULT D9Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                              IDirect3DSurface9** out, HANDLE* shared) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  const D9_FORMAT* f = D9Format_Find(format);
  if (f == nullptr || f->depth || shared != nullptr || width == 0 || height == 0 || pool == D3DPOOL_MANAGED)
    return D3DERR_INVALIDCALL;
  D9Surface* s = OwnSurface(core_, f, width, height, 0, pool, D3DMULTISAMPLE_NONE, 0);
  s->lockable = true;
  *out = s;
  return S_OK;
}

// ---- copies ----

namespace {

D9Surface* AsSurface(IDirect3DSurface9* surface) { return static_cast<D9Surface*>(surface); }

}  // namespace

HRESULT D9Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                                const POINT* point) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  D9Surface* src = AsSurface(source);
  D9Surface* dst = AsSurface(destination);
  if (src == nullptr || dst == nullptr || !src->InMemory() || dst->InMemory() || src->format != dst->format ||
      src->locked || dst->locked)
    return D3DERR_INVALIDCALL;
  RECT r{};
  if (!src->Clip(sourceRect, &r)) return D3DERR_INVALIDCALL;
  const LONG x = point != nullptr ? point->x : 0, y = point != nullptr ? point->y : 0;
  const RECT target{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
  RECT checked{};
  if (!dst->Clip(&target, &checked)) return D3DERR_INVALIDCALL;
  const D9_FORMAT& f = *src->format;
  if (f.block && ((r.left | r.top | x | y) % 4) != 0) return D3DERR_INVALIDCALL;
  const UINT x0 = f.block ? static_cast<UINT>(r.left) / 4 : static_cast<UINT>(r.left);
  const UINT y0 = f.block ? static_cast<UINT>(r.top) / 4 : static_cast<UINT>(r.top);
  dst->Write(target, src->memory.data() + size_t{y0} * src->pitch + size_t{x0} * f.bytes, src->pitch);
  return S_OK;
}

HRESULT D9Device::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  D9TextureStore* src = D9_Store(source);
  D9TextureStore* dst = D9_Store(destination);
  if (src == nullptr || dst == nullptr || source->GetType() != destination->GetType() ||
      src->pool != D3DPOOL_SYSTEMMEM || dst->pool != D3DPOOL_DEFAULT || src->format != dst->format ||
      src->levels < dst->levels)
    return D3DERR_INVALIDCALL;
  const UINT skip = src->levels - dst->levels;  // the source's extra top levels are left out
  if (source->GetType() == D3DRTYPE_VOLUMETEXTURE) {
    auto* s = static_cast<D9VolumeTexture*>(source);
    auto* d = static_cast<D9VolumeTexture*>(destination);
    for (UINT level = 0; level < dst->levels; ++level) {
      const D9Volume& a = *s->volumes[level + skip];
      D9Volume& b = *d->volumes[level];
      if (a.width != b.width || a.height != b.height || a.depth != b.depth) return D3DERR_INVALIDCALL;
      b.memory = a.memory;
      d->Upload(level);
    }
    return S_OK;
  }
  const auto& from = source->GetType() == D3DRTYPE_TEXTURE ? static_cast<D9Texture*>(source)->surfaces
                                                            : static_cast<D9CubeTexture*>(source)->surfaces;
  const auto& to = destination->GetType() == D3DRTYPE_TEXTURE ? static_cast<D9Texture*>(destination)->surfaces
                                                               : static_cast<D9CubeTexture*>(destination)->surfaces;
  const UINT faces = source->GetType() == D3DRTYPE_TEXTURE ? 1 : 6;
  for (UINT face = 0; face < faces; ++face)
    for (UINT level = 0; level < dst->levels; ++level) {
      D9Surface& a = *from[face * src->levels + level + skip];
      D9Surface& b = *to[face * dst->levels + level];
      if (a.width != b.width || a.height != b.height) return D3DERR_INVALIDCALL;
      b.Write(b.Whole(), a.memory.data(), a.pitch);
    }
  return S_OK;
}

HRESULT D9Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  D9Surface* src = AsSurface(renderTarget);
  D9Surface* dst = AsSurface(destination);
  if (src == nullptr || dst == nullptr || src->InMemory() || src->renderbuffer != 0 || !dst->InMemory() ||
      src->format != dst->format || src->width != dst->width || src->height != dst->height || dst->locked)
    return D3DERR_INVALIDCALL;
  src->Read(src->Whole(), dst->memory.data(), dst->pitch);
  return S_OK;
}

HRESULT D9Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                              const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  D9Surface* src = AsSurface(source);
  D9Surface* dst = AsSurface(destination);
  if (src == nullptr || dst == nullptr || src == dst || src->InMemory() || dst->InMemory() || src->format->block ||
      dst->format->block || src->format->depth != dst->format->depth)
    return D3DERR_INVALIDCALL;
  RECT a{}, b{};
  if (!src->Clip(sourceRect, &a) || !dst->Clip(destinationRect, &b)) return D3DERR_INVALIDCALL;
  const bool depth = src->format->depth;
  if (depth && (sourceRect != nullptr || destinationRect != nullptr)) return D3DERR_INVALIDCALL;
  const bool same = a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
  if (dst->renderbuffer != 0 && !same) return D3DERR_INVALIDCALL;
  const GLbitfield mask = depth ? (GL_DEPTH_BUFFER_BIT | (src->format->stencil ? GL_STENCIL_BUFFER_BIT : 0u))
                                : GL_COLOR_BUFFER_BIT;
  const GLenum glFilter = !depth && !same && filter >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
  D9Surface* from = src;
  std::unique_ptr<D9Surface, void (*)(D9Surface*)> resolved(nullptr, [](D9Surface* s) { s->Release(); });
  if (src->renderbuffer != 0 && !same) {
    // A multisampled image resolves at its own size before it stretches.
    resolved.reset(OwnSurface(core_, src->format, src->width, src->height, 0, D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, core_->readFramebuffer);
    src->Attach(GL_READ_FRAMEBUFFER, src->AttachmentPoint());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, core_->drawFramebuffer);
    resolved->Attach(GL_DRAW_FRAMEBUFFER, src->AttachmentPoint());
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(a.left, a.top, a.right, a.bottom, a.left, a.top, a.right, a.bottom, mask, GL_NEAREST);
    from = resolved.get();
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, core_->readFramebuffer);
  from->Attach(GL_READ_FRAMEBUFFER, from->AttachmentPoint());
  if (!depth) glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, core_->drawFramebuffer);
  dst->Attach(GL_DRAW_FRAMEBUFFER, dst->AttachmentPoint());
  if (!depth) glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glBlitFramebuffer(a.left, a.top, a.right, a.bottom, b.left, b.top, b.right, b.bottom, mask, glFilter);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, from->AttachmentPoint(), GL_TEXTURE_2D, 0, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, dst->AttachmentPoint(), GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  framebufferDirty_ = true;
  dst->Refresh();
  return S_OK;
}

void D9Device::BindDrawSurface(D9Surface* surface) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, core_->drawFramebuffer);
  surface->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  framebufferDirty_ = true;
}

HRESULT D9Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) {
  if (!core_->Use()) return D3DERR_INVALIDCALL;  // another thread than the device's
  D9Surface* s = AsSurface(surface);
  if (s == nullptr || s->InMemory() || s->format->block || s->format->depth || s->locked) return D3DERR_INVALIDCALL;
  RECT r{};
  if (!s->Clip(rect, &r)) return D3DERR_INVALIDCALL;
  BindDrawSurface(s);
  glEnable(GL_SCISSOR_TEST);
  glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
               (colour >> 24) / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  s->Refresh();
  return S_OK;
}

// ---- targets and the scene ----

HRESULT D9Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  if (index >= renderTargets_.size() || (index == 0 && surface == nullptr)) return D3DERR_INVALIDCALL;
  D9Surface* s = AsSurface(surface);
  if (s != nullptr && (s->InMemory() || s->format->depth || s->format->block)) return D3DERR_INVALIDCALL;
  if (s != nullptr) s->AddRef();
  if (renderTargets_[index] != nullptr) renderTargets_[index]->Release();
  renderTargets_[index] = s;
  if (index == 0) {
    // As Direct3D 9 does: the viewport and the scissor rectangle become the whole new target.
    viewport_ = D3DVIEWPORT9{0, 0, s->width, s->height, 0.0f, 1.0f};
    scissor_ = s->Whole();
    Touch(kGroupViewport);
  }
  framebufferDirty_ = true;
  return S_OK;
}

HRESULT D9Device::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
  if (out == nullptr || index >= renderTargets_.size()) return D3DERR_INVALIDCALL;
  *out = renderTargets_[index];
  if (*out == nullptr) return D3DERR_NOTFOUND;
  (*out)->AddRef();
  return S_OK;
}

HRESULT D9Device::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  D9Surface* s = AsSurface(surface);
  if (s != nullptr && !s->format->depth) return D3DERR_INVALIDCALL;
  if (s != nullptr) s->AddRef();
  if (depthStencil_ != nullptr) depthStencil_->Release();
  depthStencil_ = s;
  framebufferDirty_ = true;
  return S_OK;
}

HRESULT D9Device::GetDepthStencilSurface(IDirect3DSurface9** out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = depthStencil_;
  if (*out == nullptr) return D3DERR_NOTFOUND;
  (*out)->AddRef();
  return S_OK;
}

HRESULT D9Device::BeginScene() {
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return S_OK;
}

HRESULT D9Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  glFlush();
  return S_OK;
}

// ---- fixed-function and other state ----

HRESULT D9Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  if (matrix == nullptr) return D3DERR_INVALIDCALL;
  if (state == D3DTS_WORLD) world_ = *matrix;
  else if (state == D3DTS_VIEW) view_ = *matrix;
  else if (state == D3DTS_PROJECTION) projection_ = *matrix;
  else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) textureMatrices_[state - D3DTS_TEXTURE0] = *matrix;
  else if (state > D3DTS_WORLD && state < D3DTS_WORLDMATRIX(256)) return S_OK;  // vertex blending: not drawn
  else return D3DERR_INVALIDCALL;
  Touch(kGroupTransforms);
  Touch(kGroupLighting);
  return S_OK;
}

HRESULT D9Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (matrix == nullptr) return D3DERR_INVALIDCALL;
  if (state == D3DTS_WORLD) *matrix = world_;
  else if (state == D3DTS_VIEW) *matrix = view_;
  else if (state == D3DTS_PROJECTION) *matrix = projection_;
  else if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) *matrix = textureMatrices_[state - D3DTS_TEXTURE0];
  else return D3DERR_INVALIDCALL;
  return S_OK;
}

HRESULT D9Device::SetViewport(const D3DVIEWPORT9* viewport) {
  if (viewport == nullptr || viewport->Width == 0 || viewport->Height == 0) return D3DERR_INVALIDCALL;
  const D9Surface* target = renderTargets_[0];
  if (target != nullptr && (viewport->X + viewport->Width > target->width ||
                            viewport->Y + viewport->Height > target->height))
    return D3DERR_INVALIDCALL;
  viewport_ = *viewport;
  Touch(kGroupViewport);
  return S_OK;
}

HRESULT D9Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (viewport == nullptr) return D3DERR_INVALIDCALL;
  *viewport = viewport_;
  return S_OK;
}

HRESULT D9Device::SetMaterial(const D3DMATERIAL9* material) {
  if (material == nullptr) return D3DERR_INVALIDCALL;
  material_ = *material;
  Touch(kGroupLighting);
  return S_OK;
}

HRESULT D9Device::GetMaterial(D3DMATERIAL9* material) {
  if (material == nullptr) return D3DERR_INVALIDCALL;
  *material = material_;
  return S_OK;
}

HRESULT D9Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (light == nullptr || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
    return D3DERR_INVALIDCALL;
  lights_[index].light = *light;
  Touch(kGroupLighting);
  return S_OK;
}

HRESULT D9Device::GetLight(DWORD index, D3DLIGHT9* light) {
  auto it = lights_.find(index);
  if (light == nullptr || it == lights_.end()) return D3DERR_INVALIDCALL;
  *light = it->second.light;
  return S_OK;
}

HRESULT D9Device::LightEnable(DWORD index, BOOL enable) {
  auto it = lights_.find(index);
  if (it == lights_.end()) {
    // Enabling a light never set gives the default white directional light, as Direct3D does.
    LightSlot slot;
    slot.light.Type = D3DLIGHT_DIRECTIONAL;
    slot.light.Diffuse = D3DCOLORVALUE{1, 1, 1, 0};
    slot.light.Direction = D3DVECTOR{0, 0, 1};
    it = lights_.emplace(index, slot).first;
  }
  it->second.enabled = enable != FALSE;
  Touch(kGroupLighting);
  programValid_ = false;
  return S_OK;
}

HRESULT D9Device::GetLightEnable(DWORD index, BOOL* enable) {
  auto it = lights_.find(index);
  if (enable == nullptr || it == lights_.end()) return D3DERR_INVALIDCALL;
  *enable = it->second.enabled ? TRUE : FALSE;
  return S_OK;
}

HRESULT D9Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state >= kD3dRenderStateCount) return D3DERR_INVALIDCALL;
  renderStates_[state] = value;
  switch (state) {
    // The states the generated fixed-function stages are made from.
    case D3DRS_SHADEMODE:
    case D3DRS_FOGENABLE:
    case D3DRS_FOGTABLEMODE:
    case D3DRS_FOGVERTEXMODE:
    case D3DRS_RANGEFOGENABLE:
    case D3DRS_SPECULARENABLE:
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
      programValid_ = false;
      break;
    default:
      break;
  }
  Touch(kGroupFog);
  Touch(kGroupLighting);
  Touch(kGroupStages);
  return S_OK;
}

HRESULT D9Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (state >= kD3dRenderStateCount || value == nullptr) return D3DERR_INVALIDCALL;
  *value = renderStates_[state];
  return S_OK;
}

HRESULT D9Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) {
  if (stage >= kD3dTextureStageCount || state >= kD3dTextureStageStateCount) return D3DERR_INVALIDCALL;
  stageStates_[stage][state] = value;
  if (state != D3DTSS_CONSTANT) programValid_ = false;
  Touch(kGroupStages);
  return S_OK;
}

HRESULT D9Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) {
  if (stage >= kD3dTextureStageCount || state >= kD3dTextureStageStateCount || value == nullptr)
    return D3DERR_INVALIDCALL;
  *value = stageStates_[stage][state];
  return S_OK;
}

int D9Device::SamplerIndex(DWORD sampler) const {
  if (sampler < kD3dPixelSamplerCount) return static_cast<int>(sampler);
  if (sampler >= D3DVERTEXTEXTURESAMPLER0 && sampler <= D3DVERTEXTEXTURESAMPLER3)
    return static_cast<int>(kD3dPixelSamplerCount + sampler - D3DVERTEXTEXTURESAMPLER0);
  return -1;
}

HRESULT D9Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value) {
  const int index = SamplerIndex(sampler);
  if (index < 0 || state >= kD3dSamplerStateCount) return D3DERR_INVALIDCALL;
  samplerStates_[index][state] = value;
  samplerDirty_[index] = true;
  return S_OK;
}

HRESULT D9Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD* value) {
  const int index = SamplerIndex(sampler);
  if (index < 0 || state >= kD3dSamplerStateCount || value == nullptr) return D3DERR_INVALIDCALL;
  *value = samplerStates_[index][state];
  return S_OK;
}

HRESULT D9Device::SetScissorRect(const RECT* rect) {
  if (rect == nullptr) return D3DERR_INVALIDCALL;
  scissor_ = *rect;
  return S_OK;
}

HRESULT D9Device::GetScissorRect(RECT* rect) {
  if (rect == nullptr) return D3DERR_INVALIDCALL;
  *rect = scissor_;
  return S_OK;
}

HRESULT D9Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  const int index = SamplerIndex(stage);
  if (index < 0) return D3DERR_INVALIDCALL;
  if (texture != nullptr) {
    D9TextureStore* store = D9_Store(texture);
    if (store == nullptr || store->name == 0) return D3DERR_INVALIDCALL;  // system memory cannot be drawn from
    texture->AddRef();
  }
  IDirect3DBaseTexture9* old = textures_[index];
  const bool kindChanged =
      (old == nullptr) != (texture == nullptr) || (texture != nullptr && old->GetType() != texture->GetType());
  if (old != nullptr) old->Release();
  textures_[index] = texture;
  if (kindChanged) programValid_ = false;
  return S_OK;
}

HRESULT D9Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  const int index = SamplerIndex(stage);
  if (index < 0 || texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = textures_[index];
  if (*texture != nullptr) (*texture)->AddRef();
  return S_OK;
}

// ---- vertex input ----

HRESULT D9Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
  if (elements == nullptr || out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  static constexpr const char* kUsages[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE",
                                            "TEXCOORD", "TANGENT", "BINORMAL", "TESSFACTOR", "POSITIONT",
                                            "COLOR", "FOG", "DEPTH", "SAMPLE"};
  auto declaration = std::make_unique<D9VertexDeclaration>();
  for (UINT i = 0; i < MAXD3DDECLLENGTH; ++i) {
    const D3DVERTEXELEMENT9& e = elements[i];
    declaration->elements.push_back(e);
    if (e.Stream == 0xFF) {
      *out = declaration.release();
      return S_OK;
    }
    if (e.Stream >= streams_.size() || e.Usage > D3DDECLUSAGE_SAMPLE) return D3DERR_INVALIDCALL;
    D9_INPUT input;
    input.name = std::string(kUsages[e.Usage]) + std::to_string(e.UsageIndex);
    input.stream = e.Stream;
    input.offset = e.Offset;
    switch (e.Type) {
      case D3DDECLTYPE_FLOAT1: input.size = 1; break;
      case D3DDECLTYPE_FLOAT2: input.size = 2; break;
      case D3DDECLTYPE_FLOAT3: input.size = 3; break;
      case D3DDECLTYPE_FLOAT4: input.size = 4; break;
      case D3DDECLTYPE_D3DCOLOR: input.size = GL_BGRA; input.type = GL_UNSIGNED_BYTE; input.normalized = GL_TRUE; break;
      case D3DDECLTYPE_UBYTE4: input.type = GL_UNSIGNED_BYTE; break;
      case D3DDECLTYPE_UBYTE4N: input.type = GL_UNSIGNED_BYTE; input.normalized = GL_TRUE; break;
      case D3DDECLTYPE_SHORT2: input.size = 2; input.type = GL_SHORT; break;
      case D3DDECLTYPE_SHORT4: input.type = GL_SHORT; break;
      case D3DDECLTYPE_SHORT2N: input.size = 2; input.type = GL_SHORT; input.normalized = GL_TRUE; break;
      case D3DDECLTYPE_SHORT4N: input.type = GL_SHORT; input.normalized = GL_TRUE; break;
      case D3DDECLTYPE_USHORT2N: input.size = 2; input.type = GL_UNSIGNED_SHORT; input.normalized = GL_TRUE; break;
      case D3DDECLTYPE_USHORT4N: input.type = GL_UNSIGNED_SHORT; input.normalized = GL_TRUE; break;
      case D3DDECLTYPE_FLOAT16_2: input.size = 2; input.type = GL_HALF_FLOAT; break;
      case D3DDECLTYPE_FLOAT16_4: input.type = GL_HALF_FLOAT; break;
      default: return D3DERR_INVALIDCALL;
    }
    declaration->inputs.push_back(input);
  }
  return D3DERR_INVALIDCALL;  // no end marker within the longest declaration
}

HRESULT D9Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  auto* d = static_cast<D9VertexDeclaration*>(declaration);
  if (d != nullptr) d->AddRef();
  if (declaration_ != nullptr) declaration_->Release();
  declaration_ = d;
  if (d != nullptr) fvf_ = 0;
  programValid_ = false;
  return S_OK;
}

HRESULT D9Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = declaration_;
  if (declaration_ != nullptr) declaration_->AddRef();
  return S_OK;
}

HRESULT D9Device::SetFVF(DWORD fvf) {
  fvf_ = fvf;
  if (fvf != 0 && declaration_ != nullptr) {
    declaration_->Release();
    declaration_ = nullptr;
  }
  programValid_ = false;
  return S_OK;
}

HRESULT D9Device::GetFVF(DWORD* fvf) {
  if (fvf == nullptr) return D3DERR_INVALIDCALL;
  *fvf = fvf_;
  return S_OK;
}

HRESULT D9Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  if (stream >= streams_.size()) return D3DERR_INVALIDCALL;
  auto* b = static_cast<D9VertexBuffer*>(buffer);
  if (b != nullptr) b->AddRef();
  if (streams_[stream].buffer != nullptr) streams_[stream].buffer->Release();
  streams_[stream] = Stream{b, offset, stride};
  return S_OK;
}

HRESULT D9Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
  if (stream >= streams_.size() || buffer == nullptr || offset == nullptr || stride == nullptr)
    return D3DERR_INVALIDCALL;
  *buffer = streams_[stream].buffer;
  if (*buffer != nullptr) (*buffer)->AddRef();
  *offset = streams_[stream].offset;
  *stride = streams_[stream].stride;
  return S_OK;
}

HRESULT D9Device::SetIndices(IDirect3DIndexBuffer9* buffer) {
  auto* b = static_cast<D9IndexBuffer*>(buffer);
  if (b != nullptr) b->AddRef();
  if (indices_ != nullptr) indices_->Release();
  indices_ = b;
  return S_OK;
}

HRESULT D9Device::GetIndices(IDirect3DIndexBuffer9** buffer) {
  if (buffer == nullptr) return D3DERR_INVALIDCALL;
  *buffer = indices_;
  if (indices_ != nullptr) indices_->AddRef();
  return S_OK;
}

// ---- shaders and constants ----

namespace {

template <class T>
HRESULT WriteRegisters(std::vector<T>& registers, UINT width, UINT first, const T* data, UINT count) {
  if (data == nullptr || first > registers.size() / width || count > registers.size() / width - first)
    return D3DERR_INVALIDCALL;
  std::copy(data, data + size_t{count} * width, registers.begin() + size_t{first} * width);
  return S_OK;
}

}  // namespace

HRESULT D9Device::SetVertexShaderConstantF(UINT first, const float* data, UINT count) {
  Touch(kGroupVsConstants);
  return WriteRegisters(vsF_, 4, first, data, count);
}

HRESULT D9Device::SetVertexShaderConstantI(UINT first, const int* data, UINT count) {
  Touch(kGroupVsConstants);
  return WriteRegisters(vsI_, 4, first, data, count);
}

HRESULT D9Device::SetVertexShaderConstantB(UINT first, const BOOL* data, UINT count) {
  Touch(kGroupVsConstants);
  return WriteRegisters(vsB_, 1, first, data, count);
}

HRESULT D9Device::SetPixelShaderConstantF(UINT first, const float* data, UINT count) {
  Touch(kGroupPsConstants);
  return WriteRegisters(psF_, 4, first, data, count);
}

HRESULT D9Device::SetPixelShaderConstantI(UINT first, const int* data, UINT count) {
  Touch(kGroupPsConstants);
  return WriteRegisters(psI_, 4, first, data, count);
}

HRESULT D9Device::SetPixelShaderConstantB(UINT first, const BOOL* data, UINT count) {
  Touch(kGroupPsConstants);
  return WriteRegisters(psB_, 1, first, data, count);
}

HRESULT D9Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  auto* s = static_cast<D9Shader*>(shader);
  if (s != nullptr) s->AddRef();
  if (vertexShader_ != nullptr) vertexShader_->Release();
  vertexShader_ = s;
  programValid_ = false;
  return S_OK;
}

HRESULT D9Device::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (shader == nullptr) return D3DERR_INVALIDCALL;
  *shader = vertexShader_;
  if (vertexShader_ != nullptr) vertexShader_->AddRef();
  return S_OK;
}

HRESULT D9Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  auto* s = static_cast<D9Shader*>(shader);
  if (s != nullptr) s->AddRef();
  if (pixelShader_ != nullptr) pixelShader_->Release();
  pixelShader_ = s;
  programValid_ = false;
  return S_OK;
}

HRESULT D9Device::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (shader == nullptr) return D3DERR_INVALIDCALL;
  *shader = pixelShader_;
  if (pixelShader_ != nullptr) pixelShader_->AddRef();
  return S_OK;
}

}  // namespace ZeRad

// ---- the entry points of "d3d9.dll" ----

using namespace ZeRad;

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  return D9_CreateObject();
}

HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** object) {
  if (object == nullptr) return D3DERR_INVALIDCALL;
  *object = nullptr;
  if (sdkVersion != D3D_SDK_VERSION) return D3DERR_NOTAVAILABLE;
  *object = D9_CreateObject();
  return S_OK;
}
