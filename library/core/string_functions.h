// String functions for every character code: the code (first argument) decides the unit size
// (1, 2 or 4 bytes) and, for the character-wise functions, how characters are decoded. Units
// are read in the machine's byte order. An unsupported code makes every function do nothing
// and return 0, a null pointer or its text unchanged. Sizes named Bytes count bytes; lengths
// and counts count units.
#pragma once

#include <cstdint>

#include "library/core/char_code.h"

namespace ZeRad {

// Units before the terminator (not characters).
int Str_Length(CharCodeId code, const void* text);
void Str_Copy(CharCodeId code, void* dst, const void* src);
// Copies at most dstBytes / unit - 1 units and always terminates; nothing below one unit.
void Str_CopySafe(CharCodeId code, void* dst, int dstBytes, const void* src);
// Copies up to n units, zero-filling the rest of the n when src is shorter; no terminator when
// src has n units or more.
void Str_CopyN(CharCodeId code, void* dst, const void* src, int n);
void Str_CopyNSafe(CharCodeId code, void* dst, int dstBytes, const void* src, int n);
void Str_Append(CharCodeId code, void* dst, const void* src);
// Appends only while the joined text and its terminator fit into dstBytes.
void Str_AppendSafe(CharCodeId code, void* dst, int dstBytes, const void* src);
// -1, 0 or +1, units compared as unsigned numbers (a prefix orders first).
int Str_Compare(CharCodeId code, const void* a, const void* b);
int Str_CompareN(CharCodeId code, const void* a, const void* b, int n);
// Compares the units of text with the bytes of a plain byte string.
int Str_CompareWithAscii(CharCodeId code, const void* text, const char* ascii);
// First position of pattern in text by units; null for an empty text.
const void* Str_FindString(CharCodeId code, const void* text, const void* pattern);

// First character whose value equals value (never the terminator), or null.
const void* Str_FindChar(CharCodeId code, const void* text, uint32_t value);
// Compares character values with a-z folded to A-Z.
int Str_CompareNoCase(CharCodeId code, const void* a, const void* b);
// Rewrite ASCII letters in place; return text.
void* Str_ToUpper(CharCodeId code, void* text);
void* Str_ToLower(CharCodeId code, void* text);

// Decimal text to int, saturating at the int range; -1 when a work buffer cannot be had.
int32_t Str_ToInt(CharCodeId code, const void* text);
// Decimal text to a 64-bit integer, wrapping; -1 for a run of 256 digits or more.
int64_t Str_ToInt64(CharCodeId code, const void* text);
// Writes value in radix (2..36; any other radix writes decimal) and returns buffer.
void* Str_FromInt(CharCodeId code, int32_t value, void* buffer, int radix);

}  // namespace ZeRad
