// The Direct3D 9 stand-in's interface: the records, constants and interfaces with the methods
// the Direct3D 9 back end, its wrapper layer, its filters and the model drawing call, with the
// meanings and numbers Direct3D 9 gives them (pixel centres on integer coordinates, y downwards
// from the top row, depth 0 to 1, the render-state, stage-state and sampler-state numbers the
// back end's state cache names by value). Implemented over OpenGL 3.3 core in d3d9_*.cpp.
//
// Every method has a body: the ones the stand-in does not back answer E_NOTIMPL (counts and
// words answer 0), so a recording test module overrides only the calls it watches.
#pragma once

#include <cstddef>

#include "platform/d3d/d3d_com.h"

// ---- Formats -------------------------------------------------------------------------------

using D3DFORMAT = DWORD;
// Puts the first character in the lowest byte, so the code reads in order in little-endian memory:
// 'D', 'X', 'T', '1' are 0x44, 0x58, 0x54, 0x31 and give 0x31545844. The step through BYTE matters
// where char is signed, because a character above 0x7F would otherwise sign-extend over the bytes
// of its neighbours.
constexpr D3DFORMAT D3dFourCc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
         static_cast<DWORD>(static_cast<BYTE>(c)) << 16 | static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}
// In the present parameters of a windowed device, Direct3D 9 takes this value as a request for the
// current display format.
inline constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
inline constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
// Channel names run from the highest bits to the lowest. A pixel is the word 0xAARRGGBB, which
// little-endian memory holds as the bytes B, G, R, A; that matches OpenGL's GL_BGRA with unsigned
// bytes, not GL_RGBA.
inline constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
// X marks bits that take up space but carry no alpha. Sampling gives alpha 1 whatever the top byte
// holds.
inline constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
// Five, six and five bits in a 16-bit word: pure red is 0xF800, green 0x07E0, blue 0x001F.
inline constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
inline constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
// The single alpha bit is the top one, so 0x8000 is opaque black and 0x7C00 is fully transparent
// red.
inline constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
inline constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
inline constexpr D3DFORMAT D3DFMT_R3G3B2 = 27;
// Sampling gives black with the stored alpha, where L8 gives grey with alpha 1.
inline constexpr D3DFORMAT D3DFMT_A8 = 28;
inline constexpr D3DFORMAT D3DFMT_A8R3G3B2 = 29;
inline constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 30;
// Red sits in the lowest ten bits here, while D3DFMT_A2R10G10B10 has blue there. Taking one for
// the other exchanges red and blue.
inline constexpr D3DFORMAT D3DFMT_A2B10G10R10 = 31;
// The word is 0xAABBGGRR, so memory holds R, G, B, A, the order of GL_RGBA bytes.
inline constexpr D3DFORMAT D3DFMT_A8B8G8R8 = 32;
inline constexpr D3DFORMAT D3DFMT_X8B8G8R8 = 33;
inline constexpr D3DFORMAT D3DFMT_G16R16 = 34;
inline constexpr D3DFORMAT D3DFMT_A2R10G10B10 = 35;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16 = 36;
// The stored value is repeated in red, green and blue. OpenGL 3.3 core has no luminance format to
// match it.
inline constexpr D3DFORMAT D3DFMT_L8 = 50;
inline constexpr D3DFORMAT D3DFMT_A8L8 = 51;
// Two signed bytes, u in the low one, read as -1 to 1. Treating them as unsigned would turn small
// negative offsets into large positive ones.
inline constexpr D3DFORMAT D3DFMT_V8U8 = 60;
// The lockable depth formats are those whose pixels the CPU may reach through LockRect; in
// Direct3D 9 plain D3DFMT_D16 cannot be locked.
inline constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 70;
inline constexpr D3DFORMAT D3DFMT_D32 = 71;
// 24 bits of depth and 8 of stencil in one word. D3DFMT_D24X8 has the same size but no stencil, so
// a stencil clear on it is an invalid call.
inline constexpr D3DFORMAT D3DFMT_D24S8 = 75;
inline constexpr D3DFORMAT D3DFMT_D24X8 = 77;
inline constexpr D3DFORMAT D3DFMT_D16 = 80;
inline constexpr D3DFORMAT D3DFMT_L16 = 81;
inline constexpr D3DFORMAT D3DFMT_D32F_LOCKABLE = 82;
inline constexpr D3DFORMAT D3DFMT_VERTEXDATA = 100;
// The index format fixes the bytes per index: two here, reaching vertex 65535 at most, and four
// for D3DFMT_INDEX32.
inline constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
inline constexpr D3DFORMAT D3DFMT_INDEX32 = 102;
// Float channels are not limited to 0 to 1. Channels a float format lacks read as 1 in Direct3D 9,
// whereas OpenGL gives 0 for missing green and blue.
inline constexpr D3DFORMAT D3DFMT_R16F = 111;
inline constexpr D3DFORMAT D3DFMT_G16R16F = 112;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
inline constexpr D3DFORMAT D3DFMT_R32F = 114;
inline constexpr D3DFORMAT D3DFMT_G32R32F = 115;
inline constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
// DXT formats store blocks of 4x4 texels, 8 bytes a block for DXT1 and 16 for the others. A
// 256x256 DXT1 level has 64x64 blocks, 32768 bytes, and a 1x1 level still takes one whole block.
inline constexpr D3DFORMAT D3DFMT_DXT1 = D3dFourCc('D', 'X', 'T', '1');
// Same block layout as DXT3, but the colours count as already multiplied by alpha. DXT4 relates to
// DXT5 in the same way.
inline constexpr D3DFORMAT D3DFMT_DXT2 = D3dFourCc('D', 'X', 'T', '2');
inline constexpr D3DFORMAT D3DFMT_DXT3 = D3dFourCc('D', 'X', 'T', '3');
inline constexpr D3DFORMAT D3DFMT_DXT4 = D3dFourCc('D', 'X', 'T', '4');
inline constexpr D3DFORMAT D3DFMT_DXT5 = D3dFourCc('D', 'X', 'T', '5');

// ---- Device, adapter and presentation ------------------------------------------------------

using D3DDEVTYPE = DWORD;
inline constexpr D3DDEVTYPE D3DDEVTYPE_HAL = 1;
inline constexpr D3DDEVTYPE D3DDEVTYPE_REF = 2;
inline constexpr D3DDEVTYPE D3DDEVTYPE_SW = 3;
inline constexpr D3DDEVTYPE D3DDEVTYPE_NULLREF = 4;

using D3DMULTISAMPLE_TYPE = DWORD;  // 0 none, 1 non-maskable, 2..16 that many samples
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONE = 0;
// Not a count of one sample: with this value the separate MultiSampleQuality number selects the
// mode.
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_NONMASKABLE = 1;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_2_SAMPLES = 2;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_4_SAMPLES = 4;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_8_SAMPLES = 8;
inline constexpr D3DMULTISAMPLE_TYPE D3DMULTISAMPLE_16_SAMPLES = 16;

// Callers pass this to Direct3DCreate9, which uses it to check that the program was built against
// a matching header.
inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;
inline constexpr DWORD D3DENUM_WHQL_LEVEL = 0x2;

using D3DSWAPEFFECT = DWORD;
// The back buffer's contents are undefined after Present, so the next frame has to be drawn in
// full. D3DSWAPEFFECT_COPY keeps them, at the price of exactly one back buffer.
inline constexpr D3DSWAPEFFECT D3DSWAPEFFECT_DISCARD = 1;
inline constexpr D3DSWAPEFFECT D3DSWAPEFFECT_FLIP = 2;
inline constexpr D3DSWAPEFFECT D3DSWAPEFFECT_COPY = 3;
// Without this flag Direct3D 9 refuses LockRect on a back buffer.
inline constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x1;
inline constexpr DWORD D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL = 0x2;
inline constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0x0;
inline constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x1;
// Presents without waiting for the vertical retrace. The value is a flag in the top bit, not a
// number of retraces, and needs the unsigned suffix.
inline constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;
// Makes Present return D3DERR_WASSTILLDRAWING when the hardware is busy, where it would otherwise
// wait.
inline constexpr DWORD D3DPRESENT_DONOTWAIT = 0x1;

// Without it Direct3D 9 switches the calling thread's x87 unit to single precision, which changes
// the results of the program's own double arithmetic.
inline constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
inline constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
// A pure device does not support most of the Get calls for device state, so a caller that needs
// old values has to keep its own copy. It requires hardware vertex processing.
inline constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
// The software, hardware and mixed flags exclude one another, and device creation needs exactly
// one of them.
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

inline constexpr DWORD D3DSCANLINEORDERING_PROGRESSIVE = 1;

using D3DBACKBUFFER_TYPE = DWORD;
inline constexpr D3DBACKBUFFER_TYPE D3DBACKBUFFER_TYPE_MONO = 0;

// ---- Results -------------------------------------------------------------------------------

inline constexpr HRESULT D3D_OK = 0;
// Failure codes have the top bit set, which makes the signed HRESULT negative; the literal is
// unsigned and therefore needs the cast. The low word is the error number: 0x0818 is 2072.
inline constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = static_cast<HRESULT>(0x88760818u);
inline constexpr HRESULT D3DERR_UNSUPPORTEDTEXTUREFILTER = static_cast<HRESULT>(0x88760823u);
inline constexpr HRESULT D3DERR_DRIVERINTERNALERROR = static_cast<HRESULT>(0x88760827u);
inline constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
inline constexpr HRESULT D3DERR_MOREDATA = static_cast<HRESULT>(0x88760867u);
inline constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
// Means "try again" and not a broken device: the hardware was busy and the caller had asked not to
// wait.
inline constexpr HRESULT D3DERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);
inline constexpr HRESULT D3DERR_DEVICEREMOVED = static_cast<HRESULT>(0x88760870u);
inline constexpr HRESULT D3DERR_DEVICEHUNG = static_cast<HRESULT>(0x88760874u);
inline constexpr HRESULT S_PRESENT_OCCLUDED = static_cast<HRESULT>(0x08760868u);

// ---- Resources -----------------------------------------------------------------------------

using D3DPOOL = DWORD;
// Resources in this pool do not survive a lost device. They must be released before Reset and made
// and filled again afterwards.
inline constexpr D3DPOOL D3DPOOL_DEFAULT = 0;
// The runtime keeps a system-memory copy and uploads from it as needed, so these resources outlive
// a Reset.
inline constexpr D3DPOOL D3DPOOL_MANAGED = 1;
// Memory the CPU can reach, which the device does not draw from. It serves as the source of
// UpdateSurface and UpdateTexture and as the destination of GetRenderTargetData.
inline constexpr D3DPOOL D3DPOOL_SYSTEMMEM = 2;
// Like system memory, but free of the device's format and size limits; such a resource cannot be
// bound or used as an update source.
inline constexpr D3DPOOL D3DPOOL_SCRATCH = 3;

using D3DRESOURCETYPE = DWORD;
// Resource kinds start at 1, so the 0 that the base GetType returns names none of them.
inline constexpr D3DRESOURCETYPE D3DRTYPE_SURFACE = 1;
inline constexpr D3DRESOURCETYPE D3DRTYPE_VOLUME = 2;
inline constexpr D3DRESOURCETYPE D3DRTYPE_TEXTURE = 3;
inline constexpr D3DRESOURCETYPE D3DRTYPE_VOLUMETEXTURE = 4;
inline constexpr D3DRESOURCETYPE D3DRTYPE_CUBETEXTURE = 5;
inline constexpr D3DRESOURCETYPE D3DRTYPE_VERTEXBUFFER = 6;
inline constexpr D3DRESOURCETYPE D3DRTYPE_INDEXBUFFER = 7;

