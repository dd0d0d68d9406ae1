// Stand-ins for services of other subsystems, see stubs_services.h.
#include "engine/core/stubs_services.h"

#include <cstdio>

#include "engine/core/path_utils.h"

void TerminateLibraryStandIn() {}

std::string DebugLogTextStandIn;
bool DebugLogChangedStandIn = false;
bool DebugWindowOpenStandIn = false;
bool IsDebugWindowOpenStandIn() { return DebugWindowOpenStandIn; }
void RefreshDebugWindowStandIn() {}
void HandleDebugKeysStandIn() {}

