// The gdi32 subset of the Win32 stand-in (see gdi32.h): capabilities of the one 32-bit
// desktop, brushes, rectangle-list regions, memory device contexts and memory-backed DIB
// sections in one table of live objects.
#include "platform/win32/gdi32.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/win32/gdi32_font.h"
#include "platform/win32/user32_internal.h"

namespace {

// How a bitmap lays out its pixels, for a DIB section and for the source of a copy alike.
struct DibLayout {
  int width = 0;
  int height = 0;  // absolute
  // True when the first row in memory is the top one. RowOf is where this flag turns a row number
  // into an address.
  bool topDown = false;
  int bitCount = 0;
  // Kept after the masks are known, because Win32Gdi_ReadBitmapPixels treats a 32-bit BI_RGB pixel
  // differently from a 32-bit BI_BITFIELDS one.
  DWORD compression = BI_RGB;
  // ReadLayout also fills these for BI_RGB at 16, 24 and 32 bits, so the channel conversions need
  // no separate case for it.
  DWORD masks[3] = {0, 0, 0};  // red, green, blue; for BI_BITFIELDS
  // Used at 8 bits and below. Entries the header does not supply stay zero, which is black.
  RGBQUAD palette[256] = {};
  // Bytes from one row to the next in memory, padding included.
  std::size_t stride = 0;
};

// Zero is left out: it is the kind of a default-made GdiObject and matches none of the checks.
constexpr int kBrush = 1, kRegion = 2, kMemoryDc = 3, kBitmap = 4;

// One struct serves every kind of object, and kind tells which fields mean anything. The default
// constructor is needed because Insert fills the map through operator[].
struct GdiObject {
  GdiObject() = default;
  explicit GdiObject(int objectKind) : kind(objectKind) {}
  int kind = 0;
  COLORREF color = 0;
  std::vector<RECT> rects;
  // Held as a handle and looked up again at each use, so a bitmap deleted in the meantime is
  // simply not found.
  HGDIOBJ selected = nullptr;  // memory context: its bitmap
  HGDIOBJ font = nullptr;      // memory context: its font (null: the stock system font)
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  DibLayout layout;            // bitmap
  // CreateDIBSection and GetBitmapObject hand out the address of this buffer, so it must not be
  // resized or reassigned while the object lives.
  std::vector<uint8_t> bits;   // bitmap
};

// The object table's lock is the last one taken: nothing is called with it held that takes
// another (the font lock, for one, may be held while this one is taken).
struct Objects {
  std::mutex mutex;
  std::map<HGDIOBJ, GdiObject> live;
  // Only ever grows, so a stale handle does not come to name a newer object. It starts well above
  // the stock handles, which end at 0x14C, and null is never a key.
  std::uintptr_t next = 0x50000;
};

// The table is never destroyed, so a destructor of a static object that runs at exit can still
// call in here.
Objects& GetObjects() {
  static Objects* objects = new Objects();
  return *objects;
}

// Takes the lock itself, so it must not be called with the lock held: std::mutex cannot be taken
// twice by one thread.
HGDIOBJ Insert(GdiObject object) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(objects.next);
  objects.next += 0x10;
  objects.live[handle] = std::move(object);
  return handle;
}

