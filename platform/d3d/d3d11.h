// The Direct3D 11 stand-in's interface: the records, constants and interfaces with the methods
// the Direct3D 11 back end calls, with the meanings Direct3D gives them (texel centres at half
// texels, y downwards from the top row, depth 0 to 1, the blend factors). Implemented over
// OpenGL 3.3 core in d3d11_*.cpp. Shaders are our own GLSL packages (d3d11_shader_package.h);
// any other byte code is refused.
#pragma once

#include "platform/d3d/dxgi.h"

// A device makes resources from filled-in descriptions, wraps them in views that say how a stage
// sees them, and makes shaders and fixed state objects; the context then binds these and draws.
// Bindings stay in force from one draw to the next, so a draw depends on what earlier calls left
// bound. Descriptions are plain records passed by pointer, while objects are reference counted
// through IUnknown, and whoever receives one from a creation method must release it. Enumerations
// and flags keep Direct3D's numbers, including their gaps. Feature levels rise with capability, so
// they can be compared as numbers.
enum D3D_FEATURE_LEVEL : UINT {
  D3D_FEATURE_LEVEL_9_1 = 0x9100,
  D3D_FEATURE_LEVEL_9_2 = 0x9200,
  D3D_FEATURE_LEVEL_9_3 = 0x9300,
  D3D_FEATURE_LEVEL_10_0 = 0xA000,
  D3D_FEATURE_LEVEL_10_1 = 0xA100,
  D3D_FEATURE_LEVEL_11_0 = 0xB000,
  D3D_FEATURE_LEVEL_11_1 = 0xB100,
};

// Direct3D expects UNKNOWN when an explicit adapter is passed, because the adapter already settles
// the driver; HARDWARE goes with a null adapter.
enum D3D_DRIVER_TYPE : UINT { D3D_DRIVER_TYPE_UNKNOWN = 0, D3D_DRIVER_TYPE_HARDWARE = 1 };
// With this flag the caller promises not to call the device from several threads at once, since
// Direct3D then drops its own locking.
inline constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
inline constexpr UINT D3D11_SDK_VERSION = 7;

// Usage decides how data gets in and out. IMMUTABLE needs its contents at creation, DYNAMIC is
// rewritten by the CPU through Map, DEFAULT is filled by copies or UpdateSubresource, and STAGING
// cannot be bound to the pipeline but can be mapped for reading.
enum D3D11_USAGE : UINT {
  D3D11_USAGE_DEFAULT = 0,
  D3D11_USAGE_IMMUTABLE = 1,
  D3D11_USAGE_DYNAMIC = 2,
  D3D11_USAGE_STAGING = 3,
};

// Single bits, joined with OR when a resource has several roles: a texture that is rendered to and
// then sampled needs 0x20 | 0x8 = 0x28. Direct3D does not let the constant buffer bit be joined
// with another.
inline constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
inline constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
inline constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
inline constexpr UINT D3D11_BIND_SHADER_RESOURCE = 0x8;
inline constexpr UINT D3D11_BIND_RENDER_TARGET = 0x20;
inline constexpr UINT D3D11_BIND_DEPTH_STENCIL = 0x40;
inline constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
inline constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;
inline constexpr UINT D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1;
// A cube is a 2D texture array with six slices to the cube, so ArraySize must be a multiple of 6.
inline constexpr UINT D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4;

// Bits of the mask that CheckFormatSupport writes. Test for the full set a use needs: blending
// into a render target takes 0x4000 | 0x8000 = 0xC000, and one bit alone is not enough.
inline constexpr UINT D3D11_FORMAT_SUPPORT_BUFFER = 0x1;
inline constexpr UINT D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER = 0x2;
inline constexpr UINT D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER = 0x4;
inline constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;
inline constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE3D = 0x40;
inline constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURECUBE = 0x80;
inline constexpr UINT D3D11_FORMAT_SUPPORT_SHADER_SAMPLE = 0x200;
inline constexpr UINT D3D11_FORMAT_SUPPORT_MIP = 0x1000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_RENDER_TARGET = 0x4000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_BLENDABLE = 0x8000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_DEPTH_STENCIL = 0x10000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RESOLVE = 0x40000;
inline constexpr UINT D3D11_FORMAT_SUPPORT_MULTISAMPLE_RENDERTARGET = 0x200000;

