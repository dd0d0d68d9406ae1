// Stand-ins until the library start-up and message pump land: the last-error record that log
// entries with an error code fill, and the pump body that waits run while they sleep.
#pragma once

namespace ZeRad {

// Stores the code and a bounded copy of the text (empty for null); 0.
int SetLastErrorInfo(int code, const char16_t* text);
// Readers of the stored record (stand-in until the library start-up lands).
int GetLastErrorCode();
const char16_t* GetLastErrorText();

// One pass of the message pump body: 0 to go on, -1 when the program should end.
// Stand-in until the library start-up lands: there is no window yet, so it only reports 0.
int Window_ProcessMessages();

}  // namespace ZeRad
