// Archived-file streams. Every size the decoders see comes from the checked index, and each
// decoder is told both its input length and its output capacity, so a garbled file fails its
// open instead of writing out of bounds.
#include "library/files/archive_stream.h"

#include <cstring>

#include "library/core/memory.h"
#include "library/files/archive_huffman.h"
#include "library/files/archive_lz.h"
#include "library/files/file_access.h"

namespace ZeRad {

namespace {

// Opens one stored file of an archive as a stream and serves reads from it. Initialize looks up
// the entry, derives its layout and key, and for a packed file decodes everything into Decoded;
// other files are fetched piece by piece, with Position as the logical place. With Background set,
// the disk bytes arrive first and the XOR or decode is left in Pending. IdleCheck, or the next
// call on the stream, completes that step, so the caller's buffer must stay valid and unread until
// then.
constexpr uint64_t kMaxStreamBlock = 0xFFFFFFF0ull;

// The allocator takes a 32-bit size, so a larger request is refused before the cast could cut it
// short. Zero bytes become one, which leaves null to mean failure.
uint8_t* AllocStreamBlock(uint64_t size) {
  if (size > kMaxStreamBlock) return nullptr;
  return static_cast<uint8_t*>(ZERAD_ALLOC(static_cast<uint32_t>(size == 0 ? 1 : size)));
}

void FreeBlock(uint8_t*& block) {
  if (block) MemFree(block);
  block = nullptr;
}

const uint8_t* KeyOf(const ARCHIVE_FILE_STREAM* stream) { return stream->NoKey ? nullptr : stream->Key; }

bool IsPacked(const ARCHIVE_FILE_STREAM* stream) { return stream->Layout.Lz || stream->Layout.Huffman; }

// Finishes the waiting step: the decode of a background open, or the XOR of a background read.
void CompletePending(ARCHIVE_FILE_STREAM* stream) {
  if (stream->Pending == 1) {
    // The stored bytes must be XOR-ed before decoding, because the decoders expect plain input.
    // Key positions for file data start at DataSize, here as in the plain reads.
    const uint8_t* key = KeyOf(stream);
    if (key) Archive_XorData(stream->Work, stream->Layout.StoredBytes, stream->Entry.DataSize, key);
    if (Archive_DecodeStoredFile(stream->Entry, stream->Layout, stream->Work, stream->Decoded) != 0) {
      // A garbled file reads as zeros rather than as half-decoded bytes.
      std::memset(stream->Decoded, 0, stream->Entry.DataSize);
    }
    FreeBlock(stream->Work);
  } else if (stream->Pending == 2) {
    // Rebuilds the key position from where the read began, since Position has already moved on.
    // With DataSize 1000, DataStart 5000 and ReadStart 5200 it is 1000 + 200 = 1200, the same
    // value a foreground read would use.
    const uint8_t* key = KeyOf(stream);
    if (key) {
      Archive_XorData(stream->PendingTarget, stream->PendingLength,
                      stream->Entry.DataSize + (stream->ReadStart - stream->DataStart), key);
    }
  }
  stream->Pending = 0;
}

// Needs no wait for the disk: Initialize opens the reader without cache or background reads, so
// DiskFile_Read has delivered its bytes when it returns.
void FinishPending(ARCHIVE_FILE_STREAM* stream) {
  if (stream->Background && stream->Pending != 0) CompletePending(stream);
}

}  // namespace

int Archive_DecodeStoredFile(const ARCHIVE_FILE_ENTRY& entry, const ARCHIVE_STORED_LAYOUT& layout,
                             const uint8_t* stored, uint8_t* out) {
  const uint64_t size = entry.DataSize;
  const uint64_t K = layout.SpanBytes;
  if (!layout.Lz && !layout.Huffman) {
    std::memcpy(out, stored, size);
    return 0;
  }
  if (layout.Lz && !layout.Huffman) {
    return Archive_LZ_Decode(stored, entry.LzPackedSize, out, size) == static_cast<int64_t>(size) ? 0 : -1;
  }
  // H is the length of the Huffman stream and X the length of what it stands for: the LZ stream
  // when Lz is set, otherwise the file itself.
  const uint64_t H = entry.HuffmanPackedSize;
  const uint64_t X = layout.X;
  const int64_t expected = static_cast<int64_t>(layout.Split ? 2 * K : X);
  // The Huffman stage decodes into target (X bytes): the file itself, or a work block that
  // then holds the LZ stream.
  uint8_t* work = nullptr;
  uint8_t* target = out;
  if (layout.Lz) {
    work = AllocStreamBlock(X);
    if (work == nullptr) return -1;
    target = work;
  }
  int result = -1;
  if (Archive_Huffman_Decode(stored, H, target, X) == expected) {
    // The tail must move before the raw middle overwrites its place, and memmove is needed because
    // the ranges overlap when X is below 3 * K. With K = 1024 and X = 5000, bytes 1024 to 2047
    // move to 3976, then 2952 raw bytes fill the gap from 1024. X must be at least 2 * K.
    if (layout.Split) {
      // First K and last K came decoded; the raw middle follows the Huffman stream.
      std::memmove(target + X - K, target + K, K);
      std::memcpy(target + K, stored + H, X - 2 * K);
    }
    result = 0;
    if (layout.Lz && Archive_LZ_Decode(work, X, out, size) != static_cast<int64_t>(size)) result = -1;
  }
  FreeBlock(work);
  return result;
}

uint64_t Archive_ReadAndXor(void* buffer, uint64_t count, uint64_t keyPosition, STREAM_VALUE reader,
                            const uint8_t* key) {
  // The position has to be taken before the read, which advances it.
  if (keyPosition == ~0ull) keyPosition = static_cast<uint64_t>(DiskFile_Tell(reader));
  const uint64_t got = DiskFile_Read(buffer, 1, count, reader);
  // Spins until the reader is idle, so that the XOR doesn't run over bytes that are still to
  // arrive.
  while (DiskFile_IdleCheck(reader) == 0) {
  }
  if (key) Archive_XorData(buffer, got, keyPosition, key);
  return got;
}

int Archive_Stream_Initialize(ARCHIVE_FILE_STREAM* stream, ARCHIVE_STATE* archive,
                              const char* innerPath, int backgroundRead) {
  Archive_CheckIdle(archive);
  *stream = ARCHIVE_FILE_STREAM{};
  stream->Archive = archive;
  stream->Background = backgroundRead;
  uint64_t entryAt, dirAt;
  if (Archive_FindFileEntry(archive, innerPath, &entryAt, &dirAt) != 0) return -1;
  stream->Entry = Archive_GetFileEntry(archive->Index, entryAt);
  Archive_GetStoredLayout(stream->Entry, archive->Header.HuffmanSpanKB, &stream->Layout);
  stream->DataStart = archive->Header.DataOffset + stream->Entry.DataOffset;
  if (!archive->MemoryResident) {
    stream->Reader = DiskFile_Open(archive->Path, 0, 1, 0);
    if (stream->Reader == 0) return -1;
  }
  stream->NoKey = archive->NoKey;
  if (!stream->NoKey) {
    Archive_MakeFileKey(archive->Index, archive->KeyString, archive->KeyStringLength, dirAt,
                        stream->Entry, stream->Key);
  }
  // Plain and empty files need no decoded block; their reads go to the archive on demand.
  if (!IsPacked(stream) || stream->Entry.DataSize == 0) return 0;

  // Releases whatever has been acquired so far and zeroes the stream, so a later Terminate finds
  // nothing to free or close.
  auto fail = [&] {
    FreeBlock(stream->Decoded);
    FreeBlock(stream->Work);
    if (stream->Reader) DiskFile_Close(stream->Reader);
    *stream = ARCHIVE_FILE_STREAM{};
    return -1;
  };
  stream->Decoded = AllocStreamBlock(stream->Entry.DataSize);
  if (stream->Decoded == nullptr) return fail();
  if (archive->MemoryResident) {
    // Memory archives hold their file data plain (made plain at open, or never keyed).
    if (Archive_DecodeStoredFile(stream->Entry, stream->Layout, archive->Image + stream->DataStart,
                                 stream->Decoded) != 0) {
      return fail();
    }
    return 0;
  }
  stream->Work = AllocStreamBlock(stream->Layout.StoredBytes);
  if (stream->Work == nullptr) return fail();
  if (DiskFile_Seek(stream->Reader, static_cast<int64_t>(stream->DataStart), 0) != 0) return fail();
  // Success is returned here before the data has been decoded, so a garbled file shows up later as
  // zeros instead of a failed open. A short read still fails at once.
  if (backgroundRead) {
    if (DiskFile_Read(stream->Work, 1, stream->Layout.StoredBytes, stream->Reader) != stream->Layout.StoredBytes) {
      return fail();
    }
    stream->Pending = 1;
    return 0;
  }
  // The order of the two tests matters: a short read skips the decode, and the decode sees bytes
  // already XOR-ed.
  if (Archive_ReadAndXor(stream->Work, stream->Layout.StoredBytes, stream->Entry.DataSize, stream->Reader,
                         KeyOf(stream)) != stream->Layout.StoredBytes ||
      Archive_DecodeStoredFile(stream->Entry, stream->Layout, stream->Work, stream->Decoded) != 0) {
    return fail();
  }
  FreeBlock(stream->Work);
  return 0;
}

uint64_t Archive_Stream_Read(ARCHIVE_FILE_STREAM* stream, void* buffer, uint64_t bytes) {
  FinishPending(stream);
  if (stream->Eof) return 0;
  const uint64_t size = stream->Entry.DataSize;
  // The end flag is raised by a read that starts at the end, not by the one that reaches it. For a
  // 10-byte file, a read of 10 returns 10 and the next returns 0 and sets Eof.
  if (stream->Position >= size) {
    stream->Eof = 1;
    return 0;
  }
  uint64_t count = bytes < size - stream->Position ? bytes : size - stream->Position;
  auto* out = static_cast<uint8_t*>(buffer);
  if (stream->Decoded) {
    std::memcpy(out, stream->Decoded + stream->Position, count);
  } else if (stream->Archive->MemoryResident) {
    std::memcpy(out, stream->Archive->Image + stream->DataStart + stream->Position, count);
  } else {
    const uint64_t at = stream->DataStart + stream->Position;
    // Stream seeks change Position alone, so the reader is brought into line here, including the
    // first move to DataStart.
    if (static_cast<uint64_t>(DiskFile_Tell(stream->Reader)) != at) {
      DiskFile_Seek(stream->Reader, static_cast<int64_t>(at), 0);
    }
    if (stream->Background) {
      count = DiskFile_Read(out, 1, count, stream->Reader);
      stream->Pending = 2;
      stream->PendingTarget = out;
      stream->PendingLength = count;
      stream->ReadStart = at;
    } else {
      count = Archive_ReadAndXor(out, count, size + stream->Position, stream->Reader, KeyOf(stream));
    }
  }
  stream->Eof = 0;
  stream->Position += count;
  return count;
}

// Clamps the target to the file, and treats an origin other than 1 or 2 as the start. With size
// 100, origin 2 and offset -30 gives 70, while offset 5 gives 100.
int Archive_Stream_Seek(ARCHIVE_FILE_STREAM* stream, int64_t offset, int origin) {
  FinishPending(stream);
  const int64_t size = static_cast<int64_t>(stream->Entry.DataSize);
  int64_t target = offset;
  if (origin == 1) target = static_cast<int64_t>(stream->Position) + offset;
  else if (origin == 2) target = size + offset;
  if (target < 0) target = 0;
  if (target > size) target = size;
  stream->Position = static_cast<uint64_t>(target);
  stream->Eof = 0;
  return 0;
}

int64_t Archive_Stream_Tell(ARCHIVE_FILE_STREAM* stream) {
  FinishPending(stream);
  return static_cast<int64_t>(stream->Position);
}

int Archive_Stream_Eof(ARCHIVE_FILE_STREAM* stream) {
  FinishPending(stream);
  return stream->Eof ? -1 : 0;
}

// Returns 1 when idle and 0 while the disk is busy. The poll that finds the disk done also runs
// the waiting XOR or decode, so it can take as long as decoding the whole file.
int Archive_Stream_IdleCheck(ARCHIVE_FILE_STREAM* stream) {
  if (!stream->Background) return 1;
  if (stream->Pending != 0) {
    if (stream->Reader && DiskFile_IdleCheck(stream->Reader) == 0) return 0;
    CompletePending(stream);
  }
  return 1;
}

// A waiting XOR is still applied to the caller's buffer here, so that buffer must outlive this
// call.
int Archive_Stream_Terminate(ARCHIVE_FILE_STREAM* stream) {
  FinishPending(stream);
  FreeBlock(stream->Decoded);
  FreeBlock(stream->Work);
  if (stream->Reader) DiskFile_Close(stream->Reader);
  *stream = ARCHIVE_FILE_STREAM{};
  return 0;
}

}  // namespace ZeRad
