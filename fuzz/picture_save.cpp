// Fuzz target: save bytes through the readers of the screen state's section and of the picture
// list's section (each picture's block without loading images), in the current string form and
// in an old version; a damaged section must fail cleanly and never size a list beyond what its
// bytes could fill.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/byte_stream.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"
#include "fuzz/engine_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const int16_t version : {int16_t{140}, int16_t{110}}) {
    SaveDataStream save;
    save.BeginRead(std::vector<uint8_t>(data, data + size));
    save.formatVersion = version;
    save.textsAreUtf8 = 1;
    Game_ScreenState state;
    state.ReadScreenStateSection(save, false);
    Game_PictureList list;
    list.ReadPictureListSection(save, false);
  }
  return 0;
}