inline constexpr UINT D3D11_CLEAR_DEPTH = 0x1;
inline constexpr UINT D3D11_CLEAR_STENCIL = 0x2;

enum D3D11_RESOURCE_DIMENSION : UINT {
  D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D11_RESOURCE_DIMENSION_BUFFER = 1,
  D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
};

// These are alternatives, not flags, although READ_WRITE happens to equal READ | WRITE. Testing
// the READ bit would wrongly take WRITE_NO_OVERWRITE (5 = 4 + 1) for a reading map, so compare
// whole values.
enum D3D11_MAP : UINT {
  D3D11_MAP_READ = 1,
  D3D11_MAP_WRITE = 2,
  D3D11_MAP_READ_WRITE = 3,
  D3D11_MAP_WRITE_DISCARD = 4,
  D3D11_MAP_WRITE_NO_OVERWRITE = 5,
};

// Tells which member of the view description's union is valid. The multisampled kind has no member
// there, as such a texture has a single mip level and nothing to choose.
enum D3D11_SRV_DIMENSION : UINT {
  D3D11_SRV_DIMENSION_UNKNOWN = 0,
  D3D11_SRV_DIMENSION_TEXTURE2D = 4,
  D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_SRV_DIMENSION_TEXTURE2DMS = 6,
  D3D11_SRV_DIMENSION_TEXTURE3D = 8,
  D3D11_SRV_DIMENSION_TEXTURECUBE = 9,
};
enum D3D11_RTV_DIMENSION : UINT {
  D3D11_RTV_DIMENSION_UNKNOWN = 0,
  D3D11_RTV_DIMENSION_TEXTURE2D = 4,
  D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
  D3D11_RTV_DIMENSION_TEXTURE2DMS = 6,
};
// The numbers run one below those of the render target enumeration: a plain 2D view is 3 here and
// 4 there. Converting one to the other by a cast would turn a 2D view into an array view.
enum D3D11_DSV_DIMENSION : UINT {
  D3D11_DSV_DIMENSION_UNKNOWN = 0,
  D3D11_DSV_DIMENSION_TEXTURE2D = 3,
  D3D11_DSV_DIMENSION_TEXTURE2DARRAY = 4,
  D3D11_DSV_DIMENSION_TEXTURE2DMS = 5,
};

// Direct3D requires a constant buffer's ByteWidth to be a multiple of 16, so 20 bytes of constants
// need a buffer of 32.
struct D3D11_BUFFER_DESC {
  UINT ByteWidth;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
  UINT StructureByteStride;
};

// MipLevels 0 asks for the full chain down to 1x1: 256x64 gives 9 levels. A subresource is
// numbered mip + slice * MipLevels, so mip 1 of slice 2 in a texture with 4 levels is 1 + 2 * 4 =
// 9.
struct D3D11_TEXTURE2D_DESC {
  UINT Width;
  UINT Height;
  UINT MipLevels;
  UINT ArraySize;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

// A volume has no array slices or sample count. Depth halves with each mip level as width and
// height do, so the subresource number is just the mip level.
struct D3D11_TEXTURE3D_DESC {
  UINT Width;
  UINT Height;
  UINT Depth;
  UINT MipLevels;
  DXGI_FORMAT Format;
  D3D11_USAGE Usage;
  UINT BindFlags;
  UINT CPUAccessFlags;
  UINT MiscFlags;
};

// Creation takes an array of these, one for each subresource in subresource order. SysMemPitch is
// the byte distance between rows, and SysMemSlicePitch the distance between depth slices, which
// matters only for volumes.
struct D3D11_SUBRESOURCE_DATA {
  const void* pSysMem;
  UINT SysMemPitch;
  UINT SysMemSlicePitch;
};

// RowPitch may be larger than the bytes of one row because of padding, so copy row by row and step
// by RowPitch instead of copying the image as one block.
struct D3D11_MAPPED_SUBRESOURCE {
  void* pData;
  UINT RowPitch;
  UINT DepthPitch;
};

// Right, bottom and back lie just outside the box: left 4 and right 8 cover texels 4 to 7. The
// three near edges come before the three far ones, which matters when filling it by position. A
// box on a buffer counts bytes in left and right, with top and front 0, bottom and back 1.
struct D3D11_BOX {
  UINT left, top, front, right, bottom, back;
};

// MipLevels counts from MostDetailedMip, and 0xFFFFFFFF means the rest of the chain. With 9 levels
// and MostDetailedMip 2, that leaves 7.
struct D3D11_TEX2D_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
};
struct D3D11_TEX2D_ARRAY_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT FirstArraySlice;
  UINT ArraySize;
};
struct D3D11_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_SRV_DIMENSION ViewDimension;
  // The members share storage, so set and read only the one ViewDimension names. The array form
  // places FirstArraySlice and ArraySize after the two mip fields.
  union {
    D3D11_TEX2D_SRV Texture2D;
    D3D11_TEX2D_ARRAY_SRV Texture2DArray;
    D3D11_TEX2D_SRV Texture3D;
    D3D11_TEX2D_SRV TextureCube;
  };
};

