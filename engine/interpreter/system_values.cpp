// The system values (call IDs 9,000,000..) and system strings (9,900,000..): engine settings
// that event commands read and change with the ordinary variable operations. Most are cells
// of the addressed screen state, so they travel with saves; the others read or drive live
// state (the clock, the camera, the random source, the key assignment, the language). A Set
// stores into the addressed store's own records; what it does beyond them to the running game
// is done only for the running game's store, so a value written into a save stays in the save.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

#include "engine/core/clipboard_text.h"
#include "engine/core/game_runtime.h"
#include "engine/core/game_settings.h"
#include "engine/core/globals.h"
#include "engine/core/message_box.h"
#include "engine/core/player_input.h"
#include "engine/core/random_source.h"
#include "engine/core/text_encoding.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/interpreter_state.h"
#include "engine/core/message_format.h"
#include "engine/interpreter/variable_store.h"
#include "engine/map/game_map_state.h"
#include "engine/map/game_player.h"
#include "engine/core/game_screen_state.h"
#include "engine/interpreter/download_job.h"
#include "engine/interpreter/graphics_reload.h"
#include "engine/interpreter/event_location.h"
#include "engine/map/map_draw_set.h"
#include "engine/map/panorama_fog.h"
#include "engine/services/midi_player.h"
#include "engine/services/sound_control.h"
#include "engine/text/font_table.h"
#include "library/core/input.h"
#include "library/window/window.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graphics_system.h"
#include "platform/win32/user32.h"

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
    case 12: case 13: case 20: case 24: case 31: case 32: case 35: case 39: case 43: case 44: case 45: case 46:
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
std::tm ClockTime() {
  const std::time_t now = std::time(nullptr) + g_GameRuntime.clockOffset;
  std::tm parts{};
  if (g_GameRuntime.clockUtc == 1) {
    gmtime_r(&now, &parts);
  } else {
    localtime_r(&now, &parts);
  }
  return parts;
}

// Camera reads on a map of size 0 answer 0 instead of dividing by zero.
// The camera of the store's map state (a save's store reads the save's).
int32_t CameraXForGet(const Game_MapState& map) {
  const int32_t t = TileSize;
  const int32_t span = map.GetMapWidth() * t;
  if (span <= 0) return 0;
  int32_t r = (map.cameraX / 4) % span;
  while (r > (map.GetMapWidth() - 10) * t) r -= span;
  return r;
}
int32_t CameraYForGet(const Game_MapState& map) {
  const int32_t t = TileSize;
  const int32_t span = map.GetMapHeight() * t;
  if (span <= 0) return 0;
  int32_t r = (map.cameraY / 4) % span;
  while (static_cast<double>(r) > (map.GetMapHeight() - 7.5) * t) r -= span;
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

// The game's own language byte, signed and as it is (0 Japanese, 1 English): the language a
// game gives back to the interface when it stops choosing one. It is byte 20, the byte the
// game data's reader takes the interface language from; byte 21 beside it is the screen-size
// switch (0: the screen is 20 x 15 tiles), whose value would set the language from the screen
// size.
int GameLanguageByte() {
  return g_GameSettings.settingBytes.size() > kSettingLanguage ? g_GameSettings.Byte(kSettingLanguage) : 0;
}

// A graphic file name from a game: internal slash blocks become "/", doubled slashes one.
std::string GraphicFileName(const std::string& text) {
  std::string name = ReplaceAllText(text, std::string("\x01\x02\x01", 3), "/");
  while (name.find("//") != std::string::npos) name = ReplaceAllText(name, "//", "/");
  return name;
}

// The player (0) or follower k of the store's party: a save's store reads its own.
Game_Character* PartyCharacter(const Game_VariableStore& store, int k) {
  Game_Player& player = store.AddressedPlayer();
  if (k == 0) return &player;
  const size_t follower = static_cast<size_t>(k - 1);
  return follower < player.followers.size() ? &player.followers[follower] : nullptr;
}

}  // namespace


