// Graph records: the handle type, lookups, sub-graphs, draw pieces, deletion and the queries.
#include "library/graphics/graph_handle.h"

#include <algorithm>
#include <cstring>

#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_reload.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"
#include "library/graphics/shadow_map.h"
#include "library/image/image_ops.h"

namespace ZeRad {

namespace {

// Cached handles of the two graphs made on demand. The getters reuse a value only when it is above
// 0, so the -1 left by a failed creation or by a deletion makes the next request build the graph
// again.
int g_whiteGraph = -1;
int g_ssaoNoiseGraph = -1;

// The noise of the SSAO filter, three channels per texel.
constexpr float kSsaoNoise[16] = {-0.5724f, 0.1976f, 0.5751f,  -0.5183f, -0.2672f, 0.3734f,
                                  0.57f,    0.1688f, -0.4005f, -0.7278f, -0.8991f, -0.2344f,
                                  -0.2822f, 0.2226f, 0.4695f,  0.7438f};

// Passed to Handle_RegisterType as the first record callback; it leaves the record alone and
// reports 0.
int ReturnZero(HANDLEHEAD*) { return 0; }

// The size of a ShadowMap handle, which the size queries answer like a graph's.
bool ShadowMapSize(int handle, int* width, int* height) {
  // Negative values go first: -1 has all its bits set, so masking out a type field from it would
  // mean nothing.
  if (handle < 0 || ((handle & kHandleTypeMask) >> kHandleTypeShift) != HANDLETYPE_SHADOWMAP)
    return false;
  const SHADOWMAPHANDLEDATA* map = Graphics_ShadowMap_GetInfo(handle);
  // On failure width and height are left unwritten, so callers must test the result before reading
  // them.
  if (map == nullptr) return false;
  *width = map->width;
  *height = map->height;
  return true;
}

// Makes an internal graph of an image with fixed create settings, once: the handle is cached,
// and the cache becomes -1 when the graph goes, so the next request makes it again.
int MakeInternalGraph(int* cache, const BASEIMAGE* image, const GRAPHCREATE_PARAM& create) {
  GRAPHLOAD_PARAM p;
  Graphics_Image_InitLoadParam(&p);
  p.create = create;
  // Runs synchronously (both async arguments are 0), which is why the callers can free their image
  // as soon as this returns.
  const int graph =
      Graphics_Image_CreateGraphFromBaseImageWithParam(&p, 0, -1, image, nullptr, 1, 0, 0, 0);
  *cache = graph;
  if (graph == -1) return -1;
  Handle_SetDeleteNotify(graph, cache);
  // The flag is what Graphics_Image_DeleteInternalGraphs looks for. DeleteAllGraphs does not test
  // it, so that call can take these graphs too and the cache then falls back to -1.
  SetGraphInternalFlag(graph, 1);
  return graph;
}

// Rounds every edge of a rectangle up to a multiple of 4.
void RoundUpTo4(RECT* r) {
  // Adding 3 before the truncating division rounds up: 5 becomes 8 / 4 * 4 = 8, while 8 becomes 11
  // / 4 * 4 = 8.
  r->left = (r->left + 3) / 4 * 4;
  r->top = (r->top + 3) / 4 * 4;
  r->right = (r->right + 3) / 4 * 4;
  r->bottom = (r->bottom + 3) / 4 * 4;
}

// Intersects (x, y, width, height) with the piece rectangle at (px, py) of (pw, ph); texRect
// gets the result relative to (tx, ty) inside the texture, imageRect relative to (x, y) plus
// the offset.
int ClipToPiece(int px, int py, int pw, int ph, int tx, int ty, const POINT* offset, int width,
                int height, int x, int y, RECT* texRect, RECT* imageRect, int blockFlag) {
  // The edges are 64-bit so that x + width cannot overflow. Example: x 200, width 100 against a
  // piece at px 256, pw 256 with tx 0 and no offset gives left 256 and right 300, hence 0 to 44 in
  // texRect and 56 to 100 in imageRect.
  const int64_t left = std::max<int64_t>(x, px), top = std::max<int64_t>(y, py);
  const int64_t right = std::min<int64_t>(int64_t{x} + width, int64_t{px} + pw);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + height, int64_t{py} + ph);
  // Rectangles that only touch count as empty. Neither output is written then, so the caller must
  // skip the piece on -1.
  if (left >= right || top >= bottom) return -1;
  const int ox = offset != nullptr ? offset->x : 0, oy = offset != nullptr ? offset->y : 0;
  if (texRect != nullptr) {
    *texRect = RECT{static_cast<LONG>(left - px + tx), static_cast<LONG>(top - py + ty),
                    static_cast<LONG>(right - px + tx), static_cast<LONG>(bottom - py + ty)};
    // Rounding comes after the shift into texture coordinates, so it is the final texture edges
    // that land on multiples of 4, not the edges in the graph.
    if (blockFlag) RoundUpTo4(texRect);
  }
  if (imageRect != nullptr) {
    *imageRect = RECT{static_cast<LONG>(left - x + ox), static_cast<LONG>(top - y + oy),
                      static_cast<LONG>(right - x + ox), static_cast<LONG>(bottom - y + oy)};
    if (blockFlag) RoundUpTo4(imageRect);
  }
  return 0;
}

}  // namespace