// Render targets and depth-stencil resources have to be in D3DPOOL_DEFAULT.
inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
// A promise not to read the buffer back, so locking such a buffer with D3DLOCK_READONLY is an
// error.
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
inline constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x10;
inline constexpr DWORD D3DUSAGE_DONOTCLIP = 0x20;
inline constexpr DWORD D3DUSAGE_POINTS = 0x40;
// Allows the discard and no-overwrite locks. Direct3D 9 does not accept it together with
// D3DPOOL_MANAGED.
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
// The lower levels are generated and hidden from the program: GetLevelCount reports 1, and the top
// level is the one that can be locked.
inline constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x400;
// The QUERY bits are questions for CheckDeviceFormat and are not valid when creating a resource.
inline constexpr DWORD D3DUSAGE_QUERY_FILTER = 0x20000;
inline constexpr DWORD D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000;
inline constexpr DWORD D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;

inline constexpr DWORD D3DLOCK_READONLY = 0x10;
// Throws the old contents away, which lets the driver hand out fresh memory at once. The whole
// buffer is undefined afterwards, so everything a later draw reads must be written again.
inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;
// A promise not to touch data that earlier draws may still read. The usual streaming pattern
// appends with this flag and, when the next batch no longer fits, starts over at offset 0 with
// D3DLOCK_DISCARD.
inline constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
inline constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;
inline constexpr DWORD D3DLOCK_DONOTWAIT = 0x4000;
// The locked area is not marked as changed, so the change is not carried to the video-memory copy
// until AddDirtyRect or AddDirtyBox names it.
inline constexpr DWORD D3DLOCK_NO_DIRTY_UPDATE = 0x8000;

using D3DCUBEMAP_FACES = DWORD;
// The faces have the order of OpenGL's six cube-map targets, so face n corresponds to
// GL_TEXTURE_CUBE_MAP_POSITIVE_X + n.
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_X = 0;
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_NEGATIVE_X = 1;
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_Y = 2;
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_NEGATIVE_Y = 3;
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_POSITIVE_Z = 4;
inline constexpr D3DCUBEMAP_FACES D3DCUBEMAP_FACE_NEGATIVE_Z = 5;

// ---- Drawing -------------------------------------------------------------------------------

inline constexpr DWORD D3DCLEAR_TARGET = 0x1;
inline constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
inline constexpr DWORD D3DCLEAR_STENCIL = 0x4;

using D3DPRIMITIVETYPE = DWORD;
// Draw calls count primitives, not vertices. For n primitives a point list reads n vertices, a
// line list 2n, a line strip n + 1, a triangle list 3n, and a strip or fan n + 2. Two triangles
// thus take six vertices as a list and four as a strip.
inline constexpr D3DPRIMITIVETYPE D3DPT_POINTLIST = 1;
inline constexpr D3DPRIMITIVETYPE D3DPT_LINELIST = 2;
inline constexpr D3DPRIMITIVETYPE D3DPT_LINESTRIP = 3;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLELIST = 4;
// Every second triangle of a strip has its winding reversed by the rules of the format, so culling
// treats the whole strip as facing one way.
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLESTRIP = 5;
inline constexpr D3DPRIMITIVETYPE D3DPT_TRIANGLEFAN = 6;

using D3DTRANSFORMSTATETYPE = DWORD;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_VIEW = 2;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_PROJECTION = 3;
// Texture matrices are numbered by stage: stage n uses 16 + n, up to 23 for stage 7.
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE0 = 16;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE7 = 23;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD = 256;
// Index 0 is D3DTS_WORLD itself and index 3 gives 259. Indices 0 to 255 fill the numbers 256 to
// 511, far above the other transforms.
constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLDMATRIX(UINT index) { return 256 + index; }

using D3DTEXTUREFILTERTYPE = DWORD;
// As the mip filter this means that no lower level is used.
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_NONE = 0;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_POINT = 1;
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_LINEAR = 2;
// Meant for minification and magnification; the mip filter takes none, point or linear.
inline constexpr D3DTEXTUREFILTERTYPE D3DTEXF_ANISOTROPIC = 3;

// ---- Render states -------------------------------------------------------------------------

using D3DRENDERSTATETYPE = DWORD;
inline constexpr D3DRENDERSTATETYPE D3DRS_ZENABLE = 7;
inline constexpr D3DRENDERSTATETYPE D3DRS_FILLMODE = 8;
inline constexpr D3DRENDERSTATETYPE D3DRS_SHADEMODE = 9;
// Depth is not written while D3DRS_ZENABLE is off. Drawing that must write depth without a
// comparison keeps the test enabled and sets D3DRS_ZFUNC to D3DCMP_ALWAYS.
inline constexpr D3DRENDERSTATETYPE D3DRS_ZWRITEENABLE = 14;
// OpenGL 3.3 core has no alpha test; the same effect takes a discard in the fragment shader.
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHATESTENABLE = 15;
inline constexpr D3DRENDERSTATETYPE D3DRS_LASTPIXEL = 16;
// The source colour is multiplied by this factor and the target's colour by D3DRS_DESTBLEND, then
// D3DRS_BLENDOP joins them. With SRCALPHA and INVSRCALPHA, alpha 0.25 gives a quarter of the new
// colour and three quarters of the old.
inline constexpr D3DRENDERSTATETYPE D3DRS_SRCBLEND = 19;
inline constexpr D3DRENDERSTATETYPE D3DRS_DESTBLEND = 20;
inline constexpr D3DRENDERSTATETYPE D3DRS_CULLMODE = 22;
inline constexpr D3DRENDERSTATETYPE D3DRS_ZFUNC = 23;
// A reference from 0 to 255 on the right-hand side of the comparison: 128 with D3DCMP_GREATEREQUAL
// keeps pixels whose alpha is at least 128/255.
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHAREF = 24;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHAFUNC = 25;
inline constexpr D3DRENDERSTATETYPE D3DRS_DITHERENABLE = 26;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHABLENDENABLE = 27;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGENABLE = 28;
inline constexpr D3DRENDERSTATETYPE D3DRS_SPECULARENABLE = 29;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGCOLOR = 34;
// Chooses fog computed per pixel; D3DRS_FOGVERTEXMODE chooses it per vertex. Both take D3DFOGMODE
// values, and D3DRS_FOGENABLE has to be on for either.
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGTABLEMODE = 35;
// SetRenderState takes a DWORD, so float states travel as their bit pattern and not as a converted
// number: 1.0f is 0x3F800000. The same holds for fog end and density, point size and the two depth
// biases.
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGSTART = 36;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGEND = 37;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGDENSITY = 38;
inline constexpr D3DRENDERSTATETYPE D3DRS_RANGEFOGENABLE = 48;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILENABLE = 52;
// One D3DCOLOR shared by the texture stages, read through D3DTA_TFACTOR; its alpha also drives
// D3DTOP_BLENDFACTORALPHA.
inline constexpr D3DRENDERSTATETYPE D3DRS_TEXTUREFACTOR = 60;
inline constexpr D3DRENDERSTATETYPE D3DRS_WRAP0 = 128;
inline constexpr D3DRENDERSTATETYPE D3DRS_CLIPPING = 136;
// On by default in Direct3D 9. While it is off the vertex's diffuse colour is used as it stands,
// and vertices that arrive already transformed are not lit.
inline constexpr D3DRENDERSTATETYPE D3DRS_LIGHTING = 137;
inline constexpr D3DRENDERSTATETYPE D3DRS_AMBIENT = 139;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGVERTEXMODE = 140;
// The four material-source states below take effect while this is on; otherwise the colours come
// from the material.
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORVERTEX = 141;
inline constexpr D3DRENDERSTATETYPE D3DRS_LOCALVIEWER = 142;
// Needed when the world or view matrix scales, since normals whose length is not 1 make the
// lighting too bright or too dark.
inline constexpr D3DRENDERSTATETYPE D3DRS_NORMALIZENORMALS = 143;
inline constexpr D3DRENDERSTATETYPE D3DRS_DIFFUSEMATERIALSOURCE = 145;
inline constexpr D3DRENDERSTATETYPE D3DRS_SPECULARMATERIALSOURCE = 146;
inline constexpr D3DRENDERSTATETYPE D3DRS_AMBIENTMATERIALSOURCE = 147;
inline constexpr D3DRENDERSTATETYPE D3DRS_EMISSIVEMATERIALSOURCE = 148;
inline constexpr D3DRENDERSTATETYPE D3DRS_VERTEXBLEND = 151;
// A bit mask, one bit per plane: 0x5 enables planes 0 and 2.
inline constexpr D3DRENDERSTATETYPE D3DRS_CLIPPLANEENABLE = 152;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE = 154;
inline constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEANTIALIAS = 161;
// Bit n lets sample n be written. It has no effect with D3DMULTISAMPLE_NONMASKABLE.
inline constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEMASK = 162;
// The mask for render target 0. Those for targets 1 to 3 are at 190 to 192, so the number cannot
// be worked out as a base plus the target index.
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE = 168;
inline constexpr D3DRENDERSTATETYPE D3DRS_BLENDOP = 171;
inline constexpr D3DRENDERSTATETYPE D3DRS_SCISSORTESTENABLE = 174;
// Multiplied by the polygon's steepest depth slope and added to D3DRS_DEPTHBIAS.
inline constexpr D3DRENDERSTATETYPE D3DRS_SLOPESCALEDEPTHBIAS = 175;
inline constexpr D3DRENDERSTATETYPE D3DRS_ANTIALIASEDLINEENABLE = 176;
inline constexpr D3DRENDERSTATETYPE D3DRS_TWOSIDEDSTENCILMODE = 185;
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE1 = 190;
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE2 = 191;
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE3 = 192;
// The constant D3DCOLOR behind D3DBLEND_BLENDFACTOR and its inverse.
inline constexpr D3DRENDERSTATETYPE D3DRS_BLENDFACTOR = 193;
inline constexpr D3DRENDERSTATETYPE D3DRS_SRGBWRITEENABLE = 194;
// A float added straight to depth in the 0 to 1 range. The units argument of OpenGL's
// glPolygonOffset counts smallest depth steps instead, so the value cannot be passed on unscaled.
inline constexpr D3DRENDERSTATETYPE D3DRS_DEPTHBIAS = 195;
// While this is off, alpha blends with the colour factors and operation, and the three alpha
// states below are ignored.
inline constexpr D3DRENDERSTATETYPE D3DRS_SEPARATEALPHABLENDENABLE = 206;
inline constexpr D3DRENDERSTATETYPE D3DRS_SRCBLENDALPHA = 207;
inline constexpr D3DRENDERSTATETYPE D3DRS_DESTBLENDALPHA = 208;
inline constexpr D3DRENDERSTATETYPE D3DRS_BLENDOPALPHA = 209;
// Follows from D3DRS_BLENDOPALPHA at 209; a state added with a higher number has to raise it.
inline constexpr DWORD kD3dRenderStateCount = 210;  // one past the highest render state

