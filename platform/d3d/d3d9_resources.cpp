// The Direct3D 9 stand-in's resources: surfaces and their locks, the three texture kinds over
// OpenGL textures (or memory in the system-memory pool), vertex and index buffers with a memory
// copy, vertex declarations and the FVF inputs, and shader objects.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/d3d/d3d9_objects.h"

namespace ZeRad {

namespace {

// Shared body of the QueryInterface methods of the classes that expose one interface chain. The
// out pointer is cleared before matching, so a refused request leaves null behind. IID_IUnknown is
// accepted in addition to ids, and a match takes one reference through the object's own AddRef,
// which for a texture level lands on its texture.
template <class T>
HRESULT Answer(T* self, REFIID riid, void** object, std::initializer_list<IID> ids) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (riid == IID_IUnknown) *object = self;
  for (const IID& id : ids)
    if (riid == id) *object = self;
  if (*object == nullptr) return E_NOINTERFACE;
  self->AddRef();
  return S_OK;
}

// How many of the next surface and buffer locks fail (D3D9StandIn_FailLocks).
std::atomic<int> g_failingSurfaceLocks{0};
std::atomic<int> g_failingBufferLocks{0};

// Uses up one pending failure if there is one. A failed compare_exchange_weak reloads left, so the
// loop tests the fresh count and the counter cannot drop below zero. With a count of 2, the next
// two calls return true and the third returns false.
bool TakeFailure(std::atomic<int>& failing) {
  int left = failing.load();
  while (left > 0) {
    if (failing.compare_exchange_weak(left, left - 1)) return true;
  }
  return false;
}

}  // namespace

// Replaces both counts rather than adding to them, and negative arguments become 0. The surface
// count is used up by D9Surface::LockRect and the buffer count by D9Buffer::DoLock. Volume locks
// consult neither.
void D3D9StandIn_FailLocks(int surfaceLocks, int bufferLocks) {
  g_failingSurfaceLocks = std::max(0, surfaceLocks);
  g_failingBufferLocks = std::max(0, bufferLocks);
}

// Binds on the unit set aside for transfers, so the bindings on the other units stay as they were.
// The active unit is left at the transfer unit, so later code that binds elsewhere must select its
// own unit first.
void D9_BindForTransfer(GLenum target, GLuint texture) {
  glActiveTexture(GL_TEXTURE0 + kD9TransferUnit);
  glBindTexture(target, texture);
}

// Counts from 1, so 0 is not handed out and can stand for a store without an OpenGL texture.
// Unlike OpenGL names, which can be reused after deletion, a serial tells an old texture from a
// new one.
uint64_t D9_NextTextureSerial() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

// Makes the device's context current and leaves it so, unlike D9ContextScope, which puts the
// earlier one back. On a foreign thread it returns false and touches nothing.
bool D9Core::Use() {
  if (!OnOwnerThread()) return false;
  if (gl.context != nullptr && SDL_GL_GetCurrentContext() != gl.context) GlContext_MakeCurrent(&gl, nullptr);
  return true;
}

// Borrows the core's context for the length of a scope, so that a destructor can delete OpenGL
// objects without changing what its caller has current. With no core, no context or the right one
// already current, switched_ keeps its initial value and the destructor has nothing to restore.
D9ContextScope::D9ContextScope(D9Core* core) {
  if (core == nullptr || core->gl.context == nullptr) return;
  previous_ = SDL_GL_GetCurrentContext();
  if (previous_ == core->gl.context) return;
  // The window has to be fetched before the switch, because SDL needs the matching window and
  // context together to restore them.
  previousWindow_ = SDL_GL_GetCurrentWindow();
  GlContext_MakeCurrent(&core->gl, nullptr);
  switched_ = true;
}

// If no context was current before the switch, the core's context simply stays current.
D9ContextScope::~D9ContextScope() {
  if (switched_ && previous_ != nullptr) SDL_GL_MakeCurrent(previousWindow_, previous_);
}

D9Core::~D9Core() {
  if (gl.context == nullptr) return;
  SDL_GLContext previous = SDL_GL_GetCurrentContext();
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  // The framebuffers belong to this context, so it must be current while they are deleted and
  // before it is destroyed.
  GlContext_MakeCurrent(&gl, nullptr);
  if (readFramebuffer != 0) glDeleteFramebuffers(1, &readFramebuffer);
  if (drawFramebuffer != 0) glDeleteFramebuffers(1, &drawFramebuffer);
  GlContext_Destroy(&gl);
  if (previous != nullptr && previous != gl.context) SDL_GL_MakeCurrent(previousWindow, previous);
}

// ---- surfaces ----

