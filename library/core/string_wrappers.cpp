// Narrow and wide string functions over the per-code string and formatting functions.
#include "library/core/string_wrappers.h"

#include "library/core/char_code.h"
#include "library/core/format_output.h"
#include "library/core/string_functions.h"

namespace ZeRad {

// The char code is fetched anew on every call, as in the other wrappers here, so nothing is
// cached. The result counts units: in UTF-8 an e with an acute accent counts as 2.
int NarrowStr_Length(const char* text) { return Str_Length(GetNarrowCharCode(), text); }

void NarrowStr_Copy(char* dst, const char* src) { Str_Copy(GetNarrowCharCode(), dst, src); }

void NarrowStr_CopySafe(char* dst, int dstBytes, const char* src) {
  Str_CopySafe(GetNarrowCharCode(), dst, dstBytes, src);
}

// dstBytes is the full size of dst, not the room left after its present text.
void NarrowStr_AppendSafe(char* dst, int dstBytes, const char* src) {
  Str_AppendSafe(GetNarrowCharCode(), dst, dstBytes, src);
}

int NarrowStr_Compare(const char* a, const char* b) { return Str_Compare(GetNarrowCharCode(), a, b); }

// The engine receives both codes besides the code of the text itself, and the flag after the first
// code is 0 here and 1 in the wide versions.
int FormatNarrowStringN(char* out, int outSize, const char* format, ...) {
  const int narrow = GetNarrowCharCode();
  const int wide = GetWideCharCode();
  va_list args;
  va_start(args, format);
  const int result = Str_FormatEngine(narrow, 0, narrow, wide, out, outSize, format, args);
  va_end(args);
  return result;
}

void WideStr_Copy(char16_t* dst, const char16_t* src) { Str_Copy(GetWideCharCode(), dst, src); }

// The size is in bytes even though dst points to 2-byte units: for a char16_t[64] pass 128, which
// with a 2-byte code leaves room for 63 units and the terminator.
void WideStr_CopySafe(char16_t* dst, int dstBytes, const char16_t* src) {
  Str_CopySafe(GetWideCharCode(), dst, dstBytes, src);
}

// The two limits differ in kind: dstBytes counts bytes, count counts units.
void WideStr_CopyNSafe(char16_t* dst, int dstBytes, const char16_t* src, int count) {
  Str_CopyNSafe(GetWideCharCode(), dst, dstBytes, src, count);
}

void WideStr_Append(char16_t* dst, const char16_t* src) { Str_Append(GetWideCharCode(), dst, src); }

void WideStr_AppendSafe(char16_t* dst, int dstBytes, const char16_t* src) {
  Str_AppendSafe(GetWideCharCode(), dst, dstBytes, src);
}

int WideStr_Compare(const char16_t* a, const char16_t* b) { return Str_Compare(GetWideCharCode(), a, b); }

int WideStr_CompareNoCase(const char16_t* a, const char16_t* b) {
  return Str_CompareNoCase(GetWideCharCode(), a, b);
}

// The result points into text itself. A character of 0x1F600 is cut to 0xF600 before the search,
// and 0 gives null because the terminator is never matched.
const char16_t* WideStr_FindChar(const char16_t* text, std::uint32_t character) {
  return static_cast<const char16_t*>(Str_FindChar(GetWideCharCode(), text, character & 0xFFFF));
}

const char16_t* WideStr_FindString(const char16_t* text, const char16_t* pattern) {
  return static_cast<const char16_t*>(Str_FindString(GetWideCharCode(), text, pattern));
}

char16_t* WideStr_ToUpper(char16_t* text) { return static_cast<char16_t*>(Str_ToUpper(GetWideCharCode(), text)); }

// No size is passed, so the buffer must suit the radix: the largest int takes 31 digits in radix
// 2, plus the terminator.
char16_t* WideStr_FromInt(int value, char16_t* buffer, int radix) {
  return static_cast<char16_t*>(Str_FromInt(GetWideCharCode(), value, buffer, radix));
}

// The caller keeps ownership of args: it must call va_end itself, as WideStr_FormatN does, and
// must not read further arguments from args after this call.
int WideStr_FormatV(char16_t* out, int outSize, const char16_t* format, va_list args) {
  const int wide = GetWideCharCode();
  return Str_FormatEngine(wide, 1, GetNarrowCharCode(), wide, out, outSize, format, args);
}

int WideStr_FormatN(char16_t* out, int outSize, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = WideStr_FormatV(out, outSize, format, args);
  va_end(args);
  return result;
}

// Goes to Str_FormatV rather than through WideStr_FormatV, because the latter needs an output
// size.
int WideStr_Format(char16_t* out, const char16_t* format, ...) {
  const int wide = GetWideCharCode();
  va_list args;
  va_start(args, format);
  const int result = Str_FormatV(wide, 1, GetNarrowCharCode(), wide, out, format, args);
  va_end(args);
  return result;
}

}  // namespace ZeRad
