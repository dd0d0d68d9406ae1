// Font handles: the Font handle type, creating a font from its parameters, the per-handle
// settings and getters, image glyphs, substitutes, refreshing every font after a device reset,
// and the handle callbacks (terminate, dump).
#include <algorithm>
#include <cstring>
#include <functional>

#include "library/core/async_load.h"
#include "library/core/base_functions.h"
#include "library/core/char_code.h"
#include "library/core/handle_manager.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/window_state.h"
#include "library/font/font.h"
#include "library/font/font_record.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/image/base_image.h"
#include "library/image/image_ops.h"
#include "platform/win32/gdi32_font.h"

namespace ZeRad {

namespace {


// Set while the font handle type is registered. Font_Handle_InitType sets it and
// Font_MarkSystemDown clears it, and a second init is refused while it is 1.
int g_systemUp = 0;
// Holds the code point 0x3000 until Font_Handle_InitType replaces it with the same character in
// the library's wide char code, so comparisons against wide text use the right value.
uint32_t g_ideographicSpace = 0x3000;

struct TypeName {
  uint32_t type;
  const char16_t* name;
};
constexpr TypeName kTypeNames[] = {
    {DX_FONTTYPE_NORMAL, u"DX_FONTTYPE_NORMAL"},
    {DX_FONTTYPE_EDGE, u"DX_FONTTYPE_EDGE"},
    {DX_FONTTYPE_ANTIALIASING, u"DX_FONTTYPE_ANTIALIASING"},
    {DX_FONTTYPE_ANTIALIASING_EDGE, u"DX_FONTTYPE_ANTIALIASING_EDGE"},
    {DX_FONTTYPE_ANTIALIASING_4X4, u"DX_FONTTYPE_ANTIALIASING_4X4"},
    {DX_FONTTYPE_ANTIALIASING_EDGE_4X4, u"DX_FONTTYPE_ANTIALIASING_EDGE_4X4"},
    {DX_FONTTYPE_ANTIALIASING_8X8, u"DX_FONTTYPE_ANTIALIASING_8X8"},
    {DX_FONTTYPE_ANTIALIASING_EDGE_8X8, u"DX_FONTTYPE_ANTIALIASING_EDGE_8X8"},
    {DX_FONTTYPE_ANTIALIASING_16X16, u"DX_FONTTYPE_ANTIALIASING_16X16"},
    {DX_FONTTYPE_ANTIALIASING_EDGE_16X16, u"DX_FONTTYPE_ANTIALIASING_EDGE_16X16"},
};

// Pairs the GDI character set that selects a face with the char code its text uses. 0xFFFF as the
// char code means the font names none of its own.
struct CharSetRow {
  int gdi;
  int charCode;
};
// The row number is the charSet index passed by callers and stored in metrics.charSetIndex, so
// rows must keep their order. Several rows share a GDI value: 5 and 6 are both ANSI_CHARSET and
// differ only in char code, which means an index cannot be recovered from the GDI value.
constexpr CharSetRow kCharSets[8] = {
    {DEFAULT_CHARSET, 0xFFFF}, {SHIFTJIS_CHARSET, 932},   {HANGEUL_CHARSET, 949}, {CHINESEBIG5_CHARSET, 950},
    {GB2312_CHARSET, 936},     {ANSI_CHARSET, 1252},      {ANSI_CHARSET, 32764},  {DEFAULT_CHARSET, 65001},
};

// Handle callback for a fresh record. The platform pointer refers to storage inside the record
// itself, so a record must not be moved or copied bytewise. The cache graphs start at -1 so that
// no graph handle is taken to be present before the cache is set up.
int InitRecord(HANDLEHEAD* head) {
  auto* font = reinterpret_cast<FONT_HANDLE_DATA*>(head);
  font->platform = &font->platformData;
  font->cacheGraph = -1;
  font->edgeCacheGraph = -1;
  return 0;
}

// Handle callback that frees what the record owns. It also runs on records whose setup stopped
// halfway, so optional parts such as kerning and the edge brush are tested first.
int TerminateRecord(HANDLEHEAD* head) {
  auto* font = reinterpret_cast<FONT_HANDLE_DATA*>(head);
  Font_Platform_Release(font);
  Font_Cache_Release(font);
  // Kerning is a separate allocation only when the font was not made from font data. With font
  // data it is not freed here, and the pointer is cleared before Font_Data_Release.
  if (font->fontDataFlag == 0 && font->kerning != nullptr) {
    MemFree(font->kerning);
  }
  font->kerning = nullptr;
  Font_Data_Release(font);
  if (font->edgeBrush.Pixels != nullptr) FreeBaseImage(&font->edgeBrush);
  // Tells the owner of the flag that the handle is gone. The int given to SetFontHandleLostFlag
  // must therefore outlive the handle or be unregistered with null first.
  if (font->lostFlag != nullptr) *font->lostFlag = 1;
  return 0;
}

// Handle callback that writes one log line for the font. The two formats take the same arguments
// in the same order and differ only in the IsFontFile text.
void DumpRecord(HANDLEHEAD* head) {
  auto* font = reinterpret_cast<FONT_HANDLE_DATA*>(head);
  // A font from font data names the face, size, thickness and height its image gives.
  const char16_t* format = font->fontDataFlag
                               ? u"Handle:0x%08x IsFontFile:true  FontName:%s FontType:%s Size:%d Thickness:%d Height:%d"
                               : u"Handle:0x%08x IsFontFile:false FontName:%s FontType:%s Size:%d Thickness:%d Height:%d";
  // Starts from the record's own metrics, which are replaced by the FONT_METRICS stored 280 bytes
  // into the font data header when there is one. Copying the bytes avoids any alignment demand on
  // the header.
  FONT_METRICS metrics = font->metrics;
  if (font->fontDataFlag && font->fontData.header != nullptr)
    std::memcpy(&metrics, font->fontData.header + 280, sizeof metrics);
  AppendLogFormatWide(format, head->handle, font->faceNameWide, Font_TypeDumpName(font->type), metrics.size,
                      metrics.thickness, metrics.height);
}

}  // namespace

// Builds a filled circle in an 8-bit palette image, used as the brush for wide edges. The side is
// 2 * edge + 1 so that the circle has a centre pixel: an edge of 5 gives an 11 x 11 image with its
// centre at (5, 5) and radius 5. The brush is owned by the record and freed in TerminateRecord.
int Font_MakeEdgeBrush(FONT_HANDLE_DATA* font) {
  const int edge = font->edgeSize;
  BASEIMAGE& brush = font->edgeBrush;
  if (CreatePAL8BaseImage(2 * edge + 1, 2 * edge + 1, &brush, 0) != 0) return -1;
  // The palette is black except for entry 1, which is white, matching the two colours the fill and
  // the circle are drawn in.
  std::memset(brush.ColorFormat.Palette, 0, sizeof brush.ColorFormat.Palette);
  brush.ColorFormat.Palette[1][0] = brush.ColorFormat.Palette[1][1] = brush.ColorFormat.Palette[1][2] = 255;
  FillBaseImage(&brush, 0, 0, 0, 0);
  if (DrawCircleBaseImage(&brush, edge, edge, edge, 255, 255, 255, 0, 1) != 0) {
    FreeBaseImage(&brush);
    return -1;
  }
  return 0;
}

namespace {

// Converts a name in the library's narrow char code to wide text; false when it cannot.
bool WideName(const char* name, std::u16string* out) {
  out->clear();
  // A null name is accepted and leaves the text empty; the caller has to remember the difference
  // between null and empty itself.
  if (name == nullptr) return true;
  // The first call has no output buffer and only measures. The result is in bytes, so it is halved
  // for 16-bit units, with two zeroed units to spare: 6 bytes give a buffer of 5 units. The second
  // call does the conversion.
  const int bytes = CharCode_ConvertString(name, -1, GetNarrowCharCode(), nullptr, 0, GetWideCharCode());
  if (bytes <= 0) return false;
  std::u16string buffer(static_cast<size_t>(bytes) / 2 + 2, u'\0');
  CharCode_ConvertString(name, -1, GetNarrowCharCode(), buffer.data(), static_cast<int>(buffer.size() * 2),
                         GetWideCharCode());
  out->assign(buffer.c_str());
  return true;
}

// Blocks only when the window is inactive and the program has not asked to keep running while
// inactive.
void WaitIfPausedForHandle() {
  if (IsWindowActive() == 0 && GetRunWhileInactive() == 0) WaitWhileInactive();
}

// Copies a wide name into a fixed field, always terminated.
void CopyWide(char16_t* out, size_t units, const char16_t* name) {
  size_t n = 0;
  // Stops one unit short of the field to leave room for the terminator, so a 256-unit field holds
  // at most 255 units and longer names are cut. A null name gives an empty string.
  if (name != nullptr)
    while (n + 1 < units && name[n] != 0) out[n] = name[n], ++n;
  out[n] = 0;
}

}  // namespace

int Font_IsSystemUp() { return g_systemUp; }
uint32_t Font_IdeographicSpace() { return g_ideographicSpace; }

// Gives the oversampling factor per axis that the type's name states: 4, 8 or 16, and 1 for plain,
// edge, simple antialiased and unknown types. Callers can multiply or divide by it without testing
// for zero.
int Font_TypeFactor(uint32_t type) {
  switch (type) {
    case DX_FONTTYPE_ANTIALIASING_4X4:
    case DX_FONTTYPE_ANTIALIASING_EDGE_4X4: return 4;
    case DX_FONTTYPE_ANTIALIASING_8X8:
    case DX_FONTTYPE_ANTIALIASING_EDGE_8X8: return 8;
    case DX_FONTTYPE_ANTIALIASING_16X16:
    case DX_FONTTYPE_ANTIALIASING_EDGE_16X16: return 16;
    default: return 1;
  }
}

bool Font_TypeIsAntialiased(uint32_t type) {
  switch (type) {
    case DX_FONTTYPE_ANTIALIASING:
    case DX_FONTTYPE_ANTIALIASING_EDGE:
    case DX_FONTTYPE_ANTIALIASING_4X4:
    case DX_FONTTYPE_ANTIALIASING_EDGE_4X4:
    case DX_FONTTYPE_ANTIALIASING_8X8:
    case DX_FONTTYPE_ANTIALIASING_EDGE_8X8:
    case DX_FONTTYPE_ANTIALIASING_16X16:
    case DX_FONTTYPE_ANTIALIASING_EDGE_16X16: return true;
    default: return false;
  }
}

// Returns a static string, so the caller never frees it. A type without a row gives the text
// "Null" rather than a null pointer, which keeps the %s in DumpRecord valid.
const char16_t* Font_TypeDumpName(uint32_t type) {
  for (const TypeName& row : kTypeNames)
    if (row.type == type) return row.name;
  return u"Null";
}

// An index outside 0 to 7 falls back to the default character set here, and to 0xFFFF, no char
// code of its own, in the method below.
int Font_CharSetToGdi(int index) { return index >= 0 && index < 8 ? kCharSets[index].gdi : DEFAULT_CHARSET; }
int Font_CharSetToCharCode(int index) { return index >= 0 && index < 8 ? kCharSets[index].charCode : 0xFFFF; }

// Registers the Font handle type with its three callbacks, then prepares the shared font state.
// Registration comes first, and if it fails the flag is taken back so that init can be tried
// again. A call while the system is up returns -1 and changes nothing.
int Font_Handle_InitType() {
  if (g_systemUp) return -1;
  g_systemUp = 1;
  if (Handle_RegisterType(HANDLETYPE_FONT, sizeof(FONT_HANDLE_DATA), kFontHandleMax, InitRecord, TerminateRecord,
                          DumpRecord, u"Font") != 0) {
    g_systemUp = 0;
    return -1;
  }
  g_ideographicSpace = CharCode_ConvertChar(0x3000, CHARCODE_UTF16LE, GetWideCharCode());
  Font_Default_CompleteSettings();
  Font_Cache_BuildTables();
  Font_Initialize(0);
  return 0;
}

void Font_MarkSystemDown() { g_systemUp = 0; }

// Common lookup for the settings and getters. kFontDefaultHandle is swapped for the real default
// font's handle first, so all of them accept it. The result is null when the handle does not name
// a usable font.
FONT_HANDLE_DATA* Font_Handle_GetRecord(int handle) {
  if (handle == kFontDefaultHandle) handle = Font_Default_GetHandle();
  return Handle_GetRecordOfType<FONT_HANDLE_DATA>(handle, HANDLETYPE_FONT, 0);
}

// Unlike Font_Handle_GetRecord, this does not swap in the default font, so the check never asks
// for that font's handle.
int IsFontHandleValid(int handle) {
  return Handle_GetRecordOfType<FONT_HANDLE_DATA>(handle, HANDLETYPE_FONT, 0) != nullptr ? 1 : 0;
}

// Picks the char code for narrow text in order of precedence: the override set on the handle, then
// the code implied by the font's character set, then the library's narrow char code. With charSet
// 1 and no override the result is 932. A bad handle gives -1.
int Font_Handle_GetCharCode(int handle) {
  const FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  if (font == nullptr) return -1;
  if (font->charCodeOverride != -1) return font->charCodeOverride;
  if (font->metrics.charCode != 0xFFFF) return font->metrics.charCode;
  return GetNarrowCharCode();
}

// Narrow-name entry point. The current global create settings are read here, at the time of the
// call, and travel with the request, so a background load uses these values even if the globals
// change before it runs. A null name is passed on as null instead of an empty string.
int CreateFontToHandle(const char* name, int size, int thickness, int type, int charSet, int edgeSize, int italic,
                       int handle) {
  std::u16string wide;
  if (!WideName(name, &wide)) return -1;
  FONT_CREATE_SETTINGS settings{};
  Font_GetCreateSettings(&settings);
  return Font_Handle_Create(&settings, name != nullptr ? wide.c_str() : nullptr, size, thickness, type, charSet,
                            edgeSize, italic, handle, GetAsyncLoadFlag());
}

namespace {

// Writes the create arguments in the order Font_Handle_CreateJob reads them back; the two must
// change together. It runs twice per job: with a null block to add up the size, then with the real
// block to fill it.
void PackCreate(uint8_t* block, int* offset, const FONT_CREATE_SETTINGS* settings, int handle, const char16_t* name,
                int size, int thickness, int type, int charSet, int edgeSize, int italic) {
  AsyncParam_PutBytes(block, offset, settings, sizeof(FONT_CREATE_SETTINGS));
  AsyncParam_PutInt(block, offset, handle);
  AsyncParam_PutWideString(block, offset, name);
  for (int value : {size, thickness, type, charSet, edgeSize, italic}) AsyncParam_PutInt(block, offset, value);
}

}  // namespace

// Body of a queued create: unpacks the arguments in PackCreate's order, runs the same setup as a
// direct create, and always reports the result through Font_Handle_EndJob, since otherwise the
// handle would stay marked as loading.
void Font_Handle_CreateJob(ASYNCJOB* job) {
  const uint8_t* block = job->Params();
  int offset = 0;
  FONT_CREATE_SETTINGS settings{};
  // The settings are copied out of the byte block into a properly aligned local rather than used
  // in place.
  std::memcpy(&settings, AsyncParam_GetBytes(block, &offset), sizeof settings);
  const int handle = AsyncParam_GetInt(block, &offset);
  const char16_t* name = AsyncParam_GetWideString(block, &offset);
  int values[6];
  for (int& value : values) value = AsyncParam_GetInt(block, &offset);
  const int result =
      Font_Handle_Setup(&settings, handle, name, values[0], values[1], values[2], values[3], values[4], values[5], 1);
  Font_Handle_EndJob(handle, result);
}

// Ends a handle's background load. The result and, on failure, the delete mark are stored before
// Handle_EndAsyncLoad, so they are in place when the load counts as finished. It takes the same
// type lock as Font_Handle_QueueJob.
void Font_Handle_EndJob(int handle, int result) {
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_FONT);
  if (type == nullptr) return;
  Lock_Enter(&type->lock, "font_handle.cpp", __LINE__);
  if (HANDLEHEAD* head = Handle_GetRecord(handle); head != nullptr) {
    head->asyncLoadResult = result;
    if (result < 0) head->deleteAfterLoad = 1;
  }
  Handle_EndAsyncLoad(handle);
  Lock_Leave(&type->lock);
}

