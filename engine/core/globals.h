// The engine's global option values and paths that the game-data readers consult. Only the
// globals the data readers need live here; the program entry adds the rest beside them.
#pragma once

#include <array>
#include <string>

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