namespace {

// ---- sound levels ----

// The fade fields of one track (music or background sound) of the sound control.
struct TrackLevel {
  int& fadeLeft;
  int& fadeLength;
  int& level;
  int& previous;
  int& fadeFrom;
};
TrackLevel BgmLevel(SoundControl& s) {
  return {s.bgmFadeLeft, s.bgmFadeLength, s.currentBgmVolume, s.previousBgmVolume, s.bgmFadeFrom};
}
TrackLevel BgsLevel(SoundControl& s) {
  return {s.bgsFadeLeft, s.bgsFadeLength, s.currentBgsVolume, s.previousBgsVolume, s.bgsFadeFrom};
}

// A new level fades from the level heard now: over `frames` frames of length `length` when no
// fade runs yet, else within the running fade.
void SetTrackLevel(TrackLevel t, int64_t volume, int64_t factor, int frames, int length) {
  if (t.fadeLeft < 0) {
    t.fadeLeft = frames;
    t.fadeLength = length;
  }
  t.previous = t.fadeFrom = t.level;
  t.level = static_cast<int>(volume * factor / 100);
}

// The frequency the handle was loaded with, scaled by the percentage.
void SetTrackFrequency(int handle, int32_t percent) {
  if (handle == 0) return;
  const auto base = g_SoundControl.baseFrequency.find(handle);
  if (base == g_SoundControl.baseFrequency.end() || base->second <= 0) return;
  g_SoundLibrary.SetSoundHandleFrequency(static_cast<int>(static_cast<int64_t>(base->second) * percent / 100), handle);
}

// ---- the window ----

int32_t WindowModeValue() {
  if (WindowModeFlag == 0) return 2;
  return WindowMaximized != 0 ? 1 : 0;
}

// The cursor shows what the running game asked for (the live flag), whichever store a command
// wrote: a flag written into a save file waits there until that save is loaded.
void ApplyLiveCursorFlag() { ZeRad::SetMouseCursorVisible(g_ScreenState.mouseCursorVisible); }

// A change of the flag hides the cursor only while the mouse is over the active window.
void ApplyLiveCursorFlagOverWindow() {
  const bool overActiveWindow = g_InputState.mousePrevY >= 0 && ZeRad::IsWindowActive() != 0;
  ZeRad::SetMouseCursorVisible(overActiveWindow ? g_ScreenState.mouseCursorVisible : 1);
}

// Restore and maximise through the window's system command, as its frame does them, so that
// the window-message hook keeps the maximised flag with the window.
void ShowMainWindow(WPARAM command) {
  HWND window = ZeRad::GetWindowHandle();
  if (window != nullptr) SendMessageW(window, WM_SYSCOMMAND, command, 0);
}

// The library ignores a scale equal to the current one, so a change always goes through a
// neighbouring scale first.
void SetWindowScaleSurely(double scale) {
  ZeRad::SetWindowStyleIndex(7);
  ZeRad::SetWindowScale(scale + 0.01, -1.0);
  ZeRad::SetWindowStyleIndex(7);
  ZeRad::SetWindowScale(scale, -1.0);
}

// The size is held to what a window's client area may take on the desktop: the work area,
// below the caption.
void SetWindowSizePercent(int32_t value) {
  const int fullWidth = GetSystemMetrics(SM_CXFULLSCREEN);
  const int fullHeight = GetSystemMetrics(SM_CYFULLSCREEN);
  int64_t percent = std::max(value, 25);
  if (ScreenHeight > 0 && fullHeight > 0) percent = std::min<int64_t>(percent, int64_t{fullHeight} * 100 / ScreenHeight);
  if (ScreenWidth > 0 && fullWidth > 0) percent = std::min<int64_t>(percent, int64_t{fullWidth} * 100 / ScreenWidth);
  ShowMainWindow(SC_RESTORE);
  SetWindowScaleSurely(static_cast<double>(percent) / 100.0);
}

void SetWindowModeValue(int32_t value) {
  if (value < 0 || value > 2) return;
  const bool fromFullScreen = WindowModeFlag == 0;
  if (value == 2) {
    WindowModeFlag = 0;
    ZeRad::ChangeWindowMode(0);
    ZeRad::SetDrawTarget(-2);
    ReloadAllGraphics();
    ApplyLiveCursorFlag();
    return;
  }
  double scale = ZeRad::GetWindowScale(nullptr, nullptr);
  if (scale <= 0.01 || fromFullScreen || WindowMaximized != 0) scale = 1.0;
  WindowModeFlag = 1;
  ZeRad::ChangeWindowMode(1);
  ZeRad::SetDrawTarget(-2);
  if (value == 1) {
    ZeRad::SetWindowStyleIndex(2);
    ShowMainWindow(SC_MAXIMIZE);
    ApplyLiveCursorFlag();
    if (fromFullScreen) ReloadAllGraphics();
    return;
  }
  ShowMainWindow(SC_RESTORE);
  ApplyLiveCursorFlag();
  if (fromFullScreen) ReloadAllGraphics();
  SetWindowScaleSurely(scale);
  int x = 0, y = 0;
  if (ZeRad::GetWindowTopLeft(&x, &y) == 0 && y < 0) ZeRad::MoveWindowTo(x, 0);
}

// ---- the clipboard (system string 57) ----

// Asked once per run; a refusal lasts for the rest of the run.
ClipboardPermission g_clipboard;
constexpr const char* kAccessDenied = "<<AccessDenied>>";

std::string ReadGameClipboard() {
  if (g_GameIni.clipboardUse < 1) return SystemTextB;
  if (!g_clipboard.asked && TestPlayFlag != 1) {
    g_clipboard.asked = true;
    const int answer = ShowMessageBox(
        LocalizeUtf8("ゲーム側がクリップボード情報を要求しています。\r\n\r\nクリップボード情報を送信しても問題ありませんか？\r\n「いいえ」にするとこのプレイ中はクリップボード情報を渡しません。"),
        LocalizeUtf8("確認"), MB_YESNO);
    if (answer == IDNO) g_clipboard.refused = true;
  }
  if (g_clipboard.refused) return kAccessDenied;
  const std::string now = ConvertWideToUtf8(ReadClipboardText());
  if (now == StartupClipboardText && SystemTextB.empty()) return "<<StartClipBoard>>";
  StartupClipboardText.clear();
  return now;
}

constexpr int kFontSlotCount = 5;
// System strings 62..65 name user font slots 0..3, string 67 slot 4; 66 is none.
// The system-string numbers here are those of the call IDs 9900000 + N that games use, with the
// meaning each number has there. The screen state's own record numbers these fields one lower
// in places (its "systemString25" and "systemString26" are strings 26 and 27, the panorama and
// fog names 30 and 31, the music and sound names 33 and 34, the window title 60) and gives the
// font slot states as 61..66; where the two numberings differ, the call IDs decide, as they are
// what a game's data holds.
int FontSlotOfString(int index) {
  if (index >= 62 && index <= 65) return index - 62;
  return index == 67 ? 4 : -1;
}

}  // namespace

