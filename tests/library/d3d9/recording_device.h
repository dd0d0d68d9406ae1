// A recording "d3d9.dll" for the back end's tests: a Direct3D 9 object whose device keeps its
// surfaces and textures in memory (locks hand out real pixels, copies and fills move them) and
// writes every call the tests look at into a log. Objects count themselves, so a test can tell
// that everything made was released. Tests can make chosen calls fail.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "library/d3d9/dxapi_d3d9.h"
#include "platform/win32/module_loader.h"

namespace ZeRad::testing_d3d9 {

// State shared between a test and the fake objects, reached through g_recorder. Counted writes to
// it in its constructor and in Release, so a Recorder must outlive the objects made while it is
// current.
struct Recorder {
  std::vector<std::string> log;
  // A name works only where an override looks it up. "LockRect" covers texture locks too, because
  // MemTexture forwards them to its level surfaces.
  std::set<std::string> failing;  // call names that answer E_FAIL
  int live = 0;                   // objects made and not yet released
  // Read when a surface is made and again by GuardIntact, so it must not change while a surface to
  // be checked is alive.
  UINT extraPitch = 0;            // bytes every surface row is wider than its pixels
  DWORD vertexShader = 0xFFFE0300, pixelShader = 0xFFFF0300;
  // Setting one register at index 2 is stored as six floats: 2, 1, then its four components.
  std::vector<std::vector<float>> vertexF, pixelF;  // per call: first, count, values
  std::vector<std::vector<uint8_t>> draws;          // DrawPrimitiveUP vertex bytes
  DWORD lastFvf = 0;
  D3DMATRIX projection{};  // the last projection transform set
  bool Fails(const std::string& call) { return failing.count(call) != 0; }
  void Log(std::string s) { log.push_back(std::move(s)); }
  // Matches from the start of an entry only. "SetRenderState 1" also counts states such as 14 and
  // 19; a trailing space pins the number.
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
  }
};
// Not owned. It must be set before a Counted object is made, since the constructor dereferences
// it.
inline Recorder* g_recorder = nullptr;

// The default serves 32-bit formats such as X8R8G8B8, but a format missing from the list also gets
// 4, so a new narrower or wider format needs its own case.
inline int BytesPerPixel(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_R3G3B2: case D3DFMT_A8: case D3DFMT_L8: return 1;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4: case D3DFMT_L16: case D3DFMT_A8L8: case D3DFMT_V8U8: case D3DFMT_R16F: case D3DFMT_D16: return 2;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_A16B16G16R16: case D3DFMT_G32R32F: case D3DFMT_A16B16G16R16F: return 8;
    case D3DFMT_A32B32G32R32F: return 16;
    default: return 4;
  }
}
inline bool IsDxt(D3DFORMAT f) { return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5; }

// COM-style reference counting for the fake interfaces. An object starts with one reference, which
// belongs to whoever created it, and the Release that drops the count to zero deletes it.
template <class Base>
struct Counted : Base {
  Counted() { ++g_recorder->live; }
  virtual ~Counted() = default;
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    // Kept in a local because refs no longer exists once the object has deleted itself.
    const ULONG left = --refs;
    if (left == 0) {
      --g_recorder->live;
      // The virtual destructor makes this run the derived one, which may release further objects:
      // a texture with three levels takes live down by four in all.
      delete this;
    }
    return left;
  }
  ULONG refs = 1;
};