// Judges by the number of rectangles, not their shape: two that together form one larger rectangle
// still count as COMPLEXREGION.
int KindOfRects(const std::vector<RECT>& rects) {
  return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// In both overrides 0 means none is set, and GetDeviceCaps then reports its usual value.
std::atomic<int> g_desktopBits{0};
std::atomic<int> g_refreshRate{0};

// The display a device context draws on: a window's is the display that holds the window's
// centre, the screen's (and that of a window off every display) the first.
const user32_detail::Display& DisplayOf(HDC dc, const std::vector<user32_detail::Display>& displays) {
  // The result refers into the caller's vector, which must outlive it and must not be empty, since
  // front() is the fallback.
  RECT box{};
  // A window's device context has the same value as its window handle, so the cast recovers the
  // window. When no rectangle can be had for it, the first display is used.
  if (dc == nullptr || !GetWindowRect(reinterpret_cast<HWND>(dc), &box)) return displays.front();
  const LONG x = box.left + (box.right - box.left) / 2, y = box.top + (box.bottom - box.top) / 2;
  // Right and bottom edges are exclusive, so a centre lying exactly on the border of two adjoining
  // displays belongs to just one of them.
  for (const auto& d : displays)
    if (x >= d.bounds.left && x < d.bounds.right && y >= d.bounds.top && y < d.bounds.bottom) return d;
  return displays.front();
}

}  // namespace

void Win32Gdi_SetDesktopBitsForTesting(int bits) { g_desktopBits = bits; }
void Win32Gdi_SetRefreshRateForTesting(int rate) { g_refreshRate = rate; }

int GetDeviceCaps(HDC dc, int index) {
  user32_detail::EnsureVideo();
  // This local copy has to stay alive for the whole function, because display refers to an element
  // of it.
  const auto displays = user32_detail::GetDisplays();
  const auto& display = DisplayOf(dc, displays);
  switch (index) {
    case HORZRES: return display.bounds.right - display.bounds.left;
    case VERTRES: return display.bounds.bottom - display.bounds.top;
    case BITSPIXEL: return g_desktopBits != 0 ? g_desktopBits.load() : 32;
    case PLANES: return 1;
    case LOGPIXELSX: return display.dpiX;
    case LOGPIXELSY: return display.dpiY;
    case VREFRESH: return g_refreshRate != 0 ? g_refreshRate.load() : display.refreshRate;
    default: return 0;
  }
}

// Stock handles are plain numbers with no entry in the table: index 19 gives 0x100 + 76 = 0x14C.
// Win32Gdi_IsLive therefore answers false for them, and SelectObject recognises them by value.
HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index > 19) return nullptr;
  return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x100 + index * 4));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiObject brush{kBrush};
  brush.color = color;
  return static_cast<HBRUSH>(Insert(std::move(brush)));
}

BOOL DeleteObject(HGDIOBJ object) {
  // Fonts are kept in a table of their own. It is asked before this table's lock is taken, which
  // keeps the lock order.
  if (Win32Font_IsFont(object)) return Win32Font_Delete(object) ? TRUE : FALSE;
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  // Erasing a bitmap frees its pixels, so pointers got from CreateDIBSection end here. A context
  // that still has it selected keeps the handle, but CopyPixels then finds no target and returns
  // 0.
  return objects.live.erase(object) != 0 ? TRUE : FALSE;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  GdiObject region{kRegion};
  // Without a positive width and height the region holds no rectangles, yet its handle is valid
  // and can serve as a destination for CombineRgn.
  if (right > left && bottom > top) region.rects.push_back(RECT{left, top, right, bottom});
  return static_cast<HRGN>(Insert(std::move(region)));
}

