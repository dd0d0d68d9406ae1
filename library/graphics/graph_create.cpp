// Graph creation: create settings, format descriptors, texture splitting, the software pixel
// store, graphs from images and files, divided graphs, the image transfer, fills and copies.
#include "library/graphics/graph_create.h"

#include <algorithm>
#include <cstring>

#include "library/core/format_output.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/main_thread_call.h"
#include "library/core/winapi_table.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_platform.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/texture_format.h"
#include "library/image/block_compression.h"
#include "library/image/color_format.h"
#include "library/image/color_pack.h"
#include "library/image/image_ops.h"
#include "library/image/pixel_convert.h"
#include "library/soft/soft_draw.h"
#include "platform/win32/gdi32.h"

namespace ZeRad {

GRAPHCREATE_SETTINGS GraphCreate{};
GRAPHICS_TEXTURE_CAPS Graphics_TextureCaps{4096, 0, 0, 0};

namespace {

struct WorkBuffer {
  void* block = nullptr;
  uint32_t size = 0;
};
WorkBuffer g_work[3];
uint32_t g_workLimit = 0;

// A fill colour's channels past either end of 0..255 take that end.
void ClampChannels(int& r, int& g, int& b, int& a) {
  r = std::clamp(r, 0, 255);
  g = std::clamp(g, 0, 255);
  b = std::clamp(b, 0, 255);
  a = std::clamp(a, 0, 255);
}

// Fills a rectangle of a software graph's view. Plain 16- and 32-bit stores take the
// rasterizer's rectangle fill under the blend state; the draw area clips it only while the graph
// is the draw target, since the area is the target's and means nothing for another graph. The
// rasterizer draws into no store with alpha, a palette or a single channel: those get the colour
// written straight in, alpha included, as the hardware fill does with textures it cannot draw.
int SoftFillRect(int graph, GRAPHINFO* info, const MemImgRect& rect, int r, int g, int b, int a) {
  MEMIMG* view = &info->soft;
  if (!MemImg_IsValid(view)) return -1;
  const MEMIMG_STORE* st = view->store;
  const bool plain = (st->kind == kMemImgKind16 || st->kind == kMemImgKind32) &&
                     !st->paletteFlag && !st->alphaFlag;
  // The rasterizer draws into plain 16- and 32-bit stores only: a rectangle drawn into a store
  // with alpha, a palette or one channel would leave it unfilled while the fill reports success,
  // so the colour (with its alpha) is written straight into such a store.
  if (!plain) {
    MemImg_ClearRect(view, &rect, MemImg_PackColor(view, r, g, b, a));
    return 0;
  }
  const uint32_t colour = PackScreenColor(r, g, b);
  if (DrawSettings.DrawTarget[0] == graph) {
    MemImg_DrawFilledRect(view, &rect, colour);
    return 0;
  }
  // The draw area is the draw target's rectangle and means nothing on another graph: cut by it,
  // a fill of a graph larger than the target's area, or made while a narrow area is set, would
  // leave part of the graph as it was. A graph that is not the target is filled whole.
  const MemImgRect saved = MemImg_DrawArea;
  const MemImgRect whole{0, 0, view->width, view->height};
  MemImg_SetDrawArea(&whole);
  MemImg_DrawFilledRect(view, &rect, colour);
  MemImg_SetDrawArea(&saved);
  return 0;
}

// The whole graph as it stands in the software image of its source.
int FillWholeGraph(int graph, GRAPHINFO* info, int r, int g, int b, int a) {
  ClampChannels(r, g, b, a);
  if (info->source->format.hardwareTexture) {
    const int answer = Graphics_Platform_FillGraph(info, r, g, b, a);
    if (answer < 0) return -1;
    if (answer != 2) return 0;
    // The back end cannot fill this texture itself: the colour goes in as an image.
    BASEIMAGE image{};
    if (CreateARGB8BaseImage(info->width, info->height, &image) != 0) return -1;
    FillBaseImage(&image, r, g, b, a);
    const int result = TransferImageToGraph(nullptr, nullptr, nullptr, 0, &image, nullptr, 0, 0,
                                            graph);
    FreeBaseImage(&image);
    return result;
  }
  return SoftFillRect(graph, info, MemImgRect{0, 0, info->width, info->height}, r, g, b, a);
}

}  // namespace

int Graphics_Image_AllocateGraph(const GRAPHCREATE_PARAM* p, int asyncContext) {
  return Handle_Allocate(HANDLETYPE_GRAPH, asyncContext,
                         p->preferredHandle > 0 ? p->preferredHandle : -1);
}

int Graphics_Image_SetupGraphForImage(const GRAPHCREATE_PARAM* p, int graph,
                                      const BASEIMAGE* color, const BASEIMAGE* alpha,
                                      int asyncContext) {
  if (!GraphSystem.Initialized) return -1;
  if (!asyncContext) WaitWhileInactive();
  if (alpha != nullptr && (alpha->Width != color->Width || alpha->Height != color->Height))
    return -1;
  GRAPHCREATE_PARAM q = *p;
  q.cubeMap = color->ImageCount == 6 ? 1 : 0;
  const COLORFORMAT& cf = color->ColorFormat;
  const bool hasAlphaBits = cf.AlphaWidth != 0 || cf.AlphaMask != 0;
  const int paletteCapable =
      cf.BytesPerPixel == 1 && cf.ColorBits == 8 && cf.ChannelCount == 0 && alpha == nullptr &&
              !q.noPaletteGraph && !(!GraphSystem.HardwareActive && hasAlphaBits) &&
              cf.RedMask == 0xFF0000 && cf.GreenMask == 0xFF00 && cf.BlueMask == 0xFF
          ? 1
          : 0;
  if (cf.ChannelCount != 0 && cf.ChannelBits != 0) {
    q.channelBits = cf.ChannelBits;
    if (q.drawable) {
      q.drawableFloat = cf.FloatFlag;
      q.drawableChannelCount = cf.ChannelCount;
    } else {
      q.floatChannels = cf.FloatFlag;
      q.channelCount = cf.ChannelCount;
    }
  }
  const int alphaFlag = hasAlphaBits || alpha != nullptr ? 1 : 0;
  return Graphics_Image_SetupGraph(&q, graph, color->Width, color->Height, alphaFlag,
                                   paletteCapable, 8, cf.Format,
                                   color->MipCount > 0 ? color->MipCount : -1, asyncContext);
}

int Graphics_Image_SetupGraphFromBaseImage(const GRAPHLOAD_PARAM* p, int recreate, int graph,
                                           const BASEIMAGE* color, const BASEIMAGE* alpha,
                                           int, int asyncContext) {
  if (color == nullptr) return -1;
  // The none masks are recomputed on copies: the caller's records stay as they are.
  BASEIMAGE c = *color, a{};
  RecalcColorFormatNoneMask(&c.ColorFormat);
  if (alpha != nullptr) {
    a = *alpha;
    RecalcColorFormatNoneMask(&a.ColorFormat);
  }
  const BASEIMAGE* ap = alpha != nullptr ? &a : nullptr;
  const int keyFlag = p->noColorKey ? 0 : 1;
  if (recreate) {
    GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, asyncContext);
    if (g == nullptr || g->width != c.Width || g->height != c.Height) return -1;
    if (ap != nullptr && (ap->Width != c.Width || ap->Height != c.Height)) return -1;
    return Graphics_Image_TransferBaseImageFromPos(&c, ap, 0, 0, graph, keyFlag, asyncContext);
  }
  if (Graphics_Image_SetupGraphForImage(&p->create, graph, &c, ap, asyncContext) != 0) return -1;
  return Graphics_Image_TransferBaseImageFromPos(&c, ap, 0, 0, graph, keyFlag, asyncContext);
}


