// Programs the player starts and does not wait for: the desktop's opener for a saved log or a
// web address.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starts a program (looked up on PATH) with the arguments as they stand: no shell reads them.
// Its exit is collected aside, so a finished child never lingers as a zombie. Returns the
// child's process id, or -1 when it could not be started.
pid_t StartDetachedProgram(const std::vector<std::string>& arguments);

// Opens a file or a web address with the desktop's program for it; false when the opener could
// not be started.
bool OpenWithDesktop(const std::string& target);
