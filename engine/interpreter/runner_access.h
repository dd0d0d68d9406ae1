// The debug watch lines that name the running event command. The location text of error
// messages (GetErrorLocationText) is the error box's, which this unit supplies with the chain
// of running events.
#pragma once

#include <string>

#include "engine/core/error_box.h"

// Appends one line to the debug window's log: the head, then the location of the running
// command (map event, common event, line), converted to the game's code page.
void AppendDebugWatchLine(const std::string& head);
