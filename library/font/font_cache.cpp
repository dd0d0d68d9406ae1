// The glyph cache of a font: a ring of square cells in a memory block (software drawing) or in
// one texture graph (hardware drawing); the lookup of a glyph with its fallbacks; and the
// conversion of a glyph bitmap into cache pixels with antialiasing levels and edges.
#include <algorithm>
#include <cstring>
#include <vector>

#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/test_moments.h"
#include "library/font/font_record.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_mode.h"

namespace ZeRad {

namespace {

constexpr const char* kFontCacheSource = "font_cache.cpp";

uint8_t g_bitCount[256];
uint8_t g_level17[256];  // 16 i / 255
uint8_t g_level65[256];  // 64 i / 255
uint8_t g_nibble17[16];  // 0, i + 1
uint8_t g_nibble65[16];  // 64 i / 15

// Edge masks of sizes 2 to 4, rows from the top, centred on the glyph pixel.
constexpr const char* kEdgeMask2[] = {".XXX.", "XXXXX", "XXXXX", "XXXXX", ".XXX."};
constexpr const char* kEdgeMask3[] = {"...X...", ".XXXXX.", ".XXXXX.", "XXXXXXX", ".XXXXX.", ".XXXXX.", "...X..."};
constexpr const char* kEdgeMask4[] = {"..XXXXX..", ".XXXXXXX.", "XXXXXXXXX", "XXXXXXXXX", "XXXXXXXXX",
                                      "XXXXXXXXX", "XXXXXXXXX", ".XXXXXXX.", "..XXXXX.."};

struct Offset {
  int dx, dy;
};

// The positions an edge of size e covers around one glyph pixel; above 4, the font's brush.
// Edge 1 takes only neighbours; the larger masks are centred on the pixel and cover it too, so
// a glyph pixel of partial coverage lies over its own edge and the outline of a stroke's end or
// a dot keeps its full strength.
std::vector<Offset> EdgeOffsets(const FONT_HANDLE_DATA* font, int e, bool texture) {
  std::vector<Offset> out;
  if (e == 1) {
    out = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
    if (texture) out.insert(out.end(), {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}});
    return out;
  }
  const char* const* rows = e == 2 ? kEdgeMask2 : e == 3 ? kEdgeMask3 : e == 4 ? kEdgeMask4 : nullptr;
  const BASEIMAGE& brush = font->edgeBrush;
  if (rows == nullptr && (brush.Pixels == nullptr || brush.Width != 2 * e + 1 || brush.Height != 2 * e + 1)) return out;
  for (int y = -e; y <= e; ++y)
    for (int x = -e; x <= e; ++x) {
      const bool on = rows != nullptr
                          ? rows[y + e][x + e] == 'X'
                          : static_cast<const uint8_t*>(brush.Pixels)[static_cast<size_t>(y + e) * brush.Pitch + x + e] == 1;
      if (on) out.push_back({x, y});
    }
  return out;
}

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool HasEdge(const FONT_HANDLE_DATA* font) { return (font->type & 1) != 0 && font->edgeSize > 0; }

// Where a slot's cell lies in the cache.
void CellOrigin(const FONT_HANDLE_DATA* font, const FONT_GLYPH* glyph, int* x, int* y) {
  const int cell = font->metrics.cellSize;
  *x = glyph->column * cell;
  *y = glyph->row * cell;
}

void Unregister(FONT_HANDLE_DATA* font, FONT_GLYPH* glyph) {
  if (!glyph->valid) return;
  if (glyph->direct != nullptr) {
    glyph->direct->present = 0;
    glyph->direct->glyph = nullptr;
    glyph->direct = nullptr;
  } else {
    for (int i = 0; i < font->codeListCount; ++i) {
      if (font->codeList[i] != glyph) continue;
      std::memmove(&font->codeList[i], &font->codeList[i + 1],
                   sizeof(FONT_GLYPH*) * static_cast<size_t>(font->codeListCount - i - 1));
      --font->codeListCount;
      break;
    }
  }
  glyph->valid = 0;
}

void Register(FONT_HANDLE_DATA* font, FONT_GLYPH* glyph) {
  if (glyph->code < 0x10000 && glyph->selector == 0) {
    FONT_DIRECT_ENTRY& entry = font->direct[glyph->code];
    entry.present = 1;
    entry.glyph = glyph;
    glyph->direct = &entry;
  } else {
    glyph->direct = nullptr;
    if (font->codeListCount >= kFontCodeListMax) {
      int drop = 0;
      if (font->codeList[0] == glyph) drop = 1;
      FONT_GLYPH* oldest = font->codeList[drop];
      oldest->valid = 0;
      std::memmove(&font->codeList[drop], &font->codeList[drop + 1],
                   sizeof(FONT_GLYPH*) * static_cast<size_t>(font->codeListCount - drop - 1));
      --font->codeListCount;
    }
    font->codeList[font->codeListCount++] = glyph;
  }
  glyph->valid = 1;
}

// A glyph's source pixels as levels, ready for the cache layout. The memory cache takes them as
// bits (scale 1) or 17 levels (scale 16); the texture cache in the bitmap format it writes:
// 1-bit (kTextureBits, values 0 and 1), 17 levels (format 6), 65 levels (format 7) or 256 levels
// (format 8).
constexpr int kTextureBits = 0;

struct Levels {
  int width = 0;
  int height = 0;
  int scale = 0;  // memory cache: 1 bits, 16 levels 0..16; texture cache: the format above
  std::vector<uint8_t> v;
};

// Reads the bitmap of a format into levels of the scale the cache takes.
bool ReadLevels(const FONT_HANDLE_DATA* font, int format, const uint8_t* pixels, int width, int rows, int pitch,
                int yOffset, int factor, Levels* out) {
  const bool texture = font->textureCache != 0;
  const bool rich = texture && font->cacheColorBits == 32;  // a 32-bit texture cache keeps finer levels
  const bool mono = font->type == DX_FONTTYPE_NORMAL || font->type == DX_FONTTYPE_EDGE;
  if (!texture && mono && format != 0 && format != 5) return false;
  if (!texture && !mono && (format == 0 || format == 5)) return false;
  if (factor > 1) {
    // Supersampled 1-bit glyphs: each output pixel counts the set bits of its block; the
    // rows are aligned with the block grid of the line.
    const int shift = ((yOffset % factor) + factor) % factor;
    out->width = (width + factor - 1) / factor;
    out->height = (rows + shift + factor - 1) / factor;
    out->v.assign(static_cast<size_t>(out->width) * out->height, 0);
    const int total = factor * factor;
    if (!texture) out->scale = 16;
    else if (!rich) out->scale = 6;
    else out->scale = factor == 16 ? 8 : 7;
    for (int oy = 0; oy < out->height; ++oy) {
      for (int ox = 0; ox < out->width; ++ox) {
        int sum = 0;
        for (int sy = oy * factor - shift; sy < (oy + 1) * factor - shift; ++sy) {
          if (sy < 0 || sy >= rows) continue;
          const uint8_t* row = pixels + static_cast<size_t>(sy) * pitch;
          const int x0 = ox * factor, x1 = std::min(width, x0 + factor);
          for (int sx = x0; sx < x1; ++sx) sum += (row[sx >> 3] >> (7 - (sx & 7))) & 1;
        }
        int level;
        if (rich && factor == 4) level = sum * 4;                   // 0..16 onto 65 levels
        else if (rich && factor == 8) level = sum;                  // 0..64
        else if (rich) level = std::min(sum, 255);                  // 0..256, the top stored as 255
        else if (factor == 4) level = sum;                          // 0..16
        else if (factor == 8) level = sum / 4;                      // 0..64 onto 17 levels
        else level = (sum * 16 + total / 2) / total;                // 0..256 onto 17 levels
        out->v[static_cast<size_t>(oy) * out->width + ox] = static_cast<uint8_t>(level);
      }
    }
    return true;
  }
  if (!texture) {
    out->scale = mono ? 1 : 16;
  } else if (format == 0 || format == 5) {
    out->scale = kTextureBits;
  } else if (format == 4) {
    out->scale = rich ? 7 : 6;
  } else if (format >= 6 && format <= 8) {
    out->scale = format;
  } else {
    return false;
  }
  out->width = width;
  out->height = rows;
  out->v.assign(static_cast<size_t>(width) * rows, 0);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = pixels + static_cast<size_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      int value;  // in the output scale
      switch (format) {
        case 0: value = (row[x >> 3] >> (7 - (x & 7))) & 1; break;
        case 5: value = row[x] != 0 ? 1 : 0; break;
        case 4: {
          const int nibble = (x & 1) == 0 ? row[x >> 1] >> 4 : row[x >> 1] & 15;
          value = out->scale == 7 ? g_nibble65[nibble] : g_nibble17[nibble];
          break;
        }
        case 6: value = std::min<int>(row[x], 16); break;
        case 7: value = texture ? std::min<int>(row[x], 64) : std::min<int>(row[x], 64) / 4; break;
        case 8: value = texture ? row[x] : g_level17[row[x]]; break;
        default: return false;
      }
      out->v[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(value);
    }
  }
  return true;
}