D9Surface::~D9Surface() {
  // A texture level does not own its texture name, since the store deletes it. Leaving early here
  // spares such surfaces a context switch.
  if (!(ownsTexture && texture != 0) && renderbuffer == 0) return;
  D9ContextScope scope(core.get());
  if (ownsTexture && texture != 0) glDeleteTextures(1, &texture);
  if (renderbuffer != 0) glDeleteRenderbuffers(1, &renderbuffer);
}

HRESULT D9Surface::QueryInterface(REFIID riid, void** object) {
  return Answer(this, riid, object, {IID_IDirect3DResource9, IID_IDirect3DSurface9});
}

// A surface inside a texture has no count of its own: references go to the container, so holding a
// level keeps the whole texture alive. A standalone surface counts for itself.
ULONG D9Surface::AddRef() { return container != nullptr ? container->AddRef() : refs_.Add(); }

// Deletes the object only when it is standalone. Levels are held by unique_ptr in their texture
// and go away with it, so a delete here would free them twice.
ULONG D9Surface::Release() {
  if (container != nullptr) return container->Release();
  const ULONG left = refs_.Sub();
  if (left == 0) delete this;
  return left;
}

// A standalone surface answers E_NOINTERFACE. Otherwise the container's QueryInterface checks the
// interface and takes the reference the caller must release.
HRESULT D9Surface::GetContainer(REFIID riid, void** out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (container == nullptr) return E_NOINTERFACE;
  return container->QueryInterface(riid, out);
}

HRESULT D9Surface::GetDesc(D3DSURFACE_DESC* out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = desc;
  return S_OK;
}

// Validates rather than trims: a rectangle that is empty, inverted or partly outside is refused,
// and an accepted one is returned unchanged. Right and bottom are exclusive, so on a 64 wide
// surface right may be 64 but not 65. A null rectangle means the whole surface.
bool D9Surface::Clip(const RECT* r, RECT* out) const {
  if (r == nullptr) {
    *out = Whole();
    return true;
  }
  if (r->left < 0 || r->top < 0 || r->right > static_cast<LONG>(width) ||
      r->bottom > static_cast<LONG>(height) || r->left >= r->right || r->top >= r->bottom)
    return false;
  *out = *r;
  return true;
}

// The attachment must match the format, because a combined depth and stencil image is attached to
// both points at once.
GLenum D9Surface::AttachmentPoint() const {
  if (!format->depth) return GL_COLOR_ATTACHMENT0;
  return format->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// For a cube level, target is the face, so one face is attached rather than the whole cube.
void D9Surface::Attach(GLenum fbTarget, GLenum attachment) const {
  if (renderbuffer != 0)
    glFramebufferRenderbuffer(fbTarget, attachment, GL_RENDERBUFFER, renderbuffer);
  else
    glFramebufferTexture2D(fbTarget, attachment, target, texture, level);
}

// Copies a rectangle into out, with rows outPitch bytes apart. A memory copy is used when there is
// one; otherwise block formats are fetched with the whole level and the rest go through the core's
// read framebuffer. The rectangle must already have passed Clip, as nothing is checked here.
void D9Surface::Read(const RECT& r, uint8_t* out, UINT outPitch) {
  if (core != nullptr) core->Use();
  const D9_FORMAT& f = *format;
  // Block formats are addressed in blocks of 4x4 texels, and f.bytes is then the size of one
  // block. With 8-byte blocks, left 8 and top 4 give x0 = 2 and y0 = 1, so the copy starts one
  // pitch plus 16 bytes into the memory.
  const UINT x0 = f.block ? static_cast<UINT>(r.left) / 4 : static_cast<UINT>(r.left);
  const UINT y0 = f.block ? static_cast<UINT>(r.top) / 4 : static_cast<UINT>(r.top);
  const UINT rowBytes = D9Format_RowBytes(f, static_cast<UINT>(r.right - r.left));
  const UINT rows = D9Format_Rows(f, static_cast<UINT>(r.bottom - r.top));
  const UINT unit = f.bytes;
  if (InMemory() || Shadowed()) {
    for (UINT y = 0; y < rows; ++y)
      std::memcpy(out + size_t{y} * outPitch, memory.data() + size_t{y0 + y} * pitch + size_t{x0} * unit, rowBytes);
    return;
  }
  std::vector<uint8_t> tight;
  if (f.block) {
    // The whole level, then the blocks of the rectangle.
    const UINT levelRow = D9Format_RowBytes(f, width);
    tight.resize(size_t{levelRow} * D9Format_Rows(f, height));
    // A cube face can be named when fetching an image but not when binding, so a face target is
    // bound as the whole cube map.
    D9_BindForTransfer(target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, texture);
    glGetCompressedTexImage(target, level, tight.data());
    for (UINT y = 0; y < rows; ++y)
      std::memcpy(out + size_t{y} * outPitch, tight.data() + size_t{y0 + y} * levelRow + size_t{x0} * unit, rowBytes);
    return;
  }
  // The rows are taken back out at steps of rowBytes, so this relies on a pack alignment that adds
  // no padding between rows.
  tight.resize(size_t{rowBytes} * rows);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, core->readFramebuffer);
  Attach(GL_READ_FRAMEBUFFER, AttachmentPoint());
  // The read buffer selects a colour source, so depth reads have no use for it.
  if (!f.depth) glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, f.glFormat, f.type, tight.data());
  // The read framebuffer is shared by all reads on this core, so the image is detached again. Left
  // attached, it could outlive the deletion of its texture or clash with the next surface's
  // format.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, AttachmentPoint(), GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (UINT y = 0; y < rows; ++y) std::memcpy(out + size_t{y} * outPitch, tight.data() + size_t{y} * rowBytes, rowBytes);
}

