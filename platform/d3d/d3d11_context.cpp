// The immediate context: bindings are recorded as Direct3D gives them and turned into OpenGL
// state when a draw needs them; clears, copies, maps and updates act at once.
#include "platform/d3d/d3d11_context.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace ZeRad {

namespace {

// Copies from a device texture into a staging texture: each is a wait for the GPU and a
// transfer to the CPU (D3D11StandIn_StagingReadbacks).
std::atomic<uint64_t> g_stagingReadbacks{0};

// Used for colour and alpha factors alike. A value with no case of its own falls through to
// GL_ONE.
GLenum BlendFactor(D3D11_BLEND blend) {
  switch (blend) {
    case D3D11_BLEND_ZERO: return GL_ZERO;
    case D3D11_BLEND_ONE: return GL_ONE;
    case D3D11_BLEND_SRC_COLOR: return GL_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA: return GL_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA: return GL_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR: return GL_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT: return GL_SRC_ALPHA_SATURATE;
    // The constant is whatever glBlendColor last received. PrepareDraw passes it blendFactor_ from
    // OMSetBlendState whenever blending is on, so these two factors depend on that call.
    case D3D11_BLEND_BLEND_FACTOR: return GL_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
  }
}

GLenum BlendOp(D3D11_BLEND_OP op) {
  switch (op) {
    case D3D11_BLEND_OP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    // OpenGL's minimum and maximum compare the plain source and destination colours, so the
    // factors set by glBlendFuncSeparate have no effect with these two.
    case D3D11_BLEND_OP_MIN: return GL_MIN;
    case D3D11_BLEND_OP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum StencilOp(D3D11_STENCIL_OP op) {
  switch (op) {
    case D3D11_STENCIL_OP_ZERO: return GL_ZERO;
    case D3D11_STENCIL_OP_REPLACE: return GL_REPLACE;
    // The two APIs name these the other way round: Direct3D marks the saturating form, OpenGL the
    // wrapping one. With 8 stencil bits at 255, GL_INCR stays at 255 while GL_INCR_WRAP goes to 0,
    // so swapping these pairs would change counts only at the ends of the range.
    case D3D11_STENCIL_OP_INCR_SAT: return GL_INCR;
    case D3D11_STENCIL_OP_DECR_SAT: return GL_DECR;
    case D3D11_STENCIL_OP_INVERT: return GL_INVERT;
    case D3D11_STENCIL_OP_INCR: return GL_INCR_WRAP;
    case D3D11_STENCIL_OP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

// How far every position moves left and up, in pixels. The library turns pixels into clip space
// by the scale 2 / width, exact only for a width of a power of two, and OpenGL turns them back:
// a pixel centre that lay exactly on a texel's edge (an image stretched by 1.5 or placed at a
// half pixel, a scaled string's glyphs) or a line's end on a pixel's edge then fell on either
// side by that rounding, and such draws in the top-left 32 x 32 differed by 3 to 261 pixels
// between screens 320 to 1280 wide and a 32 x 32 one. Direct3D snaps positions to fixed point and
// takes such a centre into the right and lower texel, as the Direct3D 9 stand-in's shift does; a
// shift well above that rounding (some 1e-4 pixels at 1280 wide) and well below the rasterizer's
// 1/256-pixel grid does the same and moves no edge on that grid. A filter tap halfway between two
// texels moves by as little, which turns a weighed channel by at most 2 in 255.
constexpr float kPixelShift = -1.0f / 2048.0f;

// The default also takes D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED, which ClearState leaves behind, so a
// draw before IASetPrimitiveTopology is sent as a triangle list.
GLenum Topology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST: return GL_POINTS;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return GL_LINES;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP: return GL_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    default: return GL_TRIANGLES;
  }
}

// Direct3D's defaults for states bound as null.
constexpr D3D11_BLEND_DESC kDefaultBlend = {
    FALSE, FALSE,
    {{FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
      D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL}}};
// Serves both faces of kDefaultDepth: the test passes and nothing is written, so the result is the
// same whichever face a triangle shows.
constexpr D3D11_DEPTH_STENCILOP_DESC kKeepAlways = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                                    D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
// Takes effect only while a depth view is bound, as PrepareDraw turns the depth test off without
// one. A null state with a depth view therefore still tests with LESS and writes depth.
constexpr D3D11_DEPTH_STENCIL_DESC kDefaultDepth = {
    TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xFF, 0xFF,
    kKeepAlways, kKeepAlways};
// The values follow the field order of D3D11_RASTERIZER_DESC. A draw without a rasterizer state
// culls back faces and clips at the near and far planes (the seventh value, DepthClipEnable).
constexpr D3D11_RASTERIZER_DESC kDefaultRasterizer = {
    D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};

// An unchecked downcast from the interface pointer a binding holds: the object must really be a T,
// which holds for objects made by this implementation and bound through the matching setter. Null
// stays null, so callers test the result. Where the kind of view is not known beforehand, as in
// ClearView, dynamic_cast is used instead.
template <class T>
T* Cast(IUnknown* p) {
  return static_cast<T*>(p);
}

}  // namespace

// Creates the OpenGL objects that every draw reuses. It does not call device_->Use() as the other
// methods do, so the device's OpenGL context must already be current when the context is
// constructed.
StandInContext::StandInContext(StandInDevice* device) : device_(device) {
  glGenVertexArrays(1, &vertexArray_);
  glGenFramebuffers(1, &drawFramebuffer_);
  // Direct3D's default sampler: linear, clamped.
  glGenSamplers(1, &defaultSampler_);
  // Covers slots whose sampler is null. PrepareDraw binds it there because a sampler object
  // overrides the filter and wrap settings stored in the texture, so these never decide how a draw
  // samples.
  glSamplerParameteri(defaultSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameteri(defaultSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(defaultSampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(defaultSampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(defaultSampler_, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
}

// As in the constructor, the OpenGL context has to be current here, since the delete calls act on
// whichever context is.
StandInContext::~StandInContext() {
  glDeleteVertexArrays(1, &vertexArray_);
  glDeleteFramebuffers(1, &drawFramebuffer_);
  glDeleteSamplers(1, &defaultSampler_);
}

HRESULT StandInContext::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // One pointer serves all three interfaces, because ID3D11DeviceContext1 derives from the other
  // two. On any other id the caller gets null and no reference is added.
  if (riid == IID_IUnknown || riid == IID_ID3D11DeviceContext || riid == IID_ID3D11DeviceContext1) {
    *object = static_cast<ID3D11DeviceContext1*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// The immediate context lives as long as its device: its count is the device's.
ULONG StandInContext::AddRef() { return static_cast<ID3D11Device*>(device_)->AddRef(); }
ULONG StandInContext::Release() { return static_cast<ID3D11Device*>(device_)->Release(); }

void StandInContext::Unbind() { ClearState(); }

// Resets the record only and makes no OpenGL call: the next PrepareDraw sets the OpenGL state
// afresh from what is bound by then. Strides, offsets and the index format may keep old values,
// since they are read only with a bound buffer and the call that binds one sets them too.
void StandInContext::ClearState() {
  layout_.Set(nullptr);
  for (auto& b : vertexBuffers_) b.Set(nullptr);
  indexBuffer_.Set(nullptr);
  vertexShader_.Set(nullptr);
  pixelShader_.Set(nullptr);
  geometryShader_.Set(nullptr);
  for (auto& b : vertexConstants_) b.Set(nullptr);
  for (auto& b : pixelConstants_) b.Set(nullptr);
  for (auto& v : pixelViews_) v.Set(nullptr);
  for (auto& s : samplers_) s.Set(nullptr);
  for (auto& r : renderTargets_) r.Set(nullptr);
  depthStencil_.Set(nullptr);
  blend_.Set(nullptr);
  depthState_.Set(nullptr);
  rasterizer_.Set(nullptr);
  topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
  // Without a viewport PrepareDraw returns false, so nothing is drawn after ClearState until
  // RSSetViewports is called again.
  hasViewport_ = false;
}

// Hands the queued commands to the driver and returns without waiting for them to finish.
void StandInContext::Flush() {
  device_->Use();
  glFlush();
}

// Slots past the last are dropped rather than refused: start 12 with count 4 sets slots 12 and 13
// and ignores the rest. A null array unbinds the whole range. The other array setters follow the
// same pattern with their own limits.
void StandInContext::VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
  for (UINT i = 0; i < count && start + i < 14; ++i)
    vertexConstants_[start + i].Set(buffers != nullptr ? buffers[i] : nullptr);
}
void StandInContext::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
  for (UINT i = 0; i < count && start + i < 14; ++i)
    pixelConstants_[start + i].Set(buffers != nullptr ? buffers[i] : nullptr);
}
void StandInContext::PSSetShaderResources(UINT start, UINT count,
                                          ID3D11ShaderResourceView* const* views) {
  for (UINT i = 0; i < count && start + i < 16; ++i)
    pixelViews_[start + i].Set(views != nullptr ? views[i] : nullptr);
}
void StandInContext::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
  for (UINT i = 0; i < count && start + i < 16; ++i)
    samplers_[start + i].Set(samplers != nullptr ? samplers[i] : nullptr);
}
void StandInContext::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
  pixelShader_.Set(shader);
}
void StandInContext::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
  vertexShader_.Set(shader);
}
void StandInContext::GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const*,
                                 UINT) {
  geometryShader_.Set(shader);
}
void StandInContext::IASetInputLayout(ID3D11InputLayout* layout) { layout_.Set(layout); }
// Stride and offset are recorded per slot beside the buffer, because OpenGL wants them with each
// attribute pointer; PrepareDraw joins them with the layout's elements. Layout and buffers may
// thus be set in either order.
void StandInContext::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                        const UINT* strides, const UINT* offsets) {
  for (UINT i = 0; i < count && start + i < 16; ++i) {
    vertexBuffers_[start + i].Set(buffers != nullptr ? buffers[i] : nullptr);
    strides_[start + i] = strides != nullptr ? strides[i] : 0;
    offsets_[start + i] = offsets != nullptr ? offsets[i] : 0;
  }
}
// The format and byte offset are kept for DrawIndexed, which works out the address of the first
// index from them.
void StandInContext::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
  indexBuffer_.Set(buffer);
  indexFormat_ = format;
  indexOffset_ = offset;
}
void StandInContext::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
  topology_ = topology;
}
// Replaces the whole set: slots from count upward are unbound, so a call with count 1 also clears
// slots 1 to 7. A null depth view removes the depth buffer.
void StandInContext::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                        ID3D11DepthStencilView* depthStencil) {
  for (UINT i = 0; i < 8; ++i)
    renderTargets_[i].Set(i < count && views != nullptr ? views[i] : nullptr);
  depthStencil_.Set(depthStencil);
}
// A null factor array means 1 in all four channels. The sample mask has no name here and is not
// used.
void StandInContext::OMSetBlendState(ID3D11BlendState* state, const FLOAT factor[4], UINT) {
  blend_.Set(state);
  for (int i = 0; i < 4; ++i) blendFactor_[i] = factor != nullptr ? factor[i] : 1.0f;
}
void StandInContext::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
  depthState_.Set(state);
  stencilRef_ = stencilRef;
}
void StandInContext::RSSetState(ID3D11RasterizerState* state) { rasterizer_.Set(state); }
// Only the first viewport is kept. A count of 0 or a null array leaves none, which stops draws
// until the next call.
void StandInContext::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
  hasViewport_ = count > 0 && viewports != nullptr;
  if (hasViewport_) viewport_ = viewports[0];
}

