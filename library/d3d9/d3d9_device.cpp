// The Direct3D 9 back end's device record and device set-up (see d3d9_device.h).
#include "library/d3d9/d3d9_device.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "library/core/clock.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/winapi_table.h"
#include "library/core/winapi_wrappers.h"
#include "library/core/window_state.h"
#include "library/d3d9/d3d9_state_cache.h"
#include "library/d3d9/d3d9_vertex.h"
#include "library/d3d9/dxapi_d3d9.h"
#include "library/graphics/dxapi_ddraw.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/soft/memimg.h"

namespace ZeRad {

// Brings up a Direct3D 9 device and fills the shared device record with what that device can do.
// Graphics_D3D9_SetupDevice drives the work: it creates the device with fallbacks, resets the
// state cache's bindings, copies the capabilities, reads the back buffer's format, probes depth
// and texture formats against it and times two ways of reading the screen back. The depth buffer
// and the sub back buffer are made afterwards from that record, so they need a finished set-up.
// The scene functions keep one flag in the state cache in step with the device, and the back end
// has to be selected before the library is initialised.
D3D9DEVICEINFO Graphics_D3D9_Device{};

// Null for a value not listed, so a format added to a probe needs a case here before it can be
// logged by name. The five large values are FourCC codes with the first letter in the low byte: 44
// 58 54 31 reads "DXT1".
const char16_t* Graphics_D3D9_FormatName(D3DFORMAT format) {
  switch (format) {
    case 21: return u"D3DFMT_A8R8G8B8";
    case 22: return u"D3DFMT_X8R8G8B8";
    case 23: return u"D3DFMT_R5G6B5";
    case 24: return u"D3DFMT_X1R5G5B5";
    case 25: return u"D3DFMT_A1R5G5B5";
    case 26: return u"D3DFMT_A4R4G4B4";
    case 34: return u"D3DFMT_G16R16";
    case 36: return u"D3DFMT_A16B16G16R16";
    case 50: return u"D3DFMT_L8";
    case 51: return u"D3DFMT_A8L8";
    case 71: return u"D3DFMT_D32";
    case 77: return u"D3DFMT_D24X8";
    case 80: return u"D3DFMT_D16";
    case 81: return u"D3DFMT_L16";
    case 111: return u"D3DFMT_R16F";
    case 112: return u"D3DFMT_G16R16F";
    case 113: return u"D3DFMT_A16B16G16R16F";
    case 114: return u"D3DFMT_R32F";
    case 115: return u"D3DFMT_G32R32F";
    case 116: return u"D3DFMT_A32B32G32R32F";
    case 0x31545844: return u"D3DFMT_DXT1";
    case 0x32545844: return u"D3DFMT_DXT2";
    case 0x33545844: return u"D3DFMT_DXT3";
    case 0x34545844: return u"D3DFMT_DXT4";
    case 0x35545844: return u"D3DFMT_DXT5";
    default: return nullptr;
  }
}

namespace {

IDirect3DDevice9* ApiDevice() { return DxApi_GetD3D9Device(); }

// Despite the name the result is in bytes: 2 for the four 16-bit formats and 4 for everything
// else. TimeReadBack multiplies it by the row width, so a wider format would need a case of its
// own.
int BitsPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return 2;
    default: return 4;
  }
}

// Reads the current depth, not the one first asked for: once CreateDeviceWithFallbacks has moved
// on to a 32-bit try that works, this is false even for a game that wanted 16 bits.
bool ScreenIs16() { return Screen.colorBits == 16; }

// The adapter of the display the game chose, where the device was made.
UINT ChosenAdapter() {
  // Zero and negative indices both mean adapter 0, so the cast to unsigned never sees a negative
  // number.
  const int chosen = Graphics_Display_GetChosenIndex();
  return chosen > 0 ? static_cast<UINT>(chosen) : 0;
}

// The first candidate the adapter takes as a texture (or render target) of the back buffer's
// format family, or 0.
D3DFORMAT Probe(std::initializer_list<D3DFORMAT> candidates, bool drawable) {
  const UINT adapter = ChosenAdapter();
  // The order of the list is the order of preference, as the first accepted format wins. The check
  // is made against the recorded back buffer format, so that has to be filled in before any probe
  // runs.
  for (D3DFORMAT f : candidates)
    if (DxApi_IDirect3D9_CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, D3D9Info().BackBufferFormat, drawable ? D3DUSAGE_RENDERTARGET : 0,
                               D3DRTYPE_TEXTURE, f) == S_OK)
      return f;
  // 0 is D3DFMT_UNKNOWN and no real format has that value, so it can stand for "none found" here
  // and in the format table.
  return 0;
}

// One role with its log line, or its miss line; named overrides the logged name.
D3DFORMAT ProbeRole(int role, std::initializer_list<D3DFORMAT> candidates, bool drawable, const char16_t* line,
                    const char16_t* miss, const char16_t* (*name)(D3DFORMAT) = Graphics_D3D9_FormatName) {
  const D3DFORMAT f = Probe(candidates, drawable);
  // Stored even when nothing was found, so a role that missed reads as 0 in the table.
  D3D9Info().FormatTable[role] = f;
  if (f != 0) {
    AppendLogFormatUtf16(line, name(f));
  } else if (miss != nullptr) {
    // A null miss line means that the caller deals with the miss and logs it itself, as for role
    // 7.
    AppendLogUtf16(miss);
  }
  return f;
}