// The counterpart of Read: updates the memory copy if there is one, then the OpenGL texture. A
// surface that lives in memory ends after the first step, while a shadowed one goes through both
// so that the copy and the texture agree.
void D9Surface::Write(const RECT& r, const uint8_t* in, UINT inPitch) {
  if (core != nullptr) core->Use();
  const D9_FORMAT& f = *format;
  const UINT x0 = f.block ? static_cast<UINT>(r.left) / 4 : static_cast<UINT>(r.left);
  const UINT y0 = f.block ? static_cast<UINT>(r.top) / 4 : static_cast<UINT>(r.top);
  const UINT w = static_cast<UINT>(r.right - r.left), h = static_cast<UINT>(r.bottom - r.top);
  const UINT rowBytes = D9Format_RowBytes(f, w), rows = D9Format_Rows(f, h);
  if (InMemory() || Shadowed()) {
    uint8_t* at = memory.data() + size_t{y0} * pitch + size_t{x0} * f.bytes;
    // A lock of a shadowed level hands out the shadow itself: nothing to copy then.
    if (in != at)
      for (UINT y = 0; y < rows; ++y) std::memmove(at + size_t{y} * pitch, in + size_t{y} * inPitch, rowBytes);
    if (InMemory()) return;
  }
  if (renderbuffer != 0) return;  // multisampled: only drawn into
  // The input rows are inPitch apart and may belong to a wider surface, so they are packed
  // together before OpenGL gets them.
  std::vector<uint8_t> tight(size_t{rowBytes} * rows);
  for (UINT y = 0; y < rows; ++y) std::memcpy(tight.data() + size_t{y} * rowBytes, in + size_t{y} * inPitch, rowBytes);
  D9_BindForTransfer(target == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, texture);
  // OpenGL takes the rectangle in texels even for block formats, hence r.left and r.top here and
  // not x0 and y0.
  if (f.block)
    glCompressedTexSubImage2D(target, level, r.left, r.top, static_cast<GLsizei>(w), static_cast<GLsizei>(h),
                              f.internalFormat, static_cast<GLsizei>(tight.size()), tight.data());
  else
    glTexSubImage2D(target, level, r.left, r.top, static_cast<GLsizei>(w), static_cast<GLsizei>(h), f.glFormat,
                    f.type, tight.data());
}

// Hands out a pointer to the rectangle's top left texel or block. One lock may be open at a time,
// and only on the owner thread. Once past the first check, out is cleared, so later failures leave
// a null pointer and a zero pitch.
HRESULT D9Surface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
  if (out == nullptr || locked || (core != nullptr && !core->OnOwnerThread())) return D3DERR_INVALIDCALL;
  out->pBits = nullptr;
  out->Pitch = 0;
  // Taken before the rectangle is checked, so a lock that would have been refused anyway still
  // uses up one requested failure.
  if (TakeFailure(g_failingSurfaceLocks)) return D3DERR_INVALIDCALL;
  RECT r{};
  if (!Clip(rect, &r)) return D3DERR_INVALIDCALL;
  // A pointer cannot address the middle of a 4x4 block, so the top left corner has to fall on a
  // block boundary.
  if (format->block && ((r.left % 4) != 0 || (r.top % 4) != 0)) return D3DERR_INVALIDCALL;
  const UINT x0 = format->block ? static_cast<UINT>(r.left) / 4 : static_cast<UINT>(r.left);
  const UINT y0 = format->block ? static_cast<UINT>(r.top) / 4 : static_cast<UINT>(r.top);
  if (InMemory() || Shadowed()) {
    out->pBits = memory.data() + size_t{y0} * pitch + size_t{x0} * format->bytes;
  } else {
    if (!lockable || renderbuffer != 0) return D3DERR_INVALIDCALL;
    // The temporary memory covers just the locked rows but keeps the full surface pitch, so
    // callers see the same pitch on either path. With a pitch of 1024 and 16 rows it takes 16384
    // bytes, however narrow the rectangle is. Its first byte is the rectangle's corner, not the
    // surface's.
    lockMemory.assign(size_t{pitch} * D9Format_Rows(*format, static_cast<UINT>(r.bottom - r.top)), 0);
    // Reading back from OpenGL is slow, so a discarding lock skips it and the caller starts from
    // zeros.
    if ((flags & D3DLOCK_DISCARD) == 0) Read(r, lockMemory.data(), pitch);
    out->pBits = lockMemory.data();
  }
  out->Pitch = static_cast<INT>(pitch);
  // UnlockRect gets no arguments, so the rectangle and flags are kept for it to know what to write
  // back.
  locked = true;
  lockRect = r;
  lockFlags = flags;
  return S_OK;
}

