// MapScene: the map scene, the only playing scene. Its loop keeps control while the scene
// number is 1: each turn paces the frame against the clock, flips the frame drawn in the
// previous turn, reads the input and runs one logical frame (a pending map change, every
// per-frame update in the order of the game's data version) followed, when the frame is to be
// drawn, by the whole draw order of the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/map/map_draw_set.h"
#include "engine/map/map_frame_pacing.h"
#include "engine/map/map_frame_updates.h"

class MapScene {
 public:
  // Builds the draw set; the message and choice windows are the scene windows of engine/text.
  void InitMapScene();
  // Returns when the program is to end, when the scene number is no longer 1, or when a played
  // replay ended.
  void RunMapFrameLoop(FrameClock& clock);
  // One logical frame, then its drawing when the pacing chose to draw it.
  void UpdateMapFrame();
  // Carries out the pending transfer: a new map is set up, the player placed on its target.
  void StepMapChange();

  MapFramePacer pacer;
  std::unique_ptr<MapDrawSet> drawSet;
  // Turns run since the loop began (for the frame limit of headless runs).
  long turns = 0;
  // When above 0, the loop ends the program after this many turns; `beforeLastFlip` is called
  // with the last turn's picture on the draw target.
  long turnLimit = 0;
  std::function<void()> beforeLastFlip;

  // The error box's hook: draws the frame the pacing skipped to catch up when the event
  // commands of the frame after it raise a box. The box waits with its band on the back screen,
  // which held the last frame drawn before the skipped one (a closed choice still open on it);
  // this way the band goes over what the game shows now, as when no frame was skipped.
  static void DrawSkippedFrameUnderABox();

  // The state dump lists every field, private ones too.
  friend struct EngineStateFields;

 private:
  // The frame's updates and its drawing (UpdateMapFrame without the debug window's refresh).
  void RunMapFrame();
  void ResetAfterStateReplaced();
  void DrawFrame();
  // The map, tone, pictures, windows and the screen effects over them.
  void DrawScreenLayers();
  MapFrameUpdates Updates();
  MapFrameUpdates updates_;
  // The last frame was left undrawn by the pacing (not by a frozen screen or a replaced state).
  bool skippedByPacing_ = false;
};

// The interpreter's part of a map frame on its own: the command counter reset and the page
// refresh of the map update, then the main runner and every parallel common-event runner. For
// drivers that run the interpreter without the rest of the frame.
void RunInterpreterFrame();
// Every parallel common-event runner in order, while the scene stays 1.
void RunCommonEventRunners();

// The library's clocks, wait and message pump.
class LibraryFrameClock : public FrameClock {
 public:
  int32_t Milliseconds() override;
  int64_t Microseconds() override;
  void Wait(int32_t milliseconds) override;
  bool Pump() override;
};
