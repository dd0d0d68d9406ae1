// The font part of the gdi32 stand-in (see gdi32_font.h). One lock guards FreeType, fontconfig
// and the table of font objects: fonts are made on loading threads too, and FreeType's library
// object is not shared safely between threads.
#include "platform/win32/gdi32_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_SFNT_NAMES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win32/file_api.h"
#include "platform/win32/text_utf.h"

namespace {

// Callers take this lock at the public entry points, and the helpers in this namespace expect it
// to be held already. The mutex is not recursive, so a helper must not take it again. It is
// allocated and left undestroyed so that ReleaseConfig, which runs at exit, can still try it.
std::mutex& Lock() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

// A failed initialisation is remembered as null and not tried again. CreateFontW and
// AddFontResourceExW test for null before they open a face.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) made = nullptr;
    return made;
  }();
  return library;
}

// fontconfig's configuration, made at its first use (under Lock()) and let go when the process
// ends. Kept, it leaves fontconfig's own allocations unreachable at the exit, and every sanitized
// run of the player and the tool then reported them as leaks, which the leak check matches to its
// suppressions only after starting a symbolizer: some twenty starts of a quarter of a CPU second
// each for one build of the demo.
FcConfig* g_config = nullptr;
// Records that loading was attempted, not that it worked. A failed load is therefore not repeated,
// and Config() keeps answering null after ReleaseConfig instead of loading a second configuration
// during exit.
bool g_configMade = false;

void ReleaseConfig() {
  // A thread that holds the lock as the process ends keeps the configuration: the exit must not
  // wait for it.
  std::unique_lock lock(Lock(), std::try_to_lock);
  if (!lock.owns_lock() || g_config == nullptr) return;
  FcConfigDestroy(g_config);
  g_config = nullptr;  // a font asked for after this finds no installed face
}

// Call with Lock() held, since the flag and the pointer are plain globals. The result may be null,
// and callers then treat the machine as having no installed fonts.
FcConfig* Config() {
  if (!g_configMade) {
    g_configMade = true;
    g_config = FcInitLoadConfigAndFonts();
    if (g_config != nullptr) std::atexit(ReleaseConfig);
  }
  return g_config;
}

// ---- names ----

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Folds the case of ASCII letters only. "ms gothic" equals "MS Gothic", but full-width letters
// such as those in "ＭＳ" must match exactly, which is why the alias table lists both spellings.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

std::u16string NameOf(LPCWSTR face) {
  std::u16string name;
  if (face == nullptr) return name;
  // Stops at LF_FACESIZE units even without a terminator, so a completely filled lfFaceName array
  // is not read past its end. A longer name is cut there.
  for (int i = 0; i < LF_FACESIZE && face[i] != 0; ++i) name.push_back(face[i]);
  return name;
}

// The system faces the game library and the engine name, with the installed family that
// stands in for each.
struct FaceAlias {
  // UTF-16, because it is compared with the caller's face name. The family beside it is UTF-8 and
  // gets converted before the lookup.
  const char16_t* name;
  const char* family;
};
// CreateFontW takes the first entry whose name matches, and tries the alias before an installed
// family that really bears the requested name.
constexpr FaceAlias kAliases[] = {
    {u"ＭＳ ゴシック", "IPAGothic"},     {u"MS Gothic", "IPAGothic"},
    {u"ＭＳ 明朝", "IPAGothic"},         {u"MS Mincho", "IPAGothic"},
    {u"ＭＳ Ｐゴシック", "IPAPGothic"},  {u"MS PGothic", "IPAPGothic"},
    {u"ＭＳ Ｐ明朝", "IPAPGothic"},      {u"MS PMincho", "IPAPGothic"},
    {u"MS UI Gothic", "IPAPGothic"},      {u"Malgun Gothic", "NanumGothic"},
    {u"Gulim", "NanumGothic"},            {u"Batang", "NanumGothic"},
    {u"Dotum", "NanumGothic"},            {u"굴림", "NanumGothic"},
    {u"바탕", "NanumGothic"},             {u"돋움", "NanumGothic"},
    {u"Microsoft YaHei", "WenQuanYi Micro Hei"},    {u"Microsoft JhengHei", "WenQuanYi Micro Hei"},
    {u"SimSun", "WenQuanYi Micro Hei"},   {u"SimHei", "WenQuanYi Micro Hei"},
    {u"PMingLiu", "WenQuanYi Micro Hei"}, {u"MingLiU", "WenQuanYi Micro Hei"},
    {u"宋体", "WenQuanYi Micro Hei"},     {u"黑体", "WenQuanYi Micro Hei"},
    {u"新細明體", "WenQuanYi Micro Hei"},
};

// The face Windows substitutes for an unknown name, by char set.
const char* SubstituteFamily(DWORD charSet) {
  // Shift-JIS, ANSI and other char sets without a case of their own all end at the default.
  // CreateFontW comes here when neither an alias nor the requested name gave a face.
  switch (charSet) {
    case HANGEUL_CHARSET: return "NanumGothic";
    case GB2312_CHARSET:
    case CHINESEBIG5_CHARSET: return "WenQuanYi Micro Hei";
    default: return "IPAGothic";
  }
}

// ---- private font files ----

struct PrivateFace {
  // The resolved path that FreeType opens. The next field keeps the caller's own spelling, which
  // is what RemoveFontResourceExW and Win32Font_PrivateFamily compare.
  std::string file;
  std::u16string registeredPath;
  // Position within the file: a font collection yields one PrivateFace for each of its faces that
  // opens and has a name.
  int index = 0;
  // The first name is the one shown when fonts are listed, while a lookup accepts any of them.
  // AddFontResourceExW does not store a face whose list is empty.
  std::vector<std::u16string> families;
  int weight = 400;
  bool italic = false;
  uint32_t codePages = 0;  // OS/2 ulCodePageRange1
};
// Guarded by Lock(). Adding or removing entries can move the elements, so references into the
// vector must not be kept once the lock is released.
std::vector<PrivateFace>& PrivateFaces() {
  static auto* faces = new std::vector<PrivateFace>();
  return *faces;
}

