// The engine's global option values and paths that the game-data readers consult. Only the
// globals the data readers need live here; the program entry adds the rest beside them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// InterfaceLanguage (0 Japanese, 1 English) lives with the message catalog.
#include "engine/catalog/interface_language.h"

// Index into the locale table; set by the Game.dat reader.
extern int DataCodePageIndex;
extern int TileSize;
extern int ScreenWidth;
extern int ScreenHeight;
extern int FrameStep;

// The data folder relative to the executable ("Data/" or the folder given after "-f").
extern std::string DataFolderPrefix;
// The executable's folder, ending in a path separator.
extern std::string GameFolder;
// GameFolder + DataFolderPrefix.
extern std::string DataFolderPath;

// Locale names indexed by DataCodePageIndex; entries 7..9 are empty.
extern const std::array<const char*, 10> DataLocaleNames;

// The locale name the data readers use for the current DataCodePageIndex; an index outside
// the table gives the empty name (the system's default code page).
const char* CurrentDataLocaleName();

// ---- options and state of the running player ----
extern int TestPlayFlag;          // 1 in test play
extern int WindowScale;           // integer scale of the game screen in the window
extern int WindowModeFlag;        // 1 window, 0 full screen ("Game.ini")
extern int SoftModeFlag;          // 1 software renderer ("Game.ini")
extern int SEandBGM;              // 0 none, 1 effects, 2 music, 3 both ("Game.ini")
extern int FrameSkip;             // frame-skip mode 0..2 ("Game.ini")
extern int MidiAvailable;         // 1 while MIDI can be played
extern int WindowMaximized;       // 1 while the window is maximised
extern int PosErrorStopFlag;      // bit 0: stop on position errors (test play)
extern int PictureDrawFilter;     // the game's drawing-filter setting
extern int Display_Number;        // 0 the display under the cursor, n the n-th display
extern int Old_DirectX_Use;       // 1 selects the older hardware back end
// The status the program ends with: 0, or 1 once an error that stops the game was reported (a
// start-up that failed, a map that cannot be loaded, common events that cannot be read), so
// that such an end does not look like a clean exit.
extern int ProgramExitCode;

// The play time's running second as the frame counters keep it (UpdateFrameCounters): the
// library's millisecond time at which it began, once they have run.
struct PlayTimeClock {
  bool started = false;
  int32_t secondStart = 0;
};
extern PlayTimeClock g_PlayTimeClock;
// Milliseconds since the play time's running second began, at most 1999 (the counters move the
// second on once a frame); 0 before the counters first run.
int32_t PlayTimeMilliseconds();

// The monitor the game started on (all zero when it was not found in the monitor list).
struct StartupMonitorRectangle {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
extern StartupMonitorRectangle StartupMonitorRect;

// The remaining "Game.ini" settings.
struct GameIniSettings {
  std::string proxyHost;
  std::string proxyPort;
  int screenShotFlag = 1;
  int f12Reset = 1;
  int clipboardUse = 1;
  int mainTextToClipboard = 0;
  int selectedTextToClipboard = 0;
};
extern GameIniSettings g_GameIni;

// ".zelk" unless the game's key file chooses another extension.
extern std::string ArchiveExtension;
// The whole command line; read by event commands.
extern std::string CommandLineText;
// The argument vector the program was started with (the program's own name first); the
// restart commands start it again with exactly these.
extern std::vector<std::string> ProgramArguments;
// The clipboard text at start-up.
extern std::string StartupClipboardText;
// Two further texts held for the system strings.
extern std::string SystemTextA;
extern std::string SystemTextB;
// Fonts registered at start-up (paths relative to the game folder) and preloaded archives.
extern std::vector<std::u16string> PrivateFontList;
extern std::vector<std::string> PreloadedArchiveList;
// Common-event names to their index, and the second lookup of the calls by name.
extern std::map<std::string, int> CommonEventNameIndex;
extern std::map<std::string, int> CommonEventCallLookup;

// The language names and code-page labels of the locale table (descriptive only).
extern const std::array<const char*, 10> DataLanguageNamesJapanese;
extern const std::array<const char*, 10> DataLanguageNamesEnglish;
extern const std::array<const char*, 10> DataCodePageLabels;