using D3DFILLMODE = DWORD;
// Fill, shade, cull, compare and blend values begin at 1, so a zeroed state word is not a valid
// setting for them.
inline constexpr D3DFILLMODE D3DFILL_POINT = 1;
inline constexpr D3DFILLMODE D3DFILL_WIREFRAME = 2;
inline constexpr D3DFILLMODE D3DFILL_SOLID = 3;

using D3DSHADEMODE = DWORD;
// Direct3D takes the flat colour from a triangle's first vertex, while OpenGL by default takes it
// from the last.
inline constexpr D3DSHADEMODE D3DSHADE_FLAT = 1;
inline constexpr D3DSHADEMODE D3DSHADE_GOURAUD = 2;

using D3DCULL = DWORD;
inline constexpr D3DCULL D3DCULL_NONE = 1;
// The value names the winding that is thrown away, as seen on screen, not the one that faces
// front. Mirroring the picture vertically reverses every winding and so swaps the meaning of the
// two culling modes.
inline constexpr D3DCULL D3DCULL_CW = 2;
inline constexpr D3DCULL D3DCULL_CCW = 3;

using D3DCMPFUNC = DWORD;
// The eight comparisons stand in the order of OpenGL's, whose numbers begin at 0x0200. Value v
// therefore corresponds to 0x0200 + v - 1: D3DCMP_LESSEQUAL, 4, gives 0x0203, GL_LEQUAL.
inline constexpr D3DCMPFUNC D3DCMP_NEVER = 1;
inline constexpr D3DCMPFUNC D3DCMP_LESS = 2;
inline constexpr D3DCMPFUNC D3DCMP_EQUAL = 3;
inline constexpr D3DCMPFUNC D3DCMP_LESSEQUAL = 4;
inline constexpr D3DCMPFUNC D3DCMP_GREATER = 5;
inline constexpr D3DCMPFUNC D3DCMP_NOTEQUAL = 6;
inline constexpr D3DCMPFUNC D3DCMP_GREATEREQUAL = 7;
inline constexpr D3DCMPFUNC D3DCMP_ALWAYS = 8;

using D3DBLEND = DWORD;
inline constexpr D3DBLEND D3DBLEND_ZERO = 1;
inline constexpr D3DBLEND D3DBLEND_ONE = 2;
inline constexpr D3DBLEND D3DBLEND_SRCCOLOR = 3;
inline constexpr D3DBLEND D3DBLEND_INVSRCCOLOR = 4;
inline constexpr D3DBLEND D3DBLEND_SRCALPHA = 5;
inline constexpr D3DBLEND D3DBLEND_INVSRCALPHA = 6;
inline constexpr D3DBLEND D3DBLEND_DESTALPHA = 7;
inline constexpr D3DBLEND D3DBLEND_INVDESTALPHA = 8;
inline constexpr D3DBLEND D3DBLEND_DESTCOLOR = 9;
inline constexpr D3DBLEND D3DBLEND_INVDESTCOLOR = 10;
// For colour the factor is the smaller of source alpha and one minus target alpha; for alpha it is
// 1.
inline constexpr D3DBLEND D3DBLEND_SRCALPHASAT = 11;
// The numbers jump from 11 to 14 here, so a table indexed by blend value has a gap to fill.
inline constexpr D3DBLEND D3DBLEND_BLENDFACTOR = 14;
inline constexpr D3DBLEND D3DBLEND_INVBLENDFACTOR = 15;

using D3DBLENDOP = DWORD;
inline constexpr D3DBLENDOP D3DBLENDOP_ADD = 1;
// Source minus target. D3DBLENDOP_REVSUBTRACT is target minus source, which darkens what is
// already there.
inline constexpr D3DBLENDOP D3DBLENDOP_SUBTRACT = 2;
inline constexpr D3DBLENDOP D3DBLENDOP_REVSUBTRACT = 3;
// Minimum and maximum compare the plain colours; the blend factors are not applied.
inline constexpr D3DBLENDOP D3DBLENDOP_MIN = 4;
inline constexpr D3DBLENDOP D3DBLENDOP_MAX = 5;

using D3DFOGMODE = DWORD;
inline constexpr D3DFOGMODE D3DFOG_NONE = 0;
inline constexpr D3DFOGMODE D3DFOG_EXP = 1;
inline constexpr D3DFOGMODE D3DFOG_EXP2 = 2;
// The share of the object's own colour left at distance d is (end - d) / (end - start), held to 0
// to 1. With start 10 and end 50, distance 20 leaves 0.75. The two exponential modes use the
// density and ignore start and end.
inline constexpr D3DFOGMODE D3DFOG_LINEAR = 3;

using D3DMATERIALCOLORSOURCE = DWORD;
inline constexpr D3DMATERIALCOLORSOURCE D3DMCS_MATERIAL = 0;
// COLOR1 is the vertex's diffuse colour and COLOR2 its specular colour.
inline constexpr D3DMATERIALCOLORSOURCE D3DMCS_COLOR1 = 1;
inline constexpr D3DMATERIALCOLORSOURCE D3DMCS_COLOR2 = 2;

// Combined as a mask: 0xF writes all four channels, and 0x7 leaves the target's alpha as it was.
inline constexpr DWORD D3DCOLORWRITEENABLE_RED = 0x1;
inline constexpr DWORD D3DCOLORWRITEENABLE_GREEN = 0x2;
inline constexpr DWORD D3DCOLORWRITEENABLE_BLUE = 0x4;
inline constexpr DWORD D3DCOLORWRITEENABLE_ALPHA = 0x8;

// ---- Texture-stage states ------------------------------------------------------------------

using D3DTEXTURESTAGESTATETYPE = DWORD;
// Stages run in order from 0, each passing its result to the next, with separate operations for
// colour and alpha. The first stage whose colour operation is D3DTOP_DISABLE ends the chain.
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLOROP = 1;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG1 = 2;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG2 = 3;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAOP = 4;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG1 = 5;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG2 = 6;
// The four matrix entries, and the luminance scale and offset at 22 and 23, are floats passed as
// their bits in a DWORD.
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT00 = 7;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT01 = 8;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT10 = 9;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVMAT11 = 10;
// Two values in one word: the low half is the number of a coordinate set, the high half one of the
// D3DTSS_TCI_ modes.
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXCOORDINDEX = 11;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLSCALE = 22;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_BUMPENVLOFFSET = 23;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXTURETRANSFORMFLAGS = 24;
// A third operand, which D3DTOP_MULTIPLYADD and D3DTOP_LERP use for colour; D3DTSS_ALPHAARG0 is
// its alpha counterpart.
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG0 = 26;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG0 = 27;
// Where the stage puts its result: D3DTA_CURRENT, the default, or D3DTA_TEMP, which keeps it aside
// for a later stage.
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_RESULTARG = 28;
// A D3DCOLOR belonging to one stage and read through D3DTA_CONSTANT, unlike the texture factor,
// which the stages share.
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_CONSTANT = 32;
inline constexpr DWORD kD3dTextureStageStateCount = 33;  // one past the highest stage state
// The fixed-function stages are 0 to 7. Pixel shaders can reach sixteen samplers, so sampler
// numbers go beyond the stage numbers.
inline constexpr DWORD kD3dTextureStageCount = 8;

// Texture-coordinate index flags (high word of D3DTSS_TEXCOORDINDEX).
inline constexpr DWORD D3DTSS_TCI_PASSTHRU = 0x00000;
// Coordinates come from the normal in camera space in place of the vertex's own set. 0x10002 means
// this mode with index 2.
inline constexpr DWORD D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
inline constexpr DWORD D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
inline constexpr DWORD D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
inline constexpr DWORD D3DTSS_TCI_SPHEREMAP = 0x40000;

using D3DTEXTUREOP = DWORD;
// As a colour operation it switches off this stage and those after it, whatever they are set to.
inline constexpr D3DTEXTUREOP D3DTOP_DISABLE = 1;
inline constexpr D3DTEXTUREOP D3DTOP_SELECTARG1 = 2;
inline constexpr D3DTEXTUREOP D3DTOP_SELECTARG2 = 3;
inline constexpr D3DTEXTUREOP D3DTOP_MODULATE = 4;
// The product of the two arguments doubled, then cut off at 1: two halves give 0.25 with MODULATE,
// 0.5 here and 1 with MODULATE4X.
inline constexpr D3DTEXTUREOP D3DTOP_MODULATE2X = 5;
inline constexpr D3DTEXTUREOP D3DTOP_MODULATE4X = 6;
inline constexpr D3DTEXTUREOP D3DTOP_ADD = 7;
inline constexpr D3DTEXTUREOP D3DTOP_ADDSIGNED = 8;
inline constexpr D3DTEXTUREOP D3DTOP_ADDSIGNED2X = 9;
inline constexpr D3DTEXTUREOP D3DTOP_SUBTRACT = 10;
// The sum less the product, which nears 1 without a hard cut: 0.5 and 0.5 give 0.75.
inline constexpr D3DTEXTUREOP D3DTOP_ADDSMOOTH = 11;
// The blend operations compute arg1 * a + arg2 * (1 - a) and differ in where a comes from: vertex
// diffuse, this stage's texture, the texture factor or the previous result.
inline constexpr D3DTEXTUREOP D3DTOP_BLENDDIFFUSEALPHA = 12;
inline constexpr D3DTEXTUREOP D3DTOP_BLENDTEXTUREALPHA = 13;
inline constexpr D3DTEXTUREOP D3DTOP_BLENDFACTORALPHA = 14;
// For textures already multiplied by alpha: arg1 is added whole and arg2 is scaled by 1 - a.
// Scaling arg1 again would leave dark edges.
inline constexpr D3DTEXTUREOP D3DTOP_BLENDTEXTUREALPHAPM = 15;
inline constexpr D3DTEXTUREOP D3DTOP_BLENDCURRENTALPHA = 16;
inline constexpr D3DTEXTUREOP D3DTOP_PREMODULATE = 17;
// The four mixed operations are for colour alone. This one gives arg1's colour plus arg1's alpha
// times arg2's colour; the next multiplies the colours and adds arg1's alpha. The INV forms use
// one minus arg1's alpha or colour in the product.
inline constexpr D3DTEXTUREOP D3DTOP_MODULATEALPHA_ADDCOLOR = 18;
inline constexpr D3DTEXTUREOP D3DTOP_MODULATECOLOR_ADDALPHA = 19;
inline constexpr D3DTEXTUREOP D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20;
inline constexpr D3DTEXTUREOP D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21;
// This stage's texture does not supply a colour: its two channels, put through the bump matrix,
// shift the texture coordinates of the next stage.
inline constexpr D3DTEXTUREOP D3DTOP_BUMPENVMAP = 22;
inline constexpr D3DTEXTUREOP D3DTOP_BUMPENVMAPLUMINANCE = 23;
// Reads both colours as vectors packed into 0 to 1 and writes their dot product to every channel,
// alpha included.
inline constexpr D3DTEXTUREOP D3DTOP_DOTPRODUCT3 = 24;
// Computes arg0 + arg1 * arg2.
inline constexpr D3DTEXTUREOP D3DTOP_MULTIPLYADD = 25;
// Computes arg0 * arg1 + (1 - arg0) * arg2, so arg0 is the weight of arg1: 0.25 between 1 and 0
// gives 0.25.
inline constexpr D3DTEXTUREOP D3DTOP_LERP = 26;

