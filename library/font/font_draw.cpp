// Drawing and measuring strings with a font: the public calls (plain, scaled, rotated and
// formatted text, widths), the code-point walk that lays a string out and the two ways its
// glyphs reach the draw target: cells of the texture cache drawn as graph parts by the graphics
// front end, or cells of the memory cache written pixel by pixel into the software target.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "library/core/char_code.h"
#include "library/core/format_output.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/window_state.h"
#include "library/font/font.h"
#include "library/font/font_record.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/camera.h"
#include "library/graphics/draw_graph.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/mask.h"
#include "library/image/color_pack.h"
#include "library/soft/soft_draw.h"

namespace ZeRad {

namespace {


void WaitIfPaused() {
  if (IsWindowActive() == 0 && GetRunWhileInactive() == 0) WaitWhileInactive();
}

bool IsSelector(uint32_t c) { return c >= 0xE0100 && c <= 0xE01EF; }

// Room for the code points of one string: arrays of u32 that live on the stack for strings of
// up to 1,024 units and in one heap block beyond, so that ordinary strings allocate nothing.
template <int kArrays>
class CodeScratch {
 public:
  explicit CodeScratch(int units) : units_(std::max(units, 0)) {
    if (units_ > kInlineUnits) heap_.reset(new (std::nothrow) uint32_t[static_cast<size_t>(kArrays) * units_]);
  }
  bool Ok() const { return units_ <= kInlineUnits || heap_ != nullptr; }
  uint32_t* Array(int k) {
    if (units_ <= kInlineUnits) return inline_ + static_cast<size_t>(k) * kInlineUnits;
    return heap_.get() + static_cast<size_t>(k) * static_cast<size_t>(units_);
  }