// Ends the lock and pushes the changes to OpenGL, unless the lock was read-only. For a surface in
// memory the caller wrote straight into the storage, so there is nothing left to do.
HRESULT D9Surface::UnlockRect() {
  if (!locked || (core != nullptr && !core->OnOwnerThread())) return D3DERR_INVALIDCALL;
  locked = false;
  if (Shadowed()) {
    if ((lockFlags & D3DLOCK_READONLY) == 0) {
      const D9_FORMAT& f = *format;
      // The address is worked out exactly as in LockRect and Write. That makes the source equal to
      // the destination in Write, which then skips the copy and goes on to the upload.
      const UINT x0 = f.block ? static_cast<UINT>(lockRect.left) / 4 : static_cast<UINT>(lockRect.left);
      const UINT y0 = f.block ? static_cast<UINT>(lockRect.top) / 4 : static_cast<UINT>(lockRect.top);
      Write(lockRect, memory.data() + size_t{y0} * pitch + size_t{x0} * f.bytes, pitch);
    }
  } else if (!InMemory()) {
    if ((lockFlags & D3DLOCK_READONLY) == 0) Write(lockRect, lockMemory.data(), pitch);
    // Swapping with an empty vector gives the memory back at once, whereas clear() would keep the
    // capacity.
    std::vector<uint8_t>().swap(lockMemory);
  }
  return S_OK;
}

// Brings the shadow up to date with what the OpenGL texture holds. Surfaces without a shadow are
// left alone.
void D9Surface::Refresh() {
  if (!Shadowed()) return;
  std::vector<uint8_t> keep;
  keep.swap(memory);  // read from OpenGL, not from the stale copy
  // The size must stay that of the shadow, since Read fills it at the surface's own pitch.
  keep.assign(keep.size(), 0);
  Read(Whole(), keep.data(), pitch);
  memory.swap(keep);
}

// ---- textures ----

void D9TextureStore::Create(GLenum glTarget, UINT width, UINT height, UINT depth) {
  target = glTarget;
  if (D9_MemoryPool(pool)) return;
  core->Use();
  const D9_FORMAT& f = *format;
  glGenTextures(1, &name);
  D9_BindForTransfer(target, name);
  serial = D9_NextTextureSerial();
  glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
  // OpenGL expects a full mip chain by default and treats a shorter one as incomplete. With 3
  // levels the maximum is set to 2.
  glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels) - 1);
  if (!f.depth) {
    // The swizzle makes the channels stored in the OpenGL format appear to shaders in the order
    // the Direct3D format calls for. Depth formats keep OpenGL's default.
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_R, f.swizzle[0]);
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_G, f.swizzle[1]);
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_B, f.swizzle[2]);
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, f.swizzle[3]);
  }
  for (UINT level = 0; level < levels; ++level) {
    // Each side halves per level and stops at 1. A 16x4 texture with five levels goes 16x4, 8x2,
    // 4x1, 2x1, 1x1.
    const GLsizei w = static_cast<GLsizei>(std::max<UINT>(1, width >> level));
    const GLsizei h = static_cast<GLsizei>(std::max<UINT>(1, height >> level));
    const GLsizei d = static_cast<GLsizei>(std::max<UINT>(1, depth >> level));
    const GLint l = static_cast<GLint>(level);
    if (target == GL_TEXTURE_3D) {
      glTexImage3D(target, l, static_cast<GLint>(f.internalFormat), w, h, d, 0, f.glFormat, f.type, nullptr);
      continue;
    }
    const int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    for (int face = 0; face < faces; ++face) {
      // The six face targets have consecutive values starting at positive X, in the same order as
      // the D3D faces.
      const GLenum t = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : target;
      if (f.block) {
        const GLsizei bytes = static_cast<GLsizei>(D9Format_RowBytes(f, w) * D9Format_Rows(f, h));
        std::vector<uint8_t> zero(static_cast<size_t>(bytes), 0);
        glCompressedTexImage2D(t, l, f.internalFormat, w, h, 0, bytes, zero.data());
      } else {
        glTexImage2D(t, l, static_cast<GLint>(f.internalFormat), w, h, 0, f.glFormat, f.type, nullptr);
      }
    }
  }
}