// Family names of the face's name table (ids 1 and 16, Windows Unicode and Mac Roman entries).
std::vector<std::u16string> FamilyNames(FT_Face face) {
  std::vector<std::u16string> names;
  // Drops empty names and those that repeat an earlier one apart from ASCII case, so the first
  // spelling found is kept.
  auto add = [&](std::u16string name) {
    if (name.empty()) return;
    for (const auto& have : names)
      if (SameName(have, name)) return;
    names.push_back(std::move(name));
  };
  const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
  // The pass with id 16 comes first, so a typographic family name goes ahead of the id 1 name.
  // That order matters, because the front name is the one listed and returned by
  // Win32Font_PrivateFamily.
  for (int pass = 0; pass < 2; ++pass) {
    for (FT_UInt i = 0; i < count; ++i) {
      FT_SfntName entry{};
      if (FT_Get_Sfnt_Name(face, i, &entry) != 0) continue;
      if (entry.name_id != (pass == 0 ? 16 : 1)) continue;
      std::u16string name;
      if (entry.platform_id == 3 || entry.platform_id == 0) {
        // These names are big-endian UTF-16: the bytes 0x30 0x42 become U+3042. The bound b + 1
        // leaves out an odd last byte.
        for (FT_UInt b = 0; b + 1 < entry.string_len; b += 2)
          name.push_back(static_cast<char16_t>(entry.string[b] << 8 | entry.string[b + 1]));
      } else if (entry.platform_id == 1 && entry.encoding_id == 0) {
        // Mac Roman agrees with Unicode only below 0x80, so higher bytes are left out instead of
        // being turned into wrong characters.
        for (FT_UInt b = 0; b < entry.string_len; ++b)
          if (entry.string[b] < 0x80) name.push_back(entry.string[b]);
      }
      add(std::move(name));
    }
  }
  // Gives a name to fonts that have no usable name table. For other fonts it is usually a repeat,
  // which add drops.
  if (face->family_name != nullptr) add(Win32Text_Utf8ToUtf16(face->family_name));
  return names;
}

// ---- font objects ----

struct FontObject {
  LOGFONTW log{};
  // Owned by this object and released in the destructor. FT_Done_Face touches the shared library
  // object, so a FontObject must be destroyed with Lock() held.
  FT_Face face = nullptr;
  std::string file;
  // Pixels per em, set by SetupMetrics. It differs from the requested height when that height
  // asked for a cell.
  int ppem = 16;
  // Set when the chosen face is too light for the requested weight. RenderGlyph then thickens the
  // outline, and AdvanceOf and SetupMetrics add the matching extra width.
  bool embolden = false;
  bool oblique = false;
  TEXTMETRICW metrics{};
  // Set at the first request for pairs, even if the font turns out to have none, so the table is
  // read once per font.
  bool kerningRead = false;
  std::vector<KERNINGPAIR> kerning;
  ~FontObject() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

// The map owns the fonts; a handle is only a key and is never dereferenced. It is left undestroyed
// at exit, so no FontObject destructor runs then.
std::map<HGDIOBJ, std::unique_ptr<FontObject>>& Fonts() {
  static auto* fonts = new std::map<HGDIOBJ, std::unique_ptr<FontObject>>();
  return *fonts;
}
// Handles count up in steps of 0x10 from here and a deleted number is not put back, so a stale
// handle does not come to name a newer font.
std::uintptr_t g_nextFont = 0x40000000;

// Null for an unknown or deleted handle. The pointer may be used only while Lock() is held,
// because Win32Font_Delete on another thread destroys the object.
FontObject* FontOf(HGDIOBJ handle) {
  auto it = Fonts().find(handle);
  return it == Fonts().end() ? nullptr : it->second.get();
}

// A context can still hold the handle of a font that has been deleted. The lookup then gives null,
// and the calling function reports failure.
FontObject* FontOfDc(HDC dc) { return FontOf(Win32Gdi_SelectedFont(dc)); }

struct Candidate {
  std::string file;
  int index = 0;
  int weight = 400;  // OpenType scale
  bool italic = false;
  std::u16string family;
};

// The installed faces of one family (case-insensitive), from the private files and fontconfig.
std::vector<Candidate> FacesOfFamily(std::u16string_view family) {
  std::vector<Candidate> found;
  for (const PrivateFace& face : PrivateFaces()) {
    for (const auto& name : face.families) {
      if (SameName(name, family)) {
        found.push_back({face.file, face.index, face.weight, face.italic, name});
        // One match per face is enough; going on could list the same face twice under two of its
        // names.
        break;
      }
    }
  }
  // Private faces win outright: once one matches, fontconfig is not asked, even if the private
  // file lacks the wanted weight or slant.
  if (!found.empty() || Config() == nullptr) return found;
  const std::string utf8 = Win32Text_Utf16ToUtf8(std::u16string(family));
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_FAMILY, nullptr);
  FcFontSet* set = FcFontList(Config(), pattern, objects);
  for (int i = 0; set != nullptr && i < set->nfont; ++i) {
    FcChar8* file = nullptr;
    // These defaults stand when the pattern has no plain integer for the property, so such a face
    // counts as the first in its file, regular and upright.
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
    FcPatternGetInteger(set->fonts[i], FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(set->fonts[i], FC_SLANT, 0, &slant);
    // A font can carry several family names. The one equal to the request is reported in the
    // font's own spelling, so a request for "ipagothic" reports "IPAGothic".
    std::u16string reported(family);
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      const std::u16string wide = Win32Text_Utf8ToUtf16(reinterpret_cast<const char*>(name));
      if (SameName(wide, family)) reported = wide;
    }
    // fontconfig uses its own weight scale, so the value is converted to the OpenType one, where
    // regular is 400 and bold 700. The strings are copied here because they belong to the set
    // destroyed below.
    found.push_back({reinterpret_cast<const char*>(file), index, FcWeightToOpenType(weight), slant != FC_SLANT_ROMAN,
                     reported});
  }
  if (set != nullptr) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  // Deterministic choice between faces of equal style.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    return a.file != b.file ? a.file < b.file : a.index < b.index;
  });
  return found;
}

// Returns a pointer into faces, so the vector must outlive the result and stay unchanged. Null
// means the list was empty. On equal scores the earlier face wins.
const Candidate* BestStyle(const std::vector<Candidate>& faces, int weight, bool italic) {
  const Candidate* best = nullptr;
  int bestScore = 0;
  for (const Candidate& c : faces) {
    // The 1000 for a wrong slant outweighs any weight difference within 1 to 1000. For bold italic
    // (700), an upright bold scores 0 + 1000 and a regular italic 300 + 0, so the italic is taken
    // and then emboldened.
    const int score = std::abs(c.weight - weight) + (c.italic != italic ? 1000 : 0);
    if (best == nullptr || score < bestScore) best = &c, bestScore = score;
  }
  return best;
}

// Any installed face at all, for a machine without the usual families.
bool AnyFace(Candidate* out) {
  if (Config() == nullptr) return false;
  FcPattern* pattern = FcPatternCreate();
  // FcFontMatch expects both substitution steps to have been applied to the pattern. The pattern
  // is otherwise empty, so the user's configuration and the defaults decide which font comes out.
  FcConfigSubstitute(Config(), pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(Config(), pattern, &result);
  bool ok = false;
  FcChar8 *file = nullptr, *family = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    // Copied before the match is destroyed, since fontconfig owns the string. Weight and slant are
    // not filled in, so the caller sees the Candidate defaults of 400 and upright.
    out->file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &out->index);
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
      out->family = Win32Text_Utf8ToUtf16(reinterpret_cast<const char*>(family));
    ok = true;
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return ok;
}

