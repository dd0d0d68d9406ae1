// The interpreter's state outside the runners.
#include "engine/interpreter/interpreter_state.h"

int32_t g_RunningEventId = -1;
int32_t g_RunningCommonEventId = -1;
int32_t g_RunningLine = -1;
uint8_t g_StateLoadedFlag = 0;
std::map<int32_t, int> g_VariableWatchList;
std::map<int32_t, int> g_PictureWatchList;
