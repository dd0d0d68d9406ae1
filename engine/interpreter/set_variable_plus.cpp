// Set variable+ (code 124): one piece of information about a character, a map position, the
// running game or a picture, combined into the target with the assignment operators.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/value_math.h"
#include "engine/map/character_sprite.h"
#include "engine/map/game_character.h"
#include "engine/map/game_event.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/map/map_draw_set.h"
#include "engine/picture/game_picture_list.h"
#include "engine/core/game_screen_state.h"
#include "engine/core/error_box.h"
#include "engine/services/midi_player.h"
#include "engine/services/sound_control.h"
#include "library/sound/sound.h"

namespace {

constexpr uint32_t kClampSmall = 0x1;
// The target argument names a variable that holds the real target.
constexpr uint32_t kPlusIndirectTarget = 0x10;
// Map positions are given in half tiles instead of whole tiles.
constexpr uint32_t kHalfTileCells = 0x20;

// ---- kind 1: characters ----

bool IsMovingNow(const Game_Character& c) {
  // The pixels moved in the frame `ago` + 1 frames back, as the character's update keeps them.
  const auto pixelMoved = [&](size_t ago) {
    return c.previousPixelTotals[ago][2] != 0 || c.previousPixelTotals[ago][3] != 0;
  };
  // The player is checked two frames back, other characters one. UpdateMovingFlag has to stay on
  // the left of the || so that it runs whatever the pixel record says.
  if (&c == &g_Player) return c.IsMovingRecently() || pixelMoved(0) || pixelMoved(1);
  // The moving flag's update has the side effect the running game relies on.
  return const_cast<Game_Character&>(c).UpdateMovingFlag() || pixelMoved(0);
}

// For kind 1 standing still reads 0 and a moving pattern 0 reads 1. For kind 2 movement shifts the
// pattern by the walk pattern setting: with a setting of 3, pattern 1 reads 4.
int32_t AnimationPattern(const Game_Character& c) {
  const bool moving = c.IsMovingRecently();
  switch (c.graphicKind) {
    case 0: return c.pattern;
    case 1: return moving ? c.pattern + 1 : 0;
    case 2: return moving ? c.pattern + SettingByte(kSettingWalkPatterns) : c.pattern;
    default: return 0;
  }
}

// The position is reduced by the map's size in pixels, and the window size is brought back to game
// pixels. With a tile of 16, a scale of 2 and a width of 640, x from -15 to 335 counts as visible.
// The lower margin is two tiles instead of one.
bool IsOnScreen(const Game_Character& c) {
  const int32_t t = TileSize;
  const int64_t spanX = int64_t{g_MapState.GetMapWidth()} * t, spanY = int64_t{g_MapState.GetMapHeight()} * t;
  int64_t x = c.GetCharacterScreenX(true), y = c.GetCharacterScreenY(true);
  // The remainder keeps the sign, so a character just left of the screen stays negative. An empty
  // map skips the step, which would divide by zero.
  if (spanX > 0) x %= spanX;
  if (spanY > 0) y %= spanY;
  const int scale = std::max(1, WindowScale);
  return x > -t && x < ScreenWidth / scale + t && y > -t && y < ScreenHeight / scale + 2 * t;
}

int32_t EventPageItem(const Game_Event& e, int item) {
  // activePage can be negative, or point past the page list; both count as having no page.
  const bool hasPage = e.activePage >= 0 && static_cast<size_t>(e.activePage) < e.mapEvent.pages.size();
  switch (item) {
    case 12: return hasPage ? e.activePage + 1 : 0;
    case 13: return hasPage ? e.trigger : (CurrentDataVersion() >= 230 ? -1 : 0);
    default: {
      if (!hasPage) return 0;
      const auto& options = e.mapEvent.pages[static_cast<size_t>(e.activePage)].options;
      // Items 14 and 15 read options 1 and 2, and the size check covers both.
      return options.size() >= 3 ? options[static_cast<size_t>(item - 13)] : 0;
    }
  }
}

int32_t CharacterItem(Game_Character& c, int item) {
  // At least 1, because the wrapping below divides by these sizes.
  const int32_t w = std::max(1, g_MapState.GetMapWidth());
  const int32_t h = std::max(1, g_MapState.GetMapHeight());
  const Game_Event* event = c.id >= 0 ? dynamic_cast<const Game_Event*>(&c) : nullptr;
  const bool withoutPage = event != nullptr && event->activePage < 0;
  switch (item) {
    // Cells are half tiles, so they are halved and then wrapped into the map: cellX -2 on a map 20
    // wide becomes -1 and then 19.
    case 0: return ((c.cellX / 2) % w + w) % w;
    case 1: return ((c.cellY / 2) % h + h) % h;
    // The same wrap in half tiles, over twice the map's size: cell -1 on a map 20 wide gives 39.
    case 2: return (c.cellX % (2 * w) + 2 * w) % (2 * w);
    case 3: return (c.cellY % (2 * h) + 2 * h) % (2 * h);
    case 4: return c.height;
    case 5: return c.direction;
    case 6: return c.GetCharacterScreenX(g_MapState.loopX != 0);
    case 7: return c.GetCharacterScreenY(g_MapState.loopY != 0);
    case 8: return c.optionBytes.empty() ? -1 : c.optionBytes[0];
    case 9: return c.GetCharacterTerrainTag();
    case 10: return c.id;
    case 11: return IsOnScreen(c) ? 1 : 0;
    case 12: case 13: case 14: case 15: return event != nullptr ? EventPageItem(*event, item) : 0;
    // An event without an active page reads 0 here and in item 17, where IsMovingNow and its side
    // effect are then skipped as well.
    case 16: return withoutPage ? 0 : AnimationPattern(c);
    case 17: return withoutPage ? 0 : (IsMovingNow(c) ? 1 : 0);
    case 18: case 19: case 20: {
      CharacterSprite* sprite = FindCharacterSprite(&c);
      if (sprite == nullptr) return 0;
      // The sprite is refreshed first, so the division is read after the update.
      sprite->RefreshCharacterSprite();
      return sprite->GetSpriteDivision(item - 18);
    }
    case 21: case 22:
      // The offsets belong to the character, yet they read 0 as long as it has no sprite.
      if (FindCharacterSprite(&c) == nullptr) return 0;
      return item == 21 ? c.pixelOffsetX : c.pixelOffsetY;
    default: return 0;
  }
}

// ---- kind 2: map positions ----

// Tile numbers of old data leave out the sixteen autotiles that came later.
int32_t ConvertedTileNumber(int32_t n) {
  // UTF-8 data of version 230 or later pass unchanged. For the others 0 to 15 stay, 16 to 31
  // become -1, and 32 becomes 16.
  if (CurrentDataVersion() >= 230 && IsGameDataUtf8() == 1) return n;
  if (n >= 16 && n <= 31) return -1;
  return n >= 32 ? n - 16 : n;
}

// Reads a list entry as int32_t; a negative index or one past the end gives `otherwise`.
template <typename T>
int32_t Entry(const std::vector<T>& list, int32_t index, int32_t otherwise) {
  return index >= 0 && static_cast<size_t>(index) < list.size() ? static_cast<int32_t>(list[static_cast<size_t>(index)])
                                                                : otherwise;
}

int32_t TileTag(int32_t x, int32_t y, int layer) { return Entry(g_MapState.tileTags, g_MapState.GetMapTileId(x, y, layer), 0); }

// In half-tile mode only the given point is asked. In whole-tile mode the tile's cell is asked,
// and with the tall collision setting at 1 the cell above it must be passable too.
bool IsBlocked(int32_t x, int32_t y, int32_t cx, int32_t cy, bool cells) {
  if (cells) return !g_MapState.IsMapPointPassable(x, y);
  if (!g_MapState.IsMapPassable(cx, cy, 0, 0)) return true;
  return SettingByte(kSettingTallCollision) == 1 && !g_MapState.IsMapPassable(cx, cy - 1, 0, 0);
}

// Packs five scattered flag bits into bits 0 to 4: 0x110 gives 1 + 2 = 3, and 0x240 gives 4 + 8 =
// 12.
int32_t SettingBits(int32_t flags) {
  int32_t v = 0;
  if ((flags & 0x10) != 0) v |= 1;
  if ((flags & 0x100) != 0) v |= 2;
  if ((flags & 0x200) != 0) v |= 4;
  if ((flags & 0x40) != 0) v |= 8;
  if ((flags & 0x80) != 0) v |= 16;
  return v;
}

int32_t MapPositionItem(int item, int32_t x, int32_t y, bool cells) {
  const Game_MapState& m = g_MapState;
  // Positions come from variables: doubling them wraps as the game's 32-bit arithmetic does.
  const int32_t x2 = WrapMultiply(x, 2), y2 = WrapMultiply(y, 2);
  // cx and cy are half-tile cells in both modes, while x and y keep the unit of the command.
  const int32_t cx = cells ? x : x2, cy = cells ? y : y2;
  switch (item) {
    case 0:
      if (!cells) return m.GetTerrainTag(x2, y2);
      if (CurrentDataVersion() >= 203) return m.GetTerrainTag(x, y);
      // For data before version 203 the highest layer with a non-zero tag decides.
      for (int layer = 2; layer >= 0; --layer) {
        if (const int32_t tag = TileTag(x, y, layer); tag != 0) return tag;
      }
      return 0;
    case 1:
      for (const Game_Event& e : m.events) {
        // Events whose eraseLength is not -1 are passed over; of the rest the first match in list
        // order wins.
        if (e.eraseLength != -1) continue;
        const bool here = cells ? (e.cellX == x && e.cellY == y) : (e.cellX / 2 == x && e.cellY / 2 == y);
        if (here) return e.id;
      }
      return -1;
    case 2: return IsBlocked(x, y, cx, cy, cells) ? 1 : 0;
    case 3: return IsBlocked(x, y, cx, cy, cells) || !g_Player.IsCellFreeOfEvents(cx, cy) ? 1 : 0;
    case 4:
      for (int layer = 2; layer >= 0; --layer) {
        // The topmost tile that is not 0 wins. Layer 0 is returned even when it is 0, so the loop
        // always ends here.
        if (const int32_t n = m.GetMapTileId(cx, cy, layer); n != 0 || layer == 0) return ConvertedTileNumber(n);
      }
      return 0;
    case 5: case 6: case 7: return ConvertedTileNumber(m.GetMapTileId(cx, cy, item - 5));
    case 8: case 9: case 10: {
      const int layer = item - 8;
      if (cells) return TileTag(x, y, layer);
      // A whole tile takes the larger tag of its two lower cells: tile (3, 4) looks at cells (6,
      // 9) and (7, 9).
      return std::max(TileTag(x2, WrapAdd(y2, 1), layer), TileTag(WrapAdd(x2, 1), WrapAdd(y2, 1), layer));
    }
    case 11: case 12: case 13: case 14: case 15: case 16: {
      // Looks for a tile numbered 1 to 31 on layers 2 and 1, and falls back to layer 0, whose
      // number is checked below.
      int layer = 0;
      for (int l = 2; l >= 1; --l) {
        const int32_t n = m.GetMapTileId(cx, cy, l);
        if (n >= 1 && n <= 31) {
          layer = l;
          break;
        }
      }
      const int32_t n = m.GetMapTileId(cx, cy, layer);
      if (g_DrawSetLink == nullptr || g_DrawSetLink->tileRenderer == nullptr || n < 1 || n > 31) return -1;
      const int32_t v = g_DrawSetLink->tileRenderer->GetTileDrawInfo(item - 11, n, cx, cy, layer, cells);
      // Item 16 yields a tile number, so it goes through the same conversion as the other tile
      // numbers; items 11 to 15 are returned as they come.
      return item == 16 ? ConvertedTileNumber(v) : v;
    }
    case 17: case 18: case 19: {
      const int32_t n = m.GetMapTileId(cx, cy, item - 17);
      // A tile without flags gives -1, which differs from the 0 of a tile with none of the five
      // bits set.
      if (n < 0 || static_cast<size_t>(n) >= m.tileFlags.size()) return -1;
      return SettingBits(m.tileFlags[static_cast<size_t>(n)]);
    }
    default: return 0;
  }
}

// Test play warns once per run about a position outside the map.
bool g_PositionWarned = false;

// `unit` is the number of positions per tile, so a map 20 wide accepts x from 0 to 39 with unit 2.
// This only warns; the caller reads the position either way.
void CheckMapPosition(int32_t x, int32_t y, int32_t unit) {
  if (TestPlayFlag != 1 || (PosErrorStopFlag & 1) != 0 || g_PositionWarned) return;
  const int64_t limitX = int64_t{g_MapState.GetMapWidth()} * unit, limitY = int64_t{g_MapState.GetMapHeight()} * unit;
  if (x >= 0 && y >= 0 && x < limitX && y < limitY) return;
  // Set before the version test, so with older data the first position outside ends the checking
  // without a message.
  g_PositionWarned = true;
  if (CurrentDataVersion() < 230) return;
  ErrorBox(true,
           LocalizeUtf8("【変数操作+】ﾃｽﾄﾌﾟﾚｲ専用ｴﾗｰ：指定した「位置」は画面外です (動作は可、このｴﾗｰは1度だけ表示されます)"),
           LocalizeFormat("指定した位置 X %d Y %d  （マップ限界 X %d  Y %d）", x, y, static_cast<int32_t>(limitX),
                           static_cast<int32_t>(limitY)),
           GetErrorLocationText());
}

// ---- kind 3: the running game ----

bool IsMidiBgm() { return g_SoundControl.currentBgmIsMidi; }

int32_t SoundHandleOf(int kind) {
  const int32_t number = kind == kSoundBgm ? g_ScreenState.currentBgm : g_ScreenState.currentBgs;
  const auto& map = g_SoundControl.indexMaps[kind];
  const auto found = map.find(number);
  return found != map.end() ? found->second : 0;
}

// Gives 0 when no sound is current or no handle is known. MIDI music has no sound handle here, so
// its length and position come from the MIDI player's records.
int32_t SoundTime(int kind, bool total) {
  const int32_t number = kind == kSoundBgm ? g_ScreenState.currentBgm : g_ScreenState.currentBgs;
  if (number == -1) return 0;
  if (kind == kSoundBgm && IsMidiBgm()) {
    int32_t record[9] = {};
    if (total) {
      GetMidiPlayer().MidiGetSmfInformation(record, g_SoundControl.currentMidiList);
      return record[1];
    }
    GetMidiPlayer().MidiGetPlayerStatus(record);
    return record[2];
  }
  const int handle = SoundHandleOf(kind);
  if (handle <= 0) return 0;
  const int64_t ms = total ? ZeRad::GetSoundHandleTotalTime(handle) : ZeRad::GetSoundPlayPositionTime(handle);
  return ClampWide(ms);
}

int32_t DatabaseSoundNumber(int kind) {
  const int32_t number = kind == kSoundBgm ? g_ScreenState.currentBgm : g_ScreenState.currentBgs;
  // Numbers from the count upwards give -1: with a count of 50, 49 is returned and 50 is not.
  return number < g_GameRuntime.spareSoundCounts[static_cast<size_t>(kind)] ? number : -1;
}

int32_t EventUnderMouse() {
  const int32_t t = TileSize;
  const int64_t spanX = int64_t{g_MapState.GetMapWidth()} * t, spanY = int64_t{g_MapState.GetMapHeight()} * t;
  if (spanX <= 0 || spanY <= 0) return -1;
  // cameraX is in quarter pixels: 400 with the mouse at 30 gives map pixel 130. The double
  // remainder brings a negative position back into the map.
  const int64_t mx = ((g_MapState.cameraX / 4 + g_InputState.mouseX + spanX) % spanX + spanX) % spanX;
  const int64_t my = ((g_MapState.cameraY / 4 + g_InputState.mouseY + spanY) % spanY + spanY) % spanY;
  int32_t best = -1;
  for (const Game_Event& e : g_MapState.events) {
    const int64_t dx = mx - e.fineX / 4, dy = my - e.fineY / 4;
    // Only the lower half of the tile reacts unless the event has tall collision: with a tile of
    // 32, dy runs from 16 to 31, or from 0 to 31 when tall. Among overlapping events the lowest id
    // wins.
    const int64_t top = t / 2 - (e.tallCollision != 0 ? t / 2 : 0);
    if (dx >= 0 && dx < t && dy >= top && dy < t && (best == -1 || e.id < best)) best = e.id;
  }
  return best;
}

// The innermost runner the main runner has called, or null while it is idle.
const Game_CommandRunner* InnermostMainRunner() {
  // Follows the last child of each runner for as long as that child is active. The pointer leads
  // into the runners' own lists, so it must not be kept after those change.
  const Game_CommandRunner* r = &g_MainRunner;
  while (!r->children.empty() && r->children.back().IsCommandRunnerActive()) r = &r->children.back();
  return r->IsCommandRunnerActive() ? r : nullptr;
}

// A figure of "key:  value kB" lines (/proc/self/status, /proc/meminfo) in MiB.
int32_t MemoryFigure(const char* file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.compare(0, key.size(), key) != 0) continue;
    // strtoll skips the blanks after the key and stops before the unit; 204800 kB gives 200. A
    // file that cannot be opened, or lacks the key, gives 0.
    return static_cast<int32_t>(std::strtoll(line.c_str() + key.size(), nullptr, 10) / 1024);
  }
  return 0;
}