// The size given here covers only the inline draw pieces; Graphics_Image_BuildDrawPieces enlarges
// a single record when its graph needs more.
int Graphics_Image_RegisterHandleType() {
  return Handle_RegisterType(HANDLETYPE_GRAPH, sizeof(GRAPHINFO), kGraphHandleMax, ReturnZero,
                             Graphics_Image_DeleteGraphRecord, Graphics_Image_DumpGraphRecord,
                             u"Graph");
}

int Graphics_Image_UnregisterHandleType() { return Handle_UnregisterType(HANDLETYPE_GRAPH); }

// Checks the type bits before the table lookup, so handles of other types give null. With noWait 0
// the lookup goes through the waiting call; code that is itself setting the graph up passes 1,
// since waiting for its own load could not end.
GRAPHINFO* Graphics_Image_GetGraphInfo(int graph, int noWait) {
  if (graph < 0 || ((graph & kHandleTypeMask) >> kHandleTypeShift) != HANDLETYPE_GRAPH)
    return nullptr;
  HANDLEHEAD* head = noWait ? Handle_GetRecord(graph) : Handle_GetRecordWait(graph);
  return reinterpret_cast<GRAPHINFO*>(head);
}

int Graphics_Image_IsValidGraph(int graph) {
  return Graphics_Image_GetGraphInfo(graph) != nullptr ? 1 : 0;
}

// Delete callback of the handle type. It first detaches the graph from the draw targets, blend
// image and depth buffer while its pixels still exist, then gives up its share of the source, and
// last drops the reload information and tells the owner through deletedFlag.
int Graphics_Image_DeleteGraphRecord(HANDLEHEAD* record) {
  auto* g = reinterpret_cast<GRAPHINFO*>(record);
  const int handle = record->handle;
  // At least one slot is checked, so the main draw target is found even when RenderTargetCount is
  // 0.
  const int slots = GraphSystem.RenderTargetCount > 0 ? GraphSystem.RenderTargetCount : 1;
  for (int i = 0; i < slots && i < kRenderTargetSlots; ++i) {
    if (DrawSettings.DrawTarget[i] != handle) continue;
    if (i == 0) {
      // Slot 0 must have a target, so it falls back to the front screen; the extra slots can
      // simply be emptied with -1.
      SetDrawTarget(kDrawTargetFrontScreen);
    } else if (GraphSystem.HardwareActive) {
      DrawSettings.DrawTarget[i] = -1;
      DrawSettings.DrawTargetSurface[i] = 0;
      DrawSettings.DrawTargetMipLevel[i] = 0;
      Graphics_Platform_ResetRenderTargets();
      Graphics_Platform_SetRenderTarget(i, -1, 0, 0, -1, 0);  // the graph going needs no resolve
    }
  }
  // A blend image that goes is dropped from the draw settings: the software blend would read
  // freed pixels. A hardware back end is told too, before the texture goes: it would blend the
  // next draws with the texture it still holds, freed or (for a sub-graph) its parent's.
  if (DrawSettings.BlendImageGraph == handle) {
    DrawSettings.BlendImageGraph = -1;
    Graphics_SoftBlend = nullptr;
    if (GraphSystem.HardwareActive) Graphics_Platform_SetBlendImage(nullptr, 0, 0, 0);
  }
  // A depth buffer lent by the graph goes with it; the target takes its own back.
  if (DrawSettings.DepthBufferGraph == handle) {
    DrawSettings.DepthBufferGraph = -1;
    if (GraphSystem.HardwareActive) Graphics_Screen_ApplyDepthBuffer();
  }
  // The source is null when creation failed early, for example when CreateSubGraph releases a
  // handle whose rectangle was refused.
  if (g->source != nullptr) {
    GRAPHSOURCE* src = g->source;
    // The view belongs to this graph alone and goes before the image it looks into, which may be
    // freed just below.
    if (src->format.software) MemImg_Release(&g->soft);
    // Graphics_Image_LinkSubGraph adds one user per sub-graph, so a parent can be deleted first
    // and its pixels stay until the last graph using them goes. The movie handle belongs to the
    // source and is released at that same point.
    if (--src->userCount <= 0) {
      if (src->movie != -1) ReleaseHandleTail(src->movie);
      if (src->format.hardwareTexture) {
        Graphics_Platform_ReleaseSourceTextures(src);
      } else {
        MemImg_Release(&src->image);
      }
      MemFree(src);
    }
    g->source = nullptr;
  }
  Graphics_Image_DropReloadInfo(g);
  // The int is the caller's, so it must stay valid for as long as the graph exists or until
  // SetGraphDeletedFlag replaces it.
  if (g->deletedFlag != nullptr) *g->deletedFlag = 1;
  return 0;
}

