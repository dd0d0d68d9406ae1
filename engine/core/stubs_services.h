// Stand-ins for engine services that other subsystems provide and that are not built yet: the
// library shut-down. Each is replaced by the real service when it lands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Stand-in until the library core lands: shuts the game library down before an exit.
void TerminateLibraryStandIn();