D9TextureStore::~D9TextureStore() {
  if (name == 0) return;
  D9ContextScope scope(core.get());
  glDeleteTextures(1, &name);
}

// Builds one surface per mip level for a texture, or for a single cube face when faceTarget names
// one. The surfaces point back to the container without holding a reference, since it owns them
// and a reference would keep it alive forever.
void D9_MakeLevels(IUnknown* container, D9TextureStore& store, UINT width, UINT height, GLenum faceTarget,
                std::vector<std::unique_ptr<D9Surface>>* out) {
  for (UINT level = 0; level < store.levels; ++level) {
    auto s = std::make_unique<D9Surface>();
    s->core = store.core;
    s->container = container;
    s->format = store.format;
    s->width = std::max<UINT>(1, width >> level);
    s->height = std::max<UINT>(1, height >> level);
    s->desc = D3DSURFACE_DESC{store.format->format, D3DRTYPE_SURFACE, store.usage, store.pool,
                              D3DMULTISAMPLE_NONE, 0, s->width, s->height};
    s->texture = store.name;
    s->target = faceTarget;
    s->level = static_cast<GLint>(level);
    s->pitch = D9Format_Pitch(*store.format, s->width);
    // Managed and dynamic textures can be locked. Other textures with an OpenGL name refuse locks
    // in LockRect.
    s->lockable = store.pool == D3DPOOL_MANAGED || (store.usage & D3DUSAGE_DYNAMIC) != 0;
    // Memory is the only storage when there is no OpenGL texture, and a shadow when the level can
    // be locked. The shadow lets locks avoid reading back from the GPU. A static level in the
    // default pool gets neither.
    if (store.name == 0 || s->lockable) s->memory.assign(size_t{s->pitch} * D9Format_Rows(*store.format, s->height), 0);
    out->push_back(std::move(s));
  }
}

HRESULT D9Texture::QueryInterface(REFIID riid, void** object) {
  return Answer(this, riid, object, {IID_IDirect3DResource9, IID_IDirect3DBaseTexture9, IID_IDirect3DTexture9});
}

HRESULT D9Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level >= surfaces.size()) return D3DERR_INVALIDCALL;
  return surfaces[level]->GetDesc(desc);
}

HRESULT D9Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (level >= surfaces.size()) return D3DERR_INVALIDCALL;
  *out = surfaces[level].get();
  // The surface shares the texture's count, so this is the reference the caller later drops by
  // releasing the surface.
  AddRef();
  return S_OK;
}

HRESULT D9Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (level >= surfaces.size()) return D3DERR_INVALIDCALL;
  return surfaces[level]->LockRect(locked, rect, flags);
}

HRESULT D9Texture::UnlockRect(UINT level) {
  if (level >= surfaces.size()) return D3DERR_INVALIDCALL;
  return surfaces[level]->UnlockRect();
}

HRESULT D9CubeTexture::QueryInterface(REFIID riid, void** object) {
  return Answer(this, riid, object,
                {IID_IDirect3DResource9, IID_IDirect3DBaseTexture9, IID_IDirect3DCubeTexture9});
}

HRESULT D9CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  // All faces have the same size at a given level, so the first one answers for the rest.
  D9Surface* s = Surface(0, level);
  return s != nullptr ? s->GetDesc(desc) : D3DERR_INVALIDCALL;
}

HRESULT D9CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out) {
  if (out == nullptr) return D3DERR_INVALIDCALL;
  *out = Surface(face, level);
  // Surface gives null for a bad face or level, so the caller's pointer is already cleared when
  // this fails.
  if (*out == nullptr) return D3DERR_INVALIDCALL;
  AddRef();
  return S_OK;
}

HRESULT D9CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                DWORD flags) {
  D9Surface* s = Surface(face, level);
  return s != nullptr ? s->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT D9CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
  D9Surface* s = Surface(face, level);
  return s != nullptr ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

HRESULT D9VolumeTexture::QueryInterface(REFIID riid, void** object) {
  return Answer(this, riid, object,
                {IID_IDirect3DResource9, IID_IDirect3DBaseTexture9, IID_IDirect3DVolumeTexture9});
}

HRESULT D9VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
  if (level >= volumes.size()) return D3DERR_INVALIDCALL;
  return volumes[level]->GetDesc(desc);
}

HRESULT D9VolumeTexture::GetVolumeLevel(UINT level, IDirect3DVolume9** out) {
  if (out == nullptr || level >= volumes.size()) return D3DERR_INVALIDCALL;
  *out = volumes[level].get();
  // The reference is taken on the texture, which owns the volume.
  AddRef();
  return S_OK;
}

HRESULT D9VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
  if (level >= volumes.size()) return D3DERR_INVALIDCALL;
  return volumes[level]->LockBox(locked, box, flags);
}

