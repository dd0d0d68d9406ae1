// Stream sounds: up to three data sources decoded one after another, a little ahead of the play
// position, into one looping ring buffer. The refill runs on every pass of the sound thread (or
// the message pump) and handles loop points, loop ends, repeats and the end of the data; the
// play position follows the ring and jumps back exactly when a loop jump is heard.
#include <algorithm>
#include <cstring>
#include <vector>

#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/core/message_pump.h"
#include "library/files/memory_stream.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

// The tag that this code hands to the lock and allocation calls, together with the line number.
constexpr const char* kSoundStreamSource = "SoundStream";

// A locked stretch of the ring that a refill writes into. A stretch running past the end of the
// ring comes as two parts, the second at the ring's top; otherwise the second has size 0.
struct REGION {
  int start;
  std::uint8_t* part[2];
  int size[2];
  int filled;  // bytes written over both parts
};

int Total(const REGION& r) { return r.size[0] + r.size[1]; }

// A playing ring of a self-mixing output is read by the mixer on the output's play thread, under
// the self-mix lock. A refill decodes into this block instead, without that lock (a decode may
// read a file), and copies the result into the ring under it: the mixer never reads a tick half
// written, and what it reads was written before its block began. Used only under the Sound lock.
struct STAGED_REGION {
  // The ring's own parts, kept while the region points at the staging block. While active is
  // false, Unstage leaves the region alone.
  std::uint8_t* ring[2] = {};
  int ringSize[2] = {};
  bool active = false;
};

std::vector<std::uint8_t>& StagingBlock() {
  // Static so that its memory is reused from one refill to the next. One block serves all the
  // streams because refills hold the Sound lock and so cannot overlap.
  static std::vector<std::uint8_t> block;
  return block;
}

// Redirects the region to the staging block. With an output that does not mix itself this does
// nothing, and the decode writes straight into the locked ring.
void Stage(REGION& r, STAGED_REGION& staged) {
  if (!g_sound.selfMixing) return;
  staged.ring[0] = r.part[0];
  staged.ring[1] = r.part[1];
  staged.ringSize[0] = r.size[0];
  staged.ringSize[1] = r.size[1];
  staged.active = true;
  std::vector<std::uint8_t>& block = StagingBlock();
  // Resized before data() is taken, as growing the vector may move its memory.
  block.resize(static_cast<size_t>(Total(r)));
  r.part[0] = block.data();
  // The two ring parts become one: parts of 3000 and 1000 bytes turn into a single one of 4000.
  // r.start stays the ring offset, so NextWriteOffset still gives positions in the ring.
  r.size[0] = Total(r);
  r.part[1] = nullptr;
  r.size[1] = 0;
}

// Copies what the refill wrote into the ring and gives the region back its ring parts.
void Unstage(REGION& r, const STAGED_REGION& staged) {
  if (!staged.active) return;
  // Splits the single block back over the two parts. With 3500 bytes written and parts of 3000 and
  // 1000, 3000 go to the first and 500 to the second; ring bytes beyond what was written are not
  // touched.
  const int first = std::min(r.filled, staged.ringSize[0]);
  Lock_Enter(&g_sound.lockSelfMix, kSoundStreamSource, __LINE__);
  if (first > 0) std::memcpy(staged.ring[0], r.part[0], static_cast<size_t>(first));
  if (r.filled > first) std::memcpy(staged.ring[1], r.part[0] + first, static_cast<size_t>(r.filled - first));
  Lock_Leave(&g_sound.lockSelfMix);
  // The caller unlocks the buffer with these pointers and sizes, so they have to be the ones the
  // lock returned.
  r.part[0] = staged.ring[0];
  r.part[1] = staged.ring[1];
  r.size[0] = staged.ringSize[0];
  r.size[1] = staged.ringSize[1];
}
// The ring offset at which the next written byte will be heard: in a ring of 10000, start 9000
// with 2000 bytes filled gives 1000.
int NextWriteOffset(const REGION& r, int ringSize) { return ringSize == 0 ? 0 : (r.start + r.filled) % ringSize; }

// Where the next byte of the region goes, and how many bytes remain in that part.
std::uint8_t* Cursor(REGION& r, int* room) {
  // Callers make sure that filled is below Total first; with a full region the room would be 0 and
  // the pointer would stand behind the data.
  if (r.filled < r.size[0]) {
    *room = r.size[0] - r.filled;
    return r.part[0] + r.filled;
  }
  const int inSecond = r.filled - r.size[0];
  *room = r.size[1] - inSecond;
  return r.part[1] + inSecond;
}

// 8-bit wave samples are unsigned and rest near the middle of their range, so zero bytes would be
// a full swing and not silence. Wider samples are signed and rest at 0.
std::uint8_t SilenceByte(const SOUND_HANDLE_DATA* s) { return s->format.wBitsPerSample == 8 ? 0x7F : 0x00; }

void FillSilence(REGION& r, int bytes, std::uint8_t value) {
  // Runs a second time when the silence crosses from the first part into the second, and stops
  // early when the region is full.
  while (bytes > 0 && r.filled < Total(r)) {
    int room = 0;
    std::uint8_t* at = Cursor(r, &room);
    const int n = std::min(room, bytes);
    std::memset(at, value, static_cast<size_t>(n));
    r.filled += n;
    bytes -= n;
  }
}

// Both keep offsets on whole sample blocks, since a position inside a block would swap channels or
// bytes. With blocks of 4, 1003 goes down to 1000 and up to 1004. A block size of 0, from a format
// not yet set, gives 0 instead of a division by zero.
int BlockDown(std::int64_t bytes, int block) { return block == 0 ? 0 : static_cast<int>(bytes - bytes % block); }
int BlockUp(std::int64_t bytes, int block) {
  if (block == 0) return 0;
  return static_cast<int>((bytes + block - 1) / block * block);
}