// Puts the recorded targets on the one framebuffer kept for draws. Clears and resolves work on the
// device's copy framebuffers instead, so they leave these attachments alone.
void StandInContext::BindFramebuffer() {
  glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
  GLenum buffers[8];
  for (UINT i = 0; i < 8; ++i) {
    auto* view = Cast<StandInRenderTargetView>(renderTargets_[i].p);
    if (view == nullptr) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
      // An empty slot keeps its place in the list, so fragment output i still goes to attachment
      // i. With targets in slots 0 and 2 the list reads attachment 0, none, attachment 2, then
      // none.
      buffers[i] = GL_NONE;
      continue;
    }
    const StandInViewTarget& t = view->Target();
    StandIn_AttachTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, *t.data, t.firstMip,
                          t.firstSlice);
    buffers[i] = GL_COLOR_ATTACHMENT0 + i;
  }
  glDrawBuffers(8, buffers);
  // Only the attachment points the depth view leaves free are cleared: taking the depth texture
  // off and putting it back before every draw makes the driver see a new target each time (a
  // CPU rasterizer then finishes all its queued work first).
  auto* view = Cast<StandInDepthStencilView>(depthStencil_.p);
  // The combined attachment point covers depth and stencil, so this one call removes whatever an
  // earlier draw left on either.
  if (view == nullptr) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    return;
  }
  const StandInViewTarget& t = view->Target();
  const bool stencil = t.data->format->stencil;
  // A depth-only texture replaces just the depth attachment. An earlier draw may have attached a
  // combined texture, whose stencil half would otherwise stay on beside the new depth texture.
  if (!stencil) glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
  StandIn_AttachTexture(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, *t.data,
                        t.firstMip, t.firstSlice);
}