// Stage arguments: a source in the low bits, modifiers above.
inline constexpr DWORD D3DTA_SELECTMASK = 0x0F;
inline constexpr DWORD D3DTA_DIFFUSE = 0x0;
// The result of the stage before. In stage 0, which has none, it reads the diffuse colour.
inline constexpr DWORD D3DTA_CURRENT = 0x1;
inline constexpr DWORD D3DTA_TEXTURE = 0x2;
inline constexpr DWORD D3DTA_TFACTOR = 0x3;
inline constexpr DWORD D3DTA_SPECULAR = 0x4;
inline constexpr DWORD D3DTA_TEMP = 0x5;
inline constexpr DWORD D3DTA_CONSTANT = 0x6;
// Replaces the source by one minus itself: 0x12 is the inverted texture colour.
inline constexpr DWORD D3DTA_COMPLEMENT = 0x10;
// Spreads the source's alpha over the colour channels. Joined with the complement, 0x32 is one
// minus the texture's alpha in every channel.
inline constexpr DWORD D3DTA_ALPHAREPLICATE = 0x20;

using D3DTEXTURETRANSFORMFLAGS = DWORD;
inline constexpr D3DTEXTURETRANSFORMFLAGS D3DTTFF_DISABLE = 0;
// The count says how many transformed coordinates are passed on for the texture lookup.
inline constexpr D3DTEXTURETRANSFORMFLAGS D3DTTFF_COUNT1 = 1;
inline constexpr D3DTEXTURETRANSFORMFLAGS D3DTTFF_COUNT2 = 2;
inline constexpr D3DTEXTURETRANSFORMFLAGS D3DTTFF_COUNT3 = 3;
inline constexpr D3DTEXTURETRANSFORMFLAGS D3DTTFF_COUNT4 = 4;
// A flag added to a count, which divides the coordinates by the last one passed. COUNT3 with
// PROJECTED is 259 and looks up at x/z, y/z.
inline constexpr D3DTEXTURETRANSFORMFLAGS D3DTTFF_PROJECTED = 256;

// ---- Sampler states ------------------------------------------------------------------------

using D3DSAMPLERSTATETYPE = DWORD;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSU = 1;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSV = 2;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSW = 3;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_BORDERCOLOR = 4;
// Magnification comes before minification in this numbering, an easy pair to swap.
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAGFILTER = 5;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MINFILTER = 6;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPFILTER = 7;
// A float passed as its bits, like the float render states.
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPMAPLODBIAS = 8;
// The most detailed level that may be used, counted from 0 at the top: 2 keeps the two largest
// levels from being sampled.
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXMIPLEVEL = 9;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXANISOTROPY = 10;
// When nonzero, texels are converted from sRGB to linear values on reading; D3DRS_SRGBWRITEENABLE
// does the reverse on writing.
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_SRGBTEXTURE = 11;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ELEMENTINDEX = 12;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_DMAPOFFSET = 13;
inline constexpr DWORD kD3dSamplerStateCount = 14;  // one past the highest sampler state
// The ordinary sampler numbers are 0 to 15. Vertex-texture samplers are 257 to 260 and cannot
// index an array of this size directly.
inline constexpr DWORD kD3dPixelSamplerCount = 16;

// The vertex-texture samplers follow the pixel samplers' numbers.
inline constexpr DWORD D3DDMAPSAMPLER = 256;
// 256 + 1 is 257, so subtracting this value turns the four vertex samplers into 0 to 3.
inline constexpr DWORD D3DVERTEXTEXTURESAMPLER0 = D3DDMAPSAMPLER + 1;
inline constexpr DWORD D3DVERTEXTEXTURESAMPLER1 = D3DDMAPSAMPLER + 2;
inline constexpr DWORD D3DVERTEXTEXTURESAMPLER2 = D3DDMAPSAMPLER + 3;
inline constexpr DWORD D3DVERTEXTEXTURESAMPLER3 = D3DDMAPSAMPLER + 4;

using D3DTEXTUREADDRESS = DWORD;
inline constexpr D3DTEXTUREADDRESS D3DTADDRESS_WRAP = 1;
inline constexpr D3DTEXTUREADDRESS D3DTADDRESS_MIRROR = 2;
inline constexpr D3DTEXTUREADDRESS D3DTADDRESS_CLAMP = 3;
inline constexpr D3DTEXTUREADDRESS D3DTADDRESS_BORDER = 4;
// Mirrors once about 0 and then clamps: -0.3 reads at 0.3, and 1.7 at 1.
inline constexpr D3DTEXTUREADDRESS D3DTADDRESS_MIRRORONCE = 5;

// ---- Vertex formats and declarations -------------------------------------------------------

inline constexpr DWORD D3DFVF_POSITION_MASK = 0x400E;
// The position bits form a code, not separate flags: D3DFVF_XYZB1 is 0x006 and contains the bits
// of both XYZ and XYZRHW. Mask with D3DFVF_POSITION_MASK and compare the whole value.
inline constexpr DWORD D3DFVF_XYZ = 0x002;
// Position already in screen pixels, followed by 1/w. Such vertices skip the world, view and
// projection transforms and the lighting.
inline constexpr DWORD D3DFVF_XYZRHW = 0x004;
// One to five extra four-byte values follow the three position floats, so the position part grows
// from 16 bytes for B1 to 32 for B5.
inline constexpr DWORD D3DFVF_XYZB1 = 0x006;
inline constexpr DWORD D3DFVF_XYZB2 = 0x008;
inline constexpr DWORD D3DFVF_XYZB3 = 0x00A;
inline constexpr DWORD D3DFVF_XYZB4 = 0x00C;
inline constexpr DWORD D3DFVF_XYZB5 = 0x00E;
inline constexpr DWORD D3DFVF_XYZW = 0x4002;
// Fields lie in the vertex in a fixed order: position and blend values, normal, point size,
// diffuse, specular, texture coordinates. XYZ, NORMAL and TEX1 together are 0x112 and take 12 + 12
// + 8 = 32 bytes.
inline constexpr DWORD D3DFVF_NORMAL = 0x010;
inline constexpr DWORD D3DFVF_PSIZE = 0x020;
inline constexpr DWORD D3DFVF_DIFFUSE = 0x040;
inline constexpr DWORD D3DFVF_SPECULAR = 0x080;
inline constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
// Mask first, then shift: 0x212 & 0xF00 is 0x200, which gives two coordinate sets.
inline constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
inline constexpr DWORD D3DFVF_TEX0 = 0x000;
inline constexpr DWORD D3DFVF_TEX1 = 0x100;
inline constexpr DWORD D3DFVF_TEX2 = 0x200;
inline constexpr DWORD D3DFVF_TEX3 = 0x300;
inline constexpr DWORD D3DFVF_TEX4 = 0x400;
inline constexpr DWORD D3DFVF_TEX5 = 0x500;
inline constexpr DWORD D3DFVF_TEX6 = 0x600;
inline constexpr DWORD D3DFVF_TEX7 = 0x700;
inline constexpr DWORD D3DFVF_TEX8 = 0x800;
// The last blend value holds four byte-sized matrix indices in place of a float. XYZB4 with this
// flag is three weights and one index word.
inline constexpr DWORD D3DFVF_LASTBETA_UBYTE4 = 0x1000;
inline constexpr DWORD D3DFVF_LASTBETA_D3DCOLOR = 0x8000;
// Size code of texture-coordinate set i: 0 two floats, 1 three, 2 four, 3 one.
inline constexpr DWORD D3DFVF_TEXTUREFORMAT1 = 3;
// Zero, so a coordinate set without a size code has two floats.
inline constexpr DWORD D3DFVF_TEXTUREFORMAT2 = 0;
inline constexpr DWORD D3DFVF_TEXTUREFORMAT3 = 1;
inline constexpr DWORD D3DFVF_TEXTUREFORMAT4 = 2;
// Each set has two bits from bit 16 upwards, and the shifted code is combined with the rest of the
// format. One float for set 1 is 3 << 18, 0xC0000. Sets 0 to 7 fill bits 16 to 31 exactly.
constexpr DWORD D3DFVF_TEXCOORDSIZE1(int set) { return D3DFVF_TEXTUREFORMAT1 << (set * 2 + 16); }
constexpr DWORD D3DFVF_TEXCOORDSIZE2(int set) { return D3DFVF_TEXTUREFORMAT2 << (set * 2 + 16); }
constexpr DWORD D3DFVF_TEXCOORDSIZE3(int set) { return D3DFVF_TEXTUREFORMAT3 << (set * 2 + 16); }
constexpr DWORD D3DFVF_TEXCOORDSIZE4(int set) { return D3DFVF_TEXTUREFORMAT4 << (set * 2 + 16); }

using D3DDECLTYPE = BYTE;
// Vertex data reaches the shader as four components, with missing ones filled from 0, 0, 0, 1:
// FLOAT2 gives x, y, 0, 1.
inline constexpr D3DDECLTYPE D3DDECLTYPE_FLOAT1 = 0;
inline constexpr D3DDECLTYPE D3DDECLTYPE_FLOAT2 = 1;
inline constexpr D3DDECLTYPE D3DDECLTYPE_FLOAT3 = 2;
inline constexpr D3DDECLTYPE D3DDECLTYPE_FLOAT4 = 3;
// A 0xAARRGGBB word, so memory holds B, G, R, A, yet the shader receives red first, scaled to 0 to
// 1. Reading it as four plain bytes would swap red and blue.
inline constexpr D3DDECLTYPE D3DDECLTYPE_D3DCOLOR = 4;
// Bytes arrive as 0 to 255 unscaled, which suits matrix indices; the UBYTE4N type divides by 255
// and suits weights and colours.
inline constexpr D3DDECLTYPE D3DDECLTYPE_UBYTE4 = 5;
inline constexpr D3DDECLTYPE D3DDECLTYPE_SHORT2 = 6;
inline constexpr D3DDECLTYPE D3DDECLTYPE_SHORT4 = 7;
inline constexpr D3DDECLTYPE D3DDECLTYPE_UBYTE4N = 8;
// The signed N types divide by 32767, giving -1 to 1; the USHORT ones divide by 65535, giving 0 to
// 1.
inline constexpr D3DDECLTYPE D3DDECLTYPE_SHORT2N = 9;
inline constexpr D3DDECLTYPE D3DDECLTYPE_SHORT4N = 10;
inline constexpr D3DDECLTYPE D3DDECLTYPE_USHORT2N = 11;
inline constexpr D3DDECLTYPE D3DDECLTYPE_USHORT4N = 12;
// Half floats, two bytes per component. The numbers skip 13 and 14, so a size table indexed by
// type has to cover the gap.
inline constexpr D3DDECLTYPE D3DDECLTYPE_FLOAT16_2 = 15;
inline constexpr D3DDECLTYPE D3DDECLTYPE_FLOAT16_4 = 16;
inline constexpr D3DDECLTYPE D3DDECLTYPE_UNUSED = 17;

using D3DDECLMETHOD = BYTE;
inline constexpr D3DDECLMETHOD D3DDECLMETHOD_DEFAULT = 0;