// How far ahead a refill that has run low fills up: 3072/256 = 12 seconds for a file, 96/256 =
// 0.375 seconds for memory. At 176400 bytes a second and blocks of 4, the memory case is 66150,
// rounded down to 66148. The product is formed in 64 bits, as high rates would overflow an int.
int FillTarget(const SOUND_HANDLE_DATA* s) {
  return BlockDown(static_cast<std::int64_t>(s->format.nAvgBytesPerSec) * (s->stream.fromFile ? 3072 : 96) / 256, s->format.nBlockAlign);
}
// The size of the first fill and the length of the span in which a play position is accepted:
// 12.75 seconds for a file, 0.75 for memory. It has to stay below the ring size (13 seconds and 1
// second), or a refill could overwrite what is still to be heard.
int KeepAhead(const SOUND_HANDLE_DATA* s) {
  return BlockUp(static_cast<std::int64_t>(s->format.nAvgBytesPerSec) * (s->stream.fromFile ? 3264 : 192) / 256, s->format.nBlockAlign);
}
// An eighth of a second, the step in which a ring that is far enough ahead is topped up, and the
// length of a stretch of silence after the end.
int Tick(const SOUND_HANDLE_DATA* s) { return BlockDown(s->format.nAvgBytesPerSec / 8, s->format.nBlockAlign); }

// Whether p lies in the circular span from a forward to b (both ends included).
bool InSpan(int p, int a, int b) { return a <= b ? (p >= a && p <= b) : (p >= a || p <= b); }


// Copies up to bytes from the converter into the region.
int CopyFromConverter(REGION& r, SOUNDCONV* conv, int bytes) {
  // Returns the bytes copied and moves r.filled on by the same number; the caller adds them to
  // bytesRead. Zero does not by itself mean the end, which is asked of the converter separately.
  int copied = 0;
  while (copied < bytes && r.filled < Total(r)) {
    int room = 0;
    std::uint8_t* at = Cursor(r, &room);
    const int ask = std::min(room, bytes - copied);
    const int got = static_cast<int>(SoundConvert_Read(conv, at, static_cast<std::uint32_t>(ask)));
    copied += got;
    r.filled += got;
    if (got < ask) break;  // the converter has ended (a read that stops short always ends)
  }
  return copied;
}

// Decides what follows when the current source has no more to give: a jump to its loop point,
// another repeat, the next source, the first source again, or the end. Returns -1 when a jump is
// needed while an earlier one has not been heard yet; the state is then unchanged, so a later
// refill asks again.
int NextSource(SOUND_HANDLE_DATA* s, REGION& r, int ringPosition) {
  auto& st = s->stream;
  STREAMSOUND_SOURCE* src = &st.source[st.currentSource];
  const int block = s->format.nBlockAlign;
  // The number of the repeat that would start now. A repeatMark of 2 gives two repeats (c = 1 and
  // 2) and moves on at c = 3, so the source is heard three times. A mark of 255 loops for good,
  // and marks of 128 to 254 play once, like 0.
  const int c = st.repeatCount + 1;
  if (!st.stopAtEnd && src->repeatMark == 255) {
    // There is room for a single pending jump. Taking another would overwrite wrapPosition before
    // the play position has passed it.
    if (st.wrapPending) return -1;
    // Decoding goes back to the loop point at once, but the listener is still hearing earlier
    // data. The ring offset noted in wrapPosition lets Sound_Stream_UpdatePosition move the play
    // position when that point is reached.
    st.bytesRead = src->loopPoint * block;
    st.loopStartOffset = st.bytesRead;
    st.wrapPending = 1;
    st.wrapPosition = NextWriteOffset(r, st.ringSize);
    SoundConvert_SeekSample(&src->conv, src->loopPoint);
    return 0;
  }
  if (!st.stopAtEnd && src->repeatMark <= 127 && src->repeatMark >= c) {
    // A repeat notes no jump, so the play position goes on counting through it instead of going
    // back.
    st.repeatCount = c;
    st.bytesRead = 0;
  } else {
    // Tested before anything is changed, because the way back to the first source needs the
    // pending jump too.
    if (st.currentSource == st.sourceCount - 1 && st.playType == DX_PLAYTYPE_LOOP && st.wrapPending) return -1;
    st.repeatCount = 0;
    st.currentSource += 1;
    if (st.currentSource >= st.sourceCount) {
      st.lastSourceFinished = 1;
      if (st.playType != DX_PLAYTYPE_LOOP || st.stopAtEnd) {
        // The index is put back on the last source, as it must stay valid while the tail plays
        // out. The refill then uses the two noted offsets to tell when the play position has
        // passed the data.
        st.currentSource = st.sourceCount - 1;
        st.endReached = 1;
        st.endDataPosition = NextWriteOffset(r, st.ringSize);
        st.endDetectPosition = ringPosition;
        // The ring loops, so without silence behind the data old contents would sound until the
        // end is noticed.
        FillSilence(r, Tick(s), SilenceByte(s));
        return 0;
      }
      st.currentSource = 0;
      st.loopStartOffset = 0;
      st.wrapPending = 1;
      st.wrapPosition = NextWriteOffset(r, st.ringSize);
    }
    st.bytesRead = 0;
  }
  // bytesRead is 0 here, so the new or repeated source starts at its first sample.
  SoundConvert_SeekSample(&st.source[st.currentSource].conv, st.bytesRead / block);
  return 0;
}

// Resets the counters alone and does not move the converter. With active cleared, the next
// Sound_Stream_Prepare seeks it from bytesRead and fills the ring anew.
void ResetToStart(SOUND_HANDLE_DATA* s) {
  auto& st = s->stream;
  st.bytesRead = 0;
  st.playPosition = 0;
  st.repeatCount = 0;
  st.currentSource = 0;
  st.wrapPending = 0;
  st.active = 0;
  st.endReached = 0;
  // Back at its top the stream has not finished its last source: a later play without restart
  // that switches the loop type resumes where it stopped instead of starting here again.
  st.lastSourceFinished = 0;
}

// The order matters: the converter reads from the stream and the memory stream reads from the
// image, so each goes before what it depends on. Sources without an image or a file hold 0 there.
void FreeSource(SOUND_HANDLE_DATA* s, int index) {
  STREAMSOUND_SOURCE& src = s->stream.source[index];
  if (src.conv.ready) SoundConvert_Terminate(&src.conv);
  if (src.memStream != 0) MemStream_Close(src.memStream);
  src.memStream = 0;
  if (src.fileStream != 0) File_Stream_Close(src.fileStream);
  src.fileStream = 0;
  MemFree(src.image);
  src.image = nullptr;
}

}  // namespace

