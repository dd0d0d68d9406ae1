// The gdi32 font stand-in: face resolution and its report, text metrics by height sign, glyph
// bitmaps in every format, Unicode ranges, glyph indices with selectors, enumeration, text
// into a DIB, private font files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/gdi32.h"
#include "platform/win32/gdi32_font.h"
#include "platform/win32/usp10.h"

namespace {

constexpr MAT2 kIdentity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};

HFONT Make(int height, const char16_t* face, DWORD charSet = DEFAULT_CHARSET, int weight = 400) {
  return CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, charSet, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     NONANTIALIASED_QUALITY, FIXED_PITCH, face);
}

std::u16string FaceOf(HFONT font) {
  LOGFONTW log{};
  if (GetObjectW(font, sizeof log, &log) != sizeof log) return u"?";
  return log.lfFaceName;
}

// A memory context with a font selected, released at the end of the scope.
struct Selected {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = nullptr;
  explicit Selected(HFONT font) { old = SelectObject(dc, font); }
  ~Selected() {
    SelectObject(dc, old);
    DeleteDC(dc);
  }
};

TEST(Gdi32Font, FacesResolveAndReportTheirNames) {
  struct Case {
    const char16_t* asked;
    DWORD charSet;
    const char16_t* reported;
    const char* file;
  };
  const Case cases[] = {
      {u"ＭＳ ゴシック", SHIFTJIS_CHARSET, u"ＭＳ ゴシック", "ipag.ttf"},
      {u"MS UI Gothic", DEFAULT_CHARSET, u"MS UI Gothic", "ipagp.ttf"},
      {u"IPAGothic", DEFAULT_CHARSET, u"IPAGothic", "ipag.ttf"},
      {u"IPAゴシック", DEFAULT_CHARSET, u"IPAゴシック", "ipag.ttf"},
      {u"Malgun Gothic", HANGEUL_CHARSET, u"Malgun Gothic", "NanumGothic"},
      {u"Microsoft YaHei", GB2312_CHARSET, u"Microsoft YaHei", "wqy-microhei"},
      // An unknown name takes the char set's face, and the font reports that face.
      {u"No Such Face 123", SHIFTJIS_CHARSET, u"IPAGothic", "ipag.ttf"},
      {u"No Such Face 123", HANGEUL_CHARSET, u"NanumGothic", "NanumGothic"},
      {u"", DEFAULT_CHARSET, u"IPAGothic", "ipag.ttf"},
  };
  for (const Case& c : cases) {
    HFONT font = Make(16, c.asked, c.charSet);
    ASSERT_NE(font, nullptr) << std::string(c.file);
    EXPECT_EQ(FaceOf(font), std::u16string(c.reported)) << c.file;
    EXPECT_NE(std::string(Win32Font_FileOf(font)).find(c.file), std::string::npos) << Win32Font_FileOf(font);
    EXPECT_TRUE(DeleteObject(font));
  }
}

TEST(Gdi32Font, PositiveHeightIsTheCellAndNegativeTheCharacter) {
  for (const char16_t* face : {u"IPAGothic", u"DejaVu Sans"}) {
    HFONT cell = Make(16, face), character = Make(-16, face);
    TEXTMETRICW a{}, b{};
    {
      Selected s(cell);
      ASSERT_TRUE(GetTextMetricsW(s.dc, &a));
    }
    {
      Selected s(character);
      ASSERT_TRUE(GetTextMetricsW(s.dc, &b));
    }
    EXPECT_EQ(a.tmHeight, 16);
    EXPECT_EQ(a.tmHeight, a.tmAscent + a.tmDescent);
    EXPECT_EQ(b.tmHeight - b.tmInternalLeading, 16);
    EXPECT_GT(a.tmMaxCharWidth, 0);
    DeleteObject(cell);
    DeleteObject(character);
  }
  // DejaVu Sans has leading, IPA Gothic none.
  HFONT dejavu = Make(-16, u"DejaVu Sans");
  Selected s(dejavu);
  TEXTMETRICW tm{};
  GetTextMetricsW(s.dc, &tm);
  EXPECT_GT(tm.tmInternalLeading, 0);
  DeleteObject(dejavu);
}