// The alpha of a texture-cache level: a is the alpha width of the cache image's format.
uint8_t TextureAlpha(int format, int v) {
  constexpr int a = 8;  // the cache image holds 8-bit alpha
  if (v <= 0) return 0;
  switch (format) {
    case kTextureBits: return 255;
    case 6: return static_cast<uint8_t>(std::min((v << (a - 4)) - 1, 255));
    case 7: return static_cast<uint8_t>(std::min((v - 1) << (a - 6), 255));
    default: return static_cast<uint8_t>(std::min(v << (a - 8), 255));
  }
}

// Writes one pixel of the texture cache image: white with the alpha a.
void PutTexture(BASEIMAGE& image, int x, int y, uint8_t alpha) {
  if (x < 0 || y < 0 || x >= image.Width || y >= image.Height) return;
  auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image.Pixels) + static_cast<size_t>(y) * image.Pitch);
  row[x] = static_cast<uint32_t>(alpha) << 24 | 0xFFFFFF;
}

}  // namespace

void Font_Cache_BuildTables() {
  for (int i = 0; i < 256; ++i) {
    int bits = 0;
    for (int b = 0; b < 8; ++b) bits += (i >> b) & 1;
    g_bitCount[i] = static_cast<uint8_t>(bits);
    g_level17[i] = static_cast<uint8_t>(16 * i / 255);
    g_level65[i] = static_cast<uint8_t>(64 * i / 255);
  }
  for (int i = 0; i < 16; ++i) {
    g_nibble17[i] = static_cast<uint8_t>(i == 0 ? 0 : i + 1);
    g_nibble65[i] = static_cast<uint8_t>(64 * i / 15);
  }
}