// Turns the recorded bindings into OpenGL state and tells whether the draw may go ahead. It
// returns false when the vertex or pixel shader is missing, no program results, the framebuffer is
// incomplete or no viewport is set; the caller then draws nothing. State already set by that point
// stays, which is harmless to later draws because each one sets its own again.
bool StandInContext::PrepareDraw() {
  device_->Use();
  auto* vs = Cast<StandInVertexShader>(vertexShader_.p);
  auto* ps = Cast<StandInPixelShader>(pixelShader_.p);
  if (vs == nullptr || ps == nullptr) return false;
  auto* gs = Cast<StandInGeometryShader>(geometryShader_.p);
  // Shaders bound one by one in Direct3D have to be one linked program in OpenGL, so the device is
  // asked for the program of this combination. The geometry shader is optional and passed as 0
  // when absent.
  const GLuint program = device_->Program(vs->Shader(), vs->Serial(), ps->Shader(), ps->Serial(),
                                          gs != nullptr ? gs->Shader() : 0,
                                          gs != nullptr ? gs->Serial() : 0);
  if (program == 0) return false;
  BindFramebuffer();
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  glUseProgram(program);
  // Must follow glUseProgram, since glUniform2f writes to the program in use. Clip space is 2 wide
  // across the viewport, so a shift in pixels is multiplied by 2 / width: at 1280 wide, 2 *
  // (-1/2048) / 1280 is about -7.6e-7. A program without the uniform gives -1 and is left alone.
  if (const GLint at = glGetUniformLocation(program, "plavoPixelOffset"); at >= 0 && hasViewport_)
    glUniform2f(at, 2.0f * kPixelShift / viewport_.Width, 2.0f * kPixelShift / viewport_.Height);

  // Vertex inputs by semantic name.
  glBindVertexArray(vertexArray_);
  // The vertex array object remembers what the previous draw enabled. An attribute this layout
  // does not supply would otherwise go on reading from an old buffer.
  for (GLuint a = 0; a < 16; ++a) glDisableVertexAttribArray(a);
  if (auto* layout = Cast<StandInInputLayout>(layout_.p); layout != nullptr) {
    for (const StandInInputElement& e : layout->Elements()) {
      const GLint location = glGetAttribLocation(program, e.attribute.c_str());
      auto* buffer = Cast<StandInBuffer>(vertexBuffers_[e.slot].p);
      // An element the program does not use has location -1, and a slot may have no buffer. Either
      // way the attribute stays disabled and the draw goes on with the others.
      if (location < 0 || buffer == nullptr) continue;
      buffer->SyncBuffer();
      glBindBuffer(GL_ARRAY_BUFFER, buffer->name);
      // With a buffer bound to GL_ARRAY_BUFFER, OpenGL takes this pointer as a byte offset into
      // it. A slot offset of 64 and an element offset of 12 give 76.
      const auto* pointer = reinterpret_cast<const void*>(
          static_cast<uintptr_t>(offsets_[e.slot] + e.offset));
      const GLsizei stride = static_cast<GLsizei>(strides_[e.slot]);
      const GLuint loc = static_cast<GLuint>(location);
      glEnableVertexAttribArray(loc);
      if (e.format->integer)
        glVertexAttribIPointer(loc, e.format->vertexSize, e.format->type, stride, pointer);
      else
        glVertexAttribPointer(loc, e.format->vertexSize, e.format->type,
                              e.format->vertexNormalized ? GL_TRUE : GL_FALSE, stride, pointer);
      // Divisor 0 means one step per vertex in OpenGL, so per-instance data needs at least 1. It
      // is also set back to 0 for per-vertex data, because the vertex array object keeps the
      // divisor of an earlier draw.
      glVertexAttribDivisor(loc, e.perInstance ? std::max<UINT>(1, e.stepRate) : 0);
    }
  }
  // Constant buffers: vertex slots 0..13, pixel slots at 14..27.
  for (GLuint slot = 0; slot < 14; ++slot) {
    auto* v = Cast<StandInBuffer>(vertexConstants_[slot].p);
    auto* p = Cast<StandInBuffer>(pixelConstants_[slot].p);
    // Syncing comes before the binding, so that the draw reads what was last written to the
    // buffer's memory on the CPU side. An empty slot binds 0, which keeps an earlier draw's buffer
    // from showing through.
    if (v != nullptr) v->SyncBuffer();
    if (p != nullptr) p->SyncBuffer();
    glBindBufferBase(GL_UNIFORM_BUFFER, slot, v != nullptr ? v->name : 0);
    glBindBufferBase(GL_UNIFORM_BUFFER, 14 + slot, p != nullptr ? p->name : 0);
  }
  // Textures and samplers, unit by slot.
  for (GLuint unit = 0; unit < 16; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    auto* view = Cast<StandInShaderResourceView>(pixelViews_[unit].p);
    if (view != nullptr) {
      const StandInViewTarget& t = view->Target();
      glBindTexture(t.data->target, t.data->name);
      // The level range belongs to the texture and not to the binding, so it is written again each
      // time a view is bound. A view with firstMip 2 and mipCount 3 gives levels 2 to 4.
      // Multisample textures have a single level and skip this.
      if (t.data->samples == 1) {
        glTexParameteri(t.data->target, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(t.firstMip));
        glTexParameteri(t.data->target, GL_TEXTURE_MAX_LEVEL,
                        static_cast<GLint>(t.firstMip + t.mipCount - 1));
      }
    } else {
      glBindTexture(GL_TEXTURE_2D, 0);
    }
    auto* sampler = Cast<StandInSamplerState>(samplers_[unit].p);
    glBindSampler(unit, sampler != nullptr ? sampler->sampler : defaultSampler_);
  }
  // Leaves unit 0 active, so that later texture calls do not act on unit 15.
  glActiveTexture(GL_TEXTURE0);

  // Output merger.
  const D3D11_BLEND_DESC& blend =
      blend_.p != nullptr ? Cast<StandInBlendState>(blend_.p)->Desc_() : kDefaultBlend;
  const D3D11_RENDER_TARGET_BLEND_DESC& rt = blend.RenderTarget[0];
  // Factors, equations and the constant colour are set only when blending is on; with it off
  // OpenGL does not use them, so old values may remain.
  if (rt.BlendEnable) {
    glEnable(GL_BLEND);
    glBlendFuncSeparate(BlendFactor(rt.SrcBlend), BlendFactor(rt.DestBlend),
                        BlendFactor(rt.SrcBlendAlpha), BlendFactor(rt.DestBlendAlpha));
    glBlendEquationSeparate(BlendOp(rt.BlendOp), BlendOp(rt.BlendOpAlpha));
    glBlendColor(blendFactor_[0], blendFactor_[1], blendFactor_[2], blendFactor_[3]);
  } else {
    glDisable(GL_BLEND);
  }
  // The mask holds red, green, blue and alpha in bits 1, 2, 4 and 8: a mask of 7 writes colour and
  // keeps the target's alpha. It has to be set for every draw, because the clears switch all four
  // channels on.
  glColorMask((rt.RenderTargetWriteMask & 1) != 0, (rt.RenderTargetWriteMask & 2) != 0,
              (rt.RenderTargetWriteMask & 4) != 0, (rt.RenderTargetWriteMask & 8) != 0);
  const D3D11_DEPTH_STENCIL_DESC& depth =
      depthState_.p != nullptr ? Cast<StandInDepthStencilState>(depthState_.p)->Desc_()
                               : kDefaultDepth;
  const bool hasDepth = depthStencil_.p != nullptr;
  // Depth testing needs both a bound depth view and DepthEnable. OpenGL writes depth only while
  // the test is enabled, so turning the test off also stops the writes.
  if (hasDepth && depth.DepthEnable) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(StandIn_CompareFunc(depth.DepthFunc));
    glDepthMask(depth.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  }
  if (hasDepth && depth.StencilEnable) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(depth.StencilWriteMask);
    // Culling and winding follow Direct3D; the flip into OpenGL swaps which face is which.
    glStencilFuncSeparate(GL_BACK, StandIn_CompareFunc(depth.FrontFace.StencilFunc),
                          static_cast<GLint>(stencilRef_), depth.StencilReadMask);
    glStencilOpSeparate(GL_BACK, StencilOp(depth.FrontFace.StencilFailOp),
                        StencilOp(depth.FrontFace.StencilDepthFailOp),
                        StencilOp(depth.FrontFace.StencilPassOp));
    glStencilFuncSeparate(GL_FRONT, StandIn_CompareFunc(depth.BackFace.StencilFunc),
                          static_cast<GLint>(stencilRef_), depth.StencilReadMask);
    glStencilOpSeparate(GL_FRONT, StencilOp(depth.BackFace.StencilFailOp),
                        StencilOp(depth.BackFace.StencilDepthFailOp),
                        StencilOp(depth.BackFace.StencilPassOp));
  } else {
    glDisable(GL_STENCIL_TEST);
  }

  // Rasterizer. The y flip of PlavoClipToGl turns Direct3D's clockwise into OpenGL's
  // counter-clockwise.
  const D3D11_RASTERIZER_DESC& raster =
      rasterizer_.p != nullptr ? Cast<StandInRasterizerState>(rasterizer_.p)->Desc_()
                               : kDefaultRasterizer;
  // FrontCounterClockwise picks the winding as Direct3D sees it, and the flip reverses it, hence
  // GL_CW for true. The default, false, gives GL_CCW.
  glFrontFace(raster.FrontCounterClockwise ? GL_CW : GL_CCW);
  if (raster.CullMode == D3D11_CULL_NONE) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(raster.CullMode == D3D11_CULL_FRONT ? GL_FRONT : GL_BACK);
  }
  glPolygonMode(GL_FRONT_AND_BACK, raster.FillMode == D3D11_FILL_WIREFRAME ? GL_LINE : GL_FILL);
  // glPolygonOffset takes the slope factor first and the constant bias second, the reverse of
  // their order in the Direct3D description.
  if (raster.DepthBias != 0 || raster.SlopeScaledDepthBias != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(raster.SlopeScaledDepthBias, static_cast<float>(raster.DepthBias));
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
  // The two switches are opposites: with GL_DEPTH_CLAMP on, OpenGL does not clip at the near and
  // far planes but clamps the depth instead.
  if (raster.DepthClipEnable)
    glDisable(GL_DEPTH_CLAMP);
  else
    glEnable(GL_DEPTH_CLAMP);
  glDisable(GL_SCISSOR_TEST);
  if (!hasViewport_) return false;
  // TopLeftY goes in without a flip, because textures keep their top row first and OpenGL's y of 0
  // is therefore the top of the image.
  glViewport(static_cast<GLint>(viewport_.TopLeftX), static_cast<GLint>(viewport_.TopLeftY),
             static_cast<GLsizei>(viewport_.Width), static_cast<GLsizei>(viewport_.Height));
  glDepthRange(viewport_.MinDepth, viewport_.MaxDepth);
  return true;
}