// The destination must already exist as a region. A failure leaves it unchanged, because it is
// written only after every check has passed.
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto dst = objects.live.find(destination);
  auto a = objects.live.find(source1);
  if (dst == objects.live.end() || dst->second.kind != kRegion || a == objects.live.end() || a->second.kind != kRegion) return RGN_ERROR;
  // Working on a copy lets the destination be one of the sources as well.
  std::vector<RECT> result = a->second.rects;
  if (mode == RGN_OR || mode == RGN_AND) {
    auto b = objects.live.find(source2);
    if (b == objects.live.end() || b->second.kind != kRegion) return RGN_ERROR;
    // The lists are joined without merging, so overlapping rectangles stay separate entries.
    if (mode == RGN_OR) {
      result.insert(result.end(), b->second.rects.begin(), b->second.rects.end());
    } else {
      RECT box{0, 0, 0, 0};
      // Makes the box start from the first rectangle instead of the origin: {10,10,50,50} alone
      // must give itself, not {0,0,50,50}. If source2 is empty the box stays empty and nothing is
      // kept below.
      bool first = true;
      for (const RECT& r : b->second.rects) {
        if (first) box = r;
        box = RECT{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                   std::max(box.bottom, r.bottom)};
        first = false;
      }
      std::vector<RECT> kept;
      for (RECT r : result) {
        // The larger of the left and top edges and the smaller of the right and bottom ones give
        // the overlap: {0,0,100,100} against {50,50,200,200} becomes {50,50,100,100}. Where there
        // is no overlap the edges meet or cross, and the test below drops the rectangle.
        r = RECT{std::max(r.left, box.left), std::max(r.top, box.top), std::min(r.right, box.right),
                 std::min(r.bottom, box.bottom)};
        if (r.right > r.left && r.bottom > r.top) kept.push_back(r);
      }
      result = kept;
    }
  } else if (mode != RGN_COPY) {
    return RGN_ERROR;
  }
  dst->second.rects = std::move(result);
  return KindOfRects(dst->second.rects);
}

// Returns a copy, so the caller can walk it without the lock. An unknown handle and an empty
// region look the same here.
std::vector<RECT> Win32Region_GetRects(HRGN region) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto it = objects.live.find(region);
  return it == objects.live.end() ? std::vector<RECT>{} : it->second.rects;
}

bool Win32Gdi_IsLive(HGDIOBJ object) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  return objects.live.count(object) != 0;
}

