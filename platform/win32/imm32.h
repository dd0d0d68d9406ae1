// The input method functions of Imm32.dll over SDL's text editing: SDL tells the window the
// text being composed, its cursor and the part being converted; the stand-in keeps it as the
// composition of the process's one input context, and the window procedure reads it back with
// ImmGetCompositionStringW, as a program reads a system input method's composition. SDL gives
// no candidate list, so no candidate functions exist here.
#pragma once

#include <string>

#include "platform/win32/windows_types.h"

inline constexpr DWORD GCS_COMPSTR = 0x0008;
inline constexpr DWORD GCS_COMPATTR = 0x0010;
inline constexpr DWORD GCS_COMPCLAUSE = 0x0020;
inline constexpr DWORD GCS_CURSORPOS = 0x0080;
inline constexpr DWORD GCS_RESULTSTR = 0x0800;
inline constexpr BYTE ATTR_INPUT = 0;
inline constexpr BYTE ATTR_TARGET_CONVERTED = 1;
inline constexpr DWORD NI_COMPOSITIONSTR = 0x0015;
inline constexpr DWORD CPS_CANCEL = 0x0004;
inline constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;
inline constexpr LONG IMM_ERROR_GENERAL = -2;

HIMC ImmGetContext(HWND window);
BOOL ImmReleaseContext(HWND window, HIMC context);
// The window's previous context; a null context detaches the input method from the window, and
// text editing then composes nothing.
HIMC ImmAssociateContext(HWND window, HIMC context);
// Bytes written (or needed, with a zero size); GCS_CURSORPOS gives the cursor in units. Each
// committed text is read once: a read of GCS_RESULTSTR into a buffer takes the oldest one.
LONG ImmGetCompositionStringW(HIMC context, DWORD index, LPVOID buffer, DWORD bufferBytes);
BOOL ImmGetOpenStatus(HIMC context);
BOOL ImmSetOpenStatus(HIMC context, BOOL open);
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);

// The text editing of the window: the composition (UTF-16), its cursor and its converted part
// (start and length in units; length 0: none). An empty text ends the composition. False while
// the input method is detached.
bool Win32Imm_SetComposition(const std::u16string& text, int cursor, int convertedStart, int convertedLength);
bool Win32Imm_IsComposing();
// Committed text: while the input method is attached to the window and open (from the first
// composition on), typed text reaches the window as its result string, as it does from a
// system input method; false otherwise, when the text goes as characters.
bool Win32Imm_SetResult(const std::u16string& text);