void StandInContext::Draw(UINT vertexCount, UINT startVertex) {
  if (vertexCount == 0 || !PrepareDraw()) return;
  glDrawArrays(Topology(topology_), static_cast<GLint>(startVertex),
               static_cast<GLsizei>(vertexCount));
}

// The index buffer is bound only after PrepareDraw, because the GL_ELEMENT_ARRAY_BUFFER binding is
// part of the vertex array object that PrepareDraw binds.
void StandInContext::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
  auto* indices = Cast<StandInBuffer>(indexBuffer_.p);
  if (indexCount == 0 || indices == nullptr || !PrepareDraw()) return;
  indices->SyncBuffer();
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->name);
  // Any format other than DXGI_FORMAT_R32_UINT is read as 16-bit indices.
  const bool wide = indexFormat_ == DXGI_FORMAT_R32_UINT;
  // The byte offset of the first index: indexOffset_ 100 and startIndex 6 give 112 with 16-bit
  // indices and 124 with 32-bit ones. Widening startIndex first keeps the product from wrapping at
  // 32 bits in a 64-bit build.
  const uintptr_t offset = indexOffset_ + uintptr_t{startIndex} * (wide ? 4 : 2);
  glDrawElementsBaseVertex(Topology(topology_), static_cast<GLsizei>(indexCount),
                           wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                           reinterpret_cast<const void*>(offset), baseVertex);
}

