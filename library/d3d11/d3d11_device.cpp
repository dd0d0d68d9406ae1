// Start-up, device set-up and shut-down of the Direct3D 11 back end.
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_draw_target.h"
#include "library/d3d11/d3d11_filter.h"
#include "library/d3d11/d3d11_draw.h"
#include "library/d3d11/d3d11_shader.h"

#include <cstring>
#include <memory>
#include <new>

#include "library/core/char_code.h"
#include "library/core/input.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/test_moments.h"
#include "library/core/window_state.h"
#include "library/d3d11/d3d11_adapters.h"
#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/image/color_pack.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/graphics/screen_mode.h"

namespace ZeRad {

// Brings the Direct3D 11 device up and down and keeps what depends on it: chosen formats, shared
// objects, adapter list and capability values. Graphics_D3D11_Start loads the libraries, sets up
// the device and swap chain, then makes buffers, shaders and layouts; any required step that fails
// runs Graphics_D3D11_Terminate, which therefore copes with a half-built state. A restore or
// screen change saves front-end state, releases the device unless it is kept, starts again and
// sends the state to the new device. Formats and capabilities are filled during device set-up,
// before the code that creates resources from them.
D3D11FORMATTABLE Graphics_D3D11_Formats{};
D3D11DEVICEOBJECTS Graphics_D3D11_DeviceObjects{};
D3D11ADAPTERTABLE Graphics_D3D11_Adapters{};

namespace {

struct FormatName {
  DXGI_FORMAT format;
  const char16_t* name;
};

// Used for log text only. A format added to the candidate lists below needs a row here too, or the
// log calls it DXGI_FORMAT_UNKNOWN.
constexpr FormatName kFormatNames[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, u"DXGI_FORMAT_R32G32B32A32_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, u"DXGI_FORMAT_R16G16B16A16_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_UNORM, u"DXGI_FORMAT_R16G16B16A16_UNORM"},
    {DXGI_FORMAT_R32G32_FLOAT, u"DXGI_FORMAT_R32G32_FLOAT"},
    {DXGI_FORMAT_R8G8B8A8_UNORM, u"DXGI_FORMAT_R8G8B8A8_UNORM"},
    {DXGI_FORMAT_R16G16_FLOAT, u"DXGI_FORMAT_R16G16_FLOAT"},
    {DXGI_FORMAT_R16G16_UNORM, u"DXGI_FORMAT_R16G16_UNORM"},
    {DXGI_FORMAT_R32_TYPELESS, u"DXGI_FORMAT_R32_TYPELESS"},
    {DXGI_FORMAT_D32_FLOAT, u"DXGI_FORMAT_D32_FLOAT"},
    {DXGI_FORMAT_R32_FLOAT, u"DXGI_FORMAT_R32_FLOAT"},
    {DXGI_FORMAT_R24G8_TYPELESS, u"DXGI_FORMAT_R24G8_TYPELESS"},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, u"DXGI_FORMAT_D24_UNORM_S8_UINT"},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, u"DXGI_FORMAT_R24_UNORM_X8_TYPELESS"},
    {DXGI_FORMAT_R8G8_UNORM, u"DXGI_FORMAT_R8G8_UNORM"},
    {DXGI_FORMAT_R16_FLOAT, u"DXGI_FORMAT_R16_FLOAT"},
    {DXGI_FORMAT_D16_UNORM, u"DXGI_FORMAT_D16_UNORM"},
    {DXGI_FORMAT_R16_UNORM, u"DXGI_FORMAT_R16_UNORM"},
    {DXGI_FORMAT_R8_UNORM, u"DXGI_FORMAT_R8_UNORM"},
    {DXGI_FORMAT_BC1_UNORM, u"DXGI_FORMAT_BC1_UNORM"},
    {DXGI_FORMAT_BC2_UNORM, u"DXGI_FORMAT_BC2_UNORM"},
    {DXGI_FORMAT_BC3_UNORM, u"DXGI_FORMAT_BC3_UNORM"},
    {DXGI_FORMAT_B5G6R5_UNORM, u"DXGI_FORMAT_B5G6R5_UNORM"},
    {DXGI_FORMAT_B5G5R5A1_UNORM, u"DXGI_FORMAT_B5G5R5A1_UNORM"},
    {DXGI_FORMAT_B8G8R8A8_UNORM, u"DXGI_FORMAT_B8G8R8A8_UNORM"},
    {DXGI_FORMAT_B8G8R8X8_UNORM, u"DXGI_FORMAT_B8G8R8X8_UNORM"},
    {DXGI_FORMAT_BC7_UNORM, u"DXGI_FORMAT_BC7_UNORM"},
    {DXGI_FORMAT_BC7_UNORM_SRGB, u"DXGI_FORMAT_BC7_UNORM_SRGB"},
    {DXGI_FORMAT_B4G4R4A4_UNORM, u"DXGI_FORMAT_B4G4R4A4_UNORM"},
};

constexpr UINT kTest2D = D3D11_FORMAT_SUPPORT_TEXTURE2D;
// Draw targets must be usable both as a 2D texture and as a render target; one of the two bits is
// not enough.
constexpr UINT kTestTarget = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;

// Each bit asked for must be present: with kTestTarget, a format that can only be sampled gives
// support & bits != bits and is refused. A failed query also counts as not usable. Needs a live
// device.
bool Usable(DXGI_FORMAT format, UINT bits) {
  UINT support = 0;
  return DxApi_ID3D11Device_CheckFormatSupport(format, &support) >= 0 && (support & bits) == bits;
}

// The first usable candidate, or 0.
DXGI_FORMAT FirstUsable(std::initializer_list<DXGI_FORMAT> candidates, UINT bits) {
  // The order of the list is the order of preference, so the closest format belongs first and
  // wider or less exact substitutes after it.
  for (DXGI_FORMAT f : candidates)
    if (Usable(f, bits)) return f;
  return DXGI_FORMAT_UNKNOWN;
}

// One kind of the table with a success text ("%s" = the format's name) and a failure text.
struct KindRow {
  // Index into Graphics_D3D11_Formats.kinds, and so not the row's position in the table.
  int kind;
  UINT test;
  std::initializer_list<DXGI_FORMAT> candidates;
  const char16_t* success;
  const char16_t* failure;
};