int32_t LanguageNumber() {
  // Read as a signed byte, so 255 becomes -1 and falls to 0 below. The remainder drops the
  // hundreds: 102 looks up entry 2, which is 6.
  const int c = static_cast<int8_t>(SettingByte(kSettingCodePage)) % 100;
  static constexpr int32_t kByCodePage[10] = {1, 1, 6, 5, 4, 2, 3, 0, 0, 0};
  return c >= 0 && c <= 9 ? kByCodePage[c] : 0;
}

int32_t GameItem(const Game_CommandRunner& runner, int item) {
  const InputState& in = g_InputState;
  switch (item) {
    // While a transfer is pending the destination map is already reported.
    case 0: return g_GameRuntime.mapTransferPending != 0 ? g_GameRuntime.transferMap : g_MapState.mapId;
    case 1: return DatabaseSoundNumber(kSoundBgm);
    case 2: return DatabaseSoundNumber(kSoundBgs);
    case 3: return SoundTime(kSoundBgm, false);
    case 4: return SoundTime(kSoundBgs, false);
    case 5: return SoundTime(kSoundBgm, true);
    case 6: return SoundTime(kSoundBgs, true);
    // 2 is a press new in this frame, 1 a button still held, 0 neither.
    case 7: return in.mouseLeftNew != 0 ? 2 : in.mouseLeft != 0 ? 1 : 0;
    case 8: return in.mouseRightNew != 0 ? 2 : in.mouseRight != 0 ? 1 : 0;
    case 9: return in.mouseMiddleNew != 0 ? 2 : in.mouseMiddle != 0 ? 1 : 0;
    case 10: return in.wheel;
    case 11: return in.mouseDX;
    case 12: return in.mouseDY;
    case 13: return EventUnderMouse();
    case 14: return runner.eventId;
    case 15: return g_MapState.GetMapWidth();
    case 16: return g_MapState.GetMapHeight();
    case 17: return runner.commonEventId;
    case 18: {
      const Game_CommandRunner* r = InnermostMainRunner();
      if (r == nullptr) return -1;
      // The offset keeps common events apart from map events: common event 12 reads 500012.
      return r->commonEventId >= 0 ? r->commonEventId + 500000 : r->eventId;
    }
    case 19: {
      const Game_CommandRunner* r = InnermostMainRunner();
      // The line is given only when the innermost runner works for a map event or a common event.
      return r != nullptr && (r->commonEventId >= 0 || r->eventId >= 0) ? r->line : -1;
    }
    case 20: return in.mouseX;
    case 21: return in.mouseY;
    case 22: return MemoryFigure("/proc/self/status", "VmRSS:");
    case 23: return MemoryFigure("/proc/meminfo", "MemAvailable:");
    case 24: return LanguageNumber();
    case 25: return g_MapState.map.tilesetNumber;
    case 26: return static_cast<int32_t>(g_MapState.events.size());
    default: return 0;
  }
}

}  // namespace