// Clears the view's first mip and slice through a copy framebuffer, whatever is bound for drawing,
// so the recorded render targets need not include it.
void StandInContext::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
  auto* v = Cast<StandInRenderTargetView>(view);
  if (v == nullptr || color == nullptr) return;
  device_->Use();
  const StandInViewTarget& t = v->Target();
  glBindFramebuffer(GL_FRAMEBUFFER, device_->CopyFramebuffer(1));
  StandIn_AttachTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, *t.data, t.firstMip, t.firstSlice);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  // glClearBufferfv obeys the scissor test and the colour mask. A mask left by the last draw would
  // keep some channels from being cleared, so both are reset; the next draw sets its own.
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearBufferfv(GL_COLOR, 0, color);
  // Detached while the framebuffer is still bound, so the shared copy framebuffer does not hold on
  // to the texture after the call.
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void StandInContext::ClearView(ID3D11View* view, const FLOAT color[4], const D3D11_RECT* rects, UINT rectCount) {
  // ID3D11View is the base of every kind of view, so the type is checked at run time. Anything but
  // a render target view gives null and the call does nothing.
  auto* v = dynamic_cast<StandInRenderTargetView*>(view);
  if (v == nullptr || color == nullptr) return;
  if (rects == nullptr || rectCount == 0) {
    ClearRenderTargetView(v, color);
    return;
  }
  device_->Use();
  const StandInViewTarget& t = v->Target();
  glBindFramebuffer(GL_FRAMEBUFFER, device_->CopyFramebuffer(1));
  StandIn_AttachTexture(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, *t.data, t.firstMip, t.firstSlice);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // OpenGL has no clear of a rectangle, but its clears respect the scissor box, so each rectangle
  // becomes a scissored clear of the whole attachment.
  glEnable(GL_SCISSOR_TEST);
  // Rows are kept top row first, so a rectangle's top is its lowest y here.
  for (UINT i = 0; i < rectCount; ++i) {
    const D3D11_RECT& r = rects[i];
    // An empty or reversed rectangle covers nothing, and glScissor reports an error for a negative
    // size and would leave the previous box in force.
    if (r.right <= r.left || r.bottom <= r.top) continue;
    // Direct3D gives edges, OpenGL wants a size: left 10, top 20, right 30, bottom 25 become x 10,
    // y 20, width 20, height 5.
    glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
    glClearBufferfv(GL_COLOR, 0, color);
  }
  glDisable(GL_SCISSOR_TEST);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void StandInContext::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags,
                                           FLOAT depth, BYTE stencil) {
  auto* v = Cast<StandInDepthStencilView>(view);
  if (v == nullptr) return;
  device_->Use();
  const StandInViewTarget& t = v->Target();
  // The attachment point has to match the format: a combined texture goes on depth and stencil
  // together, a depth-only one on depth alone. The same value detaches it at the end.
  const GLenum attachment = t.data->format->stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  glBindFramebuffer(GL_FRAMEBUFFER, device_->CopyFramebuffer(1));
  StandIn_AttachTexture(GL_FRAMEBUFFER, attachment, *t.data, t.firstMip, t.firstSlice);
  // No colour texture is attached here, so colour output is switched off. The other users of this
  // copy framebuffer choose GL_COLOR_ATTACHMENT0 again for themselves.
  glDrawBuffer(GL_NONE);
  glDisable(GL_SCISSOR_TEST);
  if ((flags & D3D11_CLEAR_DEPTH) != 0) {
    // A clear obeys the depth mask, and PrepareDraw sets it to false for draws that do not write
    // depth; without this line such a draw would turn the clear into nothing.
    glDepthMask(GL_TRUE);
    glClearBufferfv(GL_DEPTH, 0, &depth);
  }
  if ((flags & D3D11_CLEAR_STENCIL) != 0 && t.data->format->stencil) {
    glStencilMask(0xFF);
    // glClearBufferiv reads a GLint through the pointer, so the byte is widened into a variable of
    // that type first.
    const GLint s = stencil;
    glClearBufferiv(GL_STENCIL, 0, &s);
  }
  glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Gives out a pointer into the resource's CPU memory and never maps an OpenGL object. Staging
// textures were filled by CopyResource, so reading one back does not wait here; what is written
// reaches OpenGL in Unmap.
HRESULT StandInContext::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT,
                            D3D11_MAPPED_SUBRESOURCE* mapped) {
  device_->Use();
  StandInResource* r = StandIn_Resource(resource);
  // r->mapped holds the mapped subresource, or a negative value when there is none, so a resource
  // can have just one subresource mapped at a time. A second Map before Unmap fails.
  if (r == nullptr || mapped == nullptr || subresource >= r->SubresourceCount() || r->mapped >= 0)
    return E_INVALIDARG;
  const bool reads = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
  // Only dynamic and staging resources can be mapped, and a dynamic one only for writing.
  if (r->usage == D3D11_USAGE_DEFAULT || r->usage == D3D11_USAGE_IMMUTABLE) return E_INVALIDARG;
  if (r->usage == D3D11_USAGE_DYNAMIC && reads) return E_INVALIDARG;
  *mapped = D3D11_MAPPED_SUBRESOURCE{};
  if (r->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    // A buffer's memory holds its full contents, so data written earlier is still there when the
    // buffer is mapped again without discarding.
    mapped->pData = r->memory.data();
    mapped->RowPitch = mapped->DepthPitch = static_cast<UINT>(r->memory.size());
  } else {
    const UINT mip = subresource % r->mipLevels;
    // Rows are packed without padding. Unmap and CopyResource work out the same pitch when they
    // pass this memory on, so the two must change together.
    mapped->RowPitch = GlFormat_RowBytes(*r->format, r->MipWidth(mip));
    mapped->DepthPitch = mapped->RowPitch * GlFormat_Rows(*r->format, r->MipHeight(mip));
    if (r->Staging()) {
      mapped->pData = r->memory.data() + r->offsets[subresource];
    } else {
      // A dynamic texture: written in memory, sent to OpenGL at Unmap.
      r->memory.assign(r->SubresourceBytes(subresource), 0);
      mapped->pData = r->memory.data();
    }
  }
  // Recorded only after every check has passed, so a failed Map leaves the resource unmapped.
  // Unmap needs both the index and the type.
  r->mapped = static_cast<int>(subresource);
  r->mapType = type;
  return S_OK;
}

