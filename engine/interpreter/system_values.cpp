// The system values (call IDs 9,000,000..) and system strings (9,900,000..): engine settings
// that event commands read and change with the ordinary variable operations. Most are cells
// of the addressed screen state, so they travel with saves; the others read or drive live
// state (the clock, the camera, the random source, the key assignment, the language).
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "engine/core/random_source.h"
#include "engine/core/stubs_engine.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/interpreter/message_format.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/picture/game_screen_state.h"
#include "engine/services/event_location.h"
#include "engine/text/font_table.h"
#include "library/core/window.h"

namespace {

constexpr int kLastValue = 143;
constexpr int kLastSettable = 141;

bool IsSpare(int index) {
  switch (index) {
    case 34: case 38: case 58: case 86: case 92: case 93: case 94: case 99: case 103: case 106:
    case 107: case 109: case 124: case 126: case 128: case 133: case 136: case 140: case 142:
    case 143:
      return true;
    default:
      return false;
  }
}

// Values that only the engine keeps: a command's Set leaves them alone.
bool IsReadOnly(int index) {
  switch (index) {
    case 13: case 24: case 31: case 32: case 35: case 39: case 43: case 44: case 45: case 46:
    case 47: case 51: case 76: case 77: case 78: case 79: case 80: case 81: case 82: case 84:
    case 85: case 108: case 111: case 112: case 113: case 114: case 115: case 116: case 117:
    case 118: case 119:
      return true;
    default:
      return false;
  }
}

int32_t Clamp(int32_t v, int32_t low, int32_t high) { return std::min(std::max(v, low), high); }

int Scale() { return std::max(1, WindowScale); }

// The current time plus the clock offset, broken down as UTC or as local time.
std::tm ClockTime(const std::array<int32_t, 144>& v) {
  const std::time_t now = std::time(nullptr) + v[83];
  std::tm parts{};
  if (v[75] == 1) {
    gmtime_r(&now, &parts);
  } else {
    localtime_r(&now, &parts);
  }
  return parts;
}

// Camera reads on a map of size 0 answer 0 instead of dividing by zero.
int32_t CameraXForGet() {
  const int32_t t = TileSize;
  const int32_t span = g_MapState.GetMapWidth() * t;
  if (span <= 0) return 0;
  int32_t r = (g_MapState.cameraX / 4) % span;
  while (r > (g_MapState.GetMapWidth() - 10) * t) r -= span;
  return r;
}
int32_t CameraYForGet() {
  const int32_t t = TileSize;
  const int32_t span = g_MapState.GetMapHeight() * t;
  if (span <= 0) return 0;
  int32_t r = (g_MapState.cameraY / 4) % span;
  while (static_cast<double>(r) > (g_MapState.GetMapHeight() - 7.5) * t) r -= span;
  return r;
}
void SetCameraX(int32_t value) {
  const int64_t t = TileSize;
  const int64_t w = g_MapState.GetMapWidth();
  int64_t x = 0;
  if (g_MapState.loopX != 0) {
    x = std::max<int64_t>(value, 1 - 10 * t);
    if (x >= (w - 10) * t) x = (w - 10) * t;
  } else {
    x = std::min<int64_t>(std::max<int64_t>(value, 0), (w - 20) * t);
  }
  g_MapState.cameraX = static_cast<int32_t>(std::clamp<int64_t>(4 * x, INT32_MIN, INT32_MAX));
}
void SetCameraY(int32_t value) {
  const int64_t t = TileSize;
  const int64_t h = g_MapState.GetMapHeight();
  int64_t y = 0;
  if (g_MapState.loopY != 0) {
    y = std::max<int64_t>(value, -static_cast<int64_t>(7.5 * t) - 1);
    const int64_t limit = static_cast<int64_t>((h - 7.5) * t + 1.0);
    if (y >= limit) y = limit;
  } else {
    y = std::min<int64_t>(std::max<int64_t>(value, 0), (h - 15) * t + 1);
  }
  g_MapState.cameraY = static_cast<int32_t>(std::clamp<int64_t>(4 * y, INT32_MIN, INT32_MAX));
}

// The language a game's settings choose at start-up: English for the wide code pages, else
// the language byte; 0 Japanese, 1 English.
int StartLanguage() {
  if (g_GameSettings.settingBytes.size() <= kSettingLanguage) return 0;
  if (g_GameSettings.Byte(kSettingCodePage) >= 2) return 1;
  return Clamp(g_GameSettings.Byte(kSettingLanguage), 0, 1);
}

// A graphic file name from a game: internal slash blocks become "/", doubled slashes one.
std::string GraphicFileName(const std::string& text) {
  std::string name = ReplaceAllText(text, std::string("\x01\x02\x01", 3), "/");
  while (name.find("//") != std::string::npos) name = ReplaceAllText(name, "//", "/");
  return name;
}

Game_Character* PartyCharacter(int k) {
  if (k == 0) return &g_Player;
  const size_t follower = static_cast<size_t>(k - 1);
  return follower < g_Player.followers.size() ? &g_Player.followers[follower] : nullptr;
}

}  // namespace

