// The dump of the library's draw state. Each record's fields are listed once, in DrawStateFields;
// the dump writes a record with a line per field, a list of records with a line per record (a
// record too large for one line, a shader-constant layer, with a line per field again), and a
// list of plain values on one line, or with a line per row when it is large (a register file, the
// used ranges of a layer). Bytes are written as hex; a pointer as whether it is set, a device
// object being made again with every device.
#include "library/system/draw_state_dump.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "library/core/handle_manager.h"
#include "library/core/state_dump.h"
#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d9/d3d9_shader.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/light.h"
#include "library/graphics/mask.h"
#include "library/graphics/shader.h"
#include "library/graphics/shadow_map.h"
#include "library/soft/memimg.h"

namespace ZeRad {

namespace draw_state_dump {

// The ranges a shader-constant layer uses: its first RangeCount pairs. The entries past them
// mean nothing (a merge leaves old pairs there).
std::vector<std::array<uint16_t, 2>> UsedRangesOf(const D3D9CONSTLAYER& layer) {
  // The pairs are copied into a list of exactly the used length, so the writer prints no
  // leftovers. The test against 256 bounds the read of UsedRanges even if RangeCount holds a
  // larger number.
  std::vector<std::array<uint16_t, 2>> ranges;
  for (int i = 0; i < layer.RangeCount && i < 256; ++i) ranges.push_back({layer.UsedRanges[i][0], layer.UsedRanges[i][1]});
  return ranges;
}

}  // namespace draw_state_dump

// Every field of every record the dump lists, by name.
struct DrawStateFields {
// Takes the label and the value from one token, so a label cannot drift from its member. It
// expects the enclosing function to call its visitor v and its record r, and it brings its own
// semicolon, which is why the lists below have no separators.
#define DUMP_FIELD(field) v(#field, r.field);
  // The overloads share one shape: the visitor is called once per listed field with its name and a
  // const reference, in the order written here. The same lists serve the dump and
  // DrawStateDumpedRecords, so a field added to a record has to be added to its list to show up in
  // either. Nothing here changes the record.
  template <class V>
  static void Visit(V& v, const DRAWSETTINGS& r) {
    DUMP_FIELD(ZEnable2D) DUMP_FIELD(ZWrite2D) DUMP_FIELD(ZFunc2D) DUMP_FIELD(DepthBias2D) DUMP_FIELD(ZEnable3D)
    DUMP_FIELD(ZWrite3D) DUMP_FIELD(ZFunc3D) DUMP_FIELD(DepthBias3D) DUMP_FIELD(DiffuseFromMaterial)
    DUMP_FIELD(SpecularFromMaterial) DUMP_FIELD(SpecularOff) DUMP_FIELD(DrawNothing) DUMP_FIELD(FillMode)
    DUMP_FIELD(CullMode) DUMP_FIELD(AddressU) DUMP_FIELD(AddressV) DUMP_FIELD(AddressW) DUMP_FIELD(FogEnable)
    DUMP_FIELD(FogMode) DUMP_FIELD(FogColor) DUMP_FIELD(FogStart) DUMP_FIELD(FogEnd) DUMP_FIELD(DrawZ)
    DUMP_FIELD(SamplingMode) DUMP_FIELD(MaxAnisotropy) DUMP_FIELD(ModelSetting) DUMP_FIELD(TargetHasAlpha)
    DUMP_FIELD(BlendMode) DUMP_FIELD(BlendParam) DUMP_FIELD(Blend32) DUMP_FIELD(BlendImageGraph)
    DUMP_FIELD(BlendImageBorderParam) DUMP_FIELD(BlendImageBorderRange) DUMP_FIELD(BlendImageExtra)
    DUMP_FIELD(AlphaTestMode) DUMP_FIELD(AlphaTestRef) DUMP_FIELD(DrawBright) DUMP_FIELD(AdditiveColorF)
    DUMP_FIELD(AdditiveColor) DUMP_FIELD(DrawTarget) DUMP_FIELD(DrawTargetSurface) DUMP_FIELD(DrawTargetMipLevel)
    DUMP_FIELD(RequestedClipArea) DUMP_FIELD(ClipArea) DUMP_FIELD(ClipAreaF) DUMP_FIELD(DrawTargetWidth)
    DUMP_FIELD(DrawTargetHeight) DUMP_FIELD(ViewportScale) DUMP_FIELD(Is2DMode) DUMP_FIELD(MatrixDouble)
    DUMP_FIELD(ForceDiffuse) DUMP_FIELD(KeepTargetAlpha) DUMP_FIELD(ColorFromVertex) DUMP_FIELD(BlendParamAsAlpha)
    DUMP_FIELD(DepthBufferGraph) DUMP_FIELD(DrawingShadowMap)
  }
  // The record parameter and one member share the name r. DUMP_FIELD(r) expands to v("r", r.r),
  // where the first r is the record and the second the member, so the macro still picks the right
  // one.
  template <class V>
  static void Visit(V& v, const BACKGROUND_COLOR& r) {
    DUMP_FIELD(set) DUMP_FIELD(r) DUMP_FIELD(g) DUMP_FIELD(b) DUMP_FIELD(a)
  }
  template <class V>
  static void Visit(V& v, const RECT& r) {
    DUMP_FIELD(left) DUMP_FIELD(top) DUMP_FIELD(right) DUMP_FIELD(bottom)
  }
  // The matrix has a single entry, m, so its elements appear as a list of plain values under one
  // name and not as sixteen named fields.
  template <class V>
  static void Visit(V& v, const MATRIX4& r) {
    DUMP_FIELD(m)
  }
  // A separate overload from MATRIX4 because the types differ, though the list is the same.
  // Overload resolution picks the right one, so a record may hold both kinds and list them alike.
  template <class V>
  static void Visit(V& v, const MATRIX4_D& r) {
    DUMP_FIELD(m)
  }
  template <class V>
  static void Visit(V& v, const VECTOR3_D& r) {
    DUMP_FIELD(x) DUMP_FIELD(y) DUMP_FIELD(z)
  }
  template <class V>
  static void Visit(V& v, const PLANE_D& r) {
    DUMP_FIELD(a) DUMP_FIELD(b) DUMP_FIELD(c) DUMP_FIELD(d)
  }
  // Fields that differ by an F at the end, such as world and worldF, are separate members and get
  // separate entries, so a dump shows when one has moved on and the other has not. The Sent and
  // Valid fields are listed with the matrices because the values alone do not tell whether they
  // are current.
  template <class V>
  static void Visit(V& v, const CAMERA_STATE& r) {
    DUMP_FIELD(matrix2D) DUMP_FIELD(world) DUMP_FIELD(view) DUMP_FIELD(projection) DUMP_FIELD(viewport)
    DUMP_FIELD(viewportInverse) DUMP_FIELD(cameraViewport) DUMP_FIELD(worldF) DUMP_FIELD(viewF)
    DUMP_FIELD(projectionF) DUMP_FIELD(viewportF) DUMP_FIELD(cameraViewportF) DUMP_FIELD(worldView)
    DUMP_FIELD(viewProjectionViewport) DUMP_FIELD(worldToScreen) DUMP_FIELD(billboard)
    DUMP_FIELD(worldToScreenInverse) DUMP_FIELD(worldToScreenF) DUMP_FIELD(billboardF)
    DUMP_FIELD(worldToScreenInverseF) DUMP_FIELD(worldToScreenInverseValid) DUMP_FIELD(frustumCorners)
    DUMP_FIELD(frustumPlanes) DUMP_FIELD(useTextureTransform) DUMP_FIELD(textureTransform) DUMP_FIELD(WorldSent)
    DUMP_FIELD(ViewSent) DUMP_FIELD(ProjectionSent) DUMP_FIELD(TextureTransformSent) DUMP_FIELD(State3DValid)
    DUMP_FIELD(MatricesValid) DUMP_FIELD(projectionType) DUMP_FIELD(nearZ) DUMP_FIELD(farZ) DUMP_FIELD(aspect)
    DUMP_FIELD(fov) DUMP_FIELD(orthoSize) DUMP_FIELD(explicitProjection) DUMP_FIELD(CameraSet) DUMP_FIELD(position)
    DUMP_FIELD(target) DUMP_FIELD(up) DUMP_FIELD(cameraView) DUMP_FIELD(screenCentre)
  }
  template <class V>
  static void Visit(V& v, const COLORVALUE_F& r) {
    DUMP_FIELD(r) DUMP_FIELD(g) DUMP_FIELD(b) DUMP_FIELD(a)
  }
  template <class V>
  static void Visit(V& v, const LIGHT_BLOCK& r) {
    DUMP_FIELD(type) DUMP_FIELD(diffuse) DUMP_FIELD(specular) DUMP_FIELD(ambient) DUMP_FIELD(position)
    DUMP_FIELD(direction) DUMP_FIELD(range) DUMP_FIELD(falloff) DUMP_FIELD(attenuation0) DUMP_FIELD(attenuation1)
    DUMP_FIELD(attenuation2) DUMP_FIELD(theta) DUMP_FIELD(phi)
  }
  // DumpDrawState writes one of these for each occupied slot, under a key with the slot number.
  // The handle is listed inside the record, so a light can be matched by handle even when it sits
  // in another slot.
  template <class V>
  static void Visit(V& v, const LIGHT_RECORD& r) {
    DUMP_FIELD(check) DUMP_FIELD(handle) DUMP_FIELD(block) DUMP_FIELD(backendIndex) DUMP_FIELD(enabled)
    DUMP_FIELD(changed)
  }
  template <class V>
  static void Visit(V& v, const MATERIAL_BLOCK& r) {
    DUMP_FIELD(diffuse) DUMP_FIELD(ambient) DUMP_FIELD(specular) DUMP_FIELD(emissive) DUMP_FIELD(power)
  }
  template <class V>
  static void Visit(V& v, const MATERIAL_STATE& r) {
    DUMP_FIELD(changed) DUMP_FIELD(block) DUMP_FIELD(typeParam) DUMP_FIELD(changedByModel)
  }
  // This is the bookkeeping shared by the lights. The records of the single lights are not reached
  // from here but through the slot loop in DumpDrawState.
  template <class V>
  static void Visit(V& v, const LIGHT_SYSTEM& r) {
    DUMP_FIELD(count) DUMP_FIELD(fillMark) DUMP_FIELD(nextCheck) DUMP_FIELD(lightingDisabled)
    DUMP_FIELD(lightsChanged) DUMP_FIELD(forceResend) DUMP_FIELD(defaultLight) DUMP_FIELD(enabledList)
    DUMP_FIELD(enabledCount) DUMP_FIELD(backendCount) DUMP_FIELD(highestBackendIndex)
  }
  // Reached through the mask's work image, for one. The screen images are not written as records:
  // DumpDrawState names the current target and blend image with SoftImageName instead.
  template <class V>
  static void Visit(V& v, const MEMIMG& r) {
    DUMP_FIELD(setUpMark) DUMP_FIELD(width) DUMP_FIELD(height) DUMP_FIELD(pixels) DUMP_FIELD(alphaPlane)
    DUMP_FIELD(store)
  }
  // The work member is a MEMIMG held by value, so its fields are listed inside the mask's. It is
  // the same image that SoftImageName reports as maskWork when the software renderer points at it.
  template <class V>
  static void Visit(V& v, const MASK_STATE& r) {
    DUMP_FIELD(systemUp) DUMP_FIELD(width) DUMP_FIELD(height) DUMP_FIELD(bitmap) DUMP_FIELD(pitch)
    DUMP_FIELD(created) DUMP_FIELD(enabled) DUMP_FIELD(active) DUMP_FIELD(nesting) DUMP_FIELD(pending)
    DUMP_FIELD(workMade) DUMP_FIELD(work) DUMP_FIELD(graph) DUMP_FIELD(channel) DUMP_FIELD(reverse)
  }
  template <class V>
  static void Visit(V& v, const USER_SHADER_STATE& r) {
    DUMP_FIELD(textures) DUMP_FIELD(vertexShader) DUMP_FIELD(extraShader) DUMP_FIELD(pixelShader)
  }
  template <class V>
  static void Visit(V& v, const SHADOWMAP_SLOTS& r) {
    DUMP_FIELD(handles) DUMP_FIELD(count)
  }
  template <class V>
  static void Visit(V& v, const GRAPHCREATE_SETTINGS& r) {
    DUMP_FIELD(TransColor) DUMP_FIELD(ColorBits) DUMP_FIELD(ChannelBits) DUMP_FIELD(AlphaTest)
    DUMP_FIELD(AlphaChannel) DUMP_FIELD(CubeMap) DUMP_FIELD(BlendImage) DUMP_FIELD(NotDeletable)
    DUMP_FIELD(PreferredHandle) DUMP_FIELD(NoAlphaFile) DUMP_FIELD(NoPaletteGraph) DUMP_FIELD(NoTransColor)
    DUMP_FIELD(HandleList) DUMP_FIELD(HandleListCount)
  }
  // Direct3D 11.
  template <class V>
  static void Visit(V& v, const D3D11_SAMPLER_DESC& r) {
    DUMP_FIELD(Filter) DUMP_FIELD(AddressU) DUMP_FIELD(AddressV) DUMP_FIELD(AddressW) DUMP_FIELD(MipLODBias)
    DUMP_FIELD(MaxAnisotropy) DUMP_FIELD(ComparisonFunc) DUMP_FIELD(BorderColor) DUMP_FIELD(MinLOD)
    DUMP_FIELD(MaxLOD)
  }
  // The Direct3D 11 viewport has a floating-point position and size, while D3DVIEWPORT9 further
  // down has whole numbers there. The same viewport can therefore read differently in the two
  // caches.
  template <class V>
  static void Visit(V& v, const D3D11_VIEWPORT& r) {
    DUMP_FIELD(TopLeftX) DUMP_FIELD(TopLeftY) DUMP_FIELD(Width) DUMP_FIELD(Height) DUMP_FIELD(MinDepth)
    DUMP_FIELD(MaxDepth)
  }
  template <class V>
  static void Visit(V& v, const D3D11_RASTERIZER_DESC& r) {
    DUMP_FIELD(FillMode) DUMP_FIELD(CullMode) DUMP_FIELD(FrontCounterClockwise) DUMP_FIELD(DepthBias)
    DUMP_FIELD(DepthBiasClamp) DUMP_FIELD(SlopeScaledDepthBias) DUMP_FIELD(DepthClipEnable)
    DUMP_FIELD(ScissorEnable) DUMP_FIELD(MultisampleEnable) DUMP_FIELD(AntialiasedLineEnable)
  }
  // Describes one side of a face. The depth-stencil record below holds two of them, FrontFace and
  // BackFace, and its list relies on this overload.
  template <class V>
  static void Visit(V& v, const D3D11_DEPTH_STENCILOP_DESC& r) {
    DUMP_FIELD(StencilFailOp) DUMP_FIELD(StencilDepthFailOp) DUMP_FIELD(StencilPassOp) DUMP_FIELD(StencilFunc)
  }
  template <class V>
  static void Visit(V& v, const D3D11_DEPTH_STENCIL_DESC& r) {
    DUMP_FIELD(DepthEnable) DUMP_FIELD(DepthWriteMask) DUMP_FIELD(DepthFunc) DUMP_FIELD(StencilEnable)
    DUMP_FIELD(StencilReadMask) DUMP_FIELD(StencilWriteMask) DUMP_FIELD(FrontFace) DUMP_FIELD(BackFace)
  }
  template <class V>
  static void Visit(V& v, const D3D11_RENDER_TARGET_BLEND_DESC& r) {
    DUMP_FIELD(BlendEnable) DUMP_FIELD(SrcBlend) DUMP_FIELD(DestBlend) DUMP_FIELD(BlendOp) DUMP_FIELD(SrcBlendAlpha)
    DUMP_FIELD(DestBlendAlpha) DUMP_FIELD(BlendOpAlpha) DUMP_FIELD(RenderTargetWriteMask)
  }
  // RenderTarget is an array of eight entries. With IndependentBlendEnable off, Direct3D 11 uses
  // entry 0 for all targets, so the other entries are listed but have no effect on drawing then.
  template <class V>
  static void Visit(V& v, const D3D11_BLEND_DESC& r) {
    DUMP_FIELD(AlphaToCoverageEnable) DUMP_FIELD(IndependentBlendEnable) DUMP_FIELD(RenderTarget)
  }
  // Needed by the texture description below, which holds one as SampleDesc.
  template <class V>
  static void Visit(V& v, const DXGI_SAMPLE_DESC& r) {
    DUMP_FIELD(Count) DUMP_FIELD(Quality)
  }
  template <class V>
  static void Visit(V& v, const D3D11_TEXTURE2D_DESC& r) {
    DUMP_FIELD(Width) DUMP_FIELD(Height) DUMP_FIELD(MipLevels) DUMP_FIELD(ArraySize) DUMP_FIELD(Format)
    DUMP_FIELD(SampleDesc) DUMP_FIELD(Usage) DUMP_FIELD(BindFlags) DUMP_FIELD(CPUAccessFlags) DUMP_FIELD(MiscFlags)
  }
  // The device objects, such as sampler, rasterizer, depthStencil and blend, show just whether
  // they are set. The Desc fields beside them are what tells two states apart, and the Dirty
  // fields tell whether a description still waits to be turned into an object. A field left out
  // here would hide that part of the state from a comparison of two dumps.
  template <class V>
  static void Visit(V& v, const D3D11STATECACHE& r) {
    DUMP_FIELD(changed) DUMP_FIELD(selectionDirty) DUMP_FIELD(force) DUMP_FIELD(fogEnable) DUMP_FIELD(fogMode)
    DUMP_FIELD(fogColor) DUMP_FIELD(fogStart) DUMP_FIELD(fogEnd) DUMP_FIELD(fogDensity) DUMP_FIELD(ambient)
    DUMP_FIELD(lightMaxIndex) DUMP_FIELD(lightEnable) DUMP_FIELD(lights) DUMP_FIELD(lighting) DUMP_FIELD(specular)
    DUMP_FIELD(material) DUMP_FIELD(materialColor) DUMP_FIELD(vertexSwitch) DUMP_FIELD(drawMode)
    DUMP_FIELD(maxAnisotropy) DUMP_FIELD(samplerDirty) DUMP_FIELD(anySamplerDirty) DUMP_FIELD(samplerDesc)
    DUMP_FIELD(sampler) DUMP_FIELD(samplerOwned) DUMP_FIELD(viewport) DUMP_FIELD(rasterizerDirty)
    DUMP_FIELD(rasterizerDesc) DUMP_FIELD(rasterizer) DUMP_FIELD(rasterizerOwned) DUMP_FIELD(depthStencilDirty)
    DUMP_FIELD(depthStencilDesc) DUMP_FIELD(depthStencil) DUMP_FIELD(depthStencilOwned) DUMP_FIELD(blendMode)
    DUMP_FIELD(blendParams) DUMP_FIELD(keepDestAlpha) DUMP_FIELD(blendDirty) DUMP_FIELD(blendDesc) DUMP_FIELD(blend)
    DUMP_FIELD(blendOwned) DUMP_FIELD(blendFactor) DUMP_FIELD(alphaTestFunc) DUMP_FIELD(alphaTestRef)
    DUMP_FIELD(topology) DUMP_FIELD(vertexShader) DUMP_FIELD(vertexShaderBase) DUMP_FIELD(geometryShader)
    DUMP_FIELD(pixelShader) DUMP_FIELD(pixelShaderBase) DUMP_FIELD(indexBuffer) DUMP_FIELD(indexFormat)
    DUMP_FIELD(inputLayout) DUMP_FIELD(vertexBuffer) DUMP_FIELD(vertexStride) DUMP_FIELD(vsConstants)
    DUMP_FIELD(psConstants) DUMP_FIELD(psViews) DUMP_FIELD(renderTargetTexture) DUMP_FIELD(renderTargetDesc)
    DUMP_FIELD(renderTargetView) DUMP_FIELD(depthTexture) DUMP_FIELD(depthDesc) DUMP_FIELD(depthView)
    DUMP_FIELD(textureMatrixSet) DUMP_FIELD(textureMatrix) DUMP_FIELD(lastDrawFlags) DUMP_FIELD(textureChanged)
    DUMP_FIELD(drawBlendMode) DUMP_FIELD(drawBlendParams) DUMP_FIELD(alphaChannel) DUMP_FIELD(alphaTestFormat)
    DUMP_FIELD(drawAlphaTestMode) DUMP_FIELD(drawAlphaTestRef) DUMP_FIELD(pixelColorSwitch)
    DUMP_FIELD(pixelAlphaSwitch) DUMP_FIELD(pixelIntFlag) DUMP_FIELD(keepTargetAlpha) DUMP_FIELD(blendTextureKind)
    DUMP_FIELD(blendTextureParam) DUMP_FIELD(blendTextureView) DUMP_FIELD(blendTexture)
    DUMP_FIELD(blendTextureWidth) DUMP_FIELD(blendTextureHeight) DUMP_FIELD(blendTextureInvWidth)
    DUMP_FIELD(blendTextureInvHeight) DUMP_FIELD(drawTextureView) DUMP_FIELD(drawTexture)
  }
  template <class V>
  static void Visit(V& v, const D3D11VERTEXBATCH& r) {
    DUMP_FIELD(buffer) DUMP_FIELD(mapped) DUMP_FIELD(cursor) DUMP_FIELD(count) DUMP_FIELD(kind) DUMP_FIELD(textureKind)
    DUMP_FIELD(topology) DUMP_FIELD(diffuse) DUMP_FIELD(skip) DUMP_FIELD(generalVertex) DUMP_FIELD(generalVertexSize)
    DUMP_FIELD(generalIndex) DUMP_FIELD(generalIndexSize)
  }
  // image, next and previous are pointers, so the list tells whether they are set but does not
  // follow them. That keeps a dump from running along the links from one buffer to the next. The
  // bytes behind image are written by PutConstantBuffer.
  template <class V>
  static void Visit(V& v, const D3D11CONSTBUFFER& r) {
    DUMP_FIELD(size) DUMP_FIELD(buffer) DUMP_FIELD(image) DUMP_FIELD(dirty) DUMP_FIELD(next) DUMP_FIELD(previous)
  }
  // DumpDrawState does not put this record as a whole, because its members are pointers and would
  // come out as set or null. It hands the seven members one by one to PutConstantBuffer, so a
  // buffer added here needs a call there as well.
  template <class V>
  static void Visit(V& v, const D3D11STANDARDCONSTBUFFERS& r) {
    DUMP_FIELD(common) DUMP_FIELD(vertexBase) DUMP_FIELD(otherMatrix) DUMP_FIELD(modelMatrix) DUMP_FIELD(pixelBase)
    DUMP_FIELD(pixelExtra) DUMP_FIELD(pixelFilter)
  }
  // Direct3D 9.
  template <class V>
  static void Visit(V& v, const D3D9APPLIEDBLEND& r) {
    DUMP_FIELD(AlphaTestEnable) DUMP_FIELD(AlphaRef) DUMP_FIELD(AlphaFunc) DUMP_FIELD(AlphaBlendEnable)
    DUMP_FIELD(SeparateAlphaBlendEnable) DUMP_FIELD(TextureFactor) DUMP_FIELD(SrcBlend) DUMP_FIELD(DestBlend)
    DUMP_FIELD(BlendOp) DUMP_FIELD(SrcBlendAlpha) DUMP_FIELD(DestBlendAlpha) DUMP_FIELD(BlendOpAlpha)
  }
  template <class V>
  static void Visit(V& v, const D3D9STAGESTATE& r) {
    DUMP_FIELD(Texture) DUMP_FIELD(TexCoordIndex) DUMP_FIELD(ResultIsTemp) DUMP_FIELD(AlphaArg1)
    DUMP_FIELD(AlphaArg2) DUMP_FIELD(AlphaOp) DUMP_FIELD(ColorArg1) DUMP_FIELD(ColorArg2) DUMP_FIELD(ColorOp)
  }
  // The same four names as in COLORVALUE_F, but a type of Direct3D 9's own, so it needs its own
  // overload. D3DLIGHT9 and D3DMATERIAL9 hold their colours in it.
  template <class V>
  static void Visit(V& v, const D3DCOLORVALUE& r) {
    DUMP_FIELD(r) DUMP_FIELD(g) DUMP_FIELD(b) DUMP_FIELD(a)
  }
  // The type of Position and Direction in D3DLIGHT9 below.
  template <class V>
  static void Visit(V& v, const D3DVECTOR& r) {
    DUMP_FIELD(x) DUMP_FIELD(y) DUMP_FIELD(z)
  }
  template <class V>
  static void Visit(V& v, const D3DLIGHT9& r) {
    DUMP_FIELD(Type) DUMP_FIELD(Diffuse) DUMP_FIELD(Specular) DUMP_FIELD(Ambient) DUMP_FIELD(Position)
    DUMP_FIELD(Direction) DUMP_FIELD(Range) DUMP_FIELD(Falloff) DUMP_FIELD(Attenuation0) DUMP_FIELD(Attenuation1)
    DUMP_FIELD(Attenuation2) DUMP_FIELD(Theta) DUMP_FIELD(Phi)
  }
  template <class V>
  static void Visit(V& v, const D3DMATERIAL9& r) {
    DUMP_FIELD(Diffuse) DUMP_FIELD(Ambient) DUMP_FIELD(Specular) DUMP_FIELD(Emissive) DUMP_FIELD(Power)
  }
  // In the Direct3D 9 header the elements can be reached both as m and as _11 to _44, which are
  // the same memory. Listing m covers the sixteen values once.
  template <class V>
  static void Visit(V& v, const D3DMATRIX& r) {
    DUMP_FIELD(m)
  }
  template <class V>
  static void Visit(V& v, const D3DVIEWPORT9& r) {
    DUMP_FIELD(X) DUMP_FIELD(Y) DUMP_FIELD(Width) DUMP_FIELD(Height) DUMP_FIELD(MinZ) DUMP_FIELD(MaxZ)
  }
  // The counterpart of the Direct3D 11 cache for the other back end, with its own spelling of the
  // names. Textures, shaders, declarations and buffers are device objects here too, so their
  // entries tell set from null, and the plain values around them carry the detail.
  template <class V>
  static void Visit(V& v, const D3D9STATECACHE& r) {
    DUMP_FIELD(UserShaderDeclarations) DUMP_FIELD(VertexDeclarations) DUMP_FIELD(PreparedDrawFlags)
    DUMP_FIELD(Changed) DUMP_FIELD(AlphaImage) DUMP_FIELD(AlphaTestImage) DUMP_FIELD(AlphaTestMode)
    DUMP_FIELD(AlphaTestRef) DUMP_FIELD(BlendMode) DUMP_FIELD(BlendParams) DUMP_FIELD(StageSettingsDirty)
    DUMP_FIELD(TextureChanged) DUMP_FIELD(BlendModifierA) DUMP_FIELD(BlendModifierB) DUMP_FIELD(VertexColor)
    DUMP_FIELD(AlphaChannel) DUMP_FIELD(UserShaderMarkers) DUMP_FIELD(BlendGraphMode) DUMP_FIELD(BlendRatio)
    DUMP_FIELD(BorderParam) DUMP_FIELD(BorderRange) DUMP_FIELD(BlendTextureWidth) DUMP_FIELD(BlendTextureHeight)
    DUMP_FIELD(BlendTextureInvWidth) DUMP_FIELD(BlendTextureInvHeight) DUMP_FIELD(DrawTexture)
    DUMP_FIELD(BlendTexture) DUMP_FIELD(Force) DUMP_FIELD(BatchWritePointer) DUMP_FIELD(BatchBuffers)
    DUMP_FIELD(BatchVertexCount) DUMP_FIELD(BatchVertexType) DUMP_FIELD(BatchPrimitive) DUMP_FIELD(DrawColor)
    DUMP_FIELD(InScene) DUMP_FIELD(BatchBorderFull) DUMP_FIELD(AppliedBlend) DUMP_FIELD(UsedStageCount)
    DUMP_FIELD(Stages) DUMP_FIELD(CullMode) DUMP_FIELD(DepthBias) DUMP_FIELD(DrawMode)
    DUMP_FIELD(TextureFactorColor) DUMP_FIELD(FillMode) DUMP_FIELD(FogEnable) DUMP_FIELD(FogVertexMode)
    DUMP_FIELD(FogColor) DUMP_FIELD(FogStart) DUMP_FIELD(FogEnd) DUMP_FIELD(FogDensity) DUMP_FIELD(Ambient)
    DUMP_FIELD(MaxEnabledLight) DUMP_FIELD(LightEnable) DUMP_FIELD(Lights) DUMP_FIELD(Lighting)
    DUMP_FIELD(Material) DUMP_FIELD(MaterialParams) DUMP_FIELD(DiffuseFromVertex) DUMP_FIELD(SpecularFromVertex)
    DUMP_FIELD(AllSamplersAnisotropy) DUMP_FIELD(Anisotropy) DUMP_FIELD(MagFilter) DUMP_FIELD(MinFilter)
    DUMP_FIELD(MipFilter) DUMP_FIELD(Scissor) DUMP_FIELD(FVF) DUMP_FIELD(IndexBuffer) DUMP_FIELD(VertexShaderIsBase)
    DUMP_FIELD(PixelShaderIsBase) DUMP_FIELD(PixelShader) DUMP_FIELD(VertexDeclaration) DUMP_FIELD(VertexShader)
    DUMP_FIELD(VertexBuffer) DUMP_FIELD(VertexStride) DUMP_FIELD(ShadeMode) DUMP_FIELD(RenderTargets)
    DUMP_FIELD(AddressU) DUMP_FIELD(AddressV) DUMP_FIELD(AddressW) DUMP_FIELD(TexTransformEnable)
    DUMP_FIELD(TexTransform) DUMP_FIELD(SpecularEnable) DUMP_FIELD(Viewport) DUMP_FIELD(DepthEnable)
    DUMP_FIELD(DepthFunc) DUMP_FIELD(DepthWrite)
  }
  template <class V>
  static void Visit(V& v, const D3D9CONSTLAYER& r) {
    // Called by hand because the value is not the member itself but a trimmed copy. The label is
    // kept equal to the member's name so that the record's field list still matches the record.
    // The copy is a temporary that ends with the call, so a visitor must use it at once and not
    // keep its address.
    v("UsedRanges", draw_state_dump::UsedRangesOf(r));
    DUMP_FIELD(RangeCount) DUMP_FIELD(RegisterCount) DUMP_FIELD(ElementSize)
    DUMP_FIELD(Values)
  }
  // The layers are the large part of this record. Each one is spread over lines of its own by
  // DrawDumpStyle, since a single line would hold a whole register file.
  template <class V>
  static void Visit(V& v, const D3D9SHADERCONSTS& r) {
    DUMP_FIELD(LayerActive) DUMP_FIELD(ActiveMask) DUMP_FIELD(Layers) DUMP_FIELD(UsedFlags) DUMP_FIELD(Current)
    DUMP_FIELD(TopLayer)
  }
#undef DUMP_FIELD
};

namespace draw_state_dump {

// The draw state's way with its values: a list of records with a line per record (a record too
// large for one line, a shader-constant layer, with a line per field again), a list of lists of
// plain values on one line up to 64 values and with a line per row beyond (a register file), and
// bytes as hex.
struct DrawDumpStyle : StateDumpStyle<DrawStateFields> {
  // Decided from the type's size at compile time. A D3D9CONSTLAYER is well past the limit, as its
  // range table of 256 pairs of 16-bit numbers takes 1024 bytes alone. A record that grows past
  // 512 bytes changes from one line to many in the dump without any other edit.
  template <class T>
  static constexpr bool kSpreadInList = sizeof(T) > 512;
  // The writer gets this style as a template argument, so these settings are fixed when the
  // program is built. Changing one changes the layout of the lines, and a dump written before the
  // change no longer compares line by line with one written after it.
  static constexpr bool kLinePerRecord = true;
  static constexpr size_t kRowValues = 64;
  static constexpr bool kBytesAsHex = true;
};

using LineWriter = StateDumpWriter<DrawDumpStyle>;

// A software image as what it is: one of the renderer's screen images, the mask's work image, a
// graph's image (by handle) or a graph's blend source, or another.
std::string SoftImageName(const MEMIMG* image) {
  // Images are recognised by address. The fixed ones are tested first, which settles the usual
  // targets without a walk through the handle table. The answer is a name and not an address, so
  // it can be compared between two runs in which memory was laid out differently.
  if (image == nullptr) return "null";
  if (image == &Graphics_SoftScreen) return "screen";
  if (image == &Graphics_SoftAux) return "aux";
  if (image == &Graphics_SoftWork) return "work";
  if (image == &Graphics_SoftWorkAlpha) return "workAlpha";
  if (image == &MaskState.work) return "maskWork";
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_GRAPH);
  // Before graph handles are set up, or while none exist, the table is not touched and the image
  // falls through to "other".
  if (type != nullptr && type->initialized && type->count > 0) {
    // The highest index is included in the walk, so it is limited to the last entry of the table,
    // maxCount - 1. Entries between the two ends may be null where no graph lives, and the loop
    // skips them.
    const int last = std::min(type->highestIndex, type->maxCount - 1);
    for (int i = type->lowestIndex; i <= last; ++i) {
      const auto* g = reinterpret_cast<const GRAPHINFO*>(type->table[i]);
      if (g == nullptr) continue;
      // A graph can own its image or refer to one in its source. The graph's own image is tested
      // first, and the two answers have different wording. When several graphs refer to the same
      // source, the one with the lowest index gives the name.
      if (&g->soft == image) return "graph " + std::to_string(g->head.handle);
      if (g->source != nullptr && &g->source->image == image) return "graph source " + std::to_string(g->head.handle);
    }
  }
  return "other";
}

// A constant buffer's record and its memory image, a line per 16-byte register.
void PutConstantBuffer(LineWriter& out, const std::string& key, const D3D11CONSTBUFFER* record) {
  // A buffer that was not created still gets its line: the pointer itself is put, which writes it
  // as null. Its key is thus present in the dump either way, and a missing buffer shows as a
  // changed line and not as a gap.
  if (record == nullptr) {
    out.Put(key, record);
    return;
  }
  out.Put(key, *record);
  // Stops at the last whole register: a size of 40 would give image[0] and image[1] and leave out
  // the final 8 bytes. Direct3D 11 wants constant buffer sizes in multiples of 16, so a usual
  // buffer has no such rest. A null image gives no lines, as the test is part of the loop
  // condition.
  for (int offset = 0; record->image != nullptr && offset + 16 <= record->size; offset += 16)
    out.Line(key + ".image[" + std::to_string(offset / 16) + "]", StateHex(record->image + offset, 16));
}

}  // namespace draw_state_dump