TT_OS2* Os2Of(FT_Face face) {
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  // FreeType marks a missing OS/2 table with version 0xFFFF. Callers get null in both cases and
  // use the face's general values instead.
  return os2 != nullptr && os2->version != 0xFFFF ? os2 : nullptr;
}

// Sets the size and derives the text metrics as Windows does: a positive height asks for the
// cell (the OS/2 Windows ascent plus descent), a negative one for the em.
bool SetupMetrics(FontObject* font, int height) {
  FT_Face face = font->face;
  TEXTMETRICW& tm = font->metrics;
  tm = TEXTMETRICW{};
  // Bounds the request before any arithmetic, so that negating it and scaling it cannot overflow.
  // A height of 0 then means a cell of 16 pixels.
  height = std::clamp(height, -8192, 8192);
  if (height == 0) height = 16;
  if (FT_IS_SCALABLE(face)) {
    const int upem = face->units_per_EM != 0 ? face->units_per_EM : 1000;
    const TT_OS2* os2 = Os2Of(face);
    // In font units. The descent is kept positive as in the OS/2 table, so FreeType's descender,
    // which is normally negative, is negated.
    long winAscent = os2 != nullptr ? os2->usWinAscent : face->ascender;
    long winDescent = os2 != nullptr ? os2->usWinDescent : -face->descender;
    // Guards the division below: a font with no usable heights gets four fifths of the em above
    // the baseline and one fifth below.
    if (winAscent + winDescent <= 0) winAscent = upem * 4 / 5, winDescent = upem / 5;
    // With 2048 units per em, ascent 1800 and descent 500, height 20 gives 20 * 2048 / 2300 =
    // 17.8, so 18 pixels per em. Height -20 gives 20 directly.
    font->ppem = height < 0 ? -height
                            : static_cast<int>(std::lround(static_cast<double>(height) * upem / (winAscent + winDescent)));
    font->ppem = std::clamp(font->ppem, 1, 8192);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font->ppem)) != 0) return false;
    const double scale = static_cast<double>(font->ppem) / upem;
    // Ascent and descent are rounded separately and then added, so the height can differ slightly
    // from the cell asked for. In the example above, 15.8 and 4.4 become 16 and 4: the height is
    // 20 and the internal leading 20 - 18 = 2.
    tm.tmAscent = static_cast<LONG>(std::lround(winAscent * scale));
    tm.tmDescent = static_cast<LONG>(std::lround(winDescent * scale));
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - font->ppem);
    const auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (hhea != nullptr) {
      // The part of the line gap that the Windows cell has not already used up. With a gap of 300,
      // ascender 1700, descender -400 and a Windows cell of 2300, it is 300 - (2300 - 2100) = 100
      // units. A negative result becomes 0.
      const long external = hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender));
      tm.tmExternalLeading = std::max<LONG>(0, static_cast<LONG>(std::lround(external * scale)));
    }
    // Falls back to half an em when the OS/2 table is missing or gives no positive average.
    tm.tmAveCharWidth = static_cast<LONG>(
        std::lround((os2 != nullptr && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2) * scale));
    tm.tmMaxCharWidth = static_cast<LONG>(std::lround((face->bbox.xMax - face->bbox.xMin) * scale));
  } else {
    if (face->num_fixed_sizes <= 0) return false;
    // A bitmap font has fixed sizes, so the sign of the height makes no difference here: the
    // closest size is taken, and the earlier one on a tie.
    const int wanted = std::abs(height);
    int best = 0;
    for (int i = 1; i < face->num_fixed_sizes; ++i)
      if (std::abs(face->available_sizes[i].height - wanted) < std::abs(face->available_sizes[best].height - wanted))
        best = i;
    if (FT_Select_Size(face, best) != 0) return false;
    font->ppem = std::max(1, static_cast<int>(face->size->metrics.y_ppem));
    // FreeType gives these in 1/64 pixel. Adding 63 before the shift rounds up, so 705 (just over
    // 11 pixels) becomes 12 and no row is cut off.
    tm.tmAscent = static_cast<LONG>((face->size->metrics.ascender + 63) >> 6);
    tm.tmDescent = static_cast<LONG>((-face->size->metrics.descender + 63) >> 6);
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmAveCharWidth = static_cast<LONG>(face->available_sizes[best].width);
    tm.tmMaxCharWidth = static_cast<LONG>((face->size->metrics.max_advance + 63) >> 6);
  }
  if (tm.tmMaxCharWidth <= 0) tm.tmMaxCharWidth = std::max<LONG>(1, font->ppem);
  // The same allowance that AdvanceOf adds to each glyph; the two must change together.
  if (font->embolden) tm.tmMaxCharWidth += std::max(1, font->ppem / 24);
  // Weight, italic and char set come from the request in font->log and not from the face, so the
  // caller must fill in log before calling this function.
  tm.tmWeight = font->log.lfWeight != 0 ? font->log.lfWeight : FW_NORMAL;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x20;
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = font->log.lfItalic != 0 ? 1 : 0;
  tm.tmPitchAndFamily = FT_IS_SCALABLE(face) ? 0x06 : 0x00;  // vector and TrueType
  if (!FT_IS_FIXED_WIDTH(face)) tm.tmPitchAndFamily |= 0x01;  // set means variable pitch
  tm.tmCharSet = font->log.lfCharSet;
  return true;
}

// The second range lies above 0xFFFF and reaches us as a surrogate pair, so the test needs a
// decoded code point, not a single UTF-16 unit.
bool IsVariationSelector(uint32_t c) { return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF); }

// Decodes the code point at text[i], joining a surrogate pair; advances i.
uint32_t NextCodePoint(LPCWSTR text, int count, int* i) {
  uint32_t c = text[*i];
  ++*i;
  // A surrogate without its partner is returned as it stands. The index has already moved by one
  // unit, so loops over malformed text still come to an end.
  if (c >= 0xD800 && c <= 0xDBFF && *i < count && text[*i] >= 0xDC00 && text[*i] <= 0xDFFF) {
    // For example D842 DFB7 gives 0x10000 + (0x42 << 10) + 0x3B7 = 0x20BB7.
    c = 0x10000 + ((c - 0xD800) << 10) + (text[*i] - 0xDC00);
    ++*i;
  }
  return c;
}

// The glyph of a code point, or of its variant when a selector follows.
FT_UInt GlyphOf(FT_Face face, uint32_t c, uint32_t selector) {
  if (selector != 0) {
    const FT_UInt variant = FT_Face_GetCharVariantIndex(face, c, selector);
    // Zero means that the font has no such variant. The selector is then ignored and the base
    // character's ordinary glyph is used.
    if (variant != 0) return variant;
  }
  return FT_Get_Char_Index(face, c);
}