// Turns a handle already allocated into a background load. The pack callback is called twice and
// must produce the same size both times. On failure the handle is released here and -1 returned,
// so the caller must not release it again; on success the handle is returned at once, while its
// font may still be loading.
int Font_Handle_QueueJob(int handle, const std::function<void(uint8_t*, int*)>& pack, AsyncJobFn body) {
  int bytes = 0;
  pack(nullptr, &bytes);
  ASYNCJOB* job = AsyncLoad_AllocJob(bytes);
  if (job == nullptr) {
    Handle_Release(handle);
    return -1;
  }
  int offset = 0;
  pack(job->Params(), &offset);
  job->function = body;
  // The type lock is held across queueing and marking, so the job cannot end the handle's load
  // before it is marked.
  HANDLETYPE* fontType = Handle_GetType(HANDLETYPE_FONT);
  Lock_Enter(&fontType->lock, "font_handle.cpp", __LINE__);
  // Until AsyncLoad_AddJob accepts the job it belongs to this method, which is why it is freed on
  // this path only. The lock is left before the job and the handle are given up.
  if (AsyncLoad_AddJob(job) != 0) {
    Lock_Leave(&fontType->lock);
    MemFree(job);
    Handle_Release(handle);
    return -1;
  }
  Handle_BeginAsyncLoad(handle, job->index);
  Lock_Leave(&fontType->lock);
  return handle;
}

