// Opening archives from a file, whole into memory, or over a caller's image; every count and
// offset of the header and index is checked before use. Name keys, directory walks, lookups and
// finds inside an opened archive.
#include "library/files/archive_open.h"

#include <cstring>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/memory.h"
#include "library/files/archive_huffman.h"
#include "library/files/archive_lz.h"
#include "library/files/file_access.h"

namespace ZeRad {

namespace {

// MemAlloc sizes are 32-bit.
constexpr uint64_t kMaxBlock = 0xFFFFFFF0ull;

// A size of 0 still gets one byte, so a null result means failure and not an empty block. The
// limit is tested before the cast, because a 64-bit size such as 0x100000010 would otherwise
// shrink to 16 bytes.
uint8_t* Alloc(uint64_t size) {
  if (size > kMaxBlock) return nullptr;
  return static_cast<uint8_t*>(ZERAD_ALLOC(static_cast<uint32_t>(size == 0 ? 1 : size)));
}

// Runs before the header is read, so the key is built even for an archive whose header later says
// it has none; NoKey then keeps it from being used.
void SetKeyString(ARCHIVE_STATE* state, const char* keyString) {
  const char* text = keyString ? keyString : ARCHIVE_DEFAULT_KEY_STRING;
  // A longer key string is cut to ARCHIVE_KEY_STRING_MAX bytes. KeyString holds one byte more than
  // that, so the ending zero fits even at full length.
  const size_t length = ::strnlen(text, ARCHIVE_KEY_STRING_MAX);
  std::memcpy(state->KeyString, text, length);
  state->KeyString[length] = 0;
  state->KeyStringLength = static_cast<int32_t>(length);
  Archive_MakeKey(state->KeyString, length, state->Key);
}

// Keeps the archive's path; false when it does not fit (a cut path would name another file).
bool SetPath(ARCHIVE_STATE* state, const char16_t* path) {
  // A null path is accepted and stored as an empty one.
  size_t n = 0;
  if (path) {
    while (path[n] != 0) {
      // One unit is kept for the ending zero: with 1536 units the longest path that fits has 1535.
      if (n + 1 >= ARCHIVE_PATH_UNITS) {
        state->Path[0] = 0;
        return false;
      }
      state->Path[n] = path[n];
      ++n;
    }
  }
  state->Path[n] = 0;
  return true;
}

// Decodes the stored index (already made plain) into a new block of IndexSize bytes.
uint8_t* DecodeIndex(const ARCHIVE_HEADER& header, const uint8_t* stored, uint64_t storedBytes) {
  // Returns null on any mismatch; the caller owns the returned block. The packed form is unpacked
  // in two stages, Huffman first and then LZ, through a temporary buffer that is freed on both
  // outcomes.
  const uint64_t indexSize = header.IndexSize;
  if (header.Flags & ARCHIVE_FLAG_RAW_INDEX) {
    if (storedBytes < indexSize) return nullptr;
    uint8_t* block = Alloc(indexSize);
    if (block) std::memcpy(block, stored, indexSize);
    return block;
  }
  // Every symbol takes at least one coded bit: a head announcing more is garbled, and nothing
  // larger than that is ever allocated.
  const int64_t huffmanSize = Archive_Huffman_Decode(stored, storedBytes, nullptr, 0);
  // The lower bound also keeps the subtraction of ARCHIVE_LZ_HEAD_BYTES below from wrapping. With
  // 100 stored bytes, an announced size above 800 is refused.
  if (huffmanSize < static_cast<int64_t>(ARCHIVE_LZ_HEAD_BYTES) ||
      static_cast<uint64_t>(huffmanSize) > storedBytes * 8) {
    return nullptr;
  }
  uint8_t* lz = Alloc(static_cast<uint64_t>(huffmanSize));
  if (lz == nullptr) return nullptr;
  uint8_t* block = nullptr;
  // The tests run from left to right: the Huffman stage must fill the buffer before the LZ head in
  // it can be read. That head must announce exactly the header's IndexSize, and IndexSize must be
  // reachable from the LZ body at its greatest expansion, so a small stored index cannot cause a
  // huge allocation.
  if (Archive_Huffman_Decode(stored, storedBytes, lz, static_cast<uint64_t>(huffmanSize)) == huffmanSize &&
      Archive_LZ_Decode(lz, static_cast<uint64_t>(huffmanSize), nullptr, 0) == static_cast<int64_t>(indexSize) &&
      indexSize <= (static_cast<uint64_t>(huffmanSize) - ARCHIVE_LZ_HEAD_BYTES) * ARCHIVE_LZ_MAX_EXPANSION) {
    block = Alloc(indexSize);
    // The LZ body can still prove garbled halfway through, leaving the block partly filled, so
    // anything but the full size discards it.
    if (block && Archive_LZ_Decode(lz, static_cast<uint64_t>(huffmanSize), block, indexSize) !=
                     static_cast<int64_t>(indexSize)) {
      MemFree(block);
      block = nullptr;
    }
  }
  MemFree(lz);
  return block;
}

// The bytes of the stored index: its offset and length inside the archive, or false.
bool StoredIndexRange(const ARCHIVE_HEADER& header, uint64_t archiveSize, uint64_t* offset,
                      uint64_t* length) {
  // This test must come first: with an offset past the end, the unsigned subtraction below would
  // wrap to a huge length.
  if (header.IndexOffset > archiveSize) return false;
  const uint64_t available = archiveSize - header.IndexOffset;
  *offset = header.IndexOffset;
  // A raw index has a known length, its IndexSize. A packed one has no length taken from the
  // header, so everything from IndexOffset to the end of the archive counts as the index.
  if (header.Flags & ARCHIVE_FLAG_RAW_INDEX) {
    if (header.IndexSize > available) return false;
    *length = header.IndexSize;
  } else {
    *length = available;
  }
  return *length <= kMaxBlock;
}

// Takes a decoded block: checks it and points the state at it. Frees it on failure.
int AdoptIndex(ARCHIVE_STATE* state, uint8_t* block) {
  // Null is accepted so that callers can pass the result of DecodeIndex straight in. Either way
  // the caller gives up the block: the state owns it on success and it is freed on failure.
  if (block == nullptr) return -1;
  // The state is pointed at the block only after this check, because the lookups and walks below
  // follow the offsets in it without testing them again.
  if (Archive_CheckIndex(state->Header, block, state->Header.IndexSize, state->ImageSize) != 0) {
    MemFree(block);
    return -1;
  }
  state->IndexBlock = block;
  state->Index.Block = block;
  state->Index.Size = state->Header.IndexSize;
  state->Index.FileTableOffset = state->Header.FileTableOffset;
  state->Index.DirTableOffset = state->Header.DirTableOffset;
  // The code page is copied here, so any change to state->CodePage has to come before the index is
  // loaded.
  state->Index.CodePage = static_cast<uint32_t>(state->CodePage);
  // Offset 0 is the root directory record, where each newly opened archive starts.
  state->CurrentDir = 0;
  return 0;
}

// Reads the index from a memory image of the whole archive.
int LoadIndexFromImage(ARCHIVE_STATE* state, const uint8_t* image) {
  uint64_t offset, length;
  if (!StoredIndexRange(state->Header, state->ImageSize, &offset, &length)) return -1;
  // The key is applied to a copy, so the index inside the image stays as it was stored. That
  // matters for a caller's image, since Archive_Close scrambles only the file data again.
  uint8_t* stored = Alloc(length);
  if (stored == nullptr) return -1;
  std::memcpy(stored, image + offset, length);
  if (!state->NoKey) Archive_XorData(stored, length, 0, state->Key);
  uint8_t* block = DecodeIndex(state->Header, stored, length);
  MemFree(stored);
  return AdoptIndex(state, block);
}

// Measures by seeking to the end and then puts the stream back where it was.
uint64_t StreamSize(STREAM_VALUE file) {
  const int64_t here = DiskFile_Tell(file);
  DiskFile_Seek(file, 0, 2);
  const int64_t size = DiskFile_Tell(file);
  DiskFile_Seek(file, here, 0);
  return static_cast<uint64_t>(size);
}

bool ReadExactly(STREAM_VALUE file, uint64_t offset, void* buffer, uint64_t length) {
  if (DiskFile_Seek(file, static_cast<int64_t>(offset), 0) != 0) return false;
  // With an element size of 1 the returned count is a byte count, so a short read counts as
  // failure.
  return DiskFile_Read(buffer, 1, length, file) == length;
}

// Fills Header and the two fields derived from it, NoKey and CodePage. The index steps depend on
// all three, so this must succeed before StoredIndexRange or LoadIndexFromImage is called.
bool ReadHeaderFrom(ARCHIVE_STATE* state, const uint8_t* bytes, uint64_t size) {
  if (!Archive_ReadHeader(bytes, size, &state->Header)) return false;
  state->NoKey = (state->Header.Flags & ARCHIVE_FLAG_NO_KEY) ? 1 : 0;
  state->CodePage = static_cast<int32_t>(Archive_NameCodePage(state->Header.CodePage));
  return true;
}

// Applies the file keys to the stored bytes of every file below dirOffset; twice restores.
void XorAllFiles(ARCHIVE_STATE* state, uint8_t* image, uint64_t dirOffset) {
  // Directories still to visit wait on this list instead of on the call stack, so deep nesting
  // costs heap and not stack. The visiting order does not matter, because each file's key comes
  // from its own entry and directory.
  std::vector<uint64_t> dirs{dirOffset};
  while (!dirs.empty()) {
    const uint64_t dirAt = dirs.back();
    dirs.pop_back();
    const ARCHIVE_DIR_ENTRY dir = Archive_GetDirEntry(state->Index, dirAt);
    for (uint64_t i = 0; i < dir.EntryCount; ++i) {
      const ARCHIVE_FILE_ENTRY entry =
          Archive_GetFileEntry(state->Index, dir.FirstFileOffset + i * sizeof(ARCHIVE_FILE_ENTRY));
      if (entry.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) {
        // For a directory entry, DataOffset is the offset of its directory record in the index and
        // not a position in the file data.
        dirs.push_back(entry.DataOffset);
        continue;
      }
      if (entry.DataSize == 0) continue;
      ARCHIVE_STORED_LAYOUT layout;
      // The stored length can differ from DataSize, so the number of bytes to change is taken from
      // the layout.
      Archive_GetStoredLayout(entry, state->Header.HuffmanSpanKB, &layout);
      uint8_t key[ARCHIVE_KEY_BYTES];
      Archive_MakeFileKey(state->Index, state->KeyString, state->KeyStringLength, dirAt, entry, key);
      // DataSize is passed where the index passes 0. Scrambling and restoring must use the same
      // value and key, or the second pass would not undo the first.
      Archive_XorData(image + state->Header.DataOffset + entry.DataOffset, layout.StoredBytes,
                      entry.DataSize, key);
    }
  }
}

// Serves both Archive_Close and the failed opens, so every resource is tested before release. A
// caller's image is left alone, and the final clear removes the pointers to what was freed.
void FreeAll(ARCHIVE_STATE* state) {
  if (state->IndexBlock) MemFree(state->IndexBlock);
  if (state->File) DiskFile_Close(state->File);
  if (state->Image && !state->CallerImage) MemFree(state->Image);
  Archive_ClearState(state);
}

}  // namespace

// Releases nothing. It is for a state that owns no resources, or whose resources have already been
// released; otherwise the block, stream and image would be lost.
void Archive_ClearState(ARCHIVE_STATE* state) { *state = ARCHIVE_STATE{}; }

int Archive_OpenFromFile(ARCHIVE_STATE* state, const char16_t* path, const char* keyString) {
  // The state must be closed or cleared beforehand, since opening over a live one would lose its
  // stream or image.
  if (state->File || state->Image) return -1;
  if (!SetPath(state, path)) return -1;
  // From here the stream belongs to the state and stays open after success, so the failures below
  // go through FreeAll, which closes it.
  state->File = DiskFile_Open(path, 0, 1, 0);
  if (state->File == 0) return -1;
  SetKeyString(state, keyString);
  uint8_t headerBytes[sizeof(ARCHIVE_HEADER)];
  // The size is needed before StoredIndexRange, which measures the index against it, and before
  // AdoptIndex, which hands it to the index check.
  state->ImageSize = StreamSize(state->File);
  uint64_t offset = 0, length = 0;
  if (!ReadExactly(state->File, 0, headerBytes, sizeof headerBytes) ||
      !ReadHeaderFrom(state, headerBytes, sizeof headerBytes) ||
      !StoredIndexRange(state->Header, state->ImageSize, &offset, &length)) {
    FreeAll(state);
    return -1;
  }
  uint8_t* stored = Alloc(length);
  if (stored == nullptr || !ReadExactly(state->File, offset, stored, length)) {
    if (stored) MemFree(stored);
    FreeAll(state);
    return -1;
  }
  if (!state->NoKey) Archive_XorData(stored, length, 0, state->Key);
  uint8_t* block = DecodeIndex(state->Header, stored, length);
  MemFree(stored);
  if (AdoptIndex(state, block) != 0) {
    FreeAll(state);
    return -1;
  }
  return 0;
}

int Archive_OpenWholeFile(ARCHIVE_STATE* state, const char16_t* path, const char* keyString,
                          int backgroundRead) {
  if (state->File || state->Image) return -1;
  if (!SetPath(state, path)) return -1;
  // This stream is a local one and never enters the state, as the file is not needed once it is in
  // memory. FreeAll therefore does not close it, and the failure path below has to.
  const STREAM_VALUE file = DiskFile_Open(path, 0, 1, 0);
  if (file == 0) return -1;
  SetKeyString(state, keyString);
  state->ImageSize = StreamSize(file);
  uint8_t headerBytes[sizeof(ARCHIVE_HEADER)];
  // The order matters: the header is checked before memory for the whole archive is allocated.
  // Image is assigned inside the condition, so FreeAll releases it if the last read fails.
  if (!ReadExactly(file, 0, headerBytes, sizeof headerBytes) ||
      !ReadHeaderFrom(state, headerBytes, sizeof headerBytes) ||
      (state->Image = Alloc(state->ImageSize)) == nullptr ||
      !ReadExactly(file, 0, state->Image, state->ImageSize)) {
    DiskFile_Close(file);
    FreeAll(state);
    return -1;
  }
  DiskFile_Close(file);
  if (LoadIndexFromImage(state, state->Image) != 0) {
    FreeAll(state);
    return -1;
  }
  state->MemoryResident = 1;
  // Reads here complete before they return, so only making the data plain is left pending.
  state->LoadPending = 1;
  // With backgroundRead set, the key pass over all files is put off until the first call that runs
  // Archive_CheckIdle, such as a lookup, a find or Archive_GetFileImage.
  if (!backgroundRead) Archive_CheckIdle(state);
  return 0;
}

int Archive_OpenFromMemory(ARCHIVE_STATE* state, void* image, uint64_t size, const char* keyString,
                           const char16_t* path) {
  if (state->File || state->Image || image == nullptr) return -1;
  if (!SetPath(state, path)) return -1;
  SetKeyString(state, keyString);
  state->ImageSize = size;
  if (!ReadHeaderFrom(state, static_cast<const uint8_t*>(image), size)) {
    // Clearing is enough on both failure paths: the image belongs to the caller, and AdoptIndex
    // has already freed a refused index block.
    Archive_ClearState(state);
    return -1;
  }
  // Replaces the value taken from the header, and must stand before LoadIndexFromImage, which
  // copies it into the index view.
  state->CodePage = ARCHIVE_DEFAULT_CODE_PAGE;  // memory images always name files in 932
  state->Image = static_cast<uint8_t*>(image);
  state->CallerImage = 1;
  state->MemoryResident = 1;
  if (LoadIndexFromImage(state, state->Image) != 0) {
    Archive_ClearState(state);
    return -1;
  }
  // Done at once and not through LoadPending, so the caller's image holds plain file data as soon
  // as this returns.
  if (!state->NoKey) XorAllFiles(state, state->Image, 0);
  return 0;
}

// The flag is dropped so the key pass runs once; a second pass would scramble the data again.
// Functions that hand out data or look up names call this first, and it costs nothing when no work
// is pending.
int Archive_CheckIdle(ARCHIVE_STATE* state) {
  if (state->LoadPending) {
    state->LoadPending = 0;
    if (!state->NoKey) XorAllFiles(state, state->Image, 0);
  }
  return 1;
}

// Applies the keys to the files below one directory of an archive held in memory. The operation is
// its own inverse, so a second call with the same offset undoes the first.
int Archive_DecryptAllFiles(ARCHIVE_STATE* state, uint64_t dirOffset) {
  if (!state->MemoryResident || state->NoKey || state->Image == nullptr) return -1;
  XorAllFiles(state, state->Image, dirOffset);
  return 0;
}

int Archive_Close(ARCHIVE_STATE* state) {
  // A state with neither stream nor image counts as closed already, so closing twice does no harm.
  if (state->File == 0 && state->Image == nullptr) return 0;
  Archive_CheckIdle(state);
  // Gives the caller's image back in its stored form. It must come before FreeAll, because the
  // walk reads the index block to find the files and their keys.
  if (state->CallerImage && !state->NoKey && state->IndexBlock) XorAllFiles(state, state->Image, 0);
  FreeAll(state);
  return 0;
}

// Archive_Close returns early on a state that is not open and leaves its fields as they are, for
// example a path kept from a failed open. The clear wipes those too.
void Archive_CloseAndClear(ARCHIVE_STATE* state) {
  Archive_Close(state);
  Archive_ClearState(state);
}

// ---- names ----

namespace {

bool IsPathSeparator(uint32_t value) { return value == '/' || value == '\\'; }

// Bytes of text up to its zero unit (the text ends at a zero character).
size_t TextBytes(uint32_t codePage, const char* text) {
  // The scan moves by whole units, so a zero byte inside a wider character does not end the text.
  // With two-byte units the bytes 41 00 00 00 give a length of 2.
  const uint32_t unit = Archive_CodePageUnitBytes(codePage);
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  size_t n = 0;
  for (;;) {
    bool zero = true;
    for (uint32_t b = 0; b < unit; ++b) zero = zero && p[n + b] == 0;
    if (zero) return n;
    n += unit;
  }
}

// Upper-cases an ASCII letter held in bytes (in the code's byte order).
void UpperAsciiInPlace(uint32_t codePage, uint8_t* bytes, size_t charBytes) {
  const uint32_t value = Archive_CharValue(codePage, bytes, charBytes);
  if (value < 'a' || value > 'z') return;
  // The letter sits in the last byte of a big-endian character and in the first byte otherwise.
  // Upper and lower case are 32 apart in ASCII, so 'a' (97) becomes 'A' (65).
  switch (codePage) {
    case 1201: bytes[1] -= 32; break;
    case 32767: bytes[3] -= 32; break;
    default: bytes[0] -= 32; break;
  }
}

bool NameEquals(const ARCHIVE_STATE* state, uint64_t nameOffset, const ARCHIVE_NAME_KEY& key) {
  // Length and checksum are compared first, as they rule out most names cheaply. Different names
  // can share a checksum, so the bytes still decide.
  if (Archive_NameUnits(state->Index, nameOffset) != key.Units ||
      Archive_NameCheck(state->Index, nameOffset) != key.Check) {
    return false;
  }
  return std::memcmp(Archive_NameUpper(state->Index, nameOffset, nullptr), key.Name,
                     size_t{key.Units} * 4) == 0;
}

// The first entry of dir that is (or is not) a directory and has the name; ARCHIVE_NO_ENTRY.
uint64_t FindInDir(const ARCHIVE_STATE* state, uint64_t dirOffset, const ARCHIVE_NAME_KEY& key,
                   bool directory) {
  const ARCHIVE_DIR_ENTRY dir = Archive_GetDirEntry(state->Index, dirOffset);
  for (uint64_t i = 0; i < dir.EntryCount; ++i) {
    const uint64_t at = dir.FirstFileOffset + i * sizeof(ARCHIVE_FILE_ENTRY);
    const ARCHIVE_FILE_ENTRY entry = Archive_GetFileEntry(state->Index, at);
    // The kind is part of the match, so a file and a folder with the same name are told apart by
    // what the caller asked for.
    const bool isDir = (entry.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) != 0;
    if (isDir == directory && NameEquals(state, entry.NameOffset, key)) return at;
  }
  return ARCHIVE_NO_ENTRY;
}

// Walks path from *dir: every component but the last when stopBeforeLast. Updates *dir; the
// key of the last component handled goes to lastKey. -1 when a component is missing.
int WalkDirs(const ARCHIVE_STATE* state, const char* path, uint64_t* dir, bool stopBeforeLast,
             ARCHIVE_NAME_KEY* lastKey, const char** rest) {
  const uint32_t codePage = static_cast<uint32_t>(state->CodePage);
  const uint32_t unit = Archive_CodePageUnitBytes(codePage);
  const auto* p = reinterpret_cast<const uint8_t*>(path);
  size_t length = TextBytes(codePage, path);
  size_t at = 0;
  // A leading separator starts at the root.
  if (length >= unit) {
    // Characters are measured before they are compared because in code page 932 the second byte of
    // a two-byte character can equal '\\'.
    const size_t first = Archive_CharBytes(codePage, p, length);
    if (IsPathSeparator(Archive_CharValue(codePage, p, first))) {
      *dir = 0;
      at = first;
    }
  }
  ARCHIVE_NAME_KEY key;
  // With one-byte characters, "\MAP\A.TXT" starts at 1; "MAP" uses 3 bytes, so next is 4 and then
  // 5 past the separator. That is short of the length 10, so MAP is entered. "A.TXT" then reaches
  // 10 and is the last component, which stopBeforeLast leaves in rest.
  while (at < length) {
    size_t used = 0;
    if (Archive_MakeNameKey(state, &key, path + at, &used) != 0) {
      if (lastKey) *lastKey = key;
      return -1;
    }
    size_t next = at + used;
    bool last = next >= length;
    if (!last) {
      const size_t sep = Archive_CharBytes(codePage, p + next, length - next);
      next += sep;  // skip the separator
      last = next >= length;  // a separator followed by the end ends the walk
    }
    if (last && stopBeforeLast) {
      if (rest) *rest = path + at;
      if (lastKey) *lastKey = key;
      return 0;
    }
    const uint64_t entryAt = FindInDir(state, *dir, key, true);
    if (entryAt == ARCHIVE_NO_ENTRY) {
      if (lastKey) *lastKey = key;
      return -1;
    }
    *dir = Archive_GetFileEntry(state->Index, entryAt).DataOffset;
    if (lastKey) *lastKey = key;
    at = next;
  }
  // Reached when every component was entered or there was none. For an empty path or a lone
  // separator, rest points at the ending zero, which Archive_FindFileEntry refuses as an empty
  // name.
  if (rest) *rest = path + length;
  return 0;
}

// The directory change from *dir: a lone separator is the root, a whole path of "." this
// directory and of ".." its parent (-1 at the root); any other path is walked by names.
int ChangeDirFrom(const ARCHIVE_STATE* state, const char* path, uint64_t* dir, ARCHIVE_NAME_KEY* lastKey) {
  const uint32_t codePage = static_cast<uint32_t>(state->CodePage);
  const auto* p = reinterpret_cast<const uint8_t*>(path);
  const size_t length = TextBytes(codePage, path);
  // Up to three characters are read although the special paths have at most two: the third is what
  // tells ".." from "..." or "..\MAP". These special paths leave lastKey untouched.
  uint32_t chars[3] = {};
  size_t count = 0;
  for (size_t at = 0; at < length && count < 3; ++count) {
    const size_t charBytes = Archive_CharBytes(codePage, p + at, length - at);
    chars[count] = Archive_CharValue(codePage, p + at, charBytes);
    at += charBytes;
  }
  if (count == 1 && IsPathSeparator(chars[0])) {
    *dir = 0;
    return 0;
  }
  if (count == 1 && chars[0] == '.') return 0;
  if (count == 2 && chars[0] == '.' && chars[1] == '.') {
    const ARCHIVE_DIR_ENTRY current = Archive_GetDirEntry(state->Index, *dir);
    if (current.ParentDirOffset == ARCHIVE_NO_PARENT) return -1;
    *dir = current.ParentDirOffset;
    return 0;
  }
  return WalkDirs(state, path, dir, false, lastKey, nullptr);
}

}  // namespace

int Archive_MakeNameKey(const ARCHIVE_STATE* state, ARCHIVE_NAME_KEY* key, const char* text,
                        size_t* bytesUsed) {
  const uint32_t codePage = static_cast<uint32_t>(state->CodePage);
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const size_t length = TextBytes(codePage, text);
  // The unused tail must be zero, because NameEquals compares whole groups of four bytes, padding
  // included.
  std::memset(key->Name, 0, sizeof key->Name);
  size_t at = 0, written = 0;
  uint16_t check = 0;
  bool fits = true;
  while (at < length) {
    const size_t charBytes = Archive_CharBytes(codePage, p + at, length - at);
    if (IsPathSeparator(Archive_CharValue(codePage, p + at, charBytes))) break;
    if (written + charBytes + 1 > sizeof key->Name) {
      // A name longer than the key is refused rather than written past it: no stored name is
      // that long, so it could match nothing anyway.
      fits = false;
    } else {
      std::memcpy(key->Name + written, p + at, charBytes);
      UpperAsciiInPlace(codePage, key->Name + written, charBytes);
      // The sum runs over the upper-cased bytes and wraps at 16 bits: "ab" is kept as "AB" and
      // gives 65 + 66 = 131.
      for (size_t b = 0; b < charBytes; ++b) check = static_cast<uint16_t>(check + key->Name[written + b]);
      written += charBytes;
    }
    // Advances even when the name no longer fits, so bytesUsed still covers the whole name up to
    // the separator.
    at += charBytes;
  }
  if (written + 4 > sizeof key->Name) fits = false;
  key->Check = check;
  // Units counts groups of four bytes and leaves room for at least one zero byte: 3 bytes give 1
  // unit, and 4 bytes give 2. A refused name gets 0.
  key->Units = static_cast<uint16_t>(fits ? (written + 4) / 4 : 0);
  if (bytesUsed) *bytesUsed = at;
  return fits ? 0 : -1;
}

// Enters a direct child of the current directory by a key built earlier, without parsing a path.
// On failure the current directory stays as it was.
int Archive_EnterSubDir(ARCHIVE_STATE* state, const ARCHIVE_NAME_KEY* key) {
  const uint64_t entryAt = FindInDir(state, state->CurrentDir, *key, true);
  if (entryAt == ARCHIVE_NO_ENTRY) return -1;
  state->CurrentDir = Archive_GetFileEntry(state->Index, entryAt).DataOffset;
  return 0;
}

int Archive_ChangeDir(ARCHIVE_STATE* state, const char* path, int restore, ARCHIVE_NAME_KEY* lastKey) {
  Archive_CheckIdle(state);
  // The walk runs on a copy of the current directory; a failed walk leaves the copy at the last
  // directory it reached, which becomes current unless the caller asked for the old one back.
  uint64_t dir = state->CurrentDir;
  const int result = ChangeDirFrom(state, path, &dir, lastKey);
  // For "MAP\NONE" where only MAP exists, restore 0 leaves MAP current, while a nonzero restore
  // keeps the directory from before the call. Both return -1.
  if (result == 0 || !restore) state->CurrentDir = dir;
  return result;
}

int Archive_FindFileEntry(ARCHIVE_STATE* state, const char* path, uint64_t* entryOffset,
                          uint64_t* dirOffset) {
  Archive_CheckIdle(state);
  uint64_t dir = state->CurrentDir;
  ARCHIVE_NAME_KEY key;
  const char* rest = nullptr;
  if (WalkDirs(state, path, &dir, true, &key, &rest) != 0 || rest == nullptr) return -1;
  size_t used = 0;
  // An empty last name, as in a path that is only a separator, uses 0 bytes and names no file.
  if (Archive_MakeNameKey(state, &key, rest, &used) != 0 || used == 0) return -1;
  const uint64_t entryAt = FindInDir(state, dir, key, false);
  if (entryAt == ARCHIVE_NO_ENTRY) return -1;
  if (entryOffset) *entryOffset = entryAt;
  if (dirOffset) *dirOffset = dir;
  return 0;
}

// ---- finds ----

int Archive_MatchWildcard(const ARCHIVE_STATE* state, const uint8_t* name, size_t nameBytes,
                          const uint8_t* pattern, size_t patternBytes) {
  // Returns 0 on a match and -1 otherwise. Bytes are compared exactly, so both sides must be
  // upper-cased beforehand: Archive_FindFirst does it for the pattern, and Archive_FindNext passes
  // the stored upper-case name.
  const uint32_t codePage = static_cast<uint32_t>(state->CodePage);
  size_t n = 0, p = 0;
  auto charAt = [&](const uint8_t* text, size_t at, size_t total, size_t* bytes) {
    *bytes = Archive_CharBytes(codePage, text + at, total - at);
    return std::pair<const uint8_t*, size_t>(text + at, *bytes);
  };
  while (p < patternBytes) {
    size_t pb;
    const auto pc = charAt(pattern, p, patternBytes, &pb);
    const uint32_t pv = Archive_CharValue(codePage, pc.first, pb);
    if (pv == '*') {
      // A run of stars means the same as one, so all of them are passed here.
      while (p < patternBytes) {
        size_t sb;
        const auto sc = charAt(pattern, p, patternBytes, &sb);
        if (Archive_CharValue(codePage, sc.first, sb) != '*') break;
        p += sb;
      }
      if (p >= patternBytes) return 0;  // a trailing star takes the rest
      size_t nb;
      const auto next = charAt(pattern, p, patternBytes, &nb);
      // Advance the name to the first occurrence of the pattern's next character.
      while (n < nameBytes) {
        size_t cb;
        const auto nc = charAt(name, n, nameBytes, &cb);
        if (cb == nb && std::memcmp(nc.first, next.first, nb) == 0) break;
        n += cb;
      }
      // The pattern still needs a character that the rest of the name does not have. For "*.TXT"
      // against "A.TXT" the loop passes 'A', stops at '.', and the ordinary comparison goes on
      // from there.
      if (n >= nameBytes) return -1;
      continue;
    }
    if (n >= nameBytes) return -1;
    size_t nb;
    const auto nc = charAt(name, n, nameBytes, &nb);
    // A '?' takes one whole character, whatever its length in bytes.
    if (pv != '?' && (nb != pb || std::memcmp(nc.first, pc.first, pb) != 0)) return -1;
    n += nb;
    p += pb;
  }
  // The pattern is used up, so leftover name bytes mean no match: "A" does not match "AB".
  return n == nameBytes ? 0 : -1;
}

namespace {

void NameToWide(const ARCHIVE_STATE* state, const uint8_t* name, size_t bytes, char16_t* out,
                size_t outBytes) {
  // The zeroed buffer is four bytes longer than the longest copy, so the text ends in a zero unit
  // even with four-byte characters.
  uint8_t text[ARCHIVE_NAME_KEY_BYTES + 4] = {};
  std::memcpy(text, name, bytes < ARCHIVE_NAME_KEY_BYTES ? bytes : ARCHIVE_NAME_KEY_BYTES);
  out[0] = 0;
  CharCode_ConvertString(text, -1, state->CodePage, out, static_cast<int>(outBytes), GetWideCharCode());
}

}  // namespace

int Archive_FindNext(ARCHIVE_FIND* find, FILEINFO* info) {
  ARCHIVE_STATE* state = find->State;
  const ARCHIVE_DIR_ENTRY dir = Archive_GetDirEntry(state->Index, find->Dir);
  // After the real entries come "." and, unless this is the root, "..". With 3 entries the root
  // has 4 positions and any other directory has 5.
  const uint64_t positions = dir.EntryCount + (dir.ParentDirOffset == ARCHIVE_NO_PARENT ? 1 : 2);
  // "." and ".." in the archive's code page, one unit each character.
  const uint32_t unit = Archive_CodePageUnitBytes(static_cast<uint32_t>(state->CodePage));
  // Room for two characters of up to four bytes each. The dot goes into the byte that holds the
  // low part of the character in the code page's byte order.
  uint8_t dots[8] = {};
  auto putDot = [&](size_t index) {
    uint8_t* at = dots + index * unit;
    if (state->CodePage == 1201) at[1] = '.';
    else if (state->CodePage == 32767) at[3] = '.';
    else at[0] = '.';
  };
  putDot(0);
  putDot(1);
  for (uint64_t position = find->Position; position < positions; ++position) {
    const uint8_t* upper;
    const uint8_t* original;
    size_t upperBytes, originalBytes;
    ARCHIVE_FILE_ENTRY entry{};
    const bool real = position < dir.EntryCount;
    if (real) {
      entry = Archive_GetFileEntry(state->Index, dir.FirstFileOffset + position * sizeof(ARCHIVE_FILE_ENTRY));
      // The upper-case form is matched against the pattern, and the original spelling is what the
      // caller gets back.
      upper = Archive_NameUpper(state->Index, entry.NameOffset, &upperBytes);
      original = Archive_NameOriginal(state->Index, entry.NameOffset, &originalBytes);
    } else {
      upper = original = dots;
      // Both dot names share one buffer and differ only in length: with two-byte units "." takes 2
      // bytes and ".." takes 4.
      upperBytes = originalBytes = (position == dir.EntryCount ? 1 : 2) * unit;
    }
    if (Archive_MatchWildcard(state, upper, upperBytes, find->Pattern, find->PatternBytes) != 0) continue;
    find->Position = static_cast<uint32_t>(position);
    if (info) {
      std::memset(info, 0, sizeof *info);
      NameToWide(state, original, originalBytes, info->name, sizeof info->name);
      if (real) {
        info->isDirectory = (entry.Attributes & ARCHIVE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
        info->size = entry.DataSize;
        ConvertFileTimeToLocalDate(entry.CreateTime, &info->creationTime);
        ConvertFileTimeToLocalDate(entry.WriteTime, &info->lastWriteTime);
      } else {
        // The dot entries have no file entry behind them, so their size and dates stay zero from
        // the memset.
        info->isDirectory = 1;
      }
    }
    return 0;
  }
  // Parks the find at the end, so further calls return -1 at once.
  find->Position = static_cast<uint32_t>(positions);
  return -1;
}

// Returns null when nothing matches, as well as on a bad folder or a failed allocation; otherwise
// the caller releases the result with Archive_FindFree. The find keeps a pointer to the state, so
// the archive must stay open while it is in use.
ARCHIVE_FIND* Archive_FindFirst(ARCHIVE_STATE* state, const char* path, FILEINFO* info) {
  Archive_CheckIdle(state);
  const uint32_t codePage = static_cast<uint32_t>(state->CodePage);
  const auto* p = reinterpret_cast<const uint8_t*>(path);
  const size_t length = TextBytes(codePage, path);
  // Split at the last '/', ':' or '\'.
  size_t split = SIZE_MAX;
  for (size_t at = 0; at < length;) {
    const size_t charBytes = Archive_CharBytes(codePage, p + at, length - at);
    const uint32_t value = Archive_CharValue(codePage, p + at, charBytes);
    if (value == '/' || value == '\\' || value == ':') split = at;
    at += charBytes;
  }
  // For "MAP\*.TXT" with one-byte characters split is 3, so the pattern starts at 4 and has 5
  // bytes, and the folder part is "MAP".
  const size_t patternStart = split == SIZE_MAX ? 0 : split + Archive_CharBytes(codePage, p + split, length - split);
  const size_t patternBytes = length - patternStart;
  // Four spare bytes keep a zero unit of any width behind both texts. The folder part needs it,
  // because ChangeDirFrom finds its end by that zero.
  if (patternBytes + 4 > ARCHIVE_FIND_PATTERN_BYTES || (split != SIZE_MAX && split + 4 > ARCHIVE_FIND_PATTERN_BYTES)) {
    return nullptr;
  }
  auto* find = static_cast<ARCHIVE_FIND*>(ZERAD_ALLOC_ZEROED(sizeof(ARCHIVE_FIND)));
  if (find == nullptr) return nullptr;
  find->State = state;
  std::memcpy(find->Pattern, p + patternStart, patternBytes);
  for (size_t at = 0; at < patternBytes;) {
    const size_t charBytes = Archive_CharBytes(codePage, find->Pattern + at, patternBytes - at);
    UpperAsciiInPlace(codePage, find->Pattern + at, charBytes);
    at += charBytes;
  }
  find->PatternBytes = patternBytes;
  find->Dir = state->CurrentDir;
  if (split != SIZE_MAX && split > 0) {
    char directory[ARCHIVE_FIND_PATTERN_BYTES] = {};
    std::memcpy(directory, path, split);
    // The walk uses a copy, so listing another folder leaves the archive's current directory
    // alone.
    uint64_t dir = state->CurrentDir;
    if (ChangeDirFrom(state, directory, &dir, nullptr) != 0) {
      MemFree(find);
      return nullptr;
    }
    find->Dir = dir;
  } else if (split == 0) {
    // A pattern right after a leading separator lists the root, not the current folder: a
    // leading separator starts at the root everywhere else (a change of folder, a lookup, and
    // "\MAP\*" here), so "\*" listing the current folder would answer for another folder.
    find->Dir = 0;
  }
  find->Position = 0;
  if (Archive_FindNext(find, info) != 0) {
    MemFree(find);
    return nullptr;
  }
  // Archive_FindNext left Position on the entry just reported, so it is moved past it and the
  // caller's first Archive_FindNext starts with the following one.
  ++find->Position;
  return find;
}

void Archive_FindFree(ARCHIVE_FIND* find) {
  if (find) MemFree(find);
}

// ---- memory-image access for the shader packages ----

const void* Archive_GetFileImage(ARCHIVE_STATE* state) {
  // Pending key work is finished first, so the caller sees plain file data. An archive read from
  // its file has no image and gives null.
  Archive_CheckIdle(state);
  return state->MemoryResident ? state->Image : nullptr;
}

int Archive_GetFileInfo(ARCHIVE_STATE* state, int charCode, const void* name, int* offset, int* size) {
  char converted[4096];
  const char* lookup = static_cast<const char*>(name);
  // Lookups expect names in the archive's own code page, so a name in another one is converted
  // first; a conversion that yields nothing fails the call.
  if (charCode != state->CodePage) {
    if (CharCode_ConvertString(name, -1, charCode, converted, sizeof converted, state->CodePage) <= 0) {
      return -1;
    }
    lookup = converted;
  }
  uint64_t entryAt;
  if (Archive_FindFileEntry(state, lookup, &entryAt, nullptr) != 0) return -1;
  const ARCHIVE_FILE_ENTRY entry = Archive_GetFileEntry(state->Index, entryAt);
  // The entry's offset counts from the start of the data area, so the header's DataOffset is added
  // to make it relative to the image that Archive_GetFileImage returns.
  if (offset) *offset = static_cast<int>(state->Header.DataOffset + entry.DataOffset);
  if (size) *size = static_cast<int>(entry.DataSize);
  return 0;
}

}  // namespace ZeRad