int Graphics_Image_InitCreateParam(GRAPHCREATE_PARAM* p) {
  *p = GRAPHCREATE_PARAM{};
  p->transColor = GraphCreate.TransColor;
  p->colorBits = GraphCreate.ColorBits;
  p->channelBits = GraphCreate.ChannelBits;
  p->alphaTest = GraphCreate.AlphaTest;
  p->alphaChannel = GraphCreate.AlphaChannel;
  p->cubeMap = GraphCreate.CubeMap;
  p->blendImage = GraphCreate.BlendImage;
  p->storageOption[0] = 1;
  p->depthBuffer = 1;
  p->noAlphaFile = GraphCreate.NoAlphaFile;
  p->noPaletteGraph = GraphCreate.NoPaletteGraph;
  p->notDeletable = GraphCreate.NotDeletable;
  p->preferredHandle = GraphCreate.PreferredHandle;
  if (GraphCreate.HandleList != nullptr && GraphCreate.HandleListCount > 0) {
    p->handleList = GraphCreate.HandleList;
    p->handleListCount = GraphCreate.HandleListCount;
  }
  p->noColorKey = GraphCreate.NoTransColor;
  return 0;
}

namespace {

// What the library's own graphs start from, whatever the user's create settings: a magenta key,
// one mip level, no alpha file.
void InitOwnCreateParam(GRAPHCREATE_PARAM* p, int colorBits, int alpha) {
  *p = GRAPHCREATE_PARAM{};
  p->transColor = 0xFF00FF;
  p->colorBits = colorBits;
  p->mipCount = 1;
  p->unreadOption = 1;
  p->noAlphaFile = 1;
  p->alphaChannel = alpha;
}

}  // namespace

int Graphics_Image_InitPlainCreateParam(GRAPHCREATE_PARAM* p, int colorBits, int alpha,
                                        int alphaTest) {
  InitOwnCreateParam(p, colorBits, alpha);
  p->alphaTest = alphaTest;
  p->storageOption[0] = 1;
  return 0;
}

int Graphics_Image_InitDrawableCreateParam(GRAPHCREATE_PARAM* p, int colorBits, int alpha) {
  InitOwnCreateParam(p, colorBits, alpha);
  p->drawableAlpha = alpha;
  p->drawable = 1;
  return 0;
}

int Graphics_Image_FillFormatDesc(GRAPHFORMAT_DESC* d, const GRAPHCREATE_PARAM* p, int hardware,
                                  int width, int height, int alpha, int paletteCapable,
                                  int paletteBits, int baseFormat, int mipCount) {
  *d = GRAPHFORMAT_DESC{};
  d->hardwareTexture = hardware ? 1 : 0;
  d->storageOption[0] = static_cast<uint8_t>(p->storageOption[0]);
  d->cubeMap = static_cast<uint8_t>(p->cubeMap);
  d->storageOption[1] = static_cast<uint8_t>(p->storageOption[1]);
  d->storageOption[2] = static_cast<uint8_t>(p->storageOption[2]);
  d->baseFormat = static_cast<uint8_t>(baseFormat);
  int mips = mipCount;
  if (mips == -1) {
    mips = p->mipCount;
    if (mips == -1) {
      mips = 1;
      for (int w = width, h = height; w > 1 || h > 1; ++mips) {
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
      }
    } else if (mips == 0) {
      mips = 1;
    }
  }
  d->mipCount = static_cast<uint8_t>(std::clamp(mips, 0, 255));
  if (p->drawable) {
    d->drawable = 1;
    d->alphaChannel = static_cast<uint8_t>(p->drawableAlpha);
    d->mipCount = 1;
    d->alphaTest = 0;
    d->blendImage = 0;
    d->storageOption[0] = 0;
  } else {
    d->drawable = 0;
    d->alphaChannel = static_cast<uint8_t>(alpha);
    d->alphaTest = static_cast<uint8_t>(p->alphaTest);
    d->blendImage = static_cast<uint8_t>(p->blendImage);
  }
  const int screenBits = GetScreenColorBits();
  if (!hardware) {
    d->baseFormat = 0;
    d->colorBits = static_cast<uint8_t>(p->colorBits != 0 ? p->colorBits : screenBits);
    d->paletteImage = static_cast<uint8_t>(paletteCapable);
    d->channelCount = d->channelBits = d->alphaTest = d->floatChannels = 0;
    d->software = 1;
    d->storageOption[0] = 0;
    d->cubeMap = 0;
    d->drawable = d->blendImage ? 0 : 1;
    d->mipCount = 0;
    d->multiSampleCount = d->multiSampleQuality = 0;
    return 0;
  }
  d->colorBits = static_cast<uint8_t>(p->colorBits != 0 ? p->colorBits
                                                        : (alpha == 1 ? 32 : screenBits));
  d->channelCount = static_cast<uint8_t>(p->channelCount);
  d->channelBits = static_cast<uint8_t>(p->channelCount > 0 ? p->channelBits : 0);
  d->floatChannels = static_cast<uint8_t>(p->floatChannels);
  d->software = 0;
  if (d->alphaChannel) d->alphaTest = 0;
  if (d->blendImage) {
    d->colorBits = 32;
    d->alphaTest = 0;
    d->alphaChannel = 1;
    d->drawable = 0;
  } else if (p->drawable) {
    d->mipCount = static_cast<uint8_t>(p->drawableMipCount <= 0 ? 1 : p->drawableMipCount);
    d->channelCount = static_cast<uint8_t>(p->drawableChannelCount);
    d->channelBits = static_cast<uint8_t>(p->channelBits);
    d->floatChannels = static_cast<uint8_t>(p->drawableFloat);
    d->multiSampleCount = static_cast<uint8_t>(p->multiSampleCount);
    d->multiSampleQuality = static_cast<uint8_t>(p->multiSampleQuality);
  } else if (paletteCapable) {
    d->colorBits = static_cast<uint8_t>(paletteBits == 4 ? 4 : 8);
  }
  return 0;
}