namespace {

// Reads a header (and its palette or masks) into a layout; false for what cannot be described.
bool ReadLayout(const BITMAPINFO* info, DibLayout* layout) {
  if (info == nullptr) return false;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const int bits = header.biBitCount;
  // A negative height is legal and means the rows run top-down. INT32_MIN is refused because it
  // has no positive counterpart to negate to.
  if (header.biWidth <= 0 || header.biHeight == 0 || header.biHeight == INT32_MIN) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (header.biCompression == BI_BITFIELDS) {
    if (bits != 16 && bits != 32) return false;
  } else if (header.biCompression != BI_RGB) {
    return false;
  }
  layout->width = header.biWidth;
  layout->height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  layout->topDown = header.biHeight < 0;
  layout->bitCount = bits;
  layout->compression = header.biCompression;
  // Rows are padded to whole 32-bit units. Five pixels of 24 bits are 120 bits: (120 + 31) / 32 =
  // 4 units, so 16 bytes for 15 bytes of pixels.
  layout->stride = (static_cast<std::size_t>(layout->width) * bits + 31) / 32 * 4;
  // Refuses anything above 2^31 bytes before CreateDIBSection allocates a buffer from these
  // numbers.
  if (layout->stride * static_cast<std::size_t>(layout->height) > (std::size_t{1} << 31)) return false;
  if (header.biCompression == BI_BITFIELDS) {
    // With BI_BITFIELDS the three masks stand where a palette would otherwise begin.
    std::memcpy(layout->masks, info->bmiColors, sizeof layout->masks);
  } else if (bits == 16) {
    // The layout of BI_RGB at 16 bits: five bits for each channel, the top bit unused.
    layout->masks[0] = 0x7C00, layout->masks[1] = 0x3E0, layout->masks[2] = 0x1F;
  } else if (bits >= 24) {
    layout->masks[0] = 0xFF0000, layout->masks[1] = 0xFF00, layout->masks[2] = 0xFF;
  } else {
    // A colour count of 0, or one too large for the depth, means a full table: 256 entries at 8
    // bits. The caller's header must be followed by that many entries.
    const std::size_t entries = header.biClrUsed != 0 && header.biClrUsed < (1u << bits)
                                    ? header.biClrUsed
                                    : std::size_t{1} << bits;
    std::memcpy(layout->palette, info->bmiColors, entries * sizeof(RGBQUAD));
  }
  // A bitmap with direct colour needs at least one mask that is not zero; one with a palette
  // passes without any.
  return layout->masks[0] != 0 || layout->masks[1] != 0 || layout->masks[2] != 0 || bits <= 8;
}

// Gives 32 for an empty mask, a shift that is undefined on a DWORD, so both channel functions
// return early on a zero mask.
int LowestBit(DWORD mask) {
  int shift = 0;
  while (shift < 32 && (mask & (1u << shift)) == 0) ++shift;
  return shift;
}

// A channel at 8 bits from a masked value, and back.
uint8_t ChannelOut(DWORD pixel, DWORD mask) {
  if (mask == 0) return 0;
  // The largest value the channel can hold: mask 0x7C00 shifted down by 10 gives 31. A 5-bit 16
  // then becomes 16 * 255 / 31 = 131.
  const DWORD top = mask >> LowestBit(mask);
  return static_cast<uint8_t>(((pixel & mask) >> LowestBit(mask)) * 255u / top);
}
DWORD ChannelIn(uint8_t value, DWORD mask) {
  if (mask == 0) return 0;
  const DWORD top = mask >> LowestBit(mask);
  // Adding 127 rounds to the nearest step, which undoes the rounding down in ChannelOut: 131 * 31
  // = 4061 would give 15 by plain division, but (4061 + 127) / 255 gives back 16.
  return ((value * top + 127u) / 255u) << LowestBit(mask);
}

// Here y counts from the top of the picture. In a bottom-up bitmap of height 4, y = 0 is the last
// row in memory, row 3. The caller must keep y inside the height.
uint8_t* RowOf(const DibLayout& layout, uint8_t* bits, int y) {
  const int row = layout.topDown ? y : layout.height - 1 - y;
  return bits + static_cast<std::size_t>(row) * layout.stride;
}

// Below 8 bits the leftmost pixel sits in the highest bits of its byte. Wider pixels are put
// together low byte first, which is the order the default masks expect.
DWORD ReadRaw(const uint8_t* row, int x, int bitCount) {
  switch (bitCount) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4: return (row[x / 2] >> (x % 2 == 0 ? 4 : 0)) & 0xF;
    case 8: return row[x];
    case 16: return row[x * 2] | (row[x * 2 + 1] << 8);
    case 24: return row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16);
    default: {
      DWORD value;
      // Copied instead of read through a DWORD pointer, since the caller's pixels need not be
      // aligned.
      std::memcpy(&value, row + x * 4, 4);
      return value;
    }
  }
}

