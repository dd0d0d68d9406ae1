// The Direct3D 11 stand-in's device: creation over an OpenGL context, resources, views, states,
// shaders from our GLSL packages, and the format and multisample queries answered from what the
// OpenGL driver offers.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/d3d/d3d11_context.h"
#include "platform/d3d/d3d11_objects.h"
#include "platform/d3d/d3d11_shader_package.h"
#include "platform/win32/user32_gl_window.h"

namespace ZeRad {

namespace {

// What a vertex shader's source gets in front of it: the turn from Direct3D's clip space into
// OpenGL's. Rows go to memory top first in both, so y flips; depth 0..1 becomes -1..1. The
// context sets the offset each draw: a shift far under a pixel that settles pixel centres lying
// exactly on a texel's edge (see kPixelShift there).
constexpr const char* kVertexPreamble =
    "#version 330 core\n"
    "uniform vec2 plavoPixelOffset;\n"
    "vec4 PlavoClipToGl(vec4 p) {\n"
    "  return vec4(p.x + plavoPixelOffset.x * p.w, -p.y + plavoPixelOffset.y * p.w, 2.0 * p.z - p.w, p.w);\n"
    "}\n"
    "#line 1\n";
constexpr const char* kOtherPreamble = "#version 330 core\n#line 1\n";

// Anything that is neither vertex nor pixel becomes a geometry shader. MakeShader has already
// matched the stage against the package by the time it asks.
GLenum StageEnum(uint32_t stage) {
  switch (stage) {
    case kGlslStageVertex: return GL_VERTEX_SHADER;
    case kGlslStagePixel: return GL_FRAGMENT_SHADER;
    default: return GL_GEOMETRY_SHADER;
  }
}

// Passes the reference the object was created with on to the caller, so no AddRef is needed. A
// null out is Direct3D's way to test the parameters alone: the new object is dropped again and
// S_FALSE says that the call would have worked.
template <class T>
HRESULT HandOut11(T* object, T** out) {
  if (out == nullptr) {
    object->Release();
    return S_FALSE;
  }
  *out = object;
  return S_OK;
}

// Border mode takes its colour from the one CreateSamplerState sets on the sampler. Modes not
// named here clamp to the edge.
GLenum WrapMode(D3D11_TEXTURE_ADDRESS_MODE mode) {
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP: return GL_REPEAT;
    case D3D11_TEXTURE_ADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_CLAMP_TO_EDGE;
  }
}

// Neither block-compressed nor depth: the formats CreateTexture3D accepts and CheckFormatSupport
// reports for volume textures.
bool FormatPlain(const GL_FORMAT_INFO& info) { return !info.block && !info.depth; }

}  // namespace

// The default covers both D3D11_COMPARISON_ALWAYS and values outside the enumeration.
GLenum StandIn_CompareFunc(D3D11_COMPARISON_FUNC func) {
  switch (func) {
    case D3D11_COMPARISON_NEVER: return GL_NEVER;
    case D3D11_COMPARISON_LESS: return GL_LESS;
    case D3D11_COMPARISON_EQUAL: return GL_EQUAL;
    case D3D11_COMPARISON_LESS_EQUAL: return GL_LEQUAL;
    case D3D11_COMPARISON_GREATER: return GL_GREATER;
    case D3D11_COMPARISON_NOT_EQUAL: return GL_NOTEQUAL;
    case D3D11_COMPARISON_GREATER_EQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
  }
}

// Returns 1 when PLAVO_GRAPHICS lets a device of this kind (11 or 9) be made, and 0 when it does
// not. Case is ignored, and an unset or empty variable allows both. With "d3d9", kind 11 gets 0
// and kind 9 gets 1.
int StandIn_DeviceAllowed(int kind) {
  const char* choice = std::getenv("PLAVO_GRAPHICS");
  if (choice == nullptr || *choice == '\0') return 1;
  if (strcasecmp(choice, "software") == 0) return 0;
  if (strcasecmp(choice, "d3d11") == 0) return kind == 11 ? 1 : 0;
  if (strcasecmp(choice, "d3d9") == 0) return kind == 9 ? 1 : 0;
  return 1;  // an unknown value refuses nothing
}

// Returns 1 to refuse. A renderer that is not a CPU rasterizer passes; a CPU one passes only if
// PLAVO_GRAPHICS names this very kind. For kind 11 on a CPU rasterizer, "d3d11" gives 0, while
// "d3d9" or no value gives 1. The renderer string comes from a live context, so this check can
// only follow Start.
int StandIn_RefusedOnRenderer(int kind, const std::string& renderer) {
  if (GlRenderer_IsCpuRasterizer(renderer) == 0) return 0;
  const char* choice = std::getenv("PLAVO_GRAPHICS");
  const char* named = kind == 11 ? "d3d11" : "d3d9";
  return choice != nullptr && strcasecmp(choice, named) == 0 ? 0 : 1;
}

// ---- resources ----

StandInResource::~StandInResource() {
  // Staging resources live in memory and have no OpenGL name to delete.
  if (name == 0) return;
  // The name belongs to the core's context, which may not be the current one when the last
  // reference goes. If the scope cannot make it current, the delete is skipped, since it would hit
  // another context's names or none.
  GlContextScope scope(core != nullptr ? &core->gl : nullptr);
  if (!scope.Current()) return;
  if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER)
    glDeleteBuffers(1, &name);
  else
    glDeleteTextures(1, &name);
}

// Size of one subresource with its rows tightly packed; for a volume texture that includes the
// depth layers of the mip. AllocateStaging lays out memory by it.
size_t StandInResource::SubresourceBytes(UINT subresource) const {
  if (dimension == D3D11_RESOURCE_DIMENSION_BUFFER) return memory.size();
  // Subresources count through the mips of one slice before the next slice starts. With 7 mips,
  // subresource 9 is mip 2 of slice 1, and 9 % 7 gives that 2.
  const UINT mip = subresource % mipLevels;
  return size_t{GlFormat_RowBytes(*format, MipWidth(mip))} * GlFormat_Rows(*format, MipHeight(mip)) *
         MipDepth(mip);
}

// Uploads the memory copy of a buffer if it has changed since the last upload. The whole buffer
// goes up, which fits because CreateBuffer gave the OpenGL storage the same size. The owning
// context must be current.
void StandInResource::SyncBuffer() {
  if (!dirty || name == 0) return;
  // The copy target is no part of the drawing state, so the vertex and index buffer bindings stay
  // as they were.
  glBindBuffer(GL_COPY_WRITE_BUFFER, name);
  glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(memory.size()), memory.data());
  dirty = false;
}

StandInResource* StandIn_Resource(ID3D11Resource* resource) {
  if (resource == nullptr) return nullptr;
  D3D11_RESOURCE_DIMENSION dimension{};
  resource->GetType(&dimension);
  switch (dimension) {
    case D3D11_RESOURCE_DIMENSION_BUFFER: return static_cast<StandInBuffer*>(resource);
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D: return static_cast<StandInTexture2D*>(resource);
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D: return static_cast<StandInTexture3D*>(resource);
    default: return nullptr;
  }
}

