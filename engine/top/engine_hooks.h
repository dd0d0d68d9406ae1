// The engine's start-up call: fills every hook through which a lower floor reaches the units
// above it, and builds the main command runner.
#pragma once

// The error box's (the running command's place, the save files' write-back, the screen mask,
// the game's font size, the function keys), the closing windows' (the runner that waits), the
// pictures' (the live map), the commands' (the save files, the program's exit); then the main
// runner, set up from the common events loaded so far. Every program that runs the engine (the
// player, the tools, the tests, the fuzz targets and the benchmarks) calls it first, before
// anything of the engine runs; until then each hook does nothing.
void RegisterEngineHooks();
