// Stand-in for the character codes and the formatted-output engine until those areas land:
// UTF-8/UTF-16 conversion and a small printf over the C library, enough for the log and the
// heap's messages. Kept in its own namespace so that it never clashes with the real ones.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace ZeRad::pending {

void Utf16ToUtf8(const char16_t* text, std::string* out);
void Utf8ToUtf16(const char* text, std::u16string* out);
size_t Utf16Length(const char16_t* text);

int FormatNarrowV(char* out, size_t outBytes, const char* format, va_list args);
int FormatNarrowN(char* out, size_t outBytes, const char* format, ...);
int FormatWideV(char16_t* out, size_t outUnits, const char16_t* format, va_list args);

}  // namespace ZeRad::pending
