// The save and load command (220), the read and write of one value of a save (221, 222), the
// movement suspend and resume (230, 231) and the tile commands: one chip's flags (240), the
// tileset (241) and a rectangle of tiles with its autotile borders (242).
#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/localized_text.h"
#include "engine/core/path_utils.h"
#include "engine/core/text_encoding.h"
#include "engine/core/tileset.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/scene_commands.h"
#include "engine/interpreter/top_hooks.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "engine/interpreter/event_location.h"

namespace {

// A value of the first argument of command 240 that restores all flags instead of naming a chip.
constexpr int32_t kRestoreAllFlags = -1000000;
constexpr int kMapLayerDrawingMode = 121;

// The save file a command names: a slot of "Save/SaveData", or a file named by a string (slot
// 0). False (after the error box) for a name that leaves the game folder.
bool NameSaveFile(Game_CommandRunner& r, bool stringTest, int32_t& slot, std::string& stem) {
  // A slot number goes with this fixed stem; a file named by a string keeps slot 0.
  stem = "Save/SaveData";
  slot = 0;
  const int32_t a2 = r.Arg(2);
  std::string text;
  // Two ways to tell a number from a name: command 220 reads the argument as a string and takes
  // the error text as a sign that it is a number, while 221 and 222 decide by the kind of id.
  if (stringTest) {
    text = r.GetStringForRunner(a2);
    if (text == "<<ERROR>>") {
      slot = r.GetIntForRunner(a2);
      return true;
    }
  } else {
    if (IsIntCallId(a2)) {
      slot = r.GetIntForRunner(a2);
      return true;
    }
    text = r.GetStringForRunner(a2);
  }
  // The path is tested in the plain form in which it is passed on, so doubled backslashes do not
  // change what is tested.
  stem = PlainBackslashes(text);
  if (!IsSafeGamePath(stem, 1)) {
    ErrorBox(true, LocalizeUtf8("エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"), stem,
             GetErrorLocationText());
    return false;
  }
  return true;
}

int32_t ConvertedChip(Game_CommandRunner& r, int32_t raw) {
  const int32_t c = r.GetIntForRunner(raw);
  // Below 1000000 the argument is the chip number itself; from there on it is an id whose value
  // was read, and that value has its own conversion.
  return raw < 1000000 ? ConvertChipNumber(c) : ConvertVariableChipNumber(c, 1);
}

bool PictureTileMode() { return g_VariableStore.GetSystemValue(kMapLayerDrawingMode) == 1; }

}  // namespace

// The three-byte mark stands for a backslash and is put back first, as it may create new pairs.
// The loop repeats until no pair is left, because one pass can leave some: four backslashes become
// two, then one.
std::string PlainBackslashes(std::string text) {
  text = ReplaceAllText(text, std::string("\x01\x02\x01", 3), "\\");
  while (text.find("\\\\") != std::string::npos) text = ReplaceAllText(text, "\\\\", "\\");
  return text;
}

// Direction 1 opens a gap of 16 numbers: 0-15 stay and 20 becomes 36. Direction -1 goes back, 36
// to 20, and gives -1 for 16-31, which direction 1 does not produce. UTF-8 game data from version
// 230 on uses the numbers unchanged.
int32_t ConvertVariableChipNumber(int32_t n, int direction) {
  if (CurrentDataVersion() >= 230 && IsGameDataUtf8() != 0) return n;
  if (direction == 1) return n < 16 ? n : n + 16;
  if (direction == -1) {
    if (n >= 16 && n <= 31) return -1;
    return n >= 32 ? n - 16 : n;
  }
  return n;
}

// The diagonal counts just when both sides join; otherwise the corner is drawn from its sides
// alone. The codes run from 0 (nothing joins) to 4 (everything joins).
int32_t AutotileCornerCode(bool vertical, bool horizontal, bool diagonal) {
  if (vertical && horizontal) return 3 + (diagonal ? 1 : 0);
  if (vertical) return 1;
  if (horizontal) return 2;
  return 0;
}

// The flags are the 3 by 3 neighbourhood row by row, 4 being the cell itself, which is not read.
// The digits are the top left, top right, bottom left and bottom right corners. Joined just on the
// left and right gives 2222, joined on all sides 4444.
int32_t AutotileShapeCode(const int flags[9]) {
  const bool up = flags[1] != 0, down = flags[7] != 0, left = flags[3] != 0, right = flags[5] != 0;
  const int32_t c1 = AutotileCornerCode(up, left, flags[0] != 0);
  const int32_t c2 = AutotileCornerCode(up, right, flags[2] != 0);
  const int32_t c3 = AutotileCornerCode(down, left, flags[6] != 0);
  const int32_t c4 = AutotileCornerCode(down, right, flags[8] != 0);
  return ((c1 * 10 + c2) * 10 + c3) * 10 + c4;
}