TEST(Gdi32Font, GlyphBitmapsInEveryFormat) {
  HFONT font = Make(-24, u"IPAGothic");
  Selected s(font);
  TEXTMETRICW tm{};
  GetTextMetricsW(s.dc, &tm);
  struct Case {
    UINT format;
    int maxLevel;
  };
  for (const Case c : {Case{GGO_BITMAP, 1}, Case{GGO_GRAY2_BITMAP, 4}, Case{GGO_GRAY4_BITMAP, 16},
                       Case{GGO_GRAY8_BITMAP, 64}}) {
    GLYPHMETRICS gm{};
    const DWORD size = GetGlyphOutlineW(s.dc, u'漢', c.format, &gm, 0, nullptr, &kIdentity);
    ASSERT_NE(size, GDI_ERROR);
    const DWORD pitch = c.format == GGO_BITMAP ? (gm.gmBlackBoxX + 31) / 32 * 4 : (gm.gmBlackBoxX + 3) & ~3u;
    EXPECT_EQ(size, pitch * gm.gmBlackBoxY);
    EXPECT_GT(gm.gmBlackBoxX, 10u);
    EXPECT_LE(gm.gmptGlyphOrigin.y, tm.tmAscent);
    EXPECT_EQ(gm.gmCellIncX, 24);
    std::vector<uint8_t> bits(size);
    // A buffer one byte short is refused.
    EXPECT_EQ(GetGlyphOutlineW(s.dc, u'漢', c.format, &gm, size - 1, bits.data(), &kIdentity), GDI_ERROR);
    ASSERT_EQ(GetGlyphOutlineW(s.dc, u'漢', c.format, &gm, size, bits.data(), &kIdentity), size);
    int top = 0, set = 0;
    for (uint8_t b : bits) {
      if (c.format != GGO_BITMAP) top = std::max<int>(top, b);
      set += b != 0;
    }
    EXPECT_GT(set, 10);
    if (c.format != GGO_BITMAP) {
      EXPECT_EQ(top, c.maxLevel);
    }
  }
  // The space has an advance and no pixels; other matrices are not served.
  GLYPHMETRICS gm{};
  EXPECT_EQ(GetGlyphOutlineW(s.dc, u' ', GGO_BITMAP, &gm, 0, nullptr, &kIdentity), 0u);
  EXPECT_EQ(gm.gmCellIncX, 12);
  const MAT2 doubled = {{0, 2}, {0, 0}, {0, 0}, {0, 2}};
  EXPECT_EQ(GetGlyphOutlineW(s.dc, u'A', GGO_BITMAP, &gm, 0, nullptr, &doubled), GDI_ERROR);
  DeleteObject(font);
}