void Font_Cache_Release(FONT_HANDLE_DATA* font) {
  if (font->memCache != nullptr) MemFree(font->memCache);
  font->memCache = nullptr;
  if (font->work != nullptr) MemFree(font->work);
  font->work = nullptr;
  if (font->edgeCacheGraph != -1) ReleaseHandle(font->edgeCacheGraph);
  if (font->cacheGraph != -1) ReleaseHandle(font->cacheGraph);
  font->edgeCacheGraph = font->cacheGraph = -1;
  if (font->cacheImage.Pixels != nullptr) FreeBaseImage(&font->cacheImage);
  font->cacheImage = BASEIMAGE{};
}

int Font_Cache_Reset(FONT_HANDLE_DATA* font, int) {
  std::memset(font->direct, 0, sizeof font->direct);
  std::memset(font->glyphs, 0, sizeof font->glyphs);
  std::memset(font->codeList, 0, sizeof font->codeList);
  font->codeListCount = 0;
  const int perColumn = std::max(font->cellsPerColumn, 1);
  for (int i = 0; i < font->capacity; ++i) {
    font->glyphs[i].slot = i;
    font->glyphs[i].column = i / perColumn;
    font->glyphs[i].row = i % perColumn;
  }
  font->glyphs[font->capacity].slot = -1;
  font->nextSlot = 0;
  return 0;
}