// Allocates the handle, then sets the font up directly or through a job. A direct setup that fails
// releases the handle here, whereas a queued one leaves that to Font_Handle_EndJob.
int Font_Handle_Create(const FONT_CREATE_SETTINGS* settings, const char16_t* name, int size, int thickness, int type,
                       int charSet, int edgeSize, int italic, int handle, int async) {
  WaitIfPausedForHandle();
  const int made = Handle_Allocate(HANDLETYPE_FONT, 0, handle);
  if (made == -1) return -1;
  if (!async) {
    if (Font_Handle_Setup(settings, made, name, size, thickness, type, charSet, edgeSize, italic, 0) != 0) {
      Handle_Release(made);
      return -1;
    }
    return made;
  }
  return Font_Handle_QueueJob(
      made,
      [&](uint8_t* block, int* offset) {
        PackCreate(block, offset, settings, made, name, size, thickness, type, charSet, edgeSize, italic);
      },
      Font_Handle_CreateJob);
}

// Fills an allocated record and builds its platform font and glyph cache. Negative size,
// thickness, edge size and type mean "use the default": 16, 6, 1 and normal. On failure it returns
// -1 and leaves the record to the caller, whose release of the handle frees whatever was already
// made, such as the edge brush.
int Font_Handle_Setup(const FONT_CREATE_SETTINGS* settings, int handle, const char16_t* name, int size,
                      int thickness, int type, int charSet, int edgeSize, int italic, int async) {
  if (size < 0) size = 16;
  if (thickness < 0) thickness = 6;
  if (edgeSize < 0) edgeSize = 1;
  if (type < 0) type = DX_FONTTYPE_NORMAL;
  int charCode = 0xFFFF;
  int checkCharSet = 0;
  // Indexes 1 to 7 name a character set and fix its char code. Anything above 7 takes the
  // library's current index, keeps the char code at 0xFFFF and asks the platform step to check the
  // character set. Zero and below become 0, the default set.
  if (charSet >= 1 && charSet <= 7) {
    charCode = Font_CharSetToCharCode(charSet);
  } else if (charSet > 7) {
    charSet = GetCharSetIndex();
    checkCharSet = 1;
  } else {
    charSet = 0;
  }
  // Bit 0 of the type marks an edged font; without it a given edge size is dropped, so no brush is
  // made for a font that has no edge.
  if ((type & 1) == 0) edgeSize = 0;
  // A loading job holds its own handle's load: it must not wait for itself.
  FONT_HANDLE_DATA* font = Handle_GetRecordOfType<FONT_HANDLE_DATA>(handle, HANDLETYPE_FONT, async);
  if (font == nullptr) return -1;
  // On an 8-bit screen bit 1, the antialiasing bit, is removed from the type.
  if (GetScreenColorBits() == 8) type &= ~2;
  // The metrics fields are 16 bits wide, so larger values are held at 65535. A plain cast would
  // wrap, turning a size of 65537 into 1.
  font->metrics.size = static_cast<uint16_t>(std::min(size, 0xFFFF));
  font->metrics.thickness = static_cast<uint16_t>(std::min(thickness, 0xFFFF));
  font->metrics.italic = italic != 0 ? 1 : 0;
  font->metrics.charSetIndex = static_cast<uint16_t>(charSet);
  font->metrics.charCode = static_cast<uint16_t>(charCode);
  font->type = static_cast<uint32_t>(type);
  font->edgeSize = std::min(edgeSize, kFontEdgeMax);
  // The per-handle settings go back to their defaults here, so anything set on the handle before
  // setup is lost. RefreshFontHandles applies them again afterwards for this reason.
  font->charCodeOverride = -1;
  font->space = 0;
  font->lineSpaceSet = 0;
  font->lineSpace = 0;
  font->lostFlag = nullptr;
  font->fontDataFlag = 0;
  CopyWide(font->faceNameWide, 256, name);
  // Only edges wider than 4 get a brush image. The test uses the stored value, already limited to
  // kFontEdgeMax.
  if (font->edgeSize > 4 && Font_MakeEdgeBrush(font) != 0) return -1;
  if (Font_Platform_Create(settings, font, checkCharSet) != 0) return -1;
  CharCode_ConvertString(font->faceNameWide, -1, GetWideCharCode(), font->faceName, sizeof font->faceName,
                         GetNarrowCharCode());
  if (Font_Cache_Setup(settings, font, async) != 0) {
    Font_Platform_DeleteFontObject(font);
    return -1;
  }
  return 0;
}

