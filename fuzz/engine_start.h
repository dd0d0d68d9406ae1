// The engine's start-up call for a fuzz target that runs engine code: libFuzzer calls this once,
// before the first input, as the player's main calls it before anything of the engine runs.
// Included by the target's one source file.
#pragma once

#include "engine/top/engine_hooks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterEngineHooks();
  return 0;
}
