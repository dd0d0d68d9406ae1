// Character codes of the library: the code identifiers, the two process-wide codes (narrow
// strings of 8-bit units, wide strings of 16-bit units) with the char-set index, the length,
// decoding and encoding rules of each code, conversion of one character and of whole strings
// between any two supported codes (code-page codes through lazily built tables), walking
// strings character by character, and the current directory in the wide char code.
//
// A string in any code is a run of units (1, 2 or 4 bytes) closed by one zero unit. No
// function here reads past that terminator, even when a multi-byte character is cut off by it:
// such a character ends the text.
#pragma once

#include <atomic>
#include <cstdint>

namespace ZeRad {

using CharCodeId = int;

inline constexpr CharCodeId CHARCODE_SHIFTJIS = 932;
inline constexpr CharCodeId CHARCODE_GBK = 936;
inline constexpr CharCodeId CHARCODE_UHC = 949;
inline constexpr CharCodeId CHARCODE_BIG5 = 950;
inline constexpr CharCodeId CHARCODE_WINDOWS_1252 = 1252;
inline constexpr CharCodeId CHARCODE_WINDOWS_1252_LATIN9 = 32764;  // 1252 with eight Latin-9 letters
inline constexpr CharCodeId CHARCODE_ASCII = 32765;                // one byte, value = byte
inline constexpr CharCodeId CHARCODE_UTF16LE = 1200;
inline constexpr CharCodeId CHARCODE_UTF16BE = 1201;
inline constexpr CharCodeId CHARCODE_UTF32LE = 32766;
inline constexpr CharCodeId CHARCODE_UTF32BE = 32767;
inline constexpr CharCodeId CHARCODE_UTF8 = 65001;

// Process-wide codes; 0 while not chosen. Char-set index: 1 = 932, 2 = 949, 3 = 950, 4 = 936,
// 5 = 1252, 6 = 32764, 7 = 65001.
extern std::atomic<int> NarrowCharCode;
extern std::atomic<int> WideCharCode;
extern std::atomic<int> CharSetIndex;

// Sets the narrow char code and the char-set index; the wide char code becomes 1200 when it
// was 0.
void SetNarrowCharCode(CharCodeId code);
// Chooses the default codes from the system's OEM code page when nothing has been chosen.
void EnsureDefaultCharCodes();
// The current codes, choosing the defaults first when they are still 0.
CharCodeId GetNarrowCharCode();
CharCodeId GetWideCharCode();

// Bytes per unit (1, 2 or 4); -1 for an unsupported code.
int CharCode_GetUnitSize(CharCodeId code);
// Bytes of the character that starts at text, by its first unit; -1 for an unsupported code or
// an invalid UTF-8 lead byte.
int CharCode_GetCharBytes(const void* text, CharCodeId code);
// The character value at text; *bytes (may be null) receives its length in bytes and *units
// grows by its length in units. The terminator gives 0 with *bytes = the unit size; an invalid
// or unsupported character gives 0 with *bytes = 0, and so does a character cut off by the
// terminator (the text ends there).
std::uint32_t CharCode_DecodeChar(const void* text, CharCodeId code, int* bytes, int* units);
std::uint32_t CharCode_GetCodePoint(const void* text, CharCodeId code, int* bytes);
// Bytes the character takes in the code, written to out when out is not null; 0 when it does
// not fit into outBytes or cannot be written. Value 0 writes the terminator.
int CharCode_PutChar(std::uint32_t value, CharCodeId code, void* out, int outBytes);
int CharCode_PutCharUnbounded(std::uint32_t value, CharCodeId code, void* out);
// The character value in dstCode (0 when there is none), building the tables of both codes.
std::uint32_t CharCode_ConvertChar(std::uint32_t value, CharCodeId srcCode, CharCodeId dstCode);
// The same on tables already built.
std::uint32_t CharCode_MapChar(std::uint32_t value, CharCodeId srcCode, CharCodeId dstCode);
// Builds the tables of a table-driven code (932, 936, 949, 950, 1252, 32764) if not built yet;
// other codes need none.
void CharCode_PrepareTables(CharCodeId code);
// Converts a string. srcUnits < 0 reads up to the terminator. Returns the bytes written
// including the terminator, or with dst null the bytes the whole conversion needs; 0 when dst
// cannot hold even a terminator or dstCode is unsupported; -1 when both codes are the same
// unsupported code. The output is always terminated; characters without a counterpart are
// left out.
int CharCode_ConvertString(const void* src, int srcUnits, CharCodeId srcCode, void* dst, int dstBytes,
                           CharCodeId dstCode);

// Pointer to character number index (index = count gives the terminator), or null.
const void* Str_GetCharPointer(const void* text, CharCodeId code, int index);
int Str_CountChars(const void* text, CharCodeId code);
// Bytes the value array needs, 4 x (characters + 1); fills out (when not null) with the raw
// character values and a closing 0.
int Str_DecodeToValues(const void* text, CharCodeId code, std::uint32_t* out);

// The current directory, in the wide char code.
int SetCurrentDir(const char16_t* path);
char16_t* GetCurrentDir(char16_t* buffer, int bufferBytes);

}  // namespace ZeRad