using F = DXGI_FORMAT;
// Kinds 24 to 34 are textures and 35 to 48 draw targets. One-channel kinds fall back to formats
// with more channels: kind 41 tries R8, then R8G8, then R8G8B8A8. The 32-bit float kinds end with
// a 16-bit float format, giving up precision before giving up the kind.
const KindRow kNumberKinds[] = {
    {24, kTest2D, {DXGI_FORMAT_R16G16B16A16_UNORM}, u"ABGR 整数 16 ビット型カラーフォーマットは %s です", u"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\\n"},
    {25, kTest2D, {DXGI_FORMAT_R16G16B16A16_FLOAT}, u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\\n"},
    {26, kTest2D, {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\\n"},
    {27, kTest2D, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, u"１チャンネル整数 8 ビット型カラーフォーマットは %s です", u"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\\n"},
    {28, kTest2D, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}, u"１チャンネル整数 16 ビット型カラーフォーマットは %s です", u"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\\n"},
    {29, kTest2D, {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT}, u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\\n"},
    {30, kTest2D, {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\\n"},
    {31, kTest2D, {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, u"２チャンネル整数 8 ビット型カラーフォーマットは %s です", u"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\\n"},
    {32, kTest2D, {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}, u"２チャンネル整数 16 ビット型カラーフォーマットは %s です", u"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\\n"},
    {33, kTest2D, {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT}, u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\\n"},
    {34, kTest2D, {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\\n"},
    {35, kTestTarget, {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, u"描画用 16bit カラーフォーマットは %s です", u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {36, kTestTarget, {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, u"描画用 32bit カラーフォーマットは %s です", u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {37, kTestTarget, {DXGI_FORMAT_R8G8B8A8_UNORM}, u"描画用アルファ付き 32bit カラーフォーマットは %s です", u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {38, kTestTarget, {DXGI_FORMAT_R16G16B16A16_UNORM}, u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です", u"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {39, kTestTarget, {DXGI_FORMAT_R16G16B16A16_FLOAT}, u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {40, kTestTarget, {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {41, kTestTarget, {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です", u"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {42, kTestTarget, {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}, u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です", u"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {43, kTestTarget, {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT}, u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {44, kTestTarget, {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {45, kTestTarget, {DXGI_FORMAT_R8G8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM}, u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です", u"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {46, kTestTarget, {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM}, u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です", u"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {47, kTestTarget, {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT}, u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です", u"使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {48, kTestTarget, {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT}, u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です", u"使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
};

// The block-compressed kinds log " DXGI_FORMAT_BC1_UNORM です" or "使えません" after their text.
void LogBlockKind(const char16_t* text, DXGI_FORMAT chosen, DXGI_FORMAT wanted) {
  // The comparison is with the format found by the test, not with the table's entry, since the
  // entry may already hold a fallback and would hide that the block format is missing.
  if (chosen == wanted) {
    std::u16string tail = u" ";
    tail += Graphics_D3D11_FormatName(wanted);
    tail += u" です";
    AppendLogFormatUtf16(text, tail.c_str());
  } else {
    AppendLogFormatUtf16(text, u"使えません");
  }
}

// Fills the kinds in dependency order: later entries copy earlier ones as fallbacks, so 6, 9 and
// 10 have to be set before 7 and 12 to 18, and 35 and 36 before 49. Kinds up to 18 end with some
// format even when the wanted one is missing.
void BuildFormatTable() {
  D3D11FORMATTABLE& t = Graphics_D3D11_Formats;
  // Clears the results of an earlier device first, so a kind that gets no value below reads as
  // DXGI_FORMAT_UNKNOWN.
  for (DXGI_FORMAT& k : t.kinds) k = DXGI_FORMAT_UNKNOWN;
  for (int k = 0; k <= 5; ++k) t.kinds[k] = DXGI_FORMAT_R8G8B8A8_UNORM;
  F f = FirstUsable({DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM}, kTest2D);
  t.kinds[6] = f != DXGI_FORMAT_UNKNOWN ? f : DXGI_FORMAT_R8G8B8A8_UNORM;
  AppendLogFormatUtf16(u"16bit カラーフォーマットは %s です", Graphics_D3D11_FormatName(t.kinds[6]));
  f = FirstUsable({DXGI_FORMAT_B8G8R8X8_UNORM}, kTest2D);
  if (f != DXGI_FORMAT_UNKNOWN) {
    t.kinds[7] = f;
    AppendLogFormatUtf16(u"32bit カラーフォーマットは %s です", Graphics_D3D11_FormatName(f));
  } else {
    // Without an X8 format, 32-bit graphs take the 16-bit kind's choice, named as kind 6's.
    t.kinds[7] = t.kinds[6];
    AppendLogFormatUtf16(u"16bit カラーフォーマットは %s です", Graphics_D3D11_FormatName(t.kinds[6]));
  }
  f = FirstUsable({DXGI_FORMAT_B4G4R4A4_UNORM}, kTest2D);
  t.kinds[8] = f != DXGI_FORMAT_UNKNOWN ? f : DXGI_FORMAT_R8G8B8A8_UNORM;
  AppendLogFormatUtf16(u"アルファ付き 16bit カラーフォーマットは %s です", Graphics_D3D11_FormatName(t.kinds[8]));
  t.kinds[9] = DXGI_FORMAT_R8G8B8A8_UNORM;
  AppendLogFormatUtf16(u"アルファ付き 32bit カラーフォーマットは %s です", Graphics_D3D11_FormatName(t.kinds[9]));
  f = FirstUsable({DXGI_FORMAT_B5G5R5A1_UNORM}, kTest2D);
  t.kinds[10] = f != DXGI_FORMAT_UNKNOWN ? f : DXGI_FORMAT_R8G8B8A8_UNORM;
  AppendLogFormatUtf16(u"アルファテスト用 16bit カラーフォーマットは %s です", Graphics_D3D11_FormatName(t.kinds[10]));
  t.kinds[11] = DXGI_FORMAT_R8G8B8A8_UNORM;
  AppendLogFormatUtf16(u"アルファテスト用 32bit カラーフォーマットは %s です", Graphics_D3D11_FormatName(t.kinds[11]));
  f = FirstUsable({DXGI_FORMAT_BC1_UNORM}, kTest2D);
  // Without BC1 the alpha-test kind 10 stands in; the other block-compressed kinds fall back to
  // kind 9, which has full alpha.
  t.kinds[12] = f != DXGI_FORMAT_UNKNOWN ? f : t.kinds[10];
  LogBlockKind(u"ＤＸＴ１テクスチャフォーマットは%s", f, DXGI_FORMAT_BC1_UNORM);
  // Kinds 13 and 15 are not tested at all: DXGI has no separate formats for DXT2 and DXT4, so they
  // take the 32-bit alpha format.
  t.kinds[13] = t.kinds[9];
  AppendLogFormatUtf16(u"ＤＸＴ２テクスチャフォーマットは使えません");
  f = FirstUsable({DXGI_FORMAT_BC2_UNORM}, kTest2D);
  t.kinds[14] = f != DXGI_FORMAT_UNKNOWN ? f : t.kinds[9];
  LogBlockKind(u"ＤＸＴ３テクスチャフォーマットは%s", f, DXGI_FORMAT_BC2_UNORM);
  t.kinds[15] = t.kinds[9];
  AppendLogFormatUtf16(u"ＤＸＴ４テクスチャフォーマットは使えません");
  f = FirstUsable({DXGI_FORMAT_BC3_UNORM}, kTest2D);
  t.kinds[16] = f != DXGI_FORMAT_UNKNOWN ? f : t.kinds[9];
  LogBlockKind(u"ＤＸＴ５テクスチャフォーマットは%s", f, DXGI_FORMAT_BC3_UNORM);
  f = FirstUsable({DXGI_FORMAT_BC7_UNORM}, kTest2D);
  t.kinds[17] = f != DXGI_FORMAT_UNKNOWN ? f : t.kinds[9];
  LogBlockKind(u"BC7_UNORM テクスチャフォーマットは%s", f, DXGI_FORMAT_BC7_UNORM);
  f = FirstUsable({DXGI_FORMAT_BC7_UNORM_SRGB}, kTest2D);
  t.kinds[18] = f != DXGI_FORMAT_UNKNOWN ? f : t.kinds[9];
  LogBlockKind(u"BC7_UNORM_SRGB テクスチャフォーマットは%s", f, DXGI_FORMAT_BC7_UNORM_SRGB);
  // Unlike the kinds above, these have no fallback outside their own list. If no candidate passes,
  // the entry stays DXGI_FORMAT_UNKNOWN and only the log tells of it, so users of a kind must be
  // ready for that value.
  for (const KindRow& row : kNumberKinds) {
    const F chosen = FirstUsable(row.candidates, row.test);
    t.kinds[row.kind] = chosen;
    if (chosen != DXGI_FORMAT_UNKNOWN)
      AppendLogFormatUtf16(row.success, Graphics_D3D11_FormatName(chosen));
    else
      AppendLogUtf16(row.failure);
  }
  // The screen-like target kind follows the colour depth in force now: 32 bits takes kind 36, any
  // other depth kind 35. A change of depth has to build the table again to be seen here.
  t.kinds[49] = Screen.colorBits == 32 ? t.kinds[36] : t.kinds[35];
  t.kinds[kD3D11MaskAlphaKind] = DXGI_FORMAT_R8_UNORM;
}

void BuildDepthFormats() {
  D3D11FORMATTABLE& t = Graphics_D3D11_Formats;
  t.depth16 = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
  AppendLogFormatUtf16(u"16bit Zバッファフォーマットは %s です", Graphics_D3D11_FormatName(t.depth16.depthView));
  // The typeless format lets one texture have both views: R24_UNORM_X8 to sample the depth and
  // D24_UNORM_S8 to test against it. If the device lacks the depth format, the whole set is taken
  // from depth16, so the three never mix.
  t.depth24 = Usable(DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)
                  ? D3D11DEPTHFORMAT{DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
                                     DXGI_FORMAT_D24_UNORM_S8_UINT}
                  : t.depth16;
  AppendLogFormatUtf16(u"24bit Zバッファフォーマットは %s です", Graphics_D3D11_FormatName(t.depth24.depthView));
  // Falls back to whatever depth24 became, so a device with neither format ends at 16 bits for all
  // three.
  t.depth32 = Usable(DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)
                  ? D3D11DEPTHFORMAT{DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT,
                                     DXGI_FORMAT_D32_FLOAT}
                  : t.depth24;
  AppendLogFormatUtf16(u"32bit Zバッファフォーマットは %s です", Graphics_D3D11_FormatName(t.depth32.depthView));
}

// Turns the feature level into limits the graph code reads. The level must come from the created
// device; a level not listed keeps the earlier size, target and primitive limits.
void SetCapabilities(D3D_FEATURE_LEVEL level) {
  GRAPHSYSTEM& s = GraphSystem;
  s.SeparateAlphaBlend = 1;
  s.HardwareSubtractBlend = 1;
  s.SquareOnly = 0;
  s.MaxVertexIndex = 65535;
  s.ExtraCapability = 1;
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
      s.MaxTextureWidth = s.MaxTextureHeight = 2048;
      s.RenderTargetCount = 1;
      s.MaxPrimitiveCount = 65535;
      s.VertexColorBGRA = 0;
      s.NonPowerOfTwoAllowed = 1;
      break;
    case D3D_FEATURE_LEVEL_9_2:
      s.MaxTextureWidth = s.MaxTextureHeight = 2048;
      s.RenderTargetCount = 1;
      s.MaxPrimitiveCount = 1048575;
      s.VertexColorBGRA = 0;
      s.NonPowerOfTwoAllowed = 1;
      break;
    case D3D_FEATURE_LEVEL_9_3:
      s.MaxTextureWidth = s.MaxTextureHeight = 4096;
      s.RenderTargetCount = 4;
      s.MaxPrimitiveCount = 1048575;
      s.VertexColorBGRA = 0;
      s.NonPowerOfTwoAllowed = 1;
      break;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: {
      // The enumeration's values rise with the level, so the comparison splits this shared case:
      // 10_1 gives 8192, 11_0 and 11_1 give 16384.
      const int size = level >= D3D_FEATURE_LEVEL_11_0 ? 16384 : 8192;
      s.MaxTextureWidth = s.MaxTextureHeight = size;
      s.RenderTargetCount = 8;
      s.MaxPrimitiveCount = 2147483647;
      // From level 10 on vertex colours are packed with blue in the lowest byte, below that with
      // red there; Graphics_D3D11_GetDiffuseColor reads this switch.
      s.VertexColorBGRA = 1;
      s.PowerOfTwoRequired = 0;
      s.NonPowerOfTwoAllowed = 1;
      break;
    }
    default:
      break;
  }
  s.MaxSquareTextureSize = std::min(s.MaxTextureWidth, s.MaxTextureHeight);
  // Caps the count at 8, the number of render-target slots that Direct3D 11 has.
  s.RenderTargetCount = std::min(s.RenderTargetCount, 8);
  // The texture sizes the graph code splits images into.
  Graphics_TextureCaps.maxSize = s.MaxSquareTextureSize;
  Graphics_TextureCaps.powerOfTwoOnly = s.PowerOfTwoRequired;
  Graphics_TextureCaps.nonPowerOfTwoConditional = s.NonPowerOfTwoAllowed;
  Graphics_TextureCaps.squareOnly = s.SquareOnly;
  // Marks the cached state as changed, since the limits it was worked out under may be different
  // now.
  Graphics_D3D11_StateCache.changed = 1;
}

}  // namespace

// Searches the name table in order and never returns null, so the result can go straight into a
// log format.
const char16_t* Graphics_D3D11_FormatName(DXGI_FORMAT format) {
  for (const FormatName& n : kFormatNames)
    if (n.format == format) return n.name;
  return u"DXGI_FORMAT_UNKNOWN";
}

// Three levels of answer: every 9_x level gives 200, both 10_x levels 400 and both 11_x levels
// 500. Without a device, or with a level not listed, it gives 0.
int Graphics_D3D11_GetShaderModel() {
  if (DxApi_IsD3D11DeviceCreated() == 0) return 0;
  switch (DxApi_GetD3D11FeatureLevel()) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3: return 200;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1: return 400;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1: return 500;
    default: return 0;
  }
}

const char16_t* Graphics_D3D11_FeatureLevelName(D3D_FEATURE_LEVEL level) {
  switch (level) {
    case D3D_FEATURE_LEVEL_9_1: return u"D3D_FEATURE_LEVEL_9_1";
    case D3D_FEATURE_LEVEL_9_2: return u"D3D_FEATURE_LEVEL_9_2";
    case D3D_FEATURE_LEVEL_9_3: return u"D3D_FEATURE_LEVEL_9_3";
    case D3D_FEATURE_LEVEL_10_0: return u"D3D_FEATURE_LEVEL_10_0";
    case D3D_FEATURE_LEVEL_10_1: return u"D3D_FEATURE_LEVEL_10_1";
    case D3D_FEATURE_LEVEL_11_0: return u"D3D_FEATURE_LEVEL_11_0";
    case D3D_FEATURE_LEVEL_11_1: return u"D3D_FEATURE_LEVEL_11_1";
    default: return u"D3D_FEATURE_LEVEL_UNKNOWN";
  }
}

// ---- adapters ----

int Graphics_D3D11_EnumAdapters() {
  D3D11ADAPTERTABLE& table = Graphics_D3D11_Adapters;
  // The list is made once. The early failures below return before built is set, so a later call
  // tries again; a run that finds no adapter still counts as built, with count 0.
  if (table.built) return 0;
  // Without a factory yet, one of its own for the list, let go of at the end.
  const bool own = DxApi_IsDXGIFactoryCreated() == 0;
  if (own) {
    if (DxApi_LoadDXGIDll(0) != 0) return -1;
    if (DxApi_CreateDXGIFactory(0) != 0) {
      DxApi_FreeDXGIDll(1);
      return -1;
    }
  }
  AppendLogUtf16(u"IDXGIAdapter を列挙\n");
  table.count = 0;
  // Entries are filled without gaps, and count is the last filled index plus one. With an
  // IDXGIFactory6 the order is by GPU performance, otherwise it is the system's own, so an index
  // means something only together with the factory that gave the order.
  for (int index = 0; index < kD3D11MaxAdapters; ++index) {
    IDXGIAdapter* adapter = nullptr;
    const HRESULT hr = DxApi_IsDXGIFactory6Created()
                           ? DxApi_IDXGIFactory6_EnumAdapterByGpuPreference(
                                 static_cast<UINT>(index), DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                 IID_IDXGIAdapter, reinterpret_cast<void**>(&adapter))
                           : DxApi_IDXGIFactory_EnumAdapters(static_cast<UINT>(index), &adapter);
    // Asking past the last adapter fails with DXGI_ERROR_NOT_FOUND, which is the normal way out of
    // the loop.
    if (hr < 0 || adapter == nullptr) break;
    D3D11ADAPTERINFO& info = table.adapters[index];
    info = D3D11ADAPTERINFO{};
    DxApi_IDXGIAdapter_GetDesc(adapter, &info.desc);
    // Bytes become megabytes by the shift: 8589934592 >> 20 is 8192.
    AppendLogFormatUtf16(u"\tAdapter No.%d Desc:%s  VRAM:%dMB", index, info.desc.Description,
                         static_cast<int>(info.desc.DedicatedVideoMemory >> 20));
    for (int o = 0; o < kD3D11MaxOutputs; ++o) {
      IDXGIOutput* output = nullptr;
      if (DxApi_IDXGIAdapter_EnumOutputs(adapter, static_cast<UINT>(o), &output) < 0 ||
          output == nullptr)
        break;
      DXGI_OUTPUT_DESC& desc = info.outputs[o];
      DxApi_IDXGIOutput_GetDesc(output, &desc);
      const RECT& r = desc.DesktopCoordinates;
      AppendLogFormatUtf16(u"\t\tOutput Device No.%d Name:%s ( %d, %d )-( %d, %d )", o,
                           desc.DeviceName, r.left, r.top, r.right, r.bottom);
      // The description has been copied into the table by now, so the interface can go; the table
      // itself holds no references.
      DxApi_IUnknown_Release(output);
      info.outputCount = o + 1;
    }
    DxApi_IUnknown_Release(adapter);
    table.count = index + 1;
  }
  table.built = 1;
  // Gives back only what this call loaded. When the device set-up calls, the factory already
  // exists and must outlive this function, as the device creation comes next.
  if (own) {
    DxApi_ReleaseDXGIFactory();
    DxApi_FreeDXGIDll(1);
  }
  return 0;
}

// ---- device set-up ----

int Graphics_D3D11_TakeDisplayRect() {
  // Only true full screen needs the display rectangle; windowed mode and fullScreenMode 0 return
  // at once.
  if (IsWindowMode() || Screen.fullScreenMode == 0) return 0;
  // The display table's record is the full-screen display rectangle itself: only an empty table
  // has to be made. The adapter's outputs, listed once for the whole run, are no fresher.
  return Graphics_Display_Enumerate();
}

// Order matters: the factory precedes the adapters, these precede the device, and the device
// precedes the swap chain, the capability values and the format tests. On failure it leaves
// partial work in place, and the caller's failure path runs Graphics_D3D11_Terminate.
int Graphics_D3D11_SetupDevice() {
  // Drops any earlier device first, so that the rest starts from none.
  DxApi_ReleaseD3D11Device();
  StopAtTestMoment("device-set-up");
  // Naming the adapters and making the device each load the graphics driver (seconds on a slow
  // machine): after the signal to end the program no device is made.
  if (DxApi_CreateDXGIFactory(1) < 0 || Graphics_D3D11_EnumAdapters() < 0 || IsStartEndedBySignal() ||
      DxApi_D3D11CreateDevice() < 0)
    return -1;
  StopAtTestMoment("device");
  if (Graphics_D3D11_WindowTarget_Attach(GetOutputWindowHandle(), 1) < 0) return -1;
  StopAtTestMoment("swap-chain");
  // Slot 0 is the main window's target from here on; the resize and restore code finds it through
  // this index.
  Graphics_D3D11_WindowTargets.mainIndex = 0;
  Graphics_D3D11_TakeDisplayRect();
  // Has to follow the device creation, because the feature level decides the limits.
  SetCapabilities(DxApi_GetD3D11FeatureLevel());
  const int adapter = DxApi_GetD3D11AdapterIndex();
  // The index is checked against the list before use, so an adapter outside it gives an empty name
  // and not a stray read.
  const char16_t* description =
      adapter >= 0 && adapter < Graphics_D3D11_Adapters.count
          ? Graphics_D3D11_Adapters.adapters[adapter].desc.Description
          : u"";
  AppendLogFormatUtf16(u"Graphics Device:%s", description);
  std::u16string name(description);
  // DXGI's description field has 128 units, so 127 plus a terminator is the longest name. The
  // buffer is zeroed first, and the copy leaves the terminator to that zeroing.
  name.resize(std::min<size_t>(name.size(), 127));
  std::memset(Graphics_DeviceName, 0, sizeof Graphics_DeviceName);
  std::memcpy(Graphics_DeviceName, name.data(), name.size() * sizeof(char16_t));
  Graphics_D3D11_Formats.screen = DXGI_FORMAT_R8G8B8A8_UNORM;
  AppendLogFormatUtf16(u"画面のフォーマットは %s です", Graphics_D3D11_FormatName(Graphics_D3D11_Formats.screen));
  // The depth formats and the format table ask the live device what it supports, so neither can be
  // built earlier.
  BuildDepthFormats();
  BuildFormatTable();
  AppendLogFormatUtf16(u"使用する機能レベル:%s", Graphics_D3D11_FeatureLevelName(DxApi_GetD3D11FeatureLevel()));
  AppendLogFormatUtf16(u"同時にレンダリングできるバッファの数:%d", GraphSystem.RenderTargetCount);
  AppendLogFormatUtf16(u"最大テクスチャサイズ　幅:%d 高さ:%d", GraphSystem.MaxTextureWidth,
                       GraphSystem.MaxTextureHeight);
  return 0;
}

// ---- the maximum-brightness lookup ----

int Graphics_D3D11_CreateVMaxVolumeTexture() {
  // Builds a 128 x 128 x 128 lookup from a colour to the same colour at full brightness.
  // Graphics_D3D11_Start ignores a failure here, so users of vmaxView have to allow for null.
  if (DxApi_IsD3D11DeviceCreated() == 0) return -1;
  D3D11DEVICEOBJECTS& o = Graphics_D3D11_DeviceObjects;
  // Shared failure path: it releases whatever exists and sets both pointers to null, so
  // Graphics_D3D11_Terminate does not release them a second time. The view goes before the texture
  // it looks at.
  auto fail = [&](const char16_t* text) {
    AppendLogUtf16(text);
    if (o.vmaxView != nullptr) DxApi_ID3D11ShaderResourceView_Release(o.vmaxView);
    o.vmaxView = nullptr;
    if (o.vmaxTexture != nullptr) DxApi_ID3D11Texture3D_Release(o.vmaxTexture);
    o.vmaxTexture = nullptr;
    return -1;
  };
  constexpr UINT kSide = 128;
  D3D11_TEXTURE3D_DESC desc{kSide, kSide, kSide, 1, DXGI_FORMAT_R8G8B8A8_UNORM,
                            D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  if (DxApi_ID3D11Device_CreateTexture3D_AnyThread(&desc, nullptr, &o.vmaxTexture, 0) < 0) {
    o.vmaxTexture = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するためのボリュームテクスチャの作成に失敗しました\n");
  }
  D3D11_SHADER_RESOURCE_VIEW_DESC view{};
  view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  view.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE3D;
  // Starts at mip 0 and shows one level, matching the single level in the texture's description.
  view.Texture3D = {0, 1};
  if (DxApi_ID3D11Device_CreateShaderResourceView(o.vmaxTexture, &view, &o.vmaxView) < 0) {
    o.vmaxView = nullptr;
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換する為のボリュームテクスチャ用シェーダーリソースビューの作成に失敗しました");
  }
  // 128 * 128 * 128 * 4 is 8388608 bytes, too much for the stack, hence the heap. The nothrow form
  // turns a lack of memory into a null that the next test catches.
  constexpr size_t kBytes = size_t{kSide} * kSide * kSide * 4;
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[kBytes]);
  if (image == nullptr)
    return fail(u"RGBカラーを輝度を最大にしたRGB値に変換するための転送元用メモリの確保に失敗しました\n");
  StopAtTestMoment("colour-table");
  uint8_t* p = image.get();
  // x runs fastest, then y, then z, the layout the upload's pitches describe. Texel (1, 2, 0) lies
  // at (2 * 128 + 1) * 4 = byte 1028 and stands for red 2, green 4, blue 0.
  for (UINT z = 0; z < kSide; ++z) {
    // Two million colours worked out one by one: seconds on a slow machine, which a signal to end
    // the program does not wait for.
    if (IsStartEndedBySignal()) return fail(u"終了の合図を受けたため、輝度を最大にしたRGB値への変換テーブルの作成を中断しました\n");
    for (UINT y = 0; y < kSide; ++y)
      for (UINT x = 0; x < kSide; ++x, p += 4) {
        // Byte for byte the other back end's lookup: blue, green, red in bytes 0 to 2. In this
        // R8G8B8A8 texture a shader therefore finds the colour as .bgr; none of ours samples it
        // (the model shaders bind it to slot 6 and read no slot-6 texture), so the layout stays
        // the one the toon slot was given rather than being turned to this format's order.
        Color_ToMaxBrightnessRGB(static_cast<int>(2 * x), static_cast<int>(2 * y),
                                 static_cast<int>(2 * z), &p[2], &p[1], &p[0]);
        // Near-black colours, with all three channels below 16 (indices 0 to 7), become white:
        // they carry too little colour to be scaled up meaningfully.
        if (2 * x < 16 && 2 * y < 16 && 2 * z < 16) p[0] = p[1] = p[2] = 255;
        p[3] = 255;
      }
  }
  StopAtTestMoment("colour-table-filled");
  // The box's right, bottom and back edges are exclusive, so 0 to 128 covers the whole texture.
  // The row pitch is 512 bytes and the slice pitch 65536.
  const D3D11_BOX box{0, 0, 0, kSide, kSide, kSide};
  DxApi_ID3D11DeviceContext_UpdateSubresource_AnyThread(o.vmaxTexture, 0, &box, image.get(),
                                                        kSide * 4, kSide * kSide * 4, 0);
  return 0;
}

int Graphics_D3D11_CreateStandardVertexBuffer() {
  AppendLogUtf16(u"標準描画用の頂点バッファの作成.... ");
  // Dynamic with CPU write access, so that draws can map it and refill it again and again; a
  // default-usage buffer could not be mapped for writing.
  const D3D11_BUFFER_DESC desc{kD3D11StandardVertexBufferBytes, D3D11_USAGE_DYNAMIC,
                               D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  if (DxApi_ID3D11Device_CreateBuffer(&desc, nullptr, &Graphics_D3D11_DeviceObjects.standardVertexBuffer) != S_OK) {
    // The pointer is cleared on failure so that the shut-down's null test holds.
    Graphics_D3D11_DeviceObjects.standardVertexBuffer = nullptr;
    AppendLogUtf16(u"失敗\n");
    return -1;
  }
  AppendLogUtf16(u"成功\n");
  return 0;
}

// Packs the draw brightness and alpha into one vertex colour. Brightness 0xFF8040 without blending
// gives 0xFFFF8040 in the BGRA order and 0xFF4080FF in the other.
uint32_t Graphics_D3D11_GetDiffuseColor() {
  // The blend parameter counts as alpha only while a blend mode is set or BlendParamAsAlpha asks
  // for it; otherwise the colour is opaque. Only the low 8 bits survive, so 256 would become 0.
  const uint32_t a = DrawSettings.BlendMode != 0 || DrawSettings.BlendParamAsAlpha
                         ? static_cast<uint32_t>(DrawSettings.BlendParam) & 0xFF
                         : 255;
  const uint32_t r = (DrawSettings.DrawBright >> 16) & 0xFF;
  const uint32_t g = (DrawSettings.DrawBright >> 8) & 0xFF;
  const uint32_t b = DrawSettings.DrawBright & 0xFF;
  return GraphSystem.VertexColorBGRA ? (a << 24) | (r << 16) | (g << 8) | b
                                     : (a << 24) | (b << 16) | (g << 8) | r;
}

// ---- start-up and shut-down ----

int Graphics_D3D11_InitializeTiming0() { return Graphics_D3D11_Start() == -1 ? -1 : 0; }

// Serves both the first start and every restart. With a kept device only the depth buffer and the
// sub back buffer are renewed; otherwise everything is built, and any failure of a required step
// tears all of it down and returns -1.
int Graphics_D3D11_Start() {
  bool hadSubBackBuffer = false;
  // All three must hold: a mode change is under way, keeping the device was asked for, and there
  // is a device to keep.
  const bool sameDevice = Screen.modeChanging && GraphSystem.KeepDevice && DxApi_IsD3D11DeviceCreated();
  auto fail = [] {
    Graphics_D3D11_Terminate();
    return -1;
  };
  if (sameDevice) {
    // Remembered before the release clears the pointer, so the set-up further down knows to make
    // the buffer again, even in windowed mode.
    hadSubBackBuffer = Graphics_D3D11_SubBackBuffer.texture != nullptr;
    Graphics_D3D11_SubBackBuffer_Release();
  } else {
    if (DxApi_LoadD3D11Dll() < 0) return fail();
    if (DxApi_LoadDXGIDll(1) < 0) return fail();
    // The slow steps (the device, the shaders, the colour table) are each followed by a look at
    // the signal to end the program, which ends the library's start there.
    if (Graphics_D3D11_SetupDevice() != 0 || IsStartEndedBySignal()) return fail();
    // From here on each step creates objects on the device made above. Graphics_D3D11_Terminate
    // accepts those not reached yet, because it tests for null or calls releases that this path
    // may run early.
    if (Graphics_D3D11_CreateStandardVertexBuffer() != 0) return fail();
    if (Graphics_D3D11_Shader_Base_Setup() != 0 || IsStartEndedBySignal()) return fail();
    if (Graphics_D3D11_ConstantBuffer_CreateStandard() != 0) return fail();
    if (Graphics_D3D11_InputLayout_Standard_Create() != 0) return fail();
    // The result is dropped on purpose of flow: a missing lookup does not stop the start, and only
    // the signal check after it does.
    Graphics_D3D11_CreateVMaxVolumeTexture();
    if (IsStartEndedBySignal()) return fail();
    if (Graphics_D3D11_SimpleTransfer_Initialize() != 0) return fail();
    GraphFilter_D3D11_Register();
    Graphics_D3D11_VertexBatch_Start();
  }
  // Runs on both paths, since a mode change can alter the screen size even when the device stays.
  if (Graphics_D3D11_DepthBuffer_Create() != 0) return fail();
  // Full screen with a nonzero fullScreenMode needs the sub back buffer; windowed mode gets it
  // only if it existed before a kept-device change.
  if ((!IsWindowMode() && Screen.fullScreenMode != 0) || hadSubBackBuffer)
    if (Graphics_D3D11_SubBackBuffer_Setup() != 0) return fail();
  GraphSystem.HardwareActive = 1;
  // Pixel centres lie half-way between whole coordinates: the front end's 2D draws pass their
  // positions unshifted.
  GraphSystem.NoHalfPixelOffset = 1;
  // Model buffers belong to the device, so a kept device still has them and only a new one needs
  // them made.
  if (!sameDevice) Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::makeModelVertexBuffers, 0);
  return 0;
}

// Runs after a successful start: sends the cached states to the context first, then clears the
// draw screen with them in force.
int Graphics_D3D11_ReapplyStateAndName() {
  Graphics_D3D11_StateCache_ReapplyAll();
  Graphics_D3D11_ClearDrawScreen(nullptr);
  EnsureDefaultCharCodes();
  std::memset(Graphics_ApiName, 0, sizeof Graphics_ApiName);
  // The size taken from the literal includes its terminator, 11 units in all.
  std::memcpy(Graphics_ApiName, u"DirectX 11", sizeof(u"DirectX 11"));
  return 0;
}

// Releases mask surfaces and the objects behind handles while the device still exists, then the
// device itself. The handles' counterpart is Graphics_D3D11_RestoreHandleObjects in the restore.
int Graphics_D3D11_ReleaseDeviceObjects() {
  Mask_ReleaseSurfaces();
  Graphics_D3D11_ReleaseHandleObjects();
  return Graphics_D3D11_Terminate();
}

namespace {

// The camera settings a restore keeps: view, projection and viewport with what they were made
// from (so that a later change of one camera setting starts from the game's camera); the world
// matrix stays as the restore left it.
void RestoreCamera(const CAMERA_STATE& saved) {
  // The world matrix is kept in two precisions, and both are set aside and put back, or the two
  // copies would disagree after the assignment.
  const MATRIX4_D world = Camera.world;
  const MATRIX4 worldF = Camera.worldF;
  Camera = saved;
  Camera.world = world;
  Camera.worldF = worldF;
}

}  // namespace

int Graphics_D3D11_RestoreOrChangeScreen(int modeChange, int width, int height, int colorBits,
                                         int refreshRate) {
  // The first keep flag: a screen-mode change that keeps the device; the second: graphics was
  // running, so the front end's state goes to the new device afterwards.
  const bool keep = Screen.modeChanging && GraphSystem.KeepDevice && DxApi_IsD3D11DeviceCreated();
  // Taken at the start, before any release or restart can change the flag.
  const bool running = GraphSystem.Initialized != 0;
  // Restoring the graphs may set draw targets, and each sets its default camera: the game's
  // camera is put back afterwards.
  const CAMERA_STATE camera = Camera;
  // The blend image stays set in the front end over a restore, but its kind and parameters are
  // kept only in the cache, which the release clears: without them the restored image was bound
  // again by the next draw and blended as kind 0 with a ratio of 0, that is not at all.
  const int blendKind = Graphics_D3D11_StateCache.blendTextureKind;
  // Copied by value, as the cache is cleared during the shut-down and would otherwise return zeros
  // later.
  const int32_t blendParam[2] = {Graphics_D3D11_StateCache.blendTextureParam[0],
                                 Graphics_D3D11_StateCache.blendTextureParam[1]};
  // Everything on the old device goes before the new screen size is stored. With a kept device the
  // start below renews only what depends on the screen.
  if (!keep) Graphics_Platform_ReleaseDeviceObjects();
  // A mode change of 1 brings a new size, depth and refresh rate. Any other value is a plain
  // restore: it ignores those arguments, keeps the screen's own values and restarts input instead.
  if (modeChange == 1) {
    Graphics_Screen_SetSize(width, height);
    Screen.colorBits = colorBits;
    Screen.refreshRate = refreshRate;
  } else {
    Input_Terminate();
    Input_Initialize();
  }
  // Must be set before the start, which reads it to decide on the display rectangle and the sub
  // back buffer.
  Screen.fullScreenMode = Screen.fullScreenModeRequest;
  // A device that cannot be made again is reported, not passed over.
  if (Graphics_D3D11_Start() != 0) return -1;
  // A new device starts with an empty state cache, and handle-owned objects have to exist before
  // the mask layer and the graphs use them.
  if (!keep) {
    Graphics_D3D11_StateCache_Initialize();
    Graphics_D3D11_RestoreHandleObjects();
  }
  Mask_RecreateLayer();
  if (!keep && running) {
    // Binds the main back buffer first, so the restore works with a valid target; the game's own
    // draw target is set again further down.
    if (D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget(); main != nullptr)
      Graphics_D3D11_StateCache_SetRenderTarget(main->backBuffer, main->backBufferRTV, 0);
    // The new device has none of the draw settings: send the cached and the front end's again.
    Graphics_D3D11_ReapplyDrawSettings();
    // Internal graphs are dropped before the others are restored, so they are not rebuilt along
    // with them.
    Graphics_Image_DeleteInternalGraphs();
    Graphics_RestoreAllGraphs();
    // The draws bind the blend image's texture themselves.
    if (DrawSettings.BlendImageGraph > 0) Graphics_D3D11_StateCache_SetBlendTextureParam(blendKind, blendParam);
    Graphics_D3D11_StateCache_ReapplyAll();
    // A negative value means the screen, for which no graph record is looked up and null is
    // passed.
    const int target = DrawSettings.DrawTarget[0];
    Graphics_D3D11_SetDrawTarget(target, target >= 0 ? Graphics_Image_GetGraphInfo(target) : nullptr, nullptr);
    // Slot 0 was set just above. A device with 4 targets handles slots 1 to 3, and slots whose
    // graph no longer exists are left out.
    for (int slot = 1; slot < GraphSystem.RenderTargetCount && slot < 8; ++slot)
      if (Graphics_Image_GetGraphInfo(DrawSettings.DrawTarget[slot]) != nullptr)
        Graphics_D3D11_SetRenderTargetSlot(slot, DrawSettings.DrawTarget[slot], DrawSettings.DrawTargetSurface[slot],
                                           DrawSettings.DrawTargetMipLevel[slot]);
    // Follows the targets, so that the game's clip rectangle is the last one set.
    SetDrawClipArea(DrawSettings.ClipArea.left, DrawSettings.ClipArea.top, DrawSettings.ClipArea.right,
                    DrawSettings.ClipArea.bottom);
    // Only a plain restore gets the old camera back; after a mode change the camera left by
    // setting the targets stays, as the old viewport belonged to the old size.
    if (modeChange != 1) RestoreCamera(camera);
    Graphics_Camera_SendAll();
    return 0;
  }
  // The kept device, or a new one while graphics was not running: the window's target fits the
  // screen and so does the draw area. A restore gives no size: the screen keeps its own.
  if (modeChange != 1) {
    // The arguments are replaced here because the resize and the draw area below use them on both
    // paths.
    width = Screen.width;
    height = Screen.height;
  }
  const int main = Graphics_D3D11_WindowTargets.mainIndex;
  // Full screen, or a window whose style is changing, gets a newly made target; a plain window
  // keeps its target and only has the buffers resized.
  if (!IsWindowMode() || GetWindowState().styleChanging)
    Graphics_D3D11_WindowTarget_ReCreate(main);
  else
    Graphics_D3D11_WindowTarget_ResizeBuffer(main, width, height);
  SetDrawClipArea(0, 0, width, height);
  return 0;
}

// Releases in reverse dependency order: objects first, then the context's bindings, the window
// targets, the device, the factory and finally the libraries. It also runs after a failed start,
// so each step must accept objects that were never made. The shader packages stay loaded, which a
// restart relies on.
int Graphics_D3D11_Terminate() {
  // Model buffers go while the device that made them is still there.
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::releaseModelVertexBuffers);
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::releaseD3D11ModelShaders);
  Graphics_D3D11_SimpleTransfer_Terminate();
  Graphics_D3D11_Texture_FreeCommonBuffer();
  Graphics_D3D11_StateObject_ReleaseSampler();
  Graphics_D3D11_StateObject_ReleaseRasterizer();
  Graphics_D3D11_StateObject_ReleaseDepthStencil();
  Graphics_D3D11_StateObject_ReleaseBlend();
  D3D11DEVICEOBJECTS& o = Graphics_D3D11_DeviceObjects;
  // The batch goes before the standard vertex buffer is released, while that buffer is still
  // there.
  Graphics_D3D11_VertexBatch_Release();
  if (o.standardVertexBuffer != nullptr) DxApi_ID3D11Buffer_Release(o.standardVertexBuffer);
  o.standardVertexBuffer = nullptr;
  Graphics_D3D11_InputLayout_Standard_Terminate();
  Graphics_D3D11_Shader_TerminateStandard();
  Graphics_D3D11_ConstantBuffer_TerminateStandard();
  // DXGI does not allow a swap chain to be released while it is full screen, so it is switched to
  // windowed before the targets are detached below.
  if (Graphics_D3D11_WindowTargets.fullScreenState) {
    if (D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget(); main != nullptr && main->swapChain != nullptr)
      DxApi_IDXGISwapChain_SetFullscreenState(main->swapChain, FALSE, nullptr);
    Graphics_D3D11_WindowTargets.fullScreenState = 0;
  }
  Graphics_D3D11_DepthBuffer_Release();
  Graphics_D3D11_SubBackBuffer_Release();
  if (o.vmaxView != nullptr) DxApi_ID3D11ShaderResourceView_Release(o.vmaxView);
  o.vmaxView = nullptr;
  if (o.vmaxTexture != nullptr) DxApi_ID3D11Texture3D_Release(o.vmaxTexture);
  o.vmaxTexture = nullptr;
  // The context drops what it still binds before the targets' views go.
  if (ID3D11DeviceContext* context = DxApi_GetD3D11DeviceContext(); context != nullptr)
    context->ClearState();
  // Goes through every slot, not just the main one, because other windows can have targets on the
  // same device.
  for (int i = 0; i < kD3D11WindowTargetMax; ++i) Graphics_D3D11_WindowTarget_Detach(nullptr, i);
  // The device is released before the factory and both before their DLLs: a release after the
  // unload would call code that is gone.
  DxApi_ReleaseD3D11Device();
  DxApi_ReleaseDXGIFactory();
  DxApi_FreeD3D11Dll();
  DxApi_FreeDXGIDll(1);
  DxApi_DumpD3D11ObjectCounts();
  // Last, as the cache may still hold pointers to objects released above; a later start must not
  // take them for current bindings.
  Graphics_D3D11_StateCache_Clear();
  return 0;
}

// The final shut-down. Unlike a release for a restart, it also frees the shader packages, the 3D
// ones and the model shaders' included, so a later start has to load them again.
int Graphics_D3D11_TerminateBackEnd() {
  Graphics_D3D11_Terminate();
  Graphics_D3D11_ShaderPackage_ReleaseBase();
  Graphics_D3D11_ShaderPackage_Free3D();
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::freeD3D11ModelShaderPackage);
  return 0;
}

}  // namespace ZeRad
