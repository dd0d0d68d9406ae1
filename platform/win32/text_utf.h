// UTF-8 and UTF-16 text helpers for the platform stand-ins, which meet host paths and texts
// (UTF-8) on one side and Win32 wide strings (UTF-16) on the other. Malformed input becomes
// U+FFFD; nothing is read past the terminator or the given length.
#pragma once

#include <string>
#include <string_view>

std::u16string Win32Text_Utf8ToUtf16(std::string_view text);
std::string Win32Text_Utf16ToUtf8(std::u16string_view text);
// Terminated wide text; a null pointer gives an empty string.
std::string Win32Text_Utf16ToUtf8(const char16_t* text);