int Graphics_Image_SplitTextureSizes(int s, int cap, int blockFlag, int* sizes) {
  const int limit = cap != 0 ? cap : Graphics_TextureCaps.maxSize;
  const int minimum = blockFlag ? 4 : 1;
  const bool anySize =
      !Graphics_TextureCaps.powerOfTwoOnly || Graphics_TextureCaps.nonPowerOfTwoConditional;
  if (anySize && s <= limit) {
    sizes[0] = blockFlag ? (s + 3) / 4 * 4 : s;
    return 1;
  }
  if (s <= minimum) {
    sizes[0] = minimum;
    return 1;
  }
  int e = limit;
  while (e > minimum && e > s) e /= 2;
  if (2 * e <= limit) {
    sizes[0] = e < s ? 2 * e : e;
    return 1;
  }
  int n = 0;
  while (s > 0) {
    // A side the pieces of a graph cannot cover is refused: cut short, its last rows or
    // columns would have no texture and never show.
    if (n == kGraphMaxTexturePieces) return -1;
    sizes[n++] = e;
    s -= e;
    if (s <= 0) break;
    if (s > (3 * e) / 4 && e < limit) {
      sizes[n - 1] = 2 * e;
      break;
    }
    while (e > s && e > minimum) e /= 2;
  }
  if (n >= 2 && sizes[n - 1] == sizes[n - 2] && sizes[n - 1] * 2 <= limit) {
    sizes[n - 2] *= 2;
    --n;
  }
  return n;
}

namespace {

// A graph whose image needs more texture pieces than it holds is not made; the log says why.
int TooManyPieces(int width, int height, int cap) {
  const int side = cap != 0 ? cap : Graphics_TextureCaps.maxSize;
  ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16,
                       u"%d x %d の画像は一辺 %d ピクセル以下のテクスチャ %d 枚に収まらないためグラフィックを作成できません",
                       width, height, side, kGraphMaxTexturePieces);
  return -1;
}

}  // namespace

int Graphics_Image_LayOutTexturePieces(const GRAPHCREATE_PARAM* p, int width, int height,
                                       int blockFlag, GRAPHTEXPIECE* pieces) {
  int widths[kGraphMaxTexturePieces], heights[kGraphMaxTexturePieces];
  int columns = 1, rows = 1;
  if (p->oneTexture) {
    widths[0] = width;
    heights[0] = height;
  } else {
    columns = Graphics_Image_SplitTextureSizes(width, p->maxTextureSize, blockFlag, widths);
    rows = Graphics_Image_SplitTextureSizes(height, p->maxTextureSize, blockFlag, heights);
    if (columns < 0 || rows < 0) return TooManyPieces(width, height, p->maxTextureSize);
  }
  if (p->drawable && columns * rows > 1) {
    // A draw target is one texture: a graph larger than the device's textures cannot be one.
    const int side = p->maxTextureSize != 0 ? p->maxTextureSize : Graphics_TextureCaps.maxSize;
    ZERAD_CHECKED_FORMAT(AppendLogFormatUtf16,
                         u"%d x %d の描画可能なグラフィックは一辺 %d ピクセル以下のテクスチャ１枚に収まらないため作成できません",
                         width, height, side);
    return -1;
  }
  int count = 0;
  auto add = [&](int x, int y, int tw, int th) {
    // A square that lies wholly past the image holds no pixel and is left out.
    if (x >= std::max(width, 1) || y >= std::max(height, 1)) return true;
    if (count == kGraphMaxTexturePieces) return false;
    pieces[count++] = GRAPHTEXPIECE{nullptr, x, y, std::min(tw, width - x),
                                    std::min(th, height - y), tw, th};
    return true;
  };
  for (int r = 0, y = 0; r < rows; y += heights[r++])
    for (int c = 0, x = 0; c < columns; x += widths[c++])
      if (!add(x, y, widths[c], heights[r])) return TooManyPieces(width, height, p->maxTextureSize);
  if (Graphics_TextureCaps.squareOnly) {
    // Pieces that are not square keep their shorter side and hand the rest to added squares.
    const int grid = count;
    for (int i = 0; i < grid; ++i) {
      GRAPHTEXPIECE& piece = pieces[i];
      const int tw = piece.textureWidth, th = piece.textureHeight;
      if (tw == th || tw <= 0 || th <= 0) continue;
      const int side = std::min(tw, th);
      const int x = piece.x, y = piece.y;
      piece = GRAPHTEXPIECE{nullptr, x, y, std::min(side, width - x), std::min(side, height - y),
                            side, side};
      for (int k = 1; k < std::max(tw, th) / side; ++k) {
        if (!(tw < th ? add(x, y + k * side, side, side) : add(x + k * side, y, side, side)))
          return TooManyPieces(width, height, p->maxTextureSize);
      }
    }
  }
  return count;
}

