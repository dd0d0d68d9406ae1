// The Direct3D 9 stand-in's objects: the Direct3D object, the device with its OpenGL context,
// surfaces, textures (plain, cube, volume), vertex and index buffers, declarations and shaders.
// Shared by the d3d9_*.cpp files; nothing outside platform/d3d sees these classes.
//
// Pixels of every image live in OpenGL (default and managed pool) or in memory only (system
// memory and scratch pool). Rows are stored top row first in both, as Direct3D 9 has them, so
// drawing flips y once in the vertex stage and presenting flips it back.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "platform/gl/gl_context.h"

namespace ZeRad {

// ---- formats ----

struct D9_FORMAT {
  D3DFORMAT format;
  GLenum internalFormat;
  GLenum glFormat;
  GLenum type;
  UINT bytes;  // per texel, or per 4 x 4 block
  bool block;
  bool depth;
  bool stencil;
  std::array<GLint, 4> swizzle;  // what sampling reads for r, g, b, a
  bool needsS3tc;
};

// The entry of a format, null when the stand-in has none.
const D9_FORMAT* D9Format_Find(D3DFORMAT format);
// Bytes of one row of texels (or of 4 x 4 blocks), the rows of a height, and the pitch a lock
// reports (the row rounded up, so callers must honour it).
UINT D9Format_RowBytes(const D9_FORMAT& f, UINT width);
UINT D9Format_Rows(const D9_FORMAT& f, UINT height);
UINT D9Format_Pitch(const D9_FORMAT& f, UINT width);

// ---- the shared OpenGL context ----

// Owned jointly by a device and every object it made, so that an object outliving its device
// can still free its OpenGL names.
struct D9Core {
  GL_CONTEXT gl{};
  GLuint readFramebuffer = 0, drawFramebuffer = 0;
  // The thread that made the device. The device has no lock and its context is current on that
  // thread alone: a call from another thread is refused rather than taking the context away.
  std::thread::id owner = std::this_thread::get_id();
  ~D9Core();
  bool OnOwnerThread() const { return std::this_thread::get_id() == owner; }
  // Makes this context current when another one is (a device made after a lost one, whose
  // objects are still being let go); false, changing nothing, on any thread but the owner's.
  bool Use();
};

// Makes a core's context current for an object's last OpenGL calls and puts back the one that
// was current, so that letting go of a lost device's objects leaves a newer device's context
// in place.
class D9ContextScope {
 public:
  explicit D9ContextScope(D9Core* core);
  ~D9ContextScope();
  D9ContextScope(const D9ContextScope&) = delete;
  D9ContextScope& operator=(const D9ContextScope&) = delete;

 private:
  SDL_GLContext previous_ = nullptr;
  SDL_Window* previousWindow_ = nullptr;
  bool switched_ = false;
};

class D9Device;

#define PLAVO_D9_REFCOUNT                    \
  ULONG AddRef() override { return refs_.Add(); } \
  ULONG Release() override {                 \
    const ULONG left = refs_.Sub();          \
    if (left == 0) delete this;              \
    return left;                             \
  }

// ---- surfaces and volumes ----

// One image: a level (of a cube face) of a texture, or a surface of its own (render target,
// depth-stencil, plain, back buffer). A level's reference count is its texture's.
class D9Surface final : public IDirect3DSurface9 {
 public:
  ~D9Surface();
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetContainer(REFIID riid, void** container) override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  // Reads a rectangle into rows of `pitch` bytes; writes one from such rows (OpenGL or memory).
  void Read(const RECT& r, uint8_t* out, UINT pitch);
  void Write(const RECT& r, const uint8_t* in, UINT pitch);
  // Attaches the image to the bound framebuffer `target` (colour 0, or its depth attachment).
  void Attach(GLenum target, GLenum attachment) const;
  GLenum AttachmentPoint() const;
  bool InMemory() const { return texture == 0 && renderbuffer == 0; }
  // A level of a managed or dynamic texture keeps a copy in memory, so that its locks need no
  // read-back; Refresh takes it again from OpenGL after a draw or copy into the level.
  bool Shadowed() const { return texture != 0 && !memory.empty(); }
  void Refresh();
  RECT Whole() const { return RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)}; }
  // A rectangle inside the surface (null: whole); false when it is not.
  bool Clip(const RECT* r, RECT* out) const;

  std::shared_ptr<D9Core> core;
  IUnknown* container = nullptr;  // the texture of a level, null for a surface of its own
  const D9_FORMAT* format = nullptr;
  D3DSURFACE_DESC desc{};
  UINT width = 0, height = 0;
  GLuint texture = 0;  // the OpenGL texture holding it (shared with the container)
  GLenum target = 0;  // GL_TEXTURE_2D or a cube face
  GLint level = 0;
  GLuint renderbuffer = 0;  // multisampled surfaces
  bool ownsTexture = false;
  bool lockable = false;
  std::vector<uint8_t> memory;  // system-memory contents or the shadow copy (pitch rows)
  UINT pitch = 0;
  // The open lock: its rows, rectangle and flags.
  bool locked = false;
  std::vector<uint8_t> lockMemory;
  RECT lockRect{};
  DWORD lockFlags = 0;

 private:
  RefCount refs_;
};