// Picks a single mip level, since output goes to one level at a time. The depth-stencil
// description uses the same record.
struct D3D11_TEX2D_RTV {
  UINT MipSlice;
};
struct D3D11_TEX2D_ARRAY_RTV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
};
struct D3D11_RENDER_TARGET_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_RTV_DIMENSION ViewDimension;
  union {
    D3D11_TEX2D_RTV Texture2D;
    D3D11_TEX2D_ARRAY_RTV Texture2DArray;
  };
};
struct D3D11_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D11_DSV_DIMENSION ViewDimension;
  // Marks depth or stencil as read-only in the view; 0 gives an ordinary writable view. This extra
  // field keeps the layout from matching the render target description.
  UINT Flags;
  union {
    D3D11_TEX2D_RTV Texture2D;
    D3D11_TEX2D_ARRAY_RTV Texture2DArray;
  };
};

enum D3D11_INPUT_CLASSIFICATION : UINT {
  D3D11_INPUT_PER_VERTEX_DATA = 0,
  D3D11_INPUT_PER_INSTANCE_DATA = 1,
};
// Places an element directly after the previous one in the same slot, aligned if needed: after
// three floats at offset 0 it resolves to 12.
inline constexpr UINT D3D11_APPEND_ALIGNED_ELEMENT = 0xFFFFFFFFu;
// SemanticName and SemanticIndex together must match an input of the vertex shader.
// InstanceDataStepRate must be 0 for per-vertex data; for instance data it is how many instances
// share one element.
struct D3D11_INPUT_ELEMENT_DESC {
  const char* SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  UINT AlignedByteOffset;
  D3D11_INPUT_CLASSIFICATION InputSlotClass;
  UINT InstanceDataStepRate;
};

// No factor has the value 0, so a zero-filled description is not a valid one, even with blending
// off. The colour factors are not allowed in the alpha fields.
enum D3D11_BLEND : UINT {
  D3D11_BLEND_ZERO = 1,
  D3D11_BLEND_ONE = 2,
  D3D11_BLEND_SRC_COLOR = 3,
  D3D11_BLEND_INV_SRC_COLOR = 4,
  D3D11_BLEND_SRC_ALPHA = 5,
  D3D11_BLEND_INV_SRC_ALPHA = 6,
  D3D11_BLEND_DEST_ALPHA = 7,
  D3D11_BLEND_INV_DEST_ALPHA = 8,
  D3D11_BLEND_DEST_COLOR = 9,
  D3D11_BLEND_INV_DEST_COLOR = 10,
  D3D11_BLEND_SRC_ALPHA_SAT = 11,
  D3D11_BLEND_BLEND_FACTOR = 14,
  D3D11_BLEND_INV_BLEND_FACTOR = 15,
};
// SUBTRACT is source minus destination and REV_SUBTRACT the reverse. MIN and MAX compare the
// unscaled colours and ignore the factors.
enum D3D11_BLEND_OP : UINT {
  D3D11_BLEND_OP_ADD = 1,
  D3D11_BLEND_OP_SUBTRACT = 2,
  D3D11_BLEND_OP_REV_SUBTRACT = 3,
  D3D11_BLEND_OP_MIN = 4,
  D3D11_BLEND_OP_MAX = 5,
};
// The result is source * SrcBlend op destination * DestBlend. With SRC_ALPHA, INV_SRC_ALPHA and
// ADD, source 1.0 at alpha 0.25 over 0.2 gives 0.25 + 0.15 = 0.4.
struct D3D11_RENDER_TARGET_BLEND_DESC {
  BOOL BlendEnable;
  D3D11_BLEND SrcBlend;
  D3D11_BLEND DestBlend;
  D3D11_BLEND_OP BlendOp;
  D3D11_BLEND SrcBlendAlpha;
  D3D11_BLEND DestBlendAlpha;
  D3D11_BLEND_OP BlendOpAlpha;
  BYTE RenderTargetWriteMask;
};
// One bit for each channel: red 1, green 2, blue 4, alpha 8.
inline constexpr BYTE D3D11_COLOR_WRITE_ENABLE_ALL = 0xF;
struct D3D11_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  // While this is false, RenderTarget[0] applies to all the bound targets and the other entries
  // are ignored.
  BOOL IndependentBlendEnable;
  D3D11_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};