int AdvanceOf(FontObject* font, FT_UInt glyph) {
  FT_Fixed advance = 0;
  if (FT_Get_Advance(font->face, glyph, FT_LOAD_DEFAULT, &advance) != 0) return 0;
  // The advance is in 16.16 fixed point and is rounded to the nearest pixel: 10.5 is 0xA8000, and
  // adding 0x8000 gives 0xB0000, which is 11.
  int pixels = static_cast<int>((advance + 0x8000) >> 16);
  // Room for the thickened strokes: one pixel below 48 pixels per em, two from 48 on. Here and in
  // SetupMetrics the formula must stay the same.
  if (font->embolden) pixels += std::max(1, font->ppem / 24);
  return pixels;
}

// Loads and renders one glyph into the face's slot; false when the font cannot.
bool RenderGlyph(FontObject* font, FT_UInt glyph, bool mono) {
  FT_Face face = font->face;
  // The two modes hint differently, and grey rendering refuses embedded bitmaps so that its levels
  // come from the outline. Monochrome rendering may use them.
  FT_Int32 flags = mono ? FT_LOAD_TARGET_MONO : (FT_LOAD_TARGET_NORMAL | FT_LOAD_NO_BITMAP);
  // Thickening and slanting are applied to outlines below, so an embedded bitmap would come out
  // with neither.
  if (font->embolden || font->oblique) flags |= FT_LOAD_NO_BITMAP;
  if (FT_Load_Glyph(face, glyph, flags) != 0) return false;
  if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (font->embolden) FT_GlyphSlot_Embolden(face->glyph);
    if (font->oblique) FT_GlyphSlot_Oblique(face->glyph);
  }
  // An embedded bitmap arrives already rendered and skips this step.
  if (face->glyph->format != FT_GLYPH_FORMAT_BITMAP &&
      FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0)
    return false;
  // Coverage can read just these two pixel layouts. An empty bitmap, such as a space, counts as
  // success whatever its layout. The result stays in the face's slot until the next glyph is
  // loaded.
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  return bitmap.pixel_mode == FT_PIXEL_MODE_MONO || bitmap.pixel_mode == FT_PIXEL_MODE_GRAY ||
         bitmap.width == 0 || bitmap.rows == 0;
}

// 0..255 coverage of a pixel of the rendered bitmap.
int Coverage(const FT_Bitmap& bitmap, unsigned x, unsigned y) {
  // A negative pitch means that the rows are stored bottom first, so row y from the top is found
  // at rows - 1 - y.
  const int pitch = bitmap.pitch;
  const unsigned char* row =
      pitch >= 0 ? bitmap.buffer + static_cast<size_t>(y) * pitch
                 : bitmap.buffer + static_cast<size_t>(bitmap.rows - 1 - y) * static_cast<size_t>(-pitch);
  // Eight pixels per byte with the leftmost in the top bit: x = 10 reads byte 1, bit 5.
  if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
  // Stretches the bitmap's own grey range to 0..255. With 256 greys the value stays as it is.
  const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
  return row[x] * 255 / levels;
}

// GetGlyphOutlineW applies no transformation, so it accepts nothing but a matrix of exactly 1, 0,
// 0, 1. A null matrix is refused too.
bool IsIdentity(const MAT2* m) {
  if (m == nullptr) return false;
  // Joins the whole and fractional parts into one 16.16 number, so 1.0 is 65536.
  auto value = [](FIXED f) { return static_cast<int32_t>(f.value) * 65536 + f.fract; };
  return value(m->eM11) == 65536 && value(m->eM12) == 0 && value(m->eM21) == 0 && value(m->eM22) == 65536;
}

// Reads the format-0 subtables of a Windows 'kern' table, by characters of the BMP.
void ReadKerning(FontObject* font) {
  // Set before any of the early returns, so that a font without a usable table is not examined
  // again at each request.
  font->kerningRead = true;
  FT_Face face = font->face;
  if (!FT_IS_SFNT(face) || !FT_IS_SCALABLE(face)) return;
  FT_ULong length = 0;
  // With a null buffer the call reports the table's length only. A table too short for its own
  // header, or larger than 64 MB, is ignored before any memory is reserved.
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, nullptr, &length) != 0 || length < 4 || length > (64u << 20)) return;
  std::vector<uint8_t> table(length);
  if (FT_Load_Sfnt_Table(face, TTAG_kern, 0, table.data(), &length) != 0) return;
  // Reads a big-endian value and answers 0 beyond the end, so a truncated table yields zeros
  // instead of a read outside the buffer.
  auto u16 = [&](size_t at) { return at + 2 <= table.size() ? static_cast<unsigned>(table[at] << 8 | table[at + 1]) : 0u; };
  if (u16(0) != 0) return;  // only the Windows layout
  // Characters of every glyph, from the character map.
  std::multimap<FT_UInt, uint16_t> charsOf;
  FT_UInt glyph = 0;
  // Glyph 0 marks the end of the character map. Characters above 0xFFFF are left out because a
  // KERNINGPAIR holds single UTF-16 units.
  for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0 && c <= 0xFFFF; c = FT_Get_Next_Char(face, c, &glyph))
    charsOf.emplace(glyph, static_cast<uint16_t>(c));
  const unsigned tables = u16(2);
  const int upem = face->units_per_EM != 0 ? face->units_per_EM : 1000;
  size_t at = 4;
  // Limits the result, since one glyph pair can grow into many character pairs when several
  // characters share a glyph.
  constexpr size_t kMaxPairs = 1 << 16;
  for (unsigned t = 0; t < tables && at + 6 <= table.size(); ++t) {
    const unsigned subLength = u16(at + 2), coverage = u16(at + 4);
    // A length smaller than the subtable's own header cannot be right, and a length of 0 would
    // keep the loop at the same place.
    if (subLength < 6) break;
    // Takes format 0 (the high byte) with horizontal kerning (bit 0) that is not cross-stream (bit
    // 2). Coverage 0x0001 passes; 0x0005 does not.
    if ((coverage >> 8) == 0 && (coverage & 1) != 0 && (coverage & 0x4) == 0) {
      const unsigned pairs = u16(at + 6);
      for (unsigned p = 0; p < pairs && font->kerning.size() < kMaxPairs; ++p) {
        // Pairs start after 6 bytes of subtable header and 8 bytes of pair count and search
        // fields. Each takes 6 bytes (left glyph, right glyph, value), so pair 2 begins at at +
        // 26.
        const size_t entry = at + 14 + static_cast<size_t>(p) * 6;
        if (entry + 6 > table.size()) break;
        // The value is signed, and negative amounts pull the pair together, so the cast to 16 bits
        // has to come before the widening.
        const int value = static_cast<int16_t>(u16(entry + 4));
        // Font units to pixels: -150 at 16 pixels per em and 1000 units is -2.4, stored as -2. A
        // value of -20 rounds to 0 and is left out.
        const int amount = static_cast<int>(std::lround(static_cast<double>(value) * font->ppem / upem));
        if (amount == 0) continue;
        // The table speaks of glyphs but the caller wants characters, so each combination of
        // characters mapped to the two glyphs gets a pair: two characters on the left and one on
        // the right give two.
        auto lefts = charsOf.equal_range(u16(entry));
        auto rights = charsOf.equal_range(u16(entry + 2));
        for (auto l = lefts.first; l != lefts.second; ++l)
          for (auto r = rights.first; r != rights.second && font->kerning.size() < kMaxPairs; ++r)
            font->kerning.push_back({l->second, r->second, amount});
      }
    }
    at += subLength;
  }
}