int Graphics_Image_SetupGraph(const GRAPHCREATE_PARAM* p, int graph, int width, int height,
                              int alpha, int paletteCapable, int paletteBits, int baseFormat,
                              int mipCount, int asyncContext) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, 1);
  if (g == nullptr || width < 0 || height < 0) return -1;
  const int hardware = GraphSystem.HardwareActive;
  GRAPHFORMAT_DESC d{};
  Graphics_Image_FillFormatDesc(&d, p, hardware, width, height, alpha, paletteCapable,
                                paletteBits, baseFormat, mipCount);
  GRAPHTEXPIECE pieces[kGraphMaxTexturePieces];
  int pieceCount = 0;
  if (hardware) {
    pieceCount = Graphics_Image_LayOutTexturePieces(p, width, height,
                                                    baseFormat >= 1 && baseFormat <= 7, pieces);
    if (pieceCount < 0) return -1;
  }
  // The source and its texture pieces are one block.
  const size_t bytes = sizeof(GRAPHSOURCE) + sizeof(GRAPHTEXPIECE) * pieceCount;
  auto* src = static_cast<GRAPHSOURCE*>(
      MemAllocZeroed(static_cast<uint32_t>(bytes), "graph_create", __LINE__));
  if (src == nullptr) {
    AppendLogUtf16(u"グラフィックのオリジナル画像データ保存用メモリの確保に失敗しました\n");
    return -1;
  }
  src->userCount = 1;
  src->movie = -1;
  src->format = d;
  src->transColor = p->transColor;
  src->oneTexture = p->oneTexture;
  src->width = width;
  src->height = height;
  g->source = src;
  g->keep = static_cast<uint32_t>(p->keep);
  g->notDeletable = static_cast<uint32_t>(p->notDeletable);
  g->useX = g->useY = 0;
  g->useXf = g->useYf = 0.0f;
  g->width = width;
  g->height = height;
  g->widthf = static_cast<float>(width);
  g->heightf = static_cast<float>(height);
  if (hardware) {
    src->formatCode = Graphics_GetTextureColorFormatIndex(&d);
    src->mipCount = d.mipCount;
    src->pieceCount = pieceCount;
    src->pieces = reinterpret_cast<GRAPHTEXPIECE*>(src + 1);
    std::copy(pieces, pieces + pieceCount, src->pieces);
    if (d.drawable && p->depthBuffer) {
      src->depthBuffer = 1;
      src->depthFormat = p->depthBits == 24 ? 1 : p->depthBits == 32 ? 2 : 0;
    }
    if (Graphics_Platform_CreateSourceTextures(src, asyncContext) < 0) return -1;
    return Graphics_Image_BuildDrawPieces(graph);
  }
  if (d.blendImage) {
    if (MemImg_Create(&src->image, width, height, -1, 0, kMemImgKindGray8, 0, 0, 0, nullptr) != 0) {
      AppendLogUtf16(u"ブレンド画像用メモリイメージの作成に失敗しました\n");
      return -1;
    }
  } else {
    const bool bits16 = d.colorBits == 16;
    src->formatCode = 54 - (d.alphaChannel ? 0 : 1) - (bits16 ? 2 : 0);
    const int kind = bits16 ? kMemImgKind16 : kMemImgKind32;
    const int alphaFlag = d.alphaChannel ? 1 : 0;
    uint32_t key = 0xFFFF;
    if (!d.paletteImage) {
      const COLORFORMAT* cf = MemImg_GetColorFormat(kind, alphaFlag, 0);
      key = PackColorForFormat(cf, (p->transColor >> 16) & 0xFF, (p->transColor >> 8) & 0xFF,
                               p->transColor & 0xFF, 255);
    }
    if (MemImg_Create(&src->image, width, height, -1, key, kind, d.paletteImage, alphaFlag, 0,
                      nullptr) != 0) {
      AppendLogUtf16(u"メモリイメージの作成に失敗しました\n");
      return -1;
    }
    // A store without alpha uses its key for transparency unless keys are switched off; a store
    // with alpha keeps the flag, since a draw from a store without it ignores the alpha too.
    if (!alphaFlag) src->image.store->colorKeyFlag = p->noColorKey ? 0 : 1;
  }
  return Graphics_Image_BuildDrawPieces(graph);
}

int Graphics_Image_InitLoadParam(GRAPHLOAD_PARAM* p) {
  *p = GRAPHLOAD_PARAM{};
  InitBaseImageLoadParams(&p->image, 0);
  InitMovieOpenParam(&p->movie);
  Graphics_Image_InitCreateParam(&p->create);
  p->noColorKey = GraphCreate.NoTransColor;
  return 0;
}

namespace {

// A load from image files in memory; the alpha file's size counts only with its bytes.
void SetMemImages(GRAPHLOAD_REQUEST* r, const void* bytes, uint32_t size, const void* alphaBytes,
                  uint32_t alphaSize) {
  r->memImage = bytes;
  r->memImageSize = size;
  r->alphaMemImage = alphaBytes;
  r->alphaMemImageSize = alphaBytes != nullptr ? alphaSize : 0;
}

}  // namespace

void Graphics_Image_InitLoadRequest(GRAPHLOAD_REQUEST* r, const GRAPHLOAD_PARAM* p, int recreate,
                                    int graph, int textureFlag, int mirror) {
  *r = GRAPHLOAD_REQUEST{};
  if (p != nullptr) {
    r->param = *p;
  } else {
    Graphics_Image_InitLoadParam(&r->param);
  }
  r->recreate = recreate;
  r->graph = graph;
  r->baseGraph = -1;
  r->textureFlag = textureFlag;
  r->mirror = mirror;
}

int CreateBlankGraph(int width, int height, int flag) {
  if (!GraphSystem.Initialized) return -1;
  GRAPHCREATE_PARAM p;
  Graphics_Image_InitCreateParam(&p);
  return Graphics_Image_MakeGraphWithParam(&p, width, height, flag, 0, 0, GetAsyncLoadFlag());
}

int CreateDrawableGraph(int width, int height, int alphaFlag) {
  if (!GraphSystem.Initialized) return -1;
  if (alphaFlag && !GraphSystem.HardwareActive) return -1;
  GRAPHCREATE_PARAM p;
  Graphics_Image_InitCreateParam(&p);
  p.drawable = 1;
  p.drawableAlpha = alphaFlag;
  return Graphics_Image_MakeGraphWithParam(&p, width, height, 0, 0, 0, GetAsyncLoadFlag());
}