HRESULT D9VolumeTexture::UnlockBox(UINT level) {
  if (level >= volumes.size()) return D3DERR_INVALIDCALL;
  return volumes[level]->UnlockBox();
}

// Sends a whole level to OpenGL, however small the locked box was. Textures without an OpenGL name
// have nothing to send.
void D9VolumeTexture::Upload(UINT level) {
  if (store.name == 0 || level >= volumes.size()) return;
  store.core->Use();
  const D9Volume& v = *volumes[level];
  const D9_FORMAT& f = *store.format;
  const UINT rowBytes = D9Format_RowBytes(f, v.width), rows = D9Format_Rows(f, v.height);
  std::vector<uint8_t> tight(size_t{rowBytes} * rows * v.depth);
  // Removes the row and slice padding. With 4 rows of 16 bytes, row 1 of slice 2 lands at (2 * 4 +
  // 1) * 16 = 144.
  for (UINT z = 0; z < v.depth; ++z)
    for (UINT y = 0; y < rows; ++y)
      std::memcpy(tight.data() + (size_t{z} * rows + y) * rowBytes,
                  v.memory.data() + size_t{z} * v.slicePitch + size_t{y} * v.rowPitch, rowBytes);
  D9_BindForTransfer(GL_TEXTURE_3D, store.name);
  if (f.block)
    glCompressedTexSubImage3D(GL_TEXTURE_3D, static_cast<GLint>(level), 0, 0, 0, static_cast<GLsizei>(v.width),
                              static_cast<GLsizei>(v.height), static_cast<GLsizei>(v.depth), f.internalFormat,
                              static_cast<GLsizei>(tight.size()), tight.data());
  else
    glTexSubImage3D(GL_TEXTURE_3D, static_cast<GLint>(level), 0, 0, 0, static_cast<GLsizei>(v.width),
                    static_cast<GLsizei>(v.height), static_cast<GLsizei>(v.depth), f.glFormat, f.type, tight.data());
}

HRESULT D9Volume::QueryInterface(REFIID riid, void** object) {
  return Answer(this, riid, object, {IID_IDirect3DVolume9});
}

HRESULT D9Volume::GetDesc(D3DVOLUME_DESC* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = D3DVOLUME_DESC{owner->store.format->format, D3DRTYPE_VOLUME, owner->store.usage, owner->store.pool,
                         width, height, depth};
  return S_OK;
}

// Locks the volume's own memory directly, with no temporary buffer, so the pointer stays tied to
// that storage. As with surfaces, a second lock is refused until UnlockBox.
HRESULT D9Volume::LockBox(D3DLOCKED_BOX* out, const D3DBOX* box, DWORD flags) {
  if (out == nullptr || locked || !owner->store.core->OnOwnerThread()) return D3DERR_INVALIDCALL;
  D3DBOX b = box != nullptr ? *box : D3DBOX{0, 0, width, height, 0, depth};
  // The box fields are unsigned, so the order and upper limits are enough and no test for negative
  // values is needed.
  if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > width || b.Bottom > height ||
      b.Back > depth)
    return D3DERR_INVALIDCALL;
  const D9_FORMAT& f = *owner->store.format;
  // The same rule as for surfaces: a texture with an OpenGL name must be managed or dynamic to be
  // locked.
  if (owner->store.name != 0 && owner->store.pool != D3DPOOL_MANAGED && (owner->store.usage & D3DUSAGE_DYNAMIC) == 0)
    return D3DERR_INVALIDCALL;
  const UINT x0 = f.block ? b.Left / 4 : b.Left, y0 = f.block ? b.Top / 4 : b.Top;
  out->RowPitch = static_cast<INT>(rowPitch);
  out->SlicePitch = static_cast<INT>(slicePitch);
  // With a slice pitch of 4096, a row pitch of 64 and 4 bytes per texel, a box at front 1, top 2,
  // left 3 starts at 4096 + 128 + 12 = 4236.
  out->pBits = memory.data() + size_t{b.Front} * slicePitch + size_t{y0} * rowPitch + size_t{x0} * f.bytes;
  locked = true;
  lockBox = b;
  lockFlags = flags;
  return S_OK;
}

HRESULT D9Volume::UnlockBox() {
  if (!locked || !owner->store.core->OnOwnerThread()) return D3DERR_INVALIDCALL;
  locked = false;
  // A read-only lock changes nothing, so the upload of the level is saved.
  if ((lockFlags & D3DLOCK_READONLY) == 0) owner->Upload(level);
  return S_OK;
}

D9TextureStore* D9_Store(IDirect3DBaseTexture9* texture) {
  if (texture == nullptr) return nullptr;
  switch (texture->GetType()) {
    case D3DRTYPE_TEXTURE: return &static_cast<D9Texture*>(texture)->store;
    case D3DRTYPE_CUBETEXTURE: return &static_cast<D9CubeTexture*>(texture)->store;
    case D3DRTYPE_VOLUMETEXTURE: return &static_cast<D9VolumeTexture*>(texture)->store;
    default: return nullptr;
  }
}

