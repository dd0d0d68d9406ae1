// Text conversions between the engine's internal UTF-8, the UTF-16 text of the game library
// and the game's own code page, and the operations on text that carries internal code blocks
// (0x01, length n, code, n - 2 parameter bytes; n + 1 bytes in all).
//
// Results are returned by value, so they stay valid as long as the caller keeps them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD.
std::u16string ConvertUtf8ToWide(std::string_view utf8);
std::string ConvertWideToUtf8(std::u16string_view wide);

// The Windows code page of a locale name ("jpn_jpn.932" gives 932; a name without "." is read
// whole as a number, which normally gives 0, the default code page).
unsigned CodePageOfLocale(std::string_view localeName);

// Locale code-page text <-> UTF-16. A leading byte-order mark is skipped when the wide text has
// at least two units.
std::string ConvertWideToLocaleText(std::string_view localeName, std::u16string_view wide);
std::u16string ConvertLocaleTextToWide(std::string_view localeName, std::string_view text);

// Code-page text <-> UTF-8 (through UTF-16).
std::string ConvertCodePageToUtf8(std::string_view text, std::string_view localeName);
std::string ConvertUtf8ToCodePage(std::string_view localeName, std::string_view utf8);

// Converts code-page text to UTF-8 but copies every internal code block byte for byte. A block
// whose length byte is 16 or more makes the whole text convert in one piece; a block that
// runs past the end is copied as far as it goes.
std::string ConvertCodePageToUtf8KeepCodes(std::string_view text, std::string_view localeName);

// Finds a pattern of one to three bytes from start, jumping over internal code blocks (unless
// the pattern itself starts with 0x01); longer patterns use a plain search. -1 when absent or
// when the pattern is empty.
int FindInCodedText(std::string_view text, std::string_view pattern, int start);

// The text without its internal codes: the escaped backslash becomes "\", ruby keeps its base
// text, image codes disappear with their file name, other blocks disappear.
std::string StripTextCodes(std::string_view text);

// True when the text is well-formed UTF-8 by the lead-byte rule; a null text gives false.
bool IsValidUtf8Text(const char* text);

// Replaces every occurrence of from by to; the search goes on after the inserted text. An
// empty from leaves the text unchanged.
std::string ReplaceAllText(std::string_view text, std::string_view from, std::string_view to);
std::u16string ReplaceAllTextWide(std::u16string_view text, std::u16string_view from,
                                  std::u16string_view to);

std::string FormatIntText(int32_t value);

// Standard Base64 (RFC 4648 alphabet, "=" padding) without line breaks.
std::string EncodeBase64Text(const void* bytes, size_t count);

// Keeps ASCII letters, digits and "&*-.=_"; a space becomes "+"; every other byte "%XX".
std::string EncodeUrlText(std::string_view text);