// The char sets of a face from its OS/2 code-page bits.
std::vector<BYTE> CharSetsOf(uint32_t codePages) {
  // One face can serve several char sets: code pages 0x00020001 give ANSI and Shift-JIS. With none
  // of the tested bits set, the face is listed as ANSI, so the result is not empty.
  std::vector<BYTE> sets;
  if (codePages & (1u << 0)) sets.push_back(ANSI_CHARSET);
  if (codePages & (1u << 17)) sets.push_back(SHIFTJIS_CHARSET);
  if (codePages & (1u << 18)) sets.push_back(GB2312_CHARSET);
  if (codePages & (1u << 19)) sets.push_back(HANGEUL_CHARSET);
  if (codePages & (1u << 20)) sets.push_back(CHINESEBIG5_CHARSET);
  if (sets.empty()) sets.push_back(ANSI_CHARSET);
  return sets;
}

const char16_t* ScriptName(BYTE charSet) {
  switch (charSet) {
    case SHIFTJIS_CHARSET: return u"日本語";
    case HANGEUL_CHARSET: return u"ハングル";
    case GB2312_CHARSET: return u"簡体中国語";
    case CHINESEBIG5_CHARSET: return u"繁体中国語";
    default: return u"欧文";
  }
}

// One entry stands for a family in one char set, so a family that covers Japanese and Latin
// appears twice with the same names.
struct FamilyEntry {
  std::vector<std::u16string> names;  // the first is the one listed
  BYTE charSet;
};

std::vector<FamilyEntry> InstalledFamilies() {
  std::vector<FamilyEntry> entries;
  // Keyed by first name and char set, which folds the regular, bold and italic faces of a family
  // into one entry.
  std::set<std::pair<std::u16string, BYTE>> seen;
  auto add = [&](std::vector<std::u16string> names, const std::vector<BYTE>& sets) {
    if (names.empty()) return;
    for (BYTE set : sets)
      if (seen.insert({names.front(), set}).second) entries.push_back({names, set});
  };
  // Private faces are added first, so their entry is kept when an installed family has the same
  // first name and char set.
  for (const PrivateFace& face : PrivateFaces()) add(face.families, CharSetsOf(face.codePages));
  if (Config() != nullptr) {
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_LANG, FC_OUTLINE, nullptr);
    FcFontSet* set = FcFontList(Config(), pattern, objects);
    for (int i = 0; set != nullptr && i < set->nfont; ++i) {
      std::vector<std::u16string> names;
      FcChar8* name = nullptr;
      for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n)
        names.push_back(Win32Text_Utf8ToUtf16(reinterpret_cast<const char*>(name)));
      std::vector<BYTE> sets;
      FcLangSet* langs = nullptr;
      if (FcPatternGetLangSet(set->fonts[i], FC_LANG, 0, &langs) == FcResultMatch) {
        auto has = [&](const char* lang) {
          // Accepts an exact language match only; the weaker answer for the same language in
          // another territory does not count.
          return FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>(lang)) == FcLangEqual;
        };
        if (has("en")) sets.push_back(ANSI_CHARSET);
        if (has("ja")) sets.push_back(SHIFTJIS_CHARSET);
        if (has("ko")) sets.push_back(HANGEUL_CHARSET);
        if (has("zh-cn")) sets.push_back(GB2312_CHARSET);
        if (has("zh-tw")) sets.push_back(CHINESEBIG5_CHARSET);
      }
      if (sets.empty()) sets.push_back(ANSI_CHARSET);
      add(std::move(names), sets);
    }
    if (set != nullptr) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
  }
  // Gives callers an order that does not depend on how fontconfig returned its fonts. Names
  // compare by UTF-16 unit, then by char set. Each entry has a front name because add refuses
  // empty lists.
  std::sort(entries.begin(), entries.end(), [](const FamilyEntry& a, const FamilyEntry& b) {
    return a.names.front() != b.names.front() ? a.names.front() < b.names.front() : a.charSet < b.charSet;
  });
  return entries;
}

void CopyName(WCHAR* out, size_t units, std::u16string_view name) {
  // Keeps the last unit for the terminator: a 40-unit name copied to a 32-unit field keeps 31. The
  // field must have at least one unit, or the subtraction would wrap around.
  const size_t n = std::min(name.size(), units - 1);
  std::copy_n(name.data(), n, out);
  out[n] = 0;
}

}  // namespace

HFONT CreateFontW(int height, int, int, int, int weight, DWORD italic, DWORD underline, DWORD strikeOut,
                  DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                  LPCWSTR faceName) {
  std::lock_guard lock(Lock());
  if (Library() == nullptr) return nullptr;
  const std::u16string requested = NameOf(faceName);
  // Zero or a negative weight means no preference and becomes normal. The cap at 1000 keeps the
  // weight distances in BestStyle below its slant penalty.
  const int wantWeight = weight <= 0 ? FW_NORMAL : std::min(weight, 1000);
  // Reported back through lfFaceName. A font found through an alias keeps the name that was asked
  // for: a request for "MS Gothic" is reported as that, though the glyphs come from IPAGothic.
  std::u16string reported = requested;
  std::vector<Candidate> faces;
  if (!requested.empty()) {
    for (const FaceAlias& alias : kAliases) {
      if (SameName(alias.name, requested)) {
        faces = FacesOfFamily(Win32Text_Utf8ToUtf16(alias.family));
        break;
      }
    }
    if (faces.empty()) faces = FacesOfFamily(requested);
  }
  if (faces.empty()) {
    faces = FacesOfFamily(Win32Text_Utf8ToUtf16(SubstituteFamily(charSet)));
    // Emptied so that the family really used is reported further down, since the requested one was
    // not found.
    reported.clear();
  }
  Candidate any;
  // Points into faces, or at any in the branch below. Neither may change until the last use of
  // chosen.
  const Candidate* chosen = BestStyle(faces, wantWeight, italic != 0);
  if (chosen == nullptr) {
    if (!AnyFace(&any)) return nullptr;
    chosen = &any;
  }
  if (reported.empty()) reported = chosen->family;

  auto font = std::make_unique<FontObject>();
  // Each font opens a face of its own, so two fonts from the same file can have different sizes.
  if (FT_New_Face(Library(), chosen->file.c_str(), chosen->index, &font->face) != 0) {
    font->face = nullptr;
    return nullptr;
  }
  // The lookups pass Unicode code points to FT_Get_Char_Index, so the Unicode character map has to
  // be the active one.
  FT_Select_Charmap(font->face, FT_ENCODING_UNICODE);
  font->file = chosen->file;
  // Weight is added only across the 600 line: 700 from a 400 face is emboldened, 700 from a 600
  // face is not, and neither is 500 from 400. This must be known before SetupMetrics, which widens
  // its figures by it.
  font->embolden = wantWeight >= 600 && chosen->weight < 600;
  font->oblique = italic != 0 && !chosen->italic;
  LOGFONTW& log = font->log;
  log.lfHeight = height;
  log.lfWeight = wantWeight;
  log.lfItalic = italic != 0 ? 1 : 0;
  log.lfUnderline = underline != 0 ? 1 : 0;
  log.lfStrikeOut = strikeOut != 0 ? 1 : 0;
  log.lfCharSet = static_cast<BYTE>(charSet);
  log.lfOutPrecision = static_cast<BYTE>(outPrecision);
  log.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  log.lfQuality = static_cast<BYTE>(quality);
  log.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  CopyName(log.lfFaceName, LF_FACESIZE, reported);
  // Comes after log and embolden are filled in, because it reads both. On failure the font is
  // destroyed on return, still under the lock, which was declared earlier.
  if (!SetupMetrics(font.get(), height)) return nullptr;
  HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(g_nextFont);
  g_nextFont += 0x10;
  Fonts()[handle] = std::move(font);
  return static_cast<HFONT>(handle);
}