enum D3D11_FILL_MODE : UINT { D3D11_FILL_WIREFRAME = 2, D3D11_FILL_SOLID = 3 };
enum D3D11_CULL_MODE : UINT { D3D11_CULL_NONE = 1, D3D11_CULL_FRONT = 2, D3D11_CULL_BACK = 3 };
struct D3D11_RASTERIZER_DESC {
  D3D11_FILL_MODE FillMode;
  D3D11_CULL_MODE CullMode;
  BOOL FrontCounterClockwise;
  // Counted in the smallest steps of the depth format, so for 24-bit normalised depth a value of 1
  // shifts by about 1 / 2^24. SlopeScaledDepthBias is multiplied by the polygon's steepest depth
  // slope and added to it.
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL ScissorEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
};

// The new value stands on the left and the stored one on the right: LESS passes an incoming depth
// of 0.3 against a stored 0.5.
enum D3D11_COMPARISON_FUNC : UINT {
  D3D11_COMPARISON_NEVER = 1,
  D3D11_COMPARISON_LESS = 2,
  D3D11_COMPARISON_EQUAL = 3,
  D3D11_COMPARISON_LESS_EQUAL = 4,
  D3D11_COMPARISON_GREATER = 5,
  D3D11_COMPARISON_NOT_EQUAL = 6,
  D3D11_COMPARISON_GREATER_EQUAL = 7,
  D3D11_COMPARISON_ALWAYS = 8,
};
enum D3D11_DEPTH_WRITE_MASK : UINT { D3D11_DEPTH_WRITE_MASK_ZERO = 0, D3D11_DEPTH_WRITE_MASK_ALL = 1 };
// The SAT forms stop at the ends of the range, while INCR and DECR wrap: 255 becomes 255 with
// INCR_SAT and 0 with INCR.
enum D3D11_STENCIL_OP : UINT {
  D3D11_STENCIL_OP_KEEP = 1,
  D3D11_STENCIL_OP_ZERO = 2,
  D3D11_STENCIL_OP_REPLACE = 3,
  D3D11_STENCIL_OP_INCR_SAT = 4,
  D3D11_STENCIL_OP_DECR_SAT = 5,
  D3D11_STENCIL_OP_INVERT = 6,
  D3D11_STENCIL_OP_INCR = 7,
  D3D11_STENCIL_OP_DECR = 8,
};
// One operation runs for each sample: StencilFailOp if the stencil test fails, StencilDepthFailOp
// if it passes but depth fails, and StencilPassOp if both pass.
struct D3D11_DEPTH_STENCILOP_DESC {
  D3D11_STENCIL_OP StencilFailOp;
  D3D11_STENCIL_OP StencilDepthFailOp;
  D3D11_STENCIL_OP StencilPassOp;
  D3D11_COMPARISON_FUNC StencilFunc;
};
struct D3D11_DEPTH_STENCIL_DESC {
  BOOL DepthEnable;
  D3D11_DEPTH_WRITE_MASK DepthWriteMask;
  D3D11_COMPARISON_FUNC DepthFunc;
  BOOL StencilEnable;
  // Applied to both the reference and the stored value before they are compared. The two faces
  // share the masks and the reference value, and differ only in function and operations.
  BYTE StencilReadMask;
  BYTE StencilWriteMask;
  D3D11_DEPTH_STENCILOP_DESC FrontFace;
  D3D11_DEPTH_STENCILOP_DESC BackFace;
};

