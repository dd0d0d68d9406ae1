// The network layer's entry points. Nothing in this program starts the layer, so each returns
// at once: the window procedure, the pump and the end sequence call them all the same.
#pragma once

#include "platform/win32/windows_types.h"

namespace ZeRad {

int Network_OnSocketMessage(HWND window, UINT message, WPARAM socket, LPARAM selectParam);
int AcceptNetWork();
int RecvSocket(int handle);
int SendSocket(int handle);
int Network_ProcessMessages(int releaseLost);
int Network_Terminate();
int Network_Log(const char16_t* format, ...);

}  // namespace ZeRad