// The three resource classes answer the same ids apart from their own interface. The cast goes
// through ID3D11Resource because the object also carries the StandInResource part, and a void
// pointer must hold the interface's address. The result is cleared first, so a refused query
// leaves null behind.
#define PLAVO_RESOURCE_QI(Class, Iid)                                              \
  HRESULT Class::QueryInterface(REFIID riid, void** object) {                      \
    if (object == nullptr) return E_POINTER;                                       \
    *object = nullptr;                                                             \
    if (riid == IID_IUnknown || riid == IID_ID3D11Resource || riid == Iid) {       \
      *object = static_cast<ID3D11Resource*>(this);                                \
      AddRef();                                                                    \
      return S_OK;                                                                 \
    }                                                                              \
    return E_NOINTERFACE;                                                          \
  }
PLAVO_RESOURCE_QI(StandInBuffer, IID_ID3D11Buffer)
PLAVO_RESOURCE_QI(StandInTexture2D, IID_ID3D11Texture2D)
PLAVO_RESOURCE_QI(StandInTexture3D, IID_ID3D11Texture3D)

void StandIn_AttachTexture(GLenum framebuffer, GLenum attachment, const StandInResource& texture,
                           UINT mip, UINT slice) {
  // OpenGL has a different attach call for each kind of texture. The framebuffer argument is a
  // binding target such as GL_READ_FRAMEBUFFER, so the caller must have bound its framebuffer
  // there already.
  switch (texture.target) {
    case GL_TEXTURE_CUBE_MAP:
      // The six face constants are consecutive and run in Direct3D's order: slice 0 is +X, and
      // slice 2 lands on +Y.
      glFramebufferTexture2D(framebuffer, attachment, GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice,
                             texture.name, static_cast<GLint>(mip));
      break;
    case GL_TEXTURE_2D_ARRAY:
    case GL_TEXTURE_3D:
      // For a volume texture the slice argument is the depth layer, for an array it is the array
      // slice.
      glFramebufferTextureLayer(framebuffer, attachment, texture.name, static_cast<GLint>(mip),
                                static_cast<GLint>(slice));
      break;
    default:
      // Plain and multisampled textures have a single slice here, so the slice argument is not
      // used.
      glFramebufferTexture2D(framebuffer, attachment, texture.target, texture.name,
                             static_cast<GLint>(mip));
      break;
  }
}