bool Game_CommandRunner::RunSaveLoadCommand() {
  // Done before the name is looked at, so it happens for each of the three operations.
  g_SaveFileHooks.flushSaveFiles();
  int32_t slot = 0;
  std::string stem;
  if (!NameSaveFile(*this, true, slot, stem)) return true;
  switch (Arg(1)) {
    case 0:
      g_SaveFileHooks.saveGame(slot, stem);
      return true;
    case 1: {
      // Tested before the load, so a refused load leaves the running game as it was.
      if (parallelFlag >= 1) {
        ErrorBox(true, LocalizeUtf8("【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"), "",
                 GetErrorLocationText());
        return true;
      }
      if (!g_SaveFileHooks.loadSaveFile(slot, true, false, stem)) return true;
      // The live state is the saved game's now: its main runner starts idle, and the screen
      // changes through a transition from the picture before the load. This runner went with the
      // old game's when an event the main runner called made the load: nothing of it is read
      // from here on, and the capture belongs to none of the loaded game's runners.
      if (g_GameRuntime.windowFlags[2] == 0) CaptureScreenForTransition(0);
      if (g_GameRuntime.transitionActive == 0) StartScreenTransitionFromCapture();
      g_StateLoadedFlag = 1;
      g_MainRunner.listSource = CommandListSource::None;
      return true;
    }
    case 2:
      // This load passes the two switches the other way round. It raises the loaded flag but
      // starts no transition and leaves the main runner alone.
      if (g_SaveFileHooks.loadSaveFile(slot, false, true, stem)) g_StateLoadedFlag = 1;
      return true;
    default:
      return true;
  }
}

bool Game_CommandRunner::RunReadSaveVariableCommand() {
  int32_t slot = 0;
  std::string stem;
  if (!NameSaveFile(*this, false, slot, stem)) return true;
  // Argument 3 is the number of the value in the save. With bit 0 of a fifth argument set it is an
  // id whose value gives that number; shorter commands have no such bit.
  int32_t source = Arg(3);
  if (Command().arguments.size() >= 5 && (Arg(4) & 1) != 0) source = GetIntForRunner(Arg(3));
  // The kind of the receiving variable decides whether the save is read as a number or as a
  // string.
  if (IsIntCallId(Arg(1))) {
    SetIntForRunner(Arg(1), g_SaveFileHooks.readSlotInt(slot, source, stem));
  } else {
    SetStringForRunner(Arg(1), g_SaveFileHooks.readSlotString(slot, source, stem));
  }
  return true;
}

bool Game_CommandRunner::RunWriteSaveVariableCommand() {
  int32_t slot = 0;
  std::string stem;
  if (!NameSaveFile(*this, false, slot, stem)) return true;
  // The mirror of the read: here argument 3 names the place in the save and argument 1 the running
  // game's value to be stored.
  int32_t target = Arg(3);
  if (Command().arguments.size() >= 5 && (Arg(4) & 1) != 0) target = GetIntForRunner(Arg(3));
  if (IsIntCallId(Arg(1))) {
    g_SaveFileHooks.writeSlotInt(slot, target, GetIntForRunner(Arg(1)), stem);
  } else {
    g_SaveFileHooks.writeSlotString(slot, target, GetStringForRunner(Arg(1)), stem);
  }
  return true;
}

bool Game_CommandRunner::RunStopMovementCommand() {
  g_ScreenState.playerFlag = 1;
  return true;
}

bool Game_CommandRunner::RunResumeMovementCommand() {
  g_ScreenState.playerFlag = 0;
  return true;
}

bool Game_CommandRunner::RunTileSettingCommand() {
  Game_MapState& m = g_MapState;
  // Compared as written, before any chip conversion could change the number.
  if (Arg(1) == kRestoreAllFlags) {
    m.tileFlags = m.loadedTileFlags;
    g_GameRuntime.tilesetReload = 1;
    return true;
  }
  int32_t c = ConvertedChip(*this, Arg(1));
  // In this drawing mode the flags are looked up one entry higher.
  if (PictureTileMode()) ++c;
  if (c >= 0 && static_cast<size_t>(c) < m.tileFlags.size()) {
    // Just the working flags change; loadedTileFlags keeps the tileset's values for the restore
    // above.
    m.tileFlags[static_cast<size_t>(c)] = Arg(2);
    g_GameRuntime.tilesetReload = 1;
  }
  return true;
}