// Collects the state into one list of text lines, in a fixed order and under fixed keys, so two
// dumps can be compared line by line. It reads the globals and changes none of them. Nothing here
// takes a lock, so the caller must make the dump at a moment when no other thread is drawing or
// changing settings.
std::vector<std::string> DumpDrawState() {
  std::vector<std::string> lines;
  // The writer appends to the list it is given, so lines is declared first and outlives it.
  draw_state_dump::LineWriter out(lines);
  out.Put("draw", DrawSettings);
  out.Put("draw.changed", DrawSettings_Changed);
  out.Put("background", Graphics_BackgroundColor);
  out.Put("camera", Camera);
  out.Put("lights", LightSystem);
  // Empty slots write nothing, and the number in the key is the slot, not a running count. With
  // lights in slots 0 and 3 the keys are light[0] and light[3], so removing one light does not
  // rename the others.
  for (int slot = 0; slot < kLightSlots; ++slot)
    if (const LIGHT_RECORD* light = Graphics_Light_AtSlot(slot); light != nullptr)
      out.Put("light[" + std::to_string(slot) + "]", *light);
  out.Put("material", Material);
  out.Put("mask", MaskState);
  out.Put("userShaders", UserShaders);
  out.Put("shadowMapSlots", ShadowMapSlots);
  out.Put("graphCreate", GraphCreate);
  // The software renderer's copies of the draw settings and the images it draws into and blends
  // with.
  out.Put("soft.defaultKind", MemImg_DefaultKind);
  out.Put("soft.drawArea", MemImg_DrawArea);
  // These are separate globals and not members of one record, so each is put by hand under the
  // soft prefix. Comparing them with the draw record above shows whether the software renderer's
  // copies have kept up with it.
  out.Put("soft.blendMode", MemImg_BlendMode);
  out.Put("soft.blendParam", MemImg_BlendParam);
  out.Put("soft.drawBright", MemImg_DrawBright);
  out.Put("soft.blendImageWeight", MemImg_BlendImageWeight);
  // A plain Put of the pointer would tell just whether it is set. The name tells which image is
  // being drawn into, and the next line does the same for the image blended with.
  out.Line("soft.target", draw_state_dump::SoftImageName(Graphics_SoftTarget));
  out.Line("soft.blend", draw_state_dump::SoftImageName(Graphics_SoftBlend));
  // Both hardware back ends are written whichever one is in use, so the set of keys does not
  // depend on the choice. The idle one shows whatever its cache holds.
  out.Put("d3d11", Graphics_D3D11_StateCache);
  out.Put("d3d11.batch", Graphics_D3D11_VertexBatch);
  const D3D11STANDARDCONSTBUFFERS& buffers = Graphics_D3D11_ConstantBuffers;
  // The key is passed in whole because PutConstantBuffer builds the names of the register lines
  // from it, such as d3d11.constants.common.image[2] for bytes 32 to 47.
  draw_state_dump::PutConstantBuffer(out, "d3d11.constants.common", buffers.common);
  draw_state_dump::PutConstantBuffer(out, "d3d11.constants.vertexBase", buffers.vertexBase);
  draw_state_dump::PutConstantBuffer(out, "d3d11.constants.otherMatrix", buffers.otherMatrix);
  draw_state_dump::PutConstantBuffer(out, "d3d11.constants.modelMatrix", buffers.modelMatrix);
  draw_state_dump::PutConstantBuffer(out, "d3d11.constants.pixelBase", buffers.pixelBase);
  draw_state_dump::PutConstantBuffer(out, "d3d11.constants.pixelExtra", buffers.pixelExtra);
  draw_state_dump::PutConstantBuffer(out, "d3d11.constants.pixelFilter", buffers.pixelFilter);
  out.Put("d3d9", Graphics_D3D9_StateCache);
  // Kept apart from the cache above because the shader constants are a global of their own, and by
  // far the longest entry of the Direct3D 9 part when many registers are in use.
  out.Put("d3d9.constants", Graphics_D3D9_ShaderConstants);
  out.Put("d3d9.shaderIndex", Graphics_D3D9_ShaderIndex);
  return lines;
}

