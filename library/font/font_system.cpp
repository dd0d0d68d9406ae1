// The font system's start and end, the default font (handle -2) and its settings, the
// library-wide cache glyph count, and face-name checks and enumeration.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "library/core/base64.h"
#include "library/core/base_functions.h"
#include "library/core/char_code.h"
#include "library/core/handle_manager.h"
#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/window_state.h"
#include "library/font/font.h"
#include "library/files/archive_lz.h"
#include "library/font/font_record.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_handle.h"

namespace ZeRad {

// Keeps one default font in step with a stored set of settings, and starts and ends the font
// system around it. The setters write into the settings; while the system is up they then go
// through Recreate, which replaces the font if it no longer matches, and before that they mark the
// value so that Font_Default_CompleteSettings keeps it. When the platform font cannot be made, a
// bitmap font built from embedded data takes its place. The handle variables are cleared by delete
// notifications, so each new default handle has to be registered again. Name enumeration stands
// apart from this state.
void Font_MarkSystemDown();

namespace {

// The wanted default font. A "Set" flag means the value was given before start-up and must survive
// Font_Default_CompleteSettings. charSetChanged has another job: it forces the next Recreate to
// build a new font, because the character set is not among the values compared with the existing
// font.
struct DefaultFontSettings {
  char16_t name[256] = {};
  int nameSet = 0;
  int type = 0;
  int typeSet = 0;
  int size = 16;
  int sizeSet = 0;
  int thickness = 6;
  int thicknessSet = 0;
  int charSet = 0;
  int charSetSet = 0;
  int charSetChanged = 0;
  int edgeSize = 1;
  int edgeSizeSet = 0;
  int italic = 0;
  int italicSet = 0;
  int spacing = 0;
  int spacingSet = 0;
};

// Holds the wish, not the state of the live font: a substituted face, for example, shows up in the
// font's record and not here.
DefaultFontSettings g_default;
// -1 while there is no default font. Its address is handed to Handle_SetDeleteNotify, so releasing
// the font elsewhere also clears it and Font_Default_GetHandle can make a new one.
int g_defaultHandle = -1;
// The face name the default font was asked for, and the handle it was asked for. A face that is
// not installed is substituted, and the font then reports the substitute's name: compared with
// that name alone, the same settings would make the same font again at every rebuild request.
char16_t g_askedName[256] = {};
// g_askedName counts only while this equals g_defaultHandle; a name asked for an earlier font must
// not make a later one look up to date.
int g_askedFor = -1;
FONT_CREATE_SETTINGS g_createSettings{};

#include "library/font/builtin_font_data.inc"

// The built-in bitmap font: the default font when no platform font can be made. Its picture
// is unpacked once per run; its 128 glyph graphs live until the font system ends.
int g_fallback = 0;
// Indexed by character code. A slot becomes -1 when its graph is deleted, since each slot's
// address is registered for the delete notification.
int g_builtinGraphs[128];
// Needed beside the slots because they start as 0, not -1, and would otherwise look like live
// graphs before the first creation.
bool g_builtinGraphsMade = false;
uint8_t* g_builtinPicture = nullptr;
uint32_t g_builtinPictureSize = 0;

// One surviving graph is enough to count as existing. Only when all 128 slots are -1, or none were
// ever made, does MakeBuiltinGraphs cut the picture again.
bool BuiltinGraphsExist() {
  if (!g_builtinGraphsMade) return false;
  for (int graph : g_builtinGraphs)
    if (graph != -1) return true;
  return false;
}

// Unpacks the picture: base64 text, then the archive LZ stream.
bool UnpackBuiltinPicture() {
  if (g_builtinPicture != nullptr) return true;
  // Called without an output buffer, the decoder only reports the size, which is then used for the
  // allocation.
  const uint32_t packedSize = Base64_Decode(kBuiltinFontPicture, nullptr);
  // Base64 text is longer than the bytes it encodes, so a larger result cannot be a real size.
  if (packedSize > sizeof kBuiltinFontPicture) return false;
  auto* packed = static_cast<uint8_t*>(MemAlloc(packedSize, "font_system.cpp", __LINE__));
  if (packed == nullptr) return false;
  Base64_Decode(kBuiltinFontPicture, packed);
  // The same two-pass pattern: the first decode measures, the second fills the buffer. A size of
  // zero or below leaves picture null and the function fails after freeing packed.
  const int64_t size = Archive_LZ_Decode(packed, packedSize, nullptr, 0);
  uint8_t* picture = size > 0 ? static_cast<uint8_t*>(MemAlloc(static_cast<uint32_t>(size), "font_system.cpp", __LINE__))
                              : nullptr;
  // The second pass must yield exactly the measured size; a partly filled picture is freed rather
  // than kept for the rest of the run.
  if (picture != nullptr && Archive_LZ_Decode(packed, packedSize, picture, static_cast<uint64_t>(size)) != size) {
    MemFree(picture);
    picture = nullptr;
  }
  MemFree(packed);
  if (picture == nullptr) return false;
  g_builtinPicture = picture;
  g_builtinPictureSize = static_cast<uint32_t>(size);
  return true;
}

// Cuts the picture into the 128 glyph graphs, magenta transparent, kept by delete-all.
void MakeBuiltinGraphs() {
  if (BuiltinGraphsExist()) return;
  int red = 0, green = 0, blue = 0;
  // The transparent colour and the deletable flag are library-wide settings, so both are read
  // first and put back after the graphs are made, before the result is examined.
  const bool hadTrans = GetTransparentColor(&red, &green, &blue) == 0;
  SetTransparentColor(255, 0, 255);
  const int deletable = GetCreateGraphDeletableFlag();
  SetCreateGraphDeletableFlag(0);
  int graphs[128];
  // 16 columns by 8 rows give the 128 cells, each 8 by 16 pixels. The handles go to a local array,
  // so a failure leaves the global slots untouched.
  const bool made = CreateDivGraphFromImageMem(g_builtinPicture, g_builtinPictureSize, 128, 16, 8, 8, 16, graphs) == 0;
  SetCreateGraphDeletableFlag(deletable);
  if (hadTrans) SetTransparentColor(red, green, blue);
  if (!made) return;
  for (int i = 0; i < 128; ++i) {
    g_builtinGraphs[i] = graphs[i];
    Handle_SetDeleteNotify(graphs[i], &g_builtinGraphs[i]);
  }
  g_builtinGraphsMade = true;
}

// Gives the built-in font its 128 characters: each one-byte code draws its cell's graph.
void AddBuiltinGlyphs(int handle) {
  if (!BuiltinGraphsExist()) return;
  // Starts at 1 because code 0 would make an empty string. Code 65, for instance, becomes the text
  // "A" and draws g_builtinGraphs[65].
  for (char16_t code = 1; code < 128; ++code) {
    const char16_t text[2] = {code, 0};
    if (g_builtinGraphs[code] != -1) AddFontImageGlyphWide(handle, text, g_builtinGraphs[code], 0, 0, 8);
  }
}

// Makes the built-in font the default font.
void MakeBuiltinDefault() {
  FONT_CREATE_SETTINGS settings{};
  Font_GetCreateSettings(&settings);
  const int handle = Font_Handle_CreateFromData(&settings, kBuiltinFontImage, sizeof kBuiltinFontImage, 0, -1,
                                                GetAsyncLoadFlag());
  // Without a handle g_defaultHandle stays -1, so the next request for the default font tries
  // again.
  if (handle == -1) return;
  // A failed unpack does not stop the font from becoming the default. It then has no glyph graphs,
  // so Recreate does not pin it and compares it with the settings like another font.
  if (UnpackBuiltinPicture()) MakeBuiltinGraphs();
  AddBuiltinGlyphs(handle);
  g_fallback = 1;
  g_defaultHandle = handle;
  Handle_SetDeleteNotify(handle, &g_defaultHandle);
}

// Called by Font_Terminate after the fonts are released, as the built-in font draws with these
// graphs. Resetting the flag and the picture pointer lets a later start unpack and cut everything
// again.
void ReleaseBuiltin() {
  if (g_builtinGraphsMade) {
    for (int& graph : g_builtinGraphs) {
      if (graph != -1) ReleaseHandle(graph);
      graph = -1;
    }
  }
  g_builtinGraphsMade = false;
  if (g_builtinPicture != nullptr) MemFree(g_builtinPicture);
  g_builtinPicture = nullptr;
  g_builtinPictureSize = 0;
  g_fallback = 0;
}

// Copies at most units - 1 characters and ends with a zero, so a 300-unit name is cut to 255 in a
// 256-unit buffer. A null name gives an empty one; units must be at least 1.
void CopyWideName(char16_t* out, size_t units, const char16_t* name) {
  size_t n = 0;
  if (name != nullptr)
    while (n + 1 < units && name[n] != 0) out[n] = name[n], ++n;
  out[n] = 0;
}

// The loop stops at the first difference or at the end of a, and the units there decide: "AB"
// against "ABC" stops at index 2, where 0 differs from C.
bool WideEqual(const char16_t* a, const char16_t* b) {
  size_t i = 0;
  for (; a[i] != 0 && a[i] == b[i]; ++i) {
  }
  return a[i] == b[i];
}

// Bit 0 of the type means the font has an edge. Type 1 with edge -1 gives 1, type 1 with edge 3
// gives 3, and type 0 gives -1 whatever the edge.
int EdgeFor(int type, int edge) { return (type & 1) != 0 ? (edge == -1 ? 1 : edge) : -1; }

// Makes the default font anew from the settings when it differs from them.
int Recreate() {
  const DefaultFontSettings& s = g_default;
  const int size = s.size == -1 ? 16 : s.size;
  const int thickness = s.thickness == -1 ? 6 : s.thickness;
  const int edge = EdgeFor(s.type, s.edgeSize);
  if (g_defaultHandle != -1) {
    const FONT_HANDLE_DATA* font = Handle_GetRecordOfType<FONT_HANDLE_DATA>(g_defaultHandle, HANDLETYPE_FONT, 0);
    // Once made, the built-in font stays while its glyph graphs exist.
    if (font != nullptr && g_fallback && BuiltinGraphsExist()) return 0;
    if (font != nullptr) {
      // An empty wanted name accepts whatever face the font has. Otherwise the name must match the
      // face in use or the one this very handle was asked for.
      const bool sameName = s.name[0] == 0 || WideEqual(s.name, font->faceNameWide) ||
                            (g_askedFor == g_defaultHandle && WideEqual(s.name, g_askedName));
      // Spacing is left out of the comparison because it can be changed on a live font. The edge
      // counts only for types with bit 0 set.
      if (sameName && static_cast<uint32_t>(s.type) == font->type && size == font->metrics.size &&
          thickness == font->metrics.thickness && s.italic == font->metrics.italic &&
          ((s.type & 1) == 0 || edge == font->edgeSize) && !s.charSetChanged)
        return 0;
      Handle_Release(g_defaultHandle);
    }
    // Also reached when the handle no longer leads to a font record; there is then nothing to
    // release, only a stale number to drop.
    g_defaultHandle = -1;
  }
  FONT_CREATE_SETTINGS settings{};
  Font_GetCreateSettings(&settings);
  const int handle = Font_Handle_Create(&settings, s.name[0] != 0 ? s.name : nullptr, size, thickness, s.type,
                                        s.charSet, edge, s.italic, -1, 0);
  // Cleared whether or not the creation succeeds, so one character set change causes one forced
  // rebuild.
  g_default.charSetChanged = 0;
  if (handle == -1) {
    MakeBuiltinDefault();
    return 0;
  }
  g_fallback = 0;
  SetFontHandleSpace(s.spacing, handle);
  g_defaultHandle = handle;
  Handle_SetDeleteNotify(handle, &g_defaultHandle);
  CopyWideName(g_askedName, 256, s.name);
  g_askedFor = handle;
  return 0;
}

// "rebuild": at once while the font system is up, else the flag keeps the value for start-up.
int Rebuild(int* flag) {
  // The result is 0 in either case; a caller learns of a missing default font from the handle, not
  // from here.
  if (Font_IsSystemUp()) return Recreate() == 0 ? 0 : 0;
  if (flag != nullptr) *flag = 1;
  return 0;
}

}  // namespace

void Font_GetCreateSettings(FONT_CREATE_SETTINGS* out) { *out = g_createSettings; }

int SetFontCacheGlyphCount(int count) {
  g_createSettings.cacheGlyphCount = std::max(count, 0);
  return 0;
}

// Fills in whatever was not set before start-up, then clears the flags, so a second call without
// new setters returns everything to the defaults. The unset character set is taken from the
// library's current one at this moment.
void Font_Default_CompleteSettings() {
  DefaultFontSettings& s = g_default;
  if (!s.nameSet) s.name[0] = 0;
  if (!s.typeSet) s.type = 0;
  if (!s.sizeSet) s.size = 16;
  if (!s.thicknessSet) s.thickness = 6;
  if (!s.charSetSet) {
    s.charSet = GetCharSetIndex();
    s.charSetChanged = 1;
  }
  if (!s.edgeSizeSet) s.edgeSize = 1;
  if (!s.italicSet) s.italic = 0;
  if (!s.spacingSet) s.spacing = 0;
  s.nameSet = s.typeSet = s.sizeSet = s.thicknessSet = s.charSetSet = s.edgeSizeSet = s.italicSet = s.spacingSet = 0;
}

// Releases every font and, unless keepDeleted is set, makes the default font again: from the old
// font's own values if there was one, else from the settings.
int Font_Initialize(int keepDeleted) {
  AppendLogUtf16(u"フォントの初期化を行います\n");
  IndentLog();
  struct {
    char16_t name[256];
    int size, thickness, charSet, italic, edge, type;
  } remembered{};
  bool had = false;
  if (const FONT_HANDLE_DATA* font =
          g_defaultHandle != -1 ? Handle_GetRecordOfType<FONT_HANDLE_DATA>(g_defaultHandle, HANDLETYPE_FONT, 0)
                                : nullptr) {
    // The values must be copied out now, because the release below destroys the record they are
    // read from.
    CopyWideName(remembered.name, 256, font->faceNameWide);
    remembered.size = font->metrics.size;
    remembered.thickness = font->metrics.thickness;
    remembered.charSet = font->metrics.charSetIndex;
    remembered.italic = font->metrics.italic;
    remembered.edge = font->edgeSize;
    remembered.type = static_cast<int>(font->type);
    had = true;
  }
  Handle_ReleaseAll(HANDLETYPE_FONT, nullptr);
  g_defaultHandle = -1;
  g_fallback = 0;
  if (!keepDeleted) {
    FONT_CREATE_SETTINGS settings{};
    Font_GetCreateSettings(&settings);
    const DefaultFontSettings& s = g_default;
    const int handle =
        had ? Font_Handle_Create(&settings, remembered.name[0] != 0 ? remembered.name : nullptr, remembered.size,
                                 remembered.thickness, remembered.type, remembered.charSet,
                                 EdgeFor(remembered.type, remembered.edge), remembered.italic, -1, 0)
            : Font_Handle_Create(&settings, s.name[0] != 0 ? s.name : nullptr, s.size == -1 ? 16 : s.size,
                                 s.thickness == -1 ? 6 : s.thickness, s.type, s.charSet, EdgeFor(s.type, s.edgeSize),
                                 s.italic, -1, 0);
    // On failure the handle stays -1 without an error; Font_Default_GetHandle later goes through
    // Recreate, which can fall back to the built-in font.
    if (handle != -1) {
      if (!had) SetFontHandleSpace(s.spacing, handle);
      g_defaultHandle = handle;
      Handle_SetDeleteNotify(handle, &g_defaultHandle);
      g_default.charSetChanged = 0;
    }
  }
  UnindentLog();
  AppendLogUtf16(u"フォントの初期化は正常に終了しました\n");
  return 0;
}

int ResetFontHandles() { return Font_Initialize(0); }

int Font_Terminate() {
  if (!Font_IsSystemUp()) return -1;
  // The argument 1 releases the fonts without making a new default. This has to come before the
  // handle type is unregistered and the built-in graphs go.
  Font_Initialize(1);
  Handle_UnregisterType(HANDLETYPE_FONT);
  ReleaseBuiltin();
  Font_MarkSystemDown();
  return 0;
}

int Font_Default_Recreate() { return Recreate(); }

int Font_Default_PeekHandle() { return g_defaultHandle; }

void Font_Default_AfterRefresh(int handle) {
  // The refresh released and made again the default font's handle, which cleared the default
  // handle through its delete notification: the font made in its place stays the default.
  if (handle == -1 || !IsFontHandleValid(handle)) return;
  g_defaultHandle = handle;
  Handle_SetDeleteNotify(handle, &g_defaultHandle);
  // A refresh drops every font's image glyphs; the built-in font is nothing but them.
  if (g_fallback) AddBuiltinGlyphs(handle);
}

int Font_Default_GetState(DEFAULT_FONT_STATE* out) {
  if (g_defaultHandle == -1) return -1;
  if (GetFontHandleState(out->faceName, &out->size, &out->thickness, g_defaultHandle, &out->type, &out->charSet,
                         &out->edgeSize, &out->italic) != 0)
    return -1;
  out->spacing = GetFontHandleSpace(g_defaultHandle);
  return 0;
}

// Spacing goes last so that it is applied to the font the other settings have produced.
int Font_Default_SetState(const DEFAULT_FONT_STATE* state) {
  SetDefaultFontSettings(state->faceName, state->size, state->thickness, state->type, state->charSet,
                         state->edgeSize, state->italic);
  return SetDefaultFontSpacing(state->spacing);
}

int Font_Default_GetHandle() {
  if (g_defaultHandle == -1 && Font_IsSystemUp()) Recreate();
  return g_defaultHandle;
}

int SetDefaultFontNameWide(const char16_t* name, int charSet) {
  CopyWideName(g_default.name, 256, name);
  if (charSet != g_default.charSet) {
    g_default.charSet = charSet;
    g_default.charSetChanged = 1;
  }
  // Marked even when the character set equals the stored one, since the caller chose it and
  // start-up must not replace it.
  if (!Font_IsSystemUp()) g_default.charSetSet = 1;
  return Rebuild(&g_default.nameSet);
}

int SetDefaultFontName(const char* name, int charSet) {
  std::u16string wide;
  if (name != nullptr) {
    const int bytes = CharCode_ConvertString(name, -1, GetNarrowCharCode(), nullptr, 0, GetWideCharCode());
    // A failed conversion returns before the settings are touched, so the current default font
    // stays.
    if (bytes <= 0) return -1;
    std::vector<char16_t> buffer(static_cast<size_t>(bytes) / 2 + 2, 0);
    CharCode_ConvertString(name, -1, GetNarrowCharCode(), buffer.data(), static_cast<int>(buffer.size() * 2),
                           GetWideCharCode());
    wide = buffer.data();
  }
  return SetDefaultFontNameWide(name != nullptr ? wide.c_str() : nullptr, charSet);
}

int SetDefaultFontType(int type) {
  g_default.type = type == -1 ? 0 : type;
  return Rebuild(&g_default.typeSet);
}

int SetDefaultFontSize(int size) {
  g_default.size = size == -1 ? 16 : size;
  return Rebuild(&g_default.sizeSet);
}

int SetDefaultFontThickness(int thickness) {
  g_default.thickness = thickness == -1 ? 6 : thickness;
  return Rebuild(&g_default.thicknessSet);
}

int SetDefaultFontSpacing(int spacing) {
  if (Font_IsSystemUp()) {
    // Makes sure a default font matching the settings exists before spacing is applied to it. The
    // stored value is used again when Recreate builds a later font.
    Recreate();
    g_default.spacing = spacing;
    SetFontHandleSpace(spacing, kFontDefaultHandle);
    return 0;
  }
  g_default.spacing = spacing;
  g_default.spacingSet = 1;
  return 0;
}

int SetDefaultFontSettings(const char16_t* name, int size, int thickness, int type, int charSet, int edgeSize,
                           int italic) {
  if (type < 0) type = 0;
  // An edge wider than 1 implies an edged type: type 0 with edgeSize 2 becomes type 1, and EdgeFor
  // then passes the 2 on.
  if (edgeSize > 1) type |= 1;
  CopyWideName(g_default.name, 256, name);
  g_default.size = size < 0 ? 16 : size;
  g_default.thickness = thickness < 0 ? 6 : thickness;
  g_default.type = type;
  if (charSet != g_default.charSet) {
    g_default.charSet = charSet;
    g_default.charSetChanged = 1;
  }
  g_default.edgeSize = edgeSize < 0 ? 1 : edgeSize;
  g_default.italic = italic;
  if (!Font_IsSystemUp()) {
    DefaultFontSettings& s = g_default;
    s.nameSet = s.typeSet = s.sizeSet = s.thicknessSet = s.charSetSet = s.edgeSizeSet = s.italicSet = 1;
    return 0;
  }
  Recreate();
  return 0;
}

namespace {

int EnumCore(char16_t* names, int maximum, int japaneseOnly, int byCharSet, int charSetIndex, const char16_t* face,
             int checkFlag) {
  FONT_ENUM_STATE state{};
  state.maximum = maximum;
  // A search by character set takes precedence over the Japanese-only filter.
  state.japaneseOnly = byCharSet ? 0 : japaneseOnly;
  state.face = face;
  std::vector<char16_t> scratch;
  // This check needs no name list, so it reads foundFlag and skips the large scratch array.
  if (checkFlag && byCharSet && names == nullptr) {
    Font_Platform_EnumFonts(&state, 1, charSetIndex);
    return state.foundFlag;
  }
  if (names == nullptr) {
    // Counting without the caller's array: enough room for every name that can be listed.
    scratch.assign(64u * 4096u, 0);
    names = scratch.data();
    // Keeps the limit within the scratch array: 0 or 5000 becomes 4096, while 100 stays 100.
    if (maximum <= 0 || maximum > 4096) state.maximum = 4096;
  }
  state.names = names;
  Font_Platform_EnumFonts(&state, byCharSet, charSetIndex);
  if (checkFlag) return state.found > 0 ? 1 : 0;
  return state.found;
}

}  // namespace

// The caller's array needs 64 units for each of the maximum names.
int Font_EnumFontNamesWide(char16_t* names, int maximum, const char16_t* face, int charSetIndex) {
  return EnumCore(names, maximum, 0, 1, charSetIndex, face, 0);
}

int EnumFontNames(char* names, int maximum, int japaneseOnly, int byCharSet, int charSet, const char* face,
                  int checkFlag) {
  std::u16string wideFace;
  if (face != nullptr) {
    const int bytes = CharCode_ConvertString(face, -1, GetNarrowCharCode(), nullptr, 0, GetWideCharCode());
    if (bytes <= 0) return -1;
    std::vector<char16_t> buffer(static_cast<size_t>(bytes) / 2 + 2, 0);
    CharCode_ConvertString(face, -1, GetNarrowCharCode(), buffer.data(), static_cast<int>(buffer.size() * 2),
                           GetWideCharCode());
    wideFace = buffer.data();
  }
  const char16_t* facePtr = face != nullptr ? wideFace.c_str() : nullptr;
  // With checkFlag the caller's array is ignored and the answer is whether the face was found, not
  // a count.
  if (names == nullptr || checkFlag) {
    return EnumCore(nullptr, checkFlag ? 0 : maximum, japaneseOnly, byCharSet, charSet, facePtr, checkFlag);
  }
  if (maximum <= 0) return 0;
  std::vector<char16_t> wide(static_cast<size_t>(maximum) * 64, 0);
  const int found = EnumCore(wide.data(), maximum, japaneseOnly, byCharSet, charSet, facePtr, 0);
  // Names sit in fixed slots of 64, in units on the wide side and bytes on the narrow side, so the
  // third name starts at offset 128 in both.
  for (int i = 0; i < found; ++i)
    CharCode_ConvertString(&wide[static_cast<size_t>(i) * 64], -1, GetWideCharCode(), names + i * 64, 64,
                           GetNarrowCharCode());
  return found;
}

// Returns 1 or 0 through the check path, or -1 for a null or unconvertible name. A negative
// charSet searches without a character set.
int IsFontNameAvailable(const char* name, int charSet) {
  if (name == nullptr) return -1;
  return EnumFontNames(nullptr, 0, 0, charSet >= 0 ? 1 : 0, charSet, name, 1);
}

}  // namespace ZeRad
