// The narrow and wide string functions of the library: each calls the string or formatting
// function of the same name with the library's current narrow or wide char code, choosing the
// default codes first when none has been chosen.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace ZeRad {

int NarrowStr_Length(const char* text);
void NarrowStr_Copy(char* dst, const char* src);
void NarrowStr_CopySafe(char* dst, int dstBytes, const char* src);
void NarrowStr_AppendSafe(char* dst, int dstBytes, const char* src);
int NarrowStr_Compare(const char* a, const char* b);
// Formats in the narrow char code into outSize units; the result of the formatting engine.
int FormatNarrowStringN(char* out, int outSize, const char* format, ...);

void WideStr_Copy(char16_t* dst, const char16_t* src);
void WideStr_CopySafe(char16_t* dst, int dstBytes, const char16_t* src);
void WideStr_CopyNSafe(char16_t* dst, int dstBytes, const char16_t* src, int count);
void WideStr_Append(char16_t* dst, const char16_t* src);
void WideStr_AppendSafe(char16_t* dst, int dstBytes, const char16_t* src);
int WideStr_Compare(const char16_t* a, const char16_t* b);
int WideStr_CompareNoCase(const char16_t* a, const char16_t* b);
// Searches for the 16-bit unit of the character's low 16 bits.
const char16_t* WideStr_FindChar(const char16_t* text, std::uint32_t character);
const char16_t* WideStr_FindString(const char16_t* text, const char16_t* pattern);
char16_t* WideStr_ToUpper(char16_t* text);
char16_t* WideStr_FromInt(int value, char16_t* buffer, int radix);
int WideStr_FormatN(char16_t* out, int outSize, const char16_t* format, ...);
int WideStr_FormatV(char16_t* out, int outSize, const char16_t* format, va_list args);
// No size bound: the caller guarantees the room.
int WideStr_Format(char16_t* out, const char16_t* format, ...);

}  // namespace ZeRad
