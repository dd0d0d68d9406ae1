// The input method functions of Imm32.dll over SDL's text editing: SDL tells the window the
// text being composed, its cursor and the part being converted; the stand-in keeps it as the
// composition of the process's one input context, and the window procedure reads it back with
// ImmGetCompositionStringW, as a program reads a system input method's composition. SDL gives
// no candidate list: the stand-in keeps one only when the injection of user32_inject.h hands it
// over, and answers ImmGetCandidateListW with it. Nor does SDL ever ask the program for text to
// reconvert, though the stand-in takes such text when a program offers it.
#pragma once

#include <string>
#include <vector>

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
inline constexpr WPARAM IMN_CHANGECANDIDATE = 0x0003;
inline constexpr WPARAM IMN_CLOSECANDIDATE = 0x0004;
inline constexpr WPARAM IMN_OPENCANDIDATE = 0x0005;
inline constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;
inline constexpr WPARAM IMN_SETCANDIDATEPOS = 0x0009;
inline constexpr DWORD NI_SETCANDIDATE_PAGESTART = 0x0016;
inline constexpr DWORD NI_SETCANDIDATE_PAGESIZE = 0x0017;
inline constexpr DWORD IME_CAND_READ = 0x0001;
inline constexpr LONG IMM_ERROR_GENERAL = -2;
inline constexpr DWORD SCS_SETSTR = 0x0009;
inline constexpr DWORD SCS_SETRECONVERTSTRING = 0x00010000;
inline constexpr DWORD SCS_QUERYRECONVERTSTRING = 0x00020000;
inline constexpr WPARAM IMR_RECONVERTSTRING = 0x0004;

// The text offered for reconversion: this header, then the text. Lengths count UTF-16 units,
// offsets bytes from the start of the record.
struct RECONVERTSTRING {
  DWORD dwSize;
  DWORD dwVersion;
  DWORD dwStrLen;
  DWORD dwStrOffset;
  DWORD dwCompStrLen;
  DWORD dwCompStrOffset;
  DWORD dwTargetStrLen;
  DWORD dwTargetStrOffset;
};

// A candidate list: this header, one byte offset per candidate (from the start of the record)
// in place of dwOffset, then the zero-terminated UTF-16 candidates.
struct CANDIDATELIST {
  DWORD dwSize;
  DWORD dwStyle;
  DWORD dwCount;
  DWORD dwSelection;
  DWORD dwPageStart;
  DWORD dwPageSize;
  DWORD dwOffset[1];
};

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
// NI_COMPOSITIONSTR with CPS_CANCEL drops the composition and its candidates;
// NI_SETCANDIDATE_PAGESIZE and NI_SETCANDIDATE_PAGESTART set the page the list reports.
BOOL ImmNotifyIME(HIMC context, DWORD action, DWORD index, DWORD value);
// The candidate list of list index 0 (the only one): bytes written, or needed with a zero
// size; 0 when there is none or the buffer is too small.
DWORD ImmGetCandidateListW(HIMC context, DWORD index, CANDIDATELIST* list, DWORD bufferBytes);
// SCS_SETSTR: the composition becomes the given text (bytes), cursor at its end.
// SCS_QUERYRECONVERTSTRING: the part to reconvert (a RECONVERTSTRING in comp) is kept within
// its text and the target set to it. SCS_SETRECONVERTSTRING: that part becomes the composition,
// all of it being converted, and the input method is open. FALSE for a record that does not
// hold together, or while the input method is detached.
BOOL ImmSetCompositionStringW(HIMC context, DWORD index, LPVOID comp, DWORD compBytes, LPVOID read, DWORD readBytes);

// The text editing of the window: the composition (UTF-16), its cursor and its converted part
// (start and length in units; length 0: none). An empty text ends the composition. False while
// the input method is detached.
bool Win32Imm_SetComposition(const std::u16string& text, int cursor, int convertedStart, int convertedLength);
bool Win32Imm_IsComposing();
// The candidates for the composition and the selected one (clamped into the list); an empty
// list closes it. The page starts over at the selection's page of the last page size. False
// while the input method is detached or nothing is being composed.
bool Win32Imm_SetCandidates(const std::vector<std::u16string>& candidates, int selection);
bool Win32Imm_HasCandidates();
// Committed text: while the input method is attached to the window and open (from the first
// composition on), typed text reaches the window as its result string, as it does from a
// system input method; false otherwise, when the text goes as characters.
bool Win32Imm_SetResult(const std::u16string& text);
