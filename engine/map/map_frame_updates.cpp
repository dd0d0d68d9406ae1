// One map frame's updates in the order of the game's data version.
#include "engine/map/map_frame_updates.h"

namespace {

// The part both orders share: the interpreter, the rest of the player's input (`inputFlagB`
// its second flag), the map change and the per-frame steps. False when the frame stops after
// the interpreter.
bool RunInterpreterAndSteps(const MapFrameUpdates& u, int inputFlagB) {
  u.runMainRunner();
  u.runCommonRunners();
  if (u.stopRequested()) return false;
  u.updatePlayerInput(1, inputFlagB);
  if (u.transferPending()) u.stepMapChange();
  u.updateWindows();
  u.updatePictures();
  u.updateSoundFades();
  u.stepScreenTransition();
  u.updateScreenTimers();
  return true;
}

}  // namespace

void RunMapFrameUpdates(int32_t dataVersion, const MapFrameUpdates& u) {
  u.updateMap();
  if (dataVersion > kOldUpdateOrderVersion) {
    u.updatePlayerInput(0, 1);
    u.scrollLayers();
    u.pollDownload();
    RunInterpreterAndSteps(u, 0);
    return;
  }
  if (!RunInterpreterAndSteps(u, 1)) return;
  u.scrollLayers();
  u.pollDownload();
}
