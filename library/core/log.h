// The library log "Log.txt": every area's progress and failures as time-stamped lines, written
// in UTF-8 with a byte-order mark, one open-append-close per entry, only while output is on.
// Texts arrive in several character codes and are turned into the wide char code first.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace ZeRad {

// The writer and its controls.
int Log_Write(int errorCode, const char16_t* text);
int Log_Open();
int Log_Close();
int Log_SetOutputEnabled(int flag);
int IndentLog();
int UnindentLog();
int Log_BuildFilePath(char16_t* buffer, int sizeBytes);
// The file layer's current-directory reader (the installed file-system table's), from which the
// log takes its folder when it first needs one. The file layer registers it when a table is
// installed; before that the process's current directory is read, as the default tables do.
void Log_SetCurrentDirReader(int (*reader)(char16_t* buffer, size_t bufferBytes));

// Entry points, by the character code of their text.
int Log_AppendNarrow(const char* text);            // narrow char code
int AppendLogAndFail(const char* text);            // narrow char code; always -1
int AppendLogShiftJis(const char* text);           // Shift-JIS (code page 932)
int AppendLogUtf16(const char16_t* text);          // UTF-16LE
int AppendLogWide(const char16_t* text);           // wide char code
int AppendLogUtf16WithErrorCode(int errorCode, const char16_t* text);
int AppendLogFormatShiftJis(const char* format, ...);
int AppendLogFormatUtf16(const char16_t* format, ...);
int AppendLogFormatUtf16WithErrorCode(int errorCode, const char16_t* format, ...);
int AppendLogFormatWide(const char16_t* format, ...);

// The file side: create the file anew with its byte-order mark, append one built line.
int Log_CreateFile(const char16_t* path);
int Log_AppendToFile(const char16_t* path, const char16_t* text);
// The same with the caller's buffer for the UTF-8 text (at least 8 bytes per unit plus 8).
int Log_AppendToFileWithBuffer(const char16_t* path, const char16_t* text, char* utf8, int utf8Bytes);

// The on-screen log overlay's state: its lines of text with a text and an edge colour per unit.
// Set up once the window and a graphics device are there (-1 before); the start-up sets how to
// ask whether the renderer's device is made.
void ScreenLog_SetDeviceCheck(bool (*deviceCreated)());
int ScreenLog_Initialize();
int ScreenLog_Terminate();
int ScreenLog_IsInitialized();
int ScreenLog_IsDrawEnabled();
// 1 when the overlay has lines to show over the frame (the present draws them).
int ScreenLog_HasLines();
// Appends text at the write position ('\n' starts a line; the oldest line goes when all 80 are
// used) and turns the drawing on. Library-internal: no public call writes the overlay.
int ScreenLog_AddText(const char16_t* text, std::uint32_t colour, std::uint32_t edgeColour);
int ScreenLog_Clear();
// Line index (0..79) with its colours; null past the last line.
const char16_t* ScreenLog_GetLine(int index, const std::uint32_t (**colours)[2]);
int ScreenLog_GetLineCount();
int ScreenLog_GetFontSize();
// The overlay's font handle (-1: to be made by the drawing).
int* ScreenLog_FontHandleSlot();

}  // namespace ZeRad