namespace {

// A format with stencil must go to the combined attachment point, or its stencil half would be
// left out of the framebuffer.
GLenum AttachmentOf(const GL_FORMAT_INFO& format) {
  if (!format.depth) return GL_COLOR_ATTACHMENT0;
  return format.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

}  // namespace

// Copies one subresource into out, which must have room for SubresourceBytes. Block formats are
// fetched with glGetCompressedTexImage, as they cannot be attached to a framebuffer; the others
// are read through one. The device's context must be current, and the read framebuffer binding is
// back at 0 after the framebuffer path.
void StandIn_ReadTexture(StandInDevice& device, const StandInResource& texture, UINT mip,
                         UINT slice, uint8_t* out) {
  const GL_FORMAT_INFO& f = *texture.format;
  // Bytes in one slice or depth layer. For block formats the rows are rows of blocks: a 64x64 BC1
  // mip has 16 rows of 16 blocks at 8 bytes, so 128 * 16 = 2048 bytes.
  const size_t layerBytes = size_t{GlFormat_RowBytes(f, texture.MipWidth(mip))} *
                            GlFormat_Rows(f, texture.MipHeight(mip));
  if (f.block) {
    glBindTexture(texture.target, texture.name);
    if (texture.target == GL_TEXTURE_2D_ARRAY) {
      // The driver hands over a compressed level with every slice of the array: the slice is
      // taken from a copy of the whole level, the subresource's memory holds that one only.
      std::vector<uint8_t> level(layerBytes * texture.arraySize);
      glGetCompressedTexImage(texture.target, static_cast<GLint>(mip), level.data());
      std::memcpy(out, level.data() + layerBytes * slice, layerBytes);
      return;
    }
    // A cube map is read face by face, so out needs room for just the one face.
    const GLenum face =
        texture.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice : texture.target;
    glGetCompressedTexImage(face, static_cast<GLint>(mip), out);
    return;
  }
  // Through a framebuffer: works for every plain, depth and array texture alike; a volume
  // texture's subresource is every depth layer of the mip, read one after the other.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, device.CopyFramebuffer(0));
  const bool volume = texture.target == GL_TEXTURE_3D;
  // The layer count shrinks with the mip: a volume 16 deep has 4 layers at mip 2. Outside volume
  // textures the loop runs once and attaches the slice asked for.
  const UINT layers = volume ? texture.MipDepth(mip) : 1;
  for (UINT layer = 0; layer < layers; ++layer) {
    StandIn_AttachTexture(GL_READ_FRAMEBUFFER, AttachmentOf(f), texture, mip, volume ? layer : slice);
    // A depth format has no colour attachment to select; glReadPixels then takes its values from
    // the depth attachment.
    if (!f.depth) glReadBuffer(GL_COLOR_ATTACHMENT0);
    glReadPixels(0, 0, static_cast<GLsizei>(texture.MipWidth(mip)),
                 static_cast<GLsizei>(texture.MipHeight(mip)), f.format, f.type, out + layerBytes * layer);
  }
  // Detached so that the shared copy framebuffer does not keep the texture's storage alive after
  // its deletion, and so that a depth attachment does not linger beside the next colour texture.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, AttachmentOf(f), GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Writes a box of one subresource. The box is in texels with right, bottom and back exclusive, and
// data points at the box's first row, not at the start of the whole image. The owning context must
// be current.
void StandIn_WriteTexture(const StandInResource& texture, UINT mip, UINT slice,
                          const D3D11_BOX& box, const uint8_t* data, UINT rowPitch,
                          UINT depthPitch) {
  const GL_FORMAT_INFO& f = *texture.format;
  const UINT width = box.right - box.left, height = box.bottom - box.top;
  // A box whose front and back are equal still counts as one layer.
  const UINT depth = std::max<UINT>(1, box.back - box.front);
  // For block formats the box is converted to blocks: 64x32 texels of BC1 become 8 rows of 128
  // bytes. Its edges must fall on block borders, except at the edge of the mip.
  const UINT rowBytes = GlFormat_RowBytes(f, width), rows = GlFormat_Rows(f, height);
  // Rows tightly packed, as OpenGL takes compressed data and as is simplest for the rest.
  std::vector<uint8_t> tight(size_t{rowBytes} * rows * depth);
  // Drops the caller's padding. With 12 bytes of texels and a pitch of 16, source rows at 0, 16
  // and 32 land at 0, 12 and 24. Layers step by depthPitch in the source and by rows * rowBytes in
  // the copy.
  for (UINT z = 0; z < depth; ++z)
    for (UINT y = 0; y < rows; ++y)
      std::memcpy(tight.data() + (size_t{z} * rows + y) * rowBytes,
                  data + size_t{z} * depthPitch + size_t{y} * rowPitch, rowBytes);
  glBindTexture(texture.target, texture.name);
  const GLint x0 = static_cast<GLint>(box.left), y0 = static_cast<GLint>(box.top);
  const GLint level = static_cast<GLint>(mip);
  if (texture.target == GL_TEXTURE_3D || texture.target == GL_TEXTURE_2D_ARRAY) {
    // The third coordinate means two things: in a volume it is the front of the box, in an array
    // it is the slice, and box.front plays no part there.
    const GLint z0 = texture.target == GL_TEXTURE_3D ? static_cast<GLint>(box.front)
                                                     : static_cast<GLint>(slice);
    if (f.block)
      glCompressedTexSubImage3D(texture.target, level, x0, y0, z0, width, height, depth,
                                f.internalFormat, static_cast<GLsizei>(tight.size()), tight.data());
    else
      glTexSubImage3D(texture.target, level, x0, y0, z0, width, height, depth, f.format, f.type,
                      tight.data());
    return;
  }
  // The faces of a cube map are separate upload targets, picked by slice in the same order as in
  // StandIn_AttachTexture.
  const GLenum face =
      texture.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + slice : texture.target;
  if (f.block)
    glCompressedTexSubImage2D(face, level, x0, y0, width, height, f.internalFormat,
                              static_cast<GLsizei>(tight.size()), tight.data());
  else
    glTexSubImage2D(face, level, x0, y0, width, height, f.format, f.type, tight.data());
}

// ---- the device ----

StandInCore::~StandInCore() {
  // No context means that Start did not get that far, so there are no OpenGL names to delete.
  if (gl.context == nullptr) return;
  {
    // The scope sits in its own block so that it ends before the context is destroyed below.
    GlContextScope scope(&gl);
    if (scope.Current()) {
      // A pair of shaders that failed to link is kept in the table as 0, with no program behind
      // it.
      for (auto& [key, program] : programs)
        if (program != 0) glDeleteProgram(program);
      // Start generates both names in one call, so testing the first one covers the second.
      if (copyFramebuffers[0] != 0) glDeleteFramebuffers(2, copyFramebuffers);
    }
  }
  // Destroying makes no context current when this one is; one that another device made
  // current stays.
  SDL_GLContext previous = SDL_GL_GetCurrentContext();
  // Window and context are noted before the destruction and restored as a pair, because SDL makes
  // a context current together with its window.
  SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
  const bool other = previous != nullptr && previous != gl.context;
  GlContext_Destroy(&gl);
  if (other) SDL_GL_MakeCurrent(previousWindow, previous);
}

// Deletes the linked programs a shader took part in. Serials are drawn from one counter for all
// stages, so comparing the number with all three fields cannot confuse a vertex shader with a
// pixel shader. The core's context must be current for the deletes.
void StandInCore::ForgetShader(uint64_t serial) {
  for (auto it = programs.begin(); it != programs.end();) {
    if (it->first.vertex == serial || it->first.pixel == serial || it->first.geometry == serial) {
      if (it->second != 0) glDeleteProgram(it->second);
      // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
      // advances by itself only when nothing was erased.
      it = programs.erase(it);
    } else {
      ++it;
    }
  }
}

StandInDevice::StandInDevice() = default;

// The immediate context is null when Start failed before making it; then there is nothing to
// unbind.
StandInDevice::~StandInDevice() {
  // The immediate context's bindings hold objects that may outlive the device; they and its
  // own names go in the device's context, and the context itself with the last object.
  if (immediate_ != nullptr) {
    // Stays in force over both Unbind and the delete, because each may free OpenGL names that
    // belong to this context.
    GlContextScope scope(&core_->gl);
    immediate_->Unbind();
    delete immediate_;
  }
}

// Makes the device's context current unless it already is. The creation methods call it before
// their first OpenGL call, since another device may have made its own context current in between.
void StandInDevice::Use() {
  if (core_->gl.context != nullptr && SDL_GL_GetCurrentContext() != core_->gl.context)
    GlContext_MakeCurrent(&core_->gl, nullptr);
}

ULONG StandInDevice::Release() {
  // The count is kept in a local because the object no longer exists after the delete.
  const ULONG left = refs_.Sub();
  if (left == 0) delete this;
  return left;
}

HRESULT StandInDevice::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (riid == IID_IUnknown || riid == IID_ID3D11Device || riid == IID_PlavoStandInDevice) {
    *object = static_cast<ID3D11Device*>(this);
  } else if (riid == IID_IDXGIDevice || riid == IID_IDXGIDevice1 || riid == IID_IDXGIObject) {
    *object = static_cast<IDXGIDevice1*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

StandInDevice* StandInDevice::From(IUnknown* unknown) {
  if (unknown == nullptr) return nullptr;
  void* found = nullptr;
  if (unknown->QueryInterface(IID_PlavoStandInDevice, &found) != S_OK) return nullptr;
  // QueryInterface stored an ID3D11Device pointer in the void pointer, so it has to be read back
  // as that type before the step down to the class. Casting directly could give a wrong address
  // with several bases.
  auto* device = static_cast<StandInDevice*>(static_cast<ID3D11Device*>(found));
  // Gives back the reference QueryInterface has just added.
  device->Release();
  return device;
}

// Second half of construction, to be run before other methods of the device are used. Returns 0,
// or -1 with the reason in why. After a failure the caller just releases the device; what was
// already made goes with the core.
int StandInDevice::Start(std::string* why) {
  if (GlContext_Create(&Gl(), why) != 0) return -1;
  // What feature level 11_0 promises; a driver short of it gets no device.
  if (Gl().maxTextureSize < 16384 || Gl().maxColorAttachments < 8 || Gl().maxDrawBuffers < 8) {
    *why = "the OpenGL driver falls short of feature level 11_0 (" +
           std::to_string(Gl().maxTextureSize) + " texels, " +
           std::to_string(Gl().maxColorAttachments) + " render targets)";
    return -1;
  }
  // The two framebuffers that CopyFramebuffer hands out. They are made once here so that reads and
  // copies need not create their own.
  glGenFramebuffers(2, core_->copyFramebuffers);
  // Made last, when the OpenGL context exists and has passed the limits.
  immediate_ = new StandInContext(this);
  return 0;
}

// Returns the linked program for a set of shaders, linking it at first use. The key uses serials
// because OpenGL may give a deleted shader's name to a new one. A cached program is returned
// without being made current, so the caller has to do that itself. The result is 0 when linking
// failed.
GLuint StandInDevice::Program(GLuint vertex, uint64_t vertexSerial, GLuint pixel,
                              uint64_t pixelSerial, GLuint geometry, uint64_t geometrySerial) {
  const StandInProgramKey key{vertexSerial, pixelSerial, geometrySerial};
  if (auto it = core_->programs.find(key); it != core_->programs.end()) return it->second;
  std::string log;
  GLuint program = GlProgram_Link(vertex, pixel, geometry, &log);
  if (program != 0) {
    // Fixed bindings: constant-buffer slots and texture units by name.
    glUseProgram(program);
    // Constant buffers are matched by block name. Vertex slot 3 (cb_vs3) gets binding point 3 and
    // pixel slot 3 (cb_ps3) gets 14 + 3 = 17, so the two stages do not overwrite each other's
    // buffers.
    for (int slot = 0; slot < 14; ++slot) {
      const std::string vs = "cb_vs" + std::to_string(slot), ps = "cb_ps" + std::to_string(slot);
      GLuint index = glGetUniformBlockIndex(program, vs.c_str());
      // A block that the shaders do not declare, or that the linker dropped as unused, has no
      // index and is passed over.
      if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, slot);
      index = glGetUniformBlockIndex(program, ps.c_str());
      if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, 14 + slot);
    }
    for (int unit = 0; unit < 16; ++unit) {
      // glUniform1i writes to the current program, which is why the program was made current
      // above. The value stays with the program, so this is done once per link. A location of -1
      // means the texture is not used.
      const GLint location = glGetUniformLocation(program, ("tex" + std::to_string(unit)).c_str());
      if (location >= 0) glUniform1i(location, unit);
    }
  } else {
    SDL_Log("Direct3D 11 stand-in: shaders do not link: %s", log.c_str());
  }
  // A failed link is stored as 0 too, so the same shaders are not linked and logged again at the
  // next draw.
  core_->programs[key] = program;
  return program;
}

// Makes a buffer with a full copy in memory, which SyncBuffer can later upload again. Non-staging
// buffers get OpenGL storage of the same size as well. A zero size is refused.
HRESULT StandInDevice::CreateBuffer(const D3D11_BUFFER_DESC* desc,
                                    const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out) {
  if (desc == nullptr || desc->ByteWidth == 0) return E_INVALIDARG;
  Use();
  auto* buffer = new StandInBuffer();
  buffer->desc_ = *desc;
  buffer->dimension = D3D11_RESOURCE_DIMENSION_BUFFER;
  buffer->usage = desc->Usage;
  buffer->bindFlags = desc->BindFlags;
  buffer->width = desc->ByteWidth;
  // Zeroed first, so a buffer created without initial data has known contents.
  buffer->memory.assign(desc->ByteWidth, 0);
  if (data != nullptr && data->pSysMem != nullptr)
    std::memcpy(buffer->memory.data(), data->pSysMem, desc->ByteWidth);
  if (!buffer->Staging()) {
    // Sharing the core keeps the OpenGL context alive until this buffer has deleted its name, even
    // if the device goes first.
    buffer->core = core_;
    glGenBuffers(1, &buffer->name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
    // The usage is a hint to the driver on how often the contents change; it does not limit what
    // can be done with the buffer.
    glBufferData(GL_COPY_WRITE_BUFFER, desc->ByteWidth, buffer->memory.data(),
                 desc->Usage == D3D11_USAGE_DYNAMIC ? GL_STREAM_DRAW : GL_STATIC_DRAW);
  }
  return HandOut11<ID3D11Buffer>(buffer, out);
}

namespace {

// The OpenGL storage of a texture: every mip of every slice.
void AllocateTexture(StandInResource& t) {
  const GL_FORMAT_INFO& f = *t.format;
  glGenTextures(1, &t.name);
  glBindTexture(t.target, t.name);
  // A multisampled texture has one level and takes no upload from memory, so the mip settings and
  // the loop below do not apply. GL_TRUE asks for the same sample positions in every texel.
  if (t.target == GL_TEXTURE_2D_MULTISAMPLE) {
    glTexImage2DMultisample(t.target, static_cast<GLsizei>(t.samples), f.internalFormat,
                            t.width, t.height, GL_TRUE);
    return;
  }
  // OpenGL's default expects a chain down to 1x1. Without this limit a texture with fewer mips
  // would count as incomplete and could not be sampled with a mipmapping filter.
  glTexParameteri(t.target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t.mipLevels - 1));
  // For these formats the stored alpha carries no meaning, so shaders are made to read 1 whatever
  // the texture holds.
  if (f.alphaOne) glTexParameteri(t.target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
  for (UINT mip = 0; mip < t.mipLevels; ++mip) {
    const GLsizei w = t.MipWidth(mip), h = t.MipHeight(mip);
    const GLint level = static_cast<GLint>(mip);
    const GLsizei bytes = static_cast<GLsizei>(GlFormat_RowBytes(f, w) * GlFormat_Rows(f, h));
    if (t.target == GL_TEXTURE_3D || t.target == GL_TEXTURE_2D_ARRAY) {
      // A volume halves its depth with each mip, while an array keeps its full slice count at
      // every mip.
      const GLsizei d = t.target == GL_TEXTURE_3D ? t.MipDepth(mip) : t.arraySize;
      if (f.block)
        glCompressedTexImage3D(t.target, level, f.internalFormat, w, h, d, 0, bytes * d, nullptr);
      else
        glTexImage3D(t.target, level, f.internalFormat, w, h, d, 0, f.format, f.type, nullptr);
      continue;
    }
    // Storage is given to each of the six faces, since a cube map lacking one is incomplete.
    const UINT faces = t.target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    for (UINT face = 0; face < faces; ++face) {
      const GLenum target = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : t.target;
      if (f.block)
        glCompressedTexImage2D(target, level, f.internalFormat, w, h, 0, bytes, nullptr);
      else
        glTexImage2D(target, level, f.internalFormat, w, h, 0, f.format, f.type, nullptr);
    }
  }
}

// Staging memory: every subresource one after the other, rows tight.
void AllocateStaging(StandInResource& t) {
  // Offsets are stored by subresource number. A 4x4 texture with 3 mips and 4 bytes per texel has
  // sizes 64, 16 and 4, so the offsets are 0, 64 and 80 and the total is 84.
  size_t total = 0;
  for (UINT sub = 0; sub < t.SubresourceCount(); ++sub) {
    t.offsets.push_back(total);
    total += t.SubresourceBytes(sub);
  }
  t.memory.assign(total, 0);
}

// Copies the caller's starting contents into fresh storage, so it has to run after AllocateStaging
// or AllocateTexture. If data is given, it must have one entry for each subresource.
void FillInitial(StandInResource& t, const D3D11_SUBRESOURCE_DATA* data) {
  if (data == nullptr) return;
  for (UINT slice = 0; slice < t.arraySize; ++slice)
    for (UINT mip = 0; mip < t.mipLevels; ++mip) {
      // The entries run through the mips of a slice first: with 3 mips, slice 2 and mip 1 use
      // entry 2 * 3 + 1 = 7.
      const D3D11_SUBRESOURCE_DATA& d = data[slice * t.mipLevels + mip];
      // An entry without memory leaves its subresource as it was allocated.
      if (d.pSysMem == nullptr) continue;
      const D3D11_BOX box{0, 0, 0, t.MipWidth(mip), t.MipHeight(mip), t.MipDepth(mip)};
      // Staging textures have no OpenGL name, so their rows go directly into memory, closed up to
      // the tight layout that SubresourceBytes assumes.
      if (t.Staging()) {
        const UINT rowBytes = GlFormat_RowBytes(*t.format, box.right);
        const UINT rows = GlFormat_Rows(*t.format, box.bottom);
        uint8_t* out = t.memory.data() + t.offsets[slice * t.mipLevels + mip];
        for (UINT z = 0; z < box.back; ++z)
          for (UINT y = 0; y < rows; ++y)
            std::memcpy(out + (size_t{z} * rows + y) * rowBytes,
                        static_cast<const uint8_t*>(d.pSysMem) + size_t{z} * d.SysMemSlicePitch +
                            size_t{y} * d.SysMemPitch,
                        rowBytes);
      } else {
        StandIn_WriteTexture(t, mip, slice, box, static_cast<const uint8_t*>(d.pSysMem),
                             d.SysMemPitch, d.SysMemSlicePitch);
      }
    }
}

// Counts the levels down to 1x1x1, halving the longest side. 256x64 takes eight halvings of 256,
// which makes 9 levels.
UINT FullMipCount(UINT w, UINT h, UINT d) {
  UINT levels = 1;
  for (UINT m = std::max({w, h, d}); m > 1; m >>= 1) ++levels;
  return levels;
}

}  // namespace

// Tells whether the driver can draw into a format. Block and integer formats are turned down
// without asking; for the rest the driver's answer is kept in renderable_ by DXGI format. The
// first question for a format leaves framebuffer 0 bound.
bool StandInDevice::Renderable(const GL_FORMAT_INFO& info) {
  if (info.block || info.integer) return false;
  if (auto it = renderable_.find(info.dxgi); it != renderable_.end()) return it->second;
  Use();
  // Asked of the driver once: a small texture of the format attached to a framebuffer.
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, info.internalFormat, 4, 4, 0, info.format, info.type, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  // A depth format has to be tried at its own attachment point, as it would not be complete as a
  // colour attachment.
  glFramebufferTexture2D(GL_FRAMEBUFFER, AttachmentOf(info), GL_TEXTURE_2D, texture, 0);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &texture);
  renderable_[info.dxgi] = ok;
  return ok;
}

HRESULT StandInDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                       const D3D11_SUBRESOURCE_DATA* data,
                                       ID3D11Texture2D** out) {
  if (desc == nullptr || desc->Width == 0 || desc->Height == 0 || desc->ArraySize == 0)
    return E_INVALIDARG;
  // The same size that Start demands of the driver, so a side within it is within the driver's
  // limit as well.
  if (desc->Width > 16384 || desc->Height > 16384) return E_INVALIDARG;
  Use();
  // The depth flag steers the format lookup, because one DXGI format can stand for a colour or a
  // depth texture depending on how it will be bound.
  const bool asDepth = (desc->BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0;
  const GL_FORMAT_INFO* format = GlFormat_Find(desc->Format, asDepth);
  if (format == nullptr) return E_INVALIDARG;
  UINT support = 0;
  // Turns away compressed formats the driver lacks before any object is made.
  if (CheckFormatSupport(format->dxgi, &support) != S_OK) return E_INVALIDARG;
  const UINT samples = std::max<UINT>(1, desc->SampleDesc.Count);
  // A count of 0 was raised to 1 above and takes the ordinary path. With more samples only quality
  // 0 is accepted, which agrees with the single level CheckMultisampleQualityLevels reports.
  if (samples > 1 && (samples > static_cast<UINT>(Gl().maxSamples) || desc->SampleDesc.Quality > 0 ||
                      desc->MipLevels > 1 || desc->ArraySize > 1 || format->block))
    return E_INVALIDARG;
  const bool cube = (desc->MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0;
  // Only a single cube of six faces is supported, no arrays of cubes.
  if (cube && desc->ArraySize != 6) return E_INVALIDARG;

  auto* texture = new StandInTexture2D();
  texture->desc_ = *desc;
  texture->dimension = D3D11_RESOURCE_DIMENSION_TEXTURE2D;
  texture->usage = desc->Usage;
  texture->bindFlags = desc->BindFlags;
  texture->format = format;
  texture->width = desc->Width;
  texture->height = desc->Height;
  texture->mipLevels = desc->MipLevels == 0 ? FullMipCount(desc->Width, desc->Height, 1)
                                            : desc->MipLevels;
  // The stored description gets the real count in place of 0, so whoever asks the texture for it
  // sees the mips that exist.
  texture->desc_.MipLevels = texture->mipLevels;
  texture->arraySize = desc->ArraySize;
  texture->samples = samples;
  // The order of the tests matters: a cube has six slices and would be taken for an array if that
  // were tested first.
  texture->target = samples > 1                 ? GL_TEXTURE_2D_MULTISAMPLE
                    : cube                      ? GL_TEXTURE_CUBE_MAP
                    : desc->ArraySize > 1       ? GL_TEXTURE_2D_ARRAY
                                                : GL_TEXTURE_2D;
  if (texture->Staging()) {
    AllocateStaging(*texture);
  } else {
    texture->core = core_;
    AllocateTexture(*texture);
  }
  // Storage has to exist by now, since this writes into the staging memory or the OpenGL texture
  // made just above.
  FillInitial(*texture, data);
  return HandOut11<ID3D11Texture2D>(texture, out);
}

HRESULT StandInDevice::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                       const D3D11_SUBRESOURCE_DATA* data,
                                       ID3D11Texture3D** out) {
  if (desc == nullptr || desc->Width == 0 || desc->Height == 0 || desc->Depth == 0)
    return E_INVALIDARG;
  // Read from the driver, because Start does not check the volume size among its requirements.
  const GLint limit = Gl().max3DTextureSize;
  if (desc->Width > static_cast<UINT>(limit) || desc->Height > static_cast<UINT>(limit) ||
      desc->Depth > static_cast<UINT>(limit))
    return E_INVALIDARG;
  const GL_FORMAT_INFO* format = GlFormat_Find(desc->Format);
  // Volume textures take neither block-compressed nor depth formats here, matching the TEXTURE3D
  // bit in CheckFormatSupport.
  if (format == nullptr || !FormatPlain(*format)) return E_INVALIDARG;
  Use();
  auto* texture = new StandInTexture3D();
  texture->desc_ = *desc;
  texture->dimension = D3D11_RESOURCE_DIMENSION_TEXTURE3D;
  texture->usage = desc->Usage;
  texture->bindFlags = desc->BindFlags;
  texture->format = format;
  texture->width = desc->Width;
  texture->height = desc->Height;
  texture->depth = desc->Depth;
  // Depth counts towards the chain: 16x16x64 has 7 levels, because 64 is the longest side.
  texture->mipLevels =
      desc->MipLevels == 0 ? FullMipCount(desc->Width, desc->Height, desc->Depth) : desc->MipLevels;
  texture->desc_.MipLevels = texture->mipLevels;
  texture->target = GL_TEXTURE_3D;
  if (texture->Staging()) {
    AllocateStaging(*texture);
  } else {
    texture->core = core_;
    AllocateTexture(*texture);
  }
  FillInitial(*texture, data);
  return HandOut11<ID3D11Texture3D>(texture, out);
}

namespace {

// Common start of the three view methods. It checks that the resource is a texture with OpenGL
// storage and sets the target to cover all its mips and slices; the callers then narrow it. A
// false result means E_INVALIDARG to them.
bool ViewTarget(ID3D11Resource* resource, DXGI_FORMAT viewFormat, StandInViewTarget* target) {
  StandInResource* data = StandIn_Resource(resource);
  if (data == nullptr || data->dimension == D3D11_RESOURCE_DIMENSION_BUFFER || data->Staging())
    return false;
  target->resource = resource;
  target->data = data;
  target->format = data->format;
  if (viewFormat != DXGI_FORMAT_UNKNOWN) {
    // The view's format is looked up as depth or colour according to the resource, so a view
    // cannot turn a depth texture into a colour one.
    const GL_FORMAT_INFO* f = GlFormat_Find(viewFormat, data->format->depth);
    if (f == nullptr) return false;
    target->format = f;
  }
  target->firstMip = 0;
  target->mipCount = data->mipLevels;
  target->firstSlice = 0;
  target->sliceCount = data->arraySize;
  return true;
}

}  // namespace

HRESULT StandInDevice::CreateShaderResourceView(ID3D11Resource* resource,
                                                const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                ID3D11ShaderResourceView** out) {
  StandInViewTarget target;
  if (!ViewTarget(resource, desc != nullptr ? desc->Format : DXGI_FORMAT_UNKNOWN, &target))
    return E_INVALIDARG;
  if ((target.data->bindFlags & D3D11_BIND_SHADER_RESOURCE) == 0) return E_INVALIDARG;
  // The description the view will report: the caller's own if there is one, otherwise one built
  // from the texture.
  D3D11_SHADER_RESOURCE_VIEW_DESC made{};
  made.Format = target.format->dxgi;
  if (desc != nullptr) {
    made = *desc;
    if (desc->ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2D ||
        desc->ViewDimension == D3D11_SRV_DIMENSION_TEXTURE3D ||
        desc->ViewDimension == D3D11_SRV_DIMENSION_TEXTURECUBE) {
      // Texture2D is read for volume and cube views too. The three are members of one union and
      // begin with the same two fields, the first mip and the mip count.
      target.firstMip = desc->Texture2D.MostDetailedMip;
      if (target.firstMip >= target.data->mipLevels) return E_INVALIDARG;
      // Mips remaining from the first one on. With 9 mips and a first mip of 2 there are 7 left; a
      // count of 0xFFFFFFFF means those 7, a count of 3 gives 3 and a count of 20 is cut to 7.
      const UINT left = target.data->mipLevels - target.firstMip;
      target.mipCount = desc->Texture2D.MipLevels == 0xFFFFFFFFu
                            ? left
                            : std::min(left, desc->Texture2D.MipLevels);
    }
  } else {
    made.ViewDimension = target.data->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D
                             ? D3D11_SRV_DIMENSION_TEXTURE3D
                         : target.data->samples > 1                 ? D3D11_SRV_DIMENSION_TEXTURE2DMS
                         : target.data->target == GL_TEXTURE_CUBE_MAP ? D3D11_SRV_DIMENSION_TEXTURECUBE
                                                                    : D3D11_SRV_DIMENSION_TEXTURE2D;
    made.Texture2D = {0, target.data->mipLevels};
  }
  return HandOut11<ID3D11ShaderResourceView>(new StandInShaderResourceView(target, made), out);
}

HRESULT StandInDevice::CreateRenderTargetView(ID3D11Resource* resource,
                                              const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                              ID3D11RenderTargetView** out) {
  StandInViewTarget target;
  if (!ViewTarget(resource, desc != nullptr ? desc->Format : DXGI_FORMAT_UNKNOWN, &target))
    return E_INVALIDARG;
  // The texture must have been created for use as a render target, and its view format must be a
  // colour format.
  if ((target.data->bindFlags & D3D11_BIND_RENDER_TARGET) == 0 || target.format->depth)
    return E_INVALIDARG;
  D3D11_RENDER_TARGET_VIEW_DESC made{};
  made.Format = target.format->dxgi;
  made.ViewDimension = target.data->samples > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DMS
                                                : D3D11_RTV_DIMENSION_TEXTURE2D;
  if (desc != nullptr) {
    made = *desc;
    if (desc->ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) {
      target.firstMip = desc->Texture2DArray.MipSlice;
      target.firstSlice = desc->Texture2DArray.FirstArraySlice;
    } else if (desc->ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) {
      target.firstMip = desc->Texture2D.MipSlice;
    }
    // One check serves the branches above, since a field they did not set is still 0 from
    // ViewTarget.
    if (target.firstMip >= target.data->mipLevels || target.firstSlice >= target.data->arraySize)
      return E_INVALIDARG;
  }
  // A render target is one mip of one slice, so the full range that ViewTarget filled in is cut
  // down to that.
  target.mipCount = 1;
  target.sliceCount = 1;
  return HandOut11<ID3D11RenderTargetView>(new StandInRenderTargetView(target, made), out);
}

HRESULT StandInDevice::CreateDepthStencilView(ID3D11Resource* resource,
                                              const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                              ID3D11DepthStencilView** out) {
  StandInViewTarget target;
  if (!ViewTarget(resource, desc != nullptr ? desc->Format : DXGI_FORMAT_UNKNOWN, &target))
    return E_INVALIDARG;
  if ((target.data->bindFlags & D3D11_BIND_DEPTH_STENCIL) == 0 || !target.data->format->depth)
    return E_INVALIDARG;
  // Whatever format the caller named, the target uses the texture's own depth format; the named
  // one only had to be known to ViewTarget.
  target.format = target.data->format;
  D3D11_DEPTH_STENCIL_VIEW_DESC made{};
  made.Format = target.format->dxgi;
  made.ViewDimension = target.data->samples > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS
                                                : D3D11_DSV_DIMENSION_TEXTURE2D;
  if (desc != nullptr) {
    made = *desc;
    if (desc->ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2D) target.firstMip = desc->Texture2D.MipSlice;
    if (desc->ViewDimension == D3D11_DSV_DIMENSION_TEXTURE2DARRAY) {
      target.firstMip = desc->Texture2DArray.MipSlice;
      target.firstSlice = desc->Texture2DArray.FirstArraySlice;
    }
    if (target.firstMip >= target.data->mipLevels || target.firstSlice >= target.data->arraySize)
      return E_INVALIDARG;
  }
  target.mipCount = 1;
  target.sliceCount = 1;
  return HandOut11<ID3D11DepthStencilView>(new StandInDepthStencilView(target, made), out);
}

HRESULT StandInDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                         const void* bytecode, SIZE_T length,
                                         ID3D11InputLayout** out) {
  // The signature the layout is made against must be one of our vertex packages.
  uint32_t stage = 0;
  std::string source, why;
  if (bytecode == nullptr ||
      !GlslPackage_Read({static_cast<const uint8_t*>(bytecode), length}, &stage, &source, &why) ||
      stage != kGlslStageVertex) {
    SDL_Log("Direct3D 11 stand-in: input layout refused: %s",
            why.empty() ? "not a vertex shader" : why.c_str());
    return E_INVALIDARG;
  }
  // A null list is accepted when count is 0 and gives an empty layout, for shaders that read no
  // vertex buffer.
  if (elements == nullptr && count > 0) return E_INVALIDARG;
  std::vector<StandInInputElement> made;
  // The next free byte in each slot, for elements that ask to be appended.
  UINT next[16] = {};
  for (UINT i = 0; i < count; ++i) {
    const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
    const GL_FORMAT_INFO* format = GlFormat_Find(e.Format);
    // A vertexSize of 0 marks a format that cannot feed a vertex attribute. The slot has to be
    // tested before it indexes next.
    if (e.SemanticName == nullptr || format == nullptr || format->vertexSize == 0 ||
        e.InputSlot >= 16)
      return E_INVALIDARG;
    // Appending continues after the previous element listed for the same slot. If a 12-byte
    // position at offset 0 is followed by an appended 4-byte colour, the colour gets offset 12 and
    // next becomes 16.
    const UINT offset = e.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? next[e.InputSlot]
                                                                           : e.AlignedByteOffset;
    next[e.InputSlot] = offset + format->bytes;
    // Name and index are joined into one string, so TEXCOORD with index 1 becomes TEXCOORD1.
    made.push_back({std::string(e.SemanticName) + std::to_string(e.SemanticIndex), format,
                    e.InputSlot, offset, e.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA,
                    e.InstanceDataStepRate});
  }
  return HandOut11<ID3D11InputLayout>(new StandInInputLayout(std::move(made)), out);
}

