// The input-character buffer: one ring of UTF-16 units that the window procedure fills with
// typed characters and the control codes of the editing keys, and that the key-input handles
// drain once per frame; with the input method's state: the composition that the window's
// input method messages report (its text, cursor, attributes and clauses), which the key-input
// handles draw themselves, and the input method's candidate list, kept as a copy in its own
// layout, which the handles draw as their candidate window.
#pragma once

#include <cstdint>

#include "platform/win32/imm32.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

inline constexpr int kInputCharSlots = 1025;

int PushInputChar(char16_t unit);
// Units of the next character (0 empty, 1, or 2 for a surrogate pair) into buffer; with
// consume 0 a peek.
int GetInputCharW(char16_t* buffer, int consume);
int ClearInputCharBuffer();
int InputChar_Initialize();
int InputChar_Terminate();
// 1 when no further unit fits.
int InputChar_IsRingFull();
bool IsInputControlCode(char16_t unit);

LRESULT IME_HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int SetIMEEnable(int flag);
int IME_ApplyEnable(int force);
// Set by the key-input handles: whether the active handle takes more than single bytes.
void IME_SetHandleRequest(int flag);
int IME_IsInUse();
int IME_IsComposing();
// Whether a typed character belongs to an open input method rather than the window.
int IME_IsInputActive();
// The application became active again: an open input method is closed and re-opened with its
// composition on the next frame.
int IME_RequestReopen();
int IME_RunReopen();

// The composition being typed (empty when none) with its cursor in characters, one attribute
// byte per unit (1: the clause being converted) and the clause boundaries in units.
const char16_t* IME_GetComposition(int* cursor, const uint8_t** attributes, int* attributeCount,
                                   const uint32_t** clauses, int* clauseCount);

// The copy of the input method's candidate list (a CANDIDATELIST of `*bytes` bytes), or null
// while there is none.
const CANDIDATELIST* IME_GetCandidateList(int* bytes);

int Str_CountCharsW(const char16_t* text, int units);
int Str_SurrogatePartW(const char16_t* text, int index);

}  // namespace ZeRad