void StandInContext::Unmap(ID3D11Resource* resource, UINT subresource) {
  device_->Use();
  StandInResource* r = StandIn_Resource(resource);
  // An Unmap that does not match the mapped subresource is ignored, which also covers a resource
  // that is not mapped at all.
  if (r == nullptr || r->mapped != static_cast<int>(subresource)) return;
  r->mapped = -1;
  // After a read nothing has changed, and a staging resource lives in its memory, so neither has
  // anything to send.
  if (r->mapType == D3D11_MAP_READ || r->Staging()) return;
  if (r->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    // A buffer that has no OpenGL name yet cannot be given new storage, so it takes the ordinary
    // path below.
    if (r->mapType == D3D11_MAP_WRITE_DISCARD && r->name != 0) {
      // Discarding renames the buffer, as Direct3D's driver does: new storage, so that the
      // draws still reading the old contents are not waited for.
      glBindBuffer(GL_COPY_WRITE_BUFFER, r->name);
      glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(r->memory.size()), r->memory.data(),
                   GL_STREAM_DRAW);
      // The upload just made covers the whole memory, so a later SyncBuffer has nothing left to
      // send.
      r->dirty = false;
      return;
    }
    r->dirty = true;
    r->SyncBuffer();
    return;
  }
  // Subresources are numbered mip by mip within each slice: with 4 mip levels, subresource 6 is
  // mip 2 of slice 1. CopyResource builds the same number the other way round, as 1 * 4 + 2.
  const UINT mip = subresource % r->mipLevels, slice = subresource / r->mipLevels;
  const D3D11_BOX box{0, 0, 0, r->MipWidth(mip), r->MipHeight(mip), r->MipDepth(mip)};
  const UINT rowPitch = GlFormat_RowBytes(*r->format, box.right);
  StandIn_WriteTexture(*r, mip, slice, box, r->memory.data(), rowPitch,
                       rowPitch * GlFormat_Rows(*r->format, box.bottom));
  // A dynamic texture keeps no copy in memory between maps; the next Map allocates a zeroed block
  // again. The writer therefore has to fill the whole subresource each time.
  r->memory.clear();
  r->memory.shrink_to_fit();
}