int Font_Cache_CreateGraph(FONT_HANDLE_DATA* font, int async) {
  if (font->cacheGraphLost != 1) return 0;
  font->cacheGraphLost = 0;
  if (font->edgeCacheGraph != -1) ReleaseHandle(font->edgeCacheGraph);
  if (font->cacheGraph != -1) ReleaseHandle(font->cacheGraph);
  font->edgeCacheGraph = font->cacheGraph = -1;
  const bool antialiased = Font_TypeIsAntialiased(font->type);
  GRAPHCREATE_PARAM param{};
  Graphics_Image_InitPlainCreateParam(&param, antialiased ? static_cast<int>(font->cacheColorBits) : 16,
                                      antialiased ? 1 : 0, antialiased ? 0 : 1);
  const int oldDeletable = GetCreateGraphDeletableFlag();
  SetCreateGraphDeletableFlag(0);
  const int width = font->cacheWidth * (HasEdge(font) ? 2 : 1);
  font->cacheGraph = Graphics_Image_MakeGraphWithParam(&param, width, font->cacheHeight, 0, 0, 0, async);
  if (font->cacheGraph != -1 && HasEdge(font))
    font->edgeCacheGraph = CreateSubGraph(font->cacheWidth, 0, font->cacheWidth, font->cacheHeight, font->cacheGraph);
  SetCreateGraphDeletableFlag(oldDeletable);
  if (font->cacheGraph == -1 || (HasEdge(font) && font->edgeCacheGraph == -1)) return -1;
  SetGraphDeletedFlag(font->cacheGraph, &font->cacheGraphLost);
  int tw = 0, th = 0;
  GetGraphTextureDimensions(font->cacheGraph, &tw, &th);
  font->textureWidth = std::max(tw, 1);
  font->textureHeight = std::max(th, 1);
  font->textureWidthInv = 1.0f / static_cast<float>(font->textureWidth);
  font->textureHeightInv = 1.0f / static_cast<float>(font->textureHeight);
  return Font_Cache_Reset(font, async);
}