bool Win32Font_IsFont(HGDIOBJ object) {
  std::lock_guard lock(Lock());
  return FontOf(object) != nullptr;
}

bool Win32Font_Delete(HGDIOBJ object) {
  std::lock_guard lock(Lock());
  // Erasing destroys the FontObject and releases its FreeType face. Contexts that still have the
  // handle selected find no font from then on.
  return Fonts().erase(object) != 0;
}

const char* Win32Font_FileOf(HFONT handle) {
  std::lock_guard lock(Lock());
  FontObject* font = FontOf(handle);
  // The pointer leads into the font object, so it is good only until that font is deleted. An
  // unknown handle gives an empty string, not null.
  return font != nullptr ? font->file.c_str() : "";
}

int Win32Font_GetObject(HGDIOBJ object, int size, LPVOID out, bool wide) {
  std::lock_guard lock(Lock());
  FontObject* font = FontOf(object);
  if (font == nullptr) return 0;
  if (wide) {
    // A null buffer asks for the size needed. A buffer that is too small gets nothing, and the
    // answer is 0.
    if (out == nullptr) return sizeof(LOGFONTW);
    if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
    std::memcpy(out, &font->log, sizeof(LOGFONTW));
    return sizeof(LOGFONTW);
  }
  if (out == nullptr) return sizeof(LOGFONTA);
  if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
  LOGFONTA narrow{};
  // The narrow and wide records agree up to the face name, so everything before it can be copied
  // as bytes. The name follows separately as UTF-8.
  std::memcpy(&narrow, &font->log, offsetof(LOGFONTA, lfFaceName));
  const std::string name = Win32Text_Utf16ToUtf8(font->log.lfFaceName);
  // Copies at most LF_FACESIZE - 1 bytes into a zeroed record, which leaves the last byte as
  // terminator.
  std::strncpy(narrow.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  std::memcpy(out, &narrow, sizeof narrow);
  return sizeof narrow;
}

BOOL GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics) {
  std::lock_guard lock(Lock());
  FontObject* font = FontOfDc(dc);
  if (font == nullptr || metrics == nullptr) return FALSE;
  *metrics = font->metrics;
  return TRUE;
}

DWORD GetGlyphOutlineW(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD bufferBytes,
                       LPVOID buffer, const MAT2* matrix) {
  std::lock_guard lock(Lock());
  FontObject* font = FontOfDc(dc);
  if (font == nullptr || metrics == nullptr || !IsIdentity(matrix)) return GDI_ERROR;
  // Removes the modifier bits so that base can be compared with the plain formats. Outline formats
  // fail the test that follows.
  const UINT base = format & ~(GGO_GLYPH_INDEX | 0x100u);
  if (base != GGO_METRICS && base != GGO_BITMAP && base != GGO_GRAY2_BITMAP && base != GGO_GRAY4_BITMAP &&
      base != GGO_GRAY8_BITMAP)
    return GDI_ERROR;
  // A font without outlines (a bitmap font) answers nothing here, as on Windows.
  if (!FT_IS_SCALABLE(font->face)) return GDI_ERROR;
  // With the index flag, the caller's value already is a glyph number and must not go through the
  // character map.
  const FT_UInt glyph = (format & GGO_GLYPH_INDEX) != 0 ? character : FT_Get_Char_Index(font->face, character);
  // A plain metrics request is answered from the monochrome rendering, so its box matches what
  // GGO_BITMAP returns.
  const bool mono = base == GGO_BITMAP || base == GGO_METRICS;
  if (!RenderGlyph(font, glyph, mono)) return GDI_ERROR;
  const FT_GlyphSlot slot = font->face->glyph;
  // A reference into the slot, not a copy. After the second rendering below, it and slot show the
  // new bitmap, and the metrics are read after that point.
  const FT_Bitmap& bitmap = slot->bitmap;
  const auto inkless = [&bitmap] {
    for (unsigned y = 0; y < bitmap.rows; ++y)
      for (unsigned x = 0; x < bitmap.width; ++x)
        if (Coverage(bitmap, x, y) != 0) return false;
    return true;
  };
  bool blank = inkless();
  // The grey rasterizer has no drop-out control: a stroke thinner than a pixel that the hinting
  // lays between two pixel rows (an underscore at small sizes) comes out with no row at all.
  // The monochrome rasterizer keeps such strokes, as the system's own grey glyphs do: its
  // bitmap then gives the grey levels (full where set).
  if (blank && !mono) {
    if (!RenderGlyph(font, glyph, true)) return GDI_ERROR;
    blank = inkless();
  }
  *metrics = GLYPHMETRICS{};
  // From 1/64 pixel, rounded to the nearest: 672 is 10.5 pixels and becomes 11.
  metrics->gmCellIncX = static_cast<SHORT>((slot->advance.x + 32) >> 6);
  metrics->gmptGlyphOrigin = POINT{slot->bitmap_left, slot->bitmap_top};
  // A glyph without ink (a space drawn from an embedded bitmap) has no bitmap, as on Windows.
  if (blank) {
    // A blank glyph reports a box of 1 by 1 and a bitmap size of 0, so callers must go by the
    // returned size and not by the box.
    metrics->gmBlackBoxX = metrics->gmBlackBoxY = 1;
    return base == GGO_METRICS ? 1 : 0;
  }
  metrics->gmBlackBoxX = bitmap.width;
  metrics->gmBlackBoxY = bitmap.rows;
  if (base == GGO_METRICS) return 1;
  // Rows are padded to 4 bytes. A width of 33 takes 8 bytes at one bit per pixel and 36 at one
  // byte per pixel.
  const size_t pitch = base == GGO_BITMAP ? (bitmap.width + 31) / 32 * 4 : (bitmap.width + 3) & ~3u;
  const size_t size = pitch * bitmap.rows;
  if (size > 0x7FFFFFFF) return GDI_ERROR;
  // The size query: the metrics are already filled in, so a caller can get both in one call and
  // then come back with a buffer.
  if (buffer == nullptr || bufferBytes == 0) return static_cast<DWORD>(size);
  if (bufferBytes < size) return GDI_ERROR;
  auto* out = static_cast<uint8_t*>(buffer);
  // Clears the padding, and the monochrome branch relies on it because it only sets bits.
  std::memset(out, 0, size);
  // The highest grey value, not the number of values: the formats run from 0 to 4, 0 to 16 and 0
  // to 64.
  const int levels = base == GGO_GRAY2_BITMAP ? 4 : base == GGO_GRAY4_BITMAP ? 16 : 64;
  for (unsigned y = 0; y < bitmap.rows; ++y) {
    uint8_t* row = out + y * pitch;
    for (unsigned x = 0; x < bitmap.width; ++x) {
      const int v = Coverage(bitmap, x, y);
      if (base == GGO_BITMAP) {
        if (v >= 128) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        // Scales with rounding: full coverage 255 gives 64 in the finest format, and 128 gives
        // (128 * 64 + 127) / 255 = 32.
        row[x] = static_cast<uint8_t>((v * levels + 127) / 255);
      }
    }
  }
  return static_cast<DWORD>(size);
}

DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* glyphSet) {
  std::lock_guard lock(Lock());
  FontObject* font = FontOfDc(dc);
  if (font == nullptr) return 0;
  std::vector<WCRANGE> ranges;
  DWORD total = 0;
  FT_UInt glyph = 0;
  // Character maps are walked in ascending order, which lets a run be extended by looking at the
  // last range alone.
  for (FT_ULong c = FT_Get_First_Char(font->face, &glyph); glyph != 0 && c <= 0xFFFF;
       c = FT_Get_Next_Char(font->face, c, &glyph)) {
    ++total;
    // Joins a character that directly follows the last run: 0x20 to 0x7E become one range of 95.
    // The count is 16 bits wide, so a run is closed before it could overflow.
    if (!ranges.empty() && ranges.back().wcLow + ranges.back().cGlyphs == c && ranges.back().cGlyphs < 0xFFFF) {
      ++ranges.back().cGlyphs;
    } else {
      ranges.push_back(WCRANGE{static_cast<WCHAR>(c), 1});
    }
  }
  const DWORD bytes = static_cast<DWORD>(offsetof(GLYPHSET, ranges) + ranges.size() * sizeof(WCRANGE));
  // Callers first ask with null and then pass a buffer of that many bytes. No capacity is passed
  // in, so the font selected in the context must be the same for both calls.
  if (glyphSet == nullptr) return bytes;
  glyphSet->cbThis = bytes;
  glyphSet->flAccel = 0;
  glyphSet->cGlyphsSupported = total;
  glyphSet->cRanges = static_cast<DWORD>(ranges.size());
  // A font without characters has no ranges to copy (and no buffer behind the empty list).
  if (!ranges.empty()) std::memcpy(glyphSet->ranges, ranges.data(), ranges.size() * sizeof(WCRANGE));
  return bytes;
}

DWORD GetKerningPairsW(HDC dc, DWORD count, KERNINGPAIR* pairs) {
  std::lock_guard lock(Lock());
  FontObject* font = FontOfDc(dc);
  if (font == nullptr) return 0;
  // The pairs are read on first use and kept in pixels. They stay right because a font's size does
  // not change after CreateFontW.
  if (!font->kerningRead) ReadKerning(font);
  if (pairs == nullptr) return static_cast<DWORD>(font->kerning.size());
  const DWORD n = std::min<DWORD>(count, static_cast<DWORD>(font->kerning.size()));
  std::copy_n(font->kerning.begin(), n, pairs);
  return n;
}

DWORD GetCharacterPlacementW(HDC dc, LPCWSTR text, int count, int, GCP_RESULTSW* results, DWORD flags) {
  std::lock_guard lock(Lock());
  FontObject* font = FontOfDc(dc);
  if (font == nullptr || text == nullptr || count <= 0) return 0;
  UINT made = 0;
  int width = 0;
  for (int i = 0; i < count;) {
    const uint32_t c = NextCodePoint(text, count, &i);
    uint32_t selector = 0;
    if (i < count) {
      int j = i;
      // Looks ahead with a separate index, so that an ordinary next character is left for the
      // following round. A selector is consumed here and yields no glyph of its own.
      const uint32_t next = NextCodePoint(text, count, &j);
      if (IsVariationSelector(next)) selector = next, i = j;
    }
    const FT_UInt glyph = GlyphOf(font->face, c, selector);
    width += AdvanceOf(font, glyph);
    if ((flags & GCP_GLYPHSHAPE) != 0 && results != nullptr && results->lpGlyphs != nullptr) {
      // On entry nGlyphs is the capacity of lpGlyphs, and on return it is the number of glyphs
      // made, so callers must set it again before each call.
      if (made >= results->nGlyphs) break;
      results->lpGlyphs[made] = static_cast<WCHAR>(glyph);
    }
    ++made;
  }
  if (results != nullptr) results->nGlyphs = made;
  // Width goes in the low word and height in the high word: 120 by 16 gives 0x00100078. The width
  // is capped so that it cannot spill into the height.
  return static_cast<DWORD>(std::min(width, 0xFFFF)) | static_cast<DWORD>(font->metrics.tmHeight & 0xFFFF) << 16;
}

