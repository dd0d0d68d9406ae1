// The packed archive format: the 64-byte header, the name records, file entries and directory
// records of the index block, and the checks that make an index from outside safe to walk.
// Everything is little-endian on disk; the records are read with memcpy, never through casts
// into the block, so a block at any alignment is fine.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace ZeRad {

static_assert(std::endian::native == std::endian::little, "the archive records are read as-is");

inline constexpr uint16_t ARCHIVE_MAGIC = 0x5844;  // "DX"
inline constexpr uint16_t ARCHIVE_VERSION = 8;
inline constexpr uint32_t ARCHIVE_FLAG_NO_KEY = 0x1;
inline constexpr uint32_t ARCHIVE_FLAG_RAW_INDEX = 0x2;
inline constexpr uint8_t ARCHIVE_HUFFMAN_WHOLE = 255;
inline constexpr uint64_t ARCHIVE_NOT_PACKED = ~0ull;
inline constexpr uint64_t ARCHIVE_NO_PARENT = ~0ull;
inline constexpr uint64_t ARCHIVE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr uint32_t ARCHIVE_DEFAULT_CODE_PAGE = 932;
// Files of 4 GB or more are refused: sizes travel as 32-bit values through the decoders' heads.
inline constexpr uint64_t ARCHIVE_MAX_FILE_BYTES = 0xFFFFFFFFull;
// Most bytes one byte of an LZ body can stand for (a three-byte reference of 8195 bytes).
inline constexpr uint64_t ARCHIVE_LZ_MAX_EXPANSION = 2732;
// Longest name kept by a name key (the upper-case copy plus its padding).
inline constexpr size_t ARCHIVE_NAME_KEY_BYTES = 1024;

struct ARCHIVE_HEADER {
  uint16_t Magic;
  uint16_t Version;
  uint32_t IndexSize;
  uint64_t DataOffset;
  uint64_t IndexOffset;
  uint64_t FileTableOffset;
  uint64_t DirTableOffset;
  uint32_t CodePage;
  uint32_t Flags;
  uint8_t HuffmanSpanKB;
  uint8_t Reserved[15];
};
static_assert(sizeof(ARCHIVE_HEADER) == 64);

struct ARCHIVE_FILE_ENTRY {
  uint64_t NameOffset;
  uint64_t Attributes;
  uint64_t CreateTime;
  uint64_t AccessTime;
  uint64_t WriteTime;
  uint64_t DataOffset;
  uint64_t DataSize;
  uint64_t LzPackedSize;
  uint64_t HuffmanPackedSize;
};
static_assert(sizeof(ARCHIVE_FILE_ENTRY) == 72);

struct ARCHIVE_DIR_ENTRY {
  uint64_t FileEntryOffset;
  uint64_t ParentDirOffset;
  uint64_t EntryCount;
  uint64_t FirstFileOffset;
};
static_assert(sizeof(ARCHIVE_DIR_ENTRY) == 32);

// Reads the header from the first 64 bytes; false when fewer bytes are given or the magic or
// version is not the one this reader knows.
bool Archive_ReadHeader(const void* bytes, uint64_t size, ARCHIVE_HEADER* out);

// The code page the names are read in: the header's when it is a known one, else 932.
uint32_t Archive_NameCodePage(uint32_t headerCodePage);

// Bytes per unit of text in a code page (2 for UTF-16, 4 for UTF-32, else 1) and the length in
// bytes of the character starting at text (at least one unit, never past the end).
uint32_t Archive_CodePageUnitBytes(uint32_t codePage);
size_t Archive_CharBytes(uint32_t codePage, const uint8_t* text, size_t remaining);
// The character value at text (in the code's byte order), for tests against ASCII.
uint32_t Archive_CharValue(uint32_t codePage, const uint8_t* text, size_t charBytes);

// A decoded index block with its header: the accessors below read records from it. They assume
// the block passed Archive_CheckIndex, which proves every offset they follow is in range.
struct ARCHIVE_INDEX {
  const uint8_t* Block = nullptr;
  uint64_t Size = 0;
  uint64_t FileTableOffset = 0;
  uint64_t DirTableOffset = 0;
  uint32_t CodePage = ARCHIVE_DEFAULT_CODE_PAGE;
};

ARCHIVE_FILE_ENTRY Archive_GetFileEntry(const ARCHIVE_INDEX& index, uint64_t fileOffset);
ARCHIVE_DIR_ENTRY Archive_GetDirEntry(const ARCHIVE_INDEX& index, uint64_t dirOffset);
// The upper-case and as-written copies of a name record, with their length in bytes up to the
// first zero unit.
const uint8_t* Archive_NameUpper(const ARCHIVE_INDEX& index, uint64_t nameOffset, size_t* bytes);
const uint8_t* Archive_NameOriginal(const ARCHIVE_INDEX& index, uint64_t nameOffset,
                                    size_t* bytes);
uint16_t Archive_NameUnits(const ARCHIVE_INDEX& index, uint64_t nameOffset);
uint16_t Archive_NameCheck(const ARCHIVE_INDEX& index, uint64_t nameOffset);

// How a file's bytes are stored: lengths of each stage and of the whole stored run.
struct ARCHIVE_STORED_LAYOUT {
  bool Lz = false;
  bool Huffman = false;
  bool Split = false;       // Huffman codes only the first and last span KB
  uint64_t X = 0;           // bytes the Huffman stage covers (LZ stream or the file)
  uint64_t SpanBytes = 0;   // span x 1024 when split
  uint64_t StoredBytes = 0; // bytes at the file's data position
};

// Works out the stored layout of a file entry; false when its sizes contradict each other.
bool Archive_GetStoredLayout(const ARCHIVE_FILE_ENTRY& entry, uint8_t huffmanSpanKB,
                             ARCHIVE_STORED_LAYOUT* out);

// Walks the whole index from the root and proves it safe: every directory record, file entry
// and name record lies inside the block, every directory is reached once (no cycles or shared
// runs), names fit a name key, file sizes are below 4 GB, packed sizes agree, and each file's
// stored bytes lie inside [dataStart, dataEnd) of the archive (dataStart = the header's data
// offset). Returns 0 when the index is sound, -1 otherwise.
int Archive_CheckIndex(const ARCHIVE_HEADER& header, const uint8_t* block, uint64_t blockSize,
                       uint64_t archiveSize);

}  // namespace ZeRad