int Font_Cache_Setup(const FONT_CREATE_SETTINGS* settings, FONT_HANDLE_DATA* font, int async) {
  const int edge = HasEdge(font) ? font->edgeSize : 0;
  int height = font->metrics.height + 2 * edge;
  height = (height + 1) & ~1;
  font->metrics.height = static_cast<uint16_t>(std::min(height, 0xFFF0));
  int cell = font->metrics.cellSize + 2 * edge;
  cell = (cell + 7) & ~7;
  // At least the line's height. A font-data image may give no size at all: a cell of 8 keeps
  // the capacity's division and the cell ring whole.
  cell = std::max({cell, height, 8});
  cell = std::min(cell, 4096);
  font->metrics.cellSize = static_cast<uint16_t>(cell);
  font->textureCache = GraphSystem.HardwareActive != 0 ? 1 : 0;
  const bool antialiased = Font_TypeIsAntialiased(font->type);
  font->cacheColorBits = antialiased && font->textureCache ? 32 : 16;
  font->dirty = 0;
  font->dirtyRect = RECT{};
  const int requested = settings != nullptr ? settings->cacheGlyphCount : 0;
  if (font->textureCache) {
    int width = 8, heightPx = 8;
    // The largest texture the device takes, as far as 8,192; before a device reports one, 8,192.
    const int device = std::min(GraphSystem.MaxTextureWidth, GraphSystem.MaxTextureHeight);
    const int limit = device > 0 ? std::min(device, 8192) : 8192;
    const int widthLimit = HasEdge(font) ? limit / 2 : limit;
    auto capacity = [&] { return (width / cell) * (heightPx / cell); };
    // The screen's size, not the draw target's: a font made while a small graph is the target
    // still holds a screenful of glyphs.
    const int64_t screenPixels =
        static_cast<int64_t>(std::max(Screen.width, 1)) * std::max(Screen.height, 1) * 85 / 100;
    while (capacity() < kFontCacheMax &&
           (requested > 0 ? capacity() < requested
                          : (static_cast<int64_t>(width) * heightPx < screenPixels || capacity() < 10))) {
      if (width < widthLimit) {
        if (heightPx < limit && heightPx < width) heightPx *= 2;
        else width *= 2;
      } else if (heightPx < limit) {
        heightPx *= 2;
      } else {
        break;
      }
    }
    font->cacheWidth = width;
    font->cacheHeight = heightPx;
    font->capacity = std::min(capacity(), kFontCacheMax);
    font->cellsPerColumn = heightPx / cell;
    // The cache image is A8R8G8B8 for every font type, not the texture's own format (16 bits
    // with a 1-bit alpha for the plain types): the transfer to the cache graph converts it to
    // the texture's format, so the glyph writer needs one pixel layout and a level keeps its
    // full alpha until the texture's format narrows it.
    if (CreateARGB8BaseImage(width * (HasEdge(font) ? 2 : 1), heightPx, &font->cacheImage) != 0) {
      AppendLogUtf16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
      return -1;
    }
    StopAtTestMoment("font-cache");
    for (int y = 0; y < font->cacheImage.Height; ++y) {
      // Up to 8,192 rows: during the library's start a signal to end the program ends the font's
      // making here (one look a row).
      if (IsStartEndedBySignal()) {
        AppendLogUtf16(u"終了の合図を受けたため、文字キャッシュの作成を中断しました\n");
        FreeBaseImage(&font->cacheImage);
        font->cacheImage = BASEIMAGE{};
        return -1;
      }
      for (int x = 0; x < font->cacheImage.Width; ++x) PutTexture(font->cacheImage, x, y, 0);
    }
    StopAtTestMoment("font-cache-cleared");
    font->cacheGraphLost = 1;
    if (font->capacity <= 0 || Font_Cache_CreateGraph(font, async) != 0) {
      AppendLogUtf16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
      FreeBaseImage(&font->cacheImage);
      font->cacheImage = BASEIMAGE{};
      font->textureCache = 0;
      font->cacheColorBits = 16;
    }
  }
  if (!font->textureCache) {
    font->memBits = font->type == DX_FONTTYPE_NORMAL ? 1 : 8;
    int capacity = requested > 0 ? requested : std::max(0x50000 / (cell * cell), 20);
    capacity = std::min(capacity, kFontCacheMax);
    font->capacity = capacity;
    font->cellsPerColumn = capacity;
    font->cacheWidth = cell;
    font->cacheHeight = capacity * cell;
    font->memPitch = (font->memBits * cell + 7) / 8;
    const uint64_t bytes = static_cast<uint64_t>(font->memPitch) * cell * capacity;
    font->memCache = bytes < 0x7FFFFFFF ? static_cast<uint8_t*>(MemAllocZeroed(static_cast<uint32_t>(bytes), kFontCacheSource, __LINE__))
                                        : nullptr;
    if (font->memCache == nullptr) {
      AppendLogUtf16(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
      return -1;
    }
  }
  font->workSize = (cell + 4) * (cell + 4);
  font->work = static_cast<uint8_t*>(MemAllocZeroed(static_cast<uint32_t>(font->workSize), kFontCacheSource, __LINE__));
  if (font->work == nullptr) {
    AppendLogUtf16(u"フォントの作業用バッファの作成に失敗しました\n");
    return -1;
  }
  if (Font_Platform_SetupCache(settings, font, async) != 0) return -1;
  return Font_Cache_Reset(font, async);
}

int Font_Glyph_AddToCache(FONT_HANDLE_DATA* font, FONT_GLYPH* glyph, uint32_t code, uint32_t selector, int space,
                          int format, const uint8_t* pixels, int width, int rows, int pitch, int xOrigin, int yOffset,
                          int advance, int markDirty) {
  const int factor = format == 1 ? 4 : format == 2 ? 8 : format == 3 ? 16 : 1;
  const int edge = HasEdge(font) ? font->edgeSize : 0;
  const int cell = font->metrics.cellSize;
  Unregister(font, glyph);
  glyph->code = code;
  glyph->selector = selector;
  glyph->image = 0;
  glyph->kerning = nullptr;
  glyph->kerningCount = 0;
  for (uint32_t i = 0; font->kerning != nullptr && i < font->metrics.kerningCount; ++i) {
    if (font->kerning[i].first != code) continue;
    glyph->kerning = &font->kerning[i];
    while (i < font->metrics.kerningCount && font->kerning[i].first == code) ++glyph->kerningCount, ++i;
    break;
  }
  glyph->advance = static_cast<int16_t>((advance + factor / 4) / factor + 2 * edge);
  if (space || pixels == nullptr || width <= 0 || rows <= 0) {
    glyph->xOffset = glyph->yOffset = 0;
    glyph->width = glyph->height = 0;
    Register(font, glyph);
    return 0;
  }
  Levels levels;
  if (!ReadLevels(font, format, pixels, width, rows, pitch, yOffset, factor, &levels)) return -1;
  // Offsets of supersampled glyphs divide rounding down, not toward zero: the rows are read
  // aligned to the same floored grid; divided toward zero, a glyph reaching above the ascent (a
  // negative y offset) would lose its top rows.
  glyph->xOffset = static_cast<int16_t>(FloorDiv(xOrigin + factor / 4, factor));
  glyph->yOffset = static_cast<int16_t>(FloorDiv(yOffset, factor));
  // Glyphs larger than their cell are cut to it (the texture keeps a one-pixel border).
  const int room = font->textureCache ? cell - 2 : cell;
  const int w = std::min(levels.width, room - 2 * edge), h = std::min(levels.height, room - 2 * edge);
  if (w <= 0 || h <= 0) {
    glyph->width = glyph->height = 0;
    Register(font, glyph);
    return 0;
  }
  glyph->width = static_cast<uint16_t>(w + 2 * edge);
  glyph->height = static_cast<uint16_t>(h + 2 * edge);
  auto level = [&](int x, int y) { return levels.v[static_cast<size_t>(y) * levels.width + x]; };
  int cx = 0, cy = 0;
  CellOrigin(font, glyph, &cx, &cy);
  if (!font->textureCache) {
    uint8_t* base = font->memCache + static_cast<size_t>(cy) * font->memPitch;
    std::memset(base, 0, static_cast<size_t>(font->memPitch) * cell);
    auto at = [&](int x, int y) -> uint8_t* { return base + static_cast<size_t>(y) * font->memPitch + x; };
    const std::vector<Offset> mask = edge > 0 ? EdgeOffsets(font, edge, false) : std::vector<Offset>{};
    switch (font->type) {
      case DX_FONTTYPE_NORMAL:
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (level(x, y)) base[static_cast<size_t>(y) * font->memPitch + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
        break;
      case DX_FONTTYPE_EDGE:
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            if (!level(x, y)) continue;
            *at(x + edge, y + edge) = 1;
            for (const Offset& o : mask) {
              uint8_t* p = at(x + edge + o.dx, y + edge + o.dy);
              if (*p != 1) *p = 2;
            }
          }
        break;
      default:
        if (edge == 0) {
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) *at(x, y) = static_cast<uint8_t>(level(x, y) > 0 ? level(x, y) - 1 : 0);
        } else {
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const int v = level(x, y);
              if (v <= 0) continue;
              uint8_t* p = at(x + edge, y + edge);
              *p = static_cast<uint8_t>((*p & 0xF0) | (v - 1));
              for (const Offset& o : mask) {
                uint8_t* q = at(x + edge + o.dx, y + edge + o.dy);
                if ((*q >> 4) < v - 1) *q = static_cast<uint8_t>((*q & 0x0F) | (v - 1) << 4);
              }
            }
        }
        break;
    }
  } else {
    BASEIMAGE& image = font->cacheImage;
    const int ox = cx + 1, oy = cy + 1;
    // Both planes of an edge font are cleared to transparent white, as the plain cell and the
    // whole cache image are, not to zero: scaled and turned text is drawn with filtering, which
    // takes the colour of a texel of alpha 0 into its neighbours, so black there would darken
    // the rim of every glyph and edge.
    for (int y = 0; y < cell; ++y)
      for (int x = 0; x < cell; ++x) {
        PutTexture(image, cx + x, cy + y, 0);
        if (edge > 0) PutTexture(image, font->cacheWidth + cx + x, cy + y, 0);
      }
    const int format = levels.scale;
    if (edge == 0) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) PutTexture(image, ox + x, oy + y, TextureAlpha(format, level(x, y)));
    } else {
      // The edge plane, one edge wider on each side than the glyph. Edge 1 marks the eight
      // neighbours; the larger masks cover the glyph pixel too.
      const int pw = w + 2 * edge, ph = h + 2 * edge;
      std::vector<int> plane(static_cast<size_t>(pw) * ph, 0);
      const std::vector<Offset> mask = EdgeOffsets(font, edge, true);
      auto at = [&](int x, int y) -> int& { return plane[static_cast<size_t>(y + edge) * pw + x + edge]; };
      if (format == kTextureBits) {
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (level(x, y) != 0)
              for (const Offset& o : mask) at(x + o.dx, y + o.dy) = 1;
        // A glyph pixel shows the glyph, not its edge.
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            if (level(x, y) != 0) at(x, y) = 0;
      } else {
        const int top = format == 6 ? 16 : format == 7 ? 64 : 255;
        const int shift = format == 6 ? 4 : format == 7 ? 6 : 8;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            const int v = level(x, y);
            if (v == 0) continue;
            for (const Offset& o : mask) {
              int& e = at(x + o.dx, y + o.dy);
              e = e + (((top - e) * v) >> shift);
            }
          }
      }
      for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
          PutTexture(image, font->cacheWidth + ox + x, oy + y, TextureAlpha(format, plane[static_cast<size_t>(y) * pw + x]));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) PutTexture(image, ox + edge + x, oy + edge + y, TextureAlpha(format, level(x, y)));
    }
    if (markDirty) {
      const RECT cellRect{cx, cy, cx + cell, cy + cell};
      if (!font->dirty) {
        font->dirtyRect = cellRect;
      } else {
        font->dirtyRect.left = std::min(font->dirtyRect.left, cellRect.left);
        font->dirtyRect.top = std::min(font->dirtyRect.top, cellRect.top);
        font->dirtyRect.right = std::max(font->dirtyRect.right, cellRect.right);
        font->dirtyRect.bottom = std::max(font->dirtyRect.bottom, cellRect.bottom);
      }
      font->dirty = 1;
    }
  }
  Register(font, glyph);
  return 0;
}

