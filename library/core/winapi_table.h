// The run-time table of Windows functions: nineteen system modules loaded by name and 361
// functions looked up in them, once, into one process-wide table, WinApiTable. Every library
// function that calls Windows runs WinApi_EnsureLoaded() first and then calls through the
// table's slots; a slot is null while its module is not loaded or when the module does not
// provide the function, and callers of optional functions test their slot. The load also
// decides once whether the wide ("W") forms of Windows functions work (WideWorks), which the
// wrappers of winapi_wrappers.h read.
//
// The table is written as lists of slots, one list per module in load order. A slot is typed
// (TYPED: the exact type of the function the platform stand-in declares) or, while no stand-in
// declares that function yet, untyped (UNTYPED: a FARPROC the caller would have to cast). A
// stand-in that comes to implement a function declares it in its platform/win32 header, exports
// it from its module (platform/win32/module_registry.h) and turns its entry below to TYPED.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/media/mfplat.h"
#include "platform/win32/win32_api.h"

// clang-format off

// 1. "ws2_32.dll" (untyped: its stand-in's functions carry other names, POSIX holding these;
// platform/win32/winsock.h gives their types)
#define WINAPI_SLOTS_WS2_32(TYPED, UNTYPED) \
  UNTYPED(WSAGetLastError) UNTYPED(WSAStartup) UNTYPED(WSACleanup) UNTYPED(WSAAsyncSelect) \
  UNTYPED(getaddrinfo) UNTYPED(freeaddrinfo) UNTYPED(gethostbyaddr) UNTYPED(gethostbyname) \
  UNTYPED(gethostname) UNTYPED(ntohs) UNTYPED(htons) UNTYPED(connect) UNTYPED(socket) UNTYPED(send) \
  UNTYPED(sendto) UNTYPED(recvfrom) UNTYPED(accept) UNTYPED(closesocket) UNTYPED(shutdown) UNTYPED(listen) \
  UNTYPED(bind) UNTYPED(inet_addr) UNTYPED(recv) UNTYPED(setsockopt)

// 2. "Imm32.dll"
#define WINAPI_SLOTS_IMM32(TYPED, UNTYPED) \
  TYPED(ImmAssociateContext) TYPED(ImmGetContext) TYPED(ImmReleaseContext) TYPED(ImmGetOpenStatus) \
  UNTYPED(ImmGetConversionStatus) TYPED(ImmNotifyIME) TYPED(ImmSetOpenStatus) \
  TYPED(ImmGetCandidateListW) UNTYPED(ImmGetCandidateListCountW) TYPED(ImmGetCompositionStringW) \
  TYPED(ImmSetCompositionStringW)

// 3. "winmm.dll"
#define WINAPI_SLOTS_WINMM(TYPED, UNTYPED) \
  UNTYPED(timeSetEvent) UNTYPED(timeKillEvent) TYPED(timeBeginPeriod) TYPED(timeEndPeriod) \
  TYPED(timeGetTime) TYPED(timeGetDevCaps) TYPED(joyGetPosEx) TYPED(joyGetDevCapsW) \
  UNTYPED(mciSendCommandW) UNTYPED(waveOutOpen) UNTYPED(waveOutClose) UNTYPED(waveOutPrepareHeader) \
  UNTYPED(waveOutUnprepareHeader) UNTYPED(waveOutWrite) UNTYPED(waveOutReset)

