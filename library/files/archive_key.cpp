// Key derivation and the keyed XOR of the archive format.
#include "library/files/archive_key.h"

#include <array>
#include <cstring>

namespace ZeRad {

namespace {

// Each entry is the CRC-32 state change for one byte value, found by eight shift steps with the
// bit-reversed polynomial, low bit first. For 128, seven plain shifts bring the set bit down to 1
// and the eighth yields 0xEDB88320.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

// CRC-32 of every second byte starting at first.
uint32_t CrcOfStride(const uint8_t* bytes, size_t length, size_t first) {
  // Starting at all ones and inverting at the end means a stride with no bytes gives 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = first; i < length; i += 2) crc = kCrcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace

// Unlike the stride version this covers each byte in turn; the ASCII text 123456789 gives
// 0xCBF43926, and length 0 gives 0.
uint32_t Archive_CRC32(const void* bytes, size_t length) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void Archive_MakeKey(const void* material, size_t length, uint8_t key[ARCHIVE_KEY_BYTES]) {
  const auto* text = static_cast<const uint8_t*>(material);
  // This must come before the short-material test, so that empty text, now measured as 0, still
  // gets the default string. A null pointer with length 0 skips the scan and ends up with the
  // default string alone.
  if (length == 0 && text != nullptr) {
    length = ::strnlen(reinterpret_cast<const char*>(text), ARCHIVE_FILE_KEY_MATERIAL_MAX);
  }
  if (length > ARCHIVE_FILE_KEY_MATERIAL_MAX) length = ARCHIVE_FILE_KEY_MATERIAL_MAX;
  uint8_t joined[ARCHIVE_FILE_KEY_MATERIAL_MAX + sizeof ARCHIVE_DEFAULT_KEY_STRING];
  if (length < 4) {
    // The guard keeps memcpy from being handed a null pointer when there is no material.
    if (length > 0) std::memcpy(joined, text, length);
    std::memcpy(joined + length, ARCHIVE_DEFAULT_KEY_STRING,
                sizeof ARCHIVE_DEFAULT_KEY_STRING - 1);
    // The terminator is left out of the count, so 2 bytes of material become 10.
    length += sizeof ARCHIVE_DEFAULT_KEY_STRING - 1;
    text = joined;
  }
  // Even-indexed bytes feed c1 and odd-indexed bytes c2. At least 4 bytes are present here, so
  // neither half is empty.
  const uint32_t c1 = CrcOfStride(text, length, 0);
  const uint32_t c2 = CrcOfStride(text, length, 1);
  key[0] = static_cast<uint8_t>(c1);
  key[1] = static_cast<uint8_t>(c1 >> 8);
  key[2] = static_cast<uint8_t>(c1 >> 16);
  key[3] = static_cast<uint8_t>(c1 >> 24);
  // Only seven bytes are kept: all of c1, low byte first, and c2 without its top byte.
  key[4] = static_cast<uint8_t>(c2);
  key[5] = static_cast<uint8_t>(c2 >> 8);
  key[6] = static_cast<uint8_t>(c2 >> 16);
}

// XOR undoes itself, so the same call with the same start both applies and removes the key. Data
// handled in pieces needs each piece's own start: a piece at 10 begins with key byte 3.
void Archive_XorData(void* buffer, uint64_t length, uint64_t start,
                     const uint8_t key[ARCHIVE_KEY_BYTES]) {
  auto* p = static_cast<uint8_t*>(buffer);
  // 56 bytes hold the key eight times over, so whole 8-byte words can be XOR-ed with a pattern
  // that advances by one word (8 mod 7 = 1 key byte) per step.
  uint8_t pattern[ARCHIVE_KEY_BYTES * 8 + 8];
  for (size_t i = 0; i < sizeof pattern; ++i) pattern[i] = key[i % ARCHIVE_KEY_BYTES];
  uint64_t phase = start % ARCHIVE_KEY_BYTES;
  uint64_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t word, mask;
    std::memcpy(&word, p + i, 8);
    // The phase is at most 6, so this load ends by pattern byte 13.
    std::memcpy(&mask, pattern + phase, 8);
    word ^= mask;
    std::memcpy(p + i, &word, 8);
    phase = (phase + 8) % ARCHIVE_KEY_BYTES;
  }
  // The last 0 to 7 bytes carry on from the phase the word loop left.
  for (; i < length; ++i) {
    p[i] ^= key[phase];
    phase = phase + 1 == ARCHIVE_KEY_BYTES ? 0 : phase + 1;
  }
}

size_t Archive_MakeFileKeyString(const ARCHIVE_INDEX& index, const char* keyString,
                                 size_t keyStringLength, uint64_t dirOffset,
                                 const ARCHIVE_FILE_ENTRY& file, uint8_t* buffer) {
  constexpr size_t limit = ARCHIVE_FILE_KEY_MATERIAL_MAX - 1;  // room for the terminator
  size_t length = 0;
  auto append = [&](const uint8_t* bytes, size_t count) {
    // Since length never passes limit, the subtraction cannot wrap; material that does not fit is
    // silently cut.
    const size_t take = count < limit - length ? count : limit - length;
    if (take > 0) std::memcpy(buffer + length, bytes, take);
    length += take;
  };
  if (keyString != nullptr) {
    append(reinterpret_cast<const uint8_t*>(keyString),
           keyStringLength < ARCHIVE_KEY_STRING_MAX ? keyStringLength : ARCHIVE_KEY_STRING_MAX);
  }
  size_t nameBytes = 0;
  const uint8_t* name = Archive_NameUpper(index, file.NameOffset, &nameBytes);
  append(name, nameBytes);
  // The checked index has a consistent parent chain ending at the root; the step bound only
  // guards callers that skipped the check.
  for (size_t steps = 0; steps < index.Size / sizeof(ARCHIVE_DIR_ENTRY) + 1; ++steps) {
    const ARCHIVE_DIR_ENTRY dir = Archive_GetDirEntry(index, dirOffset);
    // The root ends the walk before its own entry is read. A file A in directory B inside C
    // therefore adds A, B, C, innermost first and with no separators; any other order would give a
    // different key.
    if (dir.ParentDirOffset == ARCHIVE_NO_PARENT) break;
    const ARCHIVE_FILE_ENTRY own = Archive_GetFileEntry(index, dir.FileEntryOffset);
    name = Archive_NameUpper(index, own.NameOffset, &nameBytes);
    append(name, nameBytes);
    dirOffset = dir.ParentDirOffset;
  }
  // The terminator is not counted in the result, which is at most 2039.
  buffer[length] = 0;
  return length;
}

void Archive_MakeFileKey(const ARCHIVE_INDEX& index, const char* keyString,
                         size_t keyStringLength, uint64_t dirOffset,
                         const ARCHIVE_FILE_ENTRY& file, uint8_t key[ARCHIVE_KEY_BYTES]) {
  uint8_t material[ARCHIVE_FILE_KEY_BUFFER_BYTES];
  const size_t length =
      Archive_MakeFileKeyString(index, keyString, keyStringLength, dirOffset, file, material);
  // Length 0 would mean "zero-terminated text", which is also what an empty material is.
  Archive_MakeKey(material, length, key);
}

}  // namespace ZeRad