int32_t Game_VariableStore::GetSystemValue(int index) {
  if (index < 0 || index > kLastValue) return -1;
  if (screenState == nullptr) return 0;
  if (IsSpare(index)) return -1;
  Game_ScreenState& s = *screenState;
  auto& v = s.systemValuesStandIn;
  const size_t i = static_cast<size_t>(index);
  switch (index) {
    case 13: return s.mainRunner.IsCommandRunnerActive() ? 1 : 0;
    case 15: return s.keyRepeatDelay;
    case 16: return s.keyRepeatInterval;
    case 21: case 22: case 23: case 120: return g_ScreenState.systemValuesStandIn[i];
    case 30: return std::min(v[i], 1999);
    case 33: return s.frameSkipMode;
    case 35: return g_Player.moving != 0 ? 1 : 0;
    case 36: return s.playerSetting36;
    case 52: case 53: case 54: return GetKeyAssignmentCode(index - 52, true, &s);
    case 55: case 56: case 57: return GetKeyAssignmentCode(index - 55, false, &s);
    case 69: return g_GameRuntime.cursorClipEnable;
    case 70: return g_GameRuntime.cursorLockMode;
    case 71: return g_InputState.mouseX;
    case 72: return g_InputState.mouseY;
    case 74: return s.mouseCursorVisible;
    case 76: {
      const std::time_t now = std::time(nullptr);
      std::tm parts{};
      localtime_r(&now, &parts);
      return parts.tm_isdst > 0 ? 1 : (parts.tm_isdst == 0 ? 0 : -1);
    }
    case 77: return ClockTime(v).tm_year + 1900;
    case 78: return ClockTime(v).tm_mon + 1;
    case 79: return ClockTime(v).tm_mday;
    case 80: return ClockTime(v).tm_hour;
    case 81: return ClockTime(v).tm_min;
    case 82: return ClockTime(v).tm_sec;
    case 84: {
      const int w = ScreenWidth / Scale(), h = ScreenHeight / Scale();
      if (w == 320 && h == 240) return 0;
      if (w == 640 && h == 480) return 1;
      if (w == 800 && h == 600) return 2;
      return -1;
    }
    case 85: return SoftModeFlag != 0 ? 1 : 0;
    case 87: case 88: case 89: case 90: case 91:
      return static_cast<size_t>(index - 87) < s.extraValues.size() ? s.extraValues[i - 87] : -1;
    case 100: return s.bgmVolume;
    case 101: return s.bgsVolume;
    case 102: return s.seVolume;
    case 104: return CameraXForGet();
    case 105: return CameraYForGet();
    case 108: return g_GameRuntime.commandCounter;
    case 110: return static_cast<int32_t>(NextRandom(1, 0));
    case 111: return ZeRad::IsWindowActive() != 0 ? 1 : 0;
    case 112: return TestPlayFlag != 0 ? 1 : 0;
    case 113: case 114: return 0;
    case 115: return kPlayerDataVersion;
    case 116: return ScreenWidth / Scale();
    case 117: return ScreenHeight / Scale();
    case 118: return g_GameSettings.settingBytes.empty() ? 0 : g_GameSettings.Byte(0);
    case 119: return WindowScale;
    case 137: return static_cast<int32_t>((WindowScale + 0.001) * 100);
    case 138: return WindowModeFlag == 0 ? 2 : 0;
    case 141: return InterfaceLanguage;
    default: {
      int32_t field = 0;
      return ReadSystemValueField(s, index, field) ? field : v[i];
    }
  }
}

