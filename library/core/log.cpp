// The library log's writer and entry points (see log.h). Every entry is turned into wide text,
// given a time stamp and the indentation when it starts a line, has its line feeds turned into
// CR LF, and is appended to the file at once: nothing is buffered between entries, and a log
// that cannot be written never stops the program.
#include "library/core/log.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "library/core/char_code.h"
#include "library/core/clock.h"
#include "library/core/format_output.h"
#include "library/core/handle_manager.h"
#include "library/core/memory.h"
#include "library/core/library_state.h"
#include "library/core/message_pump.h"
#include "library/core/string_functions.h"
#include "library/core/threads.h"
#include "library/core/window_state.h"

namespace ZeRad {


namespace {

constexpr const char* kLogLockSource = "ZeDoz";
constexpr int kStackLineUnits = 1024;
constexpr int kStackConvertUnits = 512;
constexpr char16_t kLf = 0x0A;
constexpr char16_t kCr = 0x0D;

struct LogState {
  // Set last by the opening, after the file, the lock and the start time: a writer that sees it
  // set sees them too. Threads that write the very first entries at once open the log once,
  // under the opening's own mutex; opened twice, the second opening deleted the file under the
  // first one's entries and set up the log lock again while a writer held it.
  std::atomic<int> open{0};
  std::mutex opening;
  int outputDisabled = 0;
  int startTime = 0;
  char16_t folder[1536] = {};
  char16_t fileName[256] = {};
  // Start-up and the sound set-up indent their sub-steps while other threads may write.
  std::atomic<int32_t> indent{0};
  int lineContinues = 0;
  TRACKED_LOCK lock;
};

LogState& LogStateOf() {
  static LogState state;
  return state;
}

size_t LogTextLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Bounded copy of wide text; the destination always ends with a terminator.
void CopyBounded(char16_t* dst, size_t dstBytes, const char16_t* src) {
  const size_t units = dstBytes / 2;
  if (units == 0) return;
  size_t i = 0;
  for (; src[i] != 0 && i + 1 < units; ++i) dst[i] = src[i];
  dst[i] = 0;
}

void AppendBounded(char16_t* dst, size_t dstBytes, const char16_t* src) {
  const size_t used = LogTextLength(dst);
  if (used * 2 >= dstBytes) return;
  CopyBounded(dst + used, dstBytes - used * 2, src);
}

// Writes the decimal number and ":" at out; returns the units written.
size_t WriteStamp(char16_t* out, int value) {
  char16_t digits[12];
  size_t n = 0;
  int64_t v = value;
  const bool negative = v < 0;
  if (negative) v = -v;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0);
  size_t pos = 0;
  if (negative) out[pos++] = u'-';
  while (n > 0) out[pos++] = digits[--n];
  out[pos++] = u':';
  return pos;
}

// Converts text of another code to the wide char code and writes it; the converted text goes
// to a stack buffer when it is short and to a library block otherwise.
int WriteConverted(int errorCode, const char* text, CharCodeId code) {
  if (text == nullptr) return Log_Write(errorCode, nullptr);
  const CharCodeId wide = GetWideCharCode();
  if (code == wide) return Log_Write(errorCode, reinterpret_cast<const char16_t*>(text));
  const int length = Str_Length(code, text);
  char16_t stack[kStackConvertUnits];
  char16_t* buffer = stack;
  void* block = nullptr;
  const int64_t bytes = 2 * static_cast<int64_t>(length) + 32;
  if (length + 16 > kStackConvertUnits) {
    block = bytes <= 0x7FFFFFFF ? MemAlloc(static_cast<uint32_t>(bytes), "ZeDoz", __LINE__) : nullptr;
    if (block == nullptr) return -1;
    buffer = static_cast<char16_t*>(block);
  }
  CharCode_ConvertString(text, length, code, buffer, static_cast<int>(bytes), wide);
  const int result = Log_Write(errorCode, buffer);
  MemFree(block);
  return result;
}

// UTF-16 text: converted only when the wide char code is not UTF-16LE.
int WriteUtf16(int errorCode, const char16_t* text) {
  if (text == nullptr || GetWideCharCode() == CHARCODE_UTF16LE) return Log_Write(errorCode, text);
  return WriteConverted(errorCode, reinterpret_cast<const char*>(text), CHARCODE_UTF16LE);
}

}  // namespace

