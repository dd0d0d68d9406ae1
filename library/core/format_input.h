// The library's scanf-style reader: reads fields out of a text by a format, for every
// character code, and stores them through pointer arguments. Its one caller in the library
// reads vendor and product numbers out of game-pad device paths ("VID_%4X"). The reader is
// lenient in its own documented ways (a literal mismatch does not stop the scan, '-5' under %u
// stores -5, %[ skips leading spaces); the result is the number of fields stored.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace ZeRad {

// Scans `input` by `format` (both zero-terminated in `code`); %c, %s, %C and %S store their
// text in the narrow or wide char code as the printf engine chooses them. Returns the fields
// stored (suppressed ones do not count); 0 when a work buffer cannot be allocated.
int Str_ScanEngine(int code, int wideCaller, int narrowCode, int wideCode, const void* input, const void* format,
                   va_list args);
int Str_Scan(int code, int wideCaller, int narrowCode, int wideCode, const void* input, const void* format, ...);

// Leading tab, line feed, carriage return and space entries of a 0-terminated value array.
int Scan_CountSpaces(const uint32_t* values);

}  // namespace ZeRad