// Copies a width x height block, source and destination both counted from their top-left
// pixel; pixels outside either bitmap are skipped. Returns the rows asked for, 0 when the
// formats cannot be copied.
int CopyPixels(HDC dc, int xDest, int yDest, int width, int height, int xSrc, int ySrc, bool mirror,
               const void* bits, const BITMAPINFO* info) {
  DibLayout source;
  if (bits == nullptr || width <= 0 || height <= 0 || !ReadLayout(info, &source)) return 0;
  Objects& objects = GetObjects();
  // Held for the whole copy, so no other thread can delete the target bitmap while its rows are
  // being written.
  std::lock_guard lock(objects.mutex);
  auto context = objects.live.find(dc);
  if (context == objects.live.end() || context->second.kind != kMemoryDc) return 0;
  auto target = objects.live.find(context->second.selected);
  if (target == objects.live.end() || target->second.kind != kBitmap) return 0;
  const DibLayout& dest = target->second.layout;
  // An 8-bit target takes only 8-bit sources, and 1-bit and 4-bit targets take none: colours are
  // not matched to a palette here.
  if (dest.bitCount <= 8 && (dest.bitCount != 8 || source.bitCount != 8)) return 0;
  auto* sourceBits = static_cast<uint8_t*>(const_cast<void*>(bits));
  for (int y = 0; y < height; ++y) {
    const int sy = ySrc + y, dy = yDest + y;
    if (sy < 0 || sy >= source.height || dy < 0 || dy >= dest.height) continue;
    const uint8_t* from = RowOf(source, sourceBits, sy);
    uint8_t* to = RowOf(dest, target->second.bits.data(), dy);
    for (int x = 0; x < width; ++x) {
      // When mirrored, xSrc is the rightmost source column and reading runs left: xSrc 9 with
      // width 10 reads columns 9 down to 0.
      const int sx = mirror ? xSrc - x : xSrc + x, dx = xDest + x;
      if (sx < 0 || sx >= source.width || dx < 0 || dx >= dest.width) continue;
      const DWORD raw = ReadRaw(from, sx, source.bitCount);
      if (dest.bitCount == 8) {
        // The index is copied as it is, with neither palette consulted, so the colours hold only
        // if both palettes agree.
        to[dx] = static_cast<uint8_t>(raw);
        continue;
      }
      uint8_t r, g, b;
      if (source.bitCount <= 8) {
        r = source.palette[raw].rgbRed, g = source.palette[raw].rgbGreen, b = source.palette[raw].rgbBlue;
      } else {
        r = ChannelOut(raw, source.masks[0]), g = ChannelOut(raw, source.masks[1]), b = ChannelOut(raw, source.masks[2]);
      }
      const DWORD value = ChannelIn(r, dest.masks[0]) | ChannelIn(g, dest.masks[1]) | ChannelIn(b, dest.masks[2]);
      // Writes just the 2, 3 or 4 low bytes of the pixel, so a 24-bit target keeps its neighbour
      // intact. Bits outside the target's masks become 0, including the top byte of a 32-bit
      // BI_RGB pixel.
      std::memcpy(to + static_cast<std::size_t>(dx) * (dest.bitCount / 8), &value, dest.bitCount / 8);
    }
  }
  return height;
}

int GetBitmapObject(HANDLE object, int size, LPVOID out) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto it = objects.live.find(object);
  // A larger buffer is accepted, but only sizeof(BITMAP) bytes are filled.
  if (it == objects.live.end() || it->second.kind != kBitmap || out == nullptr ||
      size < static_cast<int>(sizeof(BITMAP))) {
    return 0;
  }
  const DibLayout& layout = it->second.layout;
  BITMAP bitmap{};
  bitmap.bmWidth = layout.width;
  bitmap.bmHeight = layout.height;
  bitmap.bmWidthBytes = static_cast<LONG>((static_cast<std::size_t>(layout.width) * layout.bitCount + 15) / 16 * 2);
  bitmap.bmPlanes = 1;
  bitmap.bmBitsPixel = static_cast<WORD>(layout.bitCount);
  // The live buffer, not a copy: it is valid until the bitmap is deleted, and for a bottom-up
  // bitmap it begins with the bottom row.
  bitmap.bmBits = it->second.bits.data();
  std::memcpy(out, &bitmap, sizeof bitmap);
  return sizeof bitmap;
}

}  // namespace

// The new context has no bitmap, so copies into it return 0 until SelectObject gives it one.
HDC CreateCompatibleDC(HDC) { return static_cast<HDC>(Insert(GdiObject{kMemoryDc})); }