// Turns a package into a compiled OpenGL shader and a serial number. On failure the reason is
// logged and E_INVALIDARG returned, and the serial is not set.
HRESULT StandInDevice::MakeShader(const void* bytecode, SIZE_T length, uint32_t stage,
                                  GLuint* shader, uint64_t* serial) {
  uint32_t found = 0;
  std::string source, why;
  if (bytecode == nullptr ||
      !GlslPackage_Read({static_cast<const uint8_t*>(bytecode), length}, &found, &source, &why)) {
    SDL_Log("Direct3D 11 stand-in: shader refused: %s", why.c_str());
    return E_INVALIDARG;
  }
  // A package carries its own stage, so one passed to the wrong creation method is caught here and
  // not first at link time.
  if (found != stage) {
    SDL_Log("Direct3D 11 stand-in: shader refused: a package of another stage");
    return E_INVALIDARG;
  }
  // GLSL wants the version directive first, so the preamble goes in front and the package's source
  // must not bring its own. For vertex shaders it also defines PlavoClipToGl for that source to
  // call.
  source.insert(0, stage == kGlslStageVertex ? kVertexPreamble : kOtherPreamble);
  Use();
  std::string log;
  *shader = GlShader_Compile(StageEnum(stage), source, &log);
  if (*shader == 0) {
    SDL_Log("Direct3D 11 stand-in: shader does not compile: %s", log.c_str());
    return E_INVALIDARG;
  }
  *serial = nextSerial_++;
  return S_OK;
}