int Font_Cache_FlushToGraph(FONT_HANDLE_DATA* font) {
  if (!font->dirty || !font->textureCache || font->cacheGraph == -1) return 0;
  font->dirty = 0;
  const RECT r = font->dirtyRect;
  // With the front end's colour-key setting, as every image transfer; the cache's white pixels
  // carry their own alpha, which the key does not override.
  const int key = GraphCreate.NoTransColor ? 0 : 1;
  Graphics_Image_TransferBaseImageAt(&font->cacheImage, nullptr, &r, r.left, r.top, font->cacheGraph, key, 0);
  if (HasEdge(font)) {
    const RECT e{r.left + font->cacheWidth, r.top, r.right + font->cacheWidth, r.bottom};
    Graphics_Image_TransferBaseImageAt(&font->cacheImage, nullptr, &e, e.left, e.top, font->cacheGraph, key, 0);
  }
  return 0;
}

FONT_GLYPH* Font_Glyph_AddCodes(int count, const uint32_t* codes, const uint32_t* selectors, FONT_HANDLE_DATA* font,
                                int markDirty) {
  if (font->textureCache && !Graphics_Platform_HasDevice()) return nullptr;
  const bool platform = font->fontDataFlag == 0;
  if (platform && Font_Platform_BeginGlyphs(font) != 0) return nullptr;
  FONT_GLYPH* result = nullptr;
  for (int i = 0; i < count; ++i) {
    FONT_GLYPH* entry = &font->glyphs[font->nextSlot];
    const uint32_t selector = selectors != nullptr ? selectors[i] : 0;
    const int got = platform ? Font_Platform_GetGlyph(font, entry, codes[i], selector, 0)
                             : Font_Data_GetGlyph(font, entry, codes[i], selector);
    if (got != 0) {
      result = nullptr;
      continue;
    }
    (void)markDirty;
    font->nextSlot = font->nextSlot + 1 >= font->capacity ? 0 : font->nextSlot + 1;
    result = entry;
  }
  Font_Cache_FlushToGraph(font);
  if (platform && Font_Platform_EndGlyphs(font) != 0) return nullptr;
  return result;
}

