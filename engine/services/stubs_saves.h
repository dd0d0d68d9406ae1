// Stand-in until the screen state and the picture list land with their save sections: the save
// file calls the two sections here, in their places in the file. Both write and read nothing,
// so a save keeps the screen state and the pictures only once the real sections replace these.
#pragma once

class SaveDataStream;
struct Game_ScreenState;

void WriteScreenAndPictureSectionStandIn(int section, const Game_ScreenState& state, SaveDataStream& save);
void ReadScreenAndPictureSectionStandIn(int section, Game_ScreenState& state, SaveDataStream& save);