int Log_SetOutputEnabled(int flag) {
  LogStateOf().outputDisabled = flag == 0 ? 1 : 0;
  return 0;
}

int IndentLog() {
  LogStateOf().indent.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int UnindentLog() {
  std::atomic<int32_t>& indent = LogStateOf().indent;
  int32_t level = indent.load(std::memory_order_relaxed);
  while (level > 0 && !indent.compare_exchange_weak(level, level - 1, std::memory_order_relaxed)) {
  }
  return 0;
}

namespace {
int (*g_currentDirReader)(char16_t* buffer, size_t bufferBytes) = nullptr;
}  // namespace

void Log_SetCurrentDirReader(int (*reader)(char16_t* buffer, size_t bufferBytes)) {
  g_currentDirReader = reader;
}

// The folder is the file layer's current directory when the log first needs it. The core sits
// below the file layer, which hands its reader up; until it does, the process's current
// directory is what every default table would give.
int Log_BuildFilePath(char16_t* buffer, int sizeBytes) {
  LogState& s = LogStateOf();
  if (sizeBytes < 2) return -1;
  if (s.folder[0] == 0) {
    // Read whole into a buffer of the folder's size, then copied bounded: a table's own reader
    // may not take the size.
    char16_t current[sizeof s.folder / sizeof s.folder[0]] = {};
    if (g_currentDirReader != nullptr) {
      g_currentDirReader(current, sizeof current);
    } else {
      GetCurrentDir(current, static_cast<int>(sizeof current));
    }
    current[sizeof current / sizeof current[0] - 1] = 0;
    CopyBounded(s.folder, sizeof s.folder, current);
    CopyBounded(buffer, static_cast<size_t>(sizeBytes), s.folder);
  } else {
    CopyBounded(buffer, static_cast<size_t>(sizeBytes), s.folder);
  }
  const size_t n = LogTextLength(buffer);
  if (n == 0 || (buffer[n - 1] != u'\\' && buffer[n - 1] != u'/')) {
    AppendBounded(buffer, static_cast<size_t>(sizeBytes), u"\\");
  }
  AppendBounded(buffer, static_cast<size_t>(sizeBytes), s.fileName);
  return 0;
}

int Log_Open() {
  LogState& s = LogStateOf();
  const std::lock_guard guard(s.opening);
  if (s.open.load(std::memory_order_relaxed) || s.outputDisabled) return 0;
  CopyBounded(s.fileName, sizeof s.fileName, u"Log.txt");
  char16_t path[1024];
  Log_BuildFilePath(path, sizeof path);
  Lock_Initialize(&s.lock);
  if (Log_CreateFile(path) < 0) return -1;
  s.indent.store(0, std::memory_order_relaxed);
  s.lineContinues = 0;
  s.startTime = GetTimeMilliseconds();
  s.open.store(1, std::memory_order_release);
  return 0;
}

int Log_Close() {
  LogState& s = LogStateOf();
  const std::lock_guard guard(s.opening);
  if (s.open.load(std::memory_order_relaxed)) Lock_Delete(&s.lock);
  s.open.store(0, std::memory_order_relaxed);
  return 0;
}

int Log_Write(int errorCode, const char16_t* text) {
  LogState& s = LogStateOf();
  const int result = errorCode != 0 ? -1 : 0;
  if (errorCode != 0) SetLastErrorInfo(errorCode, text);
  // Callers never pass null; if one does, nothing is written.
  if (text == nullptr || s.outputDisabled) return result;
  if (!s.open.load(std::memory_order_acquire) && Log_Open() < 0) return -1;

  // Long entries get their buffers before the log lock is taken, so that the log lock never
  // waits on the memory lock: a thread that holds the memory lock (a failed allocation's dump,
  // a heap message) can then always write to the log.
  const size_t length = LogTextLength(text);
  const size_t indent = static_cast<size_t>(s.indent.load(std::memory_order_relaxed));
  const size_t units = indent + 2 * length + 16;
  char16_t stack[kStackLineUnits];
  char16_t* line = stack;
  void* block = nullptr;
  void* utf8Block = nullptr;
  const uint64_t utf8Bytes = 8 * static_cast<uint64_t>(units) + 8;
  if (units > kStackLineUnits - 1) {
    if (utf8Bytes <= 0x7FFFFFFF) {
      block = MemAlloc(static_cast<uint32_t>(units * 2), nullptr, -1);
      utf8Block = MemAlloc(static_cast<uint32_t>(utf8Bytes), "Windows/ZeDozWin", __LINE__);
    }
    if (block == nullptr || utf8Block == nullptr) {
      MemFree(block);
      MemFree(utf8Block);
      return -1;
    }
    line = static_cast<char16_t*>(block);
  }
  Lock_Enter(&s.lock, kLogLockSource, __LINE__);

  size_t pos = 0;
  if (!s.lineContinues) {
    pos += WriteStamp(line, GetTimeMilliseconds() - s.startTime);
    for (size_t i = 0; i < indent; ++i) line[pos++] = u'\t';
  }
  // Every LF before the first CR LF of the text becomes CR LF; from there on the text is kept.
  size_t from = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] != kLf) continue;
    if (i != 0 && text[i - 1] == kCr) break;
    for (; from < i; ++from) line[pos++] = text[from];
    line[pos++] = kCr;
    line[pos++] = kLf;
    from = i + 1;
  }
  for (; from < length; ++from) line[pos++] = text[from];
  line[pos] = 0;
  s.lineContinues = pos == 0 || line[pos - 1] != kLf ? 1 : 0;

  char16_t path[1536];
  Log_BuildFilePath(path, sizeof path);
  if (utf8Block != nullptr) {
    Log_AppendToFileWithBuffer(path, line, static_cast<char*>(utf8Block), static_cast<int>(utf8Bytes));
  } else {
    Log_AppendToFile(path, line);
  }
  Lock_Leave(&s.lock);
  MemFree(block);
  MemFree(utf8Block);
  return result;
}