void StandInContext::UpdateSubresource(ID3D11Resource* dest, UINT subresource,
                                       const D3D11_BOX* box, const void* data, UINT rowPitch,
                                       UINT depthPitch) {
  device_->Use();
  StandInResource* r = StandIn_Resource(dest);
  if (r == nullptr || data == nullptr || subresource >= r->SubresourceCount()) return;
  if (r->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    const UINT left = box != nullptr ? box->left : 0;
    // For a buffer only left and right of the box count, and they are byte positions. Without a
    // box the whole buffer is replaced, so data must hold as many bytes as the buffer.
    const UINT right = box != nullptr ? box->right : static_cast<UINT>(r->memory.size());
    // Rejects an empty range and one past the end before the copy; a box from 16 to 80 on a
    // 64-byte buffer changes nothing.
    if (left >= right || right > r->memory.size()) return;
    std::memcpy(r->memory.data() + left, data, right - left);
    r->dirty = true;
    r->SyncBuffer();
    return;
  }
  const UINT mip = subresource % r->mipLevels, slice = subresource / r->mipLevels;
  D3D11_BOX whole{0, 0, 0, r->MipWidth(mip), r->MipHeight(mip), r->MipDepth(mip)};
  if (box != nullptr) {
    // A box that is empty or leaves the mip level drops the whole update; it is not cut to fit.
    // The limits are those of the mip, so a 64-wide texture allows right up to 16 at mip 2.
    if (box->right > whole.right || box->bottom > whole.bottom || box->back > whole.back ||
        box->left >= box->right || box->top >= box->bottom || box->front >= box->back)
      return;
    whole = *box;
  }
  if (r->Staging()) {
    const UINT rowBytes = GlFormat_RowBytes(*r->format, r->MipWidth(mip));
    const UINT rows = GlFormat_Rows(*r->format, r->MipHeight(mip));
    // Block formats store 4 x 4 texels as one unit, so positions are counted in blocks: left 8 and
    // top 4 become block column 2 and block row 1. The box's corner therefore has to lie on a
    // multiple of 4.
    const UINT bx = r->format->block ? whole.left / 4 : whole.left;
    const UINT by = r->format->block ? whole.top / 4 : whole.top;
    const UINT copyBytes = GlFormat_RowBytes(*r->format, whole.right - whole.left);
    const UINT copyRows = GlFormat_Rows(*r->format, whole.bottom - whole.top);
    uint8_t* base = r->memory.data() + r->offsets[subresource];
    const UINT unit = r->format->block ? r->format->bytes : r->format->bytes;
    // The destination uses the packed layout of the staging memory while the source uses the
    // caller's pitches, so the rows are copied one at a time. The source starts at the box's
    // corner, which is why whole.front is subtracted from z for it alone.
    for (UINT z = whole.front; z < whole.back; ++z)
      for (UINT y = 0; y < copyRows; ++y)
        std::memcpy(base + (size_t{z} * rows + by + y) * rowBytes + size_t{bx} * unit,
                    static_cast<const uint8_t*>(data) + size_t{z - whole.front} * depthPitch +
                        size_t{y} * rowPitch,
                    copyBytes);
    return;
  }
  StandIn_WriteTexture(*r, mip, slice, whole, static_cast<const uint8_t*>(data), rowPitch,
                       depthPitch);
}