void Graphics_Image_DumpGraphRecord(HANDLEHEAD* record) {
  const auto* g = reinterpret_cast<GRAPHINFO*>(record);
  const char16_t* file = g->reload != nullptr && g->reload->fileName != nullptr ? g->reload->fileName
                                                                           : u"None";
  AppendLogFormatUtf16(u"Handle:0x%08x Size:%dx%d UsePos:%d,%d File:%s\n", record->handle,
                       g->width, g->height, g->useX, g->useY, file);
}

// Filter for Handle_ReleaseAll: 1 spares the record. keep holds even at shutdown, whereas
// notDeletable stops counting once GraphSystem.Terminating is set.
int Graphics_Image_KeepOnDeleteAll(HANDLEHEAD* record) {
  const auto* g = reinterpret_cast<GRAPHINFO*>(record);
  if (g->keep) return 1;
  return g->notDeletable && !GraphSystem.Terminating ? 1 : 0;
}

// Tries the two screen constants, then a graph, then a shadow map. Either output may be null, and
// on -1 neither is written.
int GetGraphDimensions(int graph, int* width, int* height) {
  int w, h;
  if (graph == kDrawTargetBackScreen || graph == kDrawTargetFrontScreen) {
    w = Screen.width;
    h = Screen.height;
  } else if (GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph); g != nullptr) {
    w = g->width;
    h = g->height;
  } else if (!ShadowMapSize(graph, &w, &h)) {
    return -1;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

// Gives the texture size of the first piece only, which can exceed the graph because of padding. A
// sub-graph answers with the texture of the source it shares; a software graph answers with its
// own size.
int GetGraphTextureDimensions(int graph, int* width, int* height) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  int w = 0, h = 0;
  if (g == nullptr || g->source == nullptr) {
    if (!ShadowMapSize(graph, &w, &h)) return -1;
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return 0;
  }
  w = g->width;
  h = g->height;
  if (g->source->format.hardwareTexture && g->source->pieceCount > 0) {
    w = g->source->pieces[0].textureWidth;
    h = g->source->pieces[0].textureHeight;
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return 0;
}

int GetGraphHandleCount() {
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_GRAPH);
  return type != nullptr ? type->count : 0;
}

int ReleaseHandle(int handle) { return Handle_Release(handle); }
int ReleaseHandleTail(int handle) { return Handle_Release(handle); }