// Puts a 46-byte RIFF header before the samples: 12 for the RIFF and WAVE tags, 8 + 18 for the
// format chunk and 8 for the data chunk's head. The block belongs to the caller, who frees it with
// MemFree. On failure it returns null and leaves *imageBytes unset.
void* Sound_MakeWaveImage(const WAVEFORMATEX* format, const void* data, std::uint32_t bytes, std::uint32_t* imageBytes) {
  // Added in 64 bits, so that a very large sample count is refused below and does not wrap to a
  // small allocation.
  const std::uint64_t total = static_cast<std::uint64_t>(bytes) + kWaveImageHeaderBytes;
  auto* image = total > 0xFFFFFFF0u ? nullptr : static_cast<std::uint8_t*>(MemAlloc(static_cast<std::uint32_t>(total), kSoundStreamSource, __LINE__));
  if (image == nullptr) {
    AppendLogUtf16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
    return nullptr;
  }
  // Writes byte by byte because the format wants little-endian numbers and the one at offset 42 is
  // not aligned to four bytes.
  auto put32 = [](std::uint8_t* p, std::uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = (v >> 24) & 0xFF;
  };
  std::memcpy(image, "RIFF", 4);
  // The RIFF size leaves out the tag and the size field itself, hence the 8 less.
  put32(image + 4, static_cast<std::uint32_t>(total - 8));
  std::memcpy(image + 8, "WAVEfmt ", 8);
  put32(image + 16, 18);
  std::memcpy(image + 20, format, 18);
  std::memcpy(image + 38, "data", 4);
  put32(image + 42, bytes);
  // The test allows a null data pointer for an empty sound.
  if (bytes > 0) std::memcpy(image + 46, data, bytes);
  *imageBytes = static_cast<std::uint32_t>(total);
  return image;
}

// Adds one source to a stream handle; the first also fixes the format and creates or borrows the
// ring. Kind 0 is decoded whole, kind 3 is read from the given stream while playing, and other
// kinds are copied to memory and decoded while playing. On success *closeFlag tells whether the
// caller may close the stream (1) or the source still reads it (0). On failure the stream remains
// the caller's to close.
int AddSreamSound(SOUND_LOAD_PARAM* param, const STREAM_FUNCS* funcs, STREAM_VALUE stream, int repeatMark, int handle, int kind,
                  int* closeFlag, int shareHandle, int asyncJob) {
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr) return -1;
  auto& st = s->stream;
  if (st.sourceCount > 0) {
    if (s->kind != 1) {
      AppendLogUtf16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
      return -1;
    }
    SOUNDBUFFER* ring = Sound_Stream_Ring(s);
    // The refill walks the sources while the ring plays, so the list may grow only while it stands
    // still.
    if (ring != nullptr && Sound_Buffer_IsPlaying(ring) == 1) {
      AppendLogUtf16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
      return -1;
    }
    // The limit is the size of the source array; a fourth entry would be written past it.
    if (st.sourceCount >= 3) {
      AppendLogUtf16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
      return -1;
    }
  }
  // The slot is filled first and sourceCount raised at the very end, so a failed add is not
  // counted as a source.
  const int index = st.sourceCount;
  STREAMSOUND_SOURCE& src = st.source[index];
  std::memset(&src, 0, sizeof src);
  src.kind = kind;
  // -1 means no loop end: the source runs until its converter ends.
  src.loopEnd = -1;
  funcs->Seek(stream, 0, 0);
  if (kind == 3) {
    // Makes FillTarget and KeepAhead work with seconds instead of fractions of one, to match the
    // larger ring made below for this kind.
    st.fromFile = 1;
    if (SoundConvert_Setup(&src.conv, funcs, stream, param->skipFlags, param->option1, param->option2) != 0) {
      AppendLogUtf16(u"音声データのオープンに失敗しました");
      return -1;
    }
    *closeFlag = 0;
  } else {
    // The length is found by seeking to the end, and the stream is then set back to its start for
    // the read.
    funcs->Seek(stream, 0, 2);
    const std::int64_t length = funcs->Tell(stream);
    funcs->Seek(stream, 0, 0);
    if (length <= 0 || length > 0x7FFFFFF0) {
      AppendLogUtf16(u"音声データの読み込みに失敗しました");
      return -1;
    }
    void* copy = MemAlloc(static_cast<std::uint32_t>(length), kSoundStreamSource, __LINE__);
    if (copy == nullptr) {
      AppendLogUtf16(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
      AppendLogUtf16(u"音声データの読み込みに失敗しました");
      return -1;
    }
    // The read may give less than the length asked for; from here on the bytes really read count.
    const size_t got = funcs->Read(copy, 1, static_cast<size_t>(length), stream);
    if (kind == 0) {
      // Decoded whole now, then read back from a temporary WAVE image.
      MEM_STREAM* temp = MemStream_Open(copy, static_cast<std::uint32_t>(got));
      SOUNDCONV conv{};
      WAVEFORMATEX format{};
      void* pcm = nullptr;
      std::uint32_t pcmBytes = 0;
      const bool ok = temp != nullptr &&
                      SoundConvert_Setup(&conv, MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(temp), param->skipFlags,
                                         param->option1, param->option2) == 0 &&
                      SoundConvert_ReadAll(&conv, &format, &pcm, &pcmBytes) == 0;
      // Taken down from the top: the converter first, then the stream it read from, then the
      // memory below that stream. This runs on success as well, since the decoded samples lie in a
      // block of their own.
      if (conv.ready) SoundConvert_Terminate(&conv);
      if (temp != nullptr) MemStream_Close(reinterpret_cast<STREAM_VALUE>(temp));
      MemFree(copy);
      if (!ok) {
        AppendLogUtf16(u"音声データの変換に失敗しました");
        return -1;
      }
      std::uint32_t imageBytes = 0;
      void* image = Sound_MakeWaveImage(&format, pcm, pcmBytes, &imageBytes);
      MemFree(pcm);
      if (image == nullptr) return -1;
      // From here copy is the WAVE image, so both ways go on alike and src.image owns whichever
      // block it is.
      copy = image;
      src.imageSize = imageBytes;
    } else {
      src.imageSize = static_cast<std::int64_t>(got);
    }
    src.image = copy;
    MEM_STREAM* own = MemStream_Open(src.image, static_cast<std::uint32_t>(src.imageSize));
    if (own == nullptr) {
      MemFree(src.image);
      src.image = nullptr;
      AppendLogUtf16(u"音声データのオープンに失敗しました");
      return -1;
    }
    // The function table is copied into the source because the converter is given its address and
    // uses it for as long as the source lives.
    src.memFuncs = *MemStream_GetFuncTable();
    src.memStream = reinterpret_cast<STREAM_VALUE>(own);
    if (SoundConvert_Setup(&src.conv, &src.memFuncs, src.memStream, param->skipFlags, param->option1, param->option2) != 0) {
      MemStream_Close(src.memStream);
      src.memStream = 0;
      MemFree(src.image);
      src.image = nullptr;
      AppendLogUtf16(u"音声データのオープンに失敗しました");
      return -1;
    }
    *closeFlag = 1;
  }
  // Tags in the data are asked only when the caller gave no loop range, which shows as equal start
  // and end in both samples and time. The range found goes back through param; the source's own
  // loopPoint and loopEnd are not set here.
  if ((kind == 2 || kind == 3) && param->loopStartSample == param->loopEndSample && param->loopStartTime == param->loopEndTime &&
      param->ignoreLoopTags == 0) {
    std::int64_t a = -1;
    std::int64_t b = -1;
    if (SoundConvert_GetLoopArea(&src.conv, &a, &b) == 0) {
      param->loopStartSample = a;
      param->loopEndSample = b;
    }
  }
  WAVEFORMATEX format{};
  SoundConvert_GetFormat(&src.conv, &format);
  if (index == 0) {
    s->format = format;
    SOUND_HANDLE_DATA* share = shareHandle != -1 ? Sound_GetRecord(shareHandle, 1) : nullptr;
    // Borrowing a ring needs an owner that is itself a stream and borrows from nobody, so one step
    // from a sharer always reaches the ring, and a format equal in all 18 bytes.
    if (share != nullptr && share->kind == 1 && share->stream.shareHandle == -1 && std::memcmp(&share->format, &format, 18) == 0) {
      s->kind = 1;
      s->bufferCount = 1;
      if (!st.inStreamList) {
        Lock_Enter(&g_sound.lockStream, kSoundStreamSource, __LINE__);
        HandleList_InsertAfter(g_sound.streamTail.prev, &st.streamNode, handle, s);
        st.inStreamList = 1;
        Lock_Leave(&g_sound.lockStream);
      }
      st.shareHandle = shareHandle;
      st.ringSize = share->stream.ringSize;
      // Counted so that the owner's release waits until this handle has let go of the ring.
      share->stream.sharerCount += 1;
      s->frequency = static_cast<int>(format.nSamplesPerSec);
    } else {
      // In 256ths of a second: 3328 makes a ring of 13 seconds for a file, 256 one of 1 second.
      // Both are a quarter of a second longer than KeepAhead.
      const int units = kind == 3 ? 3328 : 256;
      const int ringSize = BlockUp(static_cast<std::int64_t>(format.nAvgBytesPerSec) * units / 256, format.nBlockAlign);
      if (ringSize <= 0 || Sound_CreateBuffers(&format, static_cast<std::uint32_t>(ringSize), 1, 1, handle, -1, asyncJob) != 0) {
        // The source's fileStream is still 0 at this point, so FreeSource does not close the file,
        // and the caller, which sees the failure, closes it once.
        FreeSource(s, index);
        return -1;
      }
      st.shareHandle = -1;
      st.ringSize = ringSize;
      s->frequency = static_cast<int>(format.nSamplesPerSec);
    }
    st.sharerCount = 0;
    st.currentUser = -1;
    st.deletePending = 0;
  } else if (std::memcmp(&format, &s->format, 18) != 0) {
    FreeSource(s, index);
    std::memset(&src, 0, sizeof src);
    AppendLogUtf16(u"フォーマットの違う音声データは同時に使うことは出来ません");
    return -1;
  }
  // Cut to a byte, so -1 becomes 255, the mark for an endless loop.
  src.repeatMark = static_cast<std::uint8_t>(repeatMark);
  st.sourceCount += 1;
  // Counted afresh over all the sources, in sample blocks. A source with no known size adds
  // nothing, and repeats are not included.
  std::int64_t total = 0;
  for (int i = 0; i < st.sourceCount; ++i) {
    const std::int64_t size = SoundConvert_GetDestSize(&st.source[i].conv);
    if (size > 0 && s->format.nBlockAlign != 0) total += size / s->format.nBlockAlign;
  }
  st.totalSamples = total;
  return 0;
}

