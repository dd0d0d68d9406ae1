// "Game.ini", the player's own settings beside the executable: window mode, renderer, sound,
// frame skip, proxy, hotkey and clipboard switches, the display, and the start-up crash guard.
#pragma once

#include <string>
#include <string_view>

// The values read from "Game.ini" that the start-up keeps as locals or passes on.
struct GameIniValues {
  int startFlag = 0;
  int softModeFlag = 0;
  int windowModeFlag = 1;
  int seAndBgm = 3;
  int frameSkip = 0;
};

// Parses the text of a settings file: every space is removed, then each key is found by its
// first occurrence anywhere in the text. Fills the returned values and the engine's other
// settings (Display_Number, Old_DirectX_Use, g_GameIni); absent keys take their defaults.
GameIniValues ParseGameIniText(std::string_view text);

// The text WriteGameIni stores (line feeds, before their conversion to CR LF).
std::string FormatGameIniText(int startFlag, int frameSkip);

// Reads the executable's "Game.ini" into the five values and the other settings; a missing file
// counts as an empty one. Always 1.
int ReadGameIni(int* startFlag, int* softModeFlag, int* windowModeFlag, int* seAndBgm,
                int* frameSkip);
// Writes the whole file with the given start flag and frame-skip mode and the current values
// of every other setting, CR LF line ends. The old file is replaced only after the new one is
// complete; where no file can be made beside it (a folder the user cannot write, as an
// installed game's), it is overwritten in place. 1 after writing; 0 (after a message box) when
// it cannot be written.
int WriteGameIni(int startFlag, int frameSkip);

// The same for an explicit path (used by the two above and by tests).
GameIniValues ReadGameIniFile(const std::string& path);
int WriteGameIniFile(const std::string& path, int startFlag, int frameSkip);