// Built from bits: 0x1 linear between mips, 0x4 linear magnification, 0x10 linear minification,
// and 0x40 for anisotropic. Thus 0x11 is linear minification and mips with point magnification,
// and ANISOTROPIC is 0x40 | 0x15 = 0x55.
enum D3D11_FILTER : UINT {
  D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
  D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR = 0x1,
  D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT = 0x4,
  D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR = 0x5,
  D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT = 0x10,
  D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR = 0x11,
  D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT = 0x14,
  D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
  D3D11_FILTER_ANISOTROPIC = 0x55,
};
// For coordinate 1.25, WRAP reads at 0.25, MIRROR at 0.75 and CLAMP at the edge, while BORDER
// returns the sampler's BorderColor.
enum D3D11_TEXTURE_ADDRESS_MODE : UINT {
  D3D11_TEXTURE_ADDRESS_WRAP = 1,
  D3D11_TEXTURE_ADDRESS_MIRROR = 2,
  D3D11_TEXTURE_ADDRESS_CLAMP = 3,
  D3D11_TEXTURE_ADDRESS_BORDER = 4,
  D3D11_TEXTURE_ADDRESS_MIRROR_ONCE = 5,
};
// Some fields count only in certain modes: BorderColor with BORDER addressing and MaxAnisotropy
// with the anisotropic filter. MipLODBias is added to the computed level before MinLOD and MaxLOD
// clamp it.
struct D3D11_SAMPLER_DESC {
  D3D11_FILTER Filter;
  D3D11_TEXTURE_ADDRESS_MODE AddressU;
  D3D11_TEXTURE_ADDRESS_MODE AddressV;
  D3D11_TEXTURE_ADDRESS_MODE AddressW;
  FLOAT MipLODBias;
  UINT MaxAnisotropy;
  D3D11_COMPARISON_FUNC ComparisonFunc;
  FLOAT BorderColor[4];
  FLOAT MinLOD;
  FLOAT MaxLOD;
};
// The largest finite float; as MaxLOD it leaves the smaller mips unrestricted.
inline constexpr FLOAT D3D11_FLOAT32_MAX = 3.402823466e+38f;

struct D3D11_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
};

enum D3D11_PRIMITIVE_TOPOLOGY : UINT {
  D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D11_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
  D3D11_PRIMITIVE_TOPOLOGY_LINELIST = 2,
  D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5,
};

// Identifiers are built from these small numbers, so each interface needs its own: two with the
// same number could not be told apart in QueryInterface.
inline constexpr IID IID_ID3D11Device = PlavoInterfaceId(0x30);
inline constexpr IID IID_ID3D11Resource = PlavoInterfaceId(0x31);
inline constexpr IID IID_ID3D11Texture2D = PlavoInterfaceId(0x32);
inline constexpr IID IID_ID3D11Texture3D = PlavoInterfaceId(0x33);
inline constexpr IID IID_ID3D11Buffer = PlavoInterfaceId(0x34);
inline constexpr IID IID_ID3D11DeviceContext = PlavoInterfaceId(0x35);
inline constexpr IID IID_ID3D11DeviceContext1 = PlavoInterfaceId(0x36);

// A common base that adds no methods here, so objects are handled through IUnknown's calls alone.
struct ID3D11DeviceChild : IUnknown {};

// GetType tells which derived interface a plain resource pointer stands for, for example one
// obtained from a view, before GetDesc is called on the right kind.
struct ID3D11Resource : ID3D11DeviceChild {
  virtual void GetType(D3D11_RESOURCE_DIMENSION* dimension) = 0;
};
struct ID3D11Buffer : ID3D11Resource {
  virtual void GetDesc(D3D11_BUFFER_DESC* desc) = 0;
};
struct ID3D11Texture2D : ID3D11Resource {
  virtual void GetDesc(D3D11_TEXTURE2D_DESC* desc) = 0;
};
struct ID3D11Texture3D : ID3D11Resource {
  virtual void GetDesc(D3D11_TEXTURE3D_DESC* desc) = 0;
};

struct ID3D11View : ID3D11DeviceChild {
  // Hands out the viewed resource with a reference added, as Direct3D does.
  virtual void GetResource(ID3D11Resource** resource) = 0;
};
struct ID3D11ShaderResourceView : ID3D11View {
  virtual void GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* desc) = 0;
};
struct ID3D11RenderTargetView : ID3D11View {
  virtual void GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* desc) = 0;
};
struct ID3D11DepthStencilView : ID3D11View {
  virtual void GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* desc) = 0;
};