int Sound_AddStreamSourceFromFile(SOUND_LOAD_PARAM* param, const char16_t* path, int repeatMark, int handle, int kind, int shareHandle,
                                  int asyncJob) {
  const STREAM_VALUE file = File_Stream_Open(path, 0, 1, 0);
  if (file == 0) {
    AppendLogFormatUtf16(u"Sound File Open Error : %s", path);
    return -1;
  }
  int closeFlag = 1;
  if (AddSreamSound(param, File_Stream_GetFuncTable(), file, repeatMark, handle, kind, &closeFlag, shareHandle, asyncJob) != 0) {
    File_Stream_Close(file);
    AppendLogFormatUtf16(u"Sound File Setup Error : %s", path);
    return -1;
  }
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  const int index = s->stream.sourceCount - 1;
  // For kind 3 the source takes over the open file and FreeSource closes it later; for the other
  // kinds the data is already in memory.
  if (closeFlag) File_Stream_Close(file);
  else s->stream.source[index].fileStream = file;
  s->stream.ownsStream[index] = 1;
  return 0;
}

// The caller's image is needed only during this call, since the data is decoded or copied before
// it returns.
int Sound_AddStreamSourceFromMemory(SOUND_LOAD_PARAM* param, const void* image, std::int64_t size, int repeatMark, int handle, int kind,
                                    int shareHandle, int asyncJob) {
  if (size <= 0 || size > 0x7FFFFFF0) return -1;
  MEM_STREAM* stream = MemStream_Open(image, static_cast<std::uint32_t>(size));
  if (stream == nullptr) {
    AppendLogUtf16(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
    return -1;
  }
  int closeFlag = 1;
  // Kind 3 is turned into 2 because it would go on reading the stream, which is closed below.
  if (AddSreamSound(param, MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), repeatMark, handle, kind == 3 ? 2 : kind,
                    &closeFlag, shareHandle, asyncJob) != 0) {
    MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
    AppendLogUtf16(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
    return -1;
  }
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  s->stream.ownsStream[s->stream.sourceCount - 1] = 1;
  return 0;
}

// A sharer plays through buffer 0 of the owner; null means that the owner's record can no longer
// be found.
SOUNDBUFFER* Sound_Stream_Ring(SOUND_HANDLE_DATA* s) {
  if (s->stream.shareHandle != -1) {
    SOUND_HANDLE_DATA* owner = Sound_GetRecord(s->stream.shareHandle, 1);
    return owner != nullptr ? &owner->buffers[0] : nullptr;
  }
  return &s->buffers[0];
}

// Gives the buffer to play through and, for a stream, claims the ring for this handle by noting it
// as currentUser. If another handle holds it, the call fails, or with takeOver stops that one
// first.
int Sound_Stream_GetBuffer(int handle, SOUND_HANDLE_DATA* s, SOUNDBUFFER** buffer, int takeOver) {
  if (s->kind != 1) {
    *buffer = &s->buffers[0];
    return 0;
  }
  SOUND_HANDLE_DATA* owner = s->stream.shareHandle != -1 ? Sound_GetRecord(s->stream.shareHandle, 1) : s;
  if (owner == nullptr) return -1;
  const int user = owner->stream.currentUser;
  if (user != -1 && user != handle) {
    if (!takeOver) return -1;
    Sound_Stream_Stop(user, 0);
  }
  owner->stream.currentUser = handle;
  *buffer = &owner->buffers[0];
  return 0;
}

// Moves the play position on by the way the ring has gone since the last call; -1 asks the buffer
// for its place. Just the distance modulo the ring is visible, so calls must come less than one
// turn of the ring apart.
int Sound_Stream_UpdatePosition(int handle, int ringPosition, int asyncJob) {
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  (void)asyncJob;
  if (s == nullptr || s->kind != 1 || !s->stream.active) return 0;
  auto& st = s->stream;
  int p = ringPosition;
  if (p == -1) {
    SOUNDBUFFER* ring = Sound_Stream_Ring(s);
    if (ring == nullptr || Sound_Buffer_GetPosition(ring, &p, nullptr) != 0) return 0;
  }
  const int l = st.lastRingPosition;
  if (p == l) return 0;
  const int x = st.wrapPosition;
  // Whether the jump point x lies after the last position and up to the present one, round the
  // ring's end if needed. In a ring of 1000, going from 900 to 100 passes x = 950: past is 100 +
  // 1000 - 950 = 150, so the play position becomes the loop start plus 150. Without a pending jump
  // it would grow by 200.
  const bool crosses = st.wrapPending && (l < p ? (l < x && x <= p) : (l < x || x <= p));
  if (crosses) {
    const int past = p >= x ? p - x : p + st.ringSize - x;
    st.playPosition = st.loopStartOffset + past;
    // Frees the one place for a jump, so that NextSource can take the next.
    st.wrapPending = 0;
  } else {
    st.playPosition += p >= l ? p - l : p + st.ringSize - l;
  }
  st.lastRingPosition = p;
  return 0;
}

// Fills the ring from its top, starting in the data at bytesRead, so that samples are there before
// the buffer starts. It does nothing for a stream that is already active, which lets a stopped one
// go on with the ring as it is.
int Sound_Stream_Prepare(int handle, int asyncJob) {
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr || s->kind != 1) return 0;
  SOUNDBUFFER* ring = nullptr;
  if (Sound_Stream_GetBuffer(handle, s, &ring, 0) != 0) return 0;
  if ((!asyncJob && Sound_Buffer_IsPlaying(ring) == 1) || s->stream.active) return 0;
  auto& st = s->stream;
  Sound_Buffer_SetPosition(ring, 0);
  // -800 is no possible offset; Sound_Stream_Refill takes it as the sign that nothing has been
  // written yet.
  st.writePosition = -800;
  st.validUntil = -1;
  st.lastRingPosition = 0;
  st.endReached = 0;
  // Seeks and resets have only changed bytesRead; this is where the converter follows.
  if (s->format.nBlockAlign != 0) SoundConvert_SeekSample(&st.source[st.currentSource].conv, st.bytesRead / s->format.nBlockAlign);
  TRACKED_LOCK* lock = Sound_HandleLock();
  Lock_Enter(lock, kSoundStreamSource, __LINE__);
  st.active = 1;
  Lock_Leave(lock);
  Sound_Stream_Refill(handle, asyncJob);
  return 0;
}