struct MemSurface : Counted<IDirect3DSurface9> {
  MemSurface(UINT w, UINT h, D3DFORMAT f, D3DPOOL p, DWORD u, std::string n) : width(w), height(h), format(f), pool(p), usage(u), name(std::move(n)) {
    // DXT formats store 4x4 blocks, so the width is rounded up to blocks: a DXT1 surface 10 pixels
    // wide has 3 blocks of 8 bytes, a pitch of 24 before the extra padding.
    pitch = (IsDxt(f) ? (std::max(1u, (w + 3) / 4)) * (f == D3DFMT_DXT1 ? 8 : 16) : w * BytesPerPixel(f)) + g_recorder->extraPitch;
    // Counts rows of blocks for DXT, so a height of 16 gives 4 rows, and rows of pixels otherwise.
    rows = IsDxt(f) ? std::max(1u, (h + 3) / 4) : h;
    // A guard row beyond the image catches writes past the end.
    bytes.assign(size_t(pitch) * (rows + 1), 0xCD);
    // Only the pixel bytes are zeroed. With 16 pixels of 4 bytes and an extraPitch of 8, each row
    // clears 64 bytes and leaves 8 at 0xCD, the pattern GuardIntact looks for.
    for (UINT y = 0; y < rows; ++y) std::fill_n(bytes.begin() + size_t(y) * pitch, pitch - g_recorder->extraPitch, 0);
  }
  HRESULT GetDesc(D3DSURFACE_DESC* d) override {
    *d = D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, 0, 0, width, height};
    return S_OK;
  }
  HRESULT LockRect(D3DLOCKED_RECT* out, const RECT* r, DWORD flags) override {
    g_recorder->Log("LockRect " + name + " " + std::to_string(flags));
    // Fails before locked is set, so a refused lock must not be followed by an unlock.
    if (g_recorder->Fails("LockRect")) return E_FAIL;
    // Reports a test failure but still hands out the pixels, so the test runs on.
    if (locked) ADD_FAILURE() << "locked twice: " << name;
    locked = true;
    const int bpp = IsDxt(format) ? 0 : BytesPerPixel(format);
    uint8_t* p = bytes.data();
    // In a 32-bit surface with a pitch of 64, a rectangle starting at left 4, top 2 begins 2 * 64
    // + 4 * 4 = 144 bytes in.
    if (r != nullptr) p += size_t(r->top) * pitch + size_t(r->left) * bpp;
    *out = {static_cast<INT>(pitch), p};
    return S_OK;
  }
  HRESULT UnlockRect() override {
    if (!locked) ADD_FAILURE() << "unlocked while not locked: " << name;
    locked = false;
    return S_OK;
  }
  // Coordinates are not checked against the size; callers must clip first.
  uint8_t* At(int x, int y) { return bytes.data() + size_t(y) * pitch + size_t(x) * BytesPerPixel(format); }
  // Reads four bytes whatever the format, so it suits 32-bit surfaces. The memcpy avoids relying
  // on the address being aligned.
  uint32_t Pixel32(int x, int y) {
    uint32_t v;
    std::memcpy(&v, At(x, y), 4);
    return v;
  }
  // Nothing was written past the last row nor into the padding at the end of each row.
  bool GuardIntact() const {
    // The padding starts where the pixel bytes end. A stray write that happens to store 0xCD goes
    // unnoticed.
    const UINT used = pitch - g_recorder->extraPitch;
    for (UINT y = 0; y < rows; ++y)
      for (UINT x = used; x < pitch; ++x)
        if (bytes[size_t(y) * pitch + x] != 0xCD) return false;
    return std::all_of(bytes.end() - pitch, bytes.end(), [](uint8_t b) { return b == 0xCD; });
  }
  UINT width, height;
  D3DFORMAT format;
  D3DPOOL pool;
  DWORD usage;
  std::string name;
  UINT pitch = 0, rows = 0;
  std::vector<uint8_t> bytes;
  bool locked = false;
};

