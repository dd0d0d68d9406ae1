// Stand-ins for engine subsystems that the program entry, the main loop and the player input
// call but that are not built yet: the map scene, the interpreter, the text and message
// windows, pictures, saves, sound control, downloads, the error box and the debug window. Each carries only what its callers here
// need; the subsystem that lands replaces its part of this file and of stubs_engine.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/event_command.h"
#include "engine/core/map_data.h"
#include "engine/core/move_route.h"
#include "engine/interpreter/command_runner.h"

// The screen state record lives in engine/picture.
#include "engine/picture/game_screen_state.h"

// Stand-ins for the services the title block, the loop and the exit call; each does nothing
// (or the least that keeps the loop running) until its subsystem lands.
void ResetGameStateObjectsStandIn();         // pictures
// Until the library's input method lands (it is inert; typed text comes from the window's
// character messages): whether a text field may use it.
void SetUseImeFlagStandIn(int flag);
extern int g_UseImeFlagStandIn;

// Stand-in until the text renderer lands: the loading screen's error text (missing images) is
// written to standard error instead of drawn.
void DrawErrorTextStandIn(const std::string& text);