const ClipboardPermission& GameClipboardPermission() { return g_clipboard; }

int32_t Game_VariableStore::GetSystemValue(int index) {
  if (index < 0 || index > kLastValue) return -1;
  if (screenState == nullptr) return 0;
  if (IsSpare(index)) return -1;
  Game_ScreenState& s = *screenState;
  const Game_Runtime& rt = g_GameRuntime;
  switch (index) {
    case 12: return rt.messageShowing;
    // Only the live game has a main runner; a save's own record has none that runs.
    case 13: return IsLiveStore() && g_MainRunner.IsCommandRunnerActive() ? 1 : 0;
    case 15: return s.keyRepeatDelay;
    case 16: return s.keyRepeatInterval;
    case 20: return rt.choiceCursor;
    case 21: return g_ScreenState.rendererSetting21;
    case 22: return g_ScreenState.choiceSetting22;
    case 23: return g_ScreenState.rendererSetting23;
    case 30: return PlayTimeMilliseconds();
    case 33: return s.frameSkipMode;
    case 35: return g_Player.moving != 0 ? 1 : 0;
    case 36: return s.playerSetting36;
    case 43: case 44: case 45: case 46: case 47: case 48: return rt.downloadValues[static_cast<size_t>(index - 43)];
    case 51: return rt.downloadStatus;
    case 52: case 53: case 54: return GetKeyAssignmentCode(index - 52, true, &s);
    case 55: case 56: case 57: return GetKeyAssignmentCode(index - 55, false, &s);
    case 69: return rt.cursorClipEnable;
    case 70: return rt.cursorLockMode;
    case 71: return g_InputState.mouseX;
    case 72: return g_InputState.mouseY;
    case 74: return s.mouseCursorVisible;
    case 75: return rt.clockUtc;
    case 76: {
      const std::time_t now = std::time(nullptr);
      std::tm parts{};
      localtime_r(&now, &parts);
      return parts.tm_isdst > 0 ? 1 : (parts.tm_isdst == 0 ? 0 : -1);
    }
    case 77: return ClockTime().tm_year + 1900;
    case 78: return ClockTime().tm_mon + 1;
    case 79: return ClockTime().tm_mday;
    case 80: return ClockTime().tm_hour;
    case 81: return ClockTime().tm_min;
    case 82: return ClockTime().tm_sec;
    case 83: return rt.clockOffset;
    case 84: {
      const int w = ScreenWidth / Scale(), h = ScreenHeight / Scale();
      if (w == 320 && h == 240) return 0;
      if (w == 640 && h == 480) return 1;
      if (w == 800 && h == 600) return 2;
      return -1;
    }
    // Whatever the player asked for: the library may have had to take the software renderer.
    case 85: return ZeRad::IsHardwareRendering() == 0 ? 1 : 0;
    case 87: case 88: case 89: case 90: case 91: {
      const size_t k = static_cast<size_t>(index - 87);
      return k < s.extraValues.size() ? s.extraValues[k] : -1;
    }
    // A save's store reads the volume its track is played at after its load.
    case 95: return IsLiveStore() ? rt.rawBgmVolume : s.bgmFileVolume;
    case 96: return g_SoundControl.bgmTempo;
    case 97: return IsLiveStore() ? rt.rawBgsVolume : s.bgsFileVolume;
    case 98: return g_SoundControl.bgsTempo;
    case 100: return s.bgmVolume;
    case 101: return s.bgsVolume;
    case 102: return s.seVolume;
    case 104: return CameraXForGet(AddressedMap());
    case 105: return CameraYForGet(AddressedMap());
    case 108: return rt.commandCounter;
    case 110:
      if (!IsLiveStore() && savedRandomState != nullptr) return static_cast<int32_t>(*savedRandomState);
      return static_cast<int32_t>(NextRandom(1, 0));
    case 111: return ZeRad::IsWindowActive() != 0 ? 1 : 0;
    case 112: return TestPlayFlag != 0 ? 1 : 0;
    case 113: case 114: return 0;
    case 115: return kPlayerDataVersion;
    case 116: return ScreenWidth / Scale();
    case 117: return ScreenHeight / Scale();
    case 118: return g_GameSettings.settingBytes.empty() ? 0 : g_GameSettings.Byte(0);
    case 119: return WindowScale;
    case 120: return rt.titleMode;
    // The window's scale now, as 137 and the F4 steps set it.
    case 137: return static_cast<int32_t>((ZeRad::GetWindowScale(nullptr, nullptr) + 0.001) * 100);
    case 138: return WindowModeValue();
    case 141: return InterfaceLanguage;
    default: {
      int32_t field = -1;
      ReadSystemValueField(s, index, field);
      return field;
    }
  }
}