using D3DDECLUSAGE = BYTE;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_POSITION = 0;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_BLENDWEIGHT = 1;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_BLENDINDICES = 2;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_NORMAL = 3;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_PSIZE = 4;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_TEXCOORD = 5;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_TANGENT = 6;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_BINORMAL = 7;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_TESSFACTOR = 8;
// A position that is already transformed, the declaration's counterpart of D3DFVF_XYZRHW.
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_POSITIONT = 9;
// Index 0 is the diffuse colour and index 1 the specular colour.
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_COLOR = 10;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_FOG = 11;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_DEPTH = 12;
inline constexpr D3DDECLUSAGE D3DDECLUSAGE_SAMPLE = 13;

struct D3DVERTEXELEMENT9 {
  WORD Stream;  // 0xFF ends the list
  // Bytes from the start of a vertex within its own stream. Elements fed from different streams
  // may therefore have equal offsets.
  WORD Offset;
  BYTE Type;  // D3DDECLTYPE
  BYTE Method;
  BYTE Usage;
  // Tells elements of the same usage apart: TEXCOORD with 0 and with 1 are two coordinate sets.
  BYTE UsageIndex;
};
// Declarations are plain arrays of this record, walked in steps of 8 bytes up to the end marker;
// padding would misplace every element after the first.
static_assert(sizeof(D3DVERTEXELEMENT9) == 8);
// The element that ends a declaration.
inline constexpr D3DVERTEXELEMENT9 D3DDECL_END = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
// The end marker is not counted, so an array for the longest declaration needs 65 elements.
inline constexpr UINT MAXD3DDECLLENGTH = 64;

// ---- Records -------------------------------------------------------------------------------