 private:
  static constexpr int kInlineUnits = 1024;
  int units_;
  uint32_t inline_[kArrays * kInlineUnits];
  std::unique_ptr<uint32_t[]> heap_;
};

// Decodes wide text into code points with their variation selectors; both arrays hold at least
// length entries. Returns the number of characters.
int DecodeWide(const char16_t* text, int length, uint32_t* codes, uint32_t* selectors) {
  const bool bigEndian = GetWideCharCode() == CHARCODE_UTF16BE;
  auto unit = [&](int i) -> uint32_t {
    const uint32_t u = text[i];
    return bigEndian ? ((u & 0xFF) << 8 | u >> 8) : u;
  };
  int n = 0;
  for (int i = 0; i < length;) {
    uint32_t c = unit(i++);
    if (c >= 0xD800 && c <= 0xDBFF && i < length && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i++) - 0xDC00);
    uint32_t selector = 0;
    if (i + 1 < length && unit(i) == 0xDB40 && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      const uint32_t next = 0x10000 + ((unit(i) - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      if (IsSelector(next)) {
        selector = next;
        i += 2;
      }
    }
    codes[n] = c;
    selectors[n] = selector;
    ++n;
  }
  return n;
}

int TextLength(const char16_t* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

struct Rgb {
  int r, g, b;
};

// A packed colour of the draw calls as 0..255 channels, darkened by the draw brightness.
Rgb UnpackColour(unsigned colour) {
  Rgb c{};
  UnpackScreenColor(colour, &c.r, &c.g, &c.b);
  const uint32_t bright = DrawSettings.DrawBright;
  c.r = c.r * static_cast<int>(bright >> 16 & 0xFF) / 255;
  c.g = c.g * static_cast<int>(bright >> 8 & 0xFF) / 255;
  c.b = c.b * static_cast<int>(bright & 0xFF) / 255;
  return c;
}

// Writes pixels of one colour, with coverage, into a software image.
class PixelWriter {
 public:
  PixelWriter(MEMIMG* target, const RECT& clip, Rgb text, Rgb edge) : target_(target), clip_(clip) {
    const MEMIMG_STORE* store = target->store;
    format_ = store->colorFormat;
    bpp_ = store->bytesPerPixel;
    pitch_ = store->pitch;
    plain32_ = bpp_ == 4 && format_->RedMask == 0xFF0000 && format_->GreenMask == 0xFF00 && format_->BlueMask == 0xFF;
    hasAlpha_ = format_->AlphaWidth > 0;
    text_ = text;
    edge_ = edge;
    textPacked_ = PackColorForFormat(format_, text.r, text.g, text.b, 255);
    edgePacked_ = PackColorForFormat(format_, edge.r, edge.g, edge.b, 255);
  }

  bool Inside(int x, int y) const { return x >= clip_.left && x < clip_.right && y >= clip_.top && y < clip_.bottom; }

  void Solid(int x, int y, bool edge) {
    if (!Inside(x, y)) return;
    Store(x, y, edge ? edgePacked_ : textPacked_);
  }

  void Blend(int x, int y, Rgb c, int alpha) {
    if (alpha <= 0 || !Inside(x, y)) return;
    if (alpha >= 255) {
      Store(x, y, PackColorForFormat(format_, c.r, c.g, c.b, 255));
      return;
    }
    const uint32_t old = Load(x, y);
    int r, g, b, a;
    if (plain32_) {
      r = old >> 16 & 0xFF, g = old >> 8 & 0xFF, b = old & 0xFF, a = static_cast<int>(old >> 24);
    } else {
      UnpackColorForFormat(format_, old, &r, &g, &b, &a);
    }
    if (hasAlpha_) {
      const int outA = alpha + a * (255 - alpha) / 255;
      if (outA <= 0) return;
      const int keep = a * (255 - alpha) / 255;
      r = (c.r * alpha + r * keep) / outA;
      g = (c.g * alpha + g * keep) / outA;
      b = (c.b * alpha + b * keep) / outA;
      Store(x, y, PackColorForFormat(format_, r, g, b, outA));
      return;
    }
    r = (c.r * alpha + r * (255 - alpha)) / 255;
    g = (c.g * alpha + g * (255 - alpha)) / 255;
    b = (c.b * alpha + b * (255 - alpha)) / 255;
    Store(x, y, plain32_ ? (old & 0xFF000000u) | static_cast<uint32_t>(r << 16 | g << 8 | b)
                         : PackColorForFormat(format_, r, g, b, 255));
  }

  void Clear(int x, int y) {
    if (Inside(x, y)) Store(x, y, 0);
  }

  Rgb text_{}, edge_{};

 private:
  uint8_t* At(int x, int y) const {
    return target_->pixels + static_cast<ptrdiff_t>(y) * pitch_ + static_cast<ptrdiff_t>(x) * bpp_;
  }
  uint32_t Load(int x, int y) const {
    uint32_t v = 0;
    std::memcpy(&v, At(x, y), static_cast<size_t>(std::min(bpp_, 4)));
    return v;
  }
  void Store(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, static_cast<size_t>(std::min(bpp_, 4))); }

  MEMIMG* target_;
  RECT clip_;
  const COLORFORMAT* format_;
  int bpp_ = 4;
  int pitch_ = 0;
  bool plain32_ = false;
  bool hasAlpha_ = false;
  uint32_t textPacked_ = 0, edgePacked_ = 0;
};

struct CoreRequest {
  int draw = 0;
  float x = 0, y = 0;
  int intPosition = 1;
  int scale = 0;
  double scaleX = 1, scaleY = 1;
  int rotate = 0;
  float centreX = 0, centreY = 0;
  double angle = 0;
  const char16_t* text = nullptr;
  int length = 0;
  unsigned colour = 0, edgeColour = 0;
  MEMIMG* target = nullptr;  // null: the graphics front end
  RECT clip{};
  int trans = 1;
  int vertical = 0;
};

// A font's data can place a glyph, or make a text measure, beyond any screen: places and sizes
// stay within this, where they are off every target yet leave room in an int for padding.
constexpr double kFarthest = 1 << 30;

// A glyph's place as a pixel, held within the reach above.
int ToPixel(double v) { return static_cast<int>(std::clamp(v, -kFarthest, kFarthest)); }

struct CoreResult {
  double width = 0;
  double height = 0;
  int lines = 0;
};

int KerningOf(const FONT_HANDLE_DATA* font, const FONT_GLYPH* glyph, uint32_t code, uint32_t next) {
  if (font->metrics.kerningCount == 0 || font->kerning == nullptr) return 0;
  const FONT_KERNING_PAIR* pairs = glyph != nullptr && glyph->kerning != nullptr ? glyph->kerning : font->kerning;
  const uint32_t count = glyph != nullptr && glyph->kerning != nullptr ? glyph->kerningCount
                                                                      : (glyph != nullptr ? 0 : font->metrics.kerningCount);
  for (uint32_t i = 0; i < count; ++i)
    if (pairs[i].first == code && pairs[i].second == next) return pairs[i].amount;
  return 0;
}

// Writes one memory-cache glyph into the software target; (u, v) is its place in the layout.
void PutMemoryGlyph(const FONT_HANDLE_DATA* holder, const FONT_GLYPH* glyph, int originX, int originY, int u, int v,
                    bool vertical, int columnHeight, PixelWriter& out, int trans) {
  const int cell = holder->metrics.cellSize;
  const uint8_t* base = holder->memCache + static_cast<size_t>(glyph->row) * cell * holder->memPitch;
  const uint32_t type = holder->type;
  for (int gy = 0; gy < glyph->height; ++gy) {
    const uint8_t* row = base + static_cast<size_t>(gy) * holder->memPitch;
    for (int gx = 0; gx < glyph->width; ++gx) {
      const int lu = u + gx, lv = v + gy;
      const int sx = vertical ? originX + columnHeight - 1 - lv : originX + lu;
      const int sy = vertical ? originY + lu : originY + lv;
      if (type == DX_FONTTYPE_NORMAL) {
        if ((row[gx >> 3] >> (7 - (gx & 7))) & 1) out.Solid(sx, sy, false);
        else if (!trans) out.Clear(sx, sy);
        continue;
      }
      const uint8_t value = row[gx];
      if (type == DX_FONTTYPE_EDGE) {
        if (value == 1) out.Solid(sx, sy, false);
        else if (value == 2) out.Solid(sx, sy, true);
        else if (!trans) out.Clear(sx, sy);
        continue;
      }
      if ((type & 1) == 0) {
        if (value != 0) out.Blend(sx, sy, out.text_, 16 * value);
        continue;
      }
      const int g = value & 15, e = value >> 4;
      if (g == 0 && e == 0) continue;
      if (g == 0) {
        out.Blend(sx, sy, out.edge_, 16 * e);
      } else if (g == 15) {
        out.Blend(sx, sy, out.text_, 255);
      } else {
        const int alpha = e * (15 - g) + 16 * g;
        const int share = 16 * g;
        Rgb c{out.edge_.r + (out.text_.r - out.edge_.r) * share / alpha,
              out.edge_.g + (out.text_.g - out.edge_.g) * share / alpha,
              out.edge_.b + (out.text_.b - out.edge_.b) * share / alpha};
        out.Blend(sx, sy, c, alpha);
      }
    }
  }
}

// Draws one texture-cache glyph (or its edge) through the graphics front end.
void PutTextureGlyph(const FONT_HANDLE_DATA* holder, const FONT_GLYPH* glyph, int graph, int graphX, double x,
                     double y, const CoreRequest& rq, double cosA, double sinA) {
  const int cell = holder->metrics.cellSize;
  const int srcX = glyph->column * cell + 1 + graphX, srcY = glyph->row * cell + 1;
  const int w = glyph->width, h = glyph->height;
  if (!rq.rotate && !rq.vertical) {
    if (rq.scale) {
      DrawGraphPartStretchedF(static_cast<float>(x - rq.scaleX), static_cast<float>(y - rq.scaleY),
                              static_cast<float>(x + (w + 1) * rq.scaleX), static_cast<float>(y + (h + 1) * rq.scaleY),
                              srcX - 1, srcY - 1, w + 2, h + 2, graph, 1);
    } else if (rq.intPosition) {
      DrawGraphPart(static_cast<int>(x), static_cast<int>(y), srcX, srcY, w, h, graph, 1);
    } else {
      DrawGraphPartF(static_cast<float>(x - 1), static_cast<float>(y - 1), srcX - 1, srcY - 1, w + 2, h + 2, graph, 1);
    }
    return;
  }
  // One quad over the glyph and a one-pixel border, turned about the start. Its sides scale as
  // the layout does: along the line and across it, which for vertical text are the screen's y
  // and x.
  const float shift = GetNoHalfPixelOffset() ? 0.0f : -0.5f;
  const double corners[4][2] = {{-1, -1}, {w + 1.0, -1}, {-1, h + 1.0}, {w + 1.0, h + 1.0}};
  const double along = rq.vertical ? rq.scaleY : rq.scaleX, across = rq.vertical ? rq.scaleX : rq.scaleY;
  QUADLIST_VERTEX v[4];
  for (int i = 0; i < 4; ++i) {
    const double lx = x + corners[i][0] * along, ly = y + corners[i][1] * across;
    v[i].x = static_cast<float>(rq.x + lx * cosA - ly * sinA) + shift;
    v[i].y = static_cast<float>(rq.y + lx * sinA + ly * cosA) + shift;
    v[i].u = static_cast<float>(srcX + corners[i][0]) * holder->textureWidthInv;
    v[i].v = static_cast<float>(srcY + corners[i][1]) * holder->textureHeightInv;
  }
  const QUADLIST_REQUEST request{1, v, holder->cacheGraph, 1};
  DrawGraphQuadList(&request);
}

// Draws an image glyph turned through the graphics front end: its corners placed from (x, y) in
// string space, scaled, then turned about the start as PutTextureGlyph does.
void PutImageGlyphQuad(const FONT_GLYPH* glyph, double x, double y, const CoreRequest& rq, double cosA, double sinA) {
  const float shift = GetNoHalfPixelOffset() ? 0.0f : -0.5f;
  const double w = glyph->width, h = glyph->height;
  // Top-left, top-right, bottom-right, bottom-left, the order the quad draw takes.
  const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  const double along = rq.vertical ? rq.scaleY : rq.scaleX, across = rq.vertical ? rq.scaleX : rq.scaleY;
  float p[8];
  for (int i = 0; i < 4; ++i) {
    const double lx = x + corners[i][0] * along, ly = y + corners[i][1] * across;
    p[2 * i] = static_cast<float>(rq.x + lx * cosA - ly * sinA) + shift;
    p[2 * i + 1] = static_cast<float>(rq.y + lx * sinA + ly * cosA) + shift;
  }
  DrawGraphQuadF(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], glyph->slot, rq.trans);
}

// Draws an image glyph into a software target (the screen or a work image) inside the clip
// rectangle, pixel by pixel as the memory glyphs are: at (u, v) from the origin, turned a quarter
// clockwise for vertical text. Its pixels keep their own colour, darkened by the draw brightness,
// and their alpha (a graph without alpha is opaque but for its transparent colour).
void PutSoftImageGlyph(const FONT_GLYPH* glyph, int originX, int originY, int u, int v, bool vertical,
                       int columnHeight, PixelWriter& out, int trans) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(glyph->slot);
  if (g == nullptr || !MemImg_IsValid(&g->soft)) return;
  const MEMIMG& image = g->soft;
  const MEMIMG_STORE* store = image.store;
  if (store->paletteFlag || (store->bytesPerPixel != 2 && store->bytesPerPixel != 4)) return;
  const uint32_t bright = DrawSettings.DrawBright;
  const int br = static_cast<int>(bright >> 16 & 0xFF), bg = static_cast<int>(bright >> 8 & 0xFF),
            bb = static_cast<int>(bright & 0xFF);
  const int w = std::min<int>(glyph->width, image.width), h = std::min<int>(glyph->height, image.height);
  for (int gy = 0; gy < h; ++gy) {
    const uint8_t* row = image.pixels + static_cast<int64_t>(gy) * store->pitch;
    for (int gx = 0; gx < w; ++gx) {
      uint32_t raw = 0;
      std::memcpy(&raw, row + gx * store->bytesPerPixel, store->bytesPerPixel);
      int r, gr, b, a;
      UnpackColorForFormat(store->colorFormat, raw, &r, &gr, &b, &a);
      if (!store->alphaFlag) {
        const uint32_t colourBits = store->bytesPerPixel == 2 ? 0xFFFFu : 0xFFFFFFu;
        a = store->colorKeyFlag && (raw & colourBits) == (store->colorKey & colourBits) ? 0 : 255;
      }
      if (!trans) a = 255;
      const int lu = u + gx, lv = v + gy;
      const int sx = vertical ? originX + columnHeight - 1 - lv : originX + lu;
      const int sy = vertical ? originY + lu : originY + lv;
      out.Blend(sx, sy, Rgb{r * br / 255, gr * bg / 255, b * bb / 255}, a);
    }
  }
}

// Lays the string out and, when asked, draws it.
int DrawCore(FONT_HANDLE_DATA* font, const CoreRequest& rq, CoreResult* result) {
  const bool texture = font->textureCache != 0 && rq.target == nullptr;
  if (font->textureCache && rq.draw && !Graphics_Platform_HasDevice() && rq.target == nullptr) return -1;
  if (!texture && (rq.scale || rq.rotate) && rq.draw) return -1;
  const double scaleAlong = rq.scale ? (rq.vertical ? rq.scaleY : rq.scaleX) : 1.0;
  const double scaleAcross = rq.scale ? (rq.vertical ? rq.scaleX : rq.scaleY) : 1.0;
  if (rq.length == 0) return 0;
  CodeScratch<2> scratch(rq.length);
  if (!scratch.Ok()) return -1;
  uint32_t* codes = scratch.Array(0);
  uint32_t* selectors = scratch.Array(1);
  int count = 0;
  if (Font_String_ToCodes(font, rq.text, rq.length, codes, selectors, &count) != 0) return -1;
  const int lineHeight = font->lineSpaceSet ? font->lineSpace : font->metrics.height - font->metrics.topAdjust;
  const int columnHeight = font->metrics.height;
  const double startShift = (font->metrics.topAdjust / 2) * scaleAcross;
  const uint32_t savedBright = DrawSettings.DrawBright;
  const Rgb text = UnpackColour(rq.colour), edge = UnpackColour(rq.edgeColour);
  std::optional<PixelWriter> writer;
  if (rq.draw && !texture && rq.target != nullptr) writer.emplace(rq.target, rq.clip, text, edge);
  const int originX = static_cast<int>(rq.x) - (rq.vertical ? static_cast<int>(startShift) : 0);
  const int originY = static_cast<int>(rq.y) - (rq.vertical ? 0 : static_cast<int>(startShift));
  // The quads are placed in scaled string space, where the line box starts at v = 0: the
  // rotation centre, given in unscaled string pixels, and the column a vertical line turns into
  // scale with the string.
  const double centreU = rq.centreX * scaleAlong, centreV = rq.centreY * scaleAcross;
  const double column = columnHeight * scaleAcross;
  // The rotation centre counts from the draw position in the string's own axes (along the line,
  // then across it), not from the start of the line box. The call reads both ways: its centre
  // counted from the line box, or the unturned string copied at (x - centre x, y - centre y),
  // which counts it from the draw position. Counted from the line box, a string turned by a hair
  // lay half the top adjust, scaled, below (or a whole column beside, for vertical text) the
  // same string unturned, so the engine's turned messages and string pictures jumped as their
  // angle left 0. The draw position lies half the top adjust into the line box; for vertical
  // text, whose first column spans the position's x to that plus the height, it lies the column
  // less that half across it.
  const double positionV = rq.vertical ? column - startShift : startShift;
  double cosA = 1, sinA = 0;
  if (rq.rotate || rq.vertical) {
    const double angle = (rq.rotate ? rq.angle : 0) + (rq.vertical ? 1.5707963267948966 : 0);
    cosA = std::cos(angle);
    sinA = std::sin(angle);
  }
  const int savedBlendImage = DrawSettings.BlendImageGraph;
  if (texture && rq.draw) {
    DrawSettings.BlendImageGraph = -1;
    // Glyphs always take the draw colour on the hardware back ends, also a white one.
    DrawSettings.ForceDiffuse = 1;
    DrawSettings_Changed = 1;
  }
  double pen = 0, lineOffset = 0, widest = 0;
  int lines = 0;
  // Texture glyphs draw in two passes for edge fonts (the edge under every glyph).
  const int passes = texture && rq.draw && (font->type & 1) != 0 && font->edgeCacheGraph != -1 ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    pen = 0, lineOffset = 0, widest = 0, lines = 0;
    if (texture && rq.draw) {
      const Rgb c = passes == 2 && pass == 0 ? edge : text;
      SetDrawBrightness(c.r, c.g, c.b);
    }
    for (int i = 0; i < count; ++i) {
      const uint32_t c = codes[i];
      if (c == 10) {
        ++lines;
        widest = std::max(widest, pen);
        pen = 0;
        lineOffset += lineHeight * scaleAcross;
        continue;
      }
      FONT_HANDLE_DATA* holder = font;
      int subX = 0, subY = 0;
      const FONT_GLYPH* glyph = Font_Glyph_Find(font, c, selectors[i], &holder, &subX, &subY, 1, 1);
      // The spacing comes from the font's data: summed in double, a hostile value cannot overflow.
      double advance = static_cast<double>(glyph != nullptr ? glyph->advance : 0) + font->space;
      if (i + 1 < count) advance += KerningOf(font, glyph, c, codes[i + 1]);
      const bool visible = glyph != nullptr && glyph->width > 0 && glyph->height > 0 && c != 0x20 &&
                           c != Font_IdeographicSpace();
      if (rq.draw && visible) {
        const double u = pen + (glyph->xOffset + subX) * scaleAlong;
        const double v = lineOffset + (glyph->yOffset + subY - (holder != font ? holder->metrics.topAdjust / 2 : 0)) *
                                          scaleAcross;
        if (glyph->image && rq.target != nullptr) {
          // Into the software target (the screen or a work image), in its own coordinates.
          if (writer.has_value())
            PutSoftImageGlyph(glyph, originX, originY, ToPixel(u), ToPixel(v), rq.vertical != 0,
                              columnHeight, *writer, rq.trans);
        } else if (glyph->image && !rq.rotate && !rq.vertical) {
          const double gx = rq.x + u, gy = rq.y - startShift + v;
          if (rq.scale)
            DrawGraphStretchedF(static_cast<float>(gx), static_cast<float>(gy),
                                static_cast<float>(gx + glyph->width * rq.scaleX),
                                static_cast<float>(gy + glyph->height * rq.scaleY), glyph->slot, rq.trans);
          else
            DrawGraphAt(ToPixel(gx), ToPixel(gy), glyph->slot, rq.trans);
        } else if (glyph->image) {
          // Turned as the texture glyphs are: a quarter clockwise for vertical text, by the angle
          // about the rotation centre when rotating.
          if (!rq.rotate)
            PutImageGlyphQuad(glyph, u, v + startShift - column, rq, cosA, sinA);
          else
            PutImageGlyphQuad(glyph, u - centreU, v - positionV - centreV, rq, cosA, sinA);
        } else if (texture) {
          const bool edgePass = passes == 2 && pass == 0;
          const int graphX = edgePass ? holder->cacheWidth : 0;
          if (!rq.rotate && !rq.vertical) {
            PutTextureGlyph(holder, glyph, holder->cacheGraph, graphX, rq.x + u, rq.y - startShift + v, rq, cosA, sinA);
          } else if (!rq.rotate) {
            // Turned a quarter clockwise about the start: the first column spans x to x + scaled height.
            PutTextureGlyph(holder, glyph, holder->cacheGraph, graphX, u, v + startShift - column, rq, cosA, sinA);
          } else {
            PutTextureGlyph(holder, glyph, holder->cacheGraph, graphX, u - centreU, v - positionV - centreV, rq,
                            cosA, sinA);
          }
        } else if (writer.has_value() && holder->memCache != nullptr) {
          PutMemoryGlyph(holder, glyph, originX, originY, ToPixel(u), ToPixel(v), rq.vertical != 0,
                         columnHeight, *writer, rq.trans);
        }
      }
      pen += advance * scaleAlong;
      widest = std::max(widest, pen);
    }
  }
  if (texture && rq.draw) {
    DrawSettings.BlendImageGraph = savedBlendImage;
    DrawSettings.ForceDiffuse = 0;
    DrawSettings_Changed = 1;
    SetDrawBrightness(static_cast<int>(savedBright >> 16 & 0xFF), static_cast<int>(savedBright >> 8 & 0xFF),
                      static_cast<int>(savedBright & 0xFF));
  }
  result->width = std::clamp(widest, -kFarthest, kFarthest);
  result->height =
      std::clamp(lineOffset + (static_cast<double>(font->metrics.height) - font->metrics.topAdjust) * scaleAcross,
                 -kFarthest, kFarthest);
  result->lines = lines + 1;
  return 0;
}