// 4. "kernel32.dll"
#define WINAPI_SLOTS_KERNEL32(TYPED, UNTYPED) \
  TYPED(GetModuleHandleA) TYPED(GetModuleHandleW) TYPED(VerifyVersionInfoA) TYPED(VerifyVersionInfoW) \
  TYPED(VerSetConditionMask) TYPED(CreateEventA) TYPED(SetEvent) TYPED(ResetEvent) TYPED(CreateThread) \
  TYPED(SetThreadPriority) TYPED(GetThreadPriority) TYPED(ExitThread) TYPED(GetExitCodeThread) \
  TYPED(GetCurrentThread) TYPED(GetCurrentThreadId) TYPED(SuspendThread) TYPED(ResumeThread) \
  TYPED(WaitForSingleObject) TYPED(WaitForMultipleObjects) TYPED(GetProcessHeap) TYPED(HeapAlloc) \
  TYPED(HeapFree) TYPED(VirtualAlloc) TYPED(VirtualFree) TYPED(VirtualQuery) TYPED(GlobalAlloc) \
  TYPED(GlobalFree) TYPED(GlobalLock) TYPED(GlobalUnlock) TYPED(GlobalSize) TYPED(CreateSemaphoreA) \
  TYPED(ReleaseSemaphore) TYPED(GetVersionExA) TYPED(GetVersionExW) TYPED(GetSystemInfo) TYPED(lstrlenA) \
  TYPED(lstrlenW) TYPED(lstrcmpA) TYPED(lstrcmpW) TYPED(lstrcpyA) TYPED(lstrcpyW) \
  TYPED(lstrcpynA) TYPED(lstrcpynW) TYPED(GetTickCount) TYPED(QueryPerformanceCounter) \
  TYPED(QueryPerformanceFrequency) TYPED(CloseHandle) TYPED(GetTempPathA) TYPED(GetTempPathW) \
  TYPED(GetTempFileNameA) TYPED(GetTempFileNameW) TYPED(CreateFileA) TYPED(CreateFileW) \
  TYPED(DeleteFileA) TYPED(DeleteFileW) TYPED(GetFileSize) TYPED(WriteFile) TYPED(ReadFile) \
  TYPED(SetFilePointer) TYPED(FindFirstFileA) TYPED(FindFirstFileW) TYPED(FindNextFileA) \
  TYPED(FindNextFileW) TYPED(FindClose) TYPED(SetCurrentDirectoryA) TYPED(SetCurrentDirectoryW) \
  TYPED(GetCurrentDirectoryA) TYPED(GetCurrentDirectoryW) TYPED(Sleep) TYPED(InitializeCriticalSection) \
  TYPED(DeleteCriticalSection) TYPED(EnterCriticalSection) TYPED(LeaveCriticalSection) TYPED(ExitProcess) \
  TYPED(LoadResource) TYPED(FindResourceA) TYPED(FindResourceW) TYPED(LockResource) \
  TYPED(SizeofResource) TYPED(GetOEMCP) TYPED(OutputDebugStringA) TYPED(OutputDebugStringW) \
  TYPED(GlobalMemoryStatus) TYPED(MulDiv) TYPED(GetLocalTime) TYPED(GetSystemPowerStatus) \
  TYPED(FileTimeToLocalFileTime) TYPED(FileTimeToSystemTime) TYPED(GetLastError) \
  TYPED(MultiByteToWideChar)

// 5. "ole32.dll"
#define WINAPI_SLOTS_OLE32(TYPED, UNTYPED) \
  UNTYPED(CoCreateInstance) UNTYPED(CoTaskMemAlloc) UNTYPED(CoTaskMemFree) UNTYPED(CoInitializeEx) \
  UNTYPED(CoFreeUnusedLibraries) UNTYPED(CoUninitialize) UNTYPED(CLSIDFromString)

// 6. "oleaut32.dll"
#define WINAPI_SLOTS_OLEAUT32(TYPED, UNTYPED) \
  UNTYPED(SysAllocString) UNTYPED(SysFreeString) UNTYPED(VariantClear) UNTYPED(VariantInit)

// 7. "comctl32.dll"
#define WINAPI_SLOTS_COMCTL32(TYPED, UNTYPED) \
  TYPED(InitCommonControls)

// 8. "Ole32.dll"
#define WINAPI_SLOTS_OLE32_SECOND(TYPED, UNTYPED) \
  UNTYPED(CoSetProxyBlanket) UNTYPED(PropVariantClear)