BOOL DeleteDC(HDC dc) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto it = objects.live.find(dc);
  // The context holds only handles, so its bitmap and font outlive it and still need their own
  // DeleteObject.
  if (it == objects.live.end() || it->second.kind != kMemoryDc) return FALSE;
  objects.live.erase(it);
  return TRUE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  // The font table is asked before the object table's lock is taken: the font calls hold the
  // font lock while they look up a context's font under this one, and the reverse order could
  // leave a thread selecting a font and one measuring text waiting on each other for ever.
  const bool font = object == GetStockObject(SYSTEM_FONT) || Win32Font_IsFont(object);
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto context = objects.live.find(dc);
  if (context == objects.live.end() || context->second.kind != kMemoryDc) return nullptr;
  if (font) {
    // A null font is reported as the stock handle, so the caller gets something it can pass back
    // later to restore the old state.
    HGDIOBJ previousFont = context->second.font != nullptr ? context->second.font : GetStockObject(SYSTEM_FONT);
    context->second.font = object == GetStockObject(SYSTEM_FONT) ? nullptr : object;
    return previousFont;
  }
  // The placeholder a fresh context holds stands for its default one-pixel bitmap.
  HGDIOBJ previous = context->second.selected != nullptr ? context->second.selected : GetStockObject(19);
  // Passing the placeholder back, as callers do before deleting their bitmap, leaves the context
  // without one again.
  if (object == GetStockObject(19)) {
    context->second.selected = nullptr;
    return previous;
  }
  auto it = objects.live.find(object);
  // Brushes and regions end here too: they give null, and the context keeps what it had.
  if (it == objects.live.end() || it->second.kind != kBitmap) return nullptr;
  context->second.selected = object;
  return previous;
}

bool Win32Gdi_ReadBitmapPixels(HGDIOBJ object, std::vector<std::uint32_t>* pixels, int* width, int* height) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto it = objects.live.find(object);
  // A memory context stands for the bitmap selected into it. With none selected, the lookup of
  // null finds nothing and the call fails.
  if (it != objects.live.end() && it->second.kind == kMemoryDc) it = objects.live.find(it->second.selected);
  if (it == objects.live.end() || it->second.kind != kBitmap || pixels == nullptr) return false;
  const DibLayout& layout = it->second.layout;
  uint8_t* bits = it->second.bits.data();
  // The output is always top row first and without padding, whatever the order and stride of the
  // bitmap.
  pixels->assign(static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height), 0);
  for (int y = 0; y < layout.height; ++y) {
    const uint8_t* row = RowOf(layout, bits, y);
    std::uint32_t* out = pixels->data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(layout.width);
    for (int x = 0; x < layout.width; ++x) {
      const DWORD raw = ReadRaw(row, x, layout.bitCount);
      if (layout.bitCount <= 8) {
        const RGBQUAD& c = layout.palette[raw & 0xFF];
        out[x] = 0xFF000000u | (std::uint32_t{c.rgbRed} << 16) | (std::uint32_t{c.rgbGreen} << 8) | c.rgbBlue;
      } else if (layout.bitCount == 32 && layout.compression == BI_RGB) {
        // The top byte is passed on as the caller left it, so it can carry alpha. The other
        // formats are given a full 0xFF there.
        out[x] = raw;
      } else {
        out[x] = 0xFF000000u | (std::uint32_t{ChannelOut(raw, layout.masks[0])} << 16) |
                 (std::uint32_t{ChannelOut(raw, layout.masks[1])} << 8) | ChannelOut(raw, layout.masks[2]);
      }
    }
  }
  // Both sizes are optional, and on failure they are left untouched.
  if (width != nullptr) *width = layout.width;
  if (height != nullptr) *height = layout.height;
  return true;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared first, so every failure below leaves the caller with null and not an old pointer.
  if (bits != nullptr) *bits = nullptr;
  GdiObject bitmap{kBitmap};
  if (usage != DIB_RGB_COLORS || section != nullptr || !ReadLayout(info, &bitmap.layout)) return nullptr;
  // All pixels start as zero. The size set here is final, which is what keeps the address given to
  // the caller valid until DeleteObject.
  bitmap.bits.assign(bitmap.layout.stride * static_cast<std::size_t>(bitmap.layout.height), 0);
  void* memory = bitmap.bits.data();
  HBITMAP handle = static_cast<HBITMAP>(Insert(std::move(bitmap)));  // the buffer moves, not its bytes
  if (bits != nullptr) *bits = memory;
  return handle;
}