FONT_GLYPH* Font_Glyph_Find(FONT_HANDLE_DATA* font, uint32_t code, uint32_t selector, FONT_HANDLE_DATA** outFont,
                            int* outX, int* outY, int useImageGlyphs, int logFlag) {
  if (outFont != nullptr) *outFont = font;
  if (outX != nullptr) *outX = 0;
  if (outY != nullptr) *outY = 0;
  if (useImageGlyphs) {
    for (int i = 0; i < font->imageGlyphCount; ++i)
      if (font->imageGlyphs[i].code == code && font->imageGlyphs[i].selector == selector) return &font->imageGlyphs[i];
  }
  if (code < 0x10000 && selector == 0) {
    if (font->direct[code].present && font->direct[code].glyph != nullptr) return font->direct[code].glyph;
  } else {
    for (int i = 0; i < font->codeListCount; ++i)
      if (font->codeList[i]->code == code && font->codeList[i]->selector == selector) return font->codeList[i];
  }
  if (FONT_GLYPH* made = Font_Glyph_AddCodes(1, &code, &selector, font, 1)) return made;
  for (int i = 0; i < font->substituteCount;) {
    FONT_HANDLE_DATA* sub =
        Handle_GetRecordOfType<FONT_HANDLE_DATA>(font->substitutes[i].handle, HANDLETYPE_FONT, 0);
    if (sub == nullptr) {
      std::memmove(&font->substitutes[i], &font->substitutes[i + 1],
                   sizeof(FONT_SUBSTITUTE) * static_cast<size_t>(font->substituteCount - i - 1));
      --font->substituteCount;
      i = 0;
      continue;
    }
    FONT_HANDLE_DATA* holder = nullptr;
    int x = 0, y = 0;
    if (FONT_GLYPH* glyph = Font_Glyph_Find(sub, code, selector, &holder, &x, &y, useImageGlyphs, 0)) {
      if (outFont != nullptr) *outFont = holder;
      if (outX != nullptr) *outX = font->substitutes[i].x + x;
      if (outY != nullptr) *outY = font->substitutes[i].y + y;
      return glyph;
    }
    ++i;
  }
  if (logFlag) AppendLogUtf16(u"テキストキャッシュの追加に失敗しました\n");
  return nullptr;
}

}  // namespace ZeRad
