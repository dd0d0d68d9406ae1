// The functions the user32, gdi32, shell32 and usp10 stand-ins export to the run-time loader.
#include "platform/win32/gdi32.h"
#include "platform/win32/gdi32_font.h"
#include "platform/win32/imm32.h"
#include "platform/win32/usp10.h"
#include "platform/win32/module_registry.h"
#include "platform/win32/shell32.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_records.h"

// Each entry pairs a function's spelling with its address: the macro turns its argument into the
// name string, so GetProcAddress matches exactly the identifier written here. The comparison is
// strcmp, so case counts: "ShowWindow" is found and "showwindow" is not, although module names
// ignore case. The cast to FARPROC drops the signature, and a caller must cast back to the
// function's real type before calling it.
std::span<const Win32Export> Win32Registry_User32Exports() {
  // Names exist only in the forms listed. MessageBox has an A and a W entry, but CreateWindowExW
  // stands alone, so a lookup of CreateWindowExA gives null with ERROR_PROC_NOT_FOUND unless a
  // test overrides it. The order of entries carries no meaning; were a name listed twice, the
  // first entry would win.
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(CharLowerBuffW),
      PLAVO_WIN32_EXPORT(WINNLSEnableIME),    PLAVO_WIN32_EXPORT(CreateWindowExW),
      PLAVO_WIN32_EXPORT(DestroyWindow),      PLAVO_WIN32_EXPORT(IsWindow),
      PLAVO_WIN32_EXPORT(ShowWindow),         PLAVO_WIN32_EXPORT(UpdateWindow),
      PLAVO_WIN32_EXPORT(BringWindowToTop),   PLAVO_WIN32_EXPORT(SetForegroundWindow),
      PLAVO_WIN32_EXPORT(GetWindowThreadProcessId), PLAVO_WIN32_EXPORT(SetActiveWindow),
      PLAVO_WIN32_EXPORT(GetForegroundWindow), PLAVO_WIN32_EXPORT(GetDesktopWindow),
      PLAVO_WIN32_EXPORT(FindWindowW),        PLAVO_WIN32_EXPORT(MoveWindow),
      PLAVO_WIN32_EXPORT(SetWindowPos),       PLAVO_WIN32_EXPORT(GetClientRect),
      PLAVO_WIN32_EXPORT(AdjustWindowRectEx), PLAVO_WIN32_EXPORT(GetWindowRect),
      PLAVO_WIN32_EXPORT(SetWindowLongW),     PLAVO_WIN32_EXPORT(SetWindowLongPtrW),
      PLAVO_WIN32_EXPORT(GetWindowLongW),     PLAVO_WIN32_EXPORT(GetWindowLongPtrW),
      PLAVO_WIN32_EXPORT(SetWindowTextW),     PLAVO_WIN32_EXPORT(ClientToScreen),
      PLAVO_WIN32_EXPORT(PostThreadMessageW), PLAVO_WIN32_EXPORT(PeekMessageW),
      PLAVO_WIN32_EXPORT(GetMessageW),        PLAVO_WIN32_EXPORT(SendMessageW),
      PLAVO_WIN32_EXPORT(PostMessageW),       PLAVO_WIN32_EXPORT(PostQuitMessage),
      PLAVO_WIN32_EXPORT(DefWindowProcW),     PLAVO_WIN32_EXPORT(TranslateMessage),
      PLAVO_WIN32_EXPORT(DispatchMessageW),   PLAVO_WIN32_EXPORT(RegisterClassExW),
      PLAVO_WIN32_EXPORT(UnregisterClassW),   PLAVO_WIN32_EXPORT(SetClassLongW),
      PLAVO_WIN32_EXPORT(SetClassLongPtrW),   PLAVO_WIN32_EXPORT(GetDC),
      PLAVO_WIN32_EXPORT(ReleaseDC),          PLAVO_WIN32_EXPORT(BeginPaint),
      PLAVO_WIN32_EXPORT(EndPaint),           PLAVO_WIN32_EXPORT(MessageBoxA),
      PLAVO_WIN32_EXPORT(MessageBoxW),        PLAVO_WIN32_EXPORT(GetSystemMetrics),
      PLAVO_WIN32_EXPORT(ShowCursor),         PLAVO_WIN32_EXPORT(SetCursorPos),
      PLAVO_WIN32_EXPORT(GetCursorPos),       PLAVO_WIN32_EXPORT(SetCursor),
      PLAVO_WIN32_EXPORT(LoadCursorW),        PLAVO_WIN32_EXPORT(LoadIconW),
      PLAVO_WIN32_EXPORT(ClipCursor),         PLAVO_WIN32_EXPORT(CreateMenu),
      PLAVO_WIN32_EXPORT(DestroyMenu),        PLAVO_WIN32_EXPORT(SetMenu),
      PLAVO_WIN32_EXPORT(DrawMenuBar),        PLAVO_WIN32_EXPORT(GetMenuItemCount),
      PLAVO_WIN32_EXPORT(SetWindowRgn),       PLAVO_WIN32_EXPORT(FillRect),
      PLAVO_WIN32_EXPORT(SystemParametersInfoW), PLAVO_WIN32_EXPORT(AttachThreadInput),
      PLAVO_WIN32_EXPORT(GetKeyboardState),   PLAVO_WIN32_EXPORT(EnumDisplayMonitors),
      PLAVO_WIN32_EXPORT(RegisterTouchWindow), PLAVO_WIN32_EXPORT(UnregisterTouchWindow),
      PLAVO_WIN32_EXPORT(GetTouchInputInfo),  PLAVO_WIN32_EXPORT(CloseTouchInputHandle),
      PLAVO_WIN32_EXPORT(InsertMenuItemW),    PLAVO_WIN32_EXPORT(GetMenuItemInfoW),
      PLAVO_WIN32_EXPORT(IsDialogMessageW),   PLAVO_WIN32_EXPORT(OpenClipboard),
      PLAVO_WIN32_EXPORT(CloseClipboard),     PLAVO_WIN32_EXPORT(EmptyClipboard),
      PLAVO_WIN32_EXPORT(SetClipboardData),   PLAVO_WIN32_EXPORT(GetClipboardData),
      PLAVO_WIN32_EXPORT(IsClipboardFormatAvailable), PLAVO_WIN32_EXPORT(GetMonitorInfoW),
      PLAVO_WIN32_EXPORT(SetTimer),           PLAVO_WIN32_EXPORT(KillTimer),
      PLAVO_WIN32_EXPORT(ChangeDisplaySettingsA), PLAVO_WIN32_EXPORT(UpdateLayeredWindow),
  };
  // The array is static because the span only refers to it, and the registry's module table holds
  // on to that span. The span takes its length from the array, so a new entry needs no count
  // changed.
  return exports;
}

