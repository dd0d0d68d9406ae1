// The archive keys: CRC-32, the 7-byte key derived from a key string or from a file's key
// material, and the keyed XOR over stored bytes. The built-in key string is a format constant
// that every archive without a key of its own uses; it protects nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/files/archive_format.h"

namespace ZeRad {

inline constexpr size_t ARCHIVE_KEY_BYTES = 7;
inline constexpr char ARCHIVE_DEFAULT_KEY_STRING[] = "QWPNTVKS";
inline constexpr size_t ARCHIVE_KEY_STRING_MAX = 63;
// Per-file key material, including its terminator.
inline constexpr size_t ARCHIVE_FILE_KEY_MATERIAL_MAX = 2040;
inline constexpr size_t ARCHIVE_FILE_KEY_BUFFER_BYTES = 2048;

uint32_t Archive_CRC32(const void* bytes, size_t length);

// Derives a 7-byte key. Length 0 takes the material as zero-terminated ASCII text; material
// shorter than 4 bytes is lengthened with the default key string. Lengths past the per-file
// maximum are cut to it.
void Archive_MakeKey(const void* material, size_t length, uint8_t key[ARCHIVE_KEY_BYTES]);

// XORs length bytes in place with the key, byte i with key byte (start + i) mod 7.
void Archive_XorData(void* buffer, uint64_t length, uint64_t start,
                     const uint8_t key[ARCHIVE_KEY_BYTES]);

// Builds a file's key material into buffer (at least 2048 bytes): the key string, the file's
// upper-case name, then the upper-case names of its directory and each parent up to (not
// including) the root. Returns its length in bytes. dirOffset is the directory record holding
// the file; the index must have passed Archive_CheckIndex.
size_t Archive_MakeFileKeyString(const ARCHIVE_INDEX& index, const char* keyString,
                                 size_t keyStringLength, uint64_t dirOffset,
                                 const ARCHIVE_FILE_ENTRY& file, uint8_t* buffer);

// The key of one file: Archive_MakeKey over its key material.
void Archive_MakeFileKey(const ARCHIVE_INDEX& index, const char* keyString,
                         size_t keyStringLength, uint64_t dirOffset,
                         const ARCHIVE_FILE_ENTRY& file, uint8_t key[ARCHIVE_KEY_BYTES]);

}  // namespace ZeRad