int SetFontHandleSpace(int space, int handle) {
  FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  if (font == nullptr) return -1;
  font->space = space;
  return 0;
}

// The separate flag records that a line space was set, so that 0 can be a real choice and is not
// confused with "never set".
int SetFontHandleLineSpace(int lineSpace, int handle) {
  FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  if (font == nullptr) return -1;
  font->lineSpace = lineSpace;
  font->lineSpaceSet = 1;
  return 0;
}

// Passing -1 removes the override, and Font_Handle_GetCharCode goes back to the font's or the
// library's char code.
int SetFontHandleCharCode(int charCode, int handle) {
  FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  if (font == nullptr) return -1;
  font->charCodeOverride = charCode;
  return 0;
}

// Registers an int that is cleared now and set to 1 when the handle is terminated. One flag is
// kept per handle: a new one replaces the old, and null unregisters it.
int SetFontHandleLostFlag(int handle, int* flag) {
  FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  if (font == nullptr) return -1;
  font->lostFlag = flag;
  if (flag != nullptr) *flag = 0;
  return 0;
}

int GetFontHandleSize(int handle) {
  const FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  return font == nullptr ? -1 : font->metrics.size;
}

int GetFontHandleSpace(int handle) {
  const FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  return font == nullptr ? -1 : font->space;
}