// Tops up the ring behind the data already written. Returns -1 when nothing could be written, also
// in the ordinary case that the ring is full enough.
int Sound_Stream_Refill(int handle, int asyncJob) {
  TRACKED_LOCK* lock = Sound_HandleLock();
  // Sound_Stream_Play already holds this lock when it comes here through Sound_Stream_Prepare, so
  // the same thread must be able to enter it again.
  Lock_Enter(lock, kSoundStreamSource, __LINE__);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  SOUNDBUFFER* ring = nullptr;
  if (s == nullptr || s->kind != 1 || !s->stream.active || Sound_Stream_GetBuffer(handle, s, &ring, 0) != 0) {
    Lock_Leave(lock);
    return -1;
  }
  auto& st = s->stream;
  // Comes before the decoding: it clears a jump that has been heard, without which NextSource
  // could not take the next one.
  Sound_Stream_UpdatePosition(handle, -1, asyncJob);
  const int block = s->format.nBlockAlign;
  const int ringSize = st.ringSize;
  const int keep = KeepAhead(s);
  REGION r{};
  STAGED_REGION staged;
  bool first = false;
  int p = 0;
  auto lockAt = [&](int offset, int bytes) {
    // Limited to one turn, since a longer stretch would overlap itself.
    bytes = std::min(bytes, ringSize);
    if (bytes <= 0) return false;
    void* a = nullptr;
    int an = 0;
    void* b = nullptr;
    int bn = 0;
    if (Sound_Buffer_Lock(ring, offset, bytes, &a, &an, &b, &bn) != 0) return false;
    r.start = offset;
    r.part[0] = static_cast<std::uint8_t*>(a);
    r.size[0] = an;
    r.part[1] = static_cast<std::uint8_t*>(b);
    r.size[1] = b != nullptr ? bn : 0;
    r.filled = 0;
    return true;
  };
  // The play position must lie between validUntil and writePosition. Outside that span the ring is
  // either filled further ahead than KeepAhead or has been overtaken, and nothing is written. This
  // is what holds back the tick-sized writes on every pass.
  auto positionOk = [&]() { return InSpan(p, st.validUntil, st.writePosition); };
  if (st.endReached) {
    Sound_Buffer_GetPosition(ring, &p, nullptr);
    const int e1 = st.endDataPosition;
    const int e2 = st.endDetectPosition;
    // Equal ends mean that the last data was already at the play position when the end was
    // found: it has played.
    const bool played = e1 == e2 || (e2 < e1 ? (p < e2 || p > e1) : (e1 < p && p < e2));
    if (played) {
      Sound_Buffer_Stop(ring, 0);
      // Back to the top as in ResetToStart, except that lastSourceFinished stays set, so a later
      // play with the other loop type knows that the data ran out.
      st.endReached = 0;
      st.wrapPending = 0;
      st.bytesRead = 0;
      st.playPosition = 0;
      st.repeatCount = 0;
      st.currentSource = 0;
      st.active = 0;
      Lock_Leave(lock);
      return 0;
    }
    // The tail is still sounding, so another tick of silence goes behind it to keep old ring
    // contents from being heard.
    if (!positionOk() || !lockAt(st.writePosition, Tick(s))) {
      Lock_Leave(lock);
      return -1;
    }
    Stage(r, staged);
    FillSilence(r, Total(r), SilenceByte(s));
  } else {
    const int playing = Sound_Buffer_IsPlaying(ring);
    if (playing != 1) {
      // A ring that was filled and then stopped is left as it is; only a fresh one, marked -800,
      // gets its first fill.
      if (st.writePosition != -800) {
        Lock_Leave(lock);
        return 0;
      }
      first = true;
      // Not staged: the buffer is not playing, so no mixer reads it meanwhile.
      if (!lockAt(0, keep)) {
        Lock_Leave(lock);
        return -1;
      }
    } else {
      Sound_Buffer_GetPosition(ring, &p, nullptr);
      if (!positionOk()) {
        Lock_Leave(lock);
        return -1;
      }
      int w = st.writePosition;
      int pp = p;
      // Unrolls the ring so that d is the number of bytes still ahead of the play position: in a
      // ring of 176400, writing at 10000 and playing at 170000 leaves 16400.
      if (w < pp) w += ringSize;
      const std::int64_t d = w - pp;
      const int target = FillTarget(s);
      // Below the target time the gap is filled at once, otherwise one tick is written. With
      // memory data at 176400 bytes a second and d = 20000, 20000 * 512 / 176400 is 58, below 192,
      // so 66148 - 20000 = 46148 bytes are filled.
      const int fill = static_cast<std::int64_t>(d) * 512 / std::max<DWORD>(s->format.nAvgBytesPerSec, 1) <
                               2 * (st.fromFile ? 3072 : 96)
                           ? BlockDown(target - d, block)
                           : 0;
      if (!lockAt(st.writePosition, fill > 0 ? fill : Tick(s))) {
        Lock_Leave(lock);
        return -1;
      }
      Stage(r, staged);
    }
    while (r.filled < Total(r) && !st.endReached) {
      const int current = st.currentSource;
      STREAMSOUND_SOURCE* src = &st.source[current];
      std::int64_t limit = Total(r) - r.filled;
      bool hitEnd = false;
      // Cuts the read off at the loop end. With loopEnd 1000, blocks of 4 and 3600 bytes read, 400
      // more are taken however much room is left. The max covers a position already behind the
      // loop end, which a seek can give.
      if (src->loopEnd >= 0 && st.bytesRead + limit > src->loopEnd * block) {
        limit = std::max<std::int64_t>(0, src->loopEnd * block - st.bytesRead);
        hitEnd = true;
      }
      const int copied = CopyFromConverter(r, &src->conv, static_cast<int>(limit));
      if (copied == 0 && (SoundConvert_IsEnd(&src->conv) || hitEnd)) {
        // With a jump still pending the region stays partly filled; only r.filled bytes are
        // counted below.
        if (NextSource(s, r, p) != 0) break;
      } else {
        st.bytesRead += copied;
        // No data and no end: leaving here keeps the loop from spinning.
        if (copied == 0) break;
      }
      // The loop end was reached in this pass. The next pass finds a limit of 0 there and lets
      // NextSource make the jump.
      if (st.currentSource == current && src->loopEnd >= 0 && st.bytesRead >= src->loopEnd * block) break;
    }
  }
  // Must come before the unlock, which needs the ring's own parts back.
  Unstage(r, staged);
  Sound_Buffer_Unlock(ring, r.part[0], r.size[0], r.part[1], r.size[1]);
  if (first) {
    st.writePosition = r.filled % ringSize;
    st.validUntil = 0;
    Lock_Leave(lock);
    return 0;
  }
  st.writePosition = (st.writePosition + r.filled) % ringSize;
  // The start of the span accepted next time, KeepAhead behind the write position. In a ring of
  // 176400 with a keep of 132300, writing at 50000 gives -82300, which becomes 94100.
  int v = st.writePosition - BlockUp(keep, block);
  if (v < 0) v += ringSize;
  st.validUntil = v;
  Lock_Leave(lock);
  return 0;
}

