// The map's music, background sound and panorama from the map settings.
#include "engine/map/map_settings.h"

#include <algorithm>
#include <string>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/map/game_map_state.h"
#include "engine/core/game_screen_state.h"
#include "engine/services/sound_control.h"

namespace {

constexpr int kMapSettingsType = 0;
// The value a writer that keeps the layers' upkeep values in the divisor slots leaves there
// after a change.
constexpr int32_t kUpkeepChanged = 999;

}  // namespace

void ApplyMapSettings() {
  const Database& db = g_SystemDatabase;
  const int32_t map = g_MapState.mapId;
  const int items = GetDatabaseItemCount(db, kMapSettingsType);
  if (map < 0 || map >= GetDatabaseEntryCount(db, kMapSettingsType) || items < 3) return;
  Game_Runtime& rt = g_GameRuntime;
  for (int kind : {kSoundBgm, kSoundBgs}) {
    const int32_t index = GetDatabaseInt(db, kMapSettingsType, map, kind + 1);
    int32_t volume = kind == kSoundBgm ? rt.rawBgmVolume : rt.rawBgsVolume;
    if (index == -3) {
      const int fileItem = kind == kSoundBgm ? 5 : 6;
      if (items > fileItem) {
        // The item holds the file name, then volume, tempo and loop on lines of their own.
        const std::string name = GetDatabaseString(db, kMapSettingsType, map, fileItem);
        const int slot = g_SoundControl.PlaySoundByFileName(kind, 5, 0, 100, 100, 0, name);
        // -10: the same file plays on (its volume and tempo were taken over). For a background
        // sound it is also the answer of a file that failed to load while none played: that
        // failure is recorded as none playing, but a background sound that plays on is kept.
        if (slot != -10 || (kind == kSoundBgs && g_ScreenState.currentBgs != -3 && g_SoundControl.currentBgs == 0)) {
          g_SoundControl.PlayDatabaseSound(kind, slot, 5, 0, -1);
        }
        volume = rt.lastFileSoundVolume;
      }
    } else if (index >= -1) {
      g_SoundControl.PlayDatabaseSound(kind, index, 5, 0, -1);
      volume = kind == kSoundBgm ? rt.rawBgmVolume : rt.rawBgsVolume;
    }
    // The screen state keeps the map's volume itself, before the master percentage: a load
    // plays the track again at this volume and applies the master to it then.
    (kind == kSoundBgm ? g_ScreenState.bgmFileVolume : g_ScreenState.bgsFileVolume) = volume;
    const int32_t percent = kind == kSoundBgm ? g_ScreenState.bgmVolume : g_ScreenState.bgsVolume;
    g_SoundControl.StartVolumeChange(kind, volume * percent / 100);
  }
}

void ApplyMapPanorama() {
  Game_ScreenState& s = g_ScreenState;
  switch (g_MapState.panoramaChange) {
    case Game_MapState::PanoramaChange::File:
      // The panorama from a file: number -2 with the file as its text. The file name alone is
      // the text (a layer built for the new map loads it by the number; one kept reads it as a
      // changed text), never the map's four lines, which no file is named. The map's text sets
      // the name and the three values even when it names no file (an empty text clears them):
      // then there is no panorama, and nothing of the map before stays for a script to meet.
      s.panoramaFileName = g_MapState.panoramaFile;
      s.panoramaSetting67 = g_MapState.panoramaValues[0];
      s.panoramaSetting68 = g_MapState.panoramaValues[1];
      s.panoramaState = std::clamp(g_MapState.panoramaValues[2], -999, 999);
      if (g_MapState.panoramaFile.empty()) {
        s.panoramaSetting66 = -1;
        break;
      }
      s.panoramaSetting66 = -2;
      g_GameRuntime.panoramaTextChanged = 1;
      break;
    case Game_MapState::PanoramaChange::Index:
      s.panoramaSetting66 = g_MapState.panoramaIndex;
      break;
    case Game_MapState::PanoramaChange::Unchanged:
      break;
  }
}

void TakeLoadedParallaxDivisors() {
  Game_ScreenState& s = g_ScreenState;
  // The map's own panorama file names its divisor; any other source names none a load could
  // find again (a database panorama reads its divisor item again when it is first drawn). A
  // divisor a game really set to 999 moves its image by a thousandth of the camera's way, as
  // none moves it not at all.
  if (s.panoramaState == kUpkeepChanged) {
    const bool mapsOwn = s.panoramaSetting66 == -2 &&
                         g_MapState.panoramaChange == Game_MapState::PanoramaChange::File &&
                         s.panoramaFileName == g_MapState.panoramaFile;
    s.panoramaState = mapsOwn ? std::clamp(g_MapState.panoramaValues[2], -999, 999) : 0;
  }
  if (s.fogState == kUpkeepChanged) s.fogState = 0;
}