int Graphics_Image_CreateGraphFromMemWithParam(const GRAPHLOAD_PARAM* p, int recreate,
                                               int graph, const void* bytes, uint32_t size,
                                               const void* alphaBytes, uint32_t alphaSize,
                                               int textureFlag, int mirror, int asyncFlag) {
  if (!GraphSystem.Initialized || bytes == nullptr) return -1;
  GRAPHLOAD_REQUEST r;
  Graphics_Image_InitLoadRequest(&r, p, recreate, graph, textureFlag, mirror);
  SetMemImages(&r, bytes, size, alphaBytes, alphaSize);
  return Graphics_Image_LoadGraph(&r, asyncFlag, 0);
}

int Graphics_Image_CreateGraphFromBaseImageWithParam(const GRAPHLOAD_PARAM* p, int recreate,
                                                     int graph, const BASEIMAGE* color,
                                                     const BASEIMAGE* alpha, int textureFlag,
                                                     int mirror, int asyncFlag,
                                                     int asyncContext) {
  if (!GraphSystem.Initialized || color == nullptr) return -1;
  GRAPHLOAD_REQUEST r;
  Graphics_Image_InitLoadRequest(&r, p, recreate, graph, textureFlag, mirror);
  r.colorImage = color;
  r.alphaImage = alpha;
  return Graphics_Image_LoadGraph(&r, asyncFlag, asyncContext);
}

int CreateGraphFromImageMem(const void* bytes, uint32_t size, const void* alphaBytes,
                            uint32_t alphaSize, int textureFlag, int mirror) {
  GRAPHLOAD_PARAM p;
  Graphics_Image_InitLoadParam(&p);
  return Graphics_Image_CreateGraphFromMemWithParam(&p, 0, -1, bytes, size, alphaBytes, alphaSize,
                                                    textureFlag, mirror, GetAsyncLoadFlag());
}

int CreateGraphFromBaseImage(const BASEIMAGE* color, const BASEIMAGE* alpha, int textureFlag,
                             int mirror) {
  GRAPHLOAD_PARAM p;
  Graphics_Image_InitLoadParam(&p);
  return Graphics_Image_CreateGraphFromBaseImageWithParam(&p, 0, -1, color, alpha, textureFlag,
                                                          mirror, GetAsyncLoadFlag(), 0);
}

int Graphics_Image_CreateGraphFromOneImage(const BASEIMAGE* image) {
  return CreateGraphFromBaseImage(image, nullptr, 1, 0);
}

int Graphics_Image_CreateGraphFromBaseImageDirect(const BASEIMAGE* color, const BASEIMAGE* alpha,
                                                  int textureFlag, int asyncContext) {
  if (!GraphSystem.Initialized || color == nullptr) return -1;
  if (!asyncContext) WaitWhileInactive();
  GRAPHLOAD_PARAM p;
  Graphics_Image_InitLoadParam(&p);
  const int graph = Graphics_Image_AllocateGraph(&p.create, asyncContext);
  if (graph == -1) return -1;
  // Inside a job the new graph is marked as loading: its look-ups must not wait for that.
  const int result = Graphics_Image_SetupGraphFromBaseImage(&p, 0, graph, color, alpha,
                                                            textureFlag, asyncContext);
  if (asyncContext) Handle_EndAsyncLoad(graph);
  if (result != 0) {
    Handle_Release(graph);
    return -1;
  }
  return graph;
}

int CreateDivGraphFromGraphImage(const GRAPHLOAD_PARAM* p, int recreate, int baseGraph,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int count,
                                 int columns, int rows, int, int pieceWidth, float,
                                 int pieceHeight, float, int xStep, float, int yStep, float,
                                 int* handles, int textureFlag, int mirror, int asyncContext) {
  if (color == nullptr || handles == nullptr || count <= 0 || columns <= 0 || rows <= 0 ||
      pieceWidth <= 0 || pieceHeight <= 0 || count > int64_t{columns} * rows)
    return -1;
  if (xStep == 0) xStep = pieceWidth;
  if (yStep == 0) yStep = pieceHeight;
  if (Graphics_Image_SetupGraphFromBaseImage(p, recreate, baseGraph, color, alpha, textureFlag,
                                             asyncContext) != 0)
    return -1;
  int made = 0;
  for (int row = 0; made < count; ++row) {
    const int y = row * yStep;
    int x = mirror ? (columns - 1) * xStep : 0;
    for (int col = 0; col < columns && made < count; ++col, x += mirror ? -xStep : xStep) {
      if (int64_t{x} + xStep > color->Width || (int64_t{row} + 1) * yStep > color->Height) {
        AppendLogUtf16(u"グラフィックの分割に失敗しました。分割後の総サイズが分割元の画像よりも大きい指定になってしまっています。 in CreateDivGraphFromGraphImage\n");
        return -1;
      }
      int px = x, py = y, pw = pieceWidth, ph = pieceHeight;
      const int piece = handles[made];
      if (Graphics_Image_SetupSubGraph(baseGraph, &px, &py, &pw, &ph, asyncContext) != 0 ||
          Graphics_Image_LinkSubGraph(piece, baseGraph, px, py, pw, ph, asyncContext) != 0 ||
          Graphics_Image_BuildDrawPieces(piece) != 0) {
        AppendLogUtf16(u"グラフィックの分割に失敗しました in CreateDivGraphFromGraphImage\n");
        return -1;
      }
      ++made;
    }
  }
  return 0;
}

namespace {

// A request for a divided load of count pieces of the given size, without steps.
void FillDivRequest(GRAPHLOAD_REQUEST* r, int count, int columns, int rows, int pieceWidth,
                    int pieceHeight, int* handles, int textureFlag, int mirror) {
  Graphics_Image_InitLoadRequest(r, nullptr, 0, -1, textureFlag, mirror);
  r->pieceCount = count;
  r->columns = columns;
  r->rows = rows;
  r->pieceWidth = pieceWidth;
  r->pieceWidthf = static_cast<float>(pieceWidth);
  r->pieceHeight = pieceHeight;
  r->pieceHeightf = static_cast<float>(pieceHeight);
  r->handles = handles;
}

}  // namespace