struct MemTexture : Counted<IDirect3DTexture9> {
  MemTexture(UINT w, UINT h, UINT levelCount, DWORD usage, D3DFORMAT f, D3DPOOL p) : format(f), pool(p) {
    // Each level halves the size, held at 1: 16x4 with four levels gives 16x4, 8x2, 4x1 and 2x1. A
    // levelCount of 0 makes one level, not a full chain.
    for (UINT l = 0; l < std::max(1u, levelCount); ++l)
      levels.push_back(new MemSurface(std::max(1u, w >> l), std::max(1u, h >> l), f, p, usage, "tex" + std::to_string(l)));
  }
  ~MemTexture() override {
    // Releases rather than deletes, because a level handed out by GetSurfaceLevel may still be
    // held and then outlives the texture.
    for (MemSurface* s : levels) s->Release();
  }
  DWORD GetLevelCount() override { return static_cast<DWORD>(levels.size()); }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** out) override {
    if (g_recorder->Fails("GetSurfaceLevel")) return E_FAIL;
    // This reference belongs to the caller, who has to release it. A level out of range throws
    // from at().
    levels.at(level)->AddRef();
    *out = levels[level];
    return S_OK;
  }
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* out, const RECT* r, DWORD flags) override {
    // The surface does the logging, the failing and the lock tracking, so the log shows the
    // level's name, such as tex0, and each level is locked on its own.
    return levels.at(level)->LockRect(out, r, flags);
  }
  HRESULT UnlockRect(UINT level) override { return levels.at(level)->UnlockRect(); }
  D3DFORMAT format;
  D3DPOOL pool;
  std::vector<MemSurface*> levels;
};

// Unchecked downcasts: they hold only for surfaces and textures that came from this fake device.
inline MemSurface* Mem(IDirect3DSurface9* s) { return static_cast<MemSurface*>(s); }
inline MemTexture* Mem(IDirect3DTexture9* t) { return static_cast<MemTexture*>(t); }

struct RecSwapChain : Counted<IDirect3DSwapChain9> {
  HRESULT Present(const RECT* s, const RECT* d, HWND, const void*, DWORD) override {
    auto text = [](const RECT* r) {
      return r == nullptr ? std::string("null")
                          : std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
                                std::to_string(r->bottom);
    };
    // A whole-window present to a 320x240 rectangle reads "Present null 0,0,320,240".
    g_recorder->Log("Present " + text(s) + " " + text(d));
    return g_recorder->Fails("Present") ? E_FAIL : S_OK;
  }
};