bool Game_CommandRunner::RunTilesetChangeCommand() {
  const int32_t t = GetIntForRunner(Arg(1));
  // An unknown tileset number leaves the present one in place.
  if (t < 0 || static_cast<size_t>(t) >= g_Tilesets.size()) return true;
  Game_MapState& m = g_MapState;
  m.tileset = g_Tilesets[static_cast<size_t>(t)];
  m.tilesetImageName = m.tileset.imageFiles.empty() ? std::string() : m.tileset.imageFiles[0];
  // Image 0 is the tileset itself and the rest are the autotiles. Slots without a file are
  // emptied, or the previous tileset's images would remain.
  for (size_t i = 1; i < m.autotileImageNames.size(); ++i) {
    m.autotileImageNames[i] = i < m.tileset.imageFiles.size() ? m.tileset.imageFiles[i] : std::string();
  }
  // Both copies are replaced, so flags changed by command 240 are lost and a later restore returns
  // to the new tileset.
  m.tileFlags = m.loadedTileFlags = m.tileset.tileFlags;
  m.tileTags = m.tileset.tileTags;
  g_GameRuntime.graphicChanged = 1;
  g_GameRuntime.tilesetReload = 1;
  if (PictureTileMode()) g_GameRuntime.autotileRebuild = 1;
  return true;
}

// Works in two passes: the first fills the rectangle, the second works out the autotile shapes
// along its border and in the cells around it.
bool Game_CommandRunner::RunTileRectangleCommand() {
  Game_MapState& m = g_MapState;
  MapData& map = m.map;
  const int32_t layer = GetIntForRunner(Arg(1)) - 1;
  const int32_t x0 = GetIntForRunner(Arg(2)), y0 = GetIntForRunner(Arg(3));
  int32_t w = GetIntForRunner(Arg(4)), h = GetIntForRunner(Arg(5));
  const int32_t chip = ConvertedChip(*this, Arg(6));
  if (layer < 0 || layer > 2 || chip < 0 || static_cast<size_t>(chip) >= m.tileFlags.size()) return true;
  // The starting cell must be on the map; a rectangle that runs over the right or lower edge is
  // cut. On a map 40 wide, x0 = 38 with w = 5 leaves 2 columns.
  if (x0 < 0 || x0 >= map.width || y0 < 0 || y0 >= map.height) return true;
  std::vector<int32_t>& cells = map.layers[layer];
  if (cells.size() < static_cast<size_t>(map.width) * static_cast<size_t>(map.height)) return true;
  w = std::min(w, map.width - x0);
  h = std::min(h, map.height - y0);
  auto at = [&](int32_t x, int32_t y) -> int32_t& {
    // Cells are stored column by column, so x is multiplied by the height.
    return cells[static_cast<size_t>(x) * static_cast<size_t>(map.height) + static_cast<size_t>(y)];
  };
  // Chips below 32 are autotiles, stored as (chip + 1) * 100000 plus a shape that starts fully
  // joined: chip 3 becomes 404444. Other chips are stored less 32, so 40 becomes 8.
  const int32_t value = chip < 32 ? chip * 100000 + 104444 : chip - 32;
  for (int32_t x = x0; x < x0 + w; ++x) {
    for (int32_t y = y0; y < y0 + h; ++y) at(x, y) = value;
  }
  // One cell further on each side, as the neighbours outside may now join the new tiles or lose a
  // join.
  const int32_t xEnd = std::min(x0 + w + 1, map.width), yEnd = std::min(y0 + h + 1, map.height);
  for (int32_t x = std::max(x0 - 1, 0); x < xEnd; ++x) {
    for (int32_t y = std::max(y0 - 1, 0); y < yEnd; ++y) {
      // Inner cells have neighbours of their own kind all round, so the 4444 from the fill is
      // already right.
      if (x > x0 && x < x0 + w - 1 && y > y0 && y < y0 + h - 1) continue;
      const int32_t a = at(x, y) / 100000;
      // Leaves out ordinary chips (0) and the first autotile (1), which keep the value they have.
      if (a < 2) continue;
      int flags[9];
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int32_t nx = x + dx, ny = y + dy;
          const bool outside = nx < 0 || nx >= map.width || ny < 0 || ny >= map.height;
          const int32_t n = outside ? 0 : at(nx, ny);
          // The same autotile joins in whatever shape: for a = 4 that is 400000 to 499999. Beyond
          // the map edge counts as joined, so no border is drawn there.
          flags[3 * (dy + 1) + (dx + 1)] = outside || (n >= a * 100000 && n <= a * 100000 + 99999) ? 1 : 0;
        }
      }
      // Only the shape digits change, not the autotile number, so cells already rewritten still
      // compare the same for their neighbours and the order of the loop does not matter.
      at(x, y) = a * 100000 + AutotileShapeCode(flags);
    }
  }
  if (PictureTileMode()) g_GameRuntime.autotileRebuild = 1;
  return true;
}