// Holds a wide copy of a string given in a font's char code: in place for short strings (the
// common case, which then allocates nothing), in one heap block for long ones.
class WideText {
 public:
  WideText(const char* text, int code, int sourceUnits = -1) {
    if (text == nullptr || code < 0) return;
    const CharCodeId wideCode = GetWideCharCode();
    // Every source unit gives at most one UTF-16 unit (two for a 4-byte code), so a short
    // source converts straight into the inline buffer.
    const int unitSize = CharCode_GetUnitSize(code);
    if (unitSize == 1 || unitSize == 2 || unitSize == 4) {
      const int units = CountUnits(text, unitSize, sourceUnits, kInline);
      if (units >= 0 && units * (unitSize == 4 ? 2 : 1) < kInline) {
        if (CharCode_ConvertString(text, sourceUnits, code, inline_, sizeof inline_, wideCode) <= 0) return;
        data_ = inline_;
        Finish();
        return;
      }
    }
    const int bytes = CharCode_ConvertString(text, sourceUnits, code, nullptr, 0, wideCode);
    if (bytes <= 0) return;
    const size_t count = static_cast<size_t>(bytes) / 2 + 2;
    heap_.reset(new (std::nothrow) char16_t[count]());
    if (heap_ == nullptr) return;
    CharCode_ConvertString(text, sourceUnits, code, heap_.get(), static_cast<int>(count * 2), wideCode);
    data_ = heap_.get();
    Finish();
  }
  bool Ok() const { return data_ != nullptr; }
  const char16_t* Data() const { return data_; }
  int Length() const { return length_; }