class D9Volume final : public IDirect3DVolume9 {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return container->AddRef(); }
  ULONG Release() override { return container->Release(); }
  HRESULT GetDesc(D3DVOLUME_DESC* desc) override;
  HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox() override;

  IUnknown* container = nullptr;
  class D9VolumeTexture* owner = nullptr;
  UINT level = 0;
  UINT width = 0, height = 0, depth = 0;
  UINT rowPitch = 0, slicePitch = 0;
  std::vector<uint8_t> memory;  // the level's contents, always kept
  bool locked = false;
  D3DBOX lockBox{};
  DWORD lockFlags = 0;
};

// ---- textures ----

// Uploads and read-backs bind textures on a unit of their own, so that the units the draws
// use keep what they have bound.
inline constexpr GLenum kD9TransferUnit = 31;
void D9_BindForTransfer(GLenum target, GLuint texture);
uint64_t D9_NextTextureSerial();

// What the three texture kinds share: the OpenGL texture, its format and levels.
struct D9TextureStore {
  std::shared_ptr<D9Core> core;
  const D9_FORMAT* format = nullptr;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  DWORD usage = 0;
  UINT levels = 1;
  GLuint name = 0;  // 0 in system memory
  GLenum target = GL_TEXTURE_2D;
  uint64_t serial = 0;  // tells textures apart where OpenGL may reuse a name

  void Create(GLenum glTarget, UINT width, UINT height, UINT depth);
  ~D9TextureStore();
};

class D9Texture final : public IDirect3DTexture9 {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  PLAVO_D9_REFCOUNT
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return store.levels; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  HRESULT AddDirtyRect(const RECT*) override { return S_OK; }

  D9TextureStore store;
  std::vector<std::unique_ptr<D9Surface>> surfaces;  // by level

 private:
  RefCount refs_;
};

class D9CubeTexture final : public IDirect3DCubeTexture9 {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  PLAVO_D9_REFCOUNT
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  DWORD GetLevelCount() override { return store.levels; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                   DWORD flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return S_OK; }

  D9Surface* Surface(UINT face, UINT level) const {
    return face < 6 && level < store.levels ? surfaces[face * store.levels + level].get() : nullptr;
  }
  D9TextureStore store;
  std::vector<std::unique_ptr<D9Surface>> surfaces;  // face-major

 private:
  RefCount refs_;
};

class D9VolumeTexture final : public IDirect3DVolumeTexture9 {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  PLAVO_D9_REFCOUNT
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  DWORD GetLevelCount() override { return store.levels; }
  HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
  HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) override;
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox(UINT level) override;
  HRESULT AddDirtyBox(const D3DBOX*) override { return S_OK; }

  // Moves a level's memory into OpenGL.
  void Upload(UINT level);
  D9TextureStore store;
  std::vector<std::unique_ptr<D9Volume>> volumes;

 private:
  RefCount refs_;
};

