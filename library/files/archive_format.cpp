// Reading the archive header and index records, and the walk that proves an index from outside
// safe before anything follows its offsets.
#include "library/files/archive_format.h"

#include <cstring>
#include <vector>

namespace ZeRad {

namespace {

// Copies the bytes because a record may start at any offset in the block, where reading through a
// cast pointer could be misaligned.
template <typename T>
T Load(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

// a + b <= limit without overflow.
bool FitsIn(uint64_t a, uint64_t b, uint64_t limit) { return a <= limit && b <= limit - a; }

constexpr uint32_t kKnownCodePages[] = {932,  936,  949,   950,   1200,  1201,
                                        1252, 32764, 32766, 32767, 65001};

// Bytes of the text up to its first zero unit, or capacity when there is none.
size_t UnitLength(const uint8_t* text, size_t capacity, uint32_t unit) {
  // Steps by whole units, so a zero byte within a wider unit does not end the text: 41 00 00 00
  // has length 2 with two-byte units but 1 with single bytes.
  for (size_t i = 0; i + unit <= capacity; i += unit) {
    bool zero = true;
    for (uint32_t b = 0; b < unit; ++b) zero = zero && text[i + b] == 0;
    if (zero) return i;
  }
  return capacity;
}

}  // namespace

// Leaves out untouched on failure. The size is tested before the copy, so a short buffer is not
// read past its end.
bool Archive_ReadHeader(const void* bytes, uint64_t size, ARCHIVE_HEADER* out) {
  if (size < sizeof(ARCHIVE_HEADER)) return false;
  ARCHIVE_HEADER header;
  std::memcpy(&header, bytes, sizeof header);
  if (header.Magic != ARCHIVE_MAGIC || header.Version != ARCHIVE_VERSION) return false;
  *out = header;
  return true;
}

// A code page not in the list is replaced by the default, so the unit size and character rules
// below get a value they can work with.
uint32_t Archive_NameCodePage(uint32_t headerCodePage) {
  for (const uint32_t known : kKnownCodePages) {
    if (known == headerCodePage) return headerCodePage;
  }
  return ARCHIVE_DEFAULT_CODE_PAGE;
}

uint32_t Archive_CodePageUnitBytes(uint32_t codePage) {
  switch (codePage) {
    case 1200:
    case 1201:
      return 2;
    case 32766:
    case 32767:
      return 4;
    default:
      return 1;
  }
}

// Finds the length from the lead byte or unit without checking what follows. The result is capped
// at remaining, so a character cut off at the end cannot lead past it: lead 0x83 in code page 932
// with one byte left gives 1. With nothing left it returns 0 before reading text.
size_t Archive_CharBytes(uint32_t codePage, const uint8_t* text, size_t remaining) {
  const uint32_t unit = Archive_CodePageUnitBytes(codePage);
  if (remaining < unit) return remaining;
  size_t length = unit;
  const uint8_t lead = text[0];
  switch (codePage) {
    case 932:
      // Bytes 0xA0 to 0xDF lie between the two lead ranges and stand alone; they include the
      // half-width katakana.
      if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) length = 2;
      break;
    case 936:
    case 949:
    case 950:
      if (lead >= 0x80) length = 2;
      break;
    case 65001:
      // Tested from the highest range down, so 0xE3 stops at three bytes. Continuation bytes (0x80
      // to 0xBF) match none of the tests and count as one.
      if (lead >= 0xFC) length = 6;
      else if (lead >= 0xF8) length = 5;
      else if (lead >= 0xF0) length = 4;
      else if (lead >= 0xE0) length = 3;
      else if (lead >= 0xC0) length = 2;
      break;
    case 1200:
    case 1201: {
      const uint16_t value = codePage == 1200 ? static_cast<uint16_t>(text[0] | text[1] << 8)
                                              : static_cast<uint16_t>(text[0] << 8 | text[1]);
      // A high surrogate takes the following unit with it: bytes 3D D8 in code page 1200 give
      // 0xD83D, so the length is 4.
      if (value >= 0xD800 && value <= 0xDBFF) length = 4;
      break;
    }
    default:
      break;
  }
  return length < remaining ? length : remaining;
}

// Meant for comparison with ASCII letters, not for full decoding. In code page 932 the pair 83 41
// gives 0x10083, so its second byte is not mistaken for 'A'; a surrogate pair gives just its first
// unit.
uint32_t Archive_CharValue(uint32_t codePage, const uint8_t* text, size_t charBytes) {
  switch (codePage) {
    case 1200:
      return charBytes >= 2 ? static_cast<uint32_t>(text[0] | text[1] << 8) : text[0];
    case 1201:
      return charBytes >= 2 ? static_cast<uint32_t>(text[0] << 8 | text[1]) : text[0];
    case 32766:
      return charBytes >= 4 ? Load<uint32_t>(text) : text[0];
    case 32767:
      return charBytes >= 4 ? static_cast<uint32_t>(text[0]) << 24 | text[1] << 16 |
                                  text[2] << 8 | text[3]
                            : text[0];
    default:
      // Multi-byte characters never equal an ASCII letter; only single bytes are compared.
      return charBytes == 1 ? text[0] : 0x10000u + text[0];
  }
}

// The offset counts bytes from the start of the file table, not entries. Nothing is checked here,
// so the index must have passed Archive_CheckIndex, or the caller must have tested the range as
// the walk does.
ARCHIVE_FILE_ENTRY Archive_GetFileEntry(const ARCHIVE_INDEX& index, uint64_t fileOffset) {
  return Load<ARCHIVE_FILE_ENTRY>(index.Block + index.FileTableOffset + fileOffset);
}

ARCHIVE_DIR_ENTRY Archive_GetDirEntry(const ARCHIVE_INDEX& index, uint64_t dirOffset) {
  return Load<ARCHIVE_DIR_ENTRY>(index.Block + index.DirTableOffset + dirOffset);
}

// Name offsets count from the start of the block, not from a table. A name record is this unit
// count, a two-byte check value, then an upper-case and an original copy of units * 4 bytes each:
// with 3 units the copies start at 4 and 16, and the record ends at 28.
uint16_t Archive_NameUnits(const ARCHIVE_INDEX& index, uint64_t nameOffset) {
  return Load<uint16_t>(index.Block + nameOffset);
}

uint16_t Archive_NameCheck(const ARCHIVE_INDEX& index, uint64_t nameOffset) {
  return Load<uint16_t>(index.Block + nameOffset + 2);
}

const uint8_t* Archive_NameUpper(const ARCHIVE_INDEX& index, uint64_t nameOffset,
                                 size_t* bytes) {
  const size_t capacity = size_t{Archive_NameUnits(index, nameOffset)} * 4;
  const uint8_t* text = index.Block + nameOffset + 4;
  if (bytes) *bytes = UnitLength(text, capacity, Archive_CodePageUnitBytes(index.CodePage));
  return text;
}

const uint8_t* Archive_NameOriginal(const ARCHIVE_INDEX& index, uint64_t nameOffset,
                                    size_t* bytes) {
  const size_t capacity = size_t{Archive_NameUnits(index, nameOffset)} * 4;
  const uint8_t* text = index.Block + nameOffset + 4 + capacity;
  if (bytes) *bytes = UnitLength(text, capacity, Archive_CodePageUnitBytes(index.CodePage));
  return text;
}

// Works out how many bytes a file takes in the archive. X is the size before the Huffman layer:
// the LZ output if there is one, else the plain data. Returns false, with out untouched, for sizes
// that contradict each other.
bool Archive_GetStoredLayout(const ARCHIVE_FILE_ENTRY& entry, uint8_t huffmanSpanKB,
                             ARCHIVE_STORED_LAYOUT* out) {
  ARCHIVE_STORED_LAYOUT layout;
  if (entry.DataSize > ARCHIVE_MAX_FILE_BYTES) return false;
  layout.Lz = entry.LzPackedSize != ARCHIVE_NOT_PACKED;
  layout.Huffman = entry.HuffmanPackedSize != ARCHIVE_NOT_PACKED;
  if (layout.Lz) {
    // Sizes below 9 must go here, because 9 is subtracted further down and the unsigned result
    // would wrap to a huge limit. At exactly 9 only an empty file passes.
    if (entry.LzPackedSize < 9 || entry.LzPackedSize > ARCHIVE_MAX_FILE_BYTES) return false;
    layout.X = entry.LzPackedSize;
  } else {
    layout.X = entry.DataSize;
  }
  if (layout.Huffman) {
    if (entry.HuffmanPackedSize > ARCHIVE_MAX_FILE_BYTES) return false;
    const uint64_t span = uint64_t{huffmanSpanKB} * 1024;
    // When split, Huffman covers two spans and the rest is stored as it is. With a span of 10 KB,
    // X = 102400 and 15000 packed bytes, 15000 + 102400 - 20480 = 96920 bytes are stored. At X
    // equal to two spans nothing would remain between them, so the data counts as whole.
    layout.Split = huffmanSpanKB != ARCHIVE_HUFFMAN_WHOLE && layout.X > 2 * span;
    if (layout.Split) {
      layout.SpanBytes = span;
      layout.StoredBytes = entry.HuffmanPackedSize + layout.X - 2 * span;
    } else {
      layout.StoredBytes = entry.HuffmanPackedSize;
    }
  } else {
    layout.StoredBytes = layout.X;
  }
  // Sizes no stream of that length could decode to are refused before anything is allocated
  // for them: every Huffman symbol takes at least one bit, and an LZ reference of three body
  // bytes makes at most 8195.
  if (layout.Huffman && (layout.Split ? 2 * layout.SpanBytes : layout.X) > entry.HuffmanPackedSize * 8) {
    return false;
  }
  if (layout.Lz && entry.DataSize > (entry.LzPackedSize - 9) * ARCHIVE_LZ_MAX_EXPANSION) return false;
  *out = layout;
  return true;
}

namespace {

// The walk's state: the block, the claimed bytes of the file table and the directories seen.
class IndexChecker {
 public:
  // Keeps a reference to the header, which must outlive the checker. Both flag vectors have one
  // flag per byte of the block, so offsets index them directly.
  IndexChecker(const ARCHIVE_HEADER& header, const uint8_t* block, uint64_t blockSize,
               uint64_t archiveSize)
      : header_(header), size_(blockSize), archiveSize_(archiveSize),
        claimed_(blockSize, false), seenDir_(blockSize, false) {
    index_.Block = block;
    index_.Size = blockSize;
    index_.FileTableOffset = header.FileTableOffset;
    index_.DirTableOffset = header.DirTableOffset;
    index_.CodePage = Archive_NameCodePage(header.CodePage);
  }