 private:
  static constexpr int kInline = 512;

  // The source's units up to its terminator or the given count; -1 once the count reaches limit.
  static int CountUnits(const char* text, int unitSize, int sourceUnits, int limit) {
    int n = 0;
    for (;; ++n) {
      if (sourceUnits >= 0 && n >= sourceUnits) return n;
      if (n >= limit) return -1;
      const char* unit = text + static_cast<ptrdiff_t>(n) * unitSize;
      bool zero = true;
      for (int k = 0; k < unitSize; ++k) zero = zero && unit[k] == 0;
      if (zero) return n;
    }
  }
  void Finish() { length_ = TextLength(data_); }

  char16_t inline_[kInline];
  std::unique_ptr<char16_t[]> heap_;
  const char16_t* data_ = nullptr;
  int length_ = 0;
};

FONT_HANDLE_DATA* RecordOrLog(int handle) {
  FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  if (font == nullptr) AppendLogUtf16(u"フォントハンドル値が異常です\n");
  return font;
}

// The char code of the font a narrow draw call converts its string from; a bad handle is
// logged as the wide calls log it, and gives -1.
int CharCodeOrLog(int handle) {
  const int code = Font_Handle_GetCharCode(handle);
  if (code < 0) AppendLogUtf16(u"フォントハンドル値が異常です\n");
  return code;
}

