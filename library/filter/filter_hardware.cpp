// The hardware filter framework shared by the Direct3D back ends (see filter_hardware.h).
#include "library/filter/filter_hardware.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "library/core/handle_manager.h"
#include "library/core/log.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/shadow_map.h"

namespace ZeRad {

CHANNELMIX_CHOICE GraphFilter_ChooseChannelMix(int s[4], int pma) {
  CHANNELMIX_CHOICE choice;
  auto all = [&](int lo, int hi) { return std::all_of(s, s + 4, [&](int v) { return v >= lo && v <= hi; }); };
  if (std::any_of(s, s + 4, [](int v) { return v >= 8; })) return choice;
  if (all(0, 3) || all(4, 7)) {
    if (s[0] >= 4) {
      choice.exchange = true;
      for (int i = 0; i < 4; ++i) s[i] -= 4;
    }
    choice.kind = ChannelMixShader::Precompiled;
    choice.number = pma + 2 * (s[3] + 4 * (s[2] + 4 * (s[1] + 4 * s[0])));
  } else if (s[0] == s[1] && s[1] == s[2] && s[0] != 3 && s[0] != 7) {
    if (s[0] >= 4) {
      choice.exchange = true;
      s[0] -= 4;
      s[1] -= 4;
      s[2] -= 4;
      s[3] += 4;
    }
    choice.kind = ChannelMixShader::Formed;
    choice.number = kFilterSlotRGBAMixFormed + pma + 2 * (s[3] + 4 * s[0]);
  } else if ((s[0] == 0 && s[1] == 1 && s[2] == 2) || (s[0] == 4 && s[1] == 5 && s[2] == 6)) {
    if (s[0] == 4) {
      choice.exchange = true;
      s[0] = 0;
      s[1] = 1;
      s[2] = 2;
      s[3] += 4;
    }
    choice.kind = ChannelMixShader::Formed;
    choice.number = 78 + pma + 2 * s[3];
  }
  return choice;
}

namespace {

const GRAPHFILTER_BACKEND* g_backends[3] = {};

// Work graphs by (kind 0..3, width exponent, height exponent, index).
constexpr int kWorkKinds = 4;
constexpr int kWorkExponents = 18;
int32_t g_workGraphs[kWorkKinds][kWorkExponents][kWorkExponents][2];
const bool g_workGraphsReady = [] {
  std::fill_n(&g_workGraphs[0][0][0][0], kWorkKinds * kWorkExponents * kWorkExponents * 2, -1);
  return true;
}();

// The filter names of slots 0..49 (Direct3D 11's HSB names; Direct3D 9's follow).
const char* const kFilterNames[50] = {
    "Gauss_08Pixel_PS.pso", "Gauss_16Pixel_PS.pso", "Gauss_32Pixel_PS.pso",
    "BrightClipLess.pso", "BrightClipLess_PMA.pso", "BrightClipFillLess.pso",
    "BrightClipFillLess_PMA.pso", "BrightClipGreater.pso", "BrightClipGreater_PMA.pso",
    "BrightClipFillGreater.pso", "BrightClipFillGreater_PMA.pso",
    "BrightnessScale.pso", "BrightnessScale_PMA.pso",
    "DownScaleX2.pso", "DownScaleX4.pso", "DownScaleX8.pso",
    "Hsb_HSB_BASE.pso", "Hsb_HSB_BASE_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso",
    nullptr, nullptr,
    "Mono.pso", "Invert.pso", "Invert_PMA.pso", "Level.pso", "Level_PMA.pso", nullptr, nullptr,
    "TwoColor.pso", "TwoColor_PMA.pso",
    "GradientMap.pso", "GradientMap_PMA.pso", "GradientMapRev.pso", "GradientMapRev_PMA.pso",
    "Replacement.pso", "Replacement_PMA.pso", "PremultipliedAlpha.pso", "InterpolatedAlpha.pso",
    "Y2uv2ToRgb.pso", "Y2uv1ToRgb.pso", "Y2uv2ToRgb_RRA.pso", "Y2uv1ToRgb_RRA.pso",
    "Bicubic.pso", "Lanczos3.pso", "SSAO.pso", "SSAO_Blur.pso", "SSAO_MIX.pso", nullptr,
    "FloatColorScale.pso",
};
const char* const kHsbNamesD3D9[6] = {
    "Hsb_RGB_TO_HSB.pso", "Hsb_RGB_TO_HSB_PMA.pso", "Hsb_HSB_TO_RGB.pso",
    "Hsb_HSB_TO_RGB_PMA.pso", "Hsb_HSB_HLOCK.pso", "Hsb_HSB_HLOCK_PMA.pso",
};
// Blend types 0..16; 17..33 add "_PMA". The RGBA mix (1) has no function shader.
const char* const kBlendNames[17] = {
    "BasBF_Normal", nullptr, "BasBF_Multiple", "BasBF_Difference", "BasBF_Add", "BasBF_Screen",
    "BasBF_Overlay", "BasBF_Dodge", "BasBF_Burn", "BasBF_Darken", "BasBF_Lighten",
    "BasBF_SoftLight", "BasBF_HardLight", "BasBF_Exclusion", "BasBF_Normal_AlphaCh",
    "BasBF_Add_AlphaCh", "BasBF_Multiple_AOnly",
};
// The RGBA mix names formed from the channel letters, kept so that a slot's name outlives the
// call that formed it.
std::string g_blendNames[34];
std::string g_formedNames[40];

struct TargetFormat {
  bool isGraph;
  GRAPHINFO* graph;
  int floatFlag;
  int channelBits;
};

// The format of a filter source or destination: a Graph by its format descriptor, a ShadowMap
// float with 16-bit channels, the screen ordinary 32-bit. False for anything else.
bool ResolveTarget(int handle, TargetFormat* out) {
  *out = TargetFormat{false, nullptr, 0, 32};
  if (handle == kBackScreen) return true;
  if (GRAPHINFO* g = Graphics_Image_GetGraphInfo(handle); g != nullptr && g->source != nullptr) {
    const GRAPHFORMAT_DESC& f = g->source->format;
    out->isGraph = true;
    out->graph = g;
    out->floatFlag = f.floatChannels != 0 ? 1 : 0;
    out->channelBits = f.channelBits != 0 ? f.channelBits : 32;
    if (out->floatFlag && f.channelBits == 0) out->channelBits = 16;
    return true;
  }
  if (Graphics_ShadowMap_GetInfo(handle) != nullptr) {
    out->floatFlag = 1;
    out->channelBits = 16;
    return true;
  }
  return false;
}

// Whether a pass may draw straight into this graph: a drawable graph that is its texture's one
// piece, at (0, 0), so that graph and texture coordinates agree.
bool DrawableInPlace(const GRAPHINFO* g) {
  const GRAPHSOURCE* s = g->source;
  if (!s->format.drawable) return false;
  if (s->format.hardwareTexture && (s->pieceCount != 1 || g->useX != 0 || g->useY != 0))
    return false;
  return true;
}

bool NeedsAssembly(const GRAPHINFO* g) {
  const GRAPHSOURCE* s = g->source;
  if (!s->format.hardwareTexture || s->pieceCount < 1) return false;
  return s->pieceCount > 1 || s->pieces[0].x != g->useX || s->pieces[0].y != g->useY ||
         g->useX != 0 || g->useY != 0;
}

}  // namespace

void GraphFilter_RegisterBackend(int selector, const GRAPHFILTER_BACKEND* backend) {
  if (selector >= 0 && selector < 3) g_backends[selector] = backend;
}

const GRAPHFILTER_BACKEND* GraphFilter_ActiveBackend() {
  const int s = Graphics_BackendSelector;
  const GRAPHFILTER_BACKEND* b = s >= 0 && s < 3 ? g_backends[s] : nullptr;
  if (b == nullptr) return nullptr;
  if (b->usable != nullptr) return b->usable() != 0 ? b : nullptr;
  return GraphSystem.ProgrammableShaders == 1 ? b : nullptr;
}

const char* GraphFilter_ShaderFileName(int slot, int selector) {
  if (slot < 0) return nullptr;
  if (slot < 50) {
    if (selector == kGraphicsBackendD3D9) {
      if (slot >= kFilterSlotHsb && slot < kFilterSlotHsb + 6) return kHsbNamesD3D9[slot - kFilterSlotHsb];
      if (slot >= kFilterSlotSsao) return nullptr;
    }
    return kFilterNames[slot];
  }
  if (slot < kFilterSlotRGBAMixBase) {
    const int type = slot - kFilterSlotBlend;
    const char* base = kBlendNames[type % 17];
    if (base == nullptr) return nullptr;
    std::string& name = g_blendNames[type];
    if (name.empty()) name = std::string(base) + (type >= 17 ? "_PMA" : "") + ".pso";
    return name.c_str();
  }
  if (slot < kFilterSlotRGBAMixFormed) return slot == kFilterSlotRGBAMixBase ? "RGBAMix_Base.pso" : "RGBAMix_Base_PMA.pso";
  if (slot < kFilterSlotRGBAMixPrecompiled) {
    // 78 + PMA + 2 x A holds the R, G, B = 0, 1, 2 names (A 4..7: slots 86..93), and
    // 86 + PMA + 2 x (A + 4 x R) the equal-colour names (R 0..2, A 4..7: slots 94..117).
    const int n = slot - kFilterSlotRGBAMixFormed;
    const int pma = n & 1;
    const int m = n >> 1;
    const int a = m & 3;
    static const char kLetters[] = "RGBA";
    if (m >= 4 && (m >> 2) - 1 > 2) return nullptr;
    std::string& name = g_formedNames[n];
    if (name.empty()) {
      char buffer[40];
      const char r = m < 4 ? 'R' : kLetters[(m >> 2) - 1];
      const char g = m < 4 ? 'G' : r, b = m < 4 ? 'B' : r;
      std::snprintf(buffer, sizeof buffer, "RGBAMix_S%cS%cS%cB%c%s.pso", r, g, b, kLetters[a],
                    pma ? "_PMA" : "");
      name = buffer;
    }
    return name.c_str();
  }
  return nullptr;
}

void GraphFilter_LogShaderFailure(const char16_t* prefix, const char* fileName) {
  std::u16string text = prefix;
  if (fileName != nullptr) {
    text += u' ';
    for (const char* p = fileName; *p != '\0'; ++p) text += static_cast<char16_t>(static_cast<unsigned char>(*p));
  }
  text += u'\n';
  AppendLogUtf16(text.c_str());
}

int GraphFilter_SlotShader(int slot, const char* fileName, GraphFilterCreateShaderFn create) {
  if (slot < 0 || slot >= kFilterShaderTableSize) return -1;
  int32_t* table = GraphFilter_ShaderTable();
  if (table[slot] >= 0) return table[slot];
  const int shader = fileName != nullptr && create != nullptr ? create(fileName, 1) : -1;
  if (shader < 0) {
    GraphFilter_LogShaderFailure(u"フィルター用シェーダーの作成に失敗しました", fileName);
    return -1;
  }
  table[slot] = shader;
  Handle_SetDeleteNotify(shader, &table[slot]);
  return shader;
}

int GraphFilter_WorkSizeExponent(int size) {
  int e = 0;
  while (e < 31 && (1 << e) < size) ++e;
  return e;
}

int GraphFilter_WorkGraph(int kind, int floatFlag, int channelBits, int width, int height,
                          int index) {
  (void)g_workGraphsReady;
  const int we = GraphFilter_WorkSizeExponent(width), he = GraphFilter_WorkSizeExponent(height);
  const int w = we < 31 ? 1 << we : 0, h = he < 31 ? 1 << he : 0;
  if (kind < 0 || kind >= kWorkKinds || index < 0 || index > 1 || we >= kWorkExponents ||
      he >= kWorkExponents) {
    AppendLogFormatUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d\n", w, h);
    return -1;
  }
  int32_t& slot = g_workGraphs[kind][we][he][index];
  if (slot >= 0 && Graphics_Image_GetGraphInfo(slot) != nullptr) return slot;
  GRAPHCREATE_PARAM p{};
  Graphics_Image_InitDrawableCreateParam(&p, 32, 1);
  // A drawable graph takes its float format and channels from the drawable fields.
  p.drawableFloat = floatFlag ? 1 : 0;
  if (floatFlag && channelBits != 0) {
    p.drawableChannelCount = 4;
    p.channelBits = channelBits;
  }
  const int graph = Graphics_Image_MakeGraphWithParam(&p, w, h, 0);
  if (graph < 0) {
    slot = -1;
    AppendLogFormatUtf16(u"作業用描画可能テクスチャの作成に失敗しました Size:%dx%d\n", w, h);
    return -1;
  }
  slot = graph;
  Handle_SetDeleteNotify(graph, &slot);
  return graph;
}

RECT GraphFilter_PassOutputRect(const GRAPHFILTER_REQUEST* r) {
  const int d = r->divisor > 0 ? r->divisor : 1;
  return RECT{r->destX, r->destY, r->destX + (r->x2 - r->x1) / d, r->destY + (r->y2 - r->y1) / d};
}

RECT GraphFilter_PassSourceRect(const GRAPHFILTER_REQUEST* r) {
  if (r->passIndex == 0) return RECT{r->x1, r->y1, r->x2, r->y2};
  return RECT{r->destX, r->destY, r->destX + (r->x2 - r->x1), r->destY + (r->y2 - r->y1)};
}

int GraphFilter_BeginPassShared(GRAPHFILTER_REQUEST* r, int* input, int* output,
                                const GRAPHFILTER_PASS_SETUP& setup) {
  TargetFormat source{}, dest{};
  if (!ResolveTarget(r->source, &source)) return -1;
  if (!ResolveTarget(r->destination, &dest)) return -1;
  bool unusable = false, ping = false, assemble = false;
  // A shadow map filtered in place takes the work textures as a graph does, so that no pass
  // reads the texture it writes.
  const bool shadowSource = !source.isGraph && r->source != kBackScreen;
  if (source.isGraph || shadowSource) {
    if (r->destination != kBackScreen) {
      const bool itself = r->destination == r->source &&
                          (!setup.sourceIsDestinationNeedsWorkFlag || r->workFlag != 0);
      // A destination that is not one whole texture at (0, 0) is written through a work texture
      // and the final copy, which places the rectangle by graph coordinates.
      unusable = itself || (dest.isGraph && !DrawableInPlace(dest.graph));
    }
    ping = r->workFlag != 0 && (r->passIndex % 2) == (r->passCount % 2);
    assemble = source.isGraph && r->passIndex == 0 && NeedsAssembly(source.graph);
  }
  const int outputIndex = ping ? 0 : 1;
  const int assemblyIndex = ping ? 1 : 0;
  if (ping || unusable) {
    int w = 0, h = 0;
    if (assemble) {
      w = source.graph->width;
      h = source.graph->height;
    } else if (GetGraphTextureDimensions(*input, &w, &h) != 0) {
      return -1;
    }
    // The output must also hold the rectangle the pass writes at the destination position.
    const RECT out = GraphFilter_PassOutputRect(r);
    w = std::max<int>(w, out.right);
    h = std::max<int>(h, out.bottom);
    *output = setup.workTexture(dest.floatFlag, dest.channelBits, w, h, outputIndex);
    if (*output < 0) return -1;
  } else {
    *output = r->destination;
  }
  if (assemble) {
    const int work = setup.workTexture(source.floatFlag, source.channelBits, source.graph->width,
                                       source.graph->height, assemblyIndex);
    if (work < 0) return -1;
    for (int i = 0; i < source.graph->source->pieceCount; ++i)
      if (setup.copyPiece(source.graph, i, work) != 0) return -1;
    *input = work;
  }
  return 0;
}

int GraphFilter_FinishShared(GRAPHFILTER_REQUEST* r, int lastOutput, int result) {
  if (result < 0 || lastOutput < 0) return 0;
  // A last pass that wrote the destination leaves nothing to copy (not even in place: the
  // rectangle would be copied onto itself).
  if (lastOutput == r->destination) return 0;
  const RECT out = GraphFilter_PassOutputRect(r);
  Graphics_Image_CopyRectBetweenGraphs(lastOutput, 0, 0, out.left, out.top, out.right, out.bottom,
                                       out.left, out.top, r->destination);
  return 0;
}

}  // namespace ZeRad
