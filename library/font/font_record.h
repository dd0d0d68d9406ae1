// The font record (FONT_HANDLE_DATA) with its glyph cache entries, kerning pairs and platform
// part, and the internal calls between the font files: handle set-up, the glyph cache, the
// string core and the Windows back end.
#pragma once

#include <cstdint>
#include <functional>

#include "library/core/handle_manager.h"
#include "library/image/base_image.h"
#include "platform/win32/windows_types.h"

struct GLYPHSET;

namespace ZeRad {
struct ASYNCJOB;
}

namespace ZeRad {

inline constexpr int kFontHandleMax = 256;
inline constexpr int kFontCacheMax = 2024;         // cache slots
inline constexpr int kFontCodeListMax = 1024;      // cached glyphs above U+FFFF or with a selector
inline constexpr int kFontImageGlyphMax = 256;
inline constexpr int kFontSubstituteMax = 16;
inline constexpr int kFontDefaultHandle = -2;
// The widest edge a font keeps. The glyph cache's cell is at most 4,096 pixels and an edge takes
// its width twice, so from 2,048 on no glyph pixel fits any cell: a wider edge would draw the
// same nothing and only widen the advance and the line, and past that its arithmetic overflows
// (the advance's 16 bits, the brush's side of twice the edge, twice the edge added to the
// height). Below it the edge is drawn as asked, however slowly: its disc is walked for every
// glyph pixel, so an edge of some hundreds takes seconds for one glyph.
inline constexpr int kFontEdgeMax = 2048;

// Font types: bit 0 edge, bit 1 grey-level antialiasing, bits 4 and 5 the supersampling factor.
enum : uint32_t {
  DX_FONTTYPE_NORMAL = 0,
  DX_FONTTYPE_EDGE = 1,
  DX_FONTTYPE_ANTIALIASING = 2,
  DX_FONTTYPE_ANTIALIASING_EDGE = 3,
  DX_FONTTYPE_ANTIALIASING_4X4 = 18,
  DX_FONTTYPE_ANTIALIASING_EDGE_4X4 = 19,
  DX_FONTTYPE_ANTIALIASING_8X8 = 34,
  DX_FONTTYPE_ANTIALIASING_EDGE_8X8 = 35,
  DX_FONTTYPE_ANTIALIASING_16X16 = 50,
  DX_FONTTYPE_ANTIALIASING_EDGE_16X16 = 51,
};

struct FONT_KERNING_PAIR {
  uint32_t first;
  uint32_t second;
  int32_t amount;
  uint32_t reserved;
};

struct FONT_DIRECT_ENTRY;

struct FONT_GLYPH {
  uint32_t code;
  uint32_t selector;
  uint8_t valid;
  uint8_t image;
  int16_t xOffset;
  int16_t yOffset;
  int16_t advance;
  uint16_t width;
  uint16_t height;
  int32_t slot;  // an image glyph: its graph handle
  int32_t column;
  int32_t row;
  FONT_KERNING_PAIR* kerning;
  uint32_t kerningCount;
  FONT_DIRECT_ENTRY* direct;
};

struct FONT_DIRECT_ENTRY {
  int32_t present;
  FONT_GLYPH* glyph;
};

struct FONT_SUBSTITUTE {
  int32_t handle;
  int32_t x;
  int32_t y;
};

// One glyph record of a font-data (FNTF) image, read out of its 32 bytes.
struct FONT_DATA_GLYPH {
  uint32_t code;
  uint8_t compressed;
  int16_t xOffset;
  int16_t yOffset;
  int16_t advance;
  uint16_t width;
  uint16_t height;
  uint32_t offset;  // of its pixels from the start of the pixel data
  uint32_t pitch;
};

// What a font built from a font-data image keeps of it. Everything lies in one owned block:
// the copy of the image, its decoded header, the glyph records, the table of records by UTF-16
// unit, the list of records above U+FFFF and the buffer for decompressing one glyph.
struct FONT_DATA_STATE {
  uint8_t* block;
  const uint8_t* image;
  uint32_t imageSize;
  const uint8_t* header;  // the 24 plain bytes, then the decoded rest
  uint32_t headerSize;
  FONT_DATA_GLYPH* glyphs;
  uint32_t glyphCount;
  const uint8_t* pixels;
  uint32_t pixelBytes;
  int32_t depth;  // 0, 4 or 8 bits per pixel
  FONT_DATA_GLYPH** table;  // 65,536 entries
  FONT_DATA_GLYPH** high;
  uint32_t highCount;
  uint8_t* buffer;
  uint32_t bufferSize;
};

struct FONT_METRICS {
  uint16_t thickness;
  uint16_t size;
  uint16_t height;
  int16_t topAdjust;
  uint8_t italic;
  uint16_t cellSize;
  uint16_t charSetIndex;
  uint16_t charCode;  // 0xFFFF = none
  int16_t ascent;
  uint32_t kerningCount;
  uint8_t reserved[40];
};

// The library-wide creation settings, copied for each creation (20 bytes).
struct FONT_CREATE_SETTINGS {
  int32_t cacheGlyphCount;  // 0 = automatic
  int32_t reserved[4];
};

struct FONT_PLATFORM_DATA {
  uint32_t noOutline;
  HBITMAP dib;
  uint8_t* dibBits;
  int32_t dibPitch;
  HFONT font;
  GLYPHSET* ranges;
  uint8_t* glyphBuffer;
  uint32_t glyphBufferSize;
};

struct FONT_HANDLE_DATA {
  HANDLEHEAD head;
  FONT_PLATFORM_DATA* platform;
  int* lostFlag;
  int32_t fontDataFlag;
  FONT_DATA_STATE fontData;
  FONT_GLYPH glyphs[kFontCacheMax + 1];
  FONT_DIRECT_ENTRY direct[65536];
  int32_t codeListCount;
  FONT_GLYPH* codeList[kFontCodeListMax];
  int32_t nextSlot;
  int32_t capacity;
  uint8_t* memCache;
  int32_t memPitch;
  int32_t memBits;
  FONT_KERNING_PAIR* kerning;
  int32_t imageGlyphCount;
  FONT_GLYPH imageGlyphs[kFontImageGlyphMax];
  int32_t substituteCount;
  FONT_SUBSTITUTE substitutes[kFontSubstituteMax];
  char faceName[256];
  char16_t faceNameWide[256];
  FONT_METRICS metrics;
  int32_t charCodeOverride;
  int32_t space;
  int32_t lineSpaceSet;
  int32_t lineSpace;
  uint32_t type;
  int32_t edgeSize;
  // Edges wider than 4: the disc spread around each glyph pixel, an 8-bit palette image of
  // (2 x edge + 1) pixels square holding 1 inside the disc.
  BASEIMAGE edgeBrush;
  int32_t cacheWidth;
  int32_t cacheHeight;
  int32_t cellsPerColumn;
  uint8_t* work;
  int32_t workSize;
  int32_t cacheGraph;
  int32_t edgeCacheGraph;
  int32_t cacheGraphLost;
  BASEIMAGE cacheImage;
  uint32_t cacheColorBits;
  int32_t textureWidth;
  int32_t textureHeight;
  float textureWidthInv;
  float textureHeightInv;
  int32_t dirty;
  RECT dirtyRect;
  int32_t textureCache;
  FONT_PLATFORM_DATA platformData;
};

// ---- handles (font_handle.cpp) ----
FONT_HANDLE_DATA* Font_Handle_GetRecord(int handle);
int Font_Handle_GetCharCode(int handle);
int Font_Handle_Create(const FONT_CREATE_SETTINGS* settings, const char16_t* name, int size, int thickness,
                       int type, int charSet, int edgeSize, int italic, int handle, int async);
int Font_Handle_Setup(const FONT_CREATE_SETTINGS* settings, int handle, const char16_t* name, int size,
                      int thickness, int type, int charSet, int edgeSize, int italic, int async);
// The edge brush of an edge wider than the fixed masks (edge size above 4): a filled disc of the
// edge's radius centred in its image, drawn with the image operations' circle, its pixels 1
// inside; -1 when it cannot be made.
int Font_MakeEdgeBrush(FONT_HANDLE_DATA* font);
int Font_IsSystemUp();
// The supersampling factor of a type (1, 4, 8 or 16).
int Font_TypeFactor(uint32_t type);
bool Font_TypeIsAntialiased(uint32_t type);
const char16_t* Font_TypeDumpName(uint32_t type);
// The GDI char set and the string char code (0xFFFF = none) of a char-set index 0..7.
int Font_CharSetToGdi(int index);
int Font_CharSetToCharCode(int index);
// The code of the ideographic space in the wide char code.
uint32_t Font_IdeographicSpace();

// Queues a font's set-up as an asynchronous job on the handle: pack writes the job's parameters
// (called once with a null block to count them); the handle's lookups wait for the job. The
// handle, or -1 with the handle released.
int Font_Handle_QueueJob(int handle, const std::function<void(uint8_t*, int*)>& pack, void (*body)(ASYNCJOB*));
// Ends a set-up job: keeps its result in the handle and has a failed handle deleted.
void Font_Handle_EndJob(int handle, int result);

// ---- fonts from font-data images (font_data.cpp) ----
int Font_Handle_CreateFromData(const FONT_CREATE_SETTINGS* settings, const void* image, int size, int edgeSize,
                               int handle, int async);
int Font_Handle_SetupFromData(const FONT_CREATE_SETTINGS* settings, int handle, const void* image, int size,
                              int edgeSize, int async);
// Fills the glyph entry from the font's glyph record of code; -1 when it has none or the record's
// pixels do not lie inside the image.
int Font_Data_GetGlyph(FONT_HANDLE_DATA* font, FONT_GLYPH* glyph, uint32_t code, uint32_t selector);
void Font_Data_Release(FONT_HANDLE_DATA* font);

// ---- start-up and settings (font_system.cpp) ----
void Font_GetCreateSettings(FONT_CREATE_SETTINGS* out);
int Font_Initialize(int keepDeleted);
int Font_Default_GetHandle();
int Font_Default_Recreate();
// The default font's handle, -1 when none (nothing is made).
int Font_Default_PeekHandle();
// After every font was made again in place: the default font's handle (as before the refresh)
// stays the default, and the built-in font gets its glyphs back.
void Font_Default_AfterRefresh(int handle);
// Fills in the default-font settings not given before start-up.
void Font_Default_CompleteSettings();
int Font_EnumFontNamesWide(char16_t* names, int maximum, const char16_t* face, int charSetIndex);

// ---- glyph cache (font_cache.cpp) ----
void Font_Cache_BuildTables();
int Font_Cache_Setup(const FONT_CREATE_SETTINGS* settings, FONT_HANDLE_DATA* font, int async);
int Font_Cache_CreateGraph(FONT_HANDLE_DATA* font, int async);
int Font_Cache_Reset(FONT_HANDLE_DATA* font, int async);
int Font_Cache_FlushToGraph(FONT_HANDLE_DATA* font);
void Font_Cache_Release(FONT_HANDLE_DATA* font);
FONT_GLYPH* Font_Glyph_Find(FONT_HANDLE_DATA* font, uint32_t code, uint32_t selector, FONT_HANDLE_DATA** outFont,
                            int* outX, int* outY, int useImageGlyphs, int logFlag);
FONT_GLYPH* Font_Glyph_AddCodes(int count, const uint32_t* codes, const uint32_t* selectors, FONT_HANDLE_DATA* font,
                                int markDirty);
int Font_Glyph_AddToCache(FONT_HANDLE_DATA* font, FONT_GLYPH* glyph, uint32_t code, uint32_t selector, int space,
                          int format, const uint8_t* pixels, int width, int rows, int pitch, int xOrigin,
                          int yOffset, int advance, int markDirty);

// ---- strings (font_draw.cpp) ----
int Font_String_ToCodes(FONT_HANDLE_DATA* font, const char16_t* text, int length, uint32_t* codes,
                        uint32_t* selectors, int* count);
// The string's box as the drawing core measures it: (width, height) for horizontal text and
// (height, width) for vertical text, and the number of lines; returns the width along the text.
int Font_String_Measure(FONT_HANDLE_DATA* font, const char16_t* text, int length, int vertical, int* width,
                        int* height, int* lines);

// ---- Windows back end (font_platform.cpp) ----
int Font_Platform_Create(const FONT_CREATE_SETTINGS* settings, FONT_HANDLE_DATA* font, int checkCharSet);
int Font_Platform_DeleteFontObject(FONT_HANDLE_DATA* font);
int Font_Platform_Release(FONT_HANDLE_DATA* font);
int Font_Platform_SetupCache(const FONT_CREATE_SETTINGS* settings, FONT_HANDLE_DATA* font, int async);
int Font_Platform_BeginGlyphs(FONT_HANDLE_DATA* font);
int Font_Platform_EndGlyphs(FONT_HANDLE_DATA* font);
int Font_Platform_GetGlyph(FONT_HANDLE_DATA* font, FONT_GLYPH* glyph, uint32_t code, uint32_t selector, int async);

struct FONT_ENUM_STATE {
  char16_t* names;  // 64 units per entry, or null
  int32_t found;
  int32_t maximum;  // 0 = no limit
  int32_t japaneseOnly;
  int32_t foundFlag;
  const char16_t* face;
};
int Font_Platform_EnumFonts(FONT_ENUM_STATE* state, int byCharSet, int charSetIndex);

}  // namespace ZeRad