// Graphs go first, filtered by Graphics_Image_KeepOnDeleteAll; shadow maps go without a filter,
// and only if their type is registered. The returned value is that of the shadow map step.
int DeleteAllGraphs() {
  Handle_ReleaseAll(HANDLETYPE_GRAPH, Graphics_Image_KeepOnDeleteAll);
  const int result = Handle_GetType(HANDLETYPE_SHADOWMAP) != nullptr
                         ? Handle_ReleaseAll(HANDLETYPE_SHADOWMAP, nullptr)
                         : 0;
  Graphics_Platform_ReleaseUploadPools();
  return result;
}

// Stored inverted: a nonzero flag, meaning deletable, sets NotDeletable to 0.
int SetCreateGraphDeletableFlag(int flag) {
  GraphCreate.NotDeletable = flag ? 0 : 1;
  return 0;
}

int GetCreateGraphDeletableFlag() { return GraphCreate.NotDeletable ? 0 : 1; }

// Looks the graph up without waiting, unlike SetGraphDeletedFlag.
int SetGraphInternalFlag(int graph, int flag) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, 1);
  if (g == nullptr) return -1;
  g->internal = flag ? 1 : 0;
  return 0;
}

int SetGraphDeletedFlag(int graph, int* flag) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr) return -1;
  g->deletedFlag = flag;
  // Starts at 0 so that a later 1 can only come from the deletion.
  if (flag != nullptr) *flag = 0;
  return 0;
}

int Graphics_Image_DeleteInternalGraphs() {
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_GRAPH);
  if (type == nullptr) return 0;
  // The index bounds are read again on each pass because the releases in the loop can change them.
  for (int i = type->lowestIndex; i <= type->highestIndex && i < type->maxCount; ++i) {
    HANDLEHEAD* head = type->table[i];
    if (head == nullptr) continue;
    auto* g = reinterpret_cast<GRAPHINFO*>(head);
    if (g->source != nullptr && g->internal) Handle_Release(head->handle);
  }
  return 0;
}

// Clamps the rectangle in place, so the caller must link with the changed values. On a source 100
// wide, x 80 with width 50 becomes width 20; a start outside the source is refused instead of
// clamped.
int Graphics_Image_SetupSubGraph(int sourceGraph, int* x, int* y, int* width, int* height,
                                 int noWait) {
  GRAPHINFO* s = Graphics_Image_GetGraphInfo(sourceGraph, noWait);
  if (s == nullptr || s->source == nullptr) return -1;
  if (*x < 0 || *y < 0 || *x >= s->width || *y >= s->height) return -1;
  // A negative size has no pixels to view: the software view refuses it too.
  if (*width < 0 || *height < 0) return -1;
  // The sum is 64-bit so that a huge width is cut down instead of overflowing past the test.
  if (*x + static_cast<int64_t>(*width) > s->width) *width = s->width - *x;
  if (*y + static_cast<int64_t>(*height) > s->height) *height = s->height - *y;
  return 0;
}

// Expects a rectangle already passed by Graphics_Image_SetupSubGraph, which also checks that the
// source graph has a source; here it is used untested.
int Graphics_Image_LinkSubGraph(int graph, int sourceGraph, int x, int y, int width, int height,
                                int noWait) {
  GRAPHINFO* s = Graphics_Image_GetGraphInfo(sourceGraph, noWait);
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, 1);
  if (s == nullptr || g == nullptr) return -1;
  g->source = s->source;
  // This count is balanced by Graphics_Image_DeleteGraphRecord, so releasing the handle is enough
  // to undo the link.
  ++g->source->userCount;
  Graphics_Image_AttachReloadInfo(g, s->reload);
  g->loadX = x + s->loadX;
  g->loadY = y + s->loadY;
  g->loadXf = static_cast<float>(g->loadX);
  g->loadYf = static_cast<float>(g->loadY);
  // Offsets add up, so positions are relative to the shared source and not to the parent: a
  // sub-graph at 10 of a sub-graph at 20 gets useX 30.
  g->useX = x + s->useX;
  g->useY = y + s->useY;
  g->useXf = static_cast<float>(g->useX);
  g->useYf = static_cast<float>(g->useY);
  g->width = width;
  g->height = height;
  g->widthf = static_cast<float>(width);
  g->heightf = static_cast<float>(height);
  g->keep = s->keep;
  g->notDeletable = s->notDeletable;
  return 0;
}

