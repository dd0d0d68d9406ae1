// Stand-ins for engine services that other subsystems provide and that are not built yet: the
// library shut-down, the font calls of the error box and the debug window's log. Each is
// replaced by the real service when it lands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Stand-in until the library core lands: shuts the game library down before an exit.
void TerminateLibraryStandIn();

// Stand-ins until the debug window lands: its log (a text in the game data's code page) with
// the changed flag, whether the window is open, its refresh and the debug keys.
extern std::string DebugLogTextStandIn;
extern bool DebugLogChangedStandIn;
extern bool DebugWindowOpenStandIn;  // false: the window never opens until it lands
bool IsDebugWindowOpenStandIn();
void RefreshDebugWindowStandIn();
void HandleDebugKeysStandIn();


// Stand-ins until the debug tools land, called by the map scene's frame: the function keys
// (only the F12 reset to the title, while Game.ini allows it), the frame-rate counter (frames
// counted in the last second into the screen state's measured rate) and the title-bar update.
void HandleFunctionKeysStandIn();
void CountFrameRateStandIn(int frames);
void DrawDebugOverlayAndTitleStandIn();
