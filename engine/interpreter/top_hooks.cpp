// The hooks start as the parts that do nothing. They are constant-initialized, so a unit that
// fills one while the program starts is never undone by their own initialization.
#include "engine/interpreter/top_hooks.h"

constinit SaveFileHooks g_SaveFileHooks;
constinit ProgramExitHook g_ProgramExit = [] {};