// Reads the target's old value, fetches the information by kind, combines the two and stores the
// result. The option packs the operator in bits 8 to 11, the kind in bits 12 to 15 and the map
// item in bits 16 to 23: 0x22100 adds (1) map item 2 of kind 2, the blocked test.
bool Game_CommandRunner::RunSetVariablePlusCommand() {
  const uint32_t option = static_cast<uint32_t>(Arg(2));
  const int assign = static_cast<int>((option >> 8) & 0xF);
  const int kind = static_cast<int>((option >> 12) & 0xF);
  int32_t target = Arg(1);
  if ((option & kPlusIndirectTarget) != 0) {
    target = GetIntForRunner(Arg(1));
    // A value below 1000000 is no call ID but a plain number, so 5 becomes 2000005.
    if (target < 1000000) target += 2000000;
  }
  // An unknown kind leaves before the map refresh is requested, and the target stays as it was.
  if (kind < 1 || kind > 4) return true;
  const int32_t left = GetIntForRunner(target);
  int32_t v = 0;
  switch (kind) {
    case 1: {
      Game_Character* c = FindCharacterForRunner(GetIntForRunner(Arg(3)));
      // A character that is not found gives -1, which is then combined like any other value.
      v = c != nullptr ? CharacterItem(*c, Arg(4)) : -1;
      break;
    }
    case 2: {
      const bool cells = (option & kHalfTileCells) != 0;
      const int32_t x = GetIntForRunner(Arg(3)), y = GetIntForRunner(Arg(4));
      CheckMapPosition(x, y, cells ? 2 : 1);
      v = MapPositionItem(static_cast<int>((option >> 16) & 0xFF), x, y, cells);
      break;
    }
    case 3: v = GameItem(*this, Arg(3)); break;
    default: v = g_PictureList.GetPictureInfoByNumber(GetIntForRunner(Arg(3)), Arg(4)); break;
  }
  // Requested before the operator is checked, so an unknown operator still causes a refresh
  // although nothing is stored.
  g_MapState.refreshRequest = 1;
  int32_t result = 0;
  switch (assign) {
    case 0: result = v; break;
    // Computed in 64 bits and then clamped, so the sum, difference and product cannot overflow on
    // the way.
    case 1: result = ClampWide(static_cast<int64_t>(left) + v); break;
    case 2: result = ClampWide(static_cast<int64_t>(left) - v); break;
    case 3: result = ClampWide(static_cast<int64_t>(left) * v); break;
    // A zero divisor is replaced by 1, here and for the remainder.
    case 4: result = DivideValues(left, v == 0 ? 1 : v); break;
    case 5: result = RemainderValues(left, v == 0 ? 1 : v); break;
    case 6: result = std::max(left, v); break;
    case 7: result = std::min(left, v); break;
    // Uses only the new value; the old one is ignored.
    case 8: result = AbsoluteValue(v); break;
    default: return true;
  }
  // Applied last, so it limits the combined result and not the value read.
  if ((option & kClampSmall) != 0) result = ClampSmall(result);
  SetIntForRunner(target, result);
  return true;
}