// X1R5G5B5 is logged by its short name in the drawable lines, A8R8G8B8 by the two-channel one.
const char16_t* DrawableName(D3DFORMAT f) { return f == D3DFMT_X1R5G5B5 ? u"D3DFMT_R5G5B5" : Graphics_D3D9_FormatName(f); }
// Changes the logged text alone; the table still holds A8R8G8B8.
const char16_t* TwoChannelName(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 ? u"D3DFMT_A8B8G8R8" : Graphics_D3D9_FormatName(f); }

void ToUtf16(const char* text, char16_t* out, int units) {
  int i = 0;
  // The cast stops bytes above 0x7F from being sign-extended: 0xE9 becomes U+00E9, not U+FFE9. No
  // code page is applied, so only ASCII is sure to come through unchanged. The size counts the
  // terminator and must be at least 1; longer text is cut to units - 1 characters.
  for (; i < units - 1 && text[i] != 0; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = 0;
}

// Tries the requested mode, then the same size in 32 bits, then 800x600 and 1024x768, both still
// in 32 bits. The first success returns 0 and leaves its size and depth in Screen, so later set-up
// steps work with the mode really obtained. -1 means that every try failed or was skipped.
int CreateDeviceWithFallbacks() {
  int result = DxApi_CreateD3D9Device();
  if (result == 0) return 0;
  // This result is handed up at once, without trying other modes, because SetupDevice records it
  // separately from an ordinary failure.
  if (result == -2) return -2;
  // The screen the game asked for comes back when no fallback gets a device either: the
  // renderer that draws instead must not inherit the sizes tried here.
  const int width = Screen.width, height = Screen.height, colorBits = Screen.colorBits;
  const int kind = MemImg_DefaultKind;
  Screen.colorBits = 32;
  MemImg_SetScreen32Bit(1);
  // Each try loads the graphics driver anew: after the signal to end the program none is made.
  if (!IsStartEndedBySignal() && DxApi_CreateD3D9Device() == 0) return 0;
  Graphics_Screen_SetSize(800, 600);
  if (!IsStartEndedBySignal() && DxApi_CreateD3D9Device() == 0) return 0;
  Graphics_Screen_SetSize(1024, 768);
  if (!IsStartEndedBySignal() && DxApi_CreateD3D9Device() == 0) return 0;
  Graphics_Screen_SetSize(width, height);
  Screen.colorBits = colorBits;
  MemImg_SetScreen32Bit(kind);
  return -1;
}

// In scaled full screen the device covers the adapter's whole monitor: its rectangle becomes the
// display record's, which places the window and maps positions to the screen.
void TakeMonitorRect() {
  const int chosen = Graphics_Display_GetChosenIndex();
  const HMONITOR monitor = DxApi_IDirect3D9_GetAdapterMonitor(chosen > 0 ? static_cast<UINT>(chosen) : 0);
  MONITORINFO info{};
  // GetMonitorInfo requires the structure's size to be set beforehand and fails without it. On
  // failure the function returns early and the display record keeps the rectangle it had.
  info.cbSize = sizeof info;
  if (monitor == nullptr || WinApi_GetMonitorInfo(monitor, &info) == FALSE) return;
  Graphics_Display_SetMonitorRect(chosen, info.rcMonitor);
}

// Spreads the device's capabilities over the device record, GraphSystem and Graphics_TextureCaps.
// It has to run before LogCaps, which prints the values stored here.
void CopyCaps() {
  D3DCAPS9& caps = D3D9Info().Caps;
  DxApi_IDirect3DDevice9_GetDeviceCaps(&caps);
  // A reported size of 0 becomes 256 before the sizes below are derived; otherwise the largest
  // texture would be 0 and no image could be split to fit it.
  if (caps.MaxTextureWidth == 0) caps.MaxTextureWidth = 256;
  if (caps.MaxTextureHeight == 0) caps.MaxTextureHeight = 256;
  D3D9Info().MaxTextureBlendStages = static_cast<int32_t>(caps.MaxTextureBlendStages);
  D3D9Info().TextureStageTempSupported = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_TSSARGTEMP) != 0;
  D3D9Info().BlendOpSupported = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP) != 0;
  // The low word holds the shader version as major and minor bytes, so 3.0 is 0x0300 and the
  // comparisons below work as plain numbers. The high word only tells vertex from pixel shaders
  // and is masked off.
  const DWORD vs = caps.VertexShaderVersion & 0xFFFF, ps = caps.PixelShaderVersion & 0xFFFF;
  D3D9Info().VertexShader20Usable = vs >= 0x200;
  D3D9Info().PixelShader20Usable = ps >= 0x200;
  // Shader model 3 counts only when both halves have it, since Direct3D 9 does not let a 3.0
  // shader of one kind run with an older one of the other. A device with vs 3.0 and ps 2.0 gets
  // both 2.0 flags and neither 3.0 flag.
  const bool three = vs >= 0x300 && ps >= 0x300;
  D3D9Info().VertexShader30Usable = D3D9Info().PixelShader30Usable = three ? 1 : 0;
  GraphSystem.VertexColorBGRA = 1;
  GraphSystem.NoHalfPixelOffset = 0;
  // No movie set-up flag is kept beside these: nothing in the library would read it.
  GraphSystem.RenderTargetCount = caps.NumSimultaneousRTs < 8 ? static_cast<int32_t>(caps.NumSimultaneousRTs) : 8;
  // Subtraction as a blend operation depends on the same capability bit as BlendOpSupported;
  // LogCaps reports a device without it as emulating subtraction.
  GraphSystem.HardwareSubtractBlend = D3D9Info().BlendOpSupported;
  GraphSystem.SeparateAlphaBlend = (caps.PrimitiveMiscCaps & D3DPMISCCAPS_SEPARATEALPHABLEND) != 0;
  GraphSystem.PowerOfTwoRequired = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
  GraphSystem.SquareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
  GraphSystem.NonPowerOfTwoAllowed = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
  GraphSystem.MaxTextureWidth = static_cast<int32_t>(caps.MaxTextureWidth);
  GraphSystem.MaxTextureHeight = static_cast<int32_t>(caps.MaxTextureHeight);
  // The smaller of the two sides, so that a square of this size fits both limits: 4096 by 2048
  // gives 2048.
  GraphSystem.MaxSquareTextureSize = GraphSystem.MaxTextureWidth < GraphSystem.MaxTextureHeight
                                         ? GraphSystem.MaxTextureWidth
                                         : GraphSystem.MaxTextureHeight;
  // The texture sizes the graph code splits images into: a graph larger than the device's
  // largest texture becomes several pieces.
  Graphics_TextureCaps.maxSize = GraphSystem.MaxSquareTextureSize;
  Graphics_TextureCaps.powerOfTwoOnly = GraphSystem.PowerOfTwoRequired;
  Graphics_TextureCaps.nonPowerOfTwoConditional = GraphSystem.NonPowerOfTwoAllowed;
  Graphics_TextureCaps.squareOnly = GraphSystem.SquareOnly;
  GraphSystem.MaxPrimitiveCount = static_cast<int32_t>(caps.MaxPrimitiveCount);
  GraphSystem.MaxVertexIndex = static_cast<int32_t>(caps.MaxVertexIndex);
  Graphics_D3D9_StateCache.Changed = 1;
  Graphics_D3D9_StateCache.DiffuseFromVertex = 255;
  Graphics_D3D9_StateCache.SpecularFromVertex = 255;
}

