// The text that names the running event command in error messages of every engine subsystem:
// "処理地点:【" with the running map event, common event and line, and for a called event the
// chain of its callers.
#pragma once

#include <string>

std::string GetErrorLocationText();

// Appends one line to the debug window's log: the head, then the location of the running
// command (map event, common event, line), converted to the game's code page.
void AppendDebugWatchLine(const std::string& head);