  // Each record is proved to lie in the block before it is read, so the order of the tests
  // matters.
  bool Run() {
    if (header_.FileTableOffset > size_ || header_.DirTableOffset > size_) return false;
    if (!DirRecordInBlock(0)) return false;
    if (Archive_GetDirEntry(index_, 0).ParentDirOffset != ARCHIVE_NO_PARENT) return false;
    // Directories are visited breadth-first from an explicit list, never by recursion, so a
    // deep tree cannot exhaust the stack.
    struct Pending {
      uint64_t dir, parent, ownEntry;
    };
    std::vector<Pending> queue{{0, ARCHIVE_NO_PARENT, 0}};
    // The root is marked as seen too, so an entry that names it as a subdirectory is refused.
    seenDir_[header_.DirTableOffset] = true;
    for (size_t next = 0; next < queue.size(); ++next) {
      // Copied, not referenced: push_back below may move the queue's storage. The loop uses an
      // index for the same reason.
      const Pending current = queue[next];
      const ARCHIVE_DIR_ENTRY dir = Archive_GetDirEntry(index_, current.dir);
      // A directory must point back to the parent and the entry it was reached through. The root
      // has neither, so it skips this test.
      if (current.parent != ARCHIVE_NO_PARENT &&
          (dir.ParentDirOffset != current.parent || dir.FileEntryOffset != current.ownEntry)) {
        return false;
      }
      if (!ClaimRun(dir)) return false;
      for (uint64_t i = 0; i < dir.EntryCount; ++i) {
        const uint64_t entryOffset = dir.FirstFileOffset + i * sizeof(ARCHIVE_FILE_ENTRY);
        const ARCHIVE_FILE_ENTRY entry = Archive_GetFileEntry(index_, entryOffset);
        if (!NameInBlock(entry.NameOffset)) return false;
        // DataOffset has two meanings: for a directory it is an offset in the directory table, for
        // a file an offset in the archive's data area.
        if (entry.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) {
          if (!DirRecordInBlock(entry.DataOffset)) return false;
          const uint64_t at = header_.DirTableOffset + entry.DataOffset;
          // A directory reached twice would mean a loop or a shared subtree; refusing it makes the
          // walk end.
          if (seenDir_[at]) return false;
          seenDir_[at] = true;
          queue.push_back({entry.DataOffset, current.dir, entryOffset});
        } else if (!FileDataInArchive(entry)) {
          return false;
        }
      }
    }
    return true;
  }

