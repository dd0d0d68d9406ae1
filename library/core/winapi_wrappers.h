// Wrappers over the Windows functions that have wide (W) and narrow (A) forms. Library code
// holds its text as wide strings in the wide char code; each wrapper takes the W form's
// parameters and calls the W form through the run-time table when the wide forms work on this
// system (WinApiTable.WideWorks), or else converts its text arguments into the narrow char code,
// calls the A form, and converts text and records that come back into the wide form.
//
// The wrappers do not load the table: their callers have run WinApi_EnsureLoaded already. A
// text argument of the narrow form is converted into a 512-byte buffer on the stack, or into a
// block of the allocator when it may need more; when that block cannot be had the wrapper
// returns its failure value without calling Windows.
//
// Class and resource names that are small integers (atoms and resource numbers rather than
// pointers to text) are passed on as they are.
#pragma once

#include <cstdint>

#include "library/core/async_load.h"
#include "library/core/winapi_table.h"
#include "platform/win32/advapi32.h"
#include "platform/win32/file_api.h"
#include "platform/win32/gdi32_records.h"
#include "platform/win32/user32_records.h"

namespace ZeRad {

// ---- W or A with the arguments unchanged ----
LRESULT WinApi_DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WinApi_DispatchMessage(const MSG* message);
LONG WinApi_GetWindowLong(HWND window, int index);
BOOL WinApi_IsDialogMessage(HWND dialog, MSG* message);
HCURSOR WinApi_LoadCursor(HINSTANCE instance, LPCWSTR name);
HICON WinApi_LoadIcon(HINSTANCE instance, LPCWSTR name);
BOOL WinApi_PeekMessage(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL WinApi_PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WinApi_SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
DWORD WinApi_SetClassLong(HWND window, int index, LONG value);
LONG WinApi_SetWindowLong(HWND window, int index, LONG value);
BOOL WinApi_SystemParametersInfo(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);
int WinApi_TranslateAccelerator(HWND window, HACCEL table, MSG* message);

// ---- wide form only; the narrow form enumerates nothing (-1) and places nothing (0) ----
int WinApi_EnumFontFamiliesEx(HDC dc, LPLOGFONTW font, FONTENUMPROCW callback, LPARAM data, DWORD flags);
DWORD WinApi_GetCharacterPlacement(HDC dc, LPCWSTR text, int count, int maxExtent, LPGCP_RESULTSW results,
                                   DWORD flags);

// ---- text into Windows ----
HDC WinApi_CreateDC(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* mode);
// 0 (not INVALID_HANDLE_VALUE) when the name cannot be converted.
HANDLE WinApi_CreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD creation,
                         DWORD flags, HANDLE templateFile);
HFONT WinApi_CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                        DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                        DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);
HWND WinApi_CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                           int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter);
BOOL WinApi_DeleteFile(LPCWSTR name);
HWND WinApi_FindWindow(LPCWSTR className, LPCWSTR windowName);
HMODULE WinApi_GetModuleHandle(LPCWSTR name);
BOOL WinApi_GetTextExtentPoint32(HDC dc, LPCWSTR text, int count, LPSIZE size);
int WinApi_MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
void WinApi_OutputDebugString(LPCWSTR text);
LONG WinApi_RegOpenKey(HKEY key, LPCWSTR subKey, PHKEY result);
LONG WinApi_RegOpenKeyEx(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
// The value's data comes back as the narrow form returns it.
LONG WinApi_RegQueryValueEx(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                            LPDWORD dataBytes);
BOOL WinApi_SetCurrentDirectory(LPCWSTR path);
BOOL WinApi_SetWindowText(HWND window, LPCWSTR text);
BOOL WinApi_TextOut(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL WinApi_UnregisterClass(LPCWSTR className, HINSTANCE instance);
// Returns the class atom; 0 when a name cannot be converted.
ATOM WinApi_RegisterClassEx(const WNDCLASSEXW* windowClass);
// The narrow form converts the character with CharCode_ConvertChar.
DWORD WinApi_GetGlyphOutline(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics, DWORD bufferBytes,
                             LPVOID buffer, const MAT2* matrix);
BOOL WinApi_VerifyVersionInfo(LPOSVERSIONINFOEXW info, DWORD typeMask, ULONGLONG conditionMask);

// ---- text and records from Windows ----
UINT WinApi_DragQueryFile(HDROP drop, UINT index, LPWSTR buffer, UINT count);
BOOL WinApi_EnumDisplayDevices(LPCWSTR device, DWORD index, PDISPLAY_DEVICEW info, DWORD flags);
BOOL WinApi_EnumDisplaySettings(LPCWSTR device, DWORD modeIndex, DEVMODEW* mode);
DWORD WinApi_GetCurrentDirectory(DWORD bufferLength, LPWSTR buffer);
DWORD WinApi_GetTempPath(DWORD bufferLength, LPWSTR buffer);
UINT WinApi_GetTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
LONG WinApi_RegEnumKey(HKEY key, DWORD index, LPWSTR name, DWORD count);
BOOL WinApi_GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
BOOL WinApi_GetTextMetrics(HDC dc, LPTEXTMETRICW metrics);
// A record whose cbSize is below that of MONITORINFOEXW is filled directly by the narrow form.
BOOL WinApi_GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info);
// 0 (not INVALID_HANDLE_VALUE) when the pattern cannot be converted.
HANDLE WinApi_FindFirstFile(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL WinApi_FindNextFile(HANDLE find, LPWIN32_FIND_DATAW data);
// A null record gives 0 in both forms.
BOOL WinApi_GetVersionEx(LPOSVERSIONINFOW info);

// ---- wide string functions with the library's own fallbacks ----
// The fallback (the library's string functions in the wide char code) runs when the wide forms
// do not work, and also when the system lacks the wide function.
DWORD WinAPI_CharLowerBuffW(LPWSTR text, DWORD length);
int WinApi_lstrcmp(LPCWSTR a, LPCWSTR b);
LPWSTR WinApi_lstrcpy(LPWSTR dst, LPCWSTR src);
LPWSTR WinApi_lstrcpyn(LPWSTR dst, LPCWSTR src, int count);
int WinApi_lstrlen(LPCWSTR text);

// ---- COM object creation from any thread ----
// With async 0, CoCreateInstance on the calling thread. Otherwise (the caller is an
// asynchronous-loading worker) the call runs on the main thread through the request queue; the
// result is its HRESULT, or -1 when the request cannot be queued.
HRESULT WinApi_CoCreateInstance_AnyThread(const GUID& classId, void* outer, DWORD context, const GUID& interfaceId,
                                          void** object, int async);
// The main thread's side of the request.
int WinApi_CoCreateInstance_OnMainThread(MAINTHREAD_REQUEST* request);

// ---- settings for tests ----
// The allocator of the narrow forms' conversion blocks (null: the library's MemAlloc).
using WinApiConversionAllocator = void* (*)(std::uint32_t size, const char* sourceFile, int line);
void WinApi_SetConversionAllocator(WinApiConversionAllocator allocator);

}  // namespace ZeRad