// Derives what drawing needs from useX, useY, width and height, so it must run after those are set
// and again whenever they change. Software graphs get a view into the source image; hardware
// graphs get one draw piece, with its quad, per overlapped texture piece.
int Graphics_Image_BuildDrawPieces(int graph) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, 1);
  if (g == nullptr || g->source == nullptr) return -1;
  GRAPHSOURCE* src = g->source;
  if (src->format.software) {
    // Releasing an earlier view first lets this run more than once on the same graph.
    if (MemImg_IsValid(&g->soft)) MemImg_Release(&g->soft);
    g->soft = MEMIMG{};
    MemImg_MakeView(&g->soft, &src->image, g->useX, g->useY, g->width, g->height);
    return MemImg_IsValid(&g->soft) ? 0 : -1;
  }
  // Hardware: one draw piece per texture piece that the graph overlaps.
  int overlapping[256];
  int count = 0;
  for (int i = 0; i < src->pieceCount && i < 256; ++i) {
    const GRAPHTEXPIECE& p = src->pieces[i];
    // Two spans overlap when either one starts inside the other. Ends are exclusive: a graph at
    // useX 200 with width 56 ends at 256 and does not take in a piece starting at 256.
    const bool xs = (g->useX < p.x && p.x < g->useX + g->width) ||
                    (p.x <= g->useX && g->useX < p.x + p.usedWidth);
    const bool ys = (g->useY < p.y && p.y < g->useY + g->height) ||
                    (p.y <= g->useY && g->useY < p.y + p.usedHeight);
    if (xs && ys) overlapping[count++] = i;
  }
  if (count == 0) {
    AppendLogUtf16(u"テクスチャ描画情報の作成に失敗しました\n");
    return -1;
  }
  // The record has room for kGraphInlineDrawPieces; only the pieces beyond that need extra memory
  // behind it.
  if (count > kGraphInlineDrawPieces) {
    const int size = static_cast<int>(sizeof(GRAPHINFO) +
                                      sizeof(GRAPHDRAWPIECE) * (count - kGraphInlineDrawPieces));
    if (Handle_ResizeRecord(graph, size) != 0) {
      AppendLogUtf16(u"画像描画情報格納用メモリの確保に失敗しました\n");
      return -1;
    }
    // Resizing can move the record, so the old pointer must not be used after it.
    g = Graphics_Image_GetGraphInfo(graph, 1);
    if (g == nullptr) return -1;
  }
  g->drawPieceCount = count;
  for (int k = 0; k < count; ++k) {
    GRAPHTEXPIECE& p = g->source->pieces[overlapping[k]];
    GRAPHDRAWPIECE& d = g->drawPieces()[k];
    // Cuts one axis of a texture piece to the graph. For a graph at 200 of size 100, a piece at 0
    // of size 256 gives pos 0, tex 200, size 56, and the next piece at 256 gives pos 56, tex 0,
    // size 44; together they cover all 100.
    auto axis = [](int gpos, int gsize, int ppos, int psize, int* pos, int* tex, int* size) {
      if (ppos > gpos) {
        *pos = ppos - gpos;
        *tex = 0;
        *size = psize;
        if (ppos + psize > gpos + gsize) *size = gpos + gsize - ppos;
      } else {
        *pos = 0;
        *tex = gpos - ppos;
        *size = gsize;
        if (gpos + gsize > ppos + psize) *size = ppos + psize - gpos;
      }
    };
    axis(g->useX, g->width, p.x, p.usedWidth, &d.x, &d.textureX, &d.width);
    axis(g->useY, g->height, p.y, p.usedHeight, &d.y, &d.textureY, &d.height);
    d.xf = static_cast<float>(d.x);
    d.yf = static_cast<float>(d.y);
    d.textureXf = static_cast<float>(d.textureX);
    d.textureYf = static_cast<float>(d.textureY);
    d.widthf = static_cast<float>(d.width);
    d.heightf = static_cast<float>(d.height);
    const float tw = static_cast<float>(p.textureWidth), th = static_cast<float>(p.textureHeight);
    const float l = d.xf, r = d.xf + d.widthf, t = d.yf, b = d.yf + d.heightf;
    // Divides by the full texture size, not the used size, since texture coordinates run over the
    // padding too. Column 200 with width 56 in a 256-wide texture gives 0.78125 to 1.0.
    const float ul = d.textureXf / tw, ur = (d.textureXf + d.widthf) / tw;
    const float vt = d.textureYf / th, vb = (d.textureYf + d.heightf) / th;
    d.vertices[0] = {l, t, ul, vt};
    d.vertices[1] = {r, t, ur, vt};
    d.vertices[2] = {l, b, ul, vb};
    d.vertices[3] = {r, b, ur, vb};
    // Marks corners on or above the line from the bottom left to the top right of the whole graph.
    // In a 100 x 50 graph covered by one piece, the first three corners get 1 and the bottom right
    // gets 0, as 50 is greater than 50 - 100 * 50 / 100 = 0.
    for (int v = 0; v < 4; ++v) {
      d.onDiagonal[v] =
          d.vertices[v].y <= g->heightf - d.vertices[v].x * g->heightf / g->widthf ? 1 : 0;
    }
    // Points into the shared source, which this graph's user count keeps alive.
    d.texturePiece = &p;
  }
  return 0;
}

