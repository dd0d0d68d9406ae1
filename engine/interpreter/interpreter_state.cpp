// The interpreter's state outside the runners.
#include "engine/interpreter/interpreter_state.h"

uint8_t g_StateLoadedFlag = 0;
