// Construction, start values and teardown of the screen state record.
#include "engine/core/game_screen_state.h"

#include <algorithm>

#include "engine/core/game_settings.h"
#include "engine/core/error_box.h"
#include "engine/core/globals.h"
#include "engine/core/player_input.h"
#include "library/graphics/soft_image_handle.h"

// Gives a screen state record its start values and frees its capture images. The constructor runs
// InitScreenState, which reads the screen size, window scale, tile size, frame skip and data
// version as they are at that moment, so a record built before they are set needs the call again.
// Fields it does not assign keep what they held.
Game_ScreenState g_ScreenState;

void OwnedSoftImage::Release() {
  if (handle_ != -1) ZeRad::ReleaseSoftImage(handle_);
  // Back to -1, so the destructor's call after DestroyScreenState releases nothing twice.
  handle_ = -1;
}

Game_ScreenState::Game_ScreenState() { InitScreenState(); }

void Game_ScreenState::InitScreenState() {
  drawFrameRatio = 1.0f;
  const int factor = std::max(1, WindowScale);
  const int baseWidth = ScreenWidth / factor;
  // The unscaled width decides: 1280 at scale 2 counts as 640 and gives 22.
  baseFontSize = baseWidth >= 800 ? 28 : baseWidth >= 640 ? 22 : 12;
  rendererSetting23 = baseWidth < 640 ? 5 : 10;
  messageWindowSetting5 = static_cast<int16_t>(TileSize * 10);
  // Multiplying before dividing keeps the tenths: tile size 32 gives 1376 / 10 = 137.
  messageWindowSetting6 = static_cast<int16_t>(TileSize * 43 / 10);
  keyInputBoxSetting40 = static_cast<int16_t>(TileSize * 47 / 10);
  keyInputBoxSetting41 = static_cast<int16_t>(TileSize * 125 / 10);
  const int dataVersion = g_GameSettings.values.size() > kValueDataVersion ? g_GameSettings.DataVersion() : 0;
  // Without a version entry the version counts as 0, which gives -999; from 230 on, scale 2 gives
  // 7.
  choiceOffset26 = choiceOffset27 = dataVersion >= 230 ? 14 / factor : -999;
  bgmVolume = bgsVolume = seVolume = 100;
  mapFrameCounter = 0;
  spriteSetting49 = 0;
  pictureSampling = 0;
  rendererSetting125 = 5;
  mapDrawSetting122 = 0;
  zoomSetting129 = zoomSetting130 = 100;
  frameSkipMode = FrameSkip;
  // Applies the player's option to the live record whichever record is being built.
  SetFrameSkipMode(FrameSkip);
  SetScreenFilterEffect(-1, 0, 0, 0, 0);
  hsbMode = {0, 0};
  languageOverride = -1;
  windowTitle.clear();
  userFontNames.assign(5, std::string());
  fontSlotStates.assign(5, 0);
}

void Game_ScreenState::DestroyScreenState() {
  mapShotImage.Release();
  screenShotImage.Release();
}