int Log_AppendNarrow(const char* text) { return WriteConverted(0, text, GetNarrowCharCode()); }

int AppendLogAndFail(const char* text) {
  Log_AppendNarrow(text);
  return -1;
}

int AppendLogShiftJis(const char* text) { return WriteConverted(0, text, CHARCODE_SHIFTJIS); }

int AppendLogUtf16(const char16_t* text) { return WriteUtf16(0, text); }

int AppendLogWide(const char16_t* text) { return Log_Write(0, text); }

int AppendLogUtf16WithErrorCode(int errorCode, const char16_t* text) {
  return WriteUtf16(errorCode, text);
}

int AppendLogFormatShiftJis(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  Str_FormatEngine(CHARCODE_SHIFTJIS, 0, CHARCODE_SHIFTJIS, CHARCODE_UTF16LE, text, sizeof text - 1, format, args);
  va_end(args);
  size_t n = 0;
  while (text[n] != 0) ++n;
  text[n] = '\n';
  text[n + 1] = 0;
  return AppendLogShiftJis(text);
}

namespace {

int FormatUtf16AndWrite(int errorCode, const char16_t* format, va_list args) {
  char16_t text[1024];
  Str_FormatEngine(CHARCODE_UTF16LE, 1, GetNarrowCharCode(), CHARCODE_UTF16LE, text, 1023, format, args);
  AppendBounded(text, sizeof text, u"\n");
  return WriteUtf16(errorCode, text);
}

}  // namespace

int AppendLogFormatUtf16(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatUtf16AndWrite(0, format, args);
  va_end(args);
  return result;
}

int AppendLogFormatUtf16WithErrorCode(int errorCode, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatUtf16AndWrite(errorCode, format, args);
  va_end(args);
  return result;
}

int AppendLogFormatWide(const char16_t* format, ...) {
  char16_t text[2048];
  va_list args;
  va_start(args, format);
  Str_FormatEngine(GetWideCharCode(), 1, GetNarrowCharCode(), GetWideCharCode(), text, 2047, format, args);
  va_end(args);
  AppendBounded(text, sizeof text, u"\n");
  return Log_Write(0, text);
}