void ProbeDepthFormats() {
  const UINT adapter = ChosenAdapter();
  const D3DFORMAT bb = D3D9Info().BackBufferFormat;
  // The back buffer format is passed as the adapter's format too. CheckDepthFormat returns 0 for
  // success, hence the comparison.
  auto ok = [&](D3DFORMAT f) { return Graphics_D3D9_CheckDepthFormat(adapter, D3DDEVTYPE_HAL, bb, bb, f) == 0; };
  // D16 is taken without a check and is also the last resort of the two choices below.
  D3D9Info().DepthFormat16 = D3DFMT_D16;
  AppendLogFormatUtf16(u"16bit Zバッファフォーマットは %s です", Graphics_D3D9_FormatName(D3DFMT_D16));
  // The 24-bit and 32-bit requests try the same two formats in opposite order. An adapter with
  // only D24X8 uses it for both, one with only D32 uses that for both, and one with neither gets
  // D16 twice.
  D3D9Info().DepthFormat24 = ok(D3DFMT_D24X8) ? D3DFMT_D24X8 : ok(D3DFMT_D32) ? D3DFMT_D32 : D3DFMT_D16;
  AppendLogFormatUtf16(u"24bit Zバッファフォーマットは %s です", Graphics_D3D9_FormatName(D3D9Info().DepthFormat24));
  // When no depth format passes, the 32-bit request falls back to 16 bits like the 24-bit one.
  D3D9Info().DepthFormat32 = ok(D3DFMT_D32) ? D3DFMT_D32 : ok(D3DFMT_D24X8) ? D3DFMT_D24X8 : D3DFMT_D16;
  AppendLogFormatUtf16(u"32bit Zバッファフォーマットは %s です", Graphics_D3D9_FormatName(D3D9Info().DepthFormat32));
}