 private:
  // The first test shows that the sum used in the second cannot overflow.
  bool DirRecordInBlock(uint64_t offset) const {
    return FitsIn(header_.DirTableOffset, offset, size_) &&
           FitsIn(header_.DirTableOffset + offset, sizeof(ARCHIVE_DIR_ENTRY), size_);
  }

  // A directory's run of entries lies in the file table and overlaps no other run, which also
  // bounds the whole walk by the block's size.
  bool ClaimRun(const ARCHIVE_DIR_ENTRY& dir) {
    // Bounds the count before the multiplication, which could otherwise wrap to a small run that
    // passes the later tests.
    if (dir.EntryCount > size_ / sizeof(ARCHIVE_FILE_ENTRY)) return false;
    const uint64_t runBytes = dir.EntryCount * sizeof(ARCHIVE_FILE_ENTRY);
    if (!FitsIn(header_.FileTableOffset, dir.FirstFileOffset, size_)) return false;
    const uint64_t start = header_.FileTableOffset + dir.FirstFileOffset;
    if (!FitsIn(start, runBytes, size_)) return false;
    // Marks bytes, not entries, so runs that overlap by part of an entry are caught too. An empty
    // run claims nothing.
    for (uint64_t i = start; i < start + runBytes; ++i) {
      if (claimed_[i]) return false;
      claimed_[i] = true;
    }
    return true;
  }