namespace {

// What a Set of a system value does to the running game beyond the store's own records: the
// frame pacing, the download, the layers, the cursor, the mouse, the clock, the sound, the
// random source, the title mode, the fonts, the window and the interface language. Only the
// running game's store reaches it; a save's store keeps the value in its own records (its
// screen state, its random state) and nothing else, so that a value written into a save file
// waits there until the save is loaded. `held` is the store's field before the Set.
void ApplySystemValueToRunningGame(int index, int32_t value, int32_t held) {
  Game_Runtime& rt = g_GameRuntime;
  SoundControl& sound = g_SoundControl;
  switch (index) {
    case 33: SetFrameSkipMode(value); return;
    case 48:
      if (value == -1) AbortDownload();
      return;
    case 61:
      if (g_FogLink != nullptr) g_FogLink->ChangeFog();
      return;
    case 66:
      if (g_PanoramaLink != nullptr) g_PanoramaLink->ChangePanorama();
      return;
    case 69:
      rt.cursorClipEnable = value;
      UpdateCursorClip(rt, -1);
      rt.titleRefresh = -10;
      return;
    case 70:
      UpdateCursorClip(rt, value);
      rt.titleRefresh = -10;
      return;
    case 71: case 72: {
      const bool x = index == 71;
      const int32_t f = Scale();
      ZeRad::SetMousePosition(x ? value * f : g_InputState.mouseX * f, x ? g_InputState.mouseY * f : value * f);
      (x ? g_InputState.mouseX : g_InputState.mouseY) = value;
      (x ? g_InputState.mousePrevX : g_InputState.mousePrevY) = value;
      return;
    }
    case 74: ApplyLiveCursorFlagOverWindow(); return;
    case 75: rt.clockUtc = value; return;
    case 83: rt.clockOffset = value; return;
    // The track's volume goes into the runtime's copy that the master volume is applied to.
    case 95:
      SetTrackLevel(BgmLevel(sound), value, g_ScreenState.bgmVolume, 3, 3);
      rt.rawBgmVolume = value;
      return;
    case 97:
      SetTrackLevel(BgsLevel(sound), value, g_ScreenState.bgsVolume, 3, 3);
      rt.rawBgsVolume = value;
      return;
    // What plays now follows the master volume.
    case 100: SetTrackLevel(BgmLevel(sound), value, rt.rawBgmVolume, 0, 1); return;
    case 101: SetTrackLevel(BgsLevel(sound), value, rt.rawBgsVolume, 0, 1); return;
    case 96:
      sound.bgmTempo = value;
      if (sound.currentBgmIsMidi) {
        GetMidiPlayer().MidiSetMasterTempo(static_cast<float>(value * 0.01));
      } else {
        SetTrackFrequency(sound.currentBgm, value);
      }
      return;
    case 98:
      sound.bgsTempo = value;
      SetTrackFrequency(sound.currentBgs, value);
      return;
    case 104: SetCameraX(value); return;
    case 105: SetCameraY(value); return;
    case 110: NextRandom(2, static_cast<uint32_t>(value)); return;
    case 120: rt.titleMode = Clamp(value, 0, 2); return;
    case 125:
      if (value != held) g_FontTable.ClearFontCache();
      return;
    case 137: SetWindowSizePercent(value); return;
    case 138: SetWindowModeValue(value); return;
    case 141: InterfaceLanguage = value == -1 ? GameLanguageByte() : g_ScreenState.languageOverride; return;
    default: return;
  }
}

}  // namespace