TEST(Gdi32Font, RangesPlacementAndShaping) {
  HFONT font = Make(-16, u"IPAGothic");
  Selected s(font);
  const DWORD bytes = GetFontUnicodeRanges(s.dc, nullptr);
  ASSERT_GT(bytes, sizeof(GLYPHSET));
  std::vector<uint8_t> block(bytes);
  auto* set = reinterpret_cast<GLYPHSET*>(block.data());
  ASSERT_EQ(GetFontUnicodeRanges(s.dc, set), bytes);
  auto covers = [&](char16_t c) {
    for (DWORD i = 0; i < set->cRanges; ++i)
      if (c >= set->ranges[i].wcLow && c < set->ranges[i].wcLow + set->ranges[i].cGlyphs) return true;
    return false;
  };
  EXPECT_TRUE(covers(u'A'));
  EXPECT_TRUE(covers(u'あ'));
  EXPECT_FALSE(covers(u'\uAC00'));  // no Hangul in IPA Gothic

  // A character with a variation selector is one glyph; the selector gives none of its own.
  WCHAR glyphs[8] = {};
  GCP_RESULTSW results{};
  results.lStructSize = sizeof results;
  results.lpGlyphs = glyphs;
  results.nGlyphs = 8;
  const char16_t withSelector[] = u"葛\U000E0100A";
  ASSERT_NE(GetCharacterPlacementW(s.dc, withSelector, 4, 0, &results, GCP_GLYPHSHAPE), 0u);
  EXPECT_EQ(results.nGlyphs, 2u);
  WCHAR plain[2] = {};
  results.lpGlyphs = plain;
  results.nGlyphs = 2;
  GetCharacterPlacementW(s.dc, u"葛", 1, 0, &results, GCP_GLYPHSHAPE);
  EXPECT_EQ(glyphs[0], plain[0]);

  SCRIPT_ITEM items[3] = {};
  int itemCount = 0;
  ASSERT_EQ(ScriptItemize(withSelector, 3, 2, nullptr, nullptr, items, &itemCount), 0);
  EXPECT_EQ(itemCount, 1);
  WORD shaped[4] = {}, clusters[4] = {};
  SCRIPT_VISATTR attributes[4] = {};
  int shapedCount = 0;
  ASSERT_EQ(ScriptShape(s.dc, nullptr, withSelector, 3, 4, &items[0].a, shaped, clusters, attributes, &shapedCount), 0);
  EXPECT_EQ(shapedCount, 1);
  EXPECT_EQ(shaped[0], plain[0]);
  // A glyph index fetches the same bitmap as its character.
  GLYPHMETRICS a{}, b{};
  EXPECT_EQ(GetGlyphOutlineW(s.dc, shaped[0], GGO_BITMAP | GGO_GLYPH_INDEX, &a, 0, nullptr, &kIdentity),
            GetGlyphOutlineW(s.dc, u'葛', GGO_BITMAP, &b, 0, nullptr, &kIdentity));
  DeleteObject(font);
}

struct Listing {
  std::vector<std::u16string> names;
  std::vector<std::u16string> scripts;
};

int CALLBACK Collect(const LOGFONTW* log, const TEXTMETRICW*, DWORD, LPARAM data) {
  auto* out = reinterpret_cast<Listing*>(data);
  const auto* record = reinterpret_cast<const ENUMLOGFONTEXW*>(log);
  out->names.emplace_back(record->elfLogFont.lfFaceName);
  out->scripts.emplace_back(record->elfScript);
  return 1;
}

TEST(Gdi32Font, EnumerationListsOnlyInstalledFamilies) {
  auto list = [](const char16_t* face, BYTE charSet) {
    LOGFONTW log{};
    log.lfCharSet = charSet;
    for (int i = 0; face[i] != 0; ++i) log.lfFaceName[i] = face[i];
    Listing out;
    EnumFontFamiliesExW(nullptr, &log, Collect, reinterpret_cast<LPARAM>(&out), 0);
    return out;
  };
  const Listing japanese = list(u"", SHIFTJIS_CHARSET);
  EXPECT_NE(std::find(japanese.names.begin(), japanese.names.end(), u"IPAGothic"), japanese.names.end());
  for (const auto& script : japanese.scripts) EXPECT_EQ(script, u"日本語");
  EXPECT_EQ(std::find(japanese.names.begin(), japanese.names.end(), u"DejaVu Sans"), japanese.names.end());
  EXPECT_FALSE(list(u"IPAゴシック", DEFAULT_CHARSET).names.empty());
  // Names that only resolve through substitution are not installed families.
  EXPECT_TRUE(list(u"ＭＳ ゴシック", DEFAULT_CHARSET).names.empty());
  EXPECT_TRUE(list(u"No Such Face 123", DEFAULT_CHARSET).names.empty());
  EXPECT_FALSE(list(u"NanumGothic", HANGEUL_CHARSET).names.empty());
}

