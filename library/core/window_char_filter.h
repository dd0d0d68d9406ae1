// Which keys and characters the window hands to the text input: the control characters that
// editing keys stand for, the characters WM_CHAR may push, and the rule that drops a character
// the system delivered twice in a row (held keys on newer systems).
#pragma once

namespace ZeRad {

// The control character a WM_KEYDOWN virtual key stands for (Delete 0x10, arrows 0x1D/0x1C/
// 0x1E/0x1F, Home 0x1A, End 0x19, Page Up 0x17, Page Down 0x15); 0 for other keys.
int Window_KeyControlChar(int virtualKey);

// The character WM_CHAR pushes for ch: LF becomes CR, characters of 0x20 or more pass, and of
// the control characters only 0x01, 0x03, 0x08, 0x09, 0x0D, 0x10, 0x16, 0x18 and 0x1B; -1 for
// a character that is not pushed.
int Window_FilterChar(int ch);

// True when ch repeats the last character within the window: at most 40 ms after it when
// inclusive (key characters), less than 40 ms otherwise (WM_CHAR).
bool Window_IsDoubledChar(int ch, int now, int lastChar, int lastTime, bool inclusive);

}  // namespace ZeRad
