// The frame of the game library: start-up in its fixed order, shut-down in another, and the
// message pump the engine calls once per frame. It stands above every area it starts. The three
// public entry points run under the function-call lock (call_lock.h); the unlocked bodies may
// be called by library code that already runs inside them.
#pragma once

#include "library/core/library_state.h"

namespace ZeRad {

int InitializeLibrary();
int TerminateLibrary();
// 0 to go on, -1 when the program should end.
int PumpMessages();
int InitializeLibraryUnlocked();
int TerminateLibraryUnlocked();

// Gives graphics the calls into the areas above it (fonts, models, filters). The start-up does
// it; a program or test that starts graphics alone, without the library, does it first.
void RegisterGraphicsAreaHooks();

}  // namespace ZeRad
