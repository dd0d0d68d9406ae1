// Game_ScreenState: the game-wide presentation and system state a save file carries: the
// draw-frame ratio, the current music, the colour tone and the flash, two sets of full-screen
// filter effects with their work image, the two screen captures, the key assignment, the
// panorama and fog settings and most system values. One live record (g_ScreenState); every
// save snapshot builds its own. Tone, flash, filters and captures are in
// screen_effects.cpp, the save section in screen_state_save.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class SaveDataStream;

// A capture soft image owned by one record. A copy never shares it (the copy starts without
// one, a copy assignment keeps the destination's own), a move hands it over (the moved-from
// record then releases what the destination held), and the destructor releases it: so a
// snapshot copied from the live record can never release the live record's image.
class OwnedSoftImage {
 public:
  OwnedSoftImage() = default;
  OwnedSoftImage(const OwnedSoftImage&) {}
  OwnedSoftImage(OwnedSoftImage&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  OwnedSoftImage& operator=(const OwnedSoftImage&) { return *this; }
  OwnedSoftImage& operator=(OwnedSoftImage&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~OwnedSoftImage() { Release(); }
  OwnedSoftImage& operator=(int32_t handle) {
    if (handle != handle_) Release();
    handle_ = handle;
    return *this;
  }
  operator int32_t() const { return handle_; }
  void Release();

 private:
  int32_t handle_ = -1;
};

struct Game_ScreenState {
  Game_ScreenState();

  // The start values that depend on the screen, the tile size and the player's options.
  void InitScreenState();
  // Releases the two capture soft images (the destructor does it too).
  void DestroyScreenState();
  float GetDrawFrameRatio() const { return drawFrameRatio; }
  void SetDrawFrameRatio(float ratio) { drawFrameRatio = ratio; }

  // ---- tone, flash, filter effects, captures (screen_effects.cpp) ----
  void UpdateScreenStateTimers();
  // additive / reset select the pass; the subtractive pass hands its brightness out.
  void ApplyScreenTone(bool additive, bool reset, std::array<int32_t, 3>* outBrightness = nullptr);
  void DrawScreenFlash();
  void EnsureEffectScreen();
  void SetScreenFilterEffect(int type, int32_t valueA, int32_t valueB, int32_t valueC, int32_t frames);
  void ApplyScreenFilterEffects(int stage);
  // 1 when a capture was taken now.
  int CaptureScreenImage(int kind);

  // ---- save section (screen_state_save.cpp) ----
  bool WriteScreenStateSection(SaveDataStream& save) const;
  // `applyLive` is true only when a save is being loaded into the live game: then the mouse
  // cursor and the interface language follow the save at once. A save read into a snapshot (the
  // save cache, a value read from a slot) must leave the running game's cursor and language.
  bool ReadScreenStateSection(SaveDataStream& save, bool applyLive = true);

  // ---- fields, in the record's order ----
  float drawFrameRatio = 1.0f;
  uint8_t reservedByte1 = 0, reservedByte2 = 0;
  int32_t playSeconds = 0;
  int32_t reservedInt1 = 0;
  // What a game's Set of system value 30 stores; its Get reads the play time's clock instead.
  int32_t sysValue30 = 0;
  int32_t currentBgm = -1, currentBgs = -1;
  int32_t measuredFps = 0;
  int32_t titleBarValue32 = 0;
  int32_t sysValue0 = 0;
  int32_t messagePosX = -1, messagePosY = -1;
  int32_t choicePosX = -1, choicePosY = -1;
  int32_t choiceSetting17 = -1, choiceSetting18 = -1, choiceSetting19 = -1;
  int32_t choiceSetting7 = 0;
  std::array<int16_t, 3> tone{}, toneTarget{}, toneStart{};
  int16_t toneFramesLeft = -1, toneDuration = -1;
  std::array<int16_t, 3> flashColor{};
  int16_t flashFramesLeft = -1, flashDuration = -1;
  int32_t sysValue24 = 0;
  int32_t frameSkipMode = 0;
  int32_t baseFontSize = 22;
  int32_t panoramaSetting66 = -1, panoramaSetting67 = 0, panoramaSetting68 = 0;
  int32_t fogSetting61 = -1, fogSetting62 = 0, fogSetting63 = 0, fogSetting64 = 0, fogSetting65 = 255;
  int16_t playerSetting36 = 0;
  int32_t keyRepeatDelay = 16, keyRepeatInterval = 5;
  int32_t lastSaveSlot = -1;
  uint8_t playerFlag = 0;
  int16_t messageWindowSetting5 = 0, messageWindowSetting6 = 0;
  uint8_t mapVisible = 1;
  int16_t followerSpacing = 2;
  int32_t runnerSetting39 = 0;
  int16_t keyInputBoxSetting40 = 0, keyInputBoxSetting41 = 0;
  int32_t messageSetting9 = 120;
  int32_t stringPictureProgress = 1000000;
  int32_t messageSetting10 = 1;
  uint8_t choiceFade = 1;
  // The scroll lock of the scroll command: while set the camera does not follow the player.
  int32_t pixelMoveFlag = 0;
  int32_t rendererSetting21 = 0;
  int32_t windowsSetting73 = 0;
  int32_t transitionRule = -1, transitionFrames = 20;
  uint8_t transitionFlag = 0;
  std::vector<std::string> eventStrings;
  std::vector<int32_t> extraValues = std::vector<int32_t>(5, -1);
  int32_t choiceSetting22 = 0;
  // The parallax divisors of the panorama and the fog (0 none, else -999..999), set from the
  // System database type 13 entry or the layer's text; building a fog layer clears the fog's.
  int32_t panoramaState = 0, fogState = 0;
  int32_t keyInputSetting59 = 0, keyInputSetting60 = 0;
  std::array<int32_t, 3> keyCode{144, 145, 146};
  std::array<int32_t, 3> padButtonMask{16, 32, 64};
  int32_t mapFrameCounter = 0;
  std::string systemString25, systemString26;
  int32_t bgmVolume = 100, bgsVolume = 100, seVolume = 100;
  std::string bgmFileName, bgsFileName;
  int32_t bgmFileVolume = 0, bgmFileTempo = 0, bgmFileLoop = 0;
  int32_t bgsFileVolume = 0, bgsFileTempo = 0, bgsFileLoop = 0;
  std::string panoramaFileName, fogFileName;
  std::string reservedString1, reservedString2, reservedString3;
  uint8_t mouseCursorVisible = 1;
  uint8_t followersShown = 1;
  int32_t spriteSetting49 = 0;
  int32_t keyInputBoxSetting42 = 1;
  int32_t moveRouteSetting50 = 0;
  int32_t rendererSetting23 = 10;
  int32_t mapDrawSetting121 = 0;
  std::array<std::vector<int32_t>, 4> mapWorkLists;
  int32_t pictureSampling = 0;
  int32_t mapDrawSetting122 = 0;
  int32_t rendererSetting125 = 5;
  int32_t mapSaveSetting127 = 0;
  int32_t zoomSetting129 = 100, zoomSetting130 = 100;
  int32_t cameraSetting131 = 0, cameraSetting132 = 0;
  // Whether the pad's analog stick (134) and its hat (135) give directions (system values 134
  // and 135).
  uint8_t inputFlag134 = 1, inputFlag135 = 1;
  std::array<std::vector<int32_t>, 2> mapWorkLists2;
  int32_t mapDrawSetting139 = 1;
  int32_t effectScreen = -1;
  int32_t effectsActive = 0;
  std::array<int32_t, 2> hsbMode{};
  std::array<int32_t, 3> hsbTarget1{}, hsbStart1{};
  int32_t blurTarget1 = 0, blurStart1 = 0;
  int32_t hsbFramesLeft1 = 0, hsbDuration1 = 0;
  int32_t blurFramesLeft1 = 0, blurDuration1 = 0;
  std::array<int32_t, 3> hsbTarget2{}, hsbStart2{};
  int32_t blurTarget2 = 0, blurStart2 = 0;
  int32_t hsbFramesLeft2 = 0, hsbDuration2 = 0;
  int32_t blurFramesLeft2 = 0, blurDuration2 = 0;
  OwnedSoftImage mapShotImage, screenShotImage;
  int32_t mapShotGraph = -1, screenShotGraph = -1;
  int32_t mapShotRequested = 0, screenShotRequested = 0;
  int32_t screenShotTaken = 0, mapShotTaken = 0;
  int32_t tileMaskUse = 0;
  int32_t choiceOffset26 = -999, choiceOffset27 = -999;
  std::string windowTitle;
  std::vector<std::string> userFontNames = std::vector<std::string>(5);
  std::string defaultFontName;
  std::vector<int32_t> fontSlotStates = std::vector<int32_t>(5, 0);
  int32_t languageOverride = -1;

  // ---- fields the save section does not carry ----
  // The section's layout, shared by every player of the save format, has no place for them, so
  // a loaded game starts them afresh: tiles drawn from pictures are gone until the game sets
  // their lists again.
  // The picture-tile lists of the extended command, indexed by chip number + 1; the sizes
  // (width x 10,000 + height) are filled by the tile drawing when the images load.
  std::vector<std::string> pictureTileNames;
  std::vector<int32_t> pictureTileOffsetsX, pictureTileOffsetsY, pictureTileSizes;
  std::vector<int32_t> pictureTileFrameCounts, pictureTileFrameSpeeds;
};

extern Game_ScreenState g_ScreenState;

// The field behind system value `index`, for the values the record keeps in fields of its own
// (the others live in the engine's live state); false for the others.
bool ReadSystemValueField(const Game_ScreenState& s, int index, int32_t& value);
// Stores the value with the field's width; false when the value has no field.
bool WriteSystemValueField(Game_ScreenState& s, int index, int32_t value);
// The live record's field behind system value `index`, -1 when it has none: what the windows
// and the text renderer read of the values the game sets (the event language writes them
// through the variable store, with their limits).
int32_t ScreenSystemValue(int index);

// The tone and flash commands work on the live record.
void SetScreenTone(int r, int g, int b, int frames);
void StartScreenFlash(int r, int g, int b, int frames);

// The value a timed change shows: target + (start - target) x left / duration, truncating.
inline int32_t TimedValue(int32_t target, int32_t start, int32_t left, int32_t duration) {
  const int64_t d = duration < 1 ? 1 : duration;
  return static_cast<int32_t>(target + (static_cast<int64_t>(start) - target) * left / d);
}

// What one effect set does to the work image this frame: the HSB filter and the Gauss blur.
struct ScreenFilterStep {
  bool hsb = false;
  int32_t mode = 0, hue = 0, saturation = 0, brightness = 0;
  bool blur = false;
  int32_t blurWidth = 8, blurStrength = 0;
};
ScreenFilterStep PlanScreenFilterSet(const Game_ScreenState& state, int set);

// The hue wrapped into -180..180 (mode 0) or 0..360 (mode 1); other modes pass it as it is.
int32_t WrapFilterHue(int mode, int32_t hue);
