// The Direct3D 11 hardware filters (see d3d11_filter.h): per type the shader slot, the constants
// written into the filter constant buffer and the draw, on the shared pass set-up.
#include "library/d3d11/d3d11_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/core/log.h"
#include "library/d3d11/d3d11_constant_buffer.h"
#include "library/d3d11/d3d11_device.h"
#include "library/d3d11/d3d11_resources.h"
#include "library/d3d11/d3d11_shader.h"
#include "library/d3d11/d3d11_state_cache.h"
#include "library/d3d11/d3d11_texture.h"
#include "library/d3d11/d3d11_window_target.h"
#include "library/d3d11/dxapi_d3d11.h"
#include "library/files/archive_open.h"
#include "library/filter/filter_hardware.h"
#include "library/graphics/camera.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/shader.h"
#include "library/graphics/shadow_map.h"
#include "library/image/color_pack.h"

namespace ZeRad {

// The 64 hemisphere sample vectors of the occlusion pass (x, y, z >= 0, w = 1): vector i is
// 0.1 + 0.9 (i / 64)^2 long, so the samples crowd near the pixel and thin out towards the radius.
const float GraphFilter_D3D11_SsaoSamples[64][4] = {
    {-0.0791f, 0.0577f, 0.0203f, 1.0f}, {-0.0159f, 0.0146f, 0.0979f, 1.0f}, {0.0024f, -0.0278f, 0.0969f, 1.0f},
    {0.0202f, 0.0264f, 0.0964f, 1.0f}, {-0.0375f, -0.0066f, 0.0962f, 1.0f}, {0.0361f, -0.0230f, 0.0964f, 1.0f},
    {-0.0123f, 0.0458f, 0.0970f, 1.0f}, {-0.0240f, -0.0462f, 0.0978f, 1.0f}, {0.0534f, 0.0195f, 0.0989f, 1.0f},
    {-0.0571f, 0.0236f, 0.1003f, 1.0f}, {0.0284f, -0.0606f, 0.1020f, 1.0f}, {0.0217f, 0.0691f, 0.1038f, 1.0f},
    {-0.0676f, -0.0392f, 0.1059f, 1.0f}, {0.0823f, -0.0181f, 0.1082f, 1.0f}, {-0.0522f, 0.0742f, 0.1107f, 1.0f},
    {-0.0125f, -0.0967f, 0.1132f, 1.0f}, {0.0801f, 0.0675f, 0.1160f, 1.0f}, {-0.1122f, 0.0046f, 0.1188f, 1.0f},
    {0.0853f, -0.0849f, 0.1217f, 1.0f}, {-0.0060f, 0.1287f, 0.1247f, 1.0f}, {-0.0883f, -0.1058f, 0.1277f, 1.0f},
    {0.1459f, 0.0196f, 0.1308f, 1.0f}, {-0.1289f, 0.0897f, 0.1338f, 1.0f}, {0.0367f, -0.1633f, 0.1368f, 1.0f},
    {0.0886f, 0.1547f, 0.1398f, 1.0f}, {-0.1806f, -0.0576f, 0.1428f, 1.0f}, {0.1828f, -0.0845f, 0.1456f, 1.0f},
    {-0.0825f, 0.1972f, 0.1484f, 1.0f}, {-0.0767f, -0.2132f, 0.1510f, 1.0f}, {0.2123f, 0.1116f, 0.1535f, 1.0f},
    {-0.2453f, 0.0647f, 0.1559f, 1.0f}, {0.1450f, -0.2255f, 0.1580f, 1.0f}, {0.0045f, 0.3246f, 0.0154f, 1.0f},
    {-0.2358f, -0.1826f, 0.1617f, 1.0f}, {0.3131f, -0.0259f, 0.1632f, 1.0f}, {-0.2245f, 0.2426f, 0.1644f, 1.0f},
    {0.0017f, -0.3474f, 0.1653f, 1.0f}, {0.2451f, 0.2702f, 0.1660f, 1.0f}, {-0.3811f, -0.0353f, 0.1663f, 1.0f},
    {0.3195f, -0.2425f, 0.1662f, 1.0f}, {-0.0752f, 0.4132f, 0.1658f, 1.0f}, {-0.2340f, -0.3719f, 0.1650f, 1.0f},
    {0.4429f, 0.1214f, 0.1638f, 1.0f}, {-0.4267f, 0.2190f, 0.1622f, 1.0f}, {0.1740f, -0.4692f, 0.1601f, 1.0f},
    {0.1967f, 0.4832f, 0.1575f, 1.0f}, {-0.4911f, -0.2327f, 0.1545f, 1.0f}, {0.5405f, -0.1666f, 0.1509f, 1.0f},
    {-0.2974f, 0.5075f, 0.1468f, 1.0f}, {-0.1283f, -0.5976f, 0.1422f, 1.0f}, {0.5174f, 0.3676f, 0.1370f, 1.0f},
    {-0.6535f, 0.0814f, 0.1312f, 1.0f}, {0.4426f, -0.5200f, 0.1247f, 1.0f}, {0.0258f, 0.7070f, 0.1177f, 1.0f},
    {-0.5142f, -0.5217f, 0.1100f, 1.0f}, {0.7569f, 0.0387f, 0.1016f, 1.0f}, {-0.6041f, 0.4991f, 0.0925f, 1.0f},
    {0.1119f, -0.8019f, 0.0827f, 1.0f}, {0.4741f, 0.6886f, 0.0721f, 1.0f}, {-0.8408f, -0.1935f, 0.0608f, 1.0f},
    {0.7741f, -0.4386f, 0.0487f, 1.0f}, {-0.2829f, 0.8722f, 0.0358f, 1.0f}, {-0.3919f, -0.8592f, 0.0221f, 1.0f},
    {-0.2304f, 0.9245f, 0.1928f, 1.0f},
};

namespace {

// A texture a pass reads or writes, with where the graph starts inside it.
struct PassTexture {
  // After a successful resolve the views may still be null, so a caller that draws into the result
  // has to check target first. The depth members stay null unless the handle is a graph with a
  // depth texture.
  ID3D11Texture2D* texture = nullptr;
  ID3D11ShaderResourceView* view = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  ID3D11Texture2D* depthTexture = nullptr;
  ID3D11ShaderResourceView* depthView = nullptr;
  // Set for graphs and left null for shadow maps and the screen. DrawRects looks here to find out
  // whether the output has a multisample texture to resolve.
  GRAPHTEX_D3D11* piece = nullptr;
  int x = 0, y = 0;        // the graph's top-left inside the texture
  int width = 0, height = 0;  // the graph's size
};

// Turns a handle into the texture and views a pass needs. The shadow map lookup comes first and
// the graph lookup second. Every check stands before the first write to *out, so a false return
// leaves the caller's structure as it was.
bool ResolveGraph(int handle, PassTexture* out) {
  if (SHADOWMAPHANDLEDATA* map = Graphics_ShadowMap_GetInfo(handle); map != nullptr) {
    // The textures are created before the objects are read, because s is dereferenced below
    // without a test of its own. The origin keeps its default of (0, 0), since a shadow map starts
    // at the corner of its texture.
    if (Graphics_D3D11_ShadowMap_CreateTextures(map, 0) != 0) return false;
    const D3D11SHADOWMAP* s = Graphics_D3D11_ShadowMapObjects(map);
    out->texture = s->texture;
    out->view = s->view;
    out->target = s->target;
    out->width = map->width;
    out->height = map->height;
    return true;
  }
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(handle);
  if (g == nullptr || g->source == nullptr || !g->source->format.hardwareTexture || g->source->pieceCount < 1)
    return false;
  // A pass works on the first piece alone. CopyPiece exists to gather a graph that is spread over
  // several textures into one work graph.
  const GRAPHTEXPIECE& piece = g->source->pieces[0];
  GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&piece);
  if (t == nullptr || t->texture == nullptr) return false;
  out->texture = t->texture;
  out->view = t->view;
  // Views are stored by face and then by mip level, so entry 0 is face 0 at level 0. A graph
  // without target views still resolves, as a source that cannot be drawn into.
  out->target = t->targetViews != nullptr ? t->targetViews[0] : nullptr;
  out->depthTexture = t->depthTexture;
  out->depthView = t->depthView;
  out->piece = t;
  // The graph's place is given in the coordinates of its whole source, the piece's likewise, and
  // the difference is the place inside the texture. A sub-graph with useX 64 in a piece that
  // starts at 0 begins 64 pixels in.
  out->x = g->useX - piece.x;
  out->y = g->useY - piece.y;
  out->width = g->width;
  out->height = g->height;
  return true;
}

// Fills in the texture and the target and nothing else. The view stays null, so this result serves
// as an output, not as a source, and the zero origin leaves the output rectangle unshifted.
bool ResolveScreen(PassTexture* out) {
  const D3D11SUBBACKBUFFER& sub = Graphics_D3D11_SubBackBuffer;
  if (sub.texture != nullptr) {
    out->texture = sub.texture;
    out->target = sub.rtv;
    return true;
  }
  D3D11WINDOWTARGET* main = Graphics_D3D11_MainTarget();
  if (main == nullptr || main->backBuffer == nullptr) return false;
  out->texture = main->backBuffer;
  out->target = main->backBufferRTV;
  return true;
}

// Null until the constant buffers exist. Constants() and UploadFilterConstants() dereference it
// unchecked, so a filter has to pass Ready() before it calls either of them.
D3D11CONSTBUFFER* FilterBuffer() { return Graphics_D3D11_ConstantBuffers.pixelFilter; }

// The filter constants c0, c1, ... as floats; Upload sends them.
float* Constants() { return reinterpret_cast<float*>(FilterBuffer()->image); }
// Constants() hands out the raw CPU image, so a write through it marks nothing. The dirty flag is
// therefore raised here, just before the upload. Write the constants first, then call this, then
// draw.
void UploadFilterConstants() {
  FilterBuffer()->dirty = 1;
  Graphics_D3D11_ConstantBuffer_Upload(FilterBuffer());
}
bool Ready() { return DxApi_IsD3D11DeviceCreated() != 0 && FilterBuffer() != nullptr; }

// Takes the shader of a slot from the shared filter code, giving it this backend's file name and
// its creation function. The callers treat a negative result as failure and return before they
// draw.
int SlotShader(int slot) {
  return GraphFilter_SlotShader(slot, GraphFilter_ShaderFileName(slot, kGraphicsBackendD3D11),
                                GraphFilter_D3D11_CreateShader);
}

ID3D11PixelShader* PixelShaderOf(int shader) {
  SHADERHANDLEDATA* s = Graphics_Shader_GetInfo(shader);
  if (s == nullptr || s->backend == nullptr) return nullptr;
  return static_cast<ID3D11PixelShader*>(s->backend->objects[0]);
}

// Moves a rectangle from graph coordinates to texture coordinates. The size stays the same because
// both edges move by the same amount.
RECT Offset(RECT r, int x, int y) { return RECT{r.left + x, r.top + y, r.right + x, r.bottom + y}; }

// The draw of one pass with its rectangles given: source rectangle in graph coordinates of the
// pass source, output rectangle in those of the pass output.
int DrawRects(int shader, GRAPHFILTER_REQUEST* r, int bilinear, const RECT& sourceRect, const RECT& outputRect,
              int secondGraph, int depthView, const float* vertices, int thirdGraph, int wrap) {
  if (!Ready()) return -1;
  PassTexture source, output, second, third;
  if (!ResolveGraph(r->source, &source)) return -1;
  // The back screen is no graph handle, so it is tested for before ResolveGraph sees the
  // destination. For a graph or shadow map a missing render-target view ends the pass.
  if (r->destination == kBackScreen) {
    if (!ResolveScreen(&output)) return -1;
  } else if (!ResolveGraph(r->destination, &output) || output.target == nullptr) {
    return -1;
  }
  ID3D11PixelShader* ps = PixelShaderOf(shader);
  if (ps == nullptr) return -1;
  RECT secondRect{};
  const RECT* secondRectPtr = nullptr;
  ID3D11ShaderResourceView* secondView = nullptr;
  ID3D11Texture2D* secondTexture = nullptr;
  // A blend takes its second picture from the request, and the secondGraph argument is then
  // ignored. The argument counts only for the other filters, where a negative value means no
  // second texture.
  if (r->blendFlag) {
    if (!ResolveGraph(r->secondGraph, &second)) return -1;
    // The second picture's rectangle is the whole graph, an explicit rectangle, or a corner with
    // the size of the source rectangle. In the last case x1 = 10, x2 = 110 and secondX = 5 give 5
    // to 105.
    if (r->secondPosFlag == 0) {
      secondRect = RECT{0, 0, second.width, second.height};
    } else if (r->secondEndFlag != 0) {
      secondRect = RECT{r->secondX, r->secondY, r->secondEndX, r->secondEndY};
    } else {
      secondRect = RECT{r->secondX, r->secondY, r->secondX + (r->x2 - r->x1), r->secondY + (r->y2 - r->y1)};
    }
    secondRect = Offset(secondRect, second.x, second.y);
    secondRectPtr = &secondRect;
    secondView = second.view;
    secondTexture = second.texture;
  } else if (secondGraph >= 0) {
    if (!ResolveGraph(secondGraph, &second)) return -1;
    // A depth read needs a graph that has both a depth texture and a view for reading it. No
    // rectangle is set here, so secondRectPtr stays null for the transfer.
    if (depthView) {
      if (second.depthTexture == nullptr || second.depthView == nullptr) return -1;
      secondView = second.depthView;
      secondTexture = second.depthTexture;
    } else {
      secondRect = Offset(RECT{0, 0, second.width, second.height}, second.x, second.y);
      secondRectPtr = &secondRect;
      secondView = second.view;
      secondTexture = second.texture;
    }
  }
  // With a negative handle the third texture and view stay null. Its rectangle is not passed on,
  // so the shader gets the texture as it is, with wrap as the last argument of the transfer.
  if (thirdGraph >= 0 && !ResolveGraph(thirdGraph, &third)) return -1;
  // The filter buffer is bound to pixel shader slot 3 again for each draw, so a pass does not
  // depend on what was bound there before it.
  D3D11CONSTBUFFER* const constants[1] = {FilterBuffer()};
  Graphics_D3D11_ConstantBuffer_SetPS(3, 1, constants);
  const RECT from = Offset(sourceRect, source.x, source.y);
  const RECT to = Offset(outputRect, output.x, output.y);
  const int result = Graphics_D3D11_SimpleTransfer(
      source.texture, source.view, &from, output.texture, output.target, &to, bilinear, r->outputBlendMode == 1,
      nullptr, ps, secondTexture, secondView, secondRectPtr, vertices, third.texture, third.view, wrap);
  // The plain texture is what later passes read, so a multisampled output is resolved into it
  // after a successful draw. Subresource 0 matches the view chosen in ResolveGraph, and the format
  // comes from the texture itself because PassTexture does not carry one.
  if (result == 0 && output.piece != nullptr && output.piece->multisampleTexture != nullptr) {
    D3D11_TEXTURE2D_DESC desc{};
    DxApi_ID3D11Texture2D_GetDesc(output.texture, &desc);
    Graphics_D3D11_Texture_ResolveMultisample(output.piece, 0, desc.Format);
  }
  return result;
}

// Gives the size of the texture, which can be larger than the graph in it. Sampling offsets are
// fractions of the texture, so this is the size to divide by. Zero and negative sizes are refused,
// which keeps those divisions defined.
int TextureSize(int graph, float* w, float* h) {
  int tw = 0, th = 0;
  if (GetGraphTextureDimensions(graph, &tw, &th) != 0 || tw <= 0 || th <= 0) return -1;
  *w = static_cast<float>(tw);
  *h = static_cast<float>(th);
  return 0;
}

// A plain draw: point sampling, divisor 1, nothing else bound.
int PlainPass(int slot, GRAPHFILTER_REQUEST* r) {
  if (!Ready()) return -1;
  const int shader = SlotShader(slot);
  if (shader < 0) return -1;
  // The upload happens here, so a filter that uses PlainPass writes its constants before the call
  // and does not upload them itself.
  UploadFilterConstants();
  return GraphFilter_D3D11_DrawPass(shader, r, 0, 1, -1, 0, nullptr, -1, 0);
}

// ---- the pass hooks ----

int Begin(GRAPHFILTER_REQUEST* r, const GRAPHFILTER_PARAM*) {
  r->passCount = -1;
  // The blend flag is tested before the type because a blend request numbers its types separately,
  // as an offset from kFilterSlotBlend. The same number could otherwise be taken for one of the
  // filters below.
  if (r->blendFlag) {
    r->passCount = 1;
    r->workFlag = 0;
  } else if (r->type == kFilterGauss) {
    r->passCount = 2;
    r->workFlag = 1;
  } else if (r->type == kFilterSSAO) {
    r->passCount = 3;
    r->workFlag = 1;
  } else {
    r->passCount = 1;
    r->workFlag = 0;
  }
  // A result that lands somewhere other than its source position asks for a work graph even with a
  // single pass, for example when x1 is 0 and destX is 32.
  if (r->x1 != r->destX || r->y1 != r->destY) r->workFlag = 1;
  return 0;
}

// Fits the work texture function to the signature that the shared pass code expects. The unnamed
// argument is dropped.
int WorkTexture(int floatFlag, int, int width, int height, int index) {
  return GraphFilter_D3D11_GetWorkTexture(floatFlag, width, height, index);
}

// A texture piece of the source graph into the work graph at its place in the graph, unfiltered.
int CopyPiece(const GRAPHINFO* g, int index, int workGraph) {
  const GRAPHTEXPIECE& piece = g->source->pieces[index];
  GRAPHTEX_D3D11* t = Graphics_D3D11_PieceTexture(&piece);
  PassTexture work;
  if (t == nullptr || !ResolveGraph(workGraph, &work) || work.target == nullptr) return -1;
  // The piece's rectangle in graph coordinates, clipped to the graph.
  const int left = std::max(0, piece.x - g->useX), top = std::max(0, piece.y - g->useY);
  // With useX = 100, a graph 300 wide and pieces 256 wide, the piece at 0 covers 0 to min(300,
  // 156) = 156 and the piece at 256 covers 156 to min(300, 412) = 300.
  const int right = std::min(g->width, piece.x - g->useX + piece.usedWidth);
  const int bottom = std::min(g->height, piece.y - g->useY + piece.usedHeight);
  // A piece that lies wholly outside a sub-graph adds nothing to it. That counts as success, so
  // the remaining pieces can still be copied.
  if (left >= right || top >= bottom) return 0;
  // The way back from graph to texture coordinates undoes the shift above. For the second piece of
  // that example, 156 to 300 in the graph becomes 0 to 144 in the texture.
  const RECT from{left + g->useX - piece.x, top + g->useY - piece.y, right + g->useX - piece.x,
                  bottom + g->useY - piece.y};
  const RECT to{left, top, right, bottom};
  return Graphics_D3D11_SimpleTransfer(t->texture, t->view, &from, work.texture, work.target, &to, 0, 0, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

// The shared pass code reaches Direct3D 11 through these two functions: one supplies the work
// graphs, the other fills one from the pieces of a split source.
const GRAPHFILTER_PASS_SETUP kPassSetup{WorkTexture, CopyPiece, 0};

int BeginPass(GRAPHFILTER_REQUEST* r, int* input, int* output) {
  return GraphFilter_BeginPassShared(r, input, output, kPassSetup);
}

int End() { return 0; }

// The final copy: into a shadow map with a plain transfer (the graphs' copy takes graphs only).
int Finish(GRAPHFILTER_REQUEST* r, int lastOutput, int result) {
  // Only a successful result that still sits in another graph needs the copy. Failures and
  // destinations that are not shadow maps go on to the shared ending below.
  if (result >= 0 && lastOutput >= 0 && lastOutput != r->destination &&
      Graphics_ShadowMap_GetInfo(r->destination) != nullptr) {
    PassTexture from, to;
    if (!ResolveGraph(lastOutput, &from) || !ResolveGraph(r->destination, &to) || to.target == nullptr) return 0;
    // One rectangle serves both sides, so the picture keeps its position on the way from the work
    // graph into the shadow map.
    const RECT out = GraphFilter_PassOutputRect(r);
    Graphics_D3D11_SimpleTransfer(from.texture, from.view, &out, to.texture, to.target, &out, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    return 0;
  }
  return GraphFilter_FinishShared(r, lastOutput, result);
}

// ---- the types ----

int BlendBasic(GRAPHFILTER_REQUEST* r, int) {
  if (!Ready()) return -1;
  // Each blend type has its own shader, in the slots that follow kFilterSlotBlend in the order of
  // the type numbers.
  const int shader = SlotShader(kFilterSlotBlend + r->type);
  if (shader < 0) return -1;
  // The ratio fills the four components of c0, so the shader can multiply a whole colour by it.
  std::fill_n(Constants(), 4, r->blendRatio);
  UploadFilterConstants();
  return GraphFilter_D3D11_DrawPass(shader, r, r->samplingFlag, 1, -1, 0, nullptr, -1, 0);
}

// The precompiled channel mix of a number, made from the filter code package.
int PrecompiledMix(int number) {
  int32_t* table = GraphFilter_ShaderTable();
  // A reference into the shared table rather than a copy: the new handle is stored through it, and
  // its address is registered below for the notice of the shader's deletion.
  int32_t& slot = table[kFilterSlotRGBAMixPrecompiled + number];
  if (slot >= 0) return slot;
  const D3D11SHADERCODE& code = Graphics_D3D11_ShaderPackages.filter[number];
  // An empty entry in the code package returns -1 without a log line, whereas a shader that fails
  // to be created is logged.
  if (code.code == nullptr) return -1;
  const int shader = Graphics_Shader_CreateHandle(kShaderKindPixel, code.code, static_cast<int>(code.size), 0, 0,
                                                  nullptr);
  if (shader < 0) {
    GraphFilter_LogShaderFailure(u"RGBAMixS フィルター用シェーダーの作成に失敗しました", nullptr);
    return -1;
  }
  slot = shader;
  // The table outlives the shader, so the slot is tied to the handle's deletion. Without that the
  // cache test above could go on returning a handle that no longer exists.
  Handle_SetDeleteNotify(shader, &slot);
  return shader;
}

// A formed channel-mix name's shader.
int FormedMix(int slot) {
  int32_t* table = GraphFilter_ShaderTable();
  if (table[slot] >= 0) return table[slot];
  const char* name = GraphFilter_ShaderFileName(slot, kGraphicsBackendD3D11);
  // A slot with no file name ends in the same logged failure as a shader that cannot be made. The
  // slot then keeps its negative value, so the next call tries again.
  const int shader = name != nullptr ? GraphFilter_D3D11_CreateShader(name, 1) : -1;
  if (shader < 0) {
    GraphFilter_LogShaderFailure(u"RGBAMixS フィルター用シェーダーの作成に失敗しました", name);
    return -1;
  }
  table[slot] = shader;
  Handle_SetDeleteNotify(shader, &table[slot]);
  return shader;
}

int BlendRGBAMix(GRAPHFILTER_REQUEST* r, int red, int green, int blue, int alpha, int pma) {
  if (!Ready()) return -1;
  // The shared code chooses among the three shader sources and works out the four selectors. The
  // function passed last does the Direct3D 11 part, and a negative shader is turned away there
  // before any constant is written.
  return GraphFilter_DrawChannelMix(r, red, green, blue, alpha, pma, PrecompiledMix, FormedMix, SlotShader,
                                    [&](int shader, const int* s) {
                                      if (shader < 0) return -1;
                                      float* c = Constants();
                                      // The half keeps a selector away from the edge between two
                                      // whole numbers: 2 is sent as 2.5, and cutting off the
                                      // fraction gives 2 even after a small rounding error.
                                      for (int i = 0; i < 4; ++i) c[i] = static_cast<float>(s[i]) + 0.5f;
                                      UploadFilterConstants();
                                      return GraphFilter_D3D11_DrawPass(shader, r, r->samplingFlag, 1, -1, 0,
                                                                        nullptr, -1, 0);
                                    });
}

// Four explicit corners of the W x H output at (0, 0) with the resampling taps (base
// coordinates 0..1 over the whole source texture; z as given).
void ResampleCorners(float* v, int width, int height, float z, float w, float h, bool bicubic) {
  // The corners run top left, top right, bottom left, bottom right. The four arrays must keep the
  // same order, since one index picks the position and the base coordinates together.
  const float xs[4] = {0.0f, static_cast<float>(width), 0.0f, static_cast<float>(width)};
  const float ys[4] = {0.0f, 0.0f, static_cast<float>(height), static_cast<float>(height)};
  const float us[4] = {0.0f, 1.0f, 0.0f, 1.0f}, vs[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    float* p = v + i * 21;
    // A vertex has 21 floats: four for the position, one left at zero, and eight coordinate pairs
    // from index 5. Lanczos writes six pairs, so clearing the vertex first gives the last two a
    // defined value.
    std::fill_n(p, 21, 0.0f);
    p[0] = xs[i];
    p[1] = ys[i];
    p[2] = z;
    p[3] = 1.0f;
    float* pairs = p + 5;
    if (bicubic) {
      // Eight taps cover two columns of four rows, 1.5 and 0.5 texels to the left of the base.
      // Resample puts a step of two texels in c[2], and that step carries these columns to +0.5
      // and +1.5, which completes a 4 x 4 block.
      const float d[4] = {-1.5f, -0.5f, 0.5f, 1.5f};
      for (int k = 0; k < 4; ++k) {
        pairs[2 * k] = us[i] - 1.5f / w;
        pairs[2 * k + 1] = vs[i] + d[k] / h;
        pairs[2 * (4 + k)] = us[i] - 0.5f / w;
        pairs[2 * (4 + k) + 1] = vs[i] + d[k] / h;
      }
    } else {
      // Six rows of one column, half a texel to the left of the base. The step for this filter is
      // one texel, so neighbouring columns are reached one at a time.
      const float d[6] = {-2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f};
      for (int k = 0; k < 6; ++k) {
        pairs[2 * k] = us[i] - 0.5f / w;
        pairs[2 * k + 1] = vs[i] + d[k] / h;
      }
    }
  }
}

int Resample(GRAPHFILTER_REQUEST* r, int width, int height, bool bicubic) {
  if (!Ready() || width <= 0 || height <= 0) return -1;
  const int shader = SlotShader(bicubic ? kFilterSlotBicubic : kFilterSlotLanczos3);
  float w = 0, h = 0;
  // The sizes are read only once the shader exists, and both must succeed before the divisions by
  // w and h below.
  if (shader < 0 || TextureSize(r->source, &w, &h) != 0) return -1;
  float* c = Constants();
  c[0] = w;
  c[1] = h;
  // The step between the tap columns as a fraction of the texture width. It belongs to the layout
  // that ResampleCorners writes, two columns for bicubic and one for Lanczos, so the two have to
  // be changed together.
  c[2] = (bicubic ? 2.0f : 1.0f) / w;
  c[3] = 0.0f;
  UploadFilterConstants();
  float vertices[4 * 21];
  ResampleCorners(vertices, width, height, bicubic ? 0.2f : 0.0f, w, h, bicubic);
  return GraphFilter_D3D11_DrawPass(shader, r, 0, 1, -1, 0, vertices, -1, 0);
}

int Bicubic(GRAPHFILTER_REQUEST* r, int width, int height) { return Resample(r, width, height, true); }
int Lanczos3(GRAPHFILTER_REQUEST* r, int width, int height) { return Resample(r, width, height, false); }

int BrightClip(GRAPHFILTER_REQUEST* r, int comparison, float threshold, int fillFlag, const FLOAT4COLOR* fill,
               int pma) {
  if (!Ready()) return -1;
  float* c = Constants();
  std::fill_n(c, 4, threshold);
  c[4] = kLumR;
  c[5] = kLumG;
  c[6] = kLumB;
  c[7] = 0.0f;
  // Without a fill colour c[8] to c[11] keep their earlier contents, so a caller that sets
  // fillFlag to 1 has to pass one.
  if (fill != nullptr) PutColor(c + 8, *fill);
  // Eight neighbouring slots hold the variants. Comparison 5 with a fill and pma 1 lands on 4 + 2
  // + 1 = 7, the last of them. The sum relies on pma being 0 or 1.
  return PlainPass(kFilterSlotBrightClip + 4 * (comparison == 5 ? 1 : 0) + 2 * (fillFlag == 1 ? 1 : 0) + pma, r);
}

int BrightnessScale(GRAPHFILTER_REQUEST* r, int low, int high, int pma) {
  if (!Ready()) return -1;
  float* c = Constants();
  c[0] = static_cast<float>(low) / 255.0f;
  // The range between low and high is stretched to full scale. With 64 and 192 the constants are
  // 0.251 and 255 / 128 = 1.99. The two limits must differ, because their difference is the
  // divisor.
  c[1] = 255.0f / static_cast<float>(high - low);
  c[2] = c[3] = 0.0f;
  return PlainPass(kFilterSlotBrightnessScale + pma, r);
}

int DownScale(GRAPHFILTER_REQUEST* r, int divisor) {
  if (!Ready() || (Graphics_Image_GetGraphInfo(r->source) == nullptr)) return -1;
  // A divisor other than 8 or 4 is handled as 2, so the shader, the taps and the output size below
  // agree on one factor.
  const int factor = divisor == 8 ? 8 : (divisor == 4 ? 4 : 2);
  const int shader = SlotShader(kFilterSlotDownScale + (factor == 2 ? 0 : (factor == 4 ? 1 : 2)));
  float w = 0, h = 0;
  if (shader < 0 || TextureSize(r->source, &w, &h) != 0) return -1;
  float* c = Constants();
  int n = 0;
  // One tap is enough for half size: the centre of an output pixel falls on the corner shared by
  // four texels, and the bilinear read averages them.
  if (factor == 2) {
    c[n++] = 0.0f;
    c[n++] = 0.0f;
  } else {
    // The taps stand two texels apart and each bilinear read averages a 2 x 2 block. Factor 4 uses
    // offsets -1 and 1, so 4 taps cover 16 texels. Factor 8 uses -3, -1, 1 and 3, so 16 taps cover
    // 64.
    const int reach = factor == 4 ? 1 : 3;
    for (int y = -reach; y <= reach; y += 2)
      for (int x = -reach; x <= reach; x += 2) {
        c[n++] = static_cast<float>(x) / w;
        c[n++] = static_cast<float>(y) / h;
      }
  }
  UploadFilterConstants();
  return GraphFilter_D3D11_DrawPass(shader, r, 1, factor, -1, 0, nullptr, -1, 0);
}

int FloatColorScale(GRAPHFILTER_REQUEST* r, const float scale[8]) {
  if (!Ready()) return -1;
  std::copy(scale, scale + 8, Constants());
  return PlainPass(kFilterSlotFloatColorScale, r);
}

int Gauss(GRAPHFILTER_REQUEST* r, int width, float, const float* weights) {
  if (!Ready()) return -1;
  if (Graphics_Image_GetGraphInfo(r->source) == nullptr && Graphics_ShadowMap_GetInfo(r->source) == nullptr)
    return -1;
  // Three shaders cover widths up to 8, up to 16 and beyond. The constants have the same layout
  // for the three of them.
  const int shader = SlotShader(kFilterSlotGauss + (width <= 8 ? 0 : (width <= 16 ? 1 : 2)));
  float w = 0, h = 0;
  if (shader < 0 || TextureSize(r->source, &w, &h) != 0) return -1;
  float* c = Constants();
  std::copy(weights, weights + 16, c);
  const bool horizontal = r->passIndex == 0;
  for (int k = 0; k < 16; ++k) {
    // Tap 0 reads the pixel itself and the others read between two texels: k = 1 gives 1.5,
    // halfway between texels 1 and 2, and k = 15 gives 29.5. The bilinear read averages each pair,
    // so 16 taps reach 30 texels out.
    const float distance = k == 0 ? 0.0f : static_cast<float>(2 * k) - 0.5f;
    c[16 + 2 * k] = horizontal ? distance / w : 0.0f;
    c[17 + 2 * k] = horizontal ? 0.0f : distance / h;
  }
  UploadFilterConstants();
  const int result = GraphFilter_D3D11_DrawPass(shader, r, 1, 1, -1, 0, nullptr, -1, 0);
  // The extra row is needed after the horizontal pass alone, as preparation for the vertical one.
  if (result != 0 || !horizontal) return result;
  // The vertical pass reads below the rectangle: the rows from its bottom to the bottom of the
  // output texture take the blurred last row, so the column blur finds the edge repeated there.
  // The last row is drawn through the row blur rather than copied as it is: an unblurred row
  // there would be mixed into the bottom rows and leave them apart from the software blur.
  float ow = 0, oh = 0;
  if (r->destination == kBackScreen || TextureSize(r->destination, &ow, &oh) != 0) return result;
  const RECT out = GraphFilter_PassOutputRect(r);
  // An output that already reaches the bottom of its texture has no rows below it to fill.
  if (static_cast<float>(out.bottom) >= oh) return result;
  PassTexture source;
  if (!ResolveGraph(r->source, &source)) return result;
  // The corners carry the last source row's centre as a constant v, so no row above or below
  // leaks into it through the bilinear reads.
  const float v = (static_cast<float>(r->y2 + source.y) - 0.5f) / h;
  const float u0 = static_cast<float>(r->x1 + source.x) / w, u1 = static_cast<float>(r->x2 + source.x) / w;
  // The zero fill matters: depth, the fifth float and the unused coordinate pairs are not written
  // in the loop below.
  float vertices[4 * 21] = {};
  const float xs[4] = {static_cast<float>(out.left), static_cast<float>(out.right), static_cast<float>(out.left),
                       static_cast<float>(out.right)};
  const float ys[4] = {static_cast<float>(out.bottom), static_cast<float>(out.bottom), oh, oh};
  const float us[4] = {u0, u1, u0, u1};
  for (int i = 0; i < 4; ++i) {
    float* p = vertices + i * 21;
    p[0] = xs[i];
    p[1] = ys[i];
    p[3] = 1.0f;
    p[5] = us[i];
    p[6] = v;
  }
  // The result of this extra draw is ignored on purpose of the return value below, which reports
  // the main pass: the picture itself is already drawn at this point.
  GraphFilter_D3D11_DrawPass(shader, r, 1, 1, -1, 0, vertices, -1, 0);
  return result;
}

int GradientMap(GRAPHFILTER_REQUEST* r, int gradientGraph, int reverse, int pma) {
  if (!Ready()) return -1;
  // Four neighbouring slots: reverse adds 2 and pma adds 1, so a reversed map with pma 1 uses the
  // fourth.
  const int shader = SlotShader(kFilterSlotGradientMap + 2 * (reverse != 0 ? 1 : 0) + pma);
  if (shader < 0) return -1;
  PutLuminance(Constants());
  UploadFilterConstants();
  return GraphFilter_D3D11_DrawPass(shader, r, 0, 1, gradientGraph, 0, nullptr, -1, 0);
}

int Hsb(GRAPHFILTER_REQUEST* r, int kind, float hue, float saturation, float brightness, int pma) {
  if (!Ready()) return -1;
  float* c = Constants();
  c[0] = hue;
  // Raising the saturation is made five times as strong while lowering it is passed on unchanged:
  // 0.5 becomes 2.5 and -0.5 stays -0.5.
  c[1] = saturation > 0.0f ? saturation * 5.0f : saturation;
  c[2] = brightness;
  c[3] = 0.0f;
  std::fill_n(c + 4, 4, 0.5f);
  std::fill_n(c + 8, 4, 1.0f);
  // Type 1 sets the hue; every other type turns it, as type 0 does: the software filter reads
  // them so, and the slot of type 2 and beyond would hold no shader.
  return PlainPass(kFilterSlotHsb + 2 * (kind == 1 ? 1 : 0) + pma, r);
}

// The filters without parameters write no constants and leave the readiness check to PlainPass. A
// filter that calls Constants() first cannot do that and checks for itself.
int InterpolatedAlpha(GRAPHFILTER_REQUEST* r) { return PlainPass(kFilterSlotInterpolatedAlpha, r); }
int Invert(GRAPHFILTER_REQUEST* r, int pma) { return PlainPass(kFilterSlotInvert + pma, r); }
int PremultipliedAlpha(GRAPHFILTER_REQUEST* r) { return PlainPass(kFilterSlotPremultipliedAlpha, r); }

int Level(GRAPHFILTER_REQUEST* r, float inLow, float inHigh, float, float outLow, float outHigh, int pma) {
  if (!Ready()) return -1;
  const int shader = SlotShader(kFilterSlotLevel + pma);
  if (shader < 0) return -1;
  float* c = Constants();
  c[0] = inLow;
  // The input range is sent as a factor, which saves the shader a division per pixel. inHigh and
  // inLow must therefore differ.
  c[1] = 1.0f / (inHigh - inLow);
  c[2] = outLow;
  c[3] = outHigh;
  UploadFilterConstants();
  // This entry of the shader table holds a graph handle, not a shader. The graph is bound as the
  // second texture, and the unnamed parameter of this function is not used here.
  return GraphFilter_D3D11_DrawPass(shader, r, 1, 1, GraphFilter_ShaderTable()[kFilterSlotLevelLookupGraph], 0,
                                    nullptr, -1, 0);
}

int Mono(GRAPHFILTER_REQUEST* r, float cb, float cr) {
  if (!Ready()) return -1;
  float* c = Constants();
  PutLuminance(c);
  // The usual YCbCr to RGB factors, worked out once here because cb and cr are the same for the
  // whole picture. With cb = 0 and cr = 0.1 the offsets are 0.140 for red, -0.071 for green and 0
  // for blue.
  c[4] = cr * 1.402f;
  c[5] = -(cb * 0.34414f) - cr * 0.71414f;
  c[6] = cb * 1.772f;
  c[7] = 0.0f;
  return PlainPass(kFilterSlotMono, r);
}

int Replacement(GRAPHFILTER_REQUEST* r, uint32_t target, uint32_t color, int pma) {
  if (!Ready()) return -1;
  PutPacked(Constants(), target);
  PutPacked(Constants() + 4, color);
  return PlainPass(kFilterSlotReplacement + pma, r);
}

int TwoColor(GRAPHFILTER_REQUEST* r, float threshold, const FLOAT4COLOR* low, const FLOAT4COLOR* high, int pma) {
  if (!Ready()) return -1;
  float* c = Constants();
  PutLuminance(c);
  // The threshold shares c0 with the luminance weights and is written after them, so that it
  // stands whatever PutLuminance leaves in the fourth component. A threshold of 128 becomes 0.502.
  c[3] = threshold / 255.0f;
  PutColor(c + 4, *low);
  PutColor(c + 8, *high);
  return PlainPass(kFilterSlotTwoColor + pma, r);
}

int YuvToRgb(GRAPHFILTER_REQUEST* r, int uvGraph) {
  if (!Ready()) return -1;
  const bool rightAlpha = r->type == kFilterYUVToRGBRRA || r->type == kFilterYUVToRGBRRAWithUV;
  // The slot adds 2 for the alpha in the right half and 1 for a separate UV graph, which makes
  // four shaders in a row.
  const int shader = SlotShader(kFilterSlotYuvToRgb + 2 * (rightAlpha ? 1 : 0) + (uvGraph >= 0 ? 1 : 0));
  if (shader < 0) return -1;
  int sw = 0, sh = 0;
  float tw = 0, th = 0;
  if (GetGraphDimensions(r->source, &sw, &sh) != 0 || TextureSize(r->source, &tw, &th) != 0) return -1;
  float* c = Constants();
  // The part of the texture that the graph fills. A graph 640 wide in a texture 1024 wide gives
  // 0.625, and half of that, 0.3125, is the distance to its right half.
  const float sx = static_cast<float>(sw) / tw, sy = static_cast<float>(sh) / th;
  if (uvGraph >= 0) {
    int uw = 0, uh = 0;
    float utw = 0, uth = 0;
    if (GetGraphDimensions(uvGraph, &uw, &uh) != 0 || TextureSize(uvGraph, &utw, &uth) != 0) return -1;
    const float ux = static_cast<float>(uw) / utw, uy = static_cast<float>(uh) / uth;
    // Converts a coordinate of the source texture to one of the UV texture. If the source fills
    // 0.625 of its width and the UV graph fills its own completely, the factor is 1.6, and the
    // right edge at 0.625 maps to 1.0.
    c[0] = ux / sx;
    c[1] = uy / sy;
    c[2] = sx * 0.5f;
    c[3] = ux * 0.5f;
    UploadFilterConstants();
  } else if (rightAlpha) {
    c[0] = c[1] = c[3] = 0.0f;
    c[2] = sx * 0.5f;
    UploadFilterConstants();
  }
  // A negative uvGraph binds no second texture. With neither a UV graph nor right-half alpha,
  // nothing has been written or uploaded above.
  return GraphFilter_D3D11_DrawPass(shader, r, 0, 1, uvGraph, 0, nullptr, -1, 0);
}

// Copies 64 vectors of four floats, 256 in all. Ssao starts them at index 40, so the buffer image
// must hold at least 296 floats.
void PutSsaoSamples(float* c) { std::memcpy(c, GraphFilter_D3D11_SsaoSamples, sizeof GraphFilter_D3D11_SsaoSamples); }

// Each group of four floats takes one column of the matrix, so a row vector is transformed with
// four dot products. The element m[3][0] ends up in c[3].
void PutMatrixColumns(float* c, const MATRIX4& m) {
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) c[col * 4 + row] = m.m[row][col];
}

int Ssao(GRAPHFILTER_REQUEST* r, int graph, float p0, float p1, float p2, float p3, int color, float intensity,
         int) {
  if (!Ready()) return -1;
  const int pass = r->passIndex;
  // The three shaders stand in neighbouring slots, and the clamp keeps an unexpected pass index
  // inside them.
  const int shader = SlotShader(kFilterSlotSsao + std::clamp(pass, 0, 2));
  if (shader < 0) return -1;
  float* c = Constants();
  float w = 0, h = 0;
  if (TextureSize(r->source, &w, &h) != 0) return -1;
  if (pass == 0) {
    c[0] = p0;
    c[1] = p1;
    c[2] = p2;
    c[3] = p3;
    // The near and far planes and the projection come from the camera as it is now, so it has to
    // be set as it was when the depth buffer was drawn.
    c[4] = static_cast<float>(Camera.nearZ);
    c[5] = static_cast<float>(Camera.farZ);
    c[6] = w;
    c[7] = h;
    PutMatrixColumns(c + 8, Camera.projectionF);
    MATRIX4 inverse{};
    // A projection without an inverse stops the filter before anything is uploaded or drawn.
    if (InvertMatrix(&inverse, &Camera.projectionF) != 0) return -1;
    PutMatrixColumns(c + 24, inverse);
    PutSsaoSamples(c + 40);
    UploadFilterConstants();
    // The second texture is the depth of the graph, and the noise graph goes in as the third. Wrap
    // is on for this draw, unlike the other passes, so the noise can repeat across the picture.
    return GraphFilter_D3D11_DrawPass(shader, r, 0, 1, graph, 1, nullptr, Graphics_Image_GetSsaoNoiseGraph(), 1);
  }
  if (pass == 1) {
    c[0] = 0.1f;
    c[1] = c[2] = c[3] = 0.0f;
    c[4] = w;
    c[5] = h;
    c[6] = c[7] = 0.0f;
    UploadFilterConstants();
    return GraphFilter_D3D11_DrawPass(shader, r, 0, 1, graph, 1, nullptr, -1, 0);
  }
  int red = 0, green = 0, blue = 0;
  UnpackScreenColor(static_cast<uint32_t>(color), &red, &green, &blue);
  c[0] = static_cast<float>(red) / 255.0f;
  c[1] = static_cast<float>(green) / 255.0f;
  c[2] = static_cast<float>(blue) / 255.0f;
  c[3] = 0.0f;
  c[4] = intensity;
  UploadFilterConstants();
  // The last pass reads the colour of the graph, not its depth, as the occlusion is now combined
  // with the picture.
  return GraphFilter_D3D11_DrawPass(shader, r, 0, 1, graph, 0, nullptr, -1, 0);
}

// The entries are matched by position. Some share a signature, such as Bicubic and Lanczos3, so
// swapping them would still compile and would run the wrong filter.
const GRAPHFILTER_BACKEND kBackend = {
    Begin, BeginPass, End, Finish,
    BlendBasic, BlendRGBAMix, Bicubic, BrightClip, BrightnessScale, DownScale, FloatColorScale, Gauss,
    GradientMap, Hsb, InterpolatedAlpha, Invert, Lanczos3, Level, Mono, PremultipliedAlpha, Replacement,
    Ssao, TwoColor, YuvToRgb,
};

}  // namespace

// The table has static lifetime, so the address handed over here stays valid while the program
// runs.
void GraphFilter_D3D11_Register() { GraphFilter_RegisterBackend(kGraphicsBackendD3D11, &kBackend); }

int GraphFilter_D3D11_CreateShader(const char* fileName, int kind) {
  ARCHIVE_STATE* archive = Graphics_D3D11_FilterArchive();
  if (archive == nullptr || fileName == nullptr) return -1;
  int offset = 0, size = 0;
  if (Archive_GetFileInfo(archive, archive->CodePage, fileName, &offset, &size) != 0) return -1;
  const auto* image = static_cast<const uint8_t*>(Archive_GetFileImage(archive));
  if (image == nullptr) return -1;
  // The shader code is passed as a pointer into the archive's file image, at the offset the lookup
  // found, without an extraction step here.
  return Graphics_Shader_CreateHandle(kind, image + offset, size, 0, 0, nullptr);
}

int GraphFilter_D3D11_GetWorkTexture(int floatFlag, int width, int height, int index) {
  return GraphFilter_WorkGraph(floatFlag ? 1 : 0, floatFlag, 0, width, height, index);
}

int GraphFilter_D3D11_DrawPass(int shader, GRAPHFILTER_REQUEST* r, int bilinear, int divisor, int secondGraph,
                               int depthView, const float* vertices, int thirdGraph, int wrap) {
  RECT out = GraphFilter_PassOutputRect(r);
  // The output rectangle is recomputed when the draw shrinks by another factor than the request
  // says. A source of 640 x 480 with divisor 4 gives 160 x 120, and a remainder is dropped, so 101
  // halved is 50. Zero or less keeps the request's rectangle.
  if (divisor > 0 && divisor != r->divisor) {
    out.right = out.left + (r->x2 - r->x1) / divisor;
    out.bottom = out.top + (r->y2 - r->y1) / divisor;
  }
  return DrawRects(shader, r, bilinear, GraphFilter_PassSourceRect(r), out, secondGraph, depthView, vertices,
                   thirdGraph, wrap);
}

}  // namespace ZeRad