using D3DCOLOR = DWORD;  // 0xAARRGGBB
// 0xFF, 0x80, 0x40, 0x20 give 0xFF804020. The masks keep a value over 255 out of the neighbouring
// channel; 256 becomes 0 and is not limited to 255.
constexpr D3DCOLOR D3DCOLOR_ARGB(DWORD a, DWORD r, DWORD g, DWORD b) {
  return (a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

// Red comes first and alpha last, unlike the D3DCOLOR word. The floats are not bound to 0 to 1; a
// light may be brighter than 1.
struct D3DCOLORVALUE {
  float r, g, b, a;
};

struct D3DVECTOR {
  float x, y, z;
};

// Translation is in m[3][0] to m[3][2]. OpenGL's habit of column vectors in column-major order
// puts the same sixteen floats at the same places, so such a matrix needs no transposing there.
struct D3DMATRIX {
  float m[4][4];  // row-major, row vectors multiply from the left
};

struct D3DVIEWPORT9 {
  DWORD X;
  DWORD Y;
  DWORD Width;
  DWORD Height;
  // Depth 0 to 1 is mapped onto MinZ to MaxZ: with 0 and 0.5, a depth of 0.5 is stored as 0.25.
  float MinZ;
  float MaxZ;
};

using D3DLIGHTTYPE = DWORD;
inline constexpr D3DLIGHTTYPE D3DLIGHT_POINT = 1;
inline constexpr D3DLIGHTTYPE D3DLIGHT_SPOT = 2;
// Uses Direction alone; position, range and attenuation play no part.
inline constexpr D3DLIGHTTYPE D3DLIGHT_DIRECTIONAL = 3;

struct D3DLIGHT9 {
  D3DLIGHTTYPE Type;
  D3DCOLORVALUE Diffuse;
  D3DCOLORVALUE Specular;
  D3DCOLORVALUE Ambient;
  D3DVECTOR Position;
  D3DVECTOR Direction;
  // Vertices further away than this get no light from a point or spot light, whatever the
  // attenuation still gives.
  float Range;
  float Falloff;
  // Brightness is divided by A0 + A1 * d + A2 * d * d. With 1, 0 and 0.25, a distance of 2 halves
  // it. All three at zero would divide by zero.
  float Attenuation0;
  float Attenuation1;
  float Attenuation2;
  float Theta;  // inner cone angle
  float Phi;  // outer cone angle
};
// Twenty-six four-byte values without padding: one type, twelve colour floats, six vector floats
// and seven single ones.
static_assert(sizeof(D3DLIGHT9) == 104);

struct D3DMATERIAL9 {
  D3DCOLORVALUE Diffuse;
  D3DCOLORVALUE Ambient;
  D3DCOLORVALUE Specular;
  D3DCOLORVALUE Emissive;
  // The specular exponent: higher values give a smaller, sharper highlight. The highlight shows
  // while D3DRS_SPECULARENABLE is on.
  float Power;
};
static_assert(sizeof(D3DMATERIAL9) == 68);  // the 17 words the state cache compares

// Step through rows by Pitch, not by width times pixel size, because rows may be padded. A
// 256-wide DXT1 level needs at least 64 * 8 = 512 bytes for each row of blocks.
struct D3DLOCKED_RECT {
  INT Pitch;  // bytes from one row (of blocks, for DXT formats) to the next
  // Points at the corner of the locked rectangle, not of the surface, and is valid until the
  // matching unlock.
  void* pBits;
};

// Right, Bottom and Back are exclusive, so Left 0 with Right 4 covers four texels.
struct D3DBOX {
  UINT Left, Top, Right, Bottom, Front, Back;
};

struct D3DLOCKED_BOX {
  INT RowPitch;
  // Bytes from one depth slice to the next. Texel row y of slice z begins at pBits + z *
  // SlicePitch + y * RowPitch.
  INT SlicePitch;
  void* pBits;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  // The size of this one level: level 2 of a 256-wide texture reports 64.
  UINT Width;
  UINT Height;
};

struct D3DVOLUME_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Width;
  UINT Height;
  // Halves from level to level like width and height, stopping at 1.
  UINT Depth;
};

struct D3DVERTEXBUFFER_DESC {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  // Zero when the buffer was made without a fixed vertex format and a declaration describes its
  // contents.
  DWORD FVF;
};

struct D3DINDEXBUFFER_DESC {
  // D3DFMT_INDEX16 or D3DFMT_INDEX32, needed to turn Size into a count: 600 bytes are 300 short
  // indices or 150 long ones.
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
};

struct D3DDISPLAYMODE {
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};

struct D3DDISPLAYMODEEX {
  // The caller sets this to sizeof(D3DDISPLAYMODEEX), 24, before passing the record in.
  UINT Size;
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
  DWORD ScanLineOrdering;
};
static_assert(sizeof(D3DDISPLAYMODEEX) == 24);

struct D3DPRESENT_PARAMETERS {
  // In windowed mode a zero width or height stands for the client area of the window. Device
  // creation and Reset may write the values actually used back into the record.
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  DWORD SwapEffect;
  // Null stands for the focus window given when the device is created.
  HWND hDeviceWindow;
  BOOL Windowed;
  // When set, the device makes a depth-stencil surface in AutoDepthStencilFormat along with the
  // back buffers and binds it, so that format must then be valid.
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  // Has to be 0 for a windowed device, which runs at the desktop's rate.
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};

inline constexpr UINT MAX_DEVICE_IDENTIFIER_STRING = 512;

struct D3DADAPTER_IDENTIFIER9 {
  char Driver[MAX_DEVICE_IDENTIFIER_STRING];
  char Description[MAX_DEVICE_IDENTIFIER_STRING];
  char DeviceName[32];
  // Four 16-bit numbers, from the top: the high word of HighPart comes first and the low word of
  // LowPart last.
  LARGE_INTEGER DriverVersion;
  DWORD VendorId;
  DWORD DeviceId;
  DWORD SubSysId;
  DWORD Revision;
  // Changes with the driver and the chip, which makes it useful for noticing that stored device
  // settings are out of date.
  GUID DeviceIdentifier;
  DWORD WHQLLevel;
};

// ---- Capabilities --------------------------------------------------------------------------

inline constexpr DWORD D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
inline constexpr DWORD D3DCAPS2_DYNAMICTEXTURES = 0x20000000;

// Capability words are sets of bits, so test them with & and not for equality.
inline constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
inline constexpr DWORD D3DDEVCAPS_PUREDEVICE = 0x100000;
inline constexpr DWORD D3DDEVCAPS_HWRASTERIZATION = 0x80000;

inline constexpr DWORD D3DPMISCCAPS_MASKZ = 0x2;
inline constexpr DWORD D3DPMISCCAPS_CULLNONE = 0x10;
inline constexpr DWORD D3DPMISCCAPS_CULLCW = 0x20;
inline constexpr DWORD D3DPMISCCAPS_CULLCCW = 0x40;
inline constexpr DWORD D3DPMISCCAPS_COLORWRITEENABLE = 0x80;
inline constexpr DWORD D3DPMISCCAPS_TSSARGTEMP = 0x400;
inline constexpr DWORD D3DPMISCCAPS_BLENDOP = 0x800;
// The write masks of targets 1 to 3 work independently of target 0's when this is set.
inline constexpr DWORD D3DPMISCCAPS_INDEPENDENTWRITEMASKS = 0x4000;
// Covers D3DTSS_CONSTANT and the D3DTA_CONSTANT argument.
inline constexpr DWORD D3DPMISCCAPS_PERSTAGECONSTANT = 0x8000;
inline constexpr DWORD D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
inline constexpr DWORD D3DPMISCCAPS_MRTINDEPENDENTBITDEPTHS = 0x40000;
inline constexpr DWORD D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING = 0x80000;

inline constexpr DWORD D3DPRASTERCAPS_SCISSORTEST = 0x1000000;
inline constexpr DWORD D3DPRASTERCAPS_DEPTHBIAS = 0x4000000;
inline constexpr DWORD D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000;
inline constexpr DWORD D3DPRASTERCAPS_ANISOTROPY = 0x20000;
inline constexpr DWORD D3DPRASTERCAPS_FOGVERTEX = 0x80;
inline constexpr DWORD D3DPRASTERCAPS_FOGTABLE = 0x100;

inline constexpr DWORD D3DPTEXTURECAPS_PERSPECTIVE = 0x1;
// A restriction and not an ability: when set, texture sizes must be powers of two. Together with
// NONPOW2CONDITIONAL other sizes are allowed, but with clamped addressing and no mip levels.
// D3DPTEXTURECAPS_SQUAREONLY is a restriction too.
inline constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
inline constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x4;
inline constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x20;
inline constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
inline constexpr DWORD D3DPTEXTURECAPS_PROJECTED = 0x400;
inline constexpr DWORD D3DPTEXTURECAPS_CUBEMAP = 0x800;
inline constexpr DWORD D3DPTEXTURECAPS_VOLUMEMAP = 0x2000;
inline constexpr DWORD D3DPTEXTURECAPS_MIPMAP = 0x4000;
inline constexpr DWORD D3DPTEXTURECAPS_MIPVOLUMEMAP = 0x8000;
inline constexpr DWORD D3DPTEXTURECAPS_MIPCUBEMAP = 0x10000;

// Each filter use has its own byte: minification from bit 8, mip from 16, magnification from 24.
// Within it the bit is the D3DTEXF_ value less one, so linear, 2, is 0x200 for minification and
// 0x2000000 for magnification.
inline constexpr DWORD D3DPTFILTERCAPS_MINFPOINT = 0x100;
inline constexpr DWORD D3DPTFILTERCAPS_MINFLINEAR = 0x200;
inline constexpr DWORD D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
inline constexpr DWORD D3DPTFILTERCAPS_MIPFPOINT = 0x10000;
inline constexpr DWORD D3DPTFILTERCAPS_MIPFLINEAR = 0x20000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFPOINT = 0x1000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFLINEAR = 0x2000000;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x4000000;

inline constexpr DWORD D3DPTADDRESSCAPS_WRAP = 0x1;
inline constexpr DWORD D3DPTADDRESSCAPS_MIRROR = 0x2;
inline constexpr DWORD D3DPTADDRESSCAPS_CLAMP = 0x4;
inline constexpr DWORD D3DPTADDRESSCAPS_BORDER = 0x8;
// Takes the bit that counting by address mode would give to MIRRORONCE. Modes 1 to 4 are bit mode
// - 1, but MIRRORONCE, 5, is 0x20.
inline constexpr DWORD D3DPTADDRESSCAPS_INDEPENDENTUV = 0x10;
inline constexpr DWORD D3DPTADDRESSCAPS_MIRRORONCE = 0x20;

inline constexpr DWORD D3DTEXOPCAPS_ALL = 0x03FFFFFF;  // every D3DTOP_ operation, bit (op - 1)

// The low half of FVFCaps is a number, the count of texture-coordinate sets, not a set of flags.
inline constexpr DWORD D3DFVFCAPS_TEXCOORDCOUNTMASK = 0xFFFF;

// The high word marks the kind of shader, 0xFFFE for vertex and 0xFFFF for pixel, so 3.0 is
// 0xFFFE0300 here. Compare versions within one kind; across kinds a pixel version is numerically
// the larger.
constexpr DWORD D3DVS_VERSION(DWORD major, DWORD minor) { return 0xFFFE0000u | major << 8 | minor; }
constexpr DWORD D3DPS_VERSION(DWORD major, DWORD minor) { return 0xFFFF0000u | major << 8 | minor; }
// Ignores the high word and so serves both kinds: 0xFFFF0201 has major 2 and minor 1.
constexpr DWORD D3DSHADER_VERSION_MAJOR(DWORD version) { return (version >> 8) & 0xFF; }
constexpr DWORD D3DSHADER_VERSION_MINOR(DWORD version) { return version & 0xFF; }

struct D3DVSHADERCAPS2_0 {
  DWORD Caps;
  INT DynamicFlowControlDepth;
  // The number of temporary registers a 2.x shader may use, above the minimum every 2.0 device
  // has.
  INT NumTemps;
  INT StaticFlowControlDepth;
};

struct D3DPSHADERCAPS2_0 {
  DWORD Caps;
  INT DynamicFlowControlDepth;
  INT NumTemps;
  INT StaticFlowControlDepth;
  INT NumInstructionSlots;
};

struct D3DCAPS9 {
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD Caps;
  DWORD Caps2;
  DWORD Caps3;
  DWORD PresentationIntervals;
  DWORD CursorCaps;
  DWORD DevCaps;
  DWORD PrimitiveMiscCaps;
  DWORD RasterCaps;
  DWORD ZCmpCaps;
  DWORD SrcBlendCaps;
  DWORD DestBlendCaps;
  DWORD AlphaCmpCaps;
  DWORD ShadeCaps;
  DWORD TextureCaps;
  DWORD TextureFilterCaps;
  DWORD CubeTextureFilterCaps;
  DWORD VolumeTextureFilterCaps;
  DWORD TextureAddressCaps;
  DWORD VolumeTextureAddressCaps;
  DWORD LineCaps;
  DWORD MaxTextureWidth;
  DWORD MaxTextureHeight;
  DWORD MaxVolumeExtent;
  DWORD MaxTextureRepeat;
  DWORD MaxTextureAspectRatio;
  DWORD MaxAnisotropy;
  float MaxVertexW;
  float GuardBandLeft;
  float GuardBandTop;
  float GuardBandRight;
  float GuardBandBottom;
  float ExtentsAdjust;
  DWORD StencilCaps;
  DWORD FVFCaps;
  // An operation is present when bit op - 1 is set: D3DTOP_LERP, 26, is 0x02000000.
  DWORD TextureOpCaps;
  // Stages and textures are separate limits: a device may chain more stages than it can bind
  // different textures.
  DWORD MaxTextureBlendStages;
  DWORD MaxSimultaneousTextures;
  DWORD VertexProcessingCaps;
  DWORD MaxActiveLights;
  DWORD MaxUserClipPlanes;
  DWORD MaxVertexBlendMatrices;
  // Zero means that vertices cannot choose their blend matrices by index.
  DWORD MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  DWORD MaxPrimitiveCount;
  // More than 0xFFFF here is the sign that 32-bit indices are supported.
  DWORD MaxVertexIndex;
  DWORD MaxStreams;
  DWORD MaxStreamStride;
  DWORD VertexShaderVersion;  // D3DVS_VERSION(major, minor)
  // Counts float4 registers, so 256 is room for 64 matrices of four rows.
  DWORD MaxVertexShaderConst;
  DWORD PixelShaderVersion;  // D3DPS_VERSION(major, minor)
  float PixelShader1xMaxValue;
  DWORD DevCaps2;
  float MaxNpatchTessellationLevel;
  DWORD Reserved5;
  // The next three fields describe cards with several outputs: outputs of one card share a master
  // ordinal, and the count is 0 on those that are not the master.
  UINT MasterAdapterOrdinal;
  UINT AdapterOrdinalInGroup;
  UINT NumberOfAdaptersInGroup;
  DWORD DeclTypes;
  // The limit for the index of SetRenderTarget: 4 allows targets 0 to 3.
  DWORD NumSimultaneousRTs;
  DWORD StretchRectFilterCaps;
  D3DVSHADERCAPS2_0 VS20Caps;
  D3DPSHADERCAPS2_0 PS20Caps;
  DWORD VertexTextureFilterCaps;
  DWORD MaxVShaderInstructionsExecuted;
  DWORD MaxPShaderInstructionsExecuted;
  DWORD MaxVertexShader30InstructionSlots;
  DWORD MaxPixelShader30InstructionSlots;
};

// ---- Shader constant tables ----------------------------------------------------------------
// The constant table a compiled shader may carry in its first comment block; the back end reads
// its count and entries. Our GLSL packages carry none.

using D3DXREGISTER_SET = WORD;
// The set says which register file an index belongs to, so bool register 0 and float register 0
// are different places.
inline constexpr D3DXREGISTER_SET D3DXRS_BOOL = 0;
inline constexpr D3DXREGISTER_SET D3DXRS_INT4 = 1;
inline constexpr D3DXREGISTER_SET D3DXRS_FLOAT4 = 2;
inline constexpr D3DXREGISTER_SET D3DXRS_SAMPLER = 3;

struct D3DXSHADER_CONSTANTTABLE {
  DWORD Size;
  DWORD Creator;  // offsets from the table's start
  DWORD Version;
  // The number of constants, while ConstantInfo is the offset of their array. Creator and Target
  // are offsets of strings.
  DWORD Constants;
  DWORD ConstantInfo;
  DWORD Flags;
  DWORD Target;
};
// The record is laid over bytes inside a compiled shader, so its seven words have to sit exactly
// as the shader compiler writes them.
static_assert(sizeof(D3DXSHADER_CONSTANTTABLE) == 28);

struct D3DXSHADER_CONSTANTINFO {
  DWORD Name;  // offset of the name from the table's start
  WORD RegisterSet;
  // First register and RegisterCount together give the range: a matrix with index 4 and count 4
  // lies in registers 4 to 7.
  WORD RegisterIndex;
  WORD RegisterCount;
  WORD Reserved;
  DWORD TypeInfo;
  DWORD DefaultValue;
};
// Entries follow one another at this step: entry 2 begins 40 bytes after the offset in
// ConstantInfo.
static_assert(sizeof(D3DXSHADER_CONSTANTINFO) == 20);

// ---- Interfaces ----------------------------------------------------------------------------
// Methods the stand-in does not back answer this.
#define PLAVO_D3D9_NOT_BACKED \
  { return E_NOTIMPL; }

// Declared ahead because resources hand out their device, while the device's methods in turn name
// the resource types.
struct IDirect3DDevice9;

// The same corner order as RECT: left, top, right, bottom, the last two exclusive. Clear takes an
// array of these through an untyped pointer.
struct D3DRECT {
  LONG x1, y1, x2, y2;
};

// Each interface has its own number from 0x90 to 0xA0. A number used twice would give two
// interfaces the same id, and QueryInterface could not tell them apart.
inline constexpr IID IID_IDirect3D9 = PlavoInterfaceId(0x90);
inline constexpr IID IID_IDirect3D9Ex = PlavoInterfaceId(0x91);
inline constexpr IID IID_IDirect3DDevice9 = PlavoInterfaceId(0x92);
inline constexpr IID IID_IDirect3DDevice9Ex = PlavoInterfaceId(0x93);
inline constexpr IID IID_IDirect3DSwapChain9 = PlavoInterfaceId(0x94);
inline constexpr IID IID_IDirect3DResource9 = PlavoInterfaceId(0x95);
inline constexpr IID IID_IDirect3DBaseTexture9 = PlavoInterfaceId(0x96);
inline constexpr IID IID_IDirect3DTexture9 = PlavoInterfaceId(0x97);
inline constexpr IID IID_IDirect3DCubeTexture9 = PlavoInterfaceId(0x98);
inline constexpr IID IID_IDirect3DVolumeTexture9 = PlavoInterfaceId(0x99);
inline constexpr IID IID_IDirect3DSurface9 = PlavoInterfaceId(0x9A);
inline constexpr IID IID_IDirect3DVolume9 = PlavoInterfaceId(0x9B);
inline constexpr IID IID_IDirect3DVertexBuffer9 = PlavoInterfaceId(0x9C);
inline constexpr IID IID_IDirect3DIndexBuffer9 = PlavoInterfaceId(0x9D);
inline constexpr IID IID_IDirect3DVertexDeclaration9 = PlavoInterfaceId(0x9E);
inline constexpr IID IID_IDirect3DVertexShader9 = PlavoInterfaceId(0x9F);
inline constexpr IID IID_IDirect3DPixelShader9 = PlavoInterfaceId(0xA0);

// The macro supplies a whole function body, so the declarations that use it end without a
// semicolon. An implementing class overrides what it backs and inherits the plain answers for the
// rest.
struct IDirect3DResource9 : IUnknown {
  virtual HRESULT GetDevice(IDirect3DDevice9** /*device*/) PLAVO_D3D9_NOT_BACKED
  virtual DWORD SetPriority(DWORD /*priority*/) { return 0; }
  virtual DWORD GetPriority() { return 0; }
  virtual void PreLoad() {}
  // Zero lies outside the D3DRTYPE_ numbers, so a resource that callers are to recognise by kind
  // has to override this.
  virtual D3DRESOURCETYPE GetType() { return 0; }
};

// One two-dimensional image: a texture level, a back buffer or a separate target. A surface handed
// out by a Get call follows COM rules and carries a reference the caller releases.
struct IDirect3DSurface9 : IDirect3DResource9 {
  // The texture (IID_IDirect3DTexture9 / IID_IDirect3DCubeTexture9) the surface is a level of.
  virtual HRESULT GetContainer(REFIID /*iid*/, void** /*container*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetDesc(D3DSURFACE_DESC* /*desc*/) PLAVO_D3D9_NOT_BACKED
  // rect null: the whole surface. Flags D3DLOCK_READONLY, D3DLOCK_DISCARD.
  virtual HRESULT LockRect(D3DLOCKED_RECT* /*locked*/, const RECT* /*rect*/, DWORD /*flags*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT UnlockRect() PLAVO_D3D9_NOT_BACKED
};

// Not a resource, unlike a surface: it has neither priority nor GetType, and it is locked by box.
struct IDirect3DVolume9 : IUnknown {
  virtual HRESULT GetDesc(D3DVOLUME_DESC* /*desc*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT LockBox(D3DLOCKED_BOX* /*locked*/, const D3DBOX* /*box*/, DWORD /*flags*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT UnlockBox() PLAVO_D3D9_NOT_BACKED
};

// The common type for SetTexture, which therefore accepts flat, cube and volume textures alike.
struct IDirect3DBaseTexture9 : IDirect3DResource9 {
  // In Direct3D 9 this works on managed textures and sets the most detailed level kept on the
  // card; the previous value is returned.
  virtual DWORD SetLOD(DWORD /*lod*/) { return 0; }
  virtual DWORD GetLOD() { return 0; }
  virtual DWORD GetLevelCount() { return 0; }
  virtual HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE /*filter*/) PLAVO_D3D9_NOT_BACKED
  virtual D3DTEXTUREFILTERTYPE GetAutoGenFilterType() { return D3DTEXF_NONE; }
  virtual void GenerateMipSubLevels() {}
};

struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
  // Levels run from 0, the largest, to GetLevelCount() - 1.
  virtual HRESULT GetLevelDesc(UINT /*level*/, D3DSURFACE_DESC* /*desc*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetSurfaceLevel(UINT /*level*/, IDirect3DSurface9** /*surface*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT LockRect(UINT /*level*/, D3DLOCKED_RECT* /*locked*/, const RECT* /*rect*/,
                           DWORD /*flags*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT UnlockRect(UINT /*level*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT AddDirtyRect(const RECT* /*rect*/) PLAVO_D3D9_NOT_BACKED
};

// Images are addressed by face and level, so a cube with 3 levels has 18 of them.
struct IDirect3DCubeTexture9 : IDirect3DBaseTexture9 {
  // Takes no face, since the six faces have the same size and format at a given level.
  virtual HRESULT GetLevelDesc(UINT /*level*/, D3DSURFACE_DESC* /*desc*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES /*face*/, UINT /*level*/,
                                    IDirect3DSurface9** /*surface*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT LockRect(D3DCUBEMAP_FACES /*face*/, UINT /*level*/, D3DLOCKED_RECT* /*locked*/,
                           const RECT* /*rect*/, DWORD /*flags*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT UnlockRect(D3DCUBEMAP_FACES /*face*/, UINT /*level*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT AddDirtyRect(D3DCUBEMAP_FACES /*face*/, const RECT* /*rect*/) PLAVO_D3D9_NOT_BACKED
};

// Its levels are volumes, hence boxes in place of rectangles for locks and dirty regions.
struct IDirect3DVolumeTexture9 : IDirect3DBaseTexture9 {
  virtual HRESULT GetLevelDesc(UINT /*level*/, D3DVOLUME_DESC* /*desc*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetVolumeLevel(UINT /*level*/, IDirect3DVolume9** /*volume*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT LockBox(UINT /*level*/, D3DLOCKED_BOX* /*locked*/, const D3DBOX* /*box*/,
                          DWORD /*flags*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT UnlockBox(UINT /*level*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT AddDirtyBox(const D3DBOX* /*box*/) PLAVO_D3D9_NOT_BACKED
};

// What vertex and index buffers share: one lock and unlock for both kinds, so the wrapper layer
// locks either through this base.
struct IDirect3DBuffer9 : IDirect3DResource9 {
  // offset and size in bytes (size 0: to the end). Flags D3DLOCK_DISCARD, D3DLOCK_NOOVERWRITE,
  // D3DLOCK_READONLY.
  virtual HRESULT Lock(UINT /*offset*/, UINT /*size*/, void** /*data*/, DWORD /*flags*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT Unlock() PLAVO_D3D9_NOT_BACKED
};

struct IDirect3DVertexBuffer9 : IDirect3DBuffer9 {
  // The kind-specific part of a buffer: GetDesc is declared here and not in the shared base,
  // because the two description records differ.
  virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* /*desc*/) PLAVO_D3D9_NOT_BACKED
};

struct IDirect3DIndexBuffer9 : IDirect3DBuffer9 {
  virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* /*desc*/) PLAVO_D3D9_NOT_BACKED
};

struct IDirect3DVertexDeclaration9 : IUnknown {
  // elements null: *count gets the element count with the end marker.
  virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9* /*elements*/, UINT* /*count*/) PLAVO_D3D9_NOT_BACKED
};

struct IDirect3DVertexShader9 : IUnknown {
  // data null: *size gets the byte-code size.
  virtual HRESULT GetFunction(void* /*data*/, UINT* /*size*/) PLAVO_D3D9_NOT_BACKED
};

// Read in two calls like the vertex shader: ask for the size first, then pass memory for the code.
struct IDirect3DPixelShader9 : IUnknown {
  virtual HRESULT GetFunction(void* /*data*/, UINT* /*size*/) PLAVO_D3D9_NOT_BACKED
};

struct IDirect3DSwapChain9 : IUnknown {
  // source / destination null: the whole back buffer / the whole client area of the window
  // (window null: the device window). dirtyRegion is ignored.
  virtual HRESULT Present(const RECT* /*source*/, const RECT* /*destination*/, HWND /*window*/,
                          const void* /*dirtyRegion*/, DWORD /*flags*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetBackBuffer(UINT /*index*/, D3DBACKBUFFER_TYPE /*type*/,
                                IDirect3DSurface9** /*surface*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* /*mode*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* /*parameters*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetDevice(IDirect3DDevice9** /*device*/) PLAVO_D3D9_NOT_BACKED
};

// Declared ahead for the device's GetDirect3D.
struct IDirect3D9;

// Works as a state machine: the Set calls store targets, transforms, textures, streams and
// shaders, and a draw uses whatever is set at that moment. State stays until it is changed, so a
// draw can be affected by settings left behind by an earlier one. Drawing belongs between
// BeginScene and EndScene.
struct IDirect3DDevice9 : IUnknown {
  // Device state: S_OK, D3DERR_DEVICELOST while lost, D3DERR_DEVICENOTRESET once it can be made
  // again (the library then releases everything and starts over).
  virtual HRESULT TestCooperativeLevel() PLAVO_D3D9_NOT_BACKED
  virtual UINT GetAvailableTextureMem() { return 0; }
  // Frees the video-memory copies of managed resources. Their system-memory copies remain and are
  // uploaded again when next used.
  virtual HRESULT EvictManagedResources() PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetDirect3D(IDirect3D9** /*object*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetDeviceCaps(D3DCAPS9* /*caps*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetDisplayMode(UINT /*swapChain*/, D3DDISPLAYMODE* /*mode*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetSwapChain(UINT /*index*/, IDirect3DSwapChain9** /*swapChain*/) PLAVO_D3D9_NOT_BACKED
  virtual UINT GetNumberOfSwapChains() { return 0; }
  // In Direct3D 9 this fails while default-pool resources are still held, including extra render
  // targets and swap chains. After success the device state is back at its defaults and has to be
  // set again.
  virtual HRESULT Reset(D3DPRESENT_PARAMETERS* /*parameters*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT Present(const RECT* /*source*/, const RECT* /*destination*/, HWND /*window*/,
                          const void* /*dirtyRegion*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetBackBuffer(UINT /*swapChain*/, UINT /*index*/, D3DBACKBUFFER_TYPE /*type*/,
                                IDirect3DSurface9** /*surface*/) PLAVO_D3D9_NOT_BACKED
  virtual void SetGammaRamp(UINT /*swapChain*/, DWORD /*flags*/, const void* /*ramp*/) {}
  virtual HRESULT SetDialogBoxMode(BOOL /*enable*/) PLAVO_D3D9_NOT_BACKED

  // Resources. sharedHandle must be null.
  virtual HRESULT CreateTexture(UINT /*width*/, UINT /*height*/, UINT /*levels*/, DWORD /*usage*/,
                                D3DFORMAT /*format*/, D3DPOOL /*pool*/, IDirect3DTexture9** /*texture*/,
                                HANDLE* /*sharedHandle*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CreateVolumeTexture(UINT /*width*/, UINT /*height*/, UINT /*depth*/, UINT /*levels*/,
                                      DWORD /*usage*/, D3DFORMAT /*format*/, D3DPOOL /*pool*/,
                                      IDirect3DVolumeTexture9** /*texture*/,
                                      HANDLE* /*sharedHandle*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CreateCubeTexture(UINT /*edge*/, UINT /*levels*/, DWORD /*usage*/, D3DFORMAT /*format*/,
                                    D3DPOOL /*pool*/, IDirect3DCubeTexture9** /*texture*/,
                                    HANDLE* /*sharedHandle*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CreateVertexBuffer(UINT /*length*/, DWORD /*usage*/, DWORD /*fvf*/, D3DPOOL /*pool*/,
                                     IDirect3DVertexBuffer9** /*buffer*/,
                                     HANDLE* /*sharedHandle*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CreateIndexBuffer(UINT /*length*/, DWORD /*usage*/, D3DFORMAT /*format*/, D3DPOOL /*pool*/,
                                    IDirect3DIndexBuffer9** /*buffer*/,
                                    HANDLE* /*sharedHandle*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CreateRenderTarget(UINT /*width*/, UINT /*height*/, D3DFORMAT /*format*/,
                                     D3DMULTISAMPLE_TYPE /*samples*/, DWORD /*quality*/, BOOL /*lockable*/,
                                     IDirect3DSurface9** /*surface*/,
                                     HANDLE* /*sharedHandle*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CreateDepthStencilSurface(UINT /*width*/, UINT /*height*/, D3DFORMAT /*format*/,
                                            D3DMULTISAMPLE_TYPE /*samples*/, DWORD /*quality*/,
                                            BOOL /*discard*/, IDirect3DSurface9** /*surface*/,
                                            HANDLE* /*sharedHandle*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CreateOffscreenPlainSurface(UINT /*width*/, UINT /*height*/, D3DFORMAT /*format*/,
                                              D3DPOOL /*pool*/, IDirect3DSurface9** /*surface*/,
                                              HANDLE* /*sharedHandle*/) PLAVO_D3D9_NOT_BACKED

