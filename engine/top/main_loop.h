// The main loop: the scene table that hands each turn to the current scene, the title block
// that brings every piece of game state back to a new game, and the order of the exit.
#pragma once

#include "engine/top/map_scene.h"

struct MainScene;
using SceneFunction = void (*)(MainScene&);

struct MainScene {
  MainScene();
  // Entry 0 does nothing; entry 1 runs the map scene.
  SceneFunction sceneTable[2];
  // The map scene with its draw objects and frame pacing.
  MapScene map;
};

// Calls the scene function of the scene number; numbers without a scene function are ignored.
void DispatchScene(MainScene& scene, int sceneNumber);
void RunMapScene(MainScene& scene);

// Releases, while they are alive, the graphs that the pictures, the icons, the message and
// choice windows, the screen captures and the transition rule hold (the windows get theirs
// again at their next reset). Called before every graph is deleted at once: a handle kept
// past that delete may be given to a new graph, which its late release would then delete.
void ReleaseHeldGraphsBeforeDeleteAll();

// The title block; `firstPass` is the pass right after start-up (no fade-in, no database
// reload outside test play).
void RunTitleBlock(bool firstPass);

// The title block, then the loop until the end; 0 when the loop ended.
int RunMainLoop();

// Turns after which a headless run ends, from the environment variable PLAVO_EXIT_AFTER_FRAMES
// (0 when not set): a harness-only way to end a run without input.
long FrameLimitFromEnvironment();
