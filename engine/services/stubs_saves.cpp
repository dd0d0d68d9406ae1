#include "engine/services/stubs_saves.h"

// Section 2 is the screen state, section 5 the picture list.
void WriteScreenAndPictureSectionStandIn(int, const Game_ScreenState&, SaveDataStream&) {}
void ReadScreenAndPictureSectionStandIn(int, Game_ScreenState&, SaveDataStream&) {}