TEST(Gdi32Font, TextOutDrawsIntoTheSelectedDib) {
  HFONT font = Make(16, u"IPAGothic");
  Selected s(font);
  std::vector<uint8_t> infoBytes(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
  auto* info = reinterpret_cast<BITMAPINFO*>(infoBytes.data());
  info->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 40, -20, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(s.dc, info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HGDIOBJ oldBitmap = SelectObject(s.dc, dib);
  SetTextColor(s.dc, RGB(255, 255, 255));
  SetBkColor(s.dc, 0);
  SetBkMode(s.dc, OPAQUE);
  SIZE size{};
  ASSERT_TRUE(GetTextExtentPoint32W(s.dc, u"AB", 2, &size));
  EXPECT_EQ(size.cx, 16);
  EXPECT_EQ(size.cy, 16);
  // Drawn partly outside the bitmap: clipped, nothing written elsewhere.
  ASSERT_TRUE(TextOutW(s.dc, 30, 8, u"AB", 2));
  int lit = 0;
  for (int i = 0; i < 40 * 20; ++i) lit += static_cast<uint8_t*>(bits)[i] == 255;
  EXPECT_GT(lit, 5);
  SelectObject(s.dc, oldBitmap);
  DeleteObject(dib);
  DeleteObject(font);
}

// A font selected into one context while another thread measures text in a second one, as the
// dialogs draw on one thread while loading threads make and measure fonts. The two calls once
// took the object table's lock and the font lock in opposite orders and could stop each other
// for good; the race runs in a child process, so that a deadlock fails the test instead of
// holding the suite.
TEST(Gdi32Font, SelectingAndMeasuringOnTwoThreadsNeverStopEachOther) {
  HFONT font = Make(16, u"IPAGothic");
  ASSERT_NE(font, nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HDC selecting = CreateCompatibleDC(nullptr);
    Selected measured(font);
    std::thread selector([&] {
      for (int i = 0; i < 200000; ++i) {
        SelectObject(selecting, font);
        SelectObject(selecting, GetStockObject(SYSTEM_FONT));
      }
    });
    TEXTMETRICW metrics{};
    bool measuredAll = true;
    for (int i = 0; i < 200000; ++i) measuredAll = GetTextMetricsW(measured.dc, &metrics) && measuredAll;
    selector.join();
    _exit(measuredAll ? 0 : 1);
  }
  // Both loops take well under a second; a minute means they are stuck.
  int status = 0;
  bool ended = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       !ended && std::chrono::steady_clock::now() < until;) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(ended) << "the two threads deadlocked";
  EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  DeleteObject(font);
}

TEST(Gdi32Font, PrivateFontFilesAreUsedByNameAndRefusedWhenBroken) {
  const auto folder = std::filesystem::temp_directory_path() / ("plavo-fonts-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const auto copy = folder / "own.ttf";
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", copy,
                             std::filesystem::copy_options::overwrite_existing);
  const auto broken = folder / "broken.ttf";
  std::ofstream(broken) << "not a font";
  const std::u16string copyPath = copy.u16string(), brokenPath = broken.u16string();
  EXPECT_EQ(AddFontResourceExW(brokenPath.c_str(), FR_PRIVATE, nullptr), 0);
  ASSERT_EQ(AddFontResourceExW(copyPath.c_str(), FR_PRIVATE, nullptr), 1);
  HFONT font = Make(16, u"DejaVu Sans Mono");
  EXPECT_EQ(std::string(Win32Font_FileOf(font)), copy.string());
  DeleteObject(font);
  EXPECT_TRUE(RemoveFontResourceExW(copyPath.c_str(), FR_PRIVATE, nullptr));
  EXPECT_FALSE(RemoveFontResourceExW(copyPath.c_str(), FR_PRIVATE, nullptr));
  std::filesystem::remove_all(folder);
}

}  // namespace
