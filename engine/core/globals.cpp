// Definitions of the engine globals declared in globals.h, with their values before start-up.
#include "engine/core/globals.h"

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

const char* CurrentDataLocaleName() {
  if (DataCodePageIndex < 0 || DataCodePageIndex >= static_cast<int>(DataLocaleNames.size())) {
    return "";
  }
  return DataLocaleNames[static_cast<size_t>(DataCodePageIndex)];
}