// The texture store behind any of the three kinds (null for a foreign object).
D9TextureStore* D9_Store(IDirect3DBaseTexture9* texture);
// The level surfaces of one face of a texture.
void D9_MakeLevels(IUnknown* container, D9TextureStore& store, UINT width, UINT height, GLenum faceTarget,
                   std::vector<std::unique_ptr<D9Surface>>* out);
inline bool D9_MemoryPool(D3DPOOL pool) { return pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH; }

// ---- buffers ----

class D9Buffer {
 public:
  ~D9Buffer();
  HRESULT DoLock(UINT offset, UINT size, void** data, DWORD flags);
  HRESULT DoUnlock();
  // Moves the memory copy into OpenGL when it changed; the OpenGL buffer's name.
  GLuint Sync();

  std::shared_ptr<D9Core> core;
  std::vector<uint8_t> memory;
  GLuint name = 0;
  GLenum glTarget = GL_ARRAY_BUFFER;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  bool dirty = true;
  int locks = 0;
};

class D9VertexBuffer final : public IDirect3DVertexBuffer9, public D9Buffer {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  PLAVO_D9_REFCOUNT
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    return DoLock(offset, size, data, flags);
  }
  HRESULT Unlock() override { return DoUnlock(); }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  DWORD fvf = 0;

 private:
  RefCount refs_;
};

class D9IndexBuffer final : public IDirect3DIndexBuffer9, public D9Buffer {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  PLAVO_D9_REFCOUNT
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    return DoLock(offset, size, data, flags);
  }
  HRESULT Unlock() override { return DoUnlock(); }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  D3DFORMAT format = D3DFMT_INDEX16;

 private:
  RefCount refs_;
};

// ---- vertex input and shaders ----

// One vertex input: the name a shader reads it by and where it lies in its stream.
struct D9_INPUT {
  std::string name;  // "POSITION0", "COLOR0", "TEXCOORD3"...
  UINT stream = 0;
  UINT offset = 0;
  GLint size = 4;  // components, GL_BGRA for D3DCOLOR
  GLenum type = GL_FLOAT;
  GLboolean normalized = GL_FALSE;
};

class D9VertexDeclaration final : public IDirect3DVertexDeclaration9 {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  PLAVO_D9_REFCOUNT
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
  std::vector<D3DVERTEXELEMENT9> elements;  // with the end marker
  std::vector<D9_INPUT> inputs;

 private:
  RefCount refs_;
};

// The inputs of an FVF code (stream 0) and its vertex size in bytes.
std::vector<D9_INPUT> D9_FvfInputs(DWORD fvf, UINT* stride);
UINT D9_FvfStride(DWORD fvf);

class D9Shader final : public IDirect3DVertexShader9, public IDirect3DPixelShader9 {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override;
  PLAVO_D9_REFCOUNT
  HRESULT GetFunction(void* data, UINT* size) override;

  ~D9Shader();
  std::shared_ptr<D9Core> core;
  bool pixel = false;
  uint64_t serial = 0;  // tells shaders apart in the program cache
  std::vector<uint8_t> code;  // the package as given
  GLuint shader = 0;  // the compiled stage, colour varyings smooth
  // The same stage with PLAVO_SHADE standing for `flat` (made on first flat-shaded use), or the
  // smooth one again when the package does not use the macro; 0 when the flat form does not
  // compile, which is tried once.
  GLuint flatShader = 0;
  bool flatTried = false;
  std::string source;  // the package's GLSL, kept for the flat form

 private:
  RefCount refs_;
};

// ---- the swap chain and the device ----

class D9SwapChain final : public IDirect3DSwapChain9 {
 public:
  explicit D9SwapChain(D9Device* device) : device_(device) {}
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion,
                  DWORD flags) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;

 private:
  D9Device* device_;
};

// Makes the Direct3D object of "d3d9.dll" (the extended one when ex is set).
IDirect3D9Ex* D9_CreateObject();