int Sound_UpdateStreams() {
  if (!Sound_Output_IsAvailable() || !g_sound.initialised) return -1;
  TRACKED_LOCK* lock = Sound_HandleLock();
  Lock_Enter(lock, kSoundStreamSource, __LINE__);
  // Taken after the handle lock and held over the whole walk, so that no stream enters or leaves
  // the list meanwhile.
  Lock_Enter(&g_sound.lockStream, kSoundStreamSource, __LINE__);
  for (HANDLELINK* node = g_sound.streamHead.next; node != &g_sound.streamTail; node = node->next) {
    auto* s = static_cast<SOUND_HANDLE_DATA*>(node->data);
    if (s->stream.active) Sound_Stream_Refill(node->handle, 0);
  }
  Lock_Leave(&g_sound.lockStream);
  // The beep buffers: nothing starts a beep, so they are always idle here.
  Lock_Leave(lock);
  return 0;
}

// Starts the stream, or continues it when restart is 0. With DX_PLAYTYPE_NORMAL it returns only
// once the sound has ended or the message pump reports otherwise.
int Sound_Stream_Play(int handle, int playType, int restart) {
  TRACKED_LOCK* lock = Sound_HandleLock();
  Lock_Enter(lock, kSoundStreamSource, __LINE__);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  SOUNDBUFFER* ring = nullptr;
  // Takes the ring over, so another handle playing through the same one is stopped.
  if (s == nullptr || Sound_Stream_GetBuffer(handle, s, &ring, 1) != 0) {
    Lock_Leave(lock);
    return -1;
  }
  auto& st = s->stream;
  if (!restart && Sound_Buffer_IsPlaying(ring) == 1) {
    Lock_Leave(lock);
    return -1;
  }
  Sound_Buffer_Stop(ring, 0);
  // Bit 2 tells looping play types from the others. If it changes after the sources have run out,
  // there is nothing left to continue with, so the stream starts at the top.
  const bool loopChanged = ((st.playType ^ playType) & 2) != 0;
  if ((loopChanged && st.lastSourceFinished) || (restart && (st.playPosition != 0 || st.bytesRead != 0))) ResetToStart(s);
  st.playType = playType;
  st.stopAtEnd = 0;
  Sound_Stream_Prepare(handle, 0);
  // The ring may last have been used by another handle that shares it, so this handle's own
  // volume, pan, frequency and 3D values are set each time.
  for (int ch = 0; ch < 8; ++ch) Sound_Buffer_SetVolume(ring, ch, s->channelVolumeDb[ch]);
  Sound_Buffer_SetPan(ring, s->pan);
  Sound_Buffer_SetFrequency(ring, s->frequency);
  if (s->is3D) {
    Sound_Buffer_Set3DPosition(ring, s->position3D);
    Sound_Buffer_Set3DRadius(ring, s->radius3D);
    Sound_Buffer_Set3DVelocity(ring, s->velocity3D);
    Sound_Buffer_Refresh3D(ring, 0);
  }
  // The ring is started the same way for each play type; repeats and the end of the sound are
  // handled by the refill.
  Sound_Buffer_Play(ring, 1);
  if (s->is3D) {
    Lock_Enter(&g_sound.lockUpdate, kSoundStreamSource, __LINE__);
    if (!s->inUpdateList) {
      HandleList_InsertAfter(g_sound.updateTail.prev, &s->updateNode, handle, s);
      s->inUpdateList = 1;
    }
    Lock_Leave(&g_sound.lockUpdate);
  }
  Lock_Enter(&g_sound.lockPlay, kSoundStreamSource, __LINE__);
  // The flag keeps the node from being linked a second time, which would break the list.
  if (!s->inPlayList) {
    HandleList_InsertAfter(g_sound.playTail.prev, &s->playNode, handle, s);
    s->inPlayList = 1;
  }
  Lock_Leave(&g_sound.lockPlay);
  Lock_Leave(lock);
  // The wait runs after the lock is released, so that the refills, which need it, can go on
  // meanwhile.
  if (playType == DX_PLAYTYPE_NORMAL) {
    int pump = Window_ProcessMessages();
    while (pump == 0 && Sound_Stream_IsPlaying(handle) == 1) {
      SysThread_Sleep(1);
      pump = Window_ProcessMessages();
    }
  }
  return 0;
}