struct RecDevice : Counted<IDirect3DDevice9Ex> {
  // The size is fixed, since the presentation parameters given to CreateDevice are ignored. The
  // back buffer counts in live beside the device.
  RecDevice() { backBuffer = new MemSurface(320, 240, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, "back"); }
  ~RecDevice() override { backBuffer->Release(); }
  Recorder& R() { return *g_recorder; }
  HRESULT Result(const char* call) { return R().Fails(call) ? E_FAIL : S_OK; }
  HRESULT TestCooperativeLevel() override { return Result("TestCooperativeLevel"); }
  HRESULT SetRenderState(DWORD state, DWORD value) override {
    R().Log("SetRenderState " + std::to_string(state) + " " + std::to_string(value));
    return S_OK;
  }
  // Only logs; no pixels change, unlike ColorFill.
  HRESULT Clear(DWORD count, const void*, DWORD flags, DWORD colour, float, DWORD) override {
    R().Log("Clear " + std::to_string(count) + " " + std::to_string(flags) + " " + std::to_string(colour));
    return S_OK;
  }
  // Leaves no log entry and ignores failing; only the swap chain's Present does both.
  HRESULT Present(const RECT*, const RECT*, HWND, const void*) override { return S_OK; }
  // Makes a new object on each call, so a caller that forgets to release one shows up in live.
  HRESULT GetSwapChain(UINT, IDirect3DSwapChain9** out) override {
    *out = new RecSwapChain;
    return S_OK;
  }
  HRESULT SetMaximumFrameLatency(UINT) override { return S_OK; }
  HRESULT BeginScene() override {
    R().Log("BeginScene");
    return S_OK;
  }
  HRESULT EndScene() override {
    R().Log("EndScene");
    return S_OK;
  }
  HRESULT ColorFill(IDirect3DSurface9* s, const RECT* r, D3DCOLOR colour) override {
    R().Log("ColorFill " + Mem(s)->name + " " + std::to_string(colour));
    MemSurface* m = Mem(s);
    const RECT all{0, 0, LONG(m->width), LONG(m->height)};
    if (r == nullptr) r = &all;
    const int bpp = BytesPerPixel(m->format);
    for (LONG y = r->top; y < r->bottom; ++y)
      for (LONG x = r->left; x < r->right; ++x) std::memcpy(m->At(x, y), &colour, size_t(std::min(bpp, 4)));
    return S_OK;
  }
  HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT f, D3DPOOL pool, IDirect3DTexture9** out,
                        HANDLE*) override {
    R().Log("CreateTexture " + std::to_string(w) + "x" + std::to_string(h) + " l" + std::to_string(levels) + " u" +
            std::to_string(usage) + " f" + std::to_string(f) + " p" + std::to_string(pool));
    if (R().Fails("CreateTexture")) return E_FAIL;
    *out = new MemTexture(w, h, levels, usage, f, pool);
    return S_OK;
  }
  HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, DWORD, BOOL, IDirect3DSurface9** out,
                                    HANDLE*) override {
    R().Log("CreateDepthStencilSurface " + std::to_string(w) + "x" + std::to_string(h) + " ms" + std::to_string(ms));
    if (R().Fails("CreateDepthStencilSurface")) return E_FAIL;
    *out = new MemSurface(w, h, f, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, "depth");
    return S_OK;
  }
  HRESULT CreateRenderTarget(UINT w, UINT h, D3DFORMAT f, D3DMULTISAMPLE_TYPE ms, DWORD, BOOL, IDirect3DSurface9** out,
                             HANDLE*) override {
    R().Log("CreateRenderTarget " + std::to_string(w) + "x" + std::to_string(h) + " ms" + std::to_string(ms));
    if (R().Fails("CreateRenderTarget")) return E_FAIL;
    *out = new MemSurface(w, h, f, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, "rt");
    return S_OK;
  }
  HRESULT CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT f, D3DPOOL pool, IDirect3DSurface9** out, HANDLE*) override {
    R().Log("CreateOffscreenPlainSurface " + std::to_string(w) + "x" + std::to_string(h) + " f" + std::to_string(f));
    if (R().Fails("CreateOffscreenPlainSurface")) return E_FAIL;
    *out = new MemSurface(w, h, f, pool, 0, "plain");
    return S_OK;
  }
  // Shader creation fails whatever the test sets, and the out pointer is left unwritten.
  HRESULT CreateVertexShader(const DWORD*, IDirect3DVertexShader9**) override { return E_FAIL; }
  HRESULT CreatePixelShader(const DWORD*, IDirect3DPixelShader9**) override { return E_FAIL; }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* vertices, UINT stride) override {
    R().Log("DrawPrimitiveUP " + std::to_string(type) + " " + std::to_string(count) + " " + std::to_string(stride));
    const auto* p = static_cast<const uint8_t*>(vertices);
    // A strip or fan of count triangles has count + 2 vertices: 2 triangles with a stride of 24
    // keep 96 bytes. They are copied because the caller's memory need not last past the call.
    R().draws.emplace_back(p, p + (count + 2) * stride);
    return S_OK;
  }
  HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) override {
    // The caller gets a reference of its own, apart from the one the device drops in its
    // destructor.
    backBuffer->AddRef();
    *out = backBuffer;
    return S_OK;
  }
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
    *caps = D3DCAPS9{};
    // Read at the time of the call, so a test can change the shader versions beforehand.
    // Capabilities not filled in here stay zero, that is, absent.
    caps->VertexShaderVersion = R().vertexShader;
    caps->PixelShaderVersion = R().pixelShader;
    caps->MaxTextureWidth = caps->MaxTextureHeight = 4096;
    caps->MaxTextureBlendStages = 8;
    caps->NumSimultaneousRTs = 4;
    caps->StretchRectFilterCaps = D3DPTFILTERCAPS_MAGFLINEAR;
    return S_OK;
  }
  HRESULT GetRenderTargetData(IDirect3DSurface9* from, IDirect3DSurface9* to) override {
    R().Log("GetRenderTargetData");
    // Replaces the whole buffer, padding and guard row included, so both surfaces must agree in
    // size, format and pitch.
    Mem(to)->bytes = Mem(from)->bytes;
    return S_OK;
  }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* s) override {
    R().Log(std::string("SetDepthStencilSurface ") + (s != nullptr ? Mem(s)->name : "null"));
    return S_OK;
  }
  HRESULT SetFVF(DWORD fvf) override {
    R().lastFvf = fvf;
    return S_OK;
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9*) override { return S_OK; }
  HRESULT SetVertexShader(IDirect3DVertexShader9*) override { return S_OK; }
  HRESULT SetVertexShaderConstantF(UINT first, const float* v, UINT n) override {
    std::vector<float> call{float(first), float(n)};
    // A register is four floats, so n registers take 4 * n values.
    call.insert(call.end(), v, v + 4 * n);
    R().vertexF.push_back(call);
    return S_OK;
  }
  HRESULT SetPixelShaderConstantF(UINT first, const float* v, UINT n) override {
    std::vector<float> call{float(first), float(n)};
    call.insert(call.end(), v, v + 4 * n);
    R().pixelF.push_back(call);
    return S_OK;
  }
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* s) override {
    R().Log("SetRenderTarget " + std::to_string(index) + " " + (s != nullptr ? Mem(s)->name : "null"));
    return S_OK;
  }
  HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return S_OK; }
  HRESULT SetScissorRect(const RECT*) override { return S_OK; }
  HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return S_OK; }
  HRESULT SetIndices(IDirect3DIndexBuffer9*) override { return S_OK; }
  HRESULT SetTexture(DWORD, IDirect3DBaseTexture9*) override { return S_OK; }
  HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return S_OK; }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* m) override {
    if (type == D3DTS_PROJECTION) R().projection = *m;
    return S_OK;
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return S_OK; }
  HRESULT SetViewport(const D3DVIEWPORT9* v) override {
    R().Log("SetViewport " + std::to_string(v->X) + "," + std::to_string(v->Y) + "," + std::to_string(v->Width) + "," +
            std::to_string(v->Height));
    return S_OK;
  }
  // Copies between surfaces of one format, without scaling.
  HRESULT StretchRect(IDirect3DSurface9* from, const RECT* fr, IDirect3DSurface9* to, const RECT* tr,
                      D3DTEXTUREFILTERTYPE filter) override {
    R().Log("StretchRect " + Mem(from)->name + " " + Mem(to)->name + " " + std::to_string(filter));
    if (R().Fails("StretchRect")) return E_FAIL;
    // Only the corner of the target rectangle counts; the copy keeps the source rectangle's size.
    CopyRect(Mem(from), fr, Mem(to), tr != nullptr ? POINT{tr->left, tr->top} : POINT{0, 0});
    return S_OK;
  }
  HRESULT UpdateSurface(IDirect3DSurface9* from, const RECT* fr, IDirect3DSurface9* to, const POINT* at) override {
    R().Log("UpdateSurface " + Mem(from)->name + " " + Mem(to)->name);
    if (R().Fails("UpdateSurface")) return E_FAIL;
    CopyRect(Mem(from), fr, Mem(to), at != nullptr ? *at : POINT{0, 0});
    return S_OK;
  }
  HRESULT UpdateTexture(IDirect3DBaseTexture9* from, IDirect3DBaseTexture9* to) override {
    R().Log("UpdateTexture");
    if (R().Fails("UpdateTexture")) return E_FAIL;
    auto* a = static_cast<MemTexture*>(static_cast<IDirect3DTexture9*>(from));
    auto* b = static_cast<MemTexture*>(static_cast<IDirect3DTexture9*>(to));
    // Pairs levels by index and stops at the shorter chain; levels beyond it keep their pixels.
    for (size_t l = 0; l < a->levels.size() && l < b->levels.size(); ++l) CopyRect(a->levels[l], nullptr, b->levels[l], POINT{0, 0});
    return S_OK;
  }
  static void CopyRect(MemSurface* from, const RECT* fr, MemSurface* to, POINT at) {
    const RECT all{0, 0, LONG(from->width), LONG(from->height)};
    if (fr == nullptr) fr = &all;
    // A mismatch is reported but does not stop the copy, which goes on with the source's bytes per
    // pixel.
    EXPECT_EQ(from->format, to->format) << from->name << " -> " << to->name;
    const int bpp = BytesPerPixel(from->format);
    for (LONG y = fr->top; y < fr->bottom; ++y) {
      // Moves the row from source to target: with fr->top 8 and at.y 2, row 8 lands on row 2. Rows
      // outside the target are skipped.
      const LONG ty = at.y + y - fr->top;
      if (ty < 0 || ty >= LONG(to->height)) continue;
      // Trims at the target's right edge: 16 pixels placed at x 60 in a 64-wide target copy 4. The
      // left edge and the source rectangle are not clipped, so both must already be in range.
      const LONG w = std::min<LONG>(fr->right - fr->left, LONG(to->width) - at.x);
      if (w > 0) std::memcpy(to->At(at.x, ty), from->At(fr->left, y), size_t(w) * bpp);
    }
  }
  MemSurface* backBuffer;
};