RECT CurrentClip(const MEMIMG* target) {
  RECT clip = DrawSettings.ClipArea;
  clip.left = std::max<LONG>(clip.left, 0);
  clip.top = std::max<LONG>(clip.top, 0);
  clip.right = std::min<LONG>(clip.right, target->width);
  clip.bottom = std::min<LONG>(clip.bottom, target->height);
  return clip;
}

bool PlainBlend() {
  return DrawSettings.BlendMode == 0 || (DrawSettings.BlendMode == 1 && DrawSettings.BlendParam == 255);
}

// Draws the string into the software work image (with alpha), transparent around the text;
// returns the used rectangle.
bool DrawToWorkImage(FONT_HANDLE_DATA* font, const char16_t* text, int length, unsigned colour, unsigned edgeColour,
                     int vertical, RECT* used, int* shiftX) {
  MEMIMG* work = &Graphics_SoftWorkAlpha;
  if (!MemImg_IsValid(work)) return false;
  CoreRequest measure;
  measure.text = text;
  measure.length = length;
  measure.vertical = vertical;
  CoreResult size;
  DrawCore(font, measure, &size);
  const int w = static_cast<int>(vertical ? size.height : size.width) + 4;
  const int h = static_cast<int>(vertical ? size.width : size.height) + 4;
  *used = RECT{0, 0, std::min(w, work->width), std::min(h, work->height)};
  MemImg_ClearRect(work, used, 0);
  CoreRequest rq = measure;
  rq.draw = 1;
  rq.target = work;
  rq.clip = *used;
  rq.colour = colour;
  rq.edgeColour = edgeColour;
  // Vertical lines run leftwards from the first column, which goes to the right of the image.
  *shiftX = vertical ? std::max(0, static_cast<int>(size.height) - font->metrics.height) : 0;
  rq.x = static_cast<float>(*shiftX + font->metrics.topAdjust / 2 * (vertical ? 1 : 0));
  rq.y = static_cast<float>(font->metrics.topAdjust / 2 * (vertical ? 0 : 1));
  DrawCore(font, rq, &size);
  return true;
}