// ---- buffers ----

D9Buffer::~D9Buffer() {
  if (name == 0) return;
  D9ContextScope scope(core.get());
  glDeleteBuffers(1, &name);
}

// Hands out a pointer into the memory copy; OpenGL sees the data at the next Sync. Locks may nest
// and are counted, and each needs its own DoUnlock.
HRESULT D9Buffer::DoLock(UINT offset, UINT size, void** data, DWORD flags) {
  if (data == nullptr) return D3DERR_INVALIDCALL;
  *data = nullptr;
  if (TakeFailure(g_failingBufferLocks)) return D3DERR_INVALIDCALL;
  // Comparing size with the space left avoids overflow in offset + size. In a buffer of 100 bytes,
  // offset 90 with size 20 fails because 20 > 10. A size of 0 skips the length test and just gives
  // the pointer at offset.
  if (offset > memory.size() || (size != 0 && size > memory.size() - offset)) return D3DERR_INVALIDCALL;
  *data = memory.data() + offset;
  // The mark is set at the lock, not the unlock, so the caller must finish writing before the Sync
  // that is to upload the data.
  if ((flags & D3DLOCK_READONLY) == 0) dirty = true;
  ++locks;
  return S_OK;
}

HRESULT D9Buffer::DoUnlock() {
  if (locks == 0) return D3DERR_INVALIDCALL;
  --locks;
  return S_OK;
}

// Returns the OpenGL buffer, created on first use and refilled whole if a writing lock was taken
// since the last upload. Several locks between two draws thus cost one upload.
GLuint D9Buffer::Sync() {
  core->Use();
  if (name == 0) glGenBuffers(1, &name);
  if (dirty) {
    // The copy target is used because binding an index buffer to its usual target would change the
    // vertex array that is bound at the time.
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(memory.size()), memory.data(),
                 (usage & D3DUSAGE_DYNAMIC) != 0 ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    dirty = false;
  }
  return name;
}

HRESULT D9VertexBuffer::QueryInterface(REFIID riid, void** object) {
  return Answer(this, riid, object, {IID_IDirect3DResource9, IID_IDirect3DVertexBuffer9});
}

HRESULT D9VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool,
                               static_cast<UINT>(memory.size()), fvf};
  return S_OK;
}

HRESULT D9IndexBuffer::QueryInterface(REFIID riid, void** object) {
  return Answer(this, riid, object, {IID_IDirect3DResource9, IID_IDirect3DIndexBuffer9});
}

HRESULT D9IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (desc == nullptr) return D3DERR_INVALIDCALL;
  *desc = D3DINDEXBUFFER_DESC{format, D3DRTYPE_INDEXBUFFER, usage, pool, static_cast<UINT>(memory.size())};
  return S_OK;
}

// ---- vertex input ----

HRESULT D9VertexDeclaration::QueryInterface(REFIID riid, void** object) {
  return Answer(this, riid, object, {IID_IDirect3DVertexDeclaration9});
}

// Can be called with a null out to learn the count first. Otherwise out must have room for all the
// elements.
HRESULT D9VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* out, UINT* count) {
  if (count == nullptr) return D3DERR_INVALIDCALL;
  if (out != nullptr) std::copy(elements.begin(), elements.end(), out);
  *count = static_cast<UINT>(elements.size());
  return S_OK;
}

namespace {

// Builds the input's name from usage and index, so "TEXCOORD" and 1 give "TEXCOORD1".
D9_INPUT Input(const char* usage, int index, UINT offset, GLint size, GLenum type, bool normalized) {
  return D9_INPUT{std::string(usage) + std::to_string(index), 0, offset, size, type,
                  static_cast<GLboolean>(normalized ? GL_TRUE : GL_FALSE)};
}

}  // namespace