// 9. "User32.dll"
#define WINAPI_SLOTS_USER32(TYPED, UNTYPED) \
  TYPED(WINNLSEnableIME) TYPED(UpdateLayeredWindow) UNTYPED(CreateWindowExA) TYPED(CreateWindowExW) \
  TYPED(DestroyWindow) TYPED(IsWindow) TYPED(ShowWindow) TYPED(UpdateWindow) \
  TYPED(BringWindowToTop) TYPED(SetForegroundWindow) TYPED(GetWindowThreadProcessId) \
  TYPED(SetActiveWindow) TYPED(GetForegroundWindow) TYPED(GetDesktopWindow) UNTYPED(FindWindowA) \
  TYPED(FindWindowW) TYPED(MoveWindow) TYPED(SetWindowPos) TYPED(GetClientRect) \
  TYPED(AdjustWindowRectEx) TYPED(GetWindowRect) UNTYPED(SetWindowLongA) TYPED(SetWindowLongW) \
  UNTYPED(SetWindowLongPtrA) TYPED(SetWindowLongPtrW) UNTYPED(GetWindowLongA) TYPED(GetWindowLongW) \
  UNTYPED(GetWindowLongPtrA) TYPED(GetWindowLongPtrW) UNTYPED(SetWindowTextA) TYPED(SetWindowTextW) \
  TYPED(ClientToScreen) UNTYPED(EnumDisplayDevicesA) UNTYPED(EnumDisplayDevicesW) \
  UNTYPED(ShutdownBlockReasonCreate) UNTYPED(ShutdownBlockReasonDestroy) TYPED(SetTimer) \
  UNTYPED(PostThreadMessageA) TYPED(PostThreadMessageW) UNTYPED(PeekMessageA) TYPED(PeekMessageW) \
  UNTYPED(GetMessageA) TYPED(GetMessageW) UNTYPED(SendMessageA) TYPED(SendMessageW) \
  UNTYPED(PostMessageA) TYPED(PostMessageW) TYPED(PostQuitMessage) UNTYPED(DefWindowProcA) \
  TYPED(DefWindowProcW) UNTYPED(TranslateAcceleratorA) UNTYPED(TranslateAcceleratorW) \
  TYPED(TranslateMessage) UNTYPED(DispatchMessageA) TYPED(DispatchMessageW) \
  UNTYPED(MsgWaitForMultipleObjects) UNTYPED(GetQueueStatus) UNTYPED(RegisterWindowMessageA) \
  UNTYPED(RegisterWindowMessageW) UNTYPED(RegisterClassA) UNTYPED(RegisterClassW) UNTYPED(RegisterClassExA) \
  TYPED(RegisterClassExW) UNTYPED(UnregisterClassA) TYPED(UnregisterClassW) UNTYPED(SetClassLongA) \
  TYPED(SetClassLongW) UNTYPED(SetClassLongPtrA) TYPED(SetClassLongPtrW) TYPED(GetDC) \
  TYPED(ReleaseDC) TYPED(BeginPaint) TYPED(EndPaint) TYPED(MessageBoxA) TYPED(MessageBoxW) \
  TYPED(GetSystemMetrics) TYPED(ChangeDisplaySettingsA) UNTYPED(ChangeDisplaySettingsW) \
  TYPED(ShowCursor) TYPED(SetCursorPos) TYPED(GetCursorPos) TYPED(SetCursor) UNTYPED(LoadCursorA) \
  TYPED(LoadCursorW) UNTYPED(LoadIconA) TYPED(LoadIconW) TYPED(ClipCursor) UNTYPED(LoadMenuA) \
  UNTYPED(LoadMenuW) TYPED(CreateMenu) UNTYPED(DeleteMenu) TYPED(DestroyMenu) UNTYPED(EnableMenuItem) \
  UNTYPED(GetSubMenu) UNTYPED(SetMenuItemInfoA) UNTYPED(SetMenuItemInfoW) UNTYPED(GetMenuItemInfoA) \
  TYPED(GetMenuItemInfoW) TYPED(SetMenu) TYPED(DrawMenuBar) TYPED(GetMenuItemCount) \
  UNTYPED(InsertMenuItemA) TYPED(InsertMenuItemW) TYPED(SetWindowRgn) TYPED(FillRect) \
  UNTYPED(SystemParametersInfoA) TYPED(SystemParametersInfoW) TYPED(AttachThreadInput) \
  UNTYPED(UnhookWindowsHookEx) TYPED(GetKeyboardState) TYPED(KillTimer) UNTYPED(EnumDisplaySettingsA) \
  UNTYPED(EnumDisplaySettingsW) TYPED(EnumDisplayMonitors) UNTYPED(IsDialogMessageA) \
  TYPED(IsDialogMessageW) TYPED(OpenClipboard) TYPED(CloseClipboard) TYPED(EmptyClipboard) \
  TYPED(SetClipboardData) TYPED(GetClipboardData) TYPED(IsClipboardFormatAvailable) \
  UNTYPED(CreateAcceleratorTableA) UNTYPED(CreateAcceleratorTableW) UNTYPED(DestroyAcceleratorTable) \
  UNTYPED(CopyAcceleratorTableA) UNTYPED(CopyAcceleratorTableW) UNTYPED(GetMonitorInfoA) \
  TYPED(GetMonitorInfoW) UNTYPED(CharLowerBuffA) UNTYPED(CharLowerBuffW) UNTYPED(GetRawInputDeviceList) \
  UNTYPED(GetRawInputDeviceInfoA) TYPED(CloseTouchInputHandle) TYPED(GetTouchInputInfo) \
  UNTYPED(IsTouchWindow) TYPED(RegisterTouchWindow) TYPED(UnregisterTouchWindow)