void RestoreBright(uint32_t bright) {
  SetDrawBrightness(static_cast<int>(bright >> 16 & 0xFF), static_cast<int>(bright >> 8 & 0xFF),
                    static_cast<int>(bright & 0xFF));
}

// The common start and dispatch of every wide draw call.
int DrawWide(int x, int y, float xf, float yf, int intPosition, int scale, double scaleX, double scaleY, int rotate,
             double centreX, double centreY, double angle, const char16_t* text, int length, unsigned colour, int handle,
             unsigned edgeColour, int vertical) {
  if (text == nullptr || length == 0 || text[0] == 0 || DrawSettings.DrawNothing) return 0;
  if (length < 0) length = TextLength(text);
  WaitIfPaused();
  FONT_HANDLE_DATA* font = RecordOrLog(handle);
  if (font == nullptr) return -1;
  if (GraphSystem.HardwareActive && !DrawSettings.Is2DMode) Graphics_DrawSetting_Begin2D();
  const bool masked = Mask_IsActive() != 0;
  // A device that cannot subtract draws texture glyphs through the subtraction emulation.
  const bool emulate = DrawSettings.BlendMode == 3 && !GraphSystem.HardwareSubtractBlend && font->textureCache;
  RECT box = DrawSettings.ClipArea;
  if (masked || emulate) {
    const int half = font->metrics.topAdjust / 2;
    const int height = font->metrics.height;
    if (rotate) {
      box = DrawSettings.ClipArea;
    } else if (!vertical) {
      box = RECT{x, y - (scale ? 0 : half), DrawSettings.ClipArea.right,
                 y + static_cast<int>(height * (scale ? scaleY : 1.0)) + 3};
    } else {
      box = scale ? RECT{x, y, x + static_cast<int>(height * scaleY) + 3, DrawSettings.ClipArea.bottom}
                  : RECT{x + half, y, x + 2 * half + height + 3, DrawSettings.ClipArea.bottom};
    }
    if (box.left >= DrawSettings.ClipArea.right) return 0;
    box.left = std::max(box.left, DrawSettings.ClipArea.left);
    box.top = std::max(box.top, DrawSettings.ClipArea.top);
    box.right = std::min(box.right, DrawSettings.ClipArea.right);
    box.bottom = std::min(box.bottom, DrawSettings.ClipArea.bottom);
    if (masked) Mask_BeginDraw(box);
    if (emulate) Graphics_Draw_SubtractEmulationBegin(&box);
  }
  int result = 0;
  CoreRequest rq;
  rq.text = text;
  rq.length = length;
  rq.colour = colour;
  rq.edgeColour = edgeColour;
  rq.vertical = vertical;
  CoreResult size;
  if (font->textureCache) {
    if (font->cacheGraphLost) Font_Cache_CreateGraph(font, 0);
    rq.draw = 1;
    rq.x = intPosition ? static_cast<float>(x) : xf;
    rq.y = intPosition ? static_cast<float>(y) : yf;
    rq.intPosition = intPosition;
    rq.scale = scale;
    rq.scaleX = scaleX;
    rq.scaleY = scaleY;
    rq.rotate = rotate;
    rq.centreX = static_cast<float>(centreX);
    rq.centreY = static_cast<float>(centreY);
    rq.angle = angle;
    result = DrawCore(font, rq, &size);
  } else if (MemImg_IsValid(Graphics_SoftTarget)) {
    const uint32_t bright = DrawSettings.DrawBright;
    if (!scale && !rotate && PlainBlend()) {
      rq.draw = 1;
      rq.target = Graphics_SoftTarget;
      rq.clip = CurrentClip(Graphics_SoftTarget);
      rq.x = static_cast<float>(x);
      rq.y = static_cast<float>(y);
      result = DrawCore(font, rq, &size);
    } else {
      RECT used{};
      int shiftX = 0;
      if (!DrawToWorkImage(font, text, length, colour, edgeColour, vertical, &used, &shiftX)) {
        result = -1;
      } else {
        SetDrawBrightness(255, 255, 255);
        MEMIMG view{};
        MemImg_MakeView(&view, &Graphics_SoftWorkAlpha, 0, 0, used.right, used.bottom);
        // In the work image the line box starts at the top (horizontal text) or its first column
        // at shiftX; the draw position lies half the top adjust below it (right of it for
        // vertical text), and that distance scales with the text as every other one does.
        const int half = font->metrics.topAdjust / 2;
        const int anchorX = shiftX + (vertical ? half : 0), anchorY = vertical ? 0 : half;
        if (rotate) {
          // The centre is given in string pixels from the draw position (see the core), along the
          // line and across it: for vertical text, horizontal text turned a quarter clockwise, the
          // line runs down the image and across it to the left.
          const double px = vertical ? anchorX - centreY : anchorX + centreX;
          const double py = vertical ? anchorY + centreX : anchorY + centreY;
          // The view turns about its own centre, which the rotation takes at whole pixels (half
          // the size rounded down); place that centre where the turned point lands.
          const double dx = (used.right / 2 - px) * scaleX, dy = (used.bottom / 2 - py) * scaleY;
          const double cx = x + dx * std::cos(angle) - dy * std::sin(angle);
          const double cy = y + dx * std::sin(angle) + dy * std::cos(angle);
          MemImg_DrawImageRotated(Graphics_SoftTarget, &view, static_cast<int>(std::lround(cx)),
                                  static_cast<int>(std::lround(cy)), static_cast<float>(angle),
                                  static_cast<float>(scaleX), static_cast<float>(scaleY), 1, 0, 0, nullptr);
        } else if (scale) {
          const int left = static_cast<int>(std::lround(xf - anchorX * scaleX));
          const int top = static_cast<int>(std::lround(yf - anchorY * scaleY));
          const MemImgRect rect{left, top, left + static_cast<int>(used.right * scaleX),
                                top + static_cast<int>(used.bottom * scaleY)};
          MemImg_DrawImageStretched(Graphics_SoftTarget, &view, &rect, 1, nullptr);
        } else {
          MemImg_DrawImage(Graphics_SoftTarget, &view, x - anchorX, y - anchorY, 1, nullptr);
        }
        RestoreBright(bright);
      }
    }
  }
  if (emulate) Graphics_Draw_SubtractEmulationEnd(&box);
  if (masked) Mask_EndDraw(box);
  return result;
}

}  // namespace