// The interface type follows from the out pointer, so the three public methods differ only in the
// stage they pass. If MakeShader fails, its code is returned and out is left untouched.
template <class Interface>
HRESULT StandInDevice::MakeShaderObject(const void* bytecode, SIZE_T length, uint32_t stage, Interface** out) {
  GLuint shader = 0;
  uint64_t serial = 0;
  const HRESULT hr = MakeShader(bytecode, length, stage, &shader, &serial);
  if (hr != S_OK) return hr;
  return HandOut11<Interface>(new StandInShader<Interface>(core_, shader, serial), out);
}

HRESULT StandInDevice::CreateVertexShader(const void* bytecode, SIZE_T length,
                                          ID3D11ClassLinkage*, ID3D11VertexShader** out) {
  return MakeShaderObject(bytecode, length, kGlslStageVertex, out);
}

HRESULT StandInDevice::CreatePixelShader(const void* bytecode, SIZE_T length,
                                         ID3D11ClassLinkage*, ID3D11PixelShader** out) {
  return MakeShaderObject(bytecode, length, kGlslStagePixel, out);
}

HRESULT StandInDevice::CreateGeometryShader(const void* bytecode, SIZE_T length,
                                            ID3D11ClassLinkage*, ID3D11GeometryShader** out) {
  return MakeShaderObject(bytecode, length, kGlslStageGeometry, out);
}