// The first lookup waits for the source graph to finish loading. The three steps then depend on
// their order: clamp the rectangle, store it with the shared source, and build the pieces from
// what was stored.
int CreateSubGraph(int x, int y, int width, int height, int sourceGraph) {
  if (Graphics_Image_GetGraphInfo(sourceGraph) == nullptr) return -1;
  const int wanted = GraphCreate.PreferredHandle > 0 ? GraphCreate.PreferredHandle : -1;
  const int graph = Handle_Allocate(HANDLETYPE_GRAPH, 0, wanted);
  if (graph == -1) return -1;
  if (Graphics_Image_SetupSubGraph(sourceGraph, &x, &y, &width, &height) != 0 ||
      Graphics_Image_LinkSubGraph(graph, sourceGraph, x, y, width, height) != 0 ||
      Graphics_Image_BuildDrawPieces(graph) != 0) {
    // Goes through the normal delete callback, which gives back the source's user count if the
    // link had already been made.
    Handle_Release(graph);
    return -1;
  }
  return graph;
}

int IsGraphMultiSampled(int graph) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr || g->source == nullptr) return 0;
  return g->source->format.hardwareTexture && g->source->format.multiSampleCount != 0 ? 1 : 0;
}

// Halves with truncation at each level and raises to 1 only at the end: 100 x 30 at level 5 gives
// 3 x 0, returned as 3 x 1.
int Graphics_Image_GetMipLevelSize(int width, int height, int level, int* outWidth,
                                   int* outHeight) {
  for (int i = 0; i < level; ++i) {
    width /= 2;
    height /= 2;
  }
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  if (outWidth != nullptr) *outWidth = width;
  if (outHeight != nullptr) *outHeight = height;
  return 0;
}

// Only the software path has a size rule: the blend image must be at least as large as the graph
// in both directions. With no valid blend graph the answer is -1.
int Graphics_Image_CheckSoftBlendImage(const GRAPHINFO* graph) {
  if (GraphSystem.HardwareActive) return 0;
  GRAPHINFO* blend = Graphics_Image_GetGraphInfo(DrawSettings.BlendImageGraph);
  if (blend == nullptr) return -1;
  return blend->width >= graph->width && blend->height >= graph->height ? 0 : -1;
}

int Graphics_Image_GetWhiteGraph() {
  if (g_whiteGraph > 0) return g_whiteGraph;
  BASEIMAGE image{};
  if (CreateARGB8BaseImage(8, 8, &image) != 0) return g_whiteGraph = -1;
  // Filling by pitch covers any row padding as well; all bytes 0xFF make every pixel opaque white.
  std::memset(image.Pixels, 0xFF, static_cast<size_t>(image.Pitch) * image.Height);
  GRAPHCREATE_PARAM p;
  Graphics_Image_InitPlainCreateParam(&p, 16, 1, 1);
  p.transColor = 0xFF00FF;
  const int graph = MakeInternalGraph(&g_whiteGraph, &image, p);
  FreeBaseImage(&image);
  return graph;
}