int Font_String_ToCodes(FONT_HANDLE_DATA* font, const char16_t* text, int length, uint32_t* codesOut,
                        uint32_t* selectorsOut, int* count) {
  if (length < 0) length = TextLength(text);
  // Without the caller's arrays the codes go to scratch; the batch of missing glyphs and the
  // direct-table entries flagged during the scan always do.
  const bool own = codesOut == nullptr || selectorsOut == nullptr;
  CodeScratch<5> scratch(length);
  if (!scratch.Ok()) return -1;
  uint32_t* codes = own ? scratch.Array(0) : codesOut;
  uint32_t* selectors = own ? scratch.Array(1) : selectorsOut;
  uint32_t* missing = scratch.Array(2);
  uint32_t* missingSelectors = scratch.Array(3);
  uint32_t* flagged = scratch.Array(4);
  const int n = DecodeWide(text, length, codes, selectors);
  if (own) {
    if (codesOut != nullptr) std::copy(codes, codes + n, codesOut);
    if (selectorsOut != nullptr) std::copy(selectors, selectors + n, selectorsOut);
  }
  if (count != nullptr) *count = n;
  // Every glyph not yet cached is rendered in one batch; duplicates are collected once.
  int missingCount = 0, flaggedCount = 0;
  for (int i = 0; i < n && missingCount < font->capacity; ++i) {
    const uint32_t c = codes[i], s = selectors[i];
    if (c == 10) continue;
    bool image = false;
    for (int k = 0; k < font->imageGlyphCount && !image; ++k)
      image = font->imageGlyphs[k].code == c && font->imageGlyphs[k].selector == s;
    if (image) continue;
    if (c < 0x10000 && s == 0) {
      if (font->direct[c].present) continue;
      font->direct[c].present = 1;
      flagged[flaggedCount++] = c;
    } else {
      bool cached = false;
      for (int k = 0; k < font->codeListCount && !cached; ++k)
        cached = font->codeList[k]->code == c && font->codeList[k]->selector == s;
      for (int k = 0; k < missingCount && !cached; ++k) cached = missing[k] == c && missingSelectors[k] == s;
      if (cached) continue;
    }
    missing[missingCount] = c;
    missingSelectors[missingCount] = s;
    ++missingCount;
  }
  for (int k = 0; k < flaggedCount; ++k)
    if (font->direct[flagged[k]].glyph == nullptr) font->direct[flagged[k]].present = 0;
  if (missingCount > 0) Font_Glyph_AddCodes(missingCount, missing, missingSelectors, font, 1);
  return 0;
}

int Font_String_Measure(FONT_HANDLE_DATA* font, const char16_t* text, int length, int vertical, int* width,
                        int* height, int* lines) {
  CoreRequest rq;
  rq.text = text;
  rq.length = length < 0 ? TextLength(text) : length;
  rq.vertical = vertical;
  CoreResult size;
  if (DrawCore(font, rq, &size) != 0) return -1;
  if (width != nullptr) *width = static_cast<int>(vertical ? size.height : size.width);
  if (height != nullptr) *height = static_cast<int>(vertical ? size.width : size.height);
  if (lines != nullptr) *lines = size.lines;
  return static_cast<int>(size.width);
}