// Unlike a sampler, a blend state gets no OpenGL object here: the description goes to the state
// object, so no context has to be current. Depth-stencil and rasterizer states below are made the
// same way.
HRESULT StandInDevice::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) {
  if (desc == nullptr) return E_INVALIDARG;
  return HandOut11<ID3D11BlendState>(new StandInBlendState(*desc), out);
}

HRESULT StandInDevice::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                               ID3D11DepthStencilState** out) {
  if (desc == nullptr) return E_INVALIDARG;
  return HandOut11<ID3D11DepthStencilState>(new StandInDepthStencilState(*desc), out);
}

HRESULT StandInDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                             ID3D11RasterizerState** out) {
  if (desc == nullptr) return E_INVALIDARG;
  return HandOut11<ID3D11RasterizerState>(new StandInRasterizerState(*desc), out);
}

HRESULT StandInDevice::CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                          ID3D11SamplerState** out) {
  if (desc == nullptr) return E_INVALIDARG;
  Use();
  auto* state = new StandInSamplerState(*desc);
  state->core = core_;
  glGenSamplers(1, &state->sampler);
  const GLuint s = state->sampler;
  const UINT filter = desc->Filter;
  // The filter value is a set of bits: 0x10 is linear minification, 0x04 linear magnification,
  // 0x01 linear between mips and 0x40 anisotropic. D3D11_FILTER_ANISOTROPIC is 0x55. A value of
  // 0x14 is linear within a mip and nearest between mips, giving GL_LINEAR_MIPMAP_NEAREST.
  const bool anisotropic = (filter & 0x55) == 0x55 && (filter & 0x40) != 0;
  const bool minLinear = anisotropic || (filter & 0x10) != 0;
  const bool magLinear = anisotropic || (filter & 0x04) != 0;
  const bool mipLinear = anisotropic || (filter & 0x01) != 0;
  glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER,
                      minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST));
  // Magnification reads a single level, so it has no mip variant.
  glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(s, GL_TEXTURE_WRAP_S, WrapMode(desc->AddressU));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_T, WrapMode(desc->AddressV));
  glSamplerParameteri(s, GL_TEXTURE_WRAP_R, WrapMode(desc->AddressW));
  glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, desc->BorderColor);
  glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, desc->MipLODBias);
  glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, desc->MinLOD);
  glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, desc->MaxLOD);
  // The 0x80 bit marks a comparison filter: sampling then returns the result of comparing with a
  // reference value, not the texel itself.
  if ((filter & 0x80) != 0) {
    glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC, StandIn_CompareFunc(desc->ComparisonFunc));
  }
  // Anisotropy is an extension in this OpenGL version. Without it the sampler keeps the trilinear
  // filter set above. OpenGL rejects values below 1, hence the lower bound.
  if (anisotropic && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
    glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        static_cast<float>(std::max<UINT>(1, desc->MaxAnisotropy)));
  return HandOut11<ID3D11SamplerState>(state, out);
}