// The on-screen overlay: 80 lines of 255 units, each unit with its text and edge colours. The
// present draws the lines over the frame while there are any (the drawing is the font layer's).
namespace {
constexpr int kScreenLogLines = 80;
constexpr int kScreenLogUnits = 255;
struct ScreenLogState {
  int initialized = 0;
  int fontSize = 16;
  int fontHandle = -1;
  int drawEnabled = 0;
  int writeLine = 0;
  int writeColumn = 0;
  char16_t text[kScreenLogLines][kScreenLogUnits + 1] = {};
  uint32_t colours[kScreenLogLines][kScreenLogUnits][2] = {};
};
bool (*g_deviceCreated)() = nullptr;
ScreenLogState& ScreenLog() {
  static auto* state = new ScreenLogState();
  return *state;
}
}  // namespace

void ScreenLog_SetDeviceCheck(bool (*deviceCreated)()) { g_deviceCreated = deviceCreated; }

int ScreenLog_Initialize() {
  // The overlay needs the window and a graphics device, which the start-up tells how to ask for.
  if (GetWindowHandle() == nullptr) return -1;
  if (g_deviceCreated == nullptr || !g_deviceCreated()) return -1;
  ScreenLogState& s = ScreenLog();
  if (s.initialized) return 0;
  s = ScreenLogState{};
  s.initialized = 1;
  return 0;
}

int ScreenLog_Terminate() {
  ScreenLogState& s = ScreenLog();
  if (s.initialized && s.fontHandle > 0) Handle_Release(s.fontHandle);
  // No font and not initialised; the lines go too, so nothing is drawn after the end.
  s = ScreenLogState{};
  return 0;
}

int ScreenLog_IsInitialized() { return ScreenLog().initialized; }

int ScreenLog_IsDrawEnabled() { return ScreenLog().drawEnabled; }

int ScreenLog_HasLines() {
  const ScreenLogState& s = ScreenLog();
  if (s.drawEnabled == 0) return 0;
  for (const auto& line : s.text)
    if (line[0] != 0) return 1;
  return 0;
}

int ScreenLog_AddText(const char16_t* text, uint32_t colour, uint32_t edgeColour) {
  if (text == nullptr) return -1;
  ScreenLogState& s = ScreenLog();
  auto newLine = [&] {
    s.writeColumn = 0;
    if (++s.writeLine >= kScreenLogLines) {
      // Full: the lines move up by one and the last starts empty.
      std::memmove(s.text[0], s.text[1], sizeof s.text[0] * (kScreenLogLines - 1));
      std::memmove(s.colours[0], s.colours[1], sizeof s.colours[0] * (kScreenLogLines - 1));
      s.writeLine = kScreenLogLines - 1;
      std::memset(s.text[s.writeLine], 0, sizeof s.text[0]);
    }
  };
  for (; *text != 0; ++text) {
    if (*text == u'\n') {
      newLine();
      continue;
    }
    if (s.writeColumn >= kScreenLogUnits) newLine();
    s.colours[s.writeLine][s.writeColumn][0] = colour;
    s.colours[s.writeLine][s.writeColumn][1] = edgeColour;
    s.text[s.writeLine][s.writeColumn++] = *text;
    s.text[s.writeLine][s.writeColumn] = 0;
  }
  s.drawEnabled = 1;
  return 0;
}

int ScreenLog_Clear() {
  ScreenLogState& s = ScreenLog();
  const int font = s.fontHandle, size = s.fontSize, initialized = s.initialized;
  s = ScreenLogState{};
  s.fontHandle = font;
  s.fontSize = size;
  s.initialized = initialized;
  return 0;
}

const char16_t* ScreenLog_GetLine(int index, const uint32_t (**colours)[2]) {
  if (index < 0 || index >= kScreenLogLines) return nullptr;
  if (colours != nullptr) *colours = ScreenLog().colours[index];
  return ScreenLog().text[index];
}

int ScreenLog_GetLineCount() { return kScreenLogLines; }
int ScreenLog_GetFontSize() { return ScreenLog().fontSize; }
int* ScreenLog_FontHandleSlot() { return &ScreenLog().fontHandle; }

}  // namespace ZeRad