int GetObjectA(HANDLE object, int size, LPVOID out) {
  if (Win32Font_IsFont(object)) return Win32Font_GetObject(object, size, out, false);
  return GetBitmapObject(object, size, out);
}
// The wide and narrow forms differ only for fonts, where the flag tells them apart; a BITMAP holds
// no text.
int GetObjectW(HANDLE object, int size, LPVOID out) {
  if (Win32Font_IsFont(object)) return Win32Font_GetObject(object, size, out, true);
  return GetBitmapObject(object, size, out);
}

HGDIOBJ Win32Gdi_SelectedFont(HDC dc) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto it = objects.live.find(dc);
  if (it == objects.live.end() || it->second.kind != kMemoryDc) return nullptr;
  // Null means either the stock system font or, from the check above, no memory context at all.
  return it->second.font;
}

// Succeeds for a context without a bitmap too; the pixel fields then keep their defaults. The bits
// pointer is used after the lock is gone, so the bitmap must not be deleted until the caller has
// finished drawing.
bool Win32Gdi_GetTextTarget(HDC dc, GDI_TEXT_TARGET* out) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto it = objects.live.find(dc);
  if (it == objects.live.end() || it->second.kind != kMemoryDc) return false;
  *out = GDI_TEXT_TARGET{};
  out->textColor = it->second.textColor;
  out->bkColor = it->second.bkColor;
  out->bkMode = it->second.bkMode;
  auto bitmap = objects.live.find(it->second.selected);
  if (bitmap != objects.live.end() && bitmap->second.kind == kBitmap) {
    const DibLayout& layout = bitmap->second.layout;
    out->bits = bitmap->second.bits.data();
    out->width = layout.width;
    out->height = layout.height;
    out->stride = static_cast<int>(layout.stride);
    out->bitCount = layout.bitCount;
    out->topDown = layout.topDown;
  }
  return true;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto it = objects.live.find(dc);
  if (it == objects.live.end() || it->second.kind != kMemoryDc) return CLR_INVALID;
  // Stores the new colour and returns the old one in a single step, so the caller can restore it
  // afterwards.
  return std::exchange(it->second.textColor, color);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto it = objects.live.find(dc);
  if (it == objects.live.end() || it->second.kind != kMemoryDc) return CLR_INVALID;
  return std::exchange(it->second.bkColor, color);
}

int SetBkMode(HDC dc, int mode) {
  Objects& objects = GetObjects();
  std::lock_guard lock(objects.mutex);
  auto it = objects.live.find(dc);
  // Zero is neither OPAQUE nor TRANSPARENT, so it cannot be mistaken for a previous mode. A
  // refused mode leaves the old one in force.
  if (it == objects.live.end() || it->second.kind != kMemoryDc || (mode != OPAQUE && mode != TRANSPARENT)) return 0;
  return std::exchange(it->second.bkMode, mode);
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT, UINT, const void* bits, const BITMAPINFO* info, UINT usage) {
  // CopyPixels counts in int, so sizes that would turn negative in the casts below are refused
  // first.
  if (usage != DIB_RGB_COLORS || width > INT32_MAX || height > INT32_MAX) return 0;
  return CopyPixels(dc, xDest, yDest, static_cast<int>(width), static_cast<int>(height), xSrc, ySrc,
                    false, bits, info);
}

int StretchDIBits(HDC dc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) {
  if (usage != DIB_RGB_COLORS || rop != SRCCOPY || srcHeight != destHeight) return 0;
  // Nothing is scaled: the widths must match, or be opposite for a mirrored copy, as with a source
  // of -64 and a destination of 64. A negative destination width or height gets past these checks
  // but is refused by CopyPixels.
  if (srcWidth != destWidth && srcWidth != -destWidth) return 0;
  return CopyPixels(dc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth < 0, bits, info);
}