// 10. "gdi32.dll"
#define WINAPI_SLOTS_GDI32(TYPED, UNTYPED) \
  UNTYPED(AddFontMemResourceEx) UNTYPED(RemoveFontMemResourceEx) TYPED(GetFontUnicodeRanges) \
  TYPED(GetDeviceCaps) UNTYPED(EnumFontFamiliesExA) TYPED(EnumFontFamiliesExW) UNTYPED(CreateFontA) \
  TYPED(CreateFontW) UNTYPED(GetTextMetricsA) TYPED(GetTextMetricsW) UNTYPED(GetTextExtentPoint32A) \
  TYPED(GetTextExtentPoint32W) UNTYPED(GetCharacterPlacementA) TYPED(GetCharacterPlacementW) \
  UNTYPED(GetGlyphOutlineA) TYPED(GetGlyphOutlineW) UNTYPED(TextOutA) TYPED(TextOutW) \
  TYPED(SetTextColor) TYPED(SetBkColor) TYPED(SetBkMode) TYPED(CreateCompatibleDC) \
  UNTYPED(CreateDCA) UNTYPED(CreateDCW) TYPED(GetObjectA) TYPED(GetObjectW) TYPED(GetStockObject) \
  TYPED(SelectObject) TYPED(DeleteObject) TYPED(DeleteDC) TYPED(CreateSolidBrush) \
  UNTYPED(Rectangle) UNTYPED(BitBlt) TYPED(CreateDIBSection) TYPED(StretchDIBits) \
  TYPED(SetDIBitsToDevice) TYPED(CreateRectRgn) TYPED(CombineRgn) TYPED(GetKerningPairsW)

// 11. "advapi32.dll"
#define WINAPI_SLOTS_ADVAPI32(TYPED, UNTYPED) \
  UNTYPED(RegOpenKeyA) UNTYPED(RegOpenKeyW) UNTYPED(RegEnumKeyA) UNTYPED(RegEnumKeyW) \
  UNTYPED(RegOpenKeyExA) UNTYPED(RegOpenKeyExW) UNTYPED(RegQueryValueExA) UNTYPED(RegQueryValueExW)

// 12. "shell32.dll"
#define WINAPI_SLOTS_SHELL32(TYPED, UNTYPED) \
  UNTYPED(DragQueryFileA) TYPED(DragQueryFileW) TYPED(DragFinish) TYPED(DragAcceptFiles)

// 13. "ntdll.dll"
#define WINAPI_SLOTS_NTDLL(TYPED, UNTYPED) \
  TYPED(RtlGetVersion)

// 14. "Mfplat.dll"
#define WINAPI_SLOTS_MFPLAT(TYPED, UNTYPED) \
  TYPED(MFStartup) TYPED(MFShutdown) TYPED(MFCreateMediaType) \
  TYPED(MFCreateWaveFormatExFromMFMediaType) TYPED(MFCreateAttributes) TYPED(MFCreateAsyncResult) \
  TYPED(MFInvokeCallback)

// 15. "Mfreadwrite.dll"
#define WINAPI_SLOTS_MFREADWRITE(TYPED, UNTYPED) \
  TYPED(MFCreateSourceReaderFromURL) TYPED(MFCreateSourceReaderFromByteStream)

// 16. "Propsys.dll"
#define WINAPI_SLOTS_PROPSYS(TYPED, UNTYPED) \
  UNTYPED(PropVariantToInt64)

// 17. "usp10.dll"
#define WINAPI_SLOTS_USP10(TYPED, UNTYPED) \
  TYPED(ScriptItemize) TYPED(ScriptShape)

// 18. "shcore.dll"
#define WINAPI_SLOTS_SHCORE(TYPED, UNTYPED) \
  UNTYPED(SetProcessDpiAwareness) UNTYPED(GetProcessDpiAwareness) UNTYPED(GetDpiForMonitor)

