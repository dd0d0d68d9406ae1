// Stand-in for the character-code conversion until it lands: UTF-8/UTF-16 conversion, enough
// for the log and the heap's messages. Kept in its own namespace so that it never clashes with the real ones.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace ZeRad::pending {

void Utf16ToUtf8(const char16_t* text, std::string* out);
void Utf8ToUtf16(const char* text, std::u16string* out);
size_t Utf16Length(const char16_t* text);

// The narrow char code (UTF-8 in this program) until the character codes land.
inline int NarrowCode() { return 65001; }

}  // namespace ZeRad::pending
