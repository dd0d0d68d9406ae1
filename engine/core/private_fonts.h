// The game's own font files, registered as private fonts for as long as the game runs.
#pragma once

// Registers the game's own font files as private fonts ("*.ttf", then "*.ttc", in the game folder
// and then in the data folder) and records each in PrivateFontList; RemovePrivateFonts removes
// every recorded one. Both expect the current folder to be the game folder.
void RegisterPrivateFonts();
void RemovePrivateFonts();