  // Copies. UpdateSurface: system-memory surface -> default-pool surface (point null: 0,0);
  // UpdateTexture: system-memory texture -> default-pool texture of the same kind, every level;
  // GetRenderTargetData: render target -> system-memory surface of the same size and format;
  // StretchRect: between default-pool surfaces, rectangles null meaning whole;
  // ColorFill: a default-pool surface (rect null: whole).
  virtual HRESULT UpdateSurface(IDirect3DSurface9* /*source*/, const RECT* /*sourceRect*/,
                                IDirect3DSurface9* /*destination*/,
                                const POINT* /*destinationPoint*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* /*source*/,
                                IDirect3DBaseTexture9* /*destination*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetRenderTargetData(IDirect3DSurface9* /*renderTarget*/,
                                      IDirect3DSurface9* /*destination*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetFrontBufferData(UINT /*swapChain*/, IDirect3DSurface9* /*destination*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT StretchRect(IDirect3DSurface9* /*source*/, const RECT* /*sourceRect*/,
                              IDirect3DSurface9* /*destination*/, const RECT* /*destinationRect*/,
                              D3DTEXTUREFILTERTYPE /*filter*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT ColorFill(IDirect3DSurface9* /*surface*/, const RECT* /*rect*/,
                            D3DCOLOR /*colour*/) PLAVO_D3D9_NOT_BACKED

  // Targets and the scene.
  virtual HRESULT SetRenderTarget(DWORD /*index*/, IDirect3DSurface9* /*surface*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetRenderTarget(DWORD /*index*/, IDirect3DSurface9** /*surface*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* /*surface*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** /*surface*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT BeginScene() PLAVO_D3D9_NOT_BACKED
  virtual HRESULT EndScene() PLAVO_D3D9_NOT_BACKED
  // rects: an array of count D3DRECT (null: the whole viewport).
  virtual HRESULT Clear(DWORD /*count*/, const void* /*rects*/, DWORD /*flags*/, D3DCOLOR /*colour*/,
                        float /*z*/, DWORD /*stencil*/) PLAVO_D3D9_NOT_BACKED

  // Fixed-function state.
  virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE /*state*/, const D3DMATRIX* /*matrix*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE /*state*/, D3DMATRIX* /*matrix*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetViewport(const D3DVIEWPORT9* /*viewport*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetViewport(D3DVIEWPORT9* /*viewport*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetMaterial(const D3DMATERIAL9* /*material*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetMaterial(D3DMATERIAL9* /*material*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetLight(DWORD /*index*/, const D3DLIGHT9* /*light*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetLight(DWORD /*index*/, D3DLIGHT9* /*light*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT LightEnable(DWORD /*index*/, BOOL /*enable*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetLightEnable(DWORD /*index*/, BOOL* /*enable*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetRenderState(D3DRENDERSTATETYPE /*state*/, DWORD /*value*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetRenderState(D3DRENDERSTATETYPE /*state*/, DWORD* /*value*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetTextureStageState(DWORD /*stage*/, D3DTEXTURESTAGESTATETYPE /*state*/,
                                       DWORD /*value*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetTextureStageState(DWORD /*stage*/, D3DTEXTURESTAGESTATETYPE /*state*/,
                                       DWORD* /*value*/) PLAVO_D3D9_NOT_BACKED
  // sampler: 0..15, or D3DVERTEXTEXTURESAMPLER0..3.
  virtual HRESULT SetSamplerState(DWORD /*sampler*/, D3DSAMPLERSTATETYPE /*state*/, DWORD /*value*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetSamplerState(DWORD /*sampler*/, D3DSAMPLERSTATETYPE /*state*/, DWORD* /*value*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetScissorRect(const RECT* /*rect*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetScissorRect(RECT* /*rect*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetTexture(DWORD /*stage*/, IDirect3DBaseTexture9* /*texture*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetTexture(DWORD /*stage*/, IDirect3DBaseTexture9** /*texture*/) PLAVO_D3D9_NOT_BACKED

  // Drawing.
  virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE /*type*/, UINT /*startVertex*/,
                                UINT /*primitiveCount*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE /*type*/, INT /*baseVertex*/, UINT /*minIndex*/,
                                       UINT /*vertexCount*/, UINT /*startIndex*/,
                                       UINT /*primitiveCount*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE /*type*/, UINT /*primitiveCount*/, const void* /*vertices*/,
                                  UINT /*stride*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE /*type*/, UINT /*minIndex*/, UINT /*vertexCount*/,
                                         UINT /*primitiveCount*/, const void* /*indices*/,
                                         D3DFORMAT /*indexFormat*/, const void* /*vertices*/,
                                         UINT /*stride*/) PLAVO_D3D9_NOT_BACKED

  // Vertex input.
  virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* /*elements*/,
                                          IDirect3DVertexDeclaration9** /*declaration*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* /*declaration*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** /*declaration*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetFVF(DWORD /*fvf*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetFVF(DWORD* /*fvf*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetStreamSource(UINT /*stream*/, IDirect3DVertexBuffer9* /*buffer*/, UINT /*offset*/,
                                  UINT /*stride*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetStreamSource(UINT /*stream*/, IDirect3DVertexBuffer9** /*buffer*/, UINT* /*offset*/,
                                  UINT* /*stride*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetIndices(IDirect3DIndexBuffer9* /*buffer*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetIndices(IDirect3DIndexBuffer9** /*buffer*/) PLAVO_D3D9_NOT_BACKED

  // Shaders and their constant registers (float4, int4, bool).
  virtual HRESULT CreateVertexShader(const DWORD* /*code*/, IDirect3DVertexShader9** /*shader*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetVertexShader(IDirect3DVertexShader9* /*shader*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetVertexShader(IDirect3DVertexShader9** /*shader*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetVertexShaderConstantF(UINT /*first*/, const float* /*data*/, UINT /*count*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetVertexShaderConstantI(UINT /*first*/, const int* /*data*/, UINT /*count*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetVertexShaderConstantB(UINT /*first*/, const BOOL* /*data*/, UINT /*count*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CreatePixelShader(const DWORD* /*code*/, IDirect3DPixelShader9** /*shader*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetPixelShader(IDirect3DPixelShader9* /*shader*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetPixelShader(IDirect3DPixelShader9** /*shader*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetPixelShaderConstantF(UINT /*first*/, const float* /*data*/, UINT /*count*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetPixelShaderConstantI(UINT /*first*/, const int* /*data*/, UINT /*count*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT SetPixelShaderConstantB(UINT /*first*/, const BOOL* /*data*/, UINT /*count*/) PLAVO_D3D9_NOT_BACKED
};

struct IDirect3DDevice9Ex : IDirect3DDevice9 {
  // Limits how many finished frames may wait for display: a low number cuts the delay between
  // input and picture, a higher one evens out the frame rate.
  virtual HRESULT SetMaximumFrameLatency(UINT /*frames*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetMaximumFrameLatency(UINT* /*frames*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CheckDeviceState(HWND /*window*/) PLAVO_D3D9_NOT_BACKED
};

struct IDirect3D9 : IUnknown {
  // With the default answer of no adapters, a loop over them simply does not run.
  virtual UINT GetAdapterCount() { return 0; }
  virtual HRESULT GetAdapterIdentifier(UINT /*adapter*/, DWORD /*flags*/,
                                       D3DADAPTER_IDENTIFIER9* /*identifier*/) PLAVO_D3D9_NOT_BACKED
  virtual UINT GetAdapterModeCount(UINT /*adapter*/, D3DFORMAT /*format*/) { return 0; }
  // mode runs from 0 to GetAdapterModeCount - 1, counted for the same format; a mode number from
  // one format does not fit another.
  virtual HRESULT EnumAdapterModes(UINT /*adapter*/, D3DFORMAT /*format*/, UINT /*mode*/,
                                   D3DDISPLAYMODE* /*out*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetAdapterDisplayMode(UINT /*adapter*/, D3DDISPLAYMODE* /*mode*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CheckDeviceType(UINT /*adapter*/, D3DDEVTYPE /*type*/, D3DFORMAT /*displayFormat*/,
                                  D3DFORMAT /*backBufferFormat*/, BOOL /*windowed*/) PLAVO_D3D9_NOT_BACKED
  // Whether a resource of the type, usage and format can be made on an adapter showing
  // adapterFormat: S_OK or D3DERR_NOTAVAILABLE.
  virtual HRESULT CheckDeviceFormat(UINT /*adapter*/, D3DDEVTYPE /*type*/, D3DFORMAT /*adapterFormat*/,
                                    DWORD /*usage*/, D3DRESOURCETYPE /*resourceType*/,
                                    D3DFORMAT /*format*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CheckDeviceMultiSampleType(UINT /*adapter*/, D3DDEVTYPE /*type*/, D3DFORMAT /*format*/,
                                             BOOL /*windowed*/, D3DMULTISAMPLE_TYPE /*samples*/,
                                             DWORD* /*qualityLevels*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT CheckDepthStencilMatch(UINT /*adapter*/, D3DDEVTYPE /*type*/, D3DFORMAT /*adapterFormat*/,
                                         D3DFORMAT /*renderTargetFormat*/,
                                         D3DFORMAT /*depthFormat*/) PLAVO_D3D9_NOT_BACKED
  virtual HRESULT GetDeviceCaps(UINT /*adapter*/, D3DDEVTYPE /*type*/, D3DCAPS9* /*caps*/) PLAVO_D3D9_NOT_BACKED
  virtual HMONITOR GetAdapterMonitor(UINT /*adapter*/) { return nullptr; }
  // The present parameters are read and may be updated with the values chosen, so they must be
  // writable and should be looked at again afterwards.
  virtual HRESULT CreateDevice(UINT /*adapter*/, D3DDEVTYPE /*type*/, HWND /*focusWindow*/, DWORD /*behaviour*/,
                               D3DPRESENT_PARAMETERS* /*parameters*/,
                               IDirect3DDevice9** /*device*/) PLAVO_D3D9_NOT_BACKED
};

struct IDirect3D9Ex : IDirect3D9 {
  // fullScreenMode describes the display mode and has to be null for a windowed device.
  virtual HRESULT CreateDeviceEx(UINT /*adapter*/, D3DDEVTYPE /*type*/, HWND /*focusWindow*/, DWORD /*behaviour*/,
                                 D3DPRESENT_PARAMETERS* /*parameters*/, D3DDISPLAYMODEEX* /*fullScreenMode*/,
                                 IDirect3DDevice9Ex** /*device*/) PLAVO_D3D9_NOT_BACKED
};

#undef PLAVO_D3D9_NOT_BACKED

// The entry points of "d3d9.dll", and the stand-in's own (over OpenGL, d3d9_*.cpp).
using Direct3DCreate9Fn = IDirect3D9* (*)(UINT sdkVersion);
using Direct3DCreate9ExFn = HRESULT (*)(UINT sdkVersion, IDirect3D9Ex** object);
// There is no result code here, so a null return is the one way failure can show. The Ex form
// returns an HRESULT and hands the object out through its parameter.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);
HRESULT Direct3DCreate9Ex(UINT sdkVersion, IDirect3D9Ex** object);

namespace ZeRad {
// Test setting: every live device of the stand-in becomes lost. TestCooperativeLevel answers
// `answer` (D3DERR_DEVICELOST or D3DERR_DEVICENOTRESET) from then on and Present fails with
// D3DERR_DEVICELOST; other calls go on without drawing. Devices made afterwards are whole.
void D3D9StandIn_LoseDevices(HRESULT answer);
// Test setting: the next `surfaceLocks` locks of surfaces (and of texture levels, which lock
// their surfaces) and the next `bufferLocks` locks of vertex and index buffers fail with
// D3DERR_INVALIDCALL, as they may on a device short of memory. 0, 0 ends it.
void D3D9StandIn_FailLocks(int surfaceLocks, int bufferLocks);
}  // namespace ZeRad