int Sound_Stream_Stop(int handle, int endLoop) {
  TRACKED_LOCK* lock = Sound_HandleLock();
  Lock_Enter(lock, kSoundStreamSource, __LINE__);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr || s->kind != 1) {
    Lock_Leave(lock);
    return -1;
  }
  // Done before the buffer stops, so the way played since the last pass is still counted.
  Sound_Stream_UpdatePosition(handle, -1, 0);
  SOUND_HANDLE_DATA* owner = s->stream.shareHandle != -1 ? Sound_GetRecord(s->stream.shareHandle, 1) : s;
  // If another handle is using the ring there is nothing of this one to stop, and the call still
  // returns 0.
  if (owner != nullptr && (owner->stream.currentUser == -1 || owner->stream.currentUser == handle)) {
    SOUNDBUFFER* ring = &owner->buffers[0];
    if (endLoop) {
      // The sound plays on; NextSource now skips loops and repeats and goes on to the remaining
      // sources and then the end.
      s->stream.stopAtEnd = 1;
      if (s->stream.playType == DX_PLAYTYPE_LOOP) s->stream.playType = DX_PLAYTYPE_BACK;
    } else {
      // A sharer hands the ring back, so another handle can claim it without a takeover.
      if (s->stream.shareHandle != -1) owner->stream.currentUser = -1;
      const int playing = Sound_Buffer_IsPlaying(ring);
      if (playing < 0) {
        Lock_Leave(lock);
        return -1;
      }
      if (playing == 1) Sound_Buffer_Stop(ring, 0);
      s->pauseRecorded[0] = 0;
      s->pauseWasPlaying[0] = 0;
    }
  }
  Lock_Leave(lock);
  return 0;
}

int Sound_Stream_IsPlaying(int handle) {
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr) return -1;
  SOUND_HANDLE_DATA* owner = s->stream.shareHandle != -1 ? Sound_GetRecord(s->stream.shareHandle, 1) : s;
  if (owner == nullptr || (owner->stream.currentUser != -1 && owner->stream.currentUser != handle)) return 0;
  // A paused stream reports the state it had when it was paused, although its buffer stands still.
  if (s->pauseRecorded[0]) return s->pauseWasPlaying[0];
  return Sound_Buffer_IsPlaying(&owner->buffers[0]) == 1 ? 1 : 0;
}

std::int64_t Sound_Stream_GetPositionByte(int handle) {
  TRACKED_LOCK* lock = Sound_HandleLock();
  Lock_Enter(lock, kSoundStreamSource, __LINE__);
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr || s->kind != 1) {
    Lock_Leave(lock);
    return -1;
  }
  Sound_Stream_UpdatePosition(handle, -1, 0);
  const std::int64_t position = s->stream.playPosition;
  Lock_Leave(lock);
  return position;
}

std::int64_t Sound_Stream_GetPositionTime(int handle) {
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr || s->format.nBlockAlign == 0 || s->format.nSamplesPerSec == 0) return -1;
  const std::int64_t bytes = Sound_Stream_GetPositionByte(handle);
  if (bytes < 0) return -1;
  const std::int64_t ms = Sound_MulDiv64(bytes / s->format.nBlockAlign, 1000, s->format.nSamplesPerSec);
  const std::int64_t total = Sound_MulDiv64(s->stream.totalSamples, 1000, s->format.nSamplesPerSec);
  // The play position also counts repeats and the silence behind the data, so it can pass the
  // length; the time is held at the total.
  return ms > total ? total : ms;
}