// The macro takes the address of a plain function name, so a function listed here must be declared
// by an included header and must not be overloaded, or the cast could not pick an address.
// GetObjectA and GetObjectW are separate entries because the lookup adds no suffix.
std::span<const Win32Export> Win32Registry_Gdi32Exports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(GetDeviceCaps),   PLAVO_WIN32_EXPORT(GetStockObject),
      PLAVO_WIN32_EXPORT(DeleteObject),    PLAVO_WIN32_EXPORT(CreateSolidBrush),
      PLAVO_WIN32_EXPORT(CreateRectRgn),   PLAVO_WIN32_EXPORT(CombineRgn),
      PLAVO_WIN32_EXPORT(CreateCompatibleDC), PLAVO_WIN32_EXPORT(DeleteDC),
      PLAVO_WIN32_EXPORT(SelectObject),    PLAVO_WIN32_EXPORT(CreateDIBSection),
      PLAVO_WIN32_EXPORT(GetObjectA),      PLAVO_WIN32_EXPORT(GetObjectW),
      PLAVO_WIN32_EXPORT(SetDIBitsToDevice), PLAVO_WIN32_EXPORT(StretchDIBits),
      PLAVO_WIN32_EXPORT(CreateFontW),     PLAVO_WIN32_EXPORT(GetTextMetricsW),
      PLAVO_WIN32_EXPORT(GetGlyphOutlineW), PLAVO_WIN32_EXPORT(GetFontUnicodeRanges),
      PLAVO_WIN32_EXPORT(GetKerningPairsW), PLAVO_WIN32_EXPORT(GetCharacterPlacementW),
      PLAVO_WIN32_EXPORT(EnumFontFamiliesExW), PLAVO_WIN32_EXPORT(GetTextExtentPoint32W),
      PLAVO_WIN32_EXPORT(TextOutW),        PLAVO_WIN32_EXPORT(SetTextColor),
      PLAVO_WIN32_EXPORT(SetBkColor),      PLAVO_WIN32_EXPORT(SetBkMode),
  };
  return exports;
}

// The three functions form one protocol: DragAcceptFiles marks a window as taking drops,
// DragQueryFileW reads the paths behind a drop handle, and DragFinish ends that handle.
std::span<const Win32Export> Win32Registry_Shell32Exports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(DragQueryFileW),
      PLAVO_WIN32_EXPORT(DragFinish),
      PLAVO_WIN32_EXPORT(DragAcceptFiles),
  };
  return exports;
}

// A lookup is confined to the module whose handle is given. WINNLSEnableIME sits in the user32
// list, so asking for it through the imm32 handle fails.
std::span<const Win32Export> Win32Registry_Imm32Exports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(ImmGetContext),       PLAVO_WIN32_EXPORT(ImmReleaseContext),
      PLAVO_WIN32_EXPORT(ImmAssociateContext), PLAVO_WIN32_EXPORT(ImmGetCompositionStringW),
      PLAVO_WIN32_EXPORT(ImmGetOpenStatus),    PLAVO_WIN32_EXPORT(ImmSetOpenStatus),
      PLAVO_WIN32_EXPORT(ImmNotifyIME),        PLAVO_WIN32_EXPORT(ImmSetCompositionStringW),
      PLAVO_WIN32_EXPORT(ImmGetCandidateListW),
  };
  return exports;
}

// With two entries the module loads but gives null for other Uniscribe names, so a caller has to
// check each function pointer and not only the module handle.
std::span<const Win32Export> Win32Registry_Usp10Exports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(ScriptItemize),
      PLAVO_WIN32_EXPORT(ScriptShape),
  };
  return exports;
}
