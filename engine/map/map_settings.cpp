// The map's music, background sound and panorama from the map settings.
#include "engine/map/map_settings.h"

#include <string>

#include "engine/core/database.h"
#include "engine/core/database_access.h"
#include "engine/core/game_runtime.h"
#include "engine/map/game_map_state.h"
#include "engine/core/game_screen_state.h"
#include "engine/services/sound_control.h"

namespace {

constexpr int kMapSettingsType = 0;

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
  if (g_MapState.panoramaFromFile != 0) {
    // The layer reads the four lines itself at its next draw (file, x speed, y speed, parallax)
    // and takes the number -2 then.
    s.panoramaFileName = g_MapState.panoramaFile;
    for (int32_t v : g_MapState.panoramaValues) s.panoramaFileName += "\n" + std::to_string(v);
    g_GameRuntime.panoramaTextChanged = 1;
  } else {
    s.panoramaSetting66 = g_MapState.panoramaIndex;
  }
}
