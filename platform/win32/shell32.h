// The shell32 subset of the Win32 stand-in: file drops. A window that accepts drops receives
// WM_DROPFILES for files dropped on it (SDL drop events), with a drop handle listing the paths.
#pragma once

#include "platform/win32/windows_types.h"

void DragAcceptFiles(HWND window, BOOL accept);
// With index 0xFFFFFFFF the number of files; with a null buffer the length of one name;
// otherwise copies the name (truncated to size - 1 units, terminated) and returns its length.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT size);
void DragFinish(HDROP drop);