// The display mode the stand-in reports: the desktop of the first display (X8R8G8B8), or
// 640 x 480 at 60 Hz without one.
D3DDISPLAYMODE D9_DesktopMode();

// A linked program with where its inputs and uniforms are, and which state it last got.
struct D9_PROGRAM {
  GLuint name = 0;
  std::map<std::string, GLint> attributes;
  std::map<std::string, GLint> uniforms;
  std::array<uint64_t, 8> uploaded{};  // the device's state versions last uploaded, by group
  GLint Uniform(const char* uniform);
};

// The test hook of a lost device (D3D9StandIn_LoseDevices) reaches every live device.
class D9Device final : public IDirect3DDevice9Ex {
 public:
  D9Device();
  ~D9Device();
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return refs_.Add(); }
  ULONG Release() override;

  // Made on the video thread; -1 with the reason when OpenGL is not there.
  int Start(HWND focus, DWORD behaviour, const D3DPRESENT_PARAMETERS& parameters, std::string* why);

  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override { return 512u << 20; }
  HRESULT EvictManagedResources() override { return S_OK; }
  HRESULT GetDirect3D(IDirect3D9** object) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
  UINT GetNumberOfSwapChains() override { return 1; }
  HRESULT Present(const RECT* source, const RECT* destination, HWND window, const void* dirtyRegion) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT SetDialogBoxMode(BOOL) override { return S_OK; }

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DVolumeTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             HANDLE* sharedHandle) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality,
                             BOOL lockable, IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                    DWORD quality, BOOL discard, IDirect3DSurface9** surface,
                                    HANDLE* sharedHandle) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) override;

  HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                        const POINT* destinationPoint) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination) override;
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                      const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) override;

  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const void* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE state, DWORD* value) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;

  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT vertexCount,
                               UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                 const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                 UINT stride) override;

  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                  IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** buffer) override;

  HRESULT CreateVertexShader(const DWORD* code, IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShaderConstantF(UINT first, const float* data, UINT count) override;
  HRESULT SetVertexShaderConstantI(UINT first, const int* data, UINT count) override;
  HRESULT SetVertexShaderConstantB(UINT first, const BOOL* data, UINT count) override;
  HRESULT CreatePixelShader(const DWORD* code, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShaderConstantF(UINT first, const float* data, UINT count) override;
  HRESULT SetPixelShaderConstantI(UINT first, const int* data, UINT count) override;
  HRESULT SetPixelShaderConstantB(UINT first, const BOOL* data, UINT count) override;

  HRESULT SetMaximumFrameLatency(UINT frames) override;
  HRESULT GetMaximumFrameLatency(UINT* frames) override;
  HRESULT CheckDeviceState(HWND) override { return lost_; }

  // Presenting, for the swap chain too.
  HRESULT PresentFrame(const RECT* source, const RECT* destination, HWND window);
  HRESULT Lost() const { return lost_; }
  void Lose(HRESULT answer) { lost_ = answer; }
  D9Surface* BackBuffer() const { return backBuffer_; }
  const D3DPRESENT_PARAMETERS& Parameters() const { return parameters_; }
  const std::shared_ptr<D9Core>& Core() const { return core_; }
  // The draw framebuffer with a surface as its only colour target.
  void BindDrawSurface(D9Surface* surface);

  // ---- state (read by the draw code) ----
  enum StateGroup { kGroupVsConstants, kGroupPsConstants, kGroupTransforms, kGroupLighting, kGroupFog,
                    kGroupStages, kGroupViewport, kGroupCount };
  static constexpr int kSamplers = 20;  // 16 pixel samplers, then the 4 vertex samplers
  struct Stream {
    D9VertexBuffer* buffer = nullptr;
    UINT offset = 0, stride = 0;
  };
  struct LightSlot {
    D3DLIGHT9 light{};
    bool enabled = false;
  };

 private:
  HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* upVertices, UINT upStride,
               const void* upIndices, D3DFORMAT upIndexFormat, UINT startVertex, INT baseVertex,
               UINT startIndex, UINT vertexCount);
  void ApplyRasterState();
  void ApplySamplers(D9_PROGRAM& program);
  void UploadUniforms(D9_PROGRAM& program);
  D9_PROGRAM* Program(const std::vector<D9_INPUT>& inputs);
  // The fixed-function stages for the current state: the compiled shader and its serial.
  std::pair<GLuint, uint64_t> FixedVertexShader(const std::vector<D9_INPUT>& inputs);
  std::pair<GLuint, uint64_t> FixedPixelShader();
  std::pair<GLuint, uint64_t> Compiled(GLenum stage, const std::string& source);
  // A package's stage with the shading qualifier given; 0 when it does not compile.
  GLuint CompilePackage(bool pixel, const std::string& source, bool flat);
  // A package's compiled stage for the current shade mode, and its key in the program cache
  // (twice the serial, plus one for a flat form of its own).
  std::pair<GLuint, uint64_t> PackageStage(D9Shader* shader);
  HRESULT CreateShader(const DWORD* code, bool pixel, D9Shader** out);
  void ApplyFramebuffer();
  void SetDefaults();
  void ReleaseBindings();
  int SamplerIndex(DWORD sampler) const;
  void Touch(StateGroup group) { ++versions_[group]; }


  RefCount refs_;
  std::shared_ptr<D9Core> core_;
  HRESULT lost_ = S_OK;
  HWND window_ = nullptr;
  DWORD behaviour_ = 0;
  D3DPRESENT_PARAMETERS parameters_{};
  D9SwapChain swapChain_{this};
  D9Surface* backBuffer_ = nullptr;
  D9Surface* autoDepth_ = nullptr;
  UINT frameLatency_ = 3;
  bool inScene_ = false;

  std::array<DWORD, kD3dRenderStateCount> renderStates_{};
  std::array<std::array<DWORD, kD3dTextureStageStateCount>, kD3dTextureStageCount> stageStates_{};
  std::array<std::array<DWORD, kD3dSamplerStateCount>, kSamplers> samplerStates_{};
  std::array<IDirect3DBaseTexture9*, kSamplers> textures_{};
  std::array<bool, kSamplers> samplerDirty_{};
  D3DMATRIX world_{}, view_{}, projection_{};
  std::array<D3DMATRIX, 8> textureMatrices_{};
  D3DVIEWPORT9 viewport_{};
  RECT scissor_{};
  D3DMATERIAL9 material_{};
  std::map<DWORD, LightSlot> lights_;
  DWORD fvf_ = 0;
  D9VertexDeclaration* declaration_ = nullptr;
  std::array<Stream, 4> streams_{};
  D9IndexBuffer* indices_ = nullptr;
  D9Shader* vertexShader_ = nullptr;
  D9Shader* pixelShader_ = nullptr;
  std::vector<float> vsF_, psF_;
  std::vector<int> vsI_, psI_, vsB_, psB_;
  std::array<D9Surface*, 4> renderTargets_{};
  D9Surface* depthStencil_ = nullptr;

  std::array<uint64_t, kGroupCount> versions_{};
  GLuint vertexArray_ = 0, streamBuffer_ = 0, streamIndexBuffer_ = 0;
  std::array<GLuint, kSamplers> samplers_{};
  std::array<uint64_t, kSamplers> boundSerials_{};  // the texture bound on each unit, 0 none
  std::array<GLenum, kSamplers> boundTargets_{};
  std::map<std::string, std::pair<GLuint, uint64_t>> fixedShaders_;  // by source
  std::map<DWORD, std::vector<D9_INPUT>> fvfInputs_;  // the inputs of each FVF code drawn with
  std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<D9_PROGRAM>> programs_;
  bool programValid_ = false;  // the last program still fits the state (cleared by any change)
  D9_PROGRAM* lastProgram_ = nullptr;
  uint64_t nextSerial_ = 1;
  uint32_t enabledAttributes_ = 0;
  // Lines take their own shift (see kLineShiftX in the draw file).
  bool lineShift_ = false;
  GLuint framebuffer_ = 0;  // the render targets and the depth surface
  bool framebufferDirty_ = true;
};

}  // namespace ZeRad