  // Tests in the order of reading: the four leading bytes, then the unit count, then both copies.
  // For 3 units the copies need 24 bytes after those four. A count of 0 is refused, as it leaves
  // no room for a terminating zero.
  bool NameInBlock(uint64_t offset) const {
    if (!FitsIn(offset, 4, size_)) return false;
    const uint64_t units = Archive_NameUnits(index_, offset);
    if (units == 0 || units * 4 > ARCHIVE_NAME_KEY_BYTES) return false;
    if (!FitsIn(offset + 4, units * 8, size_)) return false;
    // Both copies must end with a zero unit inside their space.
    size_t upper = 0, original = 0;
    Archive_NameUpper(index_, offset, &upper);
    Archive_NameOriginal(index_, offset, &original);
    // UnitLength returns the full capacity when it finds no zero unit, so a length equal to the
    // capacity means the text is unterminated.
    return upper < units * 4 && original < units * 4;
  }

  // Uses the stored length, not the unpacked size, since that is what the file occupies in the
  // archive.
  bool FileDataInArchive(const ARCHIVE_FILE_ENTRY& entry) const {
    ARCHIVE_STORED_LAYOUT layout;
    if (!Archive_GetStoredLayout(entry, header_.HuffmanSpanKB, &layout)) return false;
    if (!FitsIn(header_.DataOffset, entry.DataOffset, archiveSize_)) return false;
    return FitsIn(header_.DataOffset + entry.DataOffset, layout.StoredBytes, archiveSize_);
  }

  const ARCHIVE_HEADER& header_;
  uint64_t size_;
  uint64_t archiveSize_;
  ARCHIVE_INDEX index_;
  std::vector<bool> claimed_;
  std::vector<bool> seenDir_;
};

}  // namespace

// Returns 0 when the index may be followed, else -1. A null block with size 0 is let through to
// the walk, which fails before reading, as no root record fits in it.
int Archive_CheckIndex(const ARCHIVE_HEADER& header, const uint8_t* block, uint64_t blockSize,
                       uint64_t archiveSize) {
  if (block == nullptr && blockSize != 0) return -1;
  IndexChecker checker(header, block, blockSize, archiveSize);
  return checker.Run() ? 0 : -1;
}

}  // namespace ZeRad
