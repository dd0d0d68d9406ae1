// A start's claim on its window class, across the processes on one display. FindWindowW sees
// another process's window of a class through a lock that every window of the class holds, so a
// start that only asks it, and makes its window later, leaves a moment in which a second start
// of the same program asks and finds nothing either, and both run. A claim takes that lock at
// once, in one step with finding it free, and holds it beside the windows of the class until
// it is given back.
#pragma once

#include "platform/win32/windows_types.h"

namespace ZeRad {

// 1 when the claim is taken (this process's own claims and windows of the class do not stand
// in its way); 0 when another process holds the class. Headless, always 1: nothing is locked.
int Win32WindowClass_Claim(LPCWSTR className);
// Gives back one claim taken by Win32WindowClass_Claim; the lock goes with the class's last
// claim or window.
void Win32WindowClass_ReleaseClaim(LPCWSTR className);

}  // namespace ZeRad