int CreateDivGraphFromImageMem(const void* bytes, uint32_t size, int count, int columns,
                               int rows, int pieceWidth, int pieceHeight, int* handles,
                               int textureFlag, int mirror, const void* alphaBytes,
                               uint32_t alphaSize) {
  if (!GraphSystem.Initialized || bytes == nullptr) return -1;
  GRAPHLOAD_REQUEST r;
  FillDivRequest(&r, count, columns, rows, pieceWidth, pieceHeight, handles, textureFlag, mirror);
  SetMemImages(&r, bytes, size, alphaBytes, alphaSize);
  return Graphics_Image_LoadDivGraph(&r, GetAsyncLoadFlag(), 0);
}

int LoadDivGraphFile(const char16_t* path, int count, int columns, int rows, int pieceWidth,
                     int pieceHeight, int* handles, int mirror) {
  if (!GraphSystem.Initialized || path == nullptr) return -1;
  GRAPHLOAD_REQUEST r;
  FillDivRequest(&r, count, columns, rows, pieceWidth, pieceHeight, handles, 1, mirror);
  r.path = path;
  return Graphics_Image_LoadDivGraph(&r, GetAsyncLoadFlag(), 0);
}

namespace {

// The image as a transfer takes it: a copy of the record, its pixels decompressed into a block
// of their own (`owned`, for the caller to free) when they are block-compressed and `convert`
// asks for it.
int TakeImageForTransfer(const BASEIMAGE& image, int convert, BASEIMAGE* out, bool* owned) {
  *out = image;
  *owned = false;
  if (out->ColorFormat.Format == 0 || !convert) return 0;
  if (DecompressBaseImage(out, 0) != 0) {
    AppendLogUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
    return -1;
  }
  *owned = true;
  return 0;
}

// A blend image's pixels for a texture: its red channel in all four, the one value a pixel that
// a software blend image's store keeps (the image's red), read as that store's format reads it,
// grey with equal alpha. Whichever channel a device's blend stage reads (Direct3D 9 a blend
// image's alpha, Direct3D 11's wipe its blue, the ratio its colour) then sees that value, so a
// rule image that is not grey wipes from the same side on every back end, and the alpha the
// image came with (255 for most rule images, which would hold Direct3D 9's wipe still) plays no
// part. Drawn as an ordinary graph, such a texture shows as that grey, see-through by the same
// grey with the transparency flag, where the software renderer's one-byte store is no image its
// copies draw and shows nothing: the texture keeps the value where the blend stages read it
// rather than the image's own colours and alpha. Images of several levels or faces go as they
// are.
int TakeBlendImageForTexture(BASEIMAGE* image, bool* owned) {
  if (image->MipCount > 1 || image->ImageCount > 1) return 0;
  BASEIMAGE argb{};
  if (CreateARGB8BaseImage(image->Width, image->Height, &argb) != 0) {
    AppendLogUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
    return -1;
  }
  BlitBaseImageRect(0, 0, image->Width, image->Height, 0, 0, image, &argb);
  for (int y = 0; y < argb.Height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(argb.Pixels) + int64_t{y} * argb.Pitch;
    for (int x = 0; x < argb.Width; ++x) std::memset(row + x * 4, row[x * 4 + 2], 4);
  }
  if (*owned) FreeBaseImage(image);
  *image = argb;
  *owned = true;
  return 0;
}

// Where a transfer's pixels start in its image, kept so that a reload reads them again.
void SetLoadOrigin(GRAPHINFO* g, int x, int y) {
  g->loadX = x;
  g->loadY = y;
  g->loadXf = static_cast<float>(x);
  g->loadYf = static_cast<float>(y);
}

}  // namespace

int Graphics_Image_TransferBaseImageToGraph(const RECT* srcRect, int x, int y, int graph,
                                            const BASEIMAGE* color, const BASEIMAGE* alpha,
                                            int blendFlag, int keyFlag, int wholeSource,
                                            int asyncContext) {
  if (!GraphSystem.Initialized || srcRect == nullptr || color == nullptr) return -1;
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, asyncContext);
  if (g == nullptr || g->source == nullptr) return -1;
  GRAPHSOURCE* src = g->source;
  if ((src->format.cubeMap != 0) != (color->ImageCount == 6)) return -1;
  int w = srcRect->right - srcRect->left, h = srcRect->bottom - srcRect->top;
  if (w < 1 || h < 1) return 0;
  // Block-compressed images are decompressed into copies; the caller's pixels stay. Software
  // stores always need that; a device says what its textures take as they are.
  const bool hardware = src->format.hardwareTexture != 0;
  int convertColor = 1, convertAlpha = 1;
  if (hardware)
    Graphics_Platform_ConvertImageForTexture(src, color, alpha, &convertColor, &convertAlpha);
  // A blend image's texture takes its grey alone, as a software blend image's store does: the
  // graph is one (its format says so), whatever flag the caller passes.
  const bool blendTexture = hardware && src->format.blendImage != 0;
  if (blendTexture) {
    convertColor = 1;
    alpha = nullptr;
    keyFlag = 0;
  }
  BASEIMAGE c, a{};
  bool freeC = false, freeA = false;
  if (TakeImageForTransfer(*color, convertColor, &c, &freeC) != 0) return -1;
  if (blendTexture && TakeBlendImageForTexture(&c, &freeC) != 0) {
    if (freeC) FreeBaseImage(&c);
    return -1;
  }
  if (alpha != nullptr && TakeImageForTransfer(*alpha, convertAlpha, &a, &freeA) != 0) {
    if (freeC) FreeBaseImage(&c);
    return -1;
  }
  int result = 0;
  if (hardware) {
    // Pixels still block-compressed move in whole blocks.
    RECT rect = *srcRect;
    if (c.ColorFormat.Format != 0) {
      rect = RECT{(rect.left + 3) / 4 * 4, (rect.top + 3) / 4 * 4, (rect.right + 3) / 4 * 4,
                  (rect.bottom + 3) / 4 * 4};
    }
    result = Graphics_Platform_UploadImageToTexture(&rect, x, y, g, &c,
                                                    alpha != nullptr ? &a : nullptr, blendFlag,
                                                    keyFlag, wholeSource, asyncContext) < 0
                 ? -1
                 : 0;
  } else {
    const int limitW = wholeSource ? src->width : g->width;
    const int limitH = wholeSource ? src->height : g->height;
    w = std::min(w, limitW - x);
    h = std::min(h, limitH - y);
    if (!wholeSource) {
      x += g->useX;
      y += g->useY;
    }
    if (w > 0 && h > 0) {
      result = MemImg_BlitBaseImage(&c, alpha != nullptr ? &a : nullptr, &src->image,
                                    srcRect->left, srcRect->top, w, h, x, y, keyFlag,
                                    src->transColor) < 0
                   ? -1
                   : 0;
    }
    MEMIMG_STORE* st = src->image.store;
    if (result == 0 && st->paletteFlag && st->palette != nullptr) {
      // The colour key of a palette store is the index of the transparent colour.
      // A 32-bit palette holds the colour as it is, a 16-bit one packed as its 16-bit pixels
      // are (the store's own format is the palette's, whose packing is an index).
      const uint32_t key = GraphCreate.TransColor & 0xFFFFFF;
      const bool wide = st->kind == kMemImgKind32;
      const uint32_t want = wide ? key
                                 : PackColorForFormat(MemImg_GetColorFormat(kMemImgKind16, 0, 0),
                                                      (key >> 16) & 0xFF, (key >> 8) & 0xFF,
                                                      key & 0xFF, 255);
      const auto* entries = static_cast<const uint8_t*>(st->palette);
      st->colorKey = 0;
      for (int i = 0; i < 256; ++i) {
        uint32_t v = 0;
        if (wide) {
          std::memcpy(&v, entries + i * 4, 4);
          v &= 0xFFFFFF;
        } else {
          uint16_t v16;
          std::memcpy(&v16, entries + i * 2, 2);
          v = v16;
        }
        if (v == want) {
          st->colorKey = static_cast<uint32_t>(i);
          break;
        }
      }
    }
  }
  if (freeC) FreeBaseImage(&c);
  if (freeA) FreeBaseImage(&a);
  return result;
}

