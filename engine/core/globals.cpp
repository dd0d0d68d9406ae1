// Definitions of the engine globals declared in globals.h, with their values before start-up.
#include "engine/core/globals.h"

#include <algorithm>

#include "library/core/clock.h"

// Holds the shared option values, paths and tables that other code reads and writes directly, plus
// two small functions that turn raw state into a checked result. One picks the locale name for
// DataCodePageIndex, the other turns the play-time clock into a bounded millisecond count. The
// locale, language and label tables share that index, so their rows must stay aligned.
int DataCodePageIndex = 1;
int TileSize = 32;
int ScreenWidth = 640;
int ScreenHeight = 480;
int FrameStep = 1;

std::string DataFolderPrefix = "Data/";
std::string GameFolder;
std::string DataFolderPath;

const std::array<const char*, 10> DataLocaleNames = {
    "jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950", "chs_chn.936",
    "ENU_USA.1252", "DEU_DEU.1252", "", "", ""};

// Index 2 gives "KOR_KOR.949", while -1 or 10 fails the range check and gives the same empty name
// as the unused rows.
const char* CurrentDataLocaleName() {
  if (DataCodePageIndex < 0 || DataCodePageIndex >= static_cast<int>(DataLocaleNames.size())) {
    return "";
  }
  return DataLocaleNames[static_cast<size_t>(DataCodePageIndex)];
}

int TestPlayFlag = 0;
int WindowScale = 1;
int WindowModeFlag = 1;
int SoftModeFlag = 0;
int SEandBGM = 3;
int FrameSkip = 0;
int MidiAvailable = 0;
int WindowMaximized = 0;
int PosErrorStopFlag = 0;
int ProgramExitCode = 0;
int PictureDrawFilter = 0;
int Display_Number = 0;
StartupMonitorRectangle StartupMonitorRect;
PlayTimeClock g_PlayTimeClock;

int32_t PlayTimeMilliseconds() {
  if (!g_PlayTimeClock.started) return 0;
  // The library's clock wraps at 31 bits.
  const uint32_t now = static_cast<uint32_t>(ZeRad::GetTimeMilliseconds());
  const uint32_t start = static_cast<uint32_t>(g_PlayTimeClock.secondStart);
  // Unsigned subtraction masked to 31 bits stays right across the clock's wrap: start 0x7FFFFF00
  // and now 0x64 give 0x164, or 356 ms. A start later than now comes out as a huge value, which
  // the cap below turns into 1999.
  const int32_t elapsed = static_cast<int32_t>((now - start) & 0x7FFFFFFFu);
  return std::min(elapsed, 1999);
}
int Old_DirectX_Use = 0;
GameIniSettings g_GameIni;

std::string ArchiveExtension = ".zelk";
std::string CommandLineText;
std::vector<std::string> ProgramArguments;
std::string StartupClipboardText;
std::string SystemTextA;
std::string SystemTextB;
std::vector<std::u16string> PrivateFontList;
std::vector<std::string> PreloadedArchiveList;
std::map<std::string, int> CommonEventNameIndex;
std::map<std::string, int> CommonEventCallLookup;

const std::array<const char*, 10> DataLanguageNamesJapanese = {
    "日本語", "日本語", "韓国語/ハングル文字", "中国語/繁体字", "中国語/簡体字",
    "英語", "西欧文字", "", "", ""};
const std::array<const char*, 10> DataLanguageNamesEnglish = {
    "Japanese", "Japanese", "Korean (Hangul)", "Chinese (Traditional)", "Chinese (Simplified)",
    "English", "European", "", "", ""};
const std::array<const char*, 10> DataCodePageLabels = {
    "SJIS", "SJIS", "UHC", "BIG5", "GB2312", "CP1252", "ISO8859", "", "", ""};
