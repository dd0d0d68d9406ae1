// A stream over one file stored in an opened archive: tell, seek, read, end-of-file and idle
// checks as if it were a plain file. Packed files are decoded whole when the stream is set up;
// plainly stored files are read on demand and XOR-ed with the file's key at each read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "library/files/archive_open.h"

namespace ZeRad {

struct ARCHIVE_FILE_STREAM {
  ARCHIVE_STATE* Archive;
  ARCHIVE_FILE_ENTRY Entry;
  ARCHIVE_STORED_LAYOUT Layout;
  uint64_t DataStart;     // offset of the stored bytes in the archive
  uint8_t* Decoded;       // the decoded file (packed files), or null
  uint8_t* Work;          // stored bytes waiting for a background decode, or null
  STREAM_VALUE Reader;    // the stream's own reader of the archive file
  uint8_t NoKey;
  uint8_t Key[ARCHIVE_KEY_BYTES];
  int32_t Eof;
  uint64_t Position;
  int32_t Background;
  int32_t Pending;        // 0 nothing, 1 a decode waits, 2 a plain read waits for its XOR
  uint64_t ReadStart;     // file position where the last disk read started
  uint8_t* PendingTarget;
  uint64_t PendingLength;
};

int Archive_Stream_Initialize(ARCHIVE_FILE_STREAM* stream, ARCHIVE_STATE* archive,
                              const char* innerPath, int backgroundRead);
uint64_t Archive_Stream_Read(ARCHIVE_FILE_STREAM* stream, void* buffer, uint64_t bytes);
int Archive_Stream_Seek(ARCHIVE_FILE_STREAM* stream, int64_t offset, int origin);
int64_t Archive_Stream_Tell(ARCHIVE_FILE_STREAM* stream);
int Archive_Stream_Eof(ARCHIVE_FILE_STREAM* stream);
int Archive_Stream_IdleCheck(ARCHIVE_FILE_STREAM* stream);
int Archive_Stream_Terminate(ARCHIVE_FILE_STREAM* stream);
// Reads count bytes with the reader and XORs them with key from keyPosition (all ones: from
// the reader's position); nothing is XOR-ed with a null key. Returns the bytes read.
uint64_t Archive_ReadAndXor(void* buffer, uint64_t count, uint64_t keyPosition, STREAM_VALUE reader,
                            const uint8_t* key);

// Decodes a file's plain stored bytes (storedBytes of them) into out (DataSize bytes);
// -1 when a stream is garbled or does not decode to the sizes the entry gives.
int Archive_DecodeStoredFile(const ARCHIVE_FILE_ENTRY& entry, const ARCHIVE_STORED_LAYOUT& layout,
                             const uint8_t* stored, uint8_t* out);

}  // namespace ZeRad