void Game_VariableStore::SetSystemValue(int index, int32_t value) {
  if (index < 0 || index > kLastSettable || screenState == nullptr) return;
  if (IsSpare(index) || IsReadOnly(index)) return;
  // The text renderer's start and size settings and the choice window's blend are the running
  // game's, whatever store is addressed.
  switch (index) {
    case 21: g_ScreenState.rendererSetting21 = value; return;
    case 22: g_ScreenState.choiceSetting22 = Clamp(value, 0, 3); return;
    case 23: g_ScreenState.rendererSetting23 = std::max(value, 0); return;
    default: break;
  }
  Game_ScreenState& s = *screenState;
  int32_t held = 0;
  ReadSystemValueField(s, index, held);
  StoreSystemValue(index, value);
  if (IsLiveStore()) ApplySystemValueToRunningGame(index, value, held);
}

void Game_VariableStore::StoreSystemValue(int index, int32_t value) {
  Game_ScreenState& s = *screenState;
  switch (index) {
    case 1: value = value == -1 ? TileSize / 2 : value; break;
    case 2: value = value == -1 ? static_cast<int32_t>(TileSize * 9.5) : value; break;
    case 3: value = value == -1 ? TileSize * 10 : value; break;
    case 4: value = value == -1 ? 170 / Scale() : value; break;
    case 15: s.keyRepeatDelay = std::max(value, 1); return;
    case 16: s.keyRepeatInterval = std::max(value, 1); return;
    case 26: case 27:
      if (CurrentDataVersion() < 230) return;
      break;
    case 30: s.sysValue30 = value; return;
    // The mode and the share of frames drawn that a load takes from the record.
    case 33: StoreFrameSkipMode(s, value); return;
    case 36: s.playerSetting36 = static_cast<int16_t>(value); return;
    case 42: value = Clamp(value, 0, 3); break;
    case 52: case 53: case 54: SetKeyAssignment(value, index - 52, true, &s); return;
    case 55: case 56: case 57: SetKeyAssignment(value, index - 55, false, &s); return;
    case 61: s.fogSetting61 = value; return;
    case 66: s.panoramaSetting66 = value; return;
    case 74: s.mouseCursorVisible = value != 0 ? 1 : 0; return;
    case 87: case 88: case 89: case 90: case 91: {
      const size_t k = static_cast<size_t>(index - 87);
      if (k < s.extraValues.size()) s.extraValues[k] = value;
      return;
    }
    // The track's own volume, which a load plays the track at.
    case 95: s.bgmFileVolume = value; return;
    case 97: s.bgsFileVolume = value; return;
    case 100: s.bgmVolume = std::max(value, 0); return;
    case 101: s.bgsVolume = std::max(value, 0); return;
    case 102: s.seVolume = value; return;
    // A save keeps its random state beside its store; a load gives it to the random source.
    case 110:
      if (savedRandomState != nullptr) *savedRandomState = static_cast<uint32_t>(value);
      return;
    case 122: case 123: case 127: case 134: case 135: case 139: value = Clamp(value, 0, 1); break;
    case 125: s.rendererSetting125 = Clamp(value, 1, 10); return;
    case 129: case 130: value = Clamp(value, 0, 10000); break;
    case 131: case 132: value = Clamp(value, -99999, 99999); break;
    case 141: s.languageOverride = value == -1 ? -1 : Clamp(value, 0, 1); return;
    // The download, the mouse, the camera, the clock, the cursor clip, the tempos, the title
    // mode and the window are the running game's alone: a save has no record of them.
    case 48: case 69: case 70: case 71: case 72: case 75: case 83: case 96: case 98: case 104: case 105:
    case 120: case 137: case 138:
      return;
    default: break;
  }
  // Plain values: the field's own width keeps what fits (16-bit and 8-bit fields).
  WriteSystemValueField(s, index, value);
}