struct RecD3D : Counted<IDirect3D9Ex> {
  UINT GetAdapterModeCount(UINT, D3DFORMAT) override { return 0; }
  HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* mode) override {
    *mode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
    return S_OK;
  }
  HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE, DWORD* levels) override {
    // Accepts whichever multisample type is asked about, with one quality level.
    if (levels != nullptr) *levels = 1;
    return S_OK;
  }
  HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* caps) override {
    *caps = D3DCAPS9{};
    // Only the shader versions are filled in here; texture limits are reported by the device's own
    // GetDeviceCaps.
    caps->VertexShaderVersion = g_recorder->vertexShader;
    caps->PixelShaderVersion = g_recorder->pixelShader;
    return S_OK;
  }
  // The window and parameters are ignored, and the new device's single reference goes to the
  // caller.
  HRESULT CreateDevice(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, IDirect3DDevice9** out) override {
    *out = new RecDevice;
    return S_OK;
  }
  HRESULT CreateDeviceEx(UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*, D3DDISPLAYMODEEX*, IDirect3DDevice9Ex** out) override {
    *out = new RecDevice;
    return S_OK;
  }
};

inline HRESULT RecCreateEx(UINT, IDirect3D9Ex** out) {
  *out = new RecD3D;
  return S_OK;
}