int GetFontUsesTextureCache(int handle) {
  const FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  return font == nullptr ? -1 : font->textureCache;
}

// Each output pointer may be null to skip that value, but a faceName buffer must hold 256 units.
// The values are those stored by setup, after defaults and limits: a font created with size -1
// reports 16.
int GetFontHandleState(char16_t* faceName, int* size, int* thickness, int handle, int* type, int* charSet,
                       int* edgeSize, int* italic) {
  const FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  if (font == nullptr) return -1;
  if (faceName != nullptr) CopyWide(faceName, 256, font->faceNameWide);
  if (size != nullptr) *size = font->metrics.size;
  if (thickness != nullptr) *thickness = font->metrics.thickness;
  if (type != nullptr) *type = static_cast<int>(font->type);
  if (charSet != nullptr) *charSet = font->metrics.charSetIndex;
  if (edgeSize != nullptr) *edgeSize = font->edgeSize;
  if (italic != nullptr) *italic = font->metrics.italic;
  return 0;
}

// Registers a graph as the picture for one character. Only the first code point of the text is
// used. Adding the same character again overwrites its entry in place, so the limit of
// kFontImageGlyphMax stops new characters but not replacements.
int AddFontImageGlyphWide(int handle, const char16_t* character, int graph, int x, int y, int advance) {
  FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  if (font == nullptr || character == nullptr || character[0] == 0) return -1;
  int bytes = 0;
  const uint32_t code = CharCode_GetCodePoint(character, GetWideCharCode(), &bytes);
  FONT_GLYPH* entry = nullptr;
  for (int i = 0; i < font->imageGlyphCount; ++i)
    if (font->imageGlyphs[i].code == code) entry = &font->imageGlyphs[i];
  if (entry == nullptr) {
    if (font->imageGlyphCount >= kFontImageGlyphMax) return -1;
    entry = &font->imageGlyphs[font->imageGlyphCount++];
  }
  // The sizes start at 0 and negatives are raised to 0, because the entry stores them unsigned and
  // a negative would turn into a huge width or height.
  int width = 0, height = 0;
  GetGraphDimensions(graph, &width, &height);
  *entry = FONT_GLYPH{};
  entry->code = code;
  // For an image glyph, slot holds the graph handle; the image mark set below tells such entries
  // apart.
  entry->slot = graph;
  entry->xOffset = static_cast<int16_t>(x);
  entry->yOffset = static_cast<int16_t>(y);
  entry->advance = static_cast<int16_t>(advance);
  entry->width = static_cast<uint16_t>(std::max(width, 0));
  entry->height = static_cast<uint16_t>(std::max(height, 0));
  entry->valid = 1;
  entry->image = 1;
  return 0;
}

