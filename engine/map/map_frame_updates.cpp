// One map frame's updates in the order of the game's data version.
#include "engine/map/map_frame_updates.h"

void RunMapFrameUpdates(int32_t dataVersion, const MapFrameUpdates& u) {
  u.updateMap();
  if (dataVersion > kOldUpdateOrderVersion) {
    u.updatePlayerInput(0, 1);
    u.scrollLayers();
    u.pollDownload();
    u.runMainRunner();
    u.runCommonRunners();
    if (u.stopRequested()) return;
    u.updatePlayerInput(1, 0);
    if (u.transferPending()) u.stepMapChange();
    u.updateWindows();
    u.updatePictures();
    u.updateSoundFades();
    u.stepScreenTransition();
    u.updateScreenTimers();
    return;
  }
  u.runMainRunner();
  u.runCommonRunners();
  if (u.stopRequested()) return;
  u.updatePlayerInput(1, 1);
  if (u.transferPending()) u.stepMapChange();
  u.updateWindows();
  u.updatePictures();
  u.updateSoundFades();
  u.stepScreenTransition();
  u.updateScreenTimers();
  u.scrollLayers();
  u.pollDownload();
}