// Brings the wrapper layer up on the recording module (a plain Direct3D 9 object unless ex).
inline void StartRecordingDevice(Recorder* recorder) {
  // Has to come first: creating the Direct3D object already counts itself in the recorder.
  g_recorder = recorder;
  // Registered before the load below, so that the load finds this module. It exports only the Ex
  // entry point.
  Win32Loader_AddModule("d3d9.dll", {{"Direct3DCreate9Ex", reinterpret_cast<FARPROC>(&RecCreateEx)}});
  // A failed ASSERT returns from this helper only, so the calling test runs on unless it checks
  // HasFatalFailure.
  ASSERT_EQ(DxApi_LoadD3D9Dll(), 0);
  ASSERT_EQ(DxApi_Direct3DCreate9(), 0);
  ASSERT_EQ(DxApi_CreateD3D9Device(), 0);
  // Drops what start-up logged, so counts cover the test's own calls. The live count is kept, as
  // the device still exists.
  recorder->log.clear();
}

// Takes things down in the reverse order of the start. The recorder must survive until this
// returns, because the releases still lower live, which a test can compare with 0 afterwards.
inline void StopRecordingDevice() {
  DxApi_ReleaseD3D9Device();
  DxApi_ReleaseDirect3D9();
  DxApi_UnloadD3D9Library();
  Win32Loader_ResetTestSettings();
}

// Valid only while the device made by StartRecordingDevice is up; the cast relies on it being a
// RecDevice.
inline RecDevice* Device() { return static_cast<RecDevice*>(DxApi_GetD3D9Device()); }

}  // namespace ZeRad::testing_d3d9