int Graphics_Image_GetSsaoNoiseGraph() {
  if (g_ssaoNoiseGraph > 0) return g_ssaoNoiseGraph;
  BASEIMAGE image{};
  if (CreateARGBF32BaseImage(4, 4, &image) != 0) return g_ssaoNoiseGraph = -1;
  for (int i = 0; i < 16; ++i) {
    // Rows are stepped in bytes by the pitch and texels by four floats: i = 6 lands in row 1,
    // column 2.
    float* texel = reinterpret_cast<float*>(static_cast<uint8_t*>(image.Pixels) +
                                            (i / 4) * image.Pitch) + (i % 4) * 4;
    texel[0] = texel[1] = texel[2] = kSsaoNoise[i];
    texel[3] = 1.0f;
  }
  GRAPHCREATE_PARAM p;
  // The plain settings must come first, because the float format of four 32-bit channels is
  // written over them.
  Graphics_Image_InitPlainCreateParam(&p, 32, 0, 0);
  p.floatChannels = 1;
  p.channelCount = 4;
  p.channelBits = 32;
  p.alphaChannel = 0;
  p.alphaTest = 0;
  const int graph = MakeInternalGraph(&g_ssaoNoiseGraph, &image, p);
  FreeBaseImage(&image);
  return graph;
}

// The position test is written as a negated condition, so a NaN in xf or yf is refused as well.
int CreateSubGraphF(int x, float xf, int y, float yf, int width, float widthf, int height,
                    float heightf, int sourceGraph) {
  GRAPHINFO* s = Graphics_Image_GetGraphInfo(sourceGraph);
  if (s == nullptr) return -1;
  // The float values must pass the same tests as the integers.
  if (!(xf >= 0.0f && yf >= 0.0f && xf < s->widthf && yf < s->heightf) || widthf < 0.0f ||
      heightf < 0.0f)
    return -1;
  // Only the integers are kept, the float copies made from them: the draw pieces are built from
  // the integers while the stretched and turned draws divide by the graph's float size, so a
  // float size apart from the integers would draw the pieces short of, or past, the rectangle
  // asked for.
  return CreateSubGraph(x, y, width, height, sourceGraph);
}

// Takes the rectangle in graph coordinates and shifts the texture result by the piece's textureX
// and textureY. With piece x 0, width 56 and textureX 200, a rectangle at x 10 of width 20 gives
// 210 to 230 in the texture.
int Graphics_Image_ClipToSourceTexture(const GRAPHDRAWPIECE* piece, const POINT* offset,
                                       int width, int height, int x, int y, RECT* texRect,
                                       RECT* imageRect, int blockFlag) {
  if (piece == nullptr) return -1;
  return ClipToPiece(piece->x, piece->y, piece->width, piece->height, piece->textureX,
                     piece->textureY, offset, width, height, x, y, texRect, imageRect,
                     blockFlag);
}

// Takes the rectangle in source coordinates; a texture piece begins at 0, 0 of its own texture, so
// no shift is added.
int Graphics_Image_ClipToDrawPiece(const GRAPHTEXPIECE* piece, const POINT* offset, int width,
                                   int height, int x, int y, RECT* texRect, RECT* imageRect,
                                   int blockFlag) {
  if (piece == nullptr) return -1;
  return ClipToPiece(piece->x, piece->y, piece->usedWidth, piece->usedHeight, 0, 0, offset,
                     width, height, x, y, texRect, imageRect, blockFlag);
}

// Visits graphs, not distinct sources: a source shared by sub-graphs is passed to f once for each
// of them, so f must tolerate repeats.
void Graphics_Image_ForEachSource(void (*f)(GRAPHSOURCE* source)) {
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_GRAPH);
  if (type == nullptr || type->count <= 0) return;
  const int last = std::min(type->highestIndex, type->maxCount - 1);
  for (int i = type->lowestIndex; i <= last; ++i) {
    auto* g = reinterpret_cast<GRAPHINFO*>(type->table[i]);
    if (g == nullptr) continue;
    Handle_WaitAsyncLoad(g->head.handle);
    // The slot is read again because the graph may have been deleted, or its record moved, during
    // the wait.
    g = reinterpret_cast<GRAPHINFO*>(type->table[i]);
    if (g != nullptr && g->source != nullptr) f(g->source);
  }
}

}  // namespace ZeRad
