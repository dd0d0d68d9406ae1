// GameSettings: the basic settings of a game read from "Game.dat" (setting bytes, 16-bit values
// and strings), and its reader.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/data_container.h"

// Indexes of the setting bytes, 16-bit values and strings that other subsystems read.
enum GameSettingByte : int {
  kSettingTileSize = 0,
  kSettingCharacterDirections = 1,
  kSettingMoveDirections = 2,
  kSettingUseMidi = 3,
  kSettingFrameRate = 4,
  kSettingShadows = 5,
  kSettingMidiDevice = 6,
  kSettingWalkPatterns = 7,
  kSettingWholeTileSteps = 8,
  kSettingTallCollision = 9,
  kSettingCodePage = 17,
  kSettingPictureFilter = 18,
  kSettingRunInactive = 19,
  kSettingLanguage = 20,
  kSettingFreeScreenSize = 21,
  // The game's permissions for the debug keys, one byte each (a key works only when its byte is
  // not 0): F4, F5, F8, F11, F12 and screenshots.
  kSettingAllowF4 = 22,
  kSettingAllowF5 = 23,
  kSettingAllowF8 = 24,
  kSettingAllowF11 = 25,
  kSettingAllowF12 = 26,
  kSettingAllowScreenshot = 27,
  kSettingWindowScale = 32,
  kSettingBootFade = 33,
  kSettingLoopPatterns = 34,
};

enum GameSettingValue : int {
  kValueDataVersion = 15,
  kValueScreenWidth = 16,
  kValueScreenHeight = 17,
  kValueEditorVersion = 18,
  kValueBootImageX = 19,
  kValueBootImageY = 20,
};

enum GameSettingString : int {
  kStringTitle = 0,
  kStringGathered = 2,
  kStringFont0 = 3,
  kStringPlayerImage = 7,
  kStringSecondTitle = 8,
  kStringBootImage0 = 9,
  kStringBootImage1 = 10,
  kStringWindowTitle0 = 11,
  kStringWindowTitle1 = 12,
};

// The version of the editor data this player knows ("3.17").
constexpr int kPlayerDataVersion = 317;

class GameSettings {
 public:
  GameSettings() { SetDefaultGameSettings(); }
  void SetDefaultGameSettings();

  std::vector<int8_t> settingBytes;
  std::vector<int16_t> values;
  std::vector<std::string> strings;
  // -1 before any file was read, then 1 when the strings of Game.dat are UTF-8, else 0.
  int32_t utf8Flag = -1;

  int Byte(int index) const { return settingBytes[static_cast<size_t>(index)]; }
  int Value(int index) const { return values[static_cast<size_t>(index)]; }
  int DataVersion() const { return Value(kValueDataVersion); }
};

extern GameSettings g_GameSettings;
int IsGameDataUtf8();

// The data version word of Game.dat, 0 while no Game.dat is loaded.
inline int CurrentDataVersion() {
  return g_GameSettings.values.size() > kValueDataVersion ? g_GameSettings.DataVersion() : 0;
}

// A setting byte of Game.dat, 0 for one an old Game.dat lacks.
inline int SettingByte(int index) {
  const auto& bytes = g_GameSettings.settingBytes;
  return index >= 0 && static_cast<size_t>(index) < bytes.size() ? bytes[static_cast<size_t>(index)] : 0;
}

// A text of Game.dat, empty for one an old Game.dat lacks.
inline const std::string& SettingText(int index) {
  static const std::string empty;
  const auto& strings = g_GameSettings.strings;
  return index >= 0 && static_cast<size_t>(index) < strings.size() ? strings[static_cast<size_t>(index)] : empty;
}

// Parses Game.dat from its bytes into the settings (setting DataCodePageIndex and
// InterfaceLanguage as it goes). Values read before a failure stay in the object.
DataParseResult ParseGameSettings(GameSettings& settings, std::vector<uint8_t> bytes);
inline DataParseResult ParseGameSettings(GameSettings& settings, std::span<const uint8_t> bytes) {
  return ParseGameSettings(settings, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Reads the file; with showMessages a missing file and a newer editor version are shown.
bool LoadGameSettings(GameSettings& settings, const std::string& path, bool showMessages);
// The interface language the settings start a game in: English for a data code page of its
// own (2 and above), otherwise the settings' language byte.
int GameStartLanguage(const GameSettings& settings);
// Tells the player in a message box that the Game.dat at `path` is there but cannot be used.
void ReportUnusableGameSettings(const std::string& path);
