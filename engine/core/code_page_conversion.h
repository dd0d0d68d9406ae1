// Conversion between a Windows code page number and UTF-16, through the system's
// MultiByteToWideChar and WideCharToMultiByte.
#pragma once

#include <string>
#include <string_view>

// Code page 0 means the system's default code page. Invalid bytes and characters the target
// cannot hold become the system's default replacement characters.
std::u16string CodePageBytesToUtf16(unsigned codePage, std::string_view bytes);
std::string Utf16ToCodePageBytes(unsigned codePage, std::u16string_view text);
