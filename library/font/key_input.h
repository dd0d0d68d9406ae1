// Key-input handles: one-line or multi-line text fields the game fills by typing. The active
// handle is edited once per frame with the units of the input-character buffer and drawn with
// the font functions: text, cursor, selection, and the input method's composition and candidates.
#pragma once

#include <cstdint>

#include "platform/win32/windows_types.h"

namespace ZeRad {

inline constexpr int kKeyInputHandleMax = 256;
// The largest maximum a handle takes; its text block is (maximum + 1) x 4 bytes.
inline constexpr int kKeyInputMaximumLimit = 1 << 20;

struct KEYINPUT_HANDLE_DATA {
  int32_t inUse;
  int32_t check;
  int32_t ended;
  int32_t cancelled;
  int32_t length;
  int32_t maximum;
  int32_t selectStart;  // -1 when nothing is selected
  int32_t selectEnd;
  int32_t drawStart;
  int32_t cursor;
  char16_t* text;  // (maximum + 1) units, then the work buffer of the same size
  int32_t workSize;
  int32_t cancelAllowed;
  int32_t singleByteOnly;
  int32_t numbersOnly;
  int32_t doubleByteOnly;
  int32_t newLinesAllowed;
  int32_t ownArea;
  RECT area;
};

int MakeKeyInputHandle(int maximum, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                       int newLinesAllowed);
int SetActiveKeyInputHandle(int handle);
int GetKeyInputState(int handle);
// The text in the library's narrow char code, cut to the caller's buffer (always terminated).
int GetKeyInputText(char* buffer, int bufferBytes, int handle);
int SetKeyInputText(const char* text, int handle);
int SetKeyInputTextW(const char16_t* text, int handle);
int DeleteKeyInputHandle(int handle);
int KeyInput_DeleteAll();
int SetKeyInputColors(uint64_t c1, uint64_t c2, uint64_t c3, uint64_t c4, uint64_t c5, uint64_t c6, uint64_t c7,
                      uint64_t c8, uint64_t c9, uint64_t c10, uint64_t c11, uint64_t c12, uint64_t c13, uint64_t c14,
                      uint64_t c15, uint64_t c16, uint64_t c17);
int DrawKeyInputText(int x, int y, int handle, int drawCandidates);
int KeyInput_DrawCore(int x, int y, int scale, double scaleX, double scaleY, int handle, int drawCandidates);
int KeyInput_ProcessFrame();
// For tests and the window: the record of a live handle, the active handle, the colour slots.
KEYINPUT_HANDLE_DATA* KeyInput_GetRecord(int handle);
int KeyInput_GetActive();
uint32_t KeyInput_GetColor(int slot);
void KeyInput_ResetModule();
// Deletes the selected text of a record (the text the input method takes for reconversion).
void KeyInput_DeleteSelection(KEYINPUT_HANDLE_DATA* record);
void KeyInput_RestartBlink();

}  // namespace ZeRad