// Answers what a format can be used for. An unknown format, or a compressed one whose extension
// the driver lacks, gives E_FAIL with support at 0. CreateTexture2D uses this as its own check.
HRESULT StandInDevice::CheckFormatSupport(DXGI_FORMAT dxgi, UINT* support) {
  if (support == nullptr) return E_INVALIDARG;
  *support = 0;
  const GL_FORMAT_INFO* f = GlFormat_Find(dxgi);
  if (f == nullptr || (f->needs == 1 && !Gl().hasS3tc) || (f->needs == 2 && !Gl().hasBptc))
    return E_FAIL;
  UINT bits = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURECUBE |
              D3D11_FORMAT_SUPPORT_SHADER_SAMPLE | D3D11_FORMAT_SUPPORT_MIP;
  if (FormatPlain(*f)) bits |= D3D11_FORMAT_SUPPORT_TEXTURE3D;
  if (f->vertexSize != 0) bits |= D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER;
  // The two index sizes Direct3D allows, 16 and 32 bits.
  if (dxgi == DXGI_FORMAT_R16_UINT || dxgi == DXGI_FORMAT_R32_UINT)
    bits |= D3D11_FORMAT_SUPPORT_BUFFER | D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER;
  // Typeless and depth-reading formats describe how a depth texture is stored or sampled. They
  // keep the sampling bits and gain neither the depth-stencil nor the render-target bit.
  const bool typeless = dxgi == DXGI_FORMAT_R24G8_TYPELESS || dxgi == DXGI_FORMAT_R32_TYPELESS ||
                        dxgi == DXGI_FORMAT_R16_TYPELESS || dxgi == DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
  if (f->depth && !typeless) {
    // A plain assignment, which drops the bits collected so far: a typed depth format reports no
    // sampling, mip or vertex use.
    bits = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_TEXTURECUBE;
    if (Renderable(*f)) bits |= D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
  } else if (!f->depth && Renderable(*f)) {
    bits |= D3D11_FORMAT_SUPPORT_RENDER_TARGET | D3D11_FORMAT_SUPPORT_BLENDABLE |
            D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET |
            D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE;
  }
  *support = bits;
  return S_OK;
}