void StandInContext::CopyResource(ID3D11Resource* dest, ID3D11Resource* source) {
  device_->Use();
  StandInResource* d = StandIn_Resource(dest);
  StandInResource* s = StandIn_Resource(source);
  // Copying onto itself or between different kinds of resource does nothing.
  if (d == nullptr || s == nullptr || d == s || d->dimension != s->dimension) return;
  if (d->dimension == D3D11_RESOURCE_DIMENSION_BUFFER) {
    if (d->memory.size() != s->memory.size()) return;
    // Both buffers keep their contents in memory, so the copy happens there and nothing is read
    // back from OpenGL; the new contents are then sent on.
    d->memory = s->memory;
    d->dirty = true;
    d->SyncBuffer();
    return;
  }
  // The textures must agree in shape and in bytes per unit, but the formats themselves may differ,
  // since the bytes are copied as they are and not converted.
  if (d->width != s->width || d->height != s->height || d->depth != s->depth ||
      d->mipLevels != s->mipLevels || d->arraySize != s->arraySize || d->samples != s->samples ||
      d->format->bytes != s->format->bytes || d->format->block != s->format->block)
    return;
  // Counted once for each texture copied, not for each mip or slice. Copies between two staging
  // textures or two device textures are left out.
  if (d->Staging() && !s->Staging()) ++g_stagingReadbacks;
  for (UINT slice = 0; slice < d->arraySize; ++slice)
    for (UINT mip = 0; mip < d->mipLevels; ++mip) {
      const UINT sub = slice * d->mipLevels + mip;
      if (d->Staging() && s->Staging()) {
        std::memcpy(d->memory.data() + d->offsets[sub], s->memory.data() + s->offsets[sub],
                    d->SubresourceBytes(sub));
      } else if (d->Staging()) {
        if (s->samples > 1) return;
        // The readback happens here and not in Map, so the caller waits at the copy and finds the
        // data ready when it maps the staging texture.
        StandIn_ReadTexture(*device_, *s, mip, slice, d->memory.data() + d->offsets[sub]);
      } else if (s->Staging()) {
        const D3D11_BOX box{0, 0, 0, d->MipWidth(mip), d->MipHeight(mip), d->MipDepth(mip)};
        const UINT pitch = GlFormat_RowBytes(*d->format, box.right);
        StandIn_WriteTexture(*d, mip, slice, box, s->memory.data() + s->offsets[sub], pitch,
                             pitch * GlFormat_Rows(*d->format, box.bottom));
      } else if (device_->Gl().hasCopyImage) {
        // Copies inside the GPU without a framebuffer. The slice goes in as the z position; a
        // volume texture has one slice, so z is 0 there and MipDepth covers its layers.
        glCopyImageSubData(s->name, s->target, static_cast<GLint>(mip), 0, 0,
                           static_cast<GLint>(slice), d->name, d->target, static_cast<GLint>(mip),
                           0, 0, static_cast<GLint>(slice), static_cast<GLsizei>(d->MipWidth(mip)),
                           static_cast<GLsizei>(d->MipHeight(mip)),
                           static_cast<GLsizei>(d->MipDepth(mip)));
      } else {
        // Without image copies in OpenGL the bytes travel through the CPU. That is slower but
        // gives the same contents; this path is not counted as a staging readback.
        std::vector<uint8_t> bytes(s->SubresourceBytes(sub));
        StandIn_ReadTexture(*device_, *s, mip, slice, bytes.data());
        const D3D11_BOX box{0, 0, 0, d->MipWidth(mip), d->MipHeight(mip), d->MipDepth(mip)};
        const UINT pitch = GlFormat_RowBytes(*d->format, box.right);
        StandIn_WriteTexture(*d, mip, slice, box, bytes.data(), pitch,
                             pitch * GlFormat_Rows(*d->format, box.bottom));
      }
    }
}

void StandInContext::ResolveSubresource(ID3D11Resource* dest, UINT destSub,
                                        ID3D11Resource* source, UINT sourceSub, DXGI_FORMAT) {
  device_->Use();
  StandInResource* d = StandIn_Resource(dest);
  StandInResource* s = StandIn_Resource(source);
  // Only 2D textures held by OpenGL can be resolved; staging ones live in CPU memory and cannot be
  // attached to a framebuffer.
  if (d == nullptr || s == nullptr || d->dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D ||
      s->dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D || d->Staging() || s->Staging() ||
      destSub >= d->SubresourceCount() || sourceSub >= s->SubresourceCount())
    return;
  // Resolving is a framebuffer blit from the multisample texture.
  const UINT dmip = destSub % d->mipLevels, dslice = destSub / d->mipLevels;
  const UINT smip = sourceSub % s->mipLevels, sslice = sourceSub / s->mipLevels;
  // Source and destination have to be attached at the same time, hence two different copy
  // framebuffers, 0 for reading and 1 for drawing.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, device_->CopyFramebuffer(0));
  StandIn_AttachTexture(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, *s, smip, sslice);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, device_->CopyFramebuffer(1));
  StandIn_AttachTexture(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, *d, dmip, dslice);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  // A blit is cut by the scissor box when the test is on, so it is switched off first.
  glDisable(GL_SCISSOR_TEST);
  // The smaller of the two sizes keeps the rectangle inside both textures. It is used for both
  // sides of the blit, as OpenGL does not allow scaling while it resolves samples.
  const GLint w = static_cast<GLint>(std::min(s->MipWidth(smip), d->MipWidth(dmip)));
  const GLint h = static_cast<GLint>(std::min(s->MipHeight(smip), d->MipHeight(dmip)));
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Both textures are taken off while their framebuffers are still bound; binding GL_FRAMEBUFFER
  // to 0 afterwards releases the read and the draw binding together.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The count runs over all contexts in the process and is not reset here, so the cost of a stretch
// of work is the difference between two calls.
uint64_t D3D11StandIn_StagingReadbacks() { return g_stagingReadbacks.load(); }

}  // namespace ZeRad
