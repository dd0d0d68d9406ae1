// The order of one map frame's updates. Games made with data version 230 or lower run the
// interpreter before the player's input and the panorama scroll last; later versions read the
// player's input first. The steps are passed in, so the frame loop wires the real updates and
// tests record the order.
#pragma once

#include <cstdint>
#include <functional>

struct MapFrameUpdates {
  std::function<void()> updateMap;
  std::function<void(int, int)> updatePlayerInput;  // (flag a, flag b)
  std::function<void()> scrollLayers;
  std::function<void()> pollDownload;
  std::function<void()> runMainRunner;
  std::function<void()> runCommonRunners;
  // True when the frame must stop after the interpreter: a save was loaded or the state was
  // replaced during it, or the scene number is -1.
  std::function<bool()> stopRequested;
  std::function<bool()> transferPending;
  std::function<void()> stepMapChange;
  std::function<void()> updateWindows;  // the choice window, then the message window
  std::function<void()> updatePictures;
  std::function<void()> updateSoundFades;
  std::function<void()> stepScreenTransition;
  std::function<void()> updateScreenTimers;
};

constexpr int32_t kOldUpdateOrderVersion = 230;

void RunMapFrameUpdates(int32_t dataVersion, const MapFrameUpdates& u);