// Turns an FVF code into vertex inputs by walking its parts in the fixed order Direct3D lays them
// out, with offset as the running position. XYZ with a normal and one 2D texture set gives offsets
// 0, 12 and 24 and a stride of 32.
std::vector<D9_INPUT> D9_FvfInputs(DWORD fvf, UINT* stride) {
  std::vector<D9_INPUT> inputs;
  UINT offset = 0;
  const DWORD position = fvf & D3DFVF_POSITION_MASK;
  // Transformed positions get a name of their own, so they can be told from those that still need
  // transforming. XYZW is tested before the general case because its value lies above XYZB1 and
  // would otherwise be taken for a position with betas.
  if (position == D3DFVF_XYZRHW) {
    inputs.push_back(Input("POSITIONT", 0, offset, 4, GL_FLOAT, false));
    offset += 16;
  } else if (position == D3DFVF_XYZW) {
    inputs.push_back(Input("POSITION", 0, offset, 4, GL_FLOAT, false));
    offset += 16;
  } else if (position != 0) {
    inputs.push_back(Input("POSITION", 0, offset, 3, GL_FLOAT, false));
    offset += 12;
    // XYZB1..XYZB5: betas after the position, the last one the blend indices when so marked.
    int betas = position >= D3DFVF_XYZB1 ? static_cast<int>((position - D3DFVF_XYZ) / 2) : 0;
    const bool lastIndices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0 && betas > 0;
    const int weights = lastIndices ? betas - 1 : betas;
    if (weights > 0) inputs.push_back(Input("BLENDWEIGHT", 0, offset, std::min(weights, 4), GL_FLOAT, false));
    offset += static_cast<UINT>(weights) * 4;
    if (lastIndices) {
      // The colour form arrives with red and blue swapped and scaled to 0..1, while the UBYTE4
      // form delivers the plain values 0..255.
      if ((fvf & D3DFVF_LASTBETA_D3DCOLOR) != 0)
        inputs.push_back(Input("BLENDINDICES", 0, offset, GL_BGRA, GL_UNSIGNED_BYTE, true));
      else
        inputs.push_back(Input("BLENDINDICES", 0, offset, 4, GL_UNSIGNED_BYTE, false));
      offset += 4;
    }
  }
  if ((fvf & D3DFVF_NORMAL) != 0) {
    inputs.push_back(Input("NORMAL", 0, offset, 3, GL_FLOAT, false));
    offset += 12;
  }
  if ((fvf & D3DFVF_PSIZE) != 0) {
    inputs.push_back(Input("PSIZE", 0, offset, 1, GL_FLOAT, false));
    offset += 4;
  }
  if ((fvf & D3DFVF_DIFFUSE) != 0) {
    // A D3DCOLOR lies in memory as blue, green, red, alpha. Passing GL_BGRA as the size makes
    // OpenGL reorder it, which it allows for unsigned bytes only when they are normalised.
    inputs.push_back(Input("COLOR", 0, offset, GL_BGRA, GL_UNSIGNED_BYTE, true));
    offset += 4;
  }
  if ((fvf & D3DFVF_SPECULAR) != 0) {
    inputs.push_back(Input("COLOR", 1, offset, GL_BGRA, GL_UNSIGNED_BYTE, true));
    offset += 4;
  }
  const int sets = static_cast<int>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
  for (int set = 0; set < sets && set < 8; ++set) {
    static constexpr GLint kSizes[4] = {2, 3, 4, 1};
    // Each set has a two-bit code from bit 16 up, and the codes 0, 1, 2, 3 mean 2, 3, 4 and 1
    // floats. For set 1 the code sits in bits 18 and 19; a value of 1 there gives 3 floats, or 12
    // bytes.
    const GLint size = kSizes[(fvf >> (16 + set * 2)) & 3];
    inputs.push_back(Input("TEXCOORD", set, offset, size, GL_FLOAT, false));
    offset += static_cast<UINT>(size) * 4;
  }
  if (stride != nullptr) *stride = offset;
  return inputs;
}

// Runs the same walk as the inputs, so the stride cannot drift from the offsets.
UINT D9_FvfStride(DWORD fvf) {
  UINT stride = 0;
  D9_FvfInputs(fvf, &stride);
  return stride;
}

// ---- shaders ----

D9Shader::~D9Shader() {
  if (shader == 0 && flatShader == 0) return;
  D9ContextScope scope(core.get());
  // Both fields may name the same shader object, which must then be deleted once.
  if (flatShader != 0 && flatShader != shader) glDeleteShader(flatShader);
  if (shader != 0) glDeleteShader(shader);
}

// Does not use Answer because one class serves as both pixel and vertex shader. The cast picks the
// base that matches the kind, so the caller gets a pointer with the right method table, and a
// request for the other kind is refused.
HRESULT D9Shader::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == (pixel ? IID_IDirect3DPixelShader9 : IID_IDirect3DVertexShader9)) {
    *object = pixel ? static_cast<void*>(static_cast<IDirect3DPixelShader9*>(this))
                    : static_cast<void*>(static_cast<IDirect3DVertexShader9*>(this));
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// With null data it reports the size in bytes. Otherwise *size must say how much room there is;
// too little fails with *size unchanged, and success sets it to the bytes copied.
HRESULT D9Shader::GetFunction(void* data, UINT* size) {
  if (size == nullptr) return D3DERR_INVALIDCALL;
  if (data != nullptr) {
    if (*size < code.size()) return D3DERR_INVALIDCALL;
    std::memcpy(data, code.data(), code.size());
  }
  *size = static_cast<UINT>(code.size());
  return S_OK;
}

}  // namespace ZeRad