// Narrow form: decodes the first character in the font's own char code, writes it as wide text and
// hands it on to AddFontImageGlyphWide. A bad handle already shows up as a negative char code.
int AddFontImageGlyph(int handle, const char* character, int graph, int x, int y, int advance) {
  const int code = Font_Handle_GetCharCode(handle);
  if (code < 0 || character == nullptr) return -1;
  char16_t wide[8] = {};
  int bytes = 0;
  // Text is drawn and its glyphs looked up in the wide char code: a code-page character's value
  // (lead byte x 256 + trail byte) names another character there until it is converted.
  const uint32_t c = CharCode_ConvertChar(CharCode_GetCodePoint(character, code, &bytes), code, GetWideCharCode());
  // The limit of 14 bytes leaves the last of the 8 zeroed units untouched, so the text stays
  // terminated.
  CharCode_PutChar(c, GetWideCharCode(), wide, sizeof wide - 2);
  return AddFontImageGlyphWide(handle, wide, graph, x, y, advance);
}

// Removes the first entry with the given handle and closes the gap, keeping the order of the rest.
// With 5 entries and a match at index 1, the 3 entries behind it move down by one. Returns -1 when
// the handle is not in the list.
int RemoveFontSubstitute(int handle, int substitute) {
  FONT_HANDLE_DATA* font = Font_Handle_GetRecord(handle);
  if (font == nullptr) return -1;
  for (int i = 0; i < font->substituteCount; ++i) {
    if (font->substitutes[i].handle != substitute) continue;
    std::memmove(&font->substitutes[i], &font->substitutes[i + 1],
                 sizeof(FONT_SUBSTITUTE) * static_cast<size_t>(font->substituteCount - i - 1));
    --font->substituteCount;
    return 0;
  }
  return -1;
}

