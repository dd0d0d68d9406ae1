// Conversion between a Windows code page number and UTF-16. Temporary path: it converts with
// iconv directly until the platform stand-in's MultiByteToWideChar and WideCharToMultiByte
// land, which this file then calls instead.
#pragma once

#include <string>
#include <string_view>

// Code page 0 means the system's default code page.
std::u16string CodePageBytesToUtf16(unsigned codePage, std::string_view bytes);
std::string Utf16ToCodePageBytes(unsigned codePage, std::u16string_view text);