std::string Game_VariableStore::GetSystemString(int index) {
  if (index < 1 || index > 67) return "";
  const int fontSlot = FontSlotOfString(index);
  if (fontSlot >= 0) {
    if (screenState == nullptr) return "";
    const size_t k = static_cast<size_t>(fontSlot);
    const bool missing = k >= screenState->fontSlotStates.size() || screenState->fontSlotStates[k] == -1 ||
                         k >= screenState->userFontNames.size();
    return missing ? std::string("<<NotFound>>") : screenState->userFontNames[k];
  }
  switch (index) {
    case 1: case 2: case 3: return GetKeyAssignmentName(index - 1, true);
    case 4: case 5: case 6: return GetKeyAssignmentName(index - 4, false);
    case 10: case 11: case 12: case 13: case 14: case 15: {
      const Game_Character* c = PartyCharacter(*this, index - 10);
      return c != nullptr ? c->graphicName : std::string();
    }
    case 20: return g_GameIni.proxyHost;
    case 21: return g_GameIni.proxyPort;
    // The text of the last message command, still there after its window has closed.
    case 25: return g_GameRuntime.lastMessageText;
    case 40: case 41: case 42: case 43: case 44: case 45: case 46: case 47: case 48: case 49:
      return g_GameRuntime.choiceTexts[static_cast<size_t>(index - 40)];
    case 51: return SystemTextA;
    case 52: return DataFolderPrefix;
    case 54: return g_GameRuntime.lastErrorText;
    case 55: {
      const Game_CommandRunner* running = RunningRunner();
      return running != nullptr ? FormatEventCallChain(running, true) : std::string();
    }
    case 57: return ReadGameClipboard();
    default: break;
  }
  if (screenState == nullptr) return "";
  switch (index) {
    case 26: return screenState->systemString25;
    case 27: return screenState->systemString26;
    case 30: return screenState->panoramaFileName;
    case 31: return screenState->fogFileName;
    case 33: return screenState->bgmFileName;
    case 34: return screenState->bgsFileName;
    case 60: return screenState->windowTitle;
    default: return "";
  }
}