// Rebuilds every font under its old handle number, so handles held by callers keep working. Each
// font's parameters are copied to locals, the handle is released and allocated again with the same
// number, and setup runs directly. A font that cannot be rebuilt is skipped and the others still
// go on.
int RefreshFontHandles() {
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_FONT);
  if (type == nullptr) return -1;
  FONT_CREATE_SETTINGS settings{};
  // Read before the loop, since the handles are released and remade in it, and given to
  // Font_Default_AfterRefresh once all fonts are done.
  const int defaultHandle = Font_Default_PeekHandle();
  // The count is tested on every pass, so the loop ends early if failed rebuilds leave no fonts.
  for (int i = type->lowestIndex; type->count > 0 && i <= type->highestIndex; ++i) {
    auto* font = reinterpret_cast<FONT_HANDLE_DATA*>(type->table[i]);
    if (font == nullptr) continue;
    // Everything needed later is copied now, because the release below destroys the record that
    // font points to.
    const int handle = font->head.handle;
    const int edge = font->edgeSize, space = font->space, lineSpaceSet = font->lineSpaceSet,
              lineSpace = font->lineSpace, override = font->charCodeOverride;
    char16_t name[256];
    CopyWide(name, 256, font->faceNameWide);
    const int size = font->metrics.size, thickness = font->metrics.thickness, italic = font->metrics.italic,
              charSet = font->metrics.charSetIndex;
    const int fontType = static_cast<int>(font->type);
    if (font->fontDataFlag) {
      // The image goes away with the handle: a copy of it builds the font again.
      const uint32_t bytes = font->fontData.imageSize;
      void* copy = MemAlloc(bytes, "font_handle.cpp", __LINE__);
      if (copy == nullptr) {
        AppendLogUtf16(u"フォントファイルイメージを一時的に保存するメモリ領域の確保に失敗しました\n");
        continue;
      }
      std::memcpy(copy, font->fontData.image, bytes);
      Handle_Release(handle);
      // Only the same number counts as success, as callers still hold it.
      bool made = Handle_Allocate(HANDLETYPE_FONT, 0, handle) == handle;
      Font_GetCreateSettings(&settings);
      if (made && Font_Handle_SetupFromData(&settings, handle, copy, static_cast<int>(bytes), edge, 0) != 0) {
        Handle_Release(handle);
        made = false;
      }
      MemFree(copy);
      if (!made) continue;
    } else {
      Handle_Release(handle);
      WaitIfPausedForHandle();
      if (Handle_Allocate(HANDLETYPE_FONT, 0, handle) != handle) continue;
      Font_GetCreateSettings(&settings);
      if (Font_Handle_Setup(&settings, handle, name, size, thickness, fontType, charSet, edge, italic, 0) != 0) {
        Handle_Release(handle);
        continue;
      }
    }
    // Setup has just reset these values. Line space is restored only if it had been set, since the
    // setter would otherwise mark it as chosen; an override of -1 can be written back as it is.
    SetFontHandleSpace(space, handle);
    if (lineSpaceSet) SetFontHandleLineSpace(lineSpace, handle);
    SetFontHandleCharCode(override, handle);
  }
  Font_Default_AfterRefresh(defaultHandle);
  return 0;
}

int Font_RebuildAll() { return RefreshFontHandles(); }

}  // namespace ZeRad