int Graphics_Image_TransferBaseImageAt(const BASEIMAGE* color, const BASEIMAGE* alpha,
                                       const RECT* srcRect, int x, int y, int graph, int keyFlag,
                                       int asyncContext) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, asyncContext);
  if (g == nullptr || g->source == nullptr || srcRect == nullptr) return -1;
  SetLoadOrigin(g, srcRect->left - x, srcRect->top - y);
  return Graphics_Image_TransferBaseImageToGraph(srcRect, x, y, graph, color, alpha,
                                                 g->source->format.blendImage, keyFlag, 0,
                                                 asyncContext);
}

int Graphics_Image_TransferBaseImageFromPos(const BASEIMAGE* color, const BASEIMAGE* alpha,
                                            int x, int y, int graph, int keyFlag,
                                            int asyncContext) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, asyncContext);
  if (g == nullptr || g->source == nullptr || color == nullptr) return -1;
  SetLoadOrigin(g, x, y);
  // From (x, y) to the image's own right and bottom edges; the transfer cuts it to the graph.
  const RECT r{x, y, color->Width, color->Height};
  return Graphics_Image_TransferBaseImageToGraph(&r, 0, 0, graph, color, alpha,
                                                 g->source->format.blendImage, keyFlag, 0,
                                                 asyncContext);
}

int Graphics_Image_WrapBitmaps(const COLORFORMAT* format, HBITMAP colorBitmap,
                               HBITMAP alphaBitmap, BASEIMAGE* colorView, BASEIMAGE* alphaView,
                               const BASEIMAGE** color, const BASEIMAGE** alpha) {
  if (format == nullptr || colorBitmap == nullptr) return -1;
  WinApi_EnsureLoaded();
  if (WinApiTable.GetObjectA == nullptr) return -1;
  auto wrap = [format](HBITMAP bitmap, BASEIMAGE* out) {
    BITMAP info{};
    if (WinApiTable.GetObjectA(bitmap, sizeof(info), &info) == 0 || info.bmBits == nullptr ||
        info.bmWidth <= 0 || info.bmHeight <= 0)
      return -1;
    *out = BASEIMAGE{};
    out->ColorFormat = *format;
    out->Width = info.bmWidth;
    out->Height = info.bmHeight;
    out->Pitch = (info.bmWidthBytes + 3) / 4 * 4;
    out->Pixels = info.bmBits;
    return 0;
  };
  if (wrap(colorBitmap, colorView) != 0) return -1;
  if (alphaBitmap != nullptr && wrap(alphaBitmap, alphaView) != 0) return -1;
  *color = colorView;
  *alpha = alphaBitmap != nullptr ? alphaView : nullptr;
  return 0;
}

int TransferImageToGraph(const COLORFORMAT* bitmapFormat, HBITMAP colorBitmap,
                         HBITMAP alphaBitmap, int bitmapFlag, const BASEIMAGE* color,
                         const BASEIMAGE* alpha, int x, int y, int graph) {
  if (!GraphSystem.Initialized) return -1;
  BASEIMAGE colorView{}, alphaView{};
  if (bitmapFlag && Graphics_Image_WrapBitmaps(bitmapFormat, colorBitmap, alphaBitmap, &colorView,
                                               &alphaView, &color, &alpha) != 0)
    return -1;
  if (Graphics_Image_TransferBaseImageFromPos(color, alpha, x, y, graph,
                                              GraphCreate.NoTransColor ? 0 : 1, 0) != 0)
    return -1;
  GRAPHLOAD_PARAM p;
  Graphics_Image_InitLoadParam(&p);
  Graphics_Image_SetReloadInfo(0, graph, nullptr, bitmapFlag ? bitmapFormat : nullptr,
                               bitmapFlag ? colorBitmap : nullptr,
                               bitmapFlag ? alphaBitmap : nullptr, nullptr, 0, nullptr, 0,
                               bitmapFlag ? nullptr : color, bitmapFlag ? nullptr : alpha, 0,
                               p.image.ConvertPremultipliedAlpha, p.noColorKey, -1, 0);
  return 0;
}