void Game_VariableStore::SetSystemValue(int index, int32_t value) {
  if (index < 0 || index > kLastSettable || screenState == nullptr) return;
  if (IsSpare(index) || IsReadOnly(index)) return;
  Game_ScreenState& s = *screenState;
  auto& v = s.systemValuesStandIn;
  const size_t i = static_cast<size_t>(index);
  const bool live = this == &g_VariableStore;
  // A value the record keeps in a field of its own goes through the table cell with its clamps
  // below and lands back in the field.
  int32_t field = 0;
  const bool hasField = ReadSystemValueField(s, index, field);
  if (hasField) v[i] = field;
  struct StoreInField {
    Game_ScreenState& s;
    int index;
    const int32_t& cell;
    bool active;
    ~StoreInField() {
      if (active) WriteSystemValueField(s, index, cell);
    }
  } storeInField{s, index, v[i], hasField};
  switch (index) {
    case 1: v[i] = value == -1 ? TileSize / 2 : value; return;
    case 2: v[i] = value == -1 ? static_cast<int32_t>(TileSize * 9.5) : value; return;
    case 3: v[i] = value == -1 ? TileSize * 10 : value; return;
    case 4: v[i] = value == -1 ? 170 / Scale() : value; return;
    case 5: case 6: case 37: case 40: case 41: v[i] = static_cast<int16_t>(value); return;
    case 14: v[i] = static_cast<int8_t>(value); return;
    case 15: s.keyRepeatDelay = std::max(value, 1); return;
    case 16: s.keyRepeatInterval = std::max(value, 1); return;
    case 21: g_ScreenState.systemValuesStandIn[i] = value; return;
    case 22: g_ScreenState.systemValuesStandIn[i] = Clamp(value, 0, 3); return;
    case 23: g_ScreenState.systemValuesStandIn[i] = std::max(value, 0); return;
    case 26: case 27:
      if (CurrentDataVersion() >= 230) v[i] = value;
      return;
    case 33:
      s.frameSkipMode = value;
      SetFrameSkipMode(value);
      return;
    case 36: s.playerSetting36 = static_cast<int16_t>(value); return;
    case 42: v[i] = Clamp(value, 0, 3); return;
    case 48:
      if (value == -1) AbortDownloadStandIn();
      return;
    case 52: case 53: case 54: SetKeyAssignment(value, index - 52, true, &s); return;
    case 55: case 56: case 57: SetKeyAssignment(value, index - 55, false, &s); return;
    case 69:
      g_GameRuntime.cursorClipEnable = value;
      UpdateCursorClip(g_GameRuntime, -1);
      g_GameRuntime.titleRefresh = -10;
      return;
    case 70:
      UpdateCursorClip(g_GameRuntime, value);
      g_GameRuntime.titleRefresh = -10;
      return;
    case 71: g_InputState.mouseX = value; return;
    case 72: g_InputState.mouseY = value; return;
    case 74: s.mouseCursorVisible = value != 0 ? 1 : 0; return;
    // The window size and mode wait for the window controls of the game library.
    case 137: case 138: return;
    case 87: case 88: case 89: case 90: case 91:
      if (i - 87 < s.extraValues.size()) s.extraValues[i - 87] = value;
      return;
    case 100: s.bgmVolume = std::max(value, 0); return;
    case 101: s.bgsVolume = std::max(value, 0); return;
    case 102: s.seVolume = value; return;
    case 104:
      if (live) SetCameraX(value);
      return;
    case 105:
      if (live) SetCameraY(value);
      return;
    case 110: NextRandom(2, static_cast<uint32_t>(value)); return;
    case 120: g_ScreenState.systemValuesStandIn[i] = Clamp(value, 0, 2); return;
    case 122: case 123: case 127: case 134: case 135: case 139: v[i] = Clamp(value, 0, 1); return;
    case 125: {
      const int32_t before = v[i];
      v[i] = Clamp(value, 1, 10);
      if (value != before) g_FontTable.ClearFontCache();
      return;
    }
    case 129: case 130: v[i] = Clamp(value, 0, 10000); return;
    case 131: case 132: v[i] = Clamp(value, -99999, 99999); return;
    case 141:
      v[i] = value == -1 ? -1 : Clamp(value, 0, 1);
      InterfaceLanguage = value == -1 ? StartLanguage() : v[i];
      return;
    default: v[i] = value; return;
  }
}