struct ID3D11InputLayout : ID3D11DeviceChild {};
struct ID3D11VertexShader : ID3D11DeviceChild {};
struct ID3D11PixelShader : ID3D11DeviceChild {};
struct ID3D11GeometryShader : ID3D11DeviceChild {};
// ID3D11Device declares no creation method for hull, domain or compute shaders; these types serve
// the context's setters, where null switches a stage off.
struct ID3D11HullShader : ID3D11DeviceChild {};
struct ID3D11DomainShader : ID3D11DeviceChild {};
struct ID3D11ComputeShader : ID3D11DeviceChild {};
struct ID3D11ClassLinkage : IUnknown {};
struct ID3D11ClassInstance : ID3D11DeviceChild {};

struct ID3D11BlendState : ID3D11DeviceChild {
  virtual void GetDesc(D3D11_BLEND_DESC* desc) = 0;
};
struct ID3D11DepthStencilState : ID3D11DeviceChild {
  virtual void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) = 0;
};
struct ID3D11RasterizerState : ID3D11DeviceChild {
  virtual void GetDesc(D3D11_RASTERIZER_DESC* desc) = 0;
};
struct ID3D11SamplerState : ID3D11DeviceChild {
  virtual void GetDesc(D3D11_SAMPLER_DESC* desc) = 0;
};