// Moves a stream with a single source to a byte offset and plays on if it was playing. On a
// stopped stream the new place takes effect when it is next prepared.
int Sound_Stream_SeekByte(std::int64_t bytes, int handle, int asyncJob) {
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr || s->kind != 1 || s->format.nBlockAlign == 0 || bytes < 0) return -1;
  const int wasPlaying = Sound_Stream_IsPlaying(handle) == 1;
  if (wasPlaying) Sound_Stream_Stop(handle, 0);
  TRACKED_LOCK* lock = Sound_HandleLock();
  Lock_Enter(lock, kSoundStreamSource, __LINE__);
  auto& st = s->stream;
  if (bytes / s->format.nBlockAlign > st.totalSamples || st.sourceCount > 1) {
    // A refused seek leaves the stream as it was, playing on where it stood.
    Lock_Leave(lock);
    if (wasPlaying) Sound_Stream_Play(handle, st.playType, 0);
    return -1;
  }
  // Rounded down to a whole block: with blocks of 4, 1003 becomes 1000.
  bytes -= bytes % s->format.nBlockAlign;
  st.repeatCount = 0;
  st.wrapPending = 0;
  st.currentSource = 0;
  st.playPosition = bytes;
  st.bytesRead = bytes;
  // Without this Sound_Stream_Prepare would keep the old ring contents and never move the
  // converter.
  st.active = 0;
  st.endReached = 0;
  Lock_Leave(lock);
  (void)asyncJob;
  // Restart is 0, because a restart would set the position just stored back to the top.
  if (wasPlaying) Sound_Stream_Play(handle, st.playType, 0);
  return 0;
}

int Sound_Stream_SetPositionTime(std::int64_t ms, int handle) {
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr) return -1;
  // Multiplying by the block size last keeps the offset on a block: 1500 ms at 44100 Hz are 66150
  // samples, or 264600 bytes at 4 bytes each.
  return Sound_Stream_SeekByte(Sound_MulDiv64(ms, s->format.nSamplesPerSec, 1000) * s->format.nBlockAlign, handle, 0);
}

// Returns 1 when an owner still has sharers and must stay for now, 0 when everything has been let
// go.
int Sound_Stream_Release(SOUND_HANDLE_DATA* s) {
  auto& st = s->stream;
  if (st.shareHandle != -1) {
    SOUND_HANDLE_DATA* owner = Sound_GetRecord(st.shareHandle, 1);
    const int ownerHandle = st.shareHandle;
    // Cleared before the owner may be released, so this record no longer refers to it.
    st.shareHandle = -1;
    if (owner != nullptr) {
      owner->stream.sharerCount -= 1;
      if (owner->stream.currentUser == s->head.handle) owner->stream.currentUser = -1;
      // A released owner waits for its last sharer: going with an earlier one would leave the
      // others on a freed ring.
      if (owner->stream.deletePending && owner->stream.sharerCount <= 0) Handle_Release(ownerHandle);
    }
  } else if (st.sharerCount > 0) {
    st.deletePending = 1;
    return 1;
  }
  // Out of the list first, so that Sound_UpdateStreams does not reach a stream whose sources are
  // being freed.
  if (st.inStreamList) {
    Lock_Enter(&g_sound.lockStream, kSoundStreamSource, __LINE__);
    HandleList_Remove(&st.streamNode);
    st.inStreamList = 0;
    Lock_Leave(&g_sound.lockStream);
  }
  for (int i = 0; i < st.sourceCount; ++i) FreeSource(s, i);
  st.sourceCount = 0;
  // A sharer never made a buffer of its own, hence the test.
  if (s->buffers[0].valid) Sound_Buffer_Terminate(&s->buffers[0]);
  return 0;
}

int Sound_ConvertToStream(int handle) {
  SOUND_HANDLE_DATA* s = Sound_GetRecord(handle, 1);
  if (s == nullptr) return -1;
  if (s->kind == 1) return 0;
  std::uint32_t imageBytes = 0;
  // The image and the settings below are taken before the release, which ends the old record and
  // its samples.
  void* image = Sound_MakeWaveImage(&s->format, s->pcmData, s->pcmBytes, &imageBytes);
  if (image == nullptr) return -1;
  const int volume = s->channelVolumeDb[0];
  const std::int64_t position = GetSoundPlayPositionByte(handle);
  const int frequency = s->frequency;
  const int pan = s->pan;
  const int flag3D = s->is3D;
  StopSoundHandle(handle, 0);
  Handle_Release(handle);
  // Asks for the same handle number again, so the caller's handle stays good. If another comes
  // back, it is released and the conversion fails, with the old sound already gone.
  const int again = Handle_Allocate(HANDLETYPE_SOUND, 0, handle);
  if (again != handle) {
    if (again != -1) Handle_Release(again);
    MemFree(image);
    AppendLogUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
    return -1;
  }
  s = Sound_GetRecord(handle, 1);
  s->is3D = flag3D;
  if (flag3D) {
    Lock_Enter(&g_sound.lock3D, kSoundStreamSource, __LINE__);
    HandleList_InsertAfter(g_sound.list3DTail.prev, &s->node3D, handle, s);
    Lock_Leave(&g_sound.lock3D);
  }
  SOUND_LOAD_PARAM param;
  Sound_InitLoadParam(&param);
  param.ignoreLoopTags = 1;
  MEM_STREAM* stream = MemStream_Open(image, imageBytes);
  int closeFlag = 1;
  const int added = stream == nullptr ? -1
                                      : AddSreamSound(&param, MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(stream), 0, handle, 0,
                                                      &closeFlag, -1, 0);
  if (stream != nullptr) MemStream_Close(reinterpret_cast<STREAM_VALUE>(stream));
  // Kind 0 has made its own image inside AddSreamSound, so this one is no longer needed, whether
  // the add worked or not.
  MemFree(image);
  if (added != 0) {
    AppendLogUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
    Handle_Release(handle);
    return -1;
  }
  s->stream.ownsStream[0] = 1;
  Sound_Stream_Prepare(handle, 0);
  // The stored value lies 10000 below the scale the setter takes: a stored -2000 is passed as
  // 8000. Channel 0 stands for all the channels here.
  SetSoundHandleVolumeDb(volume + 10000, handle);
  if (position > 0) Sound_Stream_SeekByte(position, handle, 0);
  SetSoundHandleFrequency(frequency, handle);
  SetSoundHandlePan(pan, handle);
  return 0;
}

}  // namespace ZeRad
