// The debug watch lines that name the running event command. The location text of error
// messages (GetErrorLocationText) is the error box's, which this unit supplies with the chain
// of running events.
#pragma once

#include <string>

#include "engine/core/error_box.h"

// Appends one line to the debug window's log: the head, then the location of the running
// command (map event, common event, line), converted to the game's code page.
void AppendDebugWatchLine(const std::string& head);
// "処理地点:【" with the running map event, common event and line, and for a called event the
// chain of its callers: every floor's error messages name the running command with it, through
// the error box's hook.
std::string RunningCommandLocation();
