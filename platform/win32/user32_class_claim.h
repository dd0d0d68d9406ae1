// A start's claim on its window class, across the processes on one display. FindWindowW sees
// another process's window of a class through a lock that every window of the class holds, so a
// start that only asks it, and makes its window later, leaves a moment in which a second start
// of the same program asks and finds nothing either, and both run. A claim takes that lock at
// once, in one step with finding it free, and holds it beside the windows of the class until
// it is given back. A class is one display's; a game's folder, which its starts share with a
// display or without one, is claimed beside it.
#pragma once

#include "platform/win32/windows_types.h"

namespace ZeRad {

// 1 when the claim is taken (this process's own claims and windows of the class do not stand
// in its way); 0 when another process holds the class. Headless, always 1: nothing is locked.
int Win32WindowClass_Claim(LPCWSTR className);
// Gives back one claim taken by Win32WindowClass_Claim; the lock goes with the class's last
// claim or window.
void Win32WindowClass_ReleaseClaim(LPCWSTR className);

// A start's claim on a folder (a game's), across every process of the machine, with a display
// or without: the folder itself is locked, whatever path names it. 1 when it is taken, with
// *claim the claim to give back, or when it cannot be had at all (no such folder, a file system
// without locks; *claim is then -1 and nothing is held); 0 when another claim holds it. A
// process holds a folder once: its own second claim is refused like another's.
int Win32Folder_Claim(const char* folder, int* claim);
void Win32Folder_ReleaseClaim(int claim);

}  // namespace ZeRad