int TransferImageRectToGraph(const COLORFORMAT* bitmapFormat, HBITMAP colorBitmap,
                             HBITMAP alphaBitmap, int bitmapFlag, const BASEIMAGE* color,
                             const BASEIMAGE* alpha, const RECT* srcRect, int x, int y,
                             int graph) {
  if (!GraphSystem.Initialized) return -1;
  BASEIMAGE colorView{}, alphaView{};
  if (bitmapFlag && Graphics_Image_WrapBitmaps(bitmapFormat, colorBitmap, alphaBitmap, &colorView,
                                               &alphaView, &color, &alpha) != 0)
    return -1;
  return Graphics_Image_TransferBaseImageAt(color, alpha, srcRect, x, y, graph,
                                            GraphCreate.NoTransColor ? 0 : 1, 0);
}

int FillGraph(int graph, int r, int g, int b, int a) {
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph);
  if (info == nullptr || info->source == nullptr) return -1;
  if (info->width != info->source->width || info->height != info->source->height)
    return FillGraphRect(graph, 0, 0, info->width, info->height, r, g, b, a);
  return FillWholeGraph(graph, info, r, g, b, a);
}

int DrawBaseImageAt(int x, int y, const BASEIMAGE* image) {
  if (image == nullptr) return 0;
  const int graph = Graphics_Image_CreateGraphFromBaseImageDirect(image, nullptr, 1, 0);
  if (graph == -1) return 0;
  const COLORFORMAT& cf = image->ColorFormat;
  DrawGraphAt(x, y, graph, cf.AlphaWidth != 0 || cf.AlphaMask != 0 ? 1 : 0);
  Handle_Release(graph);
  return 0;
}

int Graphics_Image_FillNewGraph(int graph, int asyncContext) {
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph, asyncContext);
  if (info == nullptr || info->source == nullptr) return -1;
  // A texture is filled on the device, which a loading job may not use itself.
  const int async = asyncContext && info->source->format.hardwareTexture ? 1 : 0;
  return MainThread_Call(async, [&] { return FillWholeGraph(graph, info, 0, 0, 0, 0); });
}

int FillGraphRect(int graph, int x, int y, int width, int height, int r, int g, int b, int a) {
  GRAPHINFO* info = Graphics_Image_GetGraphInfo(graph);
  if (info == nullptr || info->source == nullptr) return -1;
  if (x < 0 || y < 0 || int64_t{x} + width > info->width || int64_t{y} + height > info->height)
    return -1;
  // A rectangle given with a negative size is empty, not the one on its other side.
  if (width <= 0 || height <= 0) return 0;
  ClampChannels(r, g, b, a);
  if (x == 0 && y == 0 && width == info->width && height == info->height &&
      info->width == info->source->width && info->height == info->source->height)
    return FillGraph(graph, r, g, b, a);
  if (!info->source->format.hardwareTexture)
    return SoftFillRect(graph, info, MemImgRect{x, y, x + width, y + height}, r, g, b, a);
  if (info->source->format.drawable && info->width == info->source->width &&
      info->height == info->source->height) {
    // A render target is filled by drawing into it: a plain copy that writes the alpha as given.
    DRAWSTATE_SNAPSHOT saved{};
    Graphics_DrawSetting_SaveState(&saved);
    int result = SetDrawTarget(graph);
    if (result == 0) {
      SetDrawClipArea(0, 0, info->width, info->height);
      SetBlendMode(14, a);
      result = FillRectangle(x, y, x + width, y + height, PackScreenColor(r, g, b));
    }
    Graphics_DrawSetting_RestoreState(&saved);
    return result < 0 ? -1 : 0;
  }
  // Any other texture (a sub-graph, a piece of a divided image, a plain graph) takes the colour
  // as an image moved into the rectangle.
  BASEIMAGE image{};
  if (CreateARGB8BaseImage(width, height, &image) != 0) return -1;
  FillBaseImage(&image, r, g, b, a);
  const RECT whole{0, 0, width, height};
  const int moved = Graphics_Image_TransferBaseImageToGraph(&whole, x, y, graph, &image, nullptr, 0, 0, 0);
  FreeBaseImage(&image);
  return moved < 0 ? -1 : 0;
}

int Graphics_Image_CopyRectBetweenGraphs(int source, int surface, int mipLevel, int x1, int y1, int x2, int y2,
                                         int destX, int destY, int dest) {
  GRAPHINFO* d = Graphics_Image_GetGraphInfo(dest);
  if (d == nullptr || d->source == nullptr) return -1;
  GRAPHINFO* s = Graphics_Image_GetGraphInfo(source);
  int sw, sh;
  const MEMIMG* simg;
  if (s != nullptr && s->source != nullptr) {
    sw = s->width;
    sh = s->height;
    simg = &s->soft;
  } else {
    sw = DrawSettings.DrawTargetWidth;
    sh = DrawSettings.DrawTargetHeight;
    simg = &Graphics_SoftScreen;
  }
  if (!(0 <= x1 && x1 < x2 && 0 <= y1 && y1 < y2 && x2 <= sw && y2 <= sh &&
        x2 - x1 + destX <= d->width && y2 - y1 + destY <= d->height && destX >= 0 && destY >= 0))
    return -1;
  if (d->source->format.hardwareTexture)
    return Graphics_Platform_CopyGraphRect(source, surface, mipLevel, x1, y1, x2, y2, destX,
                                           destY, d) < 0
               ? -1
               : 0;
  const MemImgRect rect{x1, y1, x2, y2};
  MemImg_Blit(&d->soft, simg, &rect, destX, destY);
  return 0;
}

int Graphics_WorkBuffer_Reserve(int index, uint32_t bytes) {
  if (index < 0 || index > 2) return -1;
  WorkBuffer& w = g_work[index];
  if (g_workLimit != 0 && bytes > g_workLimit) return -1;
  if (w.size >= bytes && w.block != nullptr) return 0;
  void* block = w.block == nullptr ? MemAlloc(bytes, "graph_create", __LINE__)
                                   : MemRealloc(w.block, bytes, "graph_create", __LINE__);
  if (block == nullptr) return -1;
  w.block = block;
  w.size = bytes;
  return 0;
}

void* Graphics_WorkBuffer_Get(int index) { return index >= 0 && index <= 2 ? g_work[index].block : nullptr; }

void Graphics_WorkBuffer_SetLimitForTesting(uint32_t bytes) { g_workLimit = bytes; }

void Graphics_WorkBuffer_FreeAll() {
  for (WorkBuffer& w : g_work) {
    if (w.block != nullptr) MemFree(w.block);
    w = WorkBuffer{};
  }
}

}  // namespace ZeRad
