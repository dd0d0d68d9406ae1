// The hooks start as the parts that do nothing, constant-initialized: they hold them from the
// first instruction of the program until the start-up call fills them.
#include "engine/interpreter/top_hooks.h"

constinit SaveFileHooks g_SaveFileHooks;
constinit ProgramExitHook g_ProgramExit = [] {};