std::string Game_VariableStore::GetSystemString(int index) {
  if (index < 1 || index > 67) return "";
  auto* strings = screenState != nullptr ? &screenState->systemStringsStandIn : nullptr;
  const size_t i = static_cast<size_t>(index);
  switch (index) {
    case 1: case 2: case 3: return GetKeyAssignmentName(index - 1, true);
    case 4: case 5: case 6: return GetKeyAssignmentName(index - 4, false);
    case 10: case 11: case 12: case 13: case 14: case 15: {
      const Game_Character* c = PartyCharacter(index - 10);
      return c != nullptr ? c->graphicName : std::string();
    }
    case 25: return g_GameRuntime.messageText;
    case 33: return screenState != nullptr ? screenState->bgmFileName : std::string();
    case 34: return screenState != nullptr ? screenState->bgsFileName : std::string();
    case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49:
      return g_GameRuntime.choiceTexts[i - 40];
    case 52: return DataFolderPrefix;
    case 54: return g_GameRuntime.lastErrorText;
    case 55: {
      const Game_CommandRunner* running = RunningRunner();
      return running != nullptr ? FormatEventCallChain(running, true) : std::string();
    }
    case 62: case 63: case 64: case 65: case 67:
      return strings != nullptr && !(*strings)[i].empty() ? (*strings)[i] : std::string("<<NotFound>>");
    case 20: case 21: case 26: case 27: case 30: case 31: case 51: case 57: case 60:
      return strings != nullptr ? (*strings)[i] : std::string();
    default: return "";
  }
}

void Game_VariableStore::SetSystemString(int index, const std::string& text) {
  if (index < 10 || index > 67 || screenState == nullptr) return;
  auto& strings = screenState->systemStringsStandIn;
  const size_t i = static_cast<size_t>(index);
  switch (index) {
    case 10: case 11: case 12: case 13: case 14: case 15:
      if (Game_Character* c = PartyCharacter(index - 10)) c->SetCharacterGraphic(GraphicFileName(text));
      return;
    case 60: {
      auto setting = [](size_t k) {
        return k < g_GameSettings.strings.size() ? g_GameSettings.strings[k] : std::string();
      };
      std::string title = ReplaceAllText(text, "<TITLE>", setting(kStringTitle));
      title = ReplaceAllText(title, "<TITLE_PLUS>", setting(kStringSecondTitle));
      title = ReplaceAllText(title, "<SOFT>", SoftModeFlag != 0 ? LocalizeUtf8("【ソフトウェアモード】") : "");
      strings[i] = title;
      g_GameRuntime.titleRefresh = -10;
      return;
    }
    case 20: case 21: case 26: case 27: case 30: case 31: case 51: case 57:
    case 62: case 63: case 64: case 65: case 67:
      strings[i] = text;
      return;
    default: return;
  }
}
