// The test-save writer: builds save files from their byte layout on its own (it never calls
// the engine's save writer): the 20-byte head with the three keys, the byte sum and the
// generator's filler, the start marker, the title and the version, the seven sections and the
// end marker, everything from byte 20 on scrambled. The screen state's section, an empty
// picture list and the replay byte are encoded here from their layouts; the other sections are
// handed in as bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace plavo::tools {

// The screen state of a game right after its start, with the few values a test changes. The
// start values that depend on the screen follow the tile size, the base width (the screen
// width over the window scale) and the data version.
struct TestScreenState {
  int tileSize = 16;
  int baseWidth = 320;
  int dataVersion = 0;
  // Entries of the System database's music and background-sound types: an index among the
  // last ten of its type is saved as -3.
  int bgmEntries = 0, bgsEntries = 0;
  int32_t frameSkipMode = 0;
  int32_t currentBgm = -1, currentBgs = -1;
  int32_t messagePosX = -1;
  std::array<int16_t, 3> toneTarget{};
  std::vector<std::string> eventStrings;
  std::string windowTitle;
  std::vector<std::string> userFontNames = std::vector<std::string>(5);
};

std::vector<uint8_t> EncodeScreenStateSection(const TestScreenState& state);

// The sections of a save in file order: map, screen state, variables, player, pictures,
// changeable database, replay.
struct TestSaveSections {
  std::vector<uint8_t> map, screenState, variables, player, pictures = {0, 0}, changeableDatabase,
                                                                   replay = {0};
};

// The whole file: keys drawn from the generator seeded with `clockSeconds`, the body scrambled
// with them, the head's filler drawn after the scrambling.
std::vector<uint8_t> EncodeSaveFile(const std::string& title, uint32_t clockSeconds, const TestSaveSections& sections);

}  // namespace plavo::tools
