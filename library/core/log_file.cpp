// The log's file side: creating "Log.txt" anew with its byte-order mark and appending one built
// line in UTF-8. The file is opened and closed for every entry; a file that cannot be opened
// loses the entry silently, so a log that cannot be written never stops the program.
#include <cstdint>

#include "library/core/char_code.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/winapi_table.h"
#include "library/core/winapi_wrappers.h"

namespace ZeRad {

namespace {

// Lines up to this many units are converted on the stack, so that writing a short entry never
// takes the memory lock (the heap writes its fatal messages while holding it).
constexpr int kStackTextUnits = 1024;

int Length(const char16_t* text) {
  int n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

int Log_CreateFile(const char16_t* path) {
  WinApi_EnsureLoaded();
  WinApi_DeleteFile(path);
  HANDLE file = WinApi_CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  DWORD written = 0;
  WinApiTable.WriteFile(file, "\xEF\xBB\xBF", 3, &written, nullptr);
  WinApiTable.CloseHandle(file);
  return 0;
}

int Log_AppendToFileWithBuffer(const char16_t* path, const char16_t* text, char* utf8, int utf8Bytes) {
  WinApi_EnsureLoaded();
  if (WinApiTable.Module_winmm == nullptr) return -1;
  HANDLE file = WinApi_CreateFile(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return 0;
  WinApiTable.SetFilePointer(file, 0, nullptr, FILE_END);
  const int converted = CharCode_ConvertString(text, -1, GetWideCharCode(), utf8, utf8Bytes, CHARCODE_UTF8);
  if (converted > 1) {
    DWORD written = 0;
    WinApiTable.WriteFile(file, utf8, static_cast<DWORD>(converted - 1), &written, nullptr);
  }
  WinApi_OutputDebugString(text);
  WinApiTable.CloseHandle(file);
  return 0;
}

int Log_AppendToFile(const char16_t* path, const char16_t* text) {
  const int64_t units = Length(text);
  const int64_t bytes = 8 * units + 8;
  char stack[8 * kStackTextUnits + 8];
  if (units <= kStackTextUnits) return Log_AppendToFileWithBuffer(path, text, stack, sizeof stack);
  void* block = bytes <= 0x7FFFFFFF ? MemAlloc(static_cast<uint32_t>(bytes), "Windows/ZeDozWin", __LINE__) : nullptr;
  if (block == nullptr) return -1;
  const int result = Log_AppendToFileWithBuffer(path, text, static_cast<char*>(block), static_cast<int>(bytes));
  MemFree(block);
  return result;
}

}  // namespace ZeRad