// 19. "dwmapi.dll"
#define WINAPI_SLOTS_DWMAPI(TYPED, UNTYPED) \
  UNTYPED(DwmEnableComposition) UNTYPED(DwmGetWindowAttribute)

// The modules in load order: MODULE(module-handle field, name given to LoadLibraryA, slot list).
#define WINAPI_MODULES(MODULE) \
  MODULE(Module_ws2_32, "ws2_32.dll", WINAPI_SLOTS_WS2_32) \
  MODULE(Module_Imm32, "Imm32.dll", WINAPI_SLOTS_IMM32) \
  MODULE(Module_winmm, "winmm.dll", WINAPI_SLOTS_WINMM) \
  MODULE(Module_kernel32, "kernel32.dll", WINAPI_SLOTS_KERNEL32) \
  MODULE(Module_ole32, "ole32.dll", WINAPI_SLOTS_OLE32) \
  MODULE(Module_oleaut32, "oleaut32.dll", WINAPI_SLOTS_OLEAUT32) \
  MODULE(Module_comctl32, "comctl32.dll", WINAPI_SLOTS_COMCTL32) \
  MODULE(Module_Ole32_Second, "Ole32.dll", WINAPI_SLOTS_OLE32_SECOND) \
  MODULE(Module_User32, "User32.dll", WINAPI_SLOTS_USER32) \
  MODULE(Module_gdi32, "gdi32.dll", WINAPI_SLOTS_GDI32) \
  MODULE(Module_advapi32, "advapi32.dll", WINAPI_SLOTS_ADVAPI32) \
  MODULE(Module_shell32, "shell32.dll", WINAPI_SLOTS_SHELL32) \
  MODULE(Module_ntdll, "ntdll.dll", WINAPI_SLOTS_NTDLL) \
  MODULE(Module_Mfplat, "Mfplat.dll", WINAPI_SLOTS_MFPLAT) \
  MODULE(Module_Mfreadwrite, "Mfreadwrite.dll", WINAPI_SLOTS_MFREADWRITE) \
  MODULE(Module_Propsys, "Propsys.dll", WINAPI_SLOTS_PROPSYS) \
  MODULE(Module_usp10, "usp10.dll", WINAPI_SLOTS_USP10) \
  MODULE(Module_shcore, "shcore.dll", WINAPI_SLOTS_SHCORE) \
  MODULE(Module_dwmapi, "dwmapi.dll", WINAPI_SLOTS_DWMAPI)
// clang-format on

struct WINAPI_TABLE {
  // 1 once WinApi_LoadAll has filled the table; 0 before and after WinApi_FreeAll. Set only
  // after every slot is written, so a thread that reads 1 sees the whole table.
  std::atomic<std::int32_t> Loaded;
  // 1 when the wide-function test of the last load succeeded; kept by WinApi_FreeAll.
  std::int32_t WideWorks;
#define PLAVO_WINAPI_TYPED_SLOT(name) decltype(&::name) name;
#define PLAVO_WINAPI_UNTYPED_SLOT(name) FARPROC name;
#define PLAVO_WINAPI_MODULE_FIELDS(field, dll, slots) \
  HMODULE field;                                    \
  slots(PLAVO_WINAPI_TYPED_SLOT, PLAVO_WINAPI_UNTYPED_SLOT)
  WINAPI_MODULES(PLAVO_WINAPI_MODULE_FIELDS)
#undef PLAVO_WINAPI_MODULE_FIELDS
#undef PLAVO_WINAPI_UNTYPED_SLOT
#undef PLAVO_WINAPI_TYPED_SLOT
};

namespace ZeRad {

// The process's one table (zero at start: nothing loaded).
extern WINAPI_TABLE WinApiTable;

// Loads the table; returns at once when it is loaded already. Always 0.
int WinApi_LoadAll();
// Gives back every loaded module, in the release order, and empties the table. Always 0.
int WinApi_FreeAll();

// Loads the table and makes the process system-DPI-aware when the system offers it.
void WinApi_EnsureLoadedSlow();
// The step every library function runs before it calls through the table.
inline void WinApi_EnsureLoaded() {
  if (WinApiTable.Loaded.load(std::memory_order_acquire) == 0) WinApi_EnsureLoadedSlow();
}

}  // namespace ZeRad
