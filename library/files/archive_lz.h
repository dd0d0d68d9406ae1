// The LZ stream of the archive format (also used by other areas for their own packed data):
// a 9-byte head (u32 decoded size, u32 stored size including the head, escape byte) and a body
// of literals and escaped back-references.
#pragma once

#include <cstdint>

namespace ZeRad {

inline constexpr uint64_t ARCHIVE_LZ_HEAD_BYTES = 9;
inline constexpr uint32_t ARCHIVE_LZ_MIN_MATCH = 4;
inline constexpr uint32_t ARCHIVE_LZ_MAX_MATCH = 8195;
inline constexpr uint32_t ARCHIVE_LZ_MAX_DISTANCE = 1u << 24;

// Decodes an LZ stream of srcSize bytes. With a null dest, returns the decoded size from the
// head. With dest, returns the decoded size after decoding into it. -1 when the head is cut
// short or announces more stored bytes than srcSize or more decoded bytes than destCapacity,
// or when the body is garbled: a reference reaching before the output's start, output past
// the announced size, a reference cut short, or a body that ends before the announced size.
int64_t Archive_LZ_Decode(const void* src, uint64_t srcSize, void* dest, uint64_t destCapacity);

}  // namespace ZeRad