int EnumFontFamiliesExW(HDC, LPLOGFONTW font, FONTENUMPROCW callback, LPARAM data, DWORD) {
  if (font == nullptr || callback == nullptr) return 0;
  std::vector<FamilyEntry> families;
  {
    // The lock is held just while the list is made. The callback below may itself create fonts or
    // measure text, which would deadlock on the non-recursive mutex.
    std::lock_guard lock(Lock());
    families = InstalledFamilies();
  }
  const std::u16string wanted = NameOf(font->lfFaceName);
  // Returned unchanged if no family matches; otherwise the caller gets the callback's last answer.
  int result = 1;
  for (const FamilyEntry& entry : families) {
    if (font->lfCharSet != DEFAULT_CHARSET && entry.charSet != font->lfCharSet) continue;
    std::u16string listed = entry.names.front();
    // An empty face name lists each family under its first name. Otherwise any of a family's names
    // may match, and the matching one is reported in the font's spelling.
    if (!wanted.empty()) {
      auto it = std::find_if(entry.names.begin(), entry.names.end(),
                             [&](const std::u16string& n) { return SameName(n, wanted); });
      if (it == entry.names.end()) continue;
      listed = *it;
    }
    ENUMLOGFONTEXW record{};
    record.elfLogFont.lfCharSet = entry.charSet;
    record.elfLogFont.lfWeight = FW_NORMAL;
    CopyName(record.elfLogFont.lfFaceName, LF_FACESIZE, listed);
    CopyName(record.elfFullName, 64, listed);
    CopyName(record.elfStyle, 32, u"Regular");
    CopyName(record.elfScript, 32, ScriptName(entry.charSet));
    TEXTMETRICW metrics{};
    metrics.tmCharSet = entry.charSet;
    result = callback(&record.elfLogFont, &metrics, TRUETYPE_FONTTYPE, data);
    // A zero from the callback ends the enumeration and becomes the result.
    if (result == 0) break;
  }
  return result;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size) {
  std::lock_guard lock(Lock());
  FontObject* font = FontOfDc(dc);
  // Null text is accepted when count is 0: the width is then 0 and the height still that of the
  // font.
  if (font == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  int width = 0;
  for (int i = 0; i < count;) width += AdvanceOf(font, FT_Get_Char_Index(font->face, NextCodePoint(text, count, &i)));
  size->cx = width;
  size->cy = font->metrics.tmHeight;
  return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  GDI_TEXT_TARGET target{};
  if (!Win32Gdi_GetTextTarget(dc, &target)) return FALSE;
  std::lock_guard lock(Lock());
  FontObject* font = FontOfDc(dc);
  if (font == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  // With no bits to write to, or at another depth, the call reports success and draws nothing.
  if (target.bits == nullptr || (target.bitCount != 8 && target.bitCount != 32)) return TRUE;
  auto put = [&](int px, int py, COLORREF colour) {
    // Clips each pixel, so text may start or end outside the bitmap.
    if (px < 0 || py < 0 || px >= target.width || py >= target.height) return;
    // Bottom-up bitmaps store the last row first: in a height of 100, py = 0 is row 99.
    const int row = target.topDown ? py : target.height - 1 - py;
    uint8_t* p = target.bits + static_cast<size_t>(row) * target.stride;
    if (target.bitCount == 8) {
      p[px] = static_cast<uint8_t>(colour & 0xFF);  // a grey palette: the red level is the index
    } else {
      // A COLORREF keeps red in the low byte and the bitmap wants it third, so 0x000000FF becomes
      // 0x00FF0000. The top byte is written as 0.
      const uint32_t bgr = (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
      std::memcpy(p + px * 4, &bgr, 4);
    }
  };
  int pen = x;
  // y is the top of the text cell, while glyph positions are measured from the baseline.
  const int baseline = y + font->metrics.tmAscent;
  for (int i = 0; i < count;) {
    const FT_UInt glyph = FT_Get_Char_Index(font->face, NextCodePoint(text, count, &i));
    // Measured before rendering, because getting an advance may load a glyph into the same slot
    // that RenderGlyph fills.
    const int advance = AdvanceOf(font, glyph);
    // Each cell is filled just before its own glyph is drawn, so the background also covers ink of
    // the previous glyph that reaches into this cell.
    if (target.bkMode == OPAQUE)
      for (int py = y; py < y + font->metrics.tmHeight; ++py)
        for (int px = pen; px < pen + advance; ++px) put(px, py, target.bkColor);
    // Drawn without grey levels. If a glyph cannot be rendered, the pen still moves on and the
    // rest of the text keeps its place.
    if (RenderGlyph(font, glyph, true)) {
      const FT_GlyphSlot slot = font->face->glyph;
      for (unsigned gy = 0; gy < slot->bitmap.rows; ++gy)
        for (unsigned gx = 0; gx < slot->bitmap.width; ++gx)
          if (Coverage(slot->bitmap, gx, gy) >= 128)
            put(pen + slot->bitmap_left + static_cast<int>(gx), baseline - slot->bitmap_top + static_cast<int>(gy),
                target.textColor);
    }
    pen += advance;
  }
  return TRUE;
}

int AddFontResourceExW(LPCWSTR path, DWORD, PVOID) {
  if (path == nullptr) return 0;
  const std::string file = Win32File_ResolvePath(Win32Text_Utf16ToUtf8(path));
  std::lock_guard lock(Lock());
  if (Library() == nullptr || file.empty()) return 0;
  FT_Face face = nullptr;
  if (FT_New_Face(Library(), file.c_str(), 0, &face) != 0) {
    // Windows answers 0 too; the line says which file and why.
    std::fprintf(stderr, "gdi32: font file refused (not a font FreeType reads): %s\n", file.c_str());
    return 0;
  }
  // The first opening serves only to learn how many faces the file holds; at most 256 are
  // considered.
  const long faces = std::clamp<long>(face->num_faces, 1, 256);
  FT_Done_Face(face);
  int added = 0;
  for (long index = 0; index < faces; ++index) {
    // One face that does not open is passed over, and the others in the file are still registered.
    if (FT_New_Face(Library(), file.c_str(), index, &face) != 0) continue;
    PrivateFace entry;
    entry.file = file;
    entry.registeredPath = path;
    entry.index = static_cast<int>(index);
    entry.families = FamilyNames(face);
    entry.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    const TT_OS2* os2 = Os2Of(face);
    // Without a weight in the OS/2 table, the style flag decides between 700 and 400.
    entry.weight = os2 != nullptr && os2->usWeightClass != 0 ? os2->usWeightClass
                   : (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? 700 : 400;
    // The code-page fields exist from table version 1 on. A 0 here makes CharSetsOf list the face
    // as ANSI.
    entry.codePages = os2 != nullptr && os2->version >= 1 ? static_cast<uint32_t>(os2->ulCodePageRange1) : 0;
    FT_Done_Face(face);
    // A face without a name could not be found by FacesOfFamily, so it is neither kept nor
    // counted.
    if (entry.families.empty()) continue;
    PrivateFaces().push_back(std::move(entry));
    ++added;
  }
  return added;
}

BOOL RemoveFontResourceExW(LPCWSTR path, DWORD, PVOID) {
  if (path == nullptr) return FALSE;
  std::lock_guard lock(Lock());
  auto& faces = PrivateFaces();
  const std::u16string name(path);
  // Compares with the path exactly as it was given when adding. All faces of the file go at once,
  // including those from repeated additions. Fonts already created have their own open face and go
  // on working.
  const auto end = std::remove_if(faces.begin(), faces.end(), [&](const PrivateFace& f) { return f.registeredPath == name; });
  // Must be read before the erase, which invalidates the iterator.
  const bool removed = end != faces.end();
  faces.erase(end, faces.end());
  return removed ? TRUE : FALSE;
}

std::u16string Win32Font_PrivateFamily(LPCWSTR path) {
  if (path == nullptr) return {};
  std::lock_guard lock(Lock());
  // Gives the first name of the first face registered under this path, spelled as it was when
  // added. An unknown path gives an empty string.
  for (const PrivateFace& face : PrivateFaces())
    if (face.registeredPath == path && !face.families.empty()) return face.families.front();
  return {};
}