namespace {

// What a Set of a system string does to the running game beyond the store's own records: the
// proxy, the two texts of the session and the clipboard, the layers' and the title bar's
// refresh. Only the running game's store reaches it (see ApplySystemValueToRunningGame).
void ApplySystemStringToRunningGame(int index, const std::string& text) {
  switch (index) {
    case 20: g_GameIni.proxyHost = text; return;
    case 21: g_GameIni.proxyPort = text; return;
    case 30: g_GameRuntime.panoramaTextChanged = 1; return;
    case 31: g_GameRuntime.fogTextChanged = 1; return;
    case 51: SystemTextA = text; return;
    case 57:
      SystemTextB = text;
      if (g_GameIni.clipboardUse == 1) PutTextOnClipboard(text);
      return;
    case 60: g_GameRuntime.titleRefresh = -10; return;
    default: return;
  }
}

}  // namespace

void Game_VariableStore::SetSystemString(int index, const std::string& text) {
  if (index < 10 || index > 67 || screenState == nullptr) return;
  Game_ScreenState& s = *screenState;
  const int fontSlot = FontSlotOfString(index);
  if (fontSlot >= 0 && fontSlot < kFontSlotCount) {
    if (IsLiveStore()) {
      g_FontTable.SetUserFont(fontSlot, text);
      return;
    }
    // A save's font slot: its name and state, which a load of the save hands to the font table;
    // the running game's fonts stay as they are.
    const size_t k = static_cast<size_t>(fontSlot);
    if (s.userFontNames.size() < static_cast<size_t>(kFontSlotCount)) s.userFontNames.resize(kFontSlotCount);
    if (s.fontSlotStates.size() < static_cast<size_t>(kFontSlotCount)) s.fontSlotStates.resize(kFontSlotCount);
    s.userFontNames[k] = text;
    s.fontSlotStates[k] = FontTable::UserFontState(text);
    return;
  }
  switch (index) {
    case 10: case 11: case 12: case 13: case 14: case 15:
      if (Game_Character* c = PartyCharacter(*this, index - 10)) c->SetCharacterGraphic(GraphicFileName(text));
      return;
    case 26: s.systemString25 = text; return;
    case 27: s.systemString26 = text; return;
    case 30: s.panoramaFileName = text; break;
    case 31: s.fogFileName = text; break;
    case 60: {
      auto setting = [](size_t k) {
        return k < g_GameSettings.strings.size() ? g_GameSettings.strings[k] : std::string();
      };
      std::string title = ReplaceAllText(text, "<TITLE>", setting(kStringTitle));
      title = ReplaceAllText(title, "<TITLE_PLUS>", setting(kStringSecondTitle));
      title = ReplaceAllText(title, "<SOFT>", SoftModeFlag != 0 ? LocalizeUtf8("【ソフトウェアモード】") : "");
      s.windowTitle = title;
      break;
    }
    default: break;
  }
  if (IsLiveStore()) ApplySystemStringToRunningGame(index, text);
}