// Lists the dumped record types by name, each with the names of its fields, taken from the same
// Visit lists that the dump uses. No live state is handed in, so the result describes what a dump
// covers and not what it would hold now.
std::vector<std::pair<std::string, std::vector<std::string>>> DrawStateDumpedRecords() {
  StateRecordFields out;
// #T turns the type's name as written here into the key, so the spelling in the list below is the
// spelling in the result.
#define DUMP_RECORD(T) AddStateRecordFields<DrawStateFields, T>(out, #T);
  // Each type with a Visit overload in DrawStateFields is named here. Nothing ties the two lists
  // together, so a new overload needs an entry here too, or its record is dumped without appearing
  // in this result.
  DUMP_RECORD(DRAWSETTINGS) DUMP_RECORD(BACKGROUND_COLOR) DUMP_RECORD(RECT) DUMP_RECORD(MATRIX4)
  DUMP_RECORD(MATRIX4_D) DUMP_RECORD(VECTOR3_D) DUMP_RECORD(PLANE_D) DUMP_RECORD(CAMERA_STATE)
  DUMP_RECORD(COLORVALUE_F) DUMP_RECORD(LIGHT_BLOCK) DUMP_RECORD(LIGHT_RECORD) DUMP_RECORD(MATERIAL_BLOCK)
  DUMP_RECORD(MATERIAL_STATE) DUMP_RECORD(LIGHT_SYSTEM) DUMP_RECORD(MEMIMG) DUMP_RECORD(MASK_STATE)
  DUMP_RECORD(USER_SHADER_STATE) DUMP_RECORD(SHADOWMAP_SLOTS) DUMP_RECORD(GRAPHCREATE_SETTINGS)
  DUMP_RECORD(D3D11_SAMPLER_DESC) DUMP_RECORD(D3D11_VIEWPORT) DUMP_RECORD(D3D11_RASTERIZER_DESC)
  DUMP_RECORD(D3D11_DEPTH_STENCILOP_DESC) DUMP_RECORD(D3D11_DEPTH_STENCIL_DESC)
  DUMP_RECORD(D3D11_RENDER_TARGET_BLEND_DESC) DUMP_RECORD(D3D11_BLEND_DESC) DUMP_RECORD(DXGI_SAMPLE_DESC)
  DUMP_RECORD(D3D11_TEXTURE2D_DESC) DUMP_RECORD(D3D11STATECACHE) DUMP_RECORD(D3D11VERTEXBATCH) DUMP_RECORD(D3D11CONSTBUFFER)
  DUMP_RECORD(D3D11STANDARDCONSTBUFFERS) DUMP_RECORD(D3D9APPLIEDBLEND) DUMP_RECORD(D3D9STAGESTATE)
  DUMP_RECORD(D3DCOLORVALUE) DUMP_RECORD(D3DVECTOR) DUMP_RECORD(D3DLIGHT9) DUMP_RECORD(D3DMATERIAL9)
  DUMP_RECORD(D3DMATRIX) DUMP_RECORD(D3DVIEWPORT9) DUMP_RECORD(D3D9STATECACHE) DUMP_RECORD(D3D9CONSTLAYER)
  DUMP_RECORD(D3D9SHADERCONSTS)
#undef DUMP_RECORD
  return out;
}

}  // namespace ZeRad
