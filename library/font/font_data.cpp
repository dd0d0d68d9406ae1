// Fonts built from font-data images ("FNTF"): pre-rendered glyphs with their metrics and
// kerning pairs, so that no platform font is needed. The image's header is packed with the
// archive LZ format, and so may each glyph's pixels. Every offset and size in an image is
// checked before it is used: a bad image refuses set-up, a bad glyph record draws nothing.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "library/core/async_load.h"
#include "library/core/char_code.h"
#include "library/core/handle_manager.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/window_state.h"
#include "library/files/archive_lz.h"
#include "library/font/font_record.h"

namespace ZeRad {

static_assert(sizeof(FONT_METRICS) == 64 && offsetof(FONT_METRICS, kerningCount) == 20,
              "the metric block is read as it lies in the image");
static_assert(sizeof(FONT_KERNING_PAIR) == 16, "kerning pairs are read as they lie in the image");

namespace {

constexpr const char* kFontDataSource = "font_data.cpp";
constexpr uint32_t kPlainHeader = 24;
constexpr uint32_t kFaceNameAt = 24;
constexpr uint32_t kMetricsAt = 280;
constexpr uint32_t kVersion0Gap = 300;  // where a version 0 header lacks its 44 bytes
constexpr uint32_t kVersion0Missing = 44;
constexpr uint32_t kPixelFormatAt = 344;
constexpr uint32_t kGlyphsAt = 412;
constexpr uint32_t kGlyphRecordBytes = 32;
// Limits on what an image may announce, far above any real font: a decoded header of 64 MiB
// holds two million glyph records, and no glyph needs a 64 MiB buffer.
constexpr uint64_t kMaxHeader = 64u << 20;
constexpr uint64_t kMaxGlyphBuffer = 64u << 20;

uint32_t FontU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

size_t Align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

// Bytes of one row of w pixels at a depth.
uint64_t RowBytes(int depth, uint32_t w) {
  return depth == 0 ? (w + 7) / 8 : depth == 4 ? (w + 1) / 2 : w;
}

void WaitIfPausedForData() {
  if (IsWindowActive() == 0 && GetRunWhileInactive() == 0) WaitWhileInactive();
}

// Reads the image into one block; false when it is not a font-data image or any part of it
// lies outside what it announces.
bool ReadImage(const uint8_t* image, uint32_t size, FONT_DATA_STATE* out) {
  if (image == nullptr || size < kPlainHeader || std::memcmp(image, "FNTF", 4) != 0) return false;
  const uint16_t version = U16(image + 4);
  if (version > 1) return false;
  const uint32_t pixelsAt = FontU32(image + 8), bufferSize = FontU32(image + 12), glyphCount = FontU32(image + 16);
  if (pixelsAt > size || bufferSize > kMaxGlyphBuffer) return false;
  const int64_t decoded = Archive_LZ_Decode(image + kPlainHeader, size - kPlainHeader, nullptr, 0);
  if (decoded < 0 || static_cast<uint64_t>(decoded) > kMaxHeader) return false;
  const uint64_t stored = kPlainHeader + static_cast<uint64_t>(decoded);
  const uint64_t headerSize = stored + (version == 0 ? kVersion0Missing : 0);
  // The records and the kerning pairs must lie inside the decoded header.
  if (headerSize < kGlyphsAt || (headerSize - kGlyphsAt) / kGlyphRecordBytes < glyphCount) return false;

  const size_t imageAt = 0;
  const size_t headerAt = Align8(imageAt + size);
  const size_t tableAt = Align8(headerAt + headerSize);
  const size_t highAt = tableAt + sizeof(FONT_DATA_GLYPH*) * 65536;
  const size_t glyphsAt = Align8(highAt + sizeof(FONT_DATA_GLYPH*) * static_cast<size_t>(glyphCount));
  const size_t bufferAt = Align8(glyphsAt + sizeof(FONT_DATA_GLYPH) * static_cast<size_t>(glyphCount));
  const size_t total = bufferAt + bufferSize;
  if (total > 0xFFFFFFF0u) return false;
  auto* block = static_cast<uint8_t*>(MemAllocZeroed(static_cast<uint32_t>(total), kFontDataSource, __LINE__));
  if (block == nullptr) return false;
  std::memcpy(block + imageAt, image, size);
  uint8_t* header = block + headerAt;
  std::memcpy(header, image, kPlainHeader);
  if (Archive_LZ_Decode(image + kPlainHeader, size - kPlainHeader, header + kPlainHeader,
                        static_cast<uint64_t>(decoded)) != decoded) {
    MemFree(block);
    return false;
  }
  if (version == 0 && stored > kVersion0Gap) {
    std::memmove(header + kVersion0Gap + kVersion0Missing, header + kVersion0Gap, stored - kVersion0Gap);
    std::memset(header + kVersion0Gap, 0, kVersion0Missing);
  }
  FONT_METRICS metrics{};
  std::memcpy(&metrics, header + kMetricsAt, sizeof metrics);
  const uint64_t kerningAt = kGlyphsAt + static_cast<uint64_t>(glyphCount) * kGlyphRecordBytes;
  if ((headerSize - kerningAt) / sizeof(FONT_KERNING_PAIR) < metrics.kerningCount) {
    MemFree(block);
    return false;
  }
  const uint8_t format = header[kPixelFormatAt];
  if (format > 2) {
    MemFree(block);
    return false;
  }

  FONT_DATA_STATE& d = *out;
  d = FONT_DATA_STATE{};
  d.block = block;
  d.image = block + imageAt;
  d.imageSize = size;
  d.header = header;
  d.headerSize = static_cast<uint32_t>(headerSize);
  d.depth = format == 0 ? 0 : format == 1 ? 4 : 8;
  d.pixels = d.image + pixelsAt;
  d.pixelBytes = size - pixelsAt;
  d.table = reinterpret_cast<FONT_DATA_GLYPH**>(block + tableAt);
  d.high = reinterpret_cast<FONT_DATA_GLYPH**>(block + highAt);
  d.glyphs = reinterpret_cast<FONT_DATA_GLYPH*>(block + glyphsAt);
  d.glyphCount = glyphCount;
  d.buffer = block + bufferAt;
  d.bufferSize = bufferSize;
  for (uint32_t i = 0; i < glyphCount; ++i) {
    const uint8_t* r = header + kGlyphsAt + static_cast<size_t>(i) * kGlyphRecordBytes;
    FONT_DATA_GLYPH& g = d.glyphs[i];
    g.code = FontU32(r);
    g.compressed = r[4];
    g.xOffset = static_cast<int16_t>(U16(r + 6));
    g.yOffset = static_cast<int16_t>(U16(r + 8));
    g.advance = static_cast<int16_t>(U16(r + 10));
    g.width = U16(r + 12);
    g.height = U16(r + 14);
    g.offset = FontU32(r + 16);
    g.pitch = FontU32(r + 20);
    if (g.code <= 0xFFFF) d.table[g.code] = &g;
    else d.high[d.highCount++] = &g;
  }
  return true;
}

// The glyph's pixels and their row pitch, decompressed when stored packed; null when the
// record points outside the image or its pixels are fewer than its size needs.
const uint8_t* GlyphPixels(FONT_DATA_STATE& d, const FONT_DATA_GLYPH& g) {
  if (g.width == 0 || g.height == 0) return nullptr;
  const uint64_t row = RowBytes(d.depth, g.width);
  if (g.pitch < row) return nullptr;
  const uint64_t needed = static_cast<uint64_t>(g.pitch) * (g.height - 1u) + row;
  if (g.offset > d.pixelBytes) return nullptr;
  const uint8_t* at = d.pixels + g.offset;
  const uint64_t left = d.pixelBytes - g.offset;
  if (!g.compressed) return needed <= left ? at : nullptr;
  const int64_t got = Archive_LZ_Decode(at, left, d.buffer, d.bufferSize);
  return got >= 0 && static_cast<uint64_t>(got) >= needed ? d.buffer : nullptr;
}

void PackFromData(uint8_t* block, int* offset, const FONT_CREATE_SETTINGS* settings, int handle, const void* image,
                  int size, int edgeSize) {
  AsyncParam_PutBytes(block, offset, settings, sizeof(FONT_CREATE_SETTINGS));
  AsyncParam_PutInt(block, offset, handle);
  // The job keeps its own copy: the caller may free the image as soon as the call returns.
  AsyncParam_PutBytes(block, offset, image, size);
  AsyncParam_PutInt(block, offset, size);
  AsyncParam_PutInt(block, offset, edgeSize);
}

void CreateFromDataJob(ASYNCJOB* job) {
  const uint8_t* block = job->Params();
  int offset = 0;
  FONT_CREATE_SETTINGS settings{};
  std::memcpy(&settings, AsyncParam_GetBytes(block, &offset), sizeof settings);
  const int handle = AsyncParam_GetInt(block, &offset);
  const void* image = AsyncParam_GetBytes(block, &offset);
  const int size = AsyncParam_GetInt(block, &offset);
  const int edgeSize = AsyncParam_GetInt(block, &offset);
  Font_Handle_EndJob(handle, Font_Handle_SetupFromData(&settings, handle, image, size, edgeSize, 1));
}

}  // namespace

void Font_Data_Release(FONT_HANDLE_DATA* font) {
  if (font->fontData.block != nullptr) MemFree(font->fontData.block);
  if (font->fontDataFlag) font->kerning = nullptr;  // it lay inside the block
  font->fontData = FONT_DATA_STATE{};
}

int Font_Handle_SetupFromData(const FONT_CREATE_SETTINGS* settings, int handle, const void* image, int size,
                              int edgeSize, int async) {
  FONT_HANDLE_DATA* font = Handle_GetRecordOfType<FONT_HANDLE_DATA>(handle, HANDLETYPE_FONT, async);
  if (font == nullptr || size < 0) return -1;
  FONT_DATA_STATE data{};
  if (!ReadImage(static_cast<const uint8_t*>(image), static_cast<uint32_t>(size), &data)) return -1;
  font->fontDataFlag = 1;
  font->fontData = data;
  std::memcpy(&font->metrics, data.header + kMetricsAt, sizeof font->metrics);
  font->kerning = font->metrics.kerningCount > 0
                      ? reinterpret_cast<FONT_KERNING_PAIR*>(const_cast<uint8_t*>(data.header) + kGlyphsAt +
                                                             static_cast<size_t>(data.glyphCount) * kGlyphRecordBytes)
                      : nullptr;
  const int edge = std::clamp(edgeSize, 0, kFontEdgeMax);
  const uint32_t base = data.depth == 0 ? DX_FONTTYPE_NORMAL
                        : data.depth == 4 ? DX_FONTTYPE_ANTIALIASING_4X4
                                          : DX_FONTTYPE_ANTIALIASING_8X8;
  font->type = base | (edge > 0 ? 1u : 0u);
  font->edgeSize = edge;
  font->space = 0;
  font->lineSpaceSet = 0;
  font->lineSpace = 0;
  font->charCodeOverride = -1;
  font->lostFlag = nullptr;
  // The face name: 256 bytes of UTF-16LE, cut at its terminator or the field's end.
  size_t n = 0;
  for (; n < 127; ++n) {
    const char16_t unit = U16(data.header + kFaceNameAt + 2 * n);
    if (unit == 0) break;
    font->faceNameWide[n] = unit;
  }
  font->faceNameWide[n] = 0;
  CharCode_ConvertString(font->faceNameWide, -1, CHARCODE_UTF16LE, font->faceName, sizeof font->faceName,
                         GetNarrowCharCode());
  if (GetWideCharCode() != CHARCODE_UTF16LE) {
    char16_t name[128];
    std::memcpy(name, font->faceNameWide, sizeof name);
    CharCode_ConvertString(name, -1, CHARCODE_UTF16LE, font->faceNameWide, sizeof font->faceNameWide,
                           GetWideCharCode());
  }
  // A font-data font draws its wide edges with the same brush as a platform font.
  if (edge > 4 && Font_MakeEdgeBrush(font) != 0) return -1;
  if (Font_Platform_Create(settings, font, 0) != 0 || Font_Cache_Setup(settings, font, async) != 0) {
    Font_Platform_DeleteFontObject(font);
    Font_Data_Release(font);
    return -1;
  }
  return 0;
}

int Font_Handle_CreateFromData(const FONT_CREATE_SETTINGS* settings, const void* image, int size, int edgeSize,
                               int handle, int async) {
  if (image == nullptr || size <= 0) return -1;
  WaitIfPausedForData();
  const int made = Handle_Allocate(HANDLETYPE_FONT, 0, handle);
  if (made == -1) return -1;
  if (!async) {
    if (Font_Handle_SetupFromData(settings, made, image, size, edgeSize, 0) != 0) {
      Handle_Release(made);
      return -1;
    }
    return made;
  }
  return Font_Handle_QueueJob(
      made, [&](uint8_t* block, int* offset) { PackFromData(block, offset, settings, made, image, size, edgeSize); },
      CreateFromDataJob);
}

int Font_Data_GetGlyph(FONT_HANDLE_DATA* font, FONT_GLYPH* glyph, uint32_t code, uint32_t selector) {
  FONT_DATA_STATE& d = font->fontData;
  if (d.block == nullptr || selector != 0) return -1;
  const FONT_DATA_GLYPH* record = nullptr;
  if (code <= 0xFFFF) {
    record = d.table[code];
  } else {
    for (uint32_t i = 0; i < d.highCount && record == nullptr; ++i)
      if (d.high[i]->code == code) record = d.high[i];
  }
  if (record == nullptr) return -1;
  const uint8_t* pixels = GlyphPixels(d, *record);
  if (pixels == nullptr && record->width != 0 && record->height != 0) return -1;
  const int format = d.depth == 0 ? 0 : d.depth == 4 ? 4 : 8;
  // The cache keeps no more of a glyph than its cell: a larger record is cut before it is read.
  const int cell = font->metrics.cellSize;
  return Font_Glyph_AddToCache(font, glyph, code, selector, 0, format, pixels, std::min<int>(record->width, cell),
                               std::min<int>(record->height, cell),
                               static_cast<int>(std::min<uint32_t>(record->pitch, 0x7FFFFFFF)), record->xOffset,
                               record->yOffset, record->advance, 1);
}

}  // namespace ZeRad