// Levels is 0 when a sample count cannot be used. That is an answer and not an error, so it comes
// with S_OK; E_FAIL is kept for formats that cannot be multisampled at all and for a count of 0.
HRESULT StandInDevice::CheckMultisampleQualityLevels(DXGI_FORMAT dxgi, UINT sampleCount,
                                                     UINT* levels) {
  if (levels == nullptr) return E_INVALIDARG;
  *levels = 0;
  const GL_FORMAT_INFO* f = GlFormat_Find(dxgi);
  if (f == nullptr || f->block || f->integer || sampleCount == 0) return E_FAIL;
  // One sample is ordinary rendering, so the driver is not asked.
  if (sampleCount == 1) {
    *levels = 1;
    return S_OK;
  }
  if (sampleCount > static_cast<UINT>(Gl().maxSamples) || !Renderable(*f)) return S_OK;
  *levels = 1;  // one quality level: OpenGL has no notion of more
  return S_OK;
}

}  // namespace ZeRad

using namespace ZeRad;

// Makes a device and hands out the device, its immediate context or both. The cheap refusals come
// first, then Start creates the OpenGL context, and the renderer is judged once its name is known.
// Both interface outputs are cleared at the top, so they are null after a failure.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE, void*, UINT,
                          const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                          ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                          ID3D11DeviceContext** context) {
  if (device != nullptr) *device = nullptr;
  if (context != nullptr) *context = nullptr;
  if (sdkVersion != D3D11_SDK_VERSION) return E_INVALIDARG;
  (void)adapter;
  // The one level we make must be among those asked for.
  bool wanted = levels == nullptr || levelCount == 0;
  // A null or empty list means the caller takes the default levels, which include 11_0.
  for (UINT i = 0; levels != nullptr && i < levelCount; ++i)
    if (levels[i] == D3D_FEATURE_LEVEL_11_0) wanted = true;
  if (!wanted) return E_INVALIDARG;
  if (StandIn_DeviceAllowed(11) == 0) {
    // Asked again at each start-up try and device reset: the note is worth one line a run.
    static std::atomic_flag refusedTold;
    if (!refusedTold.test_and_set()) SDL_Log("Direct3D 11 stand-in: refused by PLAVO_GRAPHICS");
    return DXGI_ERROR_UNSUPPORTED;
  }
  if (Win32Window_HasVideo() == 0) return DXGI_ERROR_UNSUPPORTED;
  auto* made = new StandInDevice();
  std::string why;
  if (made->Start(&why) != 0) {
    SDL_Log("Direct3D 11 stand-in: no device: %s", why.c_str());
    // Drops the creation reference, the only one so far, which destroys the device together with
    // whatever Start had made.
    made->Release();
    return DXGI_ERROR_UNSUPPORTED;
  }
  if (StandIn_RefusedOnRenderer(11, made->Gl().renderer) != 0) {
    // Asked again at each start-up and device reset: the note is worth one line a run.
    static std::atomic_flag told;
    if (!told.test_and_set()) {
      SDL_Log("Direct3D 11 stand-in: no hardware device: %s is a CPU rasterizer (PLAVO_GRAPHICS=d3d11 forces it)",
              made->Gl().renderer.c_str());
    }
    made->Release();
    return DXGI_ERROR_UNSUPPORTED;
  }
  if (level != nullptr) *level = D3D_FEATURE_LEVEL_11_0;
  if (context != nullptr) {
    // The context is deleted by the device, so handing it out must keep the device alive: the
    // caller's hold on the context is counted as a reference to the device. It has to be added
    // before the release below, which would otherwise destroy both when only the context was asked
    // for.
    made->AddRef();
    *context = made->Immediate();
  }
  // The creation reference goes to the caller along with the device. If the device was not wanted
  // it is given back, and if the context was not wanted either, the device ends here.
  if (device != nullptr)
    *device = made;
  else
    made->Release();
  return S_OK;
}