int DrawStringWithFontWide(int x, int y, const char16_t* text, int length, unsigned colour, int font,
                           unsigned edgeColour, int vertical) {
  return DrawWide(x, y, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, length, colour, font, edgeColour, vertical);
}

int DrawStringWithFont(int x, int y, const char* text, unsigned colour, int font, unsigned edgeColour, int vertical) {
  if (text == nullptr || text[0] == 0) return 0;
  const int code = CharCodeOrLog(font);
  if (code < 0) return -1;
  WideText wide(text, code);
  if (!wide.Ok()) return -1;
  return DrawStringWithFontWide(x, y, wide.Data(), wide.Length(), colour, font, edgeColour, vertical);
}

int DrawStringDefaultFont(int x, int y, const char* text, unsigned colour, unsigned edgeColour) {
  return DrawStringWithFont(x, y, text, colour, kFontDefaultHandle, edgeColour, 0);
}

int DrawFormattedText(int x, int y, unsigned colour, const char* format, ...) {
  const int code = Font_Handle_GetCharCode(kFontDefaultHandle);
  if (code < 0 || format == nullptr) return -1;
  // The formatted text is bounded by its 2,048-unit buffer.
  char buffer[2048 * 4] = {};
  va_list args;
  va_start(args, format);
  Str_FormatEngine(code, 0, GetNarrowCharCode(), GetWideCharCode(), buffer, 2048, format, args);
  va_end(args);
  buffer[sizeof buffer - 1] = 0;
  return DrawStringWithFont(x, y, buffer, colour, kFontDefaultHandle, 0, 0);
}

int DrawScaledStringWithFontWideF(float x, float y, double scaleX, double scaleY, const char16_t* text, int length,
                                  unsigned colour, int font, unsigned edgeColour, int vertical) {
  return DrawWide(static_cast<int>(x), static_cast<int>(y), x, y, 0, 1, scaleX, scaleY, 0, 0, 0, 0, text, length,
                  colour, font, edgeColour, vertical);
}

int DrawScaledStringWithFontWide(int x, int y, double scaleX, double scaleY, const char16_t* text, int length,
                                 unsigned colour, int font, unsigned edgeColour, int vertical) {
  return DrawWide(x, y, static_cast<float>(x), static_cast<float>(y), 1, 1, scaleX, scaleY, 0, 0, 0, 0, text, length,
                  colour, font, edgeColour, vertical);
}

int DrawScaledStringWithFont(float x, float y, double scaleX, double scaleY, const char* text, unsigned colour,
                             int font, unsigned edgeColour, int vertical) {
  if (text == nullptr || text[0] == 0) return 0;
  WideText wide(text, CharCodeOrLog(font));
  if (!wide.Ok()) return -1;
  return DrawScaledStringWithFontWideF(x, y, scaleX, scaleY, wide.Data(), wide.Length(), colour, font, edgeColour,
                                       vertical);
}

int DrawRotatedStringWithFontWide(int x, int y, double scaleX, double scaleY, double centreX, double centreY,
                                  double angle, unsigned colour, int font, unsigned edgeColour, int vertical,
                                  const char16_t* text, int length) {
  return DrawWide(x, y, static_cast<float>(x), static_cast<float>(y), 1, 1, scaleX, scaleY, 1, centreX, centreY, angle,
                  text, length, colour, font, edgeColour, vertical);
}

int DrawRotatedStringWithFont(int x, int y, double scaleX, double scaleY, double centreX, double centreY, double angle,
                              unsigned colour, int font, unsigned edgeColour, int vertical, const char* text) {
  if (text == nullptr || text[0] == 0) return 0;
  WideText wide(text, CharCodeOrLog(font));
  if (!wide.Ok()) return -1;
  return DrawRotatedStringWithFontWide(x, y, scaleX, scaleY, centreX, centreY, angle, colour, font, edgeColour,
                                       vertical, wide.Data(), wide.Length());
}

int GetStringWidthWithFontWideScaled(double scaleX, const char16_t* text, int length, int limit, int handle,
                                     int vertical) {
  FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  if (font == nullptr) return -1;
  if (text == nullptr) return 0;
  if (length <= 0) length = TextLength(text);
  if (limit >= 0) length = std::min(length, limit);
  if (length == 0) return 0;
  CoreRequest rq;
  rq.text = text;
  rq.length = length;
  rq.vertical = vertical;
  if (scaleX != 1.0) {
    rq.scale = 1;
    rq.scaleX = vertical ? 1.0 : scaleX;
    rq.scaleY = vertical ? scaleX : 1.0;
  }
  CoreResult size;
  if (DrawCore(font, rq, &size) != 0) return -1;
  return static_cast<int>(size.width);
}

int GetStringWidthWithFontWide(const char16_t* text, int length, int limit, int font, int vertical) {
  return GetStringWidthWithFontWideScaled(1.0, text, length, limit, font, vertical);
}

int GetStringWidthWithFont(const char* text, int length, int font, int vertical) {
  const int code = Font_Handle_GetCharCode(font);
  if (code < 0) return -1;
  if (text == nullptr) return 0;
  // A length counts units of the font's char code; the copy stops there.
  WideText wide(text, code, length >= 0 ? length : -1);
  if (!wide.Ok()) return length == 0 ? 0 : -1;
  return GetStringWidthWithFontWide(wide.Data(), wide.Length(), -1, font, vertical);
}

int GetStringWidthDefaultFont(const char* text, int length, int vertical) {
  return GetStringWidthWithFont(text, length, kFontDefaultHandle, vertical);
}

}  // namespace ZeRad