// Fills the format table, whose index is the role of a texture. Roles 6 and 8 to 11 are essential:
// a miss there returns -1 and makes the device set-up fail. Role 7 can borrow from role 6, and the
// later probed roles may stay 0.
int ProbeColourFormats() {
  D3DFORMAT* t = D3D9Info().FormatTable;
  // Drops what an earlier device left behind. Slots 19 to 23 are not filled below and so stay 0.
  std::memset(t, 0, sizeof D3D9Info().FormatTable);
  if (ProbeRole(6, {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, false, u"16bit カラーフォーマットは %s です",
                u"使用できる 16bit カラーフォーマットが見つかりませんでした\n") == 0)
    return -1;
  if (ProbeRole(7, {D3DFMT_X8R8G8B8}, false, u"32bit カラーフォーマットは %s です", nullptr) == 0) {
    // Without a 32-bit format the 16-bit one takes its place. Role 6 is known to be set, since its
    // miss has already returned.
    t[7] = t[6];
    AppendLogFormatUtf16(u"32bit カラーフォーマットは %s です", Graphics_D3D9_FormatName(t[6]));
  }
  if (ProbeRole(8, {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}, false, u"アルファ付き 16bit カラーフォーマットは %s です",
                u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n") == 0)
    return -1;
  if (ProbeRole(9, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, false, u"アルファ付き 32bit カラーフォーマットは %s です",
                u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n") == 0)
    return -1;
  if (ProbeRole(10, {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, false,
                u"アルファテスト用 16bit カラーフォーマットは %s です",
                u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n") == 0)
    return -1;
  if (ProbeRole(11, {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4}, false,
                u"アルファテスト用 32bit カラーフォーマットは %s です",
                u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n") == 0)
    return -1;
  const bool s16 = ScreenIs16();
  // Slots 0 to 5 are the plain, alpha and alpha-test formats matching the screen's depth, each
  // stored twice. On a 16-bit screen slots 0, 2 and 4 come from roles 6, 8 and 10, on a 32-bit one
  // from 7, 9 and 11, so those probes must come first.
  t[0] = t[1] = s16 ? t[6] : t[7];
  t[2] = t[3] = s16 ? t[8] : t[9];
  t[4] = t[5] = s16 ? t[10] : t[11];
  static constexpr const char16_t* kDxtLines[5] = {u"ＤＸＴ１テクスチャフォーマットは%s", u"ＤＸＴ２テクスチャフォーマットは%s",
                                                   u"ＤＸＴ３テクスチャフォーマットは%s", u"ＤＸＴ４テクスチャフォーマットは%s",
                                                   u"ＤＸＴ５テクスチャフォーマットは%s"};
  static constexpr const char16_t* kDxtNames[5] = {u"D3DFMT_DXT1 です", u"D3DFMT_DXT2 です", u"D3DFMT_DXT3 です",
                                                   u"D3DFMT_DXT4 です", u"D3DFMT_DXT5 です"};
  static constexpr D3DFORMAT kDxt[5] = {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5};
  for (int i = 0; i < 5; ++i) {
    // Probe is called directly instead of ProbeRole because a miss here stores a substitute while
    // the log still says that the format cannot be used.
    const D3DFORMAT f = Probe({kDxt[i]}, false);
    // An unsupported compressed format is replaced by an uncompressed one. DXT1 has at most one
    // bit of alpha and so takes the alpha-test format of role 10; the others take the full alpha
    // format of role 9. Both roles were found above, so these slots are never 0.
    t[12 + i] = f != 0 ? f : (i == 0 ? t[10] : t[9]);
    AppendLogFormatUtf16(kDxtLines[i], f != 0 ? kDxtNames[i] : u"使えません");
  }
  t[17] = t[18] = t[9];
  // From here on a miss is only logged and leaves 0 in the role, so code that uses one of these
  // roles has to check for it. Roles 24 to 34 are for textures that are read, not drawn to.
  ProbeRole(24, {D3DFMT_A16B16G16R16}, false, u"ABGR 整数 16 ビット型カラーフォーマットは %s です",
            u"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(25, {D3DFMT_A16B16G16R16F}, false, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
            u"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(26, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, false, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
            u"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(27, {D3DFMT_A8R8G8B8}, false, u"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
            u"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(28, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, false, u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
            u"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n");
  // The single-channel format comes first, then ones with more channels, which can still carry the
  // one value at the cost of memory.
  ProbeRole(29, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, false,
            u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
            u"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n");
  // Keeps 32-bit precision as long as possible: the four-channel 32-bit format is preferred to the
  // 16-bit one, which is the last choice.
  ProbeRole(30, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, false,
            u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
            u"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(31, {D3DFMT_A8R8G8B8}, false, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
            u"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", TwoChannelName);
  ProbeRole(32, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, false, u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
            u"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(33, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, false,
            u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
            u"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(34, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, false,
            u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
            u"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n");
  // Prefers the back buffer's own 16-bit layout for drawable textures. Any back buffer other than
  // R5G6B5 counts as X1R5G5B5, so with X8R8G8B8 the order tried is X1R5G5B5, R5G6B5, X8R8G8B8.
  const D3DFORMAT own16 = D3D9Info().BackBufferFormat == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
  const D3DFORMAT other16 = own16 == D3DFMT_R5G6B5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5;
  // Roles 35 to 48 pass true for drawable, which adds the render target usage to the check. A
  // format accepted for reading above can therefore still be refused here, and the two sets of
  // roles may end up with different formats.
  ProbeRole(35, {own16, other16, D3DFMT_X8R8G8B8}, true, u"描画用 16bit カラーフォーマットは %s です",
            u"使用できる描画用 16bit カラーフォーマットがありませんでした\n", DrawableName);
  ProbeRole(36, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}, true, u"描画用 32bit カラーフォーマットは %s です",
            u"使用できる描画用 32bit カラーフォーマットがありませんでした\n", DrawableName);
  ProbeRole(37, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4}, true, u"描画用アルファ付き 32bit カラーフォーマットは %s です",
            u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n");
  ProbeRole(38, {D3DFMT_A16B16G16R16}, true, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
            u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(39, {D3DFMT_A16B16G16R16F}, true, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
            u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(40, {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, true,
            u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
            u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(41, {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8}, true, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
            u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(42, {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16}, true,
            u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
            u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(43, {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, true,
            u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
            u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(44, {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, true,
            u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
            u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(45, {D3DFMT_A8L8, D3DFMT_A8R8G8B8}, true, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
            u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n", TwoChannelName);
  ProbeRole(46, {D3DFMT_G16R16, D3DFMT_A16B16G16R16}, true, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
            u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(47, {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F}, true,
            u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
            u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n");
  ProbeRole(48, {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F}, true,
            u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
            u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n");
  // Slots 49 and 50 follow the screen's depth as slots 0 to 5 do. Slot 49 copies a drawable role
  // that may have missed, so it can be 0; slot 50 copies an essential one and cannot.
  t[49] = s16 ? t[35] : t[36];
  t[50] = s16 ? t[10] : t[11];
  return 0;
}

// Writes to the log only and stores no result, so no later step depends on it. Each row holds both
// complete sentences for one format.
void LogVertexTextureFetch() {
  struct Row {
    D3DFORMAT format;
    const char16_t* yes;
    const char16_t* no;
  };
  static constexpr Row kRows[5] = {
      {D3DFMT_A8R8G8B8, u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"A8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X8R8G8B8, u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"X8R8G8B8 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_R5G6B5, u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"R5G6B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_A1R5G5B5, u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"A1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
      {D3DFMT_X1R5G5B5, u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できます\n",
       u"X1R5G5B5 カラーフォーマットは頂点テクスチャフェッチに使用できません\n"},
  };
  for (const Row& r : kRows) {
    const bool ok = DxApi_IDirect3D9_CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3D9Info().BackBufferFormat, D3DUSAGE_QUERY_VERTEXTEXTURE,
                                           D3DRTYPE_TEXTURE, r.format) == S_OK;
    AppendLogUtf16(ok ? r.yes : r.no);
  }
}

void LogCaps() {
  const D3DCAPS9& caps = D3D9Info().Caps;
  AppendLogFormatUtf16(u"一度に描画できるプリミティブの最大数:%d", static_cast<int>(caps.MaxPrimitiveCount));
  AppendLogFormatUtf16(u"対応している最大頂点インデックス:%d", static_cast<int>(caps.MaxVertexIndex));
  AppendLogFormatUtf16(u"同時にレンダリングできるバッファの数:%d", static_cast<int>(caps.NumSimultaneousRTs));
  AppendLogFormatUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", static_cast<int>(caps.MaxTextureWidth),
                       static_cast<int>(caps.MaxTextureHeight));
  AppendLogFormatUtf16(u"テクスチャステージテンポラリレジスタ：%s", D3D9Info().TextureStageTempSupported ? u"使用可" : u"使用不可");
  AppendLogFormatUtf16(u"減算合成のハードウェア対応：%s", D3D9Info().BlendOpSupported ? u"ネイティブ" : u"エミュレート");
  const unsigned vs = caps.VertexShaderVersion & 0xFFFF;
  // With hardware vertex processing the version in the capabilities is the hardware's own.
  // Otherwise that version is logged as the emulation's, and the hardware's comes from
  // AdapterVertexShaderVersion, which SetupDevice has to store before this runs.
  if (D3D9Info().HardwareVertexProcessing) {
    AppendLogFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x", vs);
    AppendLogFormatUtf16(u"エミュレーション頂点シェーダーバージョンコード：エミュレーション無し");
  } else {
    AppendLogFormatUtf16(u"ハードウェア頂点シェーダーバージョンコード：%x", static_cast<unsigned>(D3D9Info().AdapterVertexShaderVersion & 0xFFFF));
    AppendLogFormatUtf16(u"エミュレーション頂点シェーダーバージョンコード：%x", vs);
  }
  AppendLogFormatUtf16(u"ピクセルシェーダーバージョンコード：%x", static_cast<unsigned>(caps.PixelShaderVersion & 0xFFFF));
}

// Copies s rows of s pixels from a locked rectangle into another.
void CopyRows(const D3DLOCKED_RECT& from, const D3DLOCKED_RECT& to, int size, int bytes) {
  // Each side advances by its own pitch, because a locked surface may have padding after the
  // pixels of a row. Only the size * bytes of real pixels are copied, so the padding is neither
  // read nor written.
  for (int y = 0; y < size; ++y)
    std::memcpy(static_cast<uint8_t*>(to.pBits) + y * to.Pitch, static_cast<const uint8_t*>(from.pBits) + y * from.Pitch,
                static_cast<size_t>(size * bytes));
}

// Times reading the back buffer by locking it (first) and through a temporary render target
// (second); 0 when a path failed.
void TimeReadBack(uint64_t* lockTime, uint64_t* copyTime) {
  // Halves 256 until the square fits the screen: 800x600 keeps 256, 320x200 gives 128. Stopping at
  // 1 keeps the size from reaching 0 whatever the screen's size is.
  int size = 256;
  while (size > Screen.width || size > Screen.height) {
    if (size == 1) break;
    size /= 2;
  }
  const D3DFORMAT format = D3D9Info().BackBufferFormat;
  const int bytes = BitsPerPixel(format);
  const RECT rect{0, 0, size, size};
  const UINT s = static_cast<UINT>(size);
  // Both times are cleared at the start of every pass, so the caller gets those of the third pass
  // alone, and a failure in that pass gives 0 whatever the earlier ones measured.
  for (int pass = 0; pass < 3; ++pass) {
    *lockTime = *copyTime = 0;
    IDirect3DSurface9* system = nullptr;
    if (DxApi_IDirect3DDevice9_CreateOffscreenPlainSurface(s, s, format, D3DPOOL_SYSTEMMEM, &system, nullptr) == S_OK) {
      D3DLOCKED_RECT target{};
      if (DxApi_IDirect3DSurface9_LockRect(system, &target, nullptr, 0) == S_OK) {
        // The clock starts once the destination is locked, so this path's time covers locking the
        // back buffer, copying and unlocking. The 1 added to the difference keeps a very short
        // success apart from 0, which means failure.
        const uint64_t start = GetPerformanceCounter();
        D3DLOCKED_RECT source{};
        if (DxApi_IDirect3DSurface9_LockRect(D3D9Info().BackBufferSurface, &source, &rect, D3DLOCK_READONLY) == S_OK) {
          CopyRows(source, target, size, bytes);
          DxApi_IDirect3DSurface9_UnlockRect(D3D9Info().BackBufferSurface);
          *lockTime = GetPerformanceCounter() - start + 1;
        }
        DxApi_IDirect3DSurface9_UnlockRect(system);
      }
    }
    Graphics_D3D9_ReleaseObject(system);
    // Unlike the lock path, this one is timed from before its surfaces are created, so their
    // creation counts towards the cost.
    const uint64_t start = GetPerformanceCounter();
    IDirect3DSurface9* temporary = nullptr;
    IDirect3DSurface9* system2 = nullptr;
    // The chain stops at the first failing call, and surfaces not reached stay null. The temporary
    // target has no multisampling and matches the system memory surface in size and format, as
    // GetRenderTargetData requires of its two surfaces.
    if (DxApi_IDirect3DDevice9_CreateRenderTarget(s, s, format, D3DMULTISAMPLE_NONE, 0, FALSE, &temporary, nullptr) == S_OK &&
        DxApi_IDirect3DDevice9_CreateOffscreenPlainSurface(s, s, format, D3DPOOL_SYSTEMMEM, &system2, nullptr) == S_OK &&
        DxApi_IDirect3DDevice9_StretchRect(D3D9Info().BackBufferSurface, &rect, temporary, nullptr, D3DTEXF_NONE) == S_OK &&
        DxApi_IDirect3DDevice9_GetRenderTargetData(temporary, system2) == S_OK) {
      D3DLOCKED_RECT source{};
      if (DxApi_IDirect3DSurface9_LockRect(system2, &source, nullptr, D3DLOCK_READONLY) == S_OK) {
        std::vector<uint8_t> copy(static_cast<size_t>(size) * size * bytes);
        // A plain buffer dressed up as a locked rectangle so that CopyRows can fill it. Its rows
        // have no padding: 256 pixels of 4 bytes give a pitch of 1024.
        D3DLOCKED_RECT target{static_cast<INT>(size * bytes), copy.data()};
        CopyRows(source, target, size, bytes);
        DxApi_IDirect3DSurface9_UnlockRect(system2);
        *copyTime = GetPerformanceCounter() - start + 1;
      }
    }
    Graphics_D3D9_ReleaseObject(temporary);
    Graphics_D3D9_ReleaseObject(system2);
  }
}

}  // namespace

// Returns 0 when the device is ready, -2 when creation reported that special result and -1 for
// other failures. The order matters: the capabilities and the back buffer format have to be in the
// record before the probes, the log and the timing that read them.
int Graphics_D3D9_SetupDevice() {
  WinApi_EnsureLoaded();
  if (!DxApi_IsDirect3D9Created()) return -1;
  DxApi_ReleaseD3D9Device();
  // The new device starts outside a scene; a flag left over from the old one would make BeginScene
  // do nothing.
  Graphics_D3D9_StateCache.InScene = 0;
  GraphSystem.SampleCount = 0;
  GraphSystem.SampleQuality = 0;
  const int created = CreateDeviceWithFallbacks();
  if (created == -2) {
    D3D9Info().ExDeviceFailed = 1;
    return -2;
  }
  // An end signal that arrives during creation stops the set-up even if a device was obtained.
  if (created != 0 || IsStartEndedBySignal()) return -1;
  D3D9Info().HardwareVertexProcessing = DxApi_D3D9_IsShaderModel2();
  D3D9Info().AdapterVertexShaderVersion = DxApi_D3D9_GetVertexShaderVersion();
  DxApi_DirectDraw7_MeasureVSyncPeriod();
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  // Nothing is bound on a new device, and the cached pointers belonged to the released one. Left
  // in place, they would describe bindings that the new device does not have.
  c.FVF = 0;
  c.IndexBuffer = nullptr;
  c.PixelShader = nullptr;
  c.VertexDeclaration = nullptr;
  c.VertexShader = nullptr;
  c.VertexBuffer = nullptr;
  c.VertexStride = 0;
  // GetBackBuffer adds a reference, which the record now holds; Direct3D 9 cannot reset a device
  // while such a reference is outstanding.
  DxApi_IDirect3DDevice9_GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &D3D9Info().BackBufferSurface);
  AppendLogUtf16(u"成功\n");
  if (!IsWindowMode() && Screen.fullScreenMode != 0) TakeMonitorRect();
  CopyCaps();
  D3DADAPTER_IDENTIFIER9 id{};
  if (DxApi_IDirect3D9_GetAdapterIdentifier(0, 0, &id) == S_OK) {
    char16_t driver[512], description[512];
    ToUtf16(id.Driver, driver, 512);
    ToUtf16(id.Description, description, 512);
    AppendLogFormatUtf16(u"Driver:%s  Description:%s", driver, description);
    // The driver's name goes to the log alone: the library keeps one device name, which both back
    // ends fill (a Direct3D 11 adapter has a description and no driver name), and nothing reads
    // a second text.
    ToUtf16(id.Description, Graphics_DeviceName, 128);
  }
  // Zeroed so that without a back buffer surface the format is 0, which goes to the unsupported
  // branch below instead of being read from uninitialised memory.
  D3DSURFACE_DESC desc{};
  if (D3D9Info().BackBufferSurface != nullptr) DxApi_IDirect3DSurface9_GetDesc(D3D9Info().BackBufferSurface, &desc);
  // All later format checks compare with this value, so it is set before the depth and colour
  // probes.
  D3D9Info().BackBufferFormat = desc.Format;
  const char16_t* name = nullptr;
  if (desc.Format == D3DFMT_X8R8G8B8 || desc.Format == D3DFMT_R5G6B5 || desc.Format == D3DFMT_X1R5G5B5) {
    name = Graphics_D3D9_FormatName(desc.Format);
  } else {
    AppendLogFormatUtf16(u"バックバッファが対応していないフォーマット %d です", static_cast<int>(desc.Format));
  }
  AppendLogFormatUtf16(u"画面のフォーマットは %s です", name != nullptr ? name : u"");
  ProbeDepthFormats();
  if (ProbeColourFormats() != 0) return -1;
  LogVertexTextureFetch();
  LogCaps();
  uint64_t lockTime = 0, copyTime = 0;
  if (D3D9Info().BackBufferSurface != nullptr) TimeReadBack(&lockTime, &copyTime);
  // Locking is chosen if it works and the other path failed or was slower. With 300000 ns for the
  // lock and 500000 ns for the copy the flag becomes 1; on a tie it stays 0.
  D3D9Info().UseBackBufferLock = 0;
  if (lockTime == 0) {
    AppendLogUtf16(u"バックバッファはロックできません\n");
  } else if (copyTime == 0) {
    D3D9Info().UseBackBufferLock = 1;
    AppendLogUtf16(u"バックバッファロックを使用します\n");
  } else {
    AppendLogFormatUtf16(u"バックバッファロック転送の時間:%dnsec  一時的な描画可能バッファを使用した転送の時間:%dnsec",
                         static_cast<int>(PerformanceCountToNanoseconds(lockTime)),
                         static_cast<int>(PerformanceCountToNanoseconds(copyTime)));
    D3D9Info().UseBackBufferLock = lockTime < copyTime ? 1 : 0;
    AppendLogUtf16(D3D9Info().UseBackBufferLock ? u"バックバッファロックを使用します\n" : u"バックバッファロックを使用しません\n");
  }
  return 0;
}

// Returns 0 when the depth format is usable and -1 otherwise. Two checks are needed: the adapter
// may support a format as a depth surface and still refuse it together with this back buffer
// format.
int Graphics_D3D9_CheckDepthFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                   D3DFORMAT depthFormat) {
  IDirect3D9* d3d = DxApi_GetDirect3D9();
  if (d3d == nullptr) return -1;
  if (DxApi_IDirect3D9_CheckDeviceFormat(adapter, type, adapterFormat, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, depthFormat) != S_OK)
    return -1;
  if (DxApi_IDirect3D9_CheckDepthStencilMatch(adapter, type, adapterFormat, backBufferFormat, depthFormat) != S_OK) return -1;
  return 0;
}

int Graphics_D3D9_SetupDepthBuffer() {
  if (ApiDevice() == nullptr) return -1;
  Graphics_D3D9_ReleaseObject(D3D9Info().DepthSurface);
  AppendLogUtf16(u"Ｚバッファを作成します.... ");
  // Rounds up to a power of two: 800 and 600 both become 1024, while 1024 stays as it is. The
  // depth buffer is thus never smaller than the screen, which Direct3D 9 demands of a depth
  // surface used with a render target.
  auto pow2 = [](int v) {
    int p = 1;
    while (p < v) p *= 2;
    return p;
  };
  D3D9Info().DepthWidth = pow2(Screen.width);
  D3D9Info().DepthHeight = pow2(Screen.height);
  D3D9Info().DepthBits = 16;
  // The sample count and quality are the shared GraphSystem values, because a depth surface has to
  // match the multisampling of the target it is used with.
  if (DxApi_IDirect3DDevice9_CreateDepthStencilSurface(static_cast<UINT>(D3D9Info().DepthWidth), static_cast<UINT>(D3D9Info().DepthHeight),
                                       D3D9Info().DepthFormat16, static_cast<D3DMULTISAMPLE_TYPE>(GraphSystem.SampleCount),
                                       static_cast<DWORD>(GraphSystem.SampleQuality), TRUE, &D3D9Info().DepthSurface,
                                       nullptr) != S_OK) {
    D3D9Info().DepthSurface = nullptr;
    AppendLogUtf16(u"Ｚバッファの作成に失敗しました\n");
    return -1;
  }
  // Bound before the clear, since Clear works on the current depth surface. A new surface has
  // undefined contents; 1.0 is the farthest depth.
  DxApi_IDirect3DDevice9_SetDepthStencilSurface(D3D9Info().DepthSurface);
  DxApi_IDirect3DDevice9_Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  AppendLogUtf16(u"成功\n");
  return 0;
}

// Moves drawing from the back buffer to a separate surface of the same format and carries the
// present picture over. Once the surface exists, further calls return 0 and change nothing.
int Graphics_D3D9_SubBackBuffer_Setup() {
  if (D3D9Info().SubBackBufferSurface != nullptr) return 0;
  if (ApiDevice() == nullptr) return -1;
  // Vertices still waiting belong to the back buffer, so they are drawn before the scene ends and
  // the target changes.
  Graphics_Platform_FlushVertices(0);
  if (Graphics_D3D9_StateCache.InScene) Graphics_D3D9_EndScene();
  int width = Screen.width, height = Screen.height;
  if (GraphSystem.PowerOfTwoRequired) {
    // Rounds each side up by itself, so 640x480 becomes 1024x512.
    int w = 1, h = 1;
    while (w < width) w *= 2;
    while (h < height) h *= 2;
    width = w;
    height = h;
  }
  D3D9Info().SubBackBufferWidth = width;
  D3D9Info().SubBackBufferHeight = height;
  D3D9Info().SubBackBufferFormat = D3D9Info().BackBufferFormat;
  // A Direct3D 9 texture cannot be multisampled, so only a count of 0 or 1 allows one. A texture
  // can later be read as well as drawn to.
  if (GraphSystem.SampleCount <= 1) {
    if (DxApi_IDirect3DDevice9_CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), 1, D3DUSAGE_RENDERTARGET,
                             D3D9Info().BackBufferFormat, D3DPOOL_DEFAULT, &D3D9Info().SubBackBufferTexture, nullptr) != S_OK) {
      // No return here: with the surface still null, the plain render target below is tried
      // instead. That leaves a usable surface but no texture, so users of the texture must check
      // it for null.
      D3D9Info().SubBackBufferTexture = nullptr;
      AppendLogFormatUtf16(u"サブバックバッファ用テクスチャの作成に失敗しました  Format:%d  SizeX:%d  SizeY:%d \n",
                           static_cast<int>(D3D9Info().BackBufferFormat), width, height);
    } else if (DxApi_IDirect3DTexture9_GetSurfaceLevel(D3D9Info().SubBackBufferTexture, 0, &D3D9Info().SubBackBufferSurface) != S_OK) {
      D3D9Info().SubBackBufferSurface = nullptr;
      AppendLogUtf16(u"サブバックバッファ用テクスチャのサーフェスアドレスの取得に失敗しました\n");
      return -1;
    }
  }
  if (D3D9Info().SubBackBufferSurface == nullptr) {
    if (DxApi_IDirect3DDevice9_CreateRenderTarget(static_cast<UINT>(Screen.width), static_cast<UINT>(Screen.height), D3D9Info().BackBufferFormat,
                                  static_cast<D3DMULTISAMPLE_TYPE>(GraphSystem.SampleCount),
                                  static_cast<DWORD>(GraphSystem.SampleQuality), FALSE, &D3D9Info().SubBackBufferSurface,
                                  nullptr) != S_OK) {
      D3D9Info().SubBackBufferSurface = nullptr;
      AppendLogUtf16(u"サブバックバッファの作成に失敗しました\n");
      return -1;
    }
  }
  // The picture is copied before the back buffer is filled with 0; the other order would lose it.
  DxApi_IDirect3DDevice9_StretchRect(D3D9Info().BackBufferSurface, nullptr, D3D9Info().SubBackBufferSurface, nullptr, D3DTEXF_NONE);
  DxApi_IDirect3DDevice9_ColorFill(D3D9Info().BackBufferSurface, nullptr, 0);
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  // The previous value is put back after the one forced call, so a caller that had already set it
  // keeps its setting.
  const int force = c.Force;
  c.Force = 1;
  Graphics_D3D9_StateCache_SetRenderTarget(D3D9Info().SubBackBufferSurface, 0);
  c.Force = force;
  return 0;
}

void Graphics_D3D9_BeginScene() {
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  // Calling this inside an open scene is harmless: the flag stops a second BeginScene, which
  // Direct3D 9 would reject.
  if (!DxApi_IsDirect3D9Created() || ApiDevice() == nullptr || c.InScene) return;
  DxApi_IDirect3DDevice9_BeginScene();
  c.InScene = 1;
  c.PreparedDrawFlags = 0;
}

// E_FAIL without a device and S_OK when no scene is open, so callers may end a scene without
// asking first. Otherwise the device's own result is returned.
HRESULT Graphics_D3D9_EndScene() {
  D3D9STATECACHE& c = Graphics_D3D9_StateCache;
  if (!DxApi_IsDirect3D9Created() || ApiDevice() == nullptr) return E_FAIL;
  if (!c.InScene) return S_OK;
  const HRESULT hr = DxApi_IDirect3DDevice9_EndScene();
  // Cleared even when the device reports an error, so the next BeginScene is not blocked by a
  // scene that failed to end.
  c.InScene = 0;
  return hr;
}

int Graphics_D3D9_IsInScene() { return Graphics_D3D9_StateCache.InScene; }

int Graphics_D3D9_SetDialogBoxMode(int flag) {
  if (ApiDevice() == nullptr) return 0;
  // An open scene is ended first and not reopened here; drawing afterwards needs a new BeginScene.
  if (Graphics_D3D9_StateCache.InScene) Graphics_D3D9_EndScene();
  DxApi_IDirect3DDevice9_SetDialogBoxMode(flag ? TRUE : FALSE);
  return 0;
}

// Works only before the library is initialised; later calls return -1 and change nothing. The
// argument is stored inverted: 0 marks the extended device as already failed, the same mark that
// SetupDevice sets after a -2, and Graphics_D3D9NoExDevice receives the same value.
int Graphics_D3D9_SelectBackend(int useExtended) {
  if (IsLibraryInitialized()) return -1;
  SetUseHardwareRendering(1);
  SetUseDirect3D11(0);
  Graphics_D3D9_Device.ExDeviceFailed = useExtended ? 0 : 1;
  Graphics_D3D9NoExDevice = Graphics_D3D9_Device.ExDeviceFailed;
  return 0;
}

}  // namespace ZeRad