struct ID3D11DeviceContext : ID3D11DeviceChild {
  // In the slot setters, entry i goes to slot start + i, a null entry empties its slot, and slots
  // outside the range keep what they had.
  virtual void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
  // Direct3D does not let a subresource be read and written at once, so empty its slot here before
  // binding it as a render target.
  virtual void PSSetShaderResources(UINT start, UINT count,
                                    ID3D11ShaderResourceView* const* views) = 0;
  virtual void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  virtual void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) = 0;
  virtual void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  // startIndex counts indices, not bytes. baseVertex is added to each index after it is read and
  // may be negative: index 5 with base 100 fetches vertex 105.
  virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
  virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
  // Pair a successful call with Unmap, after which the pointer is invalid. WRITE_DISCARD leaves
  // the old contents undefined, so rewrite whatever will be used; WRITE_NO_OVERWRITE promises not
  // to touch data that pending draws still read. Reading a staging resource can wait for the GPU
  // to finish.
  virtual HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                      D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
  virtual void Unmap(ID3D11Resource* resource, UINT subresource) = 0;
  virtual void PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) = 0;
  virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
  // The three arrays run in parallel, one entry for each slot, with strides and offsets in bytes.
  virtual void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                  const UINT* strides, const UINT* offsets) = 0;
  virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
  virtual void GSSetShader(ID3D11GeometryShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
  // Replaces the whole output set, so targets beyond count are unbound and a null depthStencil
  // removes the depth buffer. Count 0 with null views unbinds the colour targets.
  virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                  ID3D11DepthStencilView* depthStencil) = 0;
  // A null state restores the default, which is blending off. The factor is read only by the
  // BLEND_FACTOR modes, and a null one means 1 in each channel. A sampleMask of 0 would discard
  // all samples, so pass 0xFFFFFFFF for normal drawing.
  virtual void OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4],
                               UINT sampleMask) = 0;
  virtual void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) = 0;
  virtual void RSSetState(ID3D11RasterizerState* state) = 0;
  virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
  // Copies the whole resource without scaling or format conversion, so both sides need the same
  // kind and size and compatible formats.
  virtual void CopyResource(ID3D11Resource* dest, ID3D11Resource* source) = 0;
  // The box applies to the destination, and a null box means the whole subresource. data points at
  // the first texel of the box, not of the full image, and rowPitch describes that source memory.
  virtual void UpdateSubresource(ID3D11Resource* dest, UINT subresource, const D3D11_BOX* box,
                                 const void* data, UINT rowPitch, UINT depthPitch) = 0;
  // Clears the whole view, whatever the viewport or scissor.
  virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) = 0;
  // Only the parts named in flags change; clearing both takes 0x1 | 0x2 = 0x3.
  virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                     BYTE stencil) = 0;
  // Averages a multisampled subresource into a single-sampled one. The format argument settles how
  // typeless resources are read.
  virtual void ResolveSubresource(ID3D11Resource* dest, UINT destSubresource,
                                  ID3D11Resource* source, UINT sourceSubresource,
                                  DXGI_FORMAT format) = 0;
  virtual void HSSetShader(ID3D11HullShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  virtual void DSSetShader(ID3D11DomainShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  virtual void CSSetShader(ID3D11ComputeShader* shader, ID3D11ClassInstance* const* instances,
                           UINT instanceCount) = 0;
  // Returns the pipeline to its defaults with nothing bound, so shaders, targets and viewports
  // must be set again before the next draw.
  virtual void ClearState() = 0;
  virtual void Flush() = 0;
};

using D3D11_RECT = RECT;

// The context's later revision, reached through QueryInterface: of it the library clears
// rectangles of a render target.
struct ID3D11DeviceContext1 : ID3D11DeviceContext {
  // Rectangles are in texels of the view, with right and bottom excluded. With null rects and
  // count 0 the whole view is cleared.
  virtual void ClearView(ID3D11View* view, const FLOAT color[4], const D3D11_RECT* rects, UINT rectCount) = 0;
};

struct ID3D11Device : IUnknown {
  virtual HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                               ID3D11Buffer** buffer) = 0;
  virtual HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                  const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture2D** texture) = 0;
  virtual HRESULT CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                  const D3D11_SUBRESOURCE_DATA* data,
                                  ID3D11Texture3D** texture) = 0;
  // A null description views the whole resource in its own format. A typeless resource has no such
  // format, so it needs an explicit one; the other view methods follow the same rule.
  virtual HRESULT CreateShaderResourceView(ID3D11Resource* resource,
                                           const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                           ID3D11ShaderResourceView** view) = 0;
  virtual HRESULT CreateRenderTargetView(ID3D11Resource* resource,
                                         const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                         ID3D11RenderTargetView** view) = 0;
  virtual HRESULT CreateDepthStencilView(ID3D11Resource* resource,
                                         const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                         ID3D11DepthStencilView** view) = 0;
  // The vertex shader's byte code is needed because the elements are matched against its inputs.
  // The layout can be used with another shader only if that one has matching inputs.
  virtual HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                    const void* shaderBytecode, SIZE_T bytecodeLength,
                                    ID3D11InputLayout** layout) = 0;
  virtual HRESULT CreateVertexShader(const void* bytecode, SIZE_T length,
                                     ID3D11ClassLinkage* linkage,
                                     ID3D11VertexShader** shader) = 0;
  virtual HRESULT CreateGeometryShader(const void* bytecode, SIZE_T length,
                                       ID3D11ClassLinkage* linkage,
                                       ID3D11GeometryShader** shader) = 0;
  virtual HRESULT CreatePixelShader(const void* bytecode, SIZE_T length,
                                    ID3D11ClassLinkage* linkage,
                                    ID3D11PixelShader** shader) = 0;
  virtual HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) = 0;
  virtual HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                          ID3D11DepthStencilState** state) = 0;
  virtual HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                        ID3D11RasterizerState** state) = 0;
  virtual HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                     ID3D11SamplerState** state) = 0;
  virtual HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT* support) = 0;
  // Writes the number of quality levels, 0 meaning the format cannot be used with that sample
  // count. A usable SampleDesc quality runs from 0 to levels - 1.
  virtual HRESULT CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount,
                                                UINT* levels) = 0;
  virtual D3D_FEATURE_LEVEL GetFeatureLevel() = 0;
};

using PFN_D3D11_CREATE_DEVICE = HRESULT (*)(IDXGIAdapter*, D3D_DRIVER_TYPE, void*, UINT,
                                            const D3D_FEATURE_LEVEL*, UINT, UINT,
                                            ID3D11Device**, D3D_FEATURE_LEVEL*,
                                            ID3D11DeviceContext**);

// The export of the stand-in's d3d11.dll. Makes a device only on an adapter of our own
// factory, with a display, when PLAVO_GRAPHICS allows Direct3D 11 and the OpenGL driver reaches
// what feature level 11_0 promises (16384-texel textures, 8 render targets).
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software,
                          UINT flags, const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount,
                          UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* featureLevel,
                          ID3D11DeviceContext** context);

namespace ZeRad {
// Test and benchmark reading: how many copies from a texture on the device into a staging
// texture (read-backs to the CPU) the stand-in has made since the process started.
uint64_t D3D11StandIn_StagingReadbacks();
}  // namespace ZeRad
