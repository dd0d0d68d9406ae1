// One opened archive (ARCHIVE_STATE): its header, its checked index block and the way to its
// stored data (the archive file, or the whole archive in memory), with name lookup, directory
// walks and finds inside it. Lookups and finds walk from the current directory with a cursor
// of their own, so they never move the record's current directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/files/archive_format.h"
#include "library/files/archive_key.h"
#include "library/files/stream_funcs.h"

namespace ZeRad {

// Archive paths are kept whole (as long as a full path may be); a longer one fails the open.
inline constexpr int ARCHIVE_PATH_UNITS = 1536;
inline constexpr size_t ARCHIVE_FIND_PATTERN_BYTES = 1536;
inline constexpr uint64_t ARCHIVE_NO_ENTRY = ~0ull;

struct ARCHIVE_STATE {
  ARCHIVE_HEADER Header;
  int32_t CodePage;
  STREAM_VALUE File;      // the archive file's disk stream (archives read from a file)
  uint8_t* Image;         // the whole archive (memory-resident archives)
  uint8_t* IndexBlock;    // the decoded, checked index block
  ARCHIVE_INDEX Index;    // view of the block
  uint64_t CurrentDir;    // offset of the current directory record
  char16_t Path[ARCHIVE_PATH_UNITS];
  uint8_t NoKey;
  uint8_t Key[ARCHIVE_KEY_BYTES];
  char KeyString[ARCHIVE_KEY_STRING_MAX + 1];
  int32_t KeyStringLength;
  int32_t MemoryResident;
  int32_t CallerImage;
  uint64_t ImageSize;     // bytes of the archive (file or image)
  int32_t LoadPending;    // a whole-file load whose data is not yet made plain
};

struct ARCHIVE_NAME_KEY {
  uint8_t Name[ARCHIVE_NAME_KEY_BYTES];
  uint16_t Check;
  uint16_t Units;
};

struct ARCHIVE_FIND {
  ARCHIVE_STATE* State;
  uint8_t Pattern[ARCHIVE_FIND_PATTERN_BYTES];
  size_t PatternBytes;
  uint64_t Dir;
  uint32_t Position;
};

int Archive_OpenFromFile(ARCHIVE_STATE* state, const char16_t* path, const char* keyString);
int Archive_OpenWholeFile(ARCHIVE_STATE* state, const char16_t* path, const char* keyString,
                          int backgroundRead);
// The caller's image is used in place and stays the caller's; a keyed archive's file data is
// made plain in place and scrambled again by Archive_Close.
int Archive_OpenFromMemory(ARCHIVE_STATE* state, void* image, uint64_t size, const char* keyString,
                           const char16_t* path);
int Archive_Close(ARCHIVE_STATE* state);
void Archive_CloseAndClear(ARCHIVE_STATE* state);
void Archive_ClearState(ARCHIVE_STATE* state);
int Archive_CheckIdle(ARCHIVE_STATE* state);
int Archive_DecryptAllFiles(ARCHIVE_STATE* state, uint64_t dirOffset);

// Names in the archive's code page; paths use '\' or '/'.
// Builds the key of the first name of text (up to a separator or the end); -1 when the name
// does not fit the key.
int Archive_MakeNameKey(const ARCHIVE_STATE* state, ARCHIVE_NAME_KEY* key, const char* text,
                        size_t* bytesUsed);
int Archive_ChangeDir(ARCHIVE_STATE* state, const char* path, int restore, ARCHIVE_NAME_KEY* lastKey);
int Archive_EnterSubDir(ARCHIVE_STATE* state, const ARCHIVE_NAME_KEY* key);
// The file entry (offset in the file table) a path names, and the directory record holding
// it; -1 when a folder or the file is missing, or the path names a folder.
int Archive_FindFileEntry(ARCHIVE_STATE* state, const char* path, uint64_t* entryOffset,
                          uint64_t* dirOffset);

ARCHIVE_FIND* Archive_FindFirst(ARCHIVE_STATE* state, const char* path, FILEINFO* info);
int Archive_FindNext(ARCHIVE_FIND* find, FILEINFO* info);
void Archive_FindFree(ARCHIVE_FIND* find);
int Archive_MatchWildcard(const ARCHIVE_STATE* state, const uint8_t* name, size_t nameBytes,
                          const uint8_t* pattern, size_t patternBytes);

const void* Archive_GetFileImage(ARCHIVE_STATE* state);
int Archive_GetFileInfo(ARCHIVE_STATE* state, int charCode, const void* name, int* offset, int* size);

}  // namespace ZeRad
