// The platform converter kinds: the Audio Compression Manager (compressed WAVE files and MP3
// files, whose frames are parsed here to describe them to the codec), DirectShow and Media
// Foundation.
#include <algorithm>
#include <cstring>
#include <new>

#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/core/memory.h"
#include "library/core/winapi_table.h"
#include "library/media/media_filters.h"
#include "library/media/media_graph_filters.h"
#include "library/sound/sound_internal.h"
#include "platform/audio/audio_com.h"
#include "platform/audio/msacm.h"
#include "platform/media/dshow.h"
#include "platform/media/mfplat.h"

namespace ZeRad {

namespace {

// Decodes sound through the codecs of Windows, chosen by trial. SoundConvert_Platform_Setup offers
// the stream to ACM as a WAVE file, to ACM as MP3, to DirectShow and to Media Foundation, until
// one accepts it and writes kind, outFormat, dataSize and convBufferSize. The other
// SoundConvert_Platform functions then dispatch on kind. ACM converts a memory copy of the source
// block by block, DirectShow decodes the whole sound during set-up, and Media Foundation reads
// samples on demand. The kinds share the bytes of kindState, so each set-up clears them first.
// SoundConvert_Platform_Initialize must run before any set-up.
constexpr const char* kSoundConvertPlatformSource = "SoundConvertPlatform";

// The ACM entry points, called through this table by the ACM kind.
// SoundConvert_Platform_Initialize fills it and SoundConvert_Platform_Terminate empties it, so ACM
// conversions may live only between the two.
struct ACM_FUNCS {
  decltype(&acmFormatSuggest) FormatSuggest;
  decltype(&acmStreamOpen) StreamOpen;
  decltype(&acmStreamClose) StreamClose;
  decltype(&acmMetrics) Metrics;
  decltype(&acmStreamPrepareHeader) StreamPrepareHeader;
  decltype(&acmStreamConvert) StreamConvert;
  decltype(&acmStreamUnprepareHeader) StreamUnprepareHeader;
  decltype(&acmStreamSize) StreamSize;
};
ACM_FUNCS g_acm{};
int g_acmLoaded = 0;

// Two codec streams work on the same source bytes. mainStream makes the output, while loopStream
// is led towards the loop point and waits shortly before it, so that a jump back can swap the
// streams instead of decoding from the start. The record owns the format, the data, the loop
// buffer and both streams until ReleaseAcm.
struct ACM_STATE {
  WAVEFORMATEX* sourceFormat;
  HACMSTREAM mainStream;
  HACMSTREAM loopStream;
  std::uint8_t* data;
  std::uint32_t dataBytes;
  // A byte offset into data, the next source byte for mainStream.
  std::int64_t mainSourcePosition;
  // Sample frames counted from the MP3 frame headers, or -1 for a WAVE file, whose length is asked
  // of the codec.
  std::int64_t totalSamples;
  std::int64_t loopSourcePosition;
  // The PCM bytes loopStream has yielded since it was opened. Step compares it with
  // loopBytePosition, and Seek takes it over as the output position after a swap.
  std::int64_t loopOutputPosition;
  // Receives the output of loopStream, which nobody reads: the stream is run just to bring its
  // codec to the loop point.
  std::uint8_t* loopBuffer;
};
static_assert(sizeof(ACM_STATE) <= sizeof(SOUNDCONV::kindState));

ACM_STATE* AcmState(SOUNDCONV* c) { return reinterpret_cast<ACM_STATE*>(c->kindState); }

std::int64_t PlatformTell(SOUNDCONV* c) { return c->stream.Tell(c->streamValue); }
int PlatformSeek(SOUNDCONV* c, std::int64_t offset, int origin) { return c->stream.Seek(c->streamValue, offset, origin); }
size_t PlatformRead(SOUNDCONV* c, void* buffer, size_t bytes) { return c->stream.Read(buffer, 1, bytes, c->streamValue); }
// Reads a little-endian value byte by byte, so p needs no alignment. The top byte is widened to
// unsigned before its shift, which could otherwise reach the sign bit of int.
std::uint32_t PlatformU32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }

// Finds the length by seeking to the end (origin 2) and then returns to the old position, so it
// can be called in the middle of parsing or decoding.
std::int64_t PlatformStreamLength(SOUNDCONV* c) {
  const std::int64_t here = PlatformTell(c);
  PlatformSeek(c, 0, 2);
  const std::int64_t length = PlatformTell(c);
  PlatformSeek(c, here, 0);
  return length;
}

// Also cleans up after a set-up that stopped halfway: a stream not yet opened is null and is
// passed over. The final clearing keeps a later call from closing the streams again.
void ReleaseAcm(SOUNDCONV* conv) {
  ACM_STATE* s = AcmState(conv);
  MemFree(s->sourceFormat);
  MemFree(s->loopBuffer);
  if (s->mainStream != nullptr) g_acm.StreamClose(s->mainStream, 0);
  if (s->loopStream != nullptr) g_acm.StreamClose(s->loopStream, 0);
  MemFree(s->data);
  std::memset(s, 0, sizeof *s);
}

// Reads the data whole, opens both streams and the loop buffer; the common tail of both readers.
int FinishAcm(SOUNDCONV* conv, std::int64_t fileLength) {
  // The caller must have set sourceFormat, dataStart, dataSize and convBufferSize. On failure,
  // what was made so far stays in the state for the caller's ReleaseAcm.
  ACM_STATE* s = AcmState(conv);
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  // The flag fixes the tag to PCM and lets the codec choose the rate, channels and sample size
  // that suit the source.
  if (g_acm.FormatSuggest(nullptr, s->sourceFormat, &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG) != 0) return -1;
  // With a zero nBlockAlign, SoundConvert_ACM_Seek would compute byte 0 as the target for every
  // sample.
  if (out.nBlockAlign == 0 || out.nAvgBytesPerSec == 0) return -1;
  conv->outFormat = out;
  // The data must lie within the file, and its size must fit the 32-bit count used for the
  // allocation and the codec.
  if (conv->dataSize < 0 || conv->dataStart + conv->dataSize > fileLength || conv->dataSize > 0x7FFFFFF0) return -1;
  s->dataBytes = static_cast<std::uint32_t>(conv->dataSize);
  // Empty data still gets one byte, so a null pointer here always means a failed allocation.
  s->data = static_cast<std::uint8_t*>(MemAlloc(s->dataBytes > 0 ? s->dataBytes : 1, kSoundConvertPlatformSource, __LINE__));
  if (s->data == nullptr) return -1;
  PlatformSeek(conv, conv->dataStart, 0);
  if (PlatformRead(conv, s->data, s->dataBytes) != s->dataBytes) return -1;
  PlatformSeek(conv, conv->dataStart, 0);
  s->mainSourcePosition = 0;
  // The non-realtime flag frees the codec from having to convert as fast as the sound plays.
  if (g_acm.StreamOpen(&s->mainStream, nullptr, s->sourceFormat, &conv->outFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) {
    // Set back to null, so that ReleaseAcm does not close a stream that never opened.
    s->mainStream = nullptr;
    return -1;
  }
  // Opened with the same formats as mainStream, because SoundConvert_ACM_Seek swaps the two
  // handles.
  if (g_acm.StreamOpen(&s->loopStream, nullptr, s->sourceFormat, &conv->outFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) {
    s->loopStream = nullptr;
    return -1;
  }
  // As large as the conversion buffer, the upper limit Step sets on one block of loop output.
  s->loopBuffer = static_cast<std::uint8_t*>(MemAlloc(static_cast<std::uint32_t>(conv->convBufferSize), kSoundConvertPlatformSource, __LINE__));
  if (s->loopBuffer == nullptr) return -1;
  // Written last, so a reader that fails leaves kind as it was and the next converter can be
  // tried.
  conv->kind = 3;
  return 0;
}

// One block through an ACM stream: at most 2048 source bytes from source, at most dstLength
// output bytes. -1 when the header cannot be prepared.
int ConvertBlock(HACMSTREAM stream, std::uint8_t* source, std::uint32_t sourceLength, std::uint8_t* destination,
                 std::uint32_t dstLength, std::uint32_t* used, std::uint32_t* produced) {
  // The results are limited to the lengths offered, so the callers' positions cannot run past
  // their buffers whatever the codec reports. Source the codec did not use is offered again by the
  // next call, since the callers advance by used alone.
  ACMSTREAMHEADER header{};
  header.cbStruct = sizeof header;
  header.pbSrc = source;
  // If the codec uses everything it gets, 5000 source bytes go through in blocks of 2048, 2048 and
  // 904.
  header.cbSrcLength = std::min<std::uint32_t>(sourceLength, 2048);
  header.pbDst = destination;
  header.cbDstLength = dstLength;
  if (g_acm.StreamPrepareHeader(stream, &header, 0) != 0) return -1;
  // The flag has whole source blocks converted; a piece of a block at the end is left out of
  // cbSrcLengthUsed.
  g_acm.StreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN);
  g_acm.StreamUnprepareHeader(stream, &header, 0);
  *used = std::min(header.cbSrcLengthUsed, header.cbSrcLength);
  *produced = std::min(header.cbDstLengthUsed, dstLength);
  return 0;
}

// A codec stream carries state from the blocks before and cannot be moved back, so starting over
// takes a new one. The caller must reset the source and output positions that belong to the
// stream. After a failure the handle is null and is not closed again.
int ReopenStream(SOUNDCONV* conv, HACMSTREAM* stream) {
  if (*stream != nullptr) g_acm.StreamClose(*stream, 0);
  *stream = nullptr;
  if (g_acm.StreamOpen(stream, nullptr, AcmState(conv)->sourceFormat, &conv->outFormat, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME) != 0) {
    *stream = nullptr;
    return -1;
  }
  return 0;
}

// The Xing or Info header of an encoder's first frame, which stands after the side information.
bool HasXingHeader(SOUNDCONV* conv, std::int64_t framePosition, const MP3_FRAME_HEADER& h) {
  // Layer III is layerIndex 2, the layer whose frames have this side information.
  if (h.layerIndex != 2) return false;
  // The side information is 32 bytes in MPEG-1 stereo, so the mark is looked for at byte 4 + 32 =
  // 36 of the frame. A frame too short to hold it there is refused below.
  const int sideInfo = h.versionIndex == 0 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
  if (4 + sideInfo + 4 > h.frameBytes) return false;
  std::uint8_t id[4];
  PlatformSeek(conv, framePosition + 4 + sideInfo, 0);
  if (PlatformRead(conv, id, 4) != 4) return false;
  return std::memcmp(id, "Xing", 4) == 0 || std::memcmp(id, "Info", 4) == 0;
}

// True when the frame at position is followed directly by further frames of the same stream,
// as many as it takes to tell MP3 from other data in which one header-like word happens to stand.
bool HasFrameRun(SOUNDCONV* conv, std::int64_t position, const MP3_FRAME_HEADER& first, std::int64_t fileEnd) {
  // The first frame counts as one of the three, so two more headers are checked. A file of one or
  // two frames fails here and is accepted by its ID3 tag or Xing header alone.
  constexpr int kFramesNeeded = 3;
  MP3_FRAME_HEADER h = first;
  for (int found = 1; found < kFramesNeeded; ++found) {
    // Advances by the length of the frame just checked, since padding and variable bitrates make
    // lengths differ. A 417-byte frame at 0 puts the next header at 417.
    position += h.frameBytes;
    std::uint8_t header[4];
    if (position + 4 > fileEnd) return false;
    PlatformSeek(conv, position, 0);
    // A length of 4 or less comes from bitrate index 0, whose table entry is 0: the header then
    // does not tell where the next frame starts.
    if (PlatformRead(conv, header, 4) != 4 || SoundConvert_MP3_ParseFrameHeader(header, &h) != 0 || h.frameBytes <= 4) return false;
    // Bitrate, padding and channels may change from frame to frame; version, layer and sample rate
    // may not.
    if (h.versionIndex != first.versionIndex || h.layerIndex != first.layerIndex || h.sampleRate != first.sampleRate) return false;
  }
  return true;
}

}  // namespace

// Returns 0 for a usable header, -2 when the sync bits are missing and -1 when they are there but
// a field holds a reserved value. After -1 some fields of h may already be written. A bitrate
// index of 0 is accepted, so callers must check frameBytes themselves.
int SoundConvert_MP3_ParseFrameHeader(const std::uint8_t* b, MP3_FRAME_HEADER* h) {
  // Kilobits per second, by version (MPEG-1, then the two lower ones together), layer and bitrate
  // index.
  static const int kBitrates[2][3][16] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
  // Indexed by versionIndex, then by the rate bits of the header. The fourth rate value is
  // reserved and rejected before the lookup.
  static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  // The sync word is eleven set bits: the whole first byte and the top three of the second.
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return -2;
  const int versionBits = (b[1] >> 3) & 3;
  const int layerBits = (b[1] >> 1) & 3;
  if (versionBits == 1 || layerBits == 0) return -1;
  // The bits 3, 2 and 0 stand for MPEG-1, MPEG-2 and MPEG-2.5 and become 0, 1 and 2. The layer
  // bits 3, 2 and 1 likewise become 0, 1 and 2 for Layers I, II and III.
  h->versionIndex = versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2;
  h->layerIndex = layerBits == 3 ? 0 : layerBits == 2 ? 1 : 2;
  h->bitrateIndex = (b[2] >> 4) & 15;
  h->sampleRateIndex = (b[2] >> 2) & 3;
  if (h->bitrateIndex == 15 || h->sampleRateIndex == 3) return -1;
  h->padding = (b[2] >> 1) & 1;
  // Channel mode 3 is mono; the other three modes carry two channels.
  h->channels = ((b[3] >> 6) & 3) == 3 ? 1 : 2;
  h->bitrate = kBitrates[h->versionIndex == 0 ? 0 : 1][h->layerIndex][h->bitrateIndex];
  h->sampleRate = kRates[h->versionIndex][h->sampleRateIndex];
  if (h->layerIndex == 0) h->samplesPerFrame = 384;
  else if (h->layerIndex == 1) h->samplesPerFrame = 1152;
  else h->samplesPerFrame = h->versionIndex == 0 ? 1152 : 576;
  if (h->layerIndex == 0) h->frameBytes = (h->bitrate * 12000 / h->sampleRate + h->padding) * 4;
  else if (h->layerIndex == 1 || h->versionIndex == 0) h->frameBytes = h->bitrate * 144000 / h->sampleRate + h->padding;
  else h->frameBytes = h->bitrate * 72000 / h->sampleRate + h->padding;
  return 0;
}

int SoundConvert_Platform_Initialize() {
  // Repeated calls change nothing.
  if (g_acmLoaded) return 0;
  g_acm = ACM_FUNCS{&acmFormatSuggest, &acmStreamOpen,    &acmStreamClose,           &acmMetrics,
                    &acmStreamPrepareHeader, &acmStreamConvert, &acmStreamUnprepareHeader, &acmStreamSize};
  g_acmLoaded = 1;
  return 0;
}

// ACM conversions must be released before this, because ReleaseAcm closes their streams through
// the table emptied here.
int SoundConvert_Platform_Terminate() {
  g_acm = ACM_FUNCS{};
  g_acmLoaded = 0;
  return 0;
}

// Walks the chunks of a WAVE file: an optional bext chunk, then the format, then anything up to
// the data. It reads from the current position, so the stream must stand at its start. A failure
// may leave it elsewhere, and SoundConvert_Platform_Setup rewinds it.
int SoundConvert_ACM_SetupWave(SOUNDCONV* conv) {
  ACM_STATE* s = AcmState(conv);
  std::memset(s, 0, sizeof *s);
  // Compressed WAVE data has no frame count here; the negative value sends
  // SoundConvert_ACM_GetDestSize to the codec.
  s->totalSamples = -1;
  const std::int64_t fileLength = PlatformStreamLength(conv);
  std::uint8_t head[12];
  if (PlatformRead(conv, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return -1;
  std::uint8_t chunk[8];
  if (PlatformRead(conv, chunk, 8) != 8) return -1;
  // Broadcast files may put this chunk before the format. It is stepped over, and the chunk after
  // it must be the format.
  if (std::memcmp(chunk, "bext", 4) == 0) {
    const std::int64_t next = PlatformTell(conv) + PlatformU32(chunk + 4);
    if (next > fileLength) return -1;
    PlatformSeek(conv, next, 0);
    if (PlatformRead(conv, chunk, 8) != 8) return -1;
  }
  if (std::memcmp(chunk, "fmt ", 4) != 0) return -1;
  const std::uint32_t fmtSize = PlatformU32(chunk + 4);
  // 16 bytes are the basic PCM fields. The upper limit keeps a damaged size from asking for a
  // large block.
  if (fmtSize < 16 || fmtSize > 4096 || PlatformTell(conv) + fmtSize > fileLength) return -1;
  conv->formatChunkPosition = static_cast<std::int32_t>(PlatformTell(conv));
  conv->formatChunkSize = fmtSize;
  // The block holds at least a whole WAVEFORMATEX, so a 16-byte chunk gets its extra size.
  s->sourceFormat = static_cast<WAVEFORMATEX*>(MemAllocZeroed(std::max<std::uint32_t>(fmtSize, sizeof(WAVEFORMATEX)), kSoundConvertPlatformSource, __LINE__));
  if (s->sourceFormat == nullptr) return -1;
  if (PlatformRead(conv, s->sourceFormat, fmtSize) != fmtSize) {
    ReleaseAcm(conv);
    return -1;
  }
  // The codec reads the extra bytes the format claims: never more than the chunk holds.
  if (fmtSize >= sizeof(WAVEFORMATEX) && s->sourceFormat->cbSize > fmtSize - sizeof(WAVEFORMATEX)) {
    // With an 18-byte WAVEFORMATEX, a 50-byte chunk leaves room for 32 extra bytes, and a larger
    // claim is cut to that.
    s->sourceFormat->cbSize = static_cast<WORD>(fmtSize - sizeof(WAVEFORMATEX));
  } else if (fmtSize < sizeof(WAVEFORMATEX)) {
    s->sourceFormat->cbSize = 0;
  }
  if (s->sourceFormat->wFormatTag == WAVE_FORMAT_PCM && fmtSize == 16) {
    // Derived from the frame size: a 4-byte block with 2 channels gives 4 / 2 * 8 = 16 bits. Zero
    // channels give 0 instead of a division by zero.
    s->sourceFormat->wBitsPerSample = s->sourceFormat->nChannels == 0 ? 0 : static_cast<WORD>(s->sourceFormat->nBlockAlign / s->sourceFormat->nChannels * 8);
    s->sourceFormat->cbSize = 0;
  }
  // RIFF chunks are padded to an even length, and the pad byte is not part of the chunk's size.
  PlatformSeek(conv, PlatformTell(conv) + (fmtSize & 1), 0);
  // Chunks between the format and the data are skipped unread. Each turn reads 8 bytes forward and
  // no chunk may reach past the file, so the loop ends.
  for (;;) {
    if (PlatformRead(conv, chunk, 8) != 8) {
      ReleaseAcm(conv);
      return -1;
    }
    const std::uint32_t size = PlatformU32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      conv->dataStart = PlatformTell(conv);
      // A size larger than the rest of the file, as in a cut-off recording, is reduced to what is
      // there.
      conv->dataSize = std::min<std::int64_t>(size, fileLength - conv->dataStart);
      break;
    }
    const std::int64_t next = PlatformTell(conv) + size + (size & 1);
    if (next > fileLength) {
      ReleaseAcm(conv);
      return -1;
    }
    PlatformSeek(conv, next, 0);
  }
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  // Asked here as well as in FinishAcm, because the buffer size derived from the answer must be
  // set before FinishAcm allocates the loop buffer.
  if (g_acm.FormatSuggest(nullptr, s->sourceFormat, &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG) != 0 || out.nAvgBytesPerSec == 0) {
    ReleaseAcm(conv);
    return -1;
  }
  // One second of output.
  conv->convBufferSize = out.nAvgBytesPerSec;
  if (FinishAcm(conv, fileLength) != 0) {
    ReleaseAcm(conv);
    return -1;
  }
  return 0;
}

// Scans the file's frame headers to find where the audio lies, how long it is and which format to
// tell the codec. The first pass finds the highest sample rate; the second takes the first frame
// of that rate as the start and demands the same rate and channels from there on. Nothing is
// allocated until the scan has succeeded, so the returns before that need no release.
int SoundConvert_ACM_SetupMP3(SOUNDCONV* conv) {
  ACM_STATE* s = AcmState(conv);
  std::memset(s, 0, sizeof *s);
  const std::int64_t fileLength = PlatformStreamLength(conv);
  PlatformSeek(conv, 0, 0);
  std::int64_t audioStart = 0;
  bool tagged = false;
  std::uint8_t id3[10];
  if (PlatformRead(conv, id3, 10) == 10 && std::memcmp(id3, "ID3", 3) == 0) {
    tagged = true;
    // The tag stores its size in four bytes of 7 bits each. The bytes 0, 0, 2, 1 mean 2 * 128 + 1
    // = 257, and with the 10-byte tag header the audio starts at 267.
    const std::int64_t size = ((id3[6] & 0x7F) << 21) | ((id3[7] & 0x7F) << 14) | ((id3[8] & 0x7F) << 7) | (id3[9] & 0x7F);
    audioStart = size + 10;
    // Version 4 tags may end with a 10-byte footer, announced by this flag and not counted in the
    // size.
    if (id3[3] == 4 && (id3[5] & 0x10) != 0) audioStart += 10;
  }
  std::int64_t fileEnd = fileLength;
  if (fileLength > 128) {
    std::uint8_t tag[3];
    PlatformSeek(conv, fileLength - 128, 0);
    // A tag in the last 128 bytes is cut off, so it is neither scanned for frames nor given to the
    // codec.
    if (PlatformRead(conv, tag, 3) == 3 && std::memcmp(tag, "TAG", 3) == 0) fileEnd = fileLength - 128;
  }
  MP3_FRAME_HEADER first{};
  std::int64_t firstPosition = -1;
  std::int64_t dataEnd = fileEnd;
  int largestRate = 0;
  bool stop = false;
  // The second pass runs when the first ended with a frame that reaches the end of the audio. If
  // the stream ran out during the search for a header instead, stop is set and the first pass's
  // frame and count are kept.
  for (int pass = 0; pass < 2 && !stop; ++pass) {
    // Both passes start their count and their first frame anew, so nothing from the first pass is
    // counted twice.
    s->totalSamples = 0;
    firstPosition = -1;
    PlatformSeek(conv, audioStart, 0);
    for (;;) {
      std::uint8_t byte;
      if (PlatformRead(conv, &byte, 1) != 1) {
        stop = true;
        break;
      }
      // Bytes between frames are passed over until one could begin a sync word. In an unbroken
      // file the next header stands right where the last frame ended.
      if (byte != 0xFF) continue;
      std::uint8_t rest[3];
      if (PlatformRead(conv, rest, 1) != 1) {
        stop = true;
        break;
      }
      if ((rest[0] & 0xE0) != 0xE0) {
        PlatformSeek(conv, PlatformTell(conv) - 1, 0);
        continue;
      }
      if (PlatformRead(conv, rest + 1, 2) != 2) {
        stop = true;
        break;
      }
      const std::uint8_t header[4] = {0xFF, rest[0], rest[1], rest[2]};
      MP3_FRAME_HEADER h{};
      // Sync bits followed by an unusable header reject the whole file as MP3. This includes
      // bitrate index 0, which gives no frame length to step by.
      if (SoundConvert_MP3_ParseFrameHeader(header, &h) != 0 || h.frameBytes <= 4) return -1;
      // The four header bytes have just been read, so the frame starts 4 bytes back.
      const std::int64_t at = PlatformTell(conv) - 4;
      if (pass == 0) {
        if (firstPosition < 0) {
          firstPosition = at;
          first = h;
        }
        largestRate = std::max(largestRate, h.sampleRate);
      } else {
        // If a file opens with 22050 Hz frames and goes on at 44100 Hz, the start moves to its
        // first 44100 Hz frame.
        if (firstPosition < 0 && h.sampleRate == largestRate) {
          firstPosition = at;
          first = h;
        } else if (firstPosition >= 0 && (h.channels != first.channels || h.sampleRate != first.sampleRate)) {
          return -1;
        }
      }
      // Counted from the kept first frame on: the data handed to the codec starts there, so
      // frames before it (of another sample rate) are never decoded, and counting them would
      // make the total longer than the sound that plays.
      if (firstPosition >= 0) s->totalSamples += h.samplesPerFrame;
      // The position is already past the 4-byte header, which frameBytes includes.
      const std::int64_t frameEnd = PlatformTell(conv) + h.frameBytes - 4;
      if (frameEnd >= fileEnd) {
        dataEnd = std::min(frameEnd, fileEnd);
        break;
      }
      PlatformSeek(conv, frameEnd, 0);
    }
  }
  if (firstPosition < 0) return -1;
  // One header-like word proves nothing: other files hold them by chance, and taking such a file
  // here would decode it to silence while the converters after this one never saw it.
  if (!tagged && !HasXingHeader(conv, firstPosition, first) && !HasFrameRun(conv, firstPosition, first, fileEnd)) return -1;
  PlatformSeek(conv, firstPosition, 0);
  DWORD formatBytes = 0;
  // Asks for the largest format of the installed codecs. If there is no answer, the size of the
  // MP3 structure below is the least that is allocated.
  if (g_acm.Metrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &formatBytes) != 0 || formatBytes == 0) formatBytes = 32;
  formatBytes = std::max<DWORD>(formatBytes, sizeof(MPEGLAYER3WAVEFORMAT));
  auto* mp3 = static_cast<MPEGLAYER3WAVEFORMAT*>(MemAllocZeroed(formatBytes, kSoundConvertPlatformSource, __LINE__));
  if (mp3 == nullptr) return -1;
  mp3->wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  mp3->wfx.nChannels = static_cast<WORD>(first.channels);
  mp3->wfx.nSamplesPerSec = static_cast<DWORD>(first.sampleRate);
  // From kilobits to bytes per second: 128 * 1000 / 8 = 16000.
  mp3->wfx.nAvgBytesPerSec = static_cast<DWORD>(first.bitrate * 1000 / 8);
  mp3->wfx.nBlockAlign = 1;
  mp3->wfx.wBitsPerSample = 0;
  // The size of the MP3 fields that follow the WAVEFORMATEX: one of 4 bytes and four of 2.
  mp3->wfx.cbSize = 12;
  mp3->wID = 1;
  mp3->fdwFlags = static_cast<DWORD>(first.padding);
  mp3->nBlockSize = static_cast<WORD>(first.frameBytes);
  mp3->nFramesPerBlock = 1;
  mp3->nCodecDelay = 700;
  // From here the state owns the block, and ReleaseAcm frees it. wfx is the structure's first
  // member, so this is the address that was allocated.
  s->sourceFormat = &mp3->wfx;
  conv->dataStart = firstPosition;
  // The tags before and after the frames stay outside the data given to the codec.
  conv->dataSize = dataEnd - firstPosition;
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  if (g_acm.FormatSuggest(nullptr, s->sourceFormat, &out, sizeof out, ACM_FORMATSUGGESTF_WFORMATTAG) != 0 || out.nAvgBytesPerSec == 0) {
    ReleaseAcm(conv);
    return -1;
  }
  // One and a third seconds of output: 176400 bytes per second give 235200.
  conv->convBufferSize = static_cast<std::int64_t>(out.nAvgBytesPerSec) * 4 / 3;
  const std::int64_t total = s->totalSamples;
  if (FinishAcm(conv, fileLength) != 0) {
    ReleaseAcm(conv);
    return -1;
  }
  s->totalSamples = total;
  return 0;
}

// Each call first moves loopStream on by at most one block, then decodes with mainStream until
// there is output. This spreads the cost of preparing the loop over normal playback. Returns -1 at
// the end of the data or when a stream fails.
int SoundConvert_ACM_Step(SOUNDCONV* conv) {
  ACM_STATE* s = AcmState(conv);
  if (s->loopOutputPosition != conv->loopBytePosition) {
    // The loop point was moved to before the place loopStream has reached, so it starts again from
    // the beginning of the data.
    if (s->loopOutputPosition > conv->loopBytePosition) {
      if (ReopenStream(conv, &s->loopStream) != 0) return -1;
      s->loopOutputPosition = 0;
      s->loopSourcePosition = 0;
    } else if (conv->loopBytePosition - s->loopOutputPosition > 10240 && s->loopSourcePosition < s->dataBytes) {
      std::uint32_t used = 0;
      std::uint32_t produced = 0;
      // The output room ends at the loop point, so loopStream cannot pass it. With the loop at
      // 50000 and 30000 bytes made, a block may yield at most 20000. Once 10240 bytes or less are
      // missing the stream waits, and a seek decodes the rest.
      const std::int64_t room = std::min<std::int64_t>(conv->convBufferSize, conv->loopBytePosition - s->loopOutputPosition);
      if (ConvertBlock(s->loopStream, s->data + s->loopSourcePosition, static_cast<std::uint32_t>(s->dataBytes - s->loopSourcePosition),
                       s->loopBuffer, static_cast<std::uint32_t>(room), &used, &produced) != 0) {
        return -1;
      }
      s->loopSourcePosition += used;
      s->loopOutputPosition += produced;
    }
  }
  for (;;) {
    // The source is used up. The end below sets the position here too, so later calls stop at
    // once.
    if (s->mainSourcePosition >= s->dataBytes) return -1;
    std::uint32_t used = 0;
    std::uint32_t produced = 0;
    if (ConvertBlock(s->mainStream, s->data + s->mainSourcePosition, static_cast<std::uint32_t>(s->dataBytes - s->mainSourcePosition),
                     conv->convBuffer, static_cast<std::uint32_t>(conv->convBufferSize), &used, &produced) != 0) {
      return -1;
    }
    conv->validBytes = produced;
    s->mainSourcePosition += used;
    if (produced > 0) return 0;
    // A block that yields nothing while it still takes source goes on with the next block;
    // one that takes nothing ends the data.
    if (used == 0) {
      conv->validBytes = 0;
      s->mainSourcePosition = s->dataBytes;
      return -1;
    }
  }
}

// Moves to a sample by decoding, as the codec cannot jump. A target ahead is reached by decoding
// on from here. A target behind starts either from loopStream, if that has not passed it, or from
// the beginning of the data. A target past the end sets end and still returns 0.
int SoundConvert_ACM_Seek(SOUNDCONV* conv, std::int64_t sample) {
  ACM_STATE* s = AcmState(conv);
  const std::int64_t target = sample * conv->outFormat.nBlockAlign;
  if (target < conv->deliveredPosition) {
    // With 500000 bytes delivered and loopStream at 190000, a target of 200000 swaps the streams
    // and decodes the missing 10000 bytes. A target of 100000 lies before loopStream, so
    // mainStream is reopened at the start.
    if (target < s->loopOutputPosition) {
      if (ReopenStream(conv, &s->mainStream) != 0) return -1;
      PlatformSeek(conv, conv->dataStart, 0);
      s->mainSourcePosition = 0;
      conv->validBytes = 0;
      conv->consumedBytes = 0;
      conv->deliveredPosition = 0;
    } else {
      // The old main stream becomes the loop stream and is reopened below, to run towards the loop
      // point again for the next jump. The loop positions must be taken over before they are
      // reset.
      std::swap(s->mainStream, s->loopStream);
      s->mainSourcePosition = s->loopSourcePosition;
      conv->deliveredPosition = s->loopOutputPosition;
      conv->validBytes = 0;
      conv->consumedBytes = 0;
      if (ReopenStream(conv, &s->loopStream) != 0) return -1;
      s->loopSourcePosition = 0;
      s->loopOutputPosition = 0;
    }
  }
  // Whole buffers before the target are dropped. The loop stops when the target lies in the buffer
  // or right at its end.
  while (conv->deliveredPosition + conv->validBytes < target) {
    conv->deliveredPosition += conv->validBytes;
    conv->validBytes = 0;
    conv->consumedBytes = 0;
    if (SoundConvert_ACM_Step(conv) == -1) {
      conv->end = 1;
      conv->validBytes = 0;
      return 0;
    }
  }
  // The target lies inside the buffer, so the bytes before it are marked as consumed. With 8000
  // delivered, 4000 valid and a target of 10000, 2000 bytes are skipped and 2000 stay valid.
  const std::int64_t skip = target - conv->deliveredPosition;
  conv->consumedBytes += skip;
  conv->validBytes -= skip;
  conv->deliveredPosition = target;
  return 0;
}

std::int64_t SoundConvert_ACM_GetDestSize(SOUNDCONV* conv) {
  ACM_STATE* s = AcmState(conv);
  // For MP3 the count made at set-up gives the length directly. For WAVE files the codec is asked
  // what output size it recommends for the source, and -1 reports that it gave none.
  if (s->totalSamples >= 0) return s->totalSamples * conv->outFormat.nBlockAlign;
  DWORD out = 0;
  if (g_acm.StreamSize(s->mainStream, s->dataBytes, &out, ACM_STREAMSIZEF_SOURCE) != 0) return -1;
  return out;
}

namespace {

// The DirectShow kind's state: the whole decoded PCM, made at set-up.
struct DSMP3_STATE {
  // Owned by the state until SoundConvert_Platform_Release. If enlarging it fails it becomes null,
  // which tells the callback to stop storing and the set-up that the data is lost.
  std::uint8_t* pcm;
  std::uint32_t capacity;
  std::uint32_t written;
  std::uint32_t readPosition;
};
static_assert(sizeof(DSMP3_STATE) <= sizeof(SOUNDCONV::kindState));

DSMP3_STATE* Dsmp3State(SOUNDCONV* c) { return reinterpret_cast<DSMP3_STATE*>(c->kindState); }

constexpr std::uint32_t kPcmGrowth = 0x100000;
// The file the graph decodes whole: ten times its size must stay within one allocation.
constexpr std::int64_t kMaxMp3Bytes = 0x10000000;

// The grabber's callback on the graph's streaming thread: appends the decoded PCM.
HRESULT SoundConvert_DSMP3_OnSample(IMediaSample* sample, std::int64_t*, std::int64_t*, BOOL, void* user) {
  DSMP3_STATE* s = Dsmp3State(static_cast<SOUNDCONV*>(user));
  // After a failed enlargement the remaining samples are ignored. The graph still runs to its end,
  // where the set-up finds the null pointer and fails.
  if (s->pcm == nullptr) return 0;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  const std::uint64_t length = static_cast<std::uint64_t>(std::max(0L, sample->GetActualDataLength()));
  if (s->written + length > s->capacity) {
    // Grown in 1 MiB steps, as many as the sample needs (one step can be too few).
    const std::uint64_t steps = (s->written + length - s->capacity + kPcmGrowth - 1) / kPcmGrowth;
    // With a capacity of 1000000, 900000 bytes written and a sample of 2000000, 1900000 bytes are
    // missing. That takes two steps and gives 3097152.
    const std::uint64_t capacity = s->capacity + steps * kPcmGrowth;
    // The state keeps sizes in 32 bits, so a larger capacity is treated like a failed allocation.
    auto* bigger = capacity <= 0xFFFFFFFFu ? static_cast<std::uint8_t*>(MemAlloc(static_cast<std::uint32_t>(capacity), kSoundConvertPlatformSource, __LINE__)) : nullptr;
    if (bigger != nullptr) std::memcpy(bigger, s->pcm, s->written);
    // The old block is freed even if no bigger one was had: an incomplete sound is not kept.
    MemFree(s->pcm);
    s->pcm = bigger;
    if (bigger == nullptr) return 0;
    s->capacity = static_cast<std::uint32_t>(capacity);
  }
  std::memcpy(s->pcm + s->written, data, static_cast<size_t>(length));
  s->written += static_cast<std::uint32_t>(length);
  return 0;
}

// The first filter with an input pin and no output pin, and that input pin.
bool Sound_DShow_FindPin(IBaseFilter* filter, IPin** input) {
  IPin* in = nullptr;
  for (int i = 0; filter->GetPin(i) != nullptr; ++i) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    filter->GetPin(i)->QueryDirection(&direction);
    // One output pin rules the filter out, because a renderer takes data and passes none on.
    if (direction == PINDIR_OUTPUT) return false;
    if (in == nullptr) in = filter->GetPin(i);
  }
  *input = in;
  return in != nullptr;
}

}  // namespace

// Decodes the complete stream before it returns. It loads the file into memory, builds a graph
// from a memory reader through a sample grabber to a null renderer, runs it and collects the PCM
// in the callback. It blocks the calling thread meanwhile but keeps handling window messages.
int SoundConvert_DSMP3_Setup(SOUNDCONV* conv) {
  DSMP3_STATE* s = Dsmp3State(conv);
  std::memset(conv->kindState, 0, sizeof conv->kindState);
  PlatformSeek(conv, 0, 2);
  const std::int64_t size = PlatformTell(conv);
  PlatformSeek(conv, 0, 0);
  if (size <= 0 || size > kMaxMp3Bytes) return -1;
  auto* file = static_cast<std::uint8_t*>(MemAlloc(static_cast<std::uint32_t>(size), kSoundConvertPlatformSource, __LINE__));
  if (file == nullptr) return -1;
  // A failure leaves the stream at its start, where the converter after this one reads.
  if (PlatformRead(conv, file, static_cast<size_t>(size)) != static_cast<size_t>(size)) {
    MemFree(file);
    PlatformSeek(conv, 0, 0);
    return -1;
  }
  D_CMemStream* memory = nullptr;
  D_CMemReader* reader = nullptr;
  IBaseFilter* nullRenderer = nullptr;
  IGraphBuilder* graph = nullptr;
  D_CSampleGrabber* grabber = nullptr;
  IMediaFilter* mediaFilter = nullptr;
  IMediaControl* control = nullptr;
  IMediaEvent* events = nullptr;
  AM_MEDIA_TYPE connected{};
  // Frees what the graph needed, after success as well as failure. The pointers start as null, so
  // it works at whatever point the set-up stops.
  const auto release = [&] {
    // The graph stops and lets go of its filters first; the memory stream outlives the reader.
    if (control != nullptr) control->Stop();
    if (events != nullptr) events->Release();
    if (control != nullptr) control->Release();
    if (mediaFilter != nullptr) mediaFilter->Release();
    if (graph != nullptr) graph->Release();
    if (grabber != nullptr) grabber->Release();
    if (nullRenderer != nullptr) nullRenderer->Release();
    if (reader != nullptr) reader->Release();
    delete memory;
    MemFree(file);
    DShow_FreeMediaType(&connected);
  };
  // The graph is stopped by release before the PCM is freed, since the callback writes to that
  // memory from another thread. The message goes to the log, and the converter is left empty.
  const auto fail = [&](const char16_t* message) {
    AppendLogUtf16(message);
    release();
    MemFree(s->pcm);
    std::memset(conv->kindState, 0, sizeof conv->kindState);
    PlatformSeek(conv, 0, 0);
    return -1;
  };
  memory = new (std::nothrow) D_CMemStream(file, size, 0xFFFFFFFFu);
  if (memory == nullptr) return fail(u"MP3変換用 D_CMemStream の作成に失敗しました\n");
  AM_MEDIA_TYPE streamType{};
  // The type tells the graph builder that the bytes are an MPEG audio stream, so that it can look
  // for filters that read one.
  streamType.majortype = MEDIATYPE_Stream;
  streamType.subtype = MEDIASUBTYPE_MPEG1Audio;
  HRESULT hr = E_FAIL;
  reader = new (std::nothrow) D_CMemReader(memory, &streamType, &hr);
  if (reader == nullptr || hr != S_OK) return fail(u"MP3変換用 D_CMemReader の作成に失敗しました\n");
  void* made = nullptr;
  if (Media_CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &made) != S_OK || made == nullptr) {
    // The first attempt also fails when COM is not initialized on this thread. It is then
    // initialized as a single-threaded apartment (2) and the creation is tried once more.
    if (WinApiTable.CoInitializeEx != nullptr) reinterpret_cast<HRESULT (*)(void*, DWORD)>(WinApiTable.CoInitializeEx)(nullptr, 2);
    if (Media_CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &made) != S_OK || made == nullptr)
      return fail(u"MP3変換用 NullRender の作成に失敗しました\n");
  }
  nullRenderer = static_cast<IBaseFilter*>(made);
  made = nullptr;
  if (Media_CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &made) != S_OK || made == nullptr)
    return fail(u"MP3変換用 IGraphBuilder の作成に失敗しました\n");
  graph = static_cast<IGraphBuilder*>(made);
  grabber = new (std::nothrow) D_CSampleGrabber(nullptr, &hr);
  if (grabber == nullptr || hr != S_OK) return fail(u"MP3変換用 D_CSampleGrabber の作成に失敗しました\n");
  AM_MEDIA_TYPE pcmType{};
  pcmType.majortype = MEDIATYPE_Audio;
  pcmType.subtype = MEDIASUBTYPE_PCM;
  // Accepting just PCM forces the graph builder to put a decoder in front of the grabber.
  if (grabber->SetAcceptedMediaType(&pcmType) != S_OK) return fail(u"サンプルグラバフィルタのメディアタイプの設定に失敗しました\n");
  // The grabber joins the graph before Render, which tries the filters already there when it
  // builds the chain.
  if (graph->AddFilter(grabber, u"SampleGrabber") != S_OK) return fail(u"サンプルグラバフィルタのグラフへの追加に失敗しました\n");
  if (graph->AddFilter(reader, u"MemFile") != S_OK) return fail(u"メモリファイルフィルタのグラフへの追加に失敗しました\n");
  // Render has several success codes, so the test is for failure and not for S_OK.
  if (FAILED(graph->Render(reader->GetPin(0)))) return fail(u"グラフの構築に失敗しました\n");
  if (graph->AddFilter(nullRenderer, u"File Renderer") != S_OK) return fail(u"ヌルレンダラーフィルタのグラフへの追加に失敗しました\n");
  // The renderer Render chose plays the sound aloud: the null renderer takes its place.
  bool swapped = false;
  IPin* nullInput = nullRenderer->GetPin(0);
  for (int i = 0; graph->GetFilter(i) != nullptr && !swapped; ++i) {
    IPin* input = nullptr;
    IPin* upstream = nullptr;
    // The null renderer is in the graph too, but it is not connected yet and is passed over here.
    if (!Sound_DShow_FindPin(graph->GetFilter(i), &input) || input->ConnectedTo(&upstream) != S_OK) continue;
    // Disconnect acts on one pin, so both ends must be released before the upstream pin can be
    // joined to the null renderer.
    upstream->Disconnect();
    input->Disconnect();
    swapped = graph->Connect(upstream, nullInput) == S_OK;
    // ConnectedTo hands out a counted reference, which is given back here.
    upstream->Release();
    if (!swapped) break;
  }
  if (!swapped) return fail(u"既存レンダラーをNullレンダラーと交換する処理が失敗しました\n");
  // The grabber's connection shows which PCM format the filters settled on. The output format is
  // taken from it, not from the MP3 headers.
  if (grabber->GetConnectedMediaType(&connected) != S_OK) {
    return fail(u"音声が含まれていないか、オーディオフォーマットの取得に失敗しました。\n");
  }
  if (connected.formattype != FORMAT_WaveFormatEx || connected.pbFormat == nullptr || connected.cbFormat < 16)
    return fail(u"サポート外のストリームフォーマットです。\n");
  WAVEFORMATEX format{};
  // A plain 16-byte PCM format is shorter than WAVEFORMATEX, so the copy takes the smaller size
  // and the rest stays zero.
  std::memcpy(&format, connected.pbFormat, std::min<size_t>(sizeof format, connected.cbFormat));
  if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels == 0 || format.nBlockAlign == 0)
    return fail(u"サポート外のオーディオフォーマットです。\n");
  conv->outFormat = WAVEFORMATEX{};
  conv->outFormat.wFormatTag = WAVE_FORMAT_PCM;
  conv->outFormat.nChannels = format.nChannels;
  conv->outFormat.nSamplesPerSec = format.nSamplesPerSec;
  conv->outFormat.nBlockAlign = format.nBlockAlign;
  conv->outFormat.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  conv->outFormat.wBitsPerSample = static_cast<WORD>(format.nBlockAlign * 8 / format.nChannels);
  // The callback and its buffer must be in place before Run, as samples then arrive on the graph's
  // own thread.
  if (grabber->SetCallback(SoundConvert_DSMP3_OnSample, conv) != 0) return fail(u"コールバック関数を設定できません\n");
  // A first guess that the callback enlarges if needed: at 128 kbit/s, 16-bit stereo at 44100 Hz
  // is about 11 times its source. The largest file allowed gives 2684354560, which still fits 32
  // bits.
  s->capacity = static_cast<std::uint32_t>(size * 10);
  s->pcm = static_cast<std::uint8_t*>(MemAlloc(s->capacity, kSoundConvertPlatformSource, __LINE__));
  s->written = 0;
  if (s->pcm == nullptr) return fail(u"PCMデータを格納するメモリ領域の確保に失敗しました\n");
  if (graph->QueryInterface(IID_IMediaFilter, &made) != S_OK) return fail(u"IMediaFilter の取得に失敗しました\n");
  mediaFilter = static_cast<IMediaFilter*>(made);
  // Without a clock the graph decodes as fast as it can.
  mediaFilter->SetSyncSource(nullptr);
  if (graph->QueryInterface(IID_IMediaControl, &made) != S_OK) return fail(u"IMediaControl の取得に失敗しました\n");
  control = static_cast<IMediaControl*>(made);
  if (graph->QueryInterface(IID_IMediaEvent, &made) != S_OK) return fail(u"IMediaEvent の取得に失敗しました\n");
  events = static_cast<IMediaEvent*>(made);
  control->Run();
  for (;;) {
    if (Window_ProcessMessages() != 0) return fail(u"MP3変換の途中でソフトが終了しました\n");
    long code = 0;
    // Waits at most 100 milliseconds at a time, so that window messages and a request to quit are
    // handled between the waits.
    if (events->WaitForCompletion(100, &code) != S_OK) continue;
    if (code == EC_ERRORABORT) return fail(u"MP3変換の途中でエラーが発生しました\n");
    if (code == EC_COMPLETE) {
      // The graph stops before the buffer is looked at: the callback writes no more.
      control->Stop();
      if (s->pcm == nullptr) return fail(u"PCMデータを格納するメモリ領域の再確保に失敗しました\n");
      break;
    }
  }
  // The grabber lets go of the conversion record before the graph is taken down.
  grabber->SetCallback(nullptr, nullptr);
  release();
  conv->kind = 4;
  // A step hands out up to one second of the stored PCM.
  conv->convBufferSize = conv->outFormat.nAvgBytesPerSec;
  conv->dataStart = 0;
  conv->dataSize = s->written;
  s->readPosition = 0;
  return 0;
}

int SoundConvert_DSMP3_Step(SOUNDCONV* conv) {
  DSMP3_STATE* s = Dsmp3State(conv);
  // The sound is already decoded, so a step just copies the next piece. The end is reached when
  // readPosition meets written.
  if (s->readPosition >= s->written) return -1;
  const std::int64_t n = std::min<std::int64_t>(s->written - s->readPosition, conv->convBufferSize);
  std::memcpy(conv->convBuffer, s->pcm + s->readPosition, static_cast<size_t>(n));
  conv->validBytes = n;
  conv->consumedBytes = 0;
  s->readPosition += static_cast<std::uint32_t>(n);
  return 0;
}

int SoundConvert_DSMP3_Seek(SOUNDCONV* conv, std::int64_t sample) {
  DSMP3_STATE* s = Dsmp3State(conv);
  const std::int64_t position = sample * conv->outFormat.nBlockAlign;
  conv->deliveredPosition = position;
  conv->validBytes = 0;
  conv->consumedBytes = 0;
  // A position outside the sound is brought into it. Beyond the end it becomes written, so the
  // next step reports the end of the data.
  s->readPosition = static_cast<std::uint32_t>(std::clamp<std::int64_t>(position, 0, s->written));
  return 0;
}

namespace {

// Holds the source reader with its types and byte stream, and one decoded sample in buffer. The
// bytes from readOffset to fill are still to be handed out, and readOffset <= fill <= capacity
// holds throughout.
struct MF_STATE {
  IMFSourceReader* reader;
  IMFMediaType* currentType;
  IMFMediaType* requestedType;
  D_SoundConvertMFByteStream* byteStream;
  std::int64_t duration;  // 100-nanosecond units
  std::uint32_t capacity;
  std::uint8_t* buffer;
  std::uint32_t readOffset;
  std::uint32_t fill;
};
static_assert(sizeof(MF_STATE) <= sizeof(SOUNDCONV::kindState));

MF_STATE* MfState(SOUNDCONV* c) { return reinterpret_cast<MF_STATE*>(c->kindState); }

// The source reader's start-up runs once per run, at the first set-up that needs it.
int g_mfStarted = 0;

// Leaves the sample buffer and the duration alone, because SoundConvert_MF_Step calls this to
// replace a reader during playback. The reader goes before the byte stream it reads from. The
// pointers become null, so a second call finds nothing to release.
void ReleaseMfReader(MF_STATE* s) {
  if (s->reader != nullptr) s->reader->Release();
  if (s->currentType != nullptr) s->currentType->Release();
  if (s->requestedType != nullptr) s->requestedType->Release();
  if (s->byteStream != nullptr) {
    s->byteStream->Close();
    s->byteStream->Release();
  }
  s->reader = nullptr;
  s->currentType = nullptr;
  s->requestedType = nullptr;
  s->byteStream = nullptr;
}

void ReleaseMf(SOUNDCONV* conv) {
  MF_STATE* s = MfState(conv);
  ReleaseMfReader(s);
  MemFree(s->buffer);
  std::memset(s, 0, sizeof *s);
}

// The byte stream over the sound's stream, the source reader on it, PCM as the first audio
// stream's type and that stream selected.
int OpenMfReader(SOUNDCONV* conv, std::int64_t length) {
  // The reader fields must be null on entry, after a cleared state or ReleaseMfReader. On failure,
  // objects already made stay in the state and are released with it.
  MF_STATE* s = MfState(conv);
  s->byteStream = new (std::nothrow) D_SoundConvertMFByteStream(&conv->stream, conv->streamValue, length);
  if (s->byteStream == nullptr || s->byteStream->Initialize() != S_OK) return -1;
  if (WinApiTable.MFCreateSourceReaderFromByteStream(s->byteStream, nullptr, &s->reader) != S_OK) {
    s->reader = nullptr;
    return -1;
  }
  if (WinApiTable.MFCreateMediaType(&s->requestedType) != S_OK) {
    s->requestedType = nullptr;
    return -1;
  }
  // Only the kind of data is requested. Rate, channels and sample size are left open, and the full
  // type is read back from the reader below.
  s->requestedType->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  s->requestedType->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
  // Asking for PCM makes the source reader load the decoder that the stream needs.
  if (s->reader->SetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, nullptr, s->requestedType) != S_OK) return -1;
  if (s->reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &s->currentType) != S_OK) {
    s->currentType = nullptr;
    return -1;
  }
  if (s->reader->SetStreamSelection(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 1) != S_OK) return -1;
  return 0;
}

HRESULT SetMfPosition(IMFSourceReader* reader, std::int64_t time) {
  // GUID_NULL means that the position is given in 100-nanosecond units.
  PROPVARIANT position{};
  position.vt = VT_I8;
  position.uhVal = static_cast<ULONGLONG>(time);
  return reader->SetCurrentPosition(GUID_NULL, position);
}

// A byte count of the output for a 100-nanosecond time, through a 128-bit product.
std::int64_t MfTimeToBytes(std::int64_t time, std::uint32_t bytesPerSecond) {
  // 15000000 units are 1.5 seconds: at 176400 bytes per second that is 264600 bytes.
  return static_cast<std::int64_t>(static_cast<__int128>(time) * bytesPerSecond / 10000000);
}

// The output's length from the stream's duration, in whole sample frames: a duration that ends
// within a frame would leave a piece of a frame at the end of the data.
std::int64_t MfDataSize(SOUNDCONV* conv) {
  const std::int64_t bytes = MfTimeToBytes(MfState(conv)->duration, conv->outFormat.nAvgBytesPerSec);
  // A duration of 1000100 units at 176400 bytes per second gives 17641 bytes, which 4-byte frames
  // cut to 17640.
  return bytes - bytes % conv->outFormat.nBlockAlign;
}

}  // namespace

// Opens a reader, decodes one sample as a trial and takes the output format from the type that is
// then in force. A failure releases the state and returns -1; SoundConvert_Platform_Setup rewinds
// the stream.
int SoundConvert_MF_Setup(SOUNDCONV* conv) {
  WinApi_EnsureLoaded();
  // The Media Foundation functions are looked up at run time. On a system without them this kind
  // declines the sound instead of calling through null.
  if (WinApiTable.Module_Mfplat == nullptr || WinApiTable.Module_Mfreadwrite == nullptr || WinApiTable.MFStartup == nullptr ||
      WinApiTable.MFCreateSourceReaderFromByteStream == nullptr || WinApiTable.MFCreateMediaType == nullptr ||
      WinApiTable.MFCreateWaveFormatExFromMFMediaType == nullptr) {
    return -1;
  }
  const std::int64_t length = PlatformStreamLength(conv);
  MF_STATE* s = MfState(conv);
  std::memset(s, 0, sizeof *s);
  if (!g_mfStarted) {
    if (WinApiTable.MFStartup(MF_VERSION, MFSTARTUP_FULL) != S_OK) return -1;
    g_mfStarted = 1;
  }
  WAVEFORMATEX* format = nullptr;
  IMFSample* probe = nullptr;
  // format and probe are not part of the state, so they are released here beside it. They are null
  // until made and again after an early release.
  const auto fail = [&] {
    if (format != nullptr) Audio_CoTaskMemFree(format);
    if (probe != nullptr) probe->Release();
    ReleaseMf(conv);
    return -1;
  };
  if (OpenMfReader(conv, length) != 0) return fail();
  if (WinApiTable.MFCreateWaveFormatExFromMFMediaType(s->currentType, &format, nullptr, 0) != S_OK) return fail();
  DWORD flags = 0;
  std::int64_t time = 0;
  // Reading one sample shows that the decoder really delivers. It can also bring out a change of
  // type that was not known when the reader was opened.
  if (s->reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &probe) != S_OK || probe == nullptr) {
    return fail();
  }
  // The format fetched before the trial no longer holds, so the type and the format are fetched
  // again.
  if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
    s->currentType->Release();
    s->currentType = nullptr;
    Audio_CoTaskMemFree(format);
    format = nullptr;
    if (s->reader->GetCurrentMediaType(MF_SOURCE_READER_FIRST_AUDIO_STREAM, &s->currentType) != S_OK) {
      s->currentType = nullptr;
      return fail();
    }
    if (WinApiTable.MFCreateWaveFormatExFromMFMediaType(s->currentType, &format, nullptr, 0) != S_OK) return fail();
  }
  // The trial consumed the first sample, and without this the sound would start after it.
  if (SetMfPosition(s->reader, 0) != S_OK) return fail();
  PROPVARIANT duration{};
  if (s->reader->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &duration) != S_OK) return fail();
  s->duration = static_cast<std::int64_t>(duration.uhVal);
  s->capacity = 4096;
  s->buffer = static_cast<std::uint8_t*>(MemAlloc(s->capacity, kSoundConvertPlatformSource, __LINE__));
  if (s->buffer == nullptr) return fail();
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = format->nChannels;
  out.nSamplesPerSec = format->nSamplesPerSec;
  out.wBitsPerSample = format->wBitsPerSample;
  out.nBlockAlign = static_cast<WORD>(out.nChannels * out.wBitsPerSample / 8);
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  // Sizes are divided by nBlockAlign from here on, in the buffer size, MfDataSize and the steps.
  if (out.nBlockAlign == 0 || out.nAvgBytesPerSec == 0) return fail();
  conv->outFormat = out;
  // 4096 rounded up to whole sample frames: 6-byte frames give 683 * 6 = 4098, and 4-byte frames
  // stay at 4096.
  conv->convBufferSize = (4096 + out.nBlockAlign - 1) / out.nBlockAlign * out.nBlockAlign;
  conv->dataSize = MfDataSize(conv);
  conv->kind = 5;
  Audio_CoTaskMemFree(format);
  probe->Release();
  return 0;
}

// Hands out the rest of the buffered sample, and reads a new one when none is left. Returns -1 at
// the end of the stream or on an error that a new reader does not cure.
int SoundConvert_MF_Step(SOUNDCONV* conv) {
  MF_STATE* s = MfState(conv);
  if (s == nullptr || s->reader == nullptr) return -1;
  const std::uint32_t block = conv->outFormat.nBlockAlign;
  while (s->readOffset >= s->fill) {
    IMFSample* sample = nullptr;
    DWORD flags = 0;
    std::int64_t time = 0;
    if (s->reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample) != S_OK) {
      // A reader that stops delivering is built afresh at the position reached.
      ReleaseMfReader(s);
      if (OpenMfReader(conv, PlatformStreamLength(conv)) != 0) return -1;
      // The end of what has been decoded for the caller: the delivered bytes and those still
      // waiting in the conversion buffer.
      const std::int64_t frames = (conv->deliveredPosition + conv->validBytes) / block;
      // Frames become 100-nanosecond units: 22050 frames at 44100 Hz are 5000000.
      if (SetMfPosition(s->reader, frames * 10000000 / conv->outFormat.nSamplesPerSec) != S_OK) return -1;
      flags = 0;
      if (s->reader->ReadSample(MF_SOURCE_READER_FIRST_AUDIO_STREAM, 0, nullptr, &flags, &time, &sample) != S_OK) return -1;
    }
    if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) != 0) {
      if (sample != nullptr) sample->Release();
      continue;
    }
    // The end is taken from the flag or from a missing sample. A sample that comes with the flag
    // is released and not played.
    if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0 || sample == nullptr) {
      if (sample != nullptr) sample->Release();
      return -1;
    }
    // Samples before a seek's target are skipped, and of the one the target falls in only the
    // part from the target on is kept: skipping it whole would start the sound late.
    const std::int64_t sampleStart = MfTimeToBytes(time, conv->outFormat.nAvgBytesPerSec);
    IMFMediaBuffer* media = nullptr;
    // A sample may consist of several buffers; joined into one, it can be copied in a single
    // piece.
    if (sample->ConvertToContiguousBuffer(&media) != S_OK || media == nullptr) {
      sample->Release();
      return -1;
    }
    BYTE* data = nullptr;
    DWORD length = 0;
    if (media->Lock(&data, nullptr, &length) != S_OK || length == 0) {
      media->Release();
      sample->Release();
      return -1;
    }
    if (sampleStart < conv->deliveredPosition) {
      // Rounded down to whole frames, so the channels keep their order. With the target at 10000
      // and a sample at 8000, 2000 bytes are cut from it, and a sample of 2000 bytes or less is
      // skipped entirely.
      const std::int64_t before = (conv->deliveredPosition - sampleStart) / block * block;
      if (before >= length) {
        media->Unlock();
        media->Release();
        sample->Release();
        continue;
      }
      data += before;
      length -= static_cast<DWORD>(before);
    }
    // The old contents are not copied over, because a new sample is read only after the last one
    // was handed out in full.
    if (s->capacity < length) {
      auto* bigger = static_cast<std::uint8_t*>(MemAlloc(length + 4096, kSoundConvertPlatformSource, __LINE__));
      if (bigger == nullptr) {
        media->Unlock();
        media->Release();
        sample->Release();
        return -1;
      }
      MemFree(s->buffer);
      s->buffer = bigger;
      s->capacity = length + 4096;
    }
    std::memcpy(s->buffer, data, length);
    s->fill = length;
    s->readOffset = 0;
    // The bytes are now in the state's own buffer, so the sample can go back to the reader.
    media->Unlock();
    media->Release();
    sample->Release();
  }
  const std::uint32_t left = s->fill - s->readOffset;
  std::uint32_t take = static_cast<std::uint32_t>(std::min<std::int64_t>(conv->convBufferSize, left));
  // Rounded up to whole frames, but never beyond what is left, and limited to the conversion
  // buffer again below. With 5000 bytes left, 4-byte frames and a 4096-byte buffer, one step hands
  // out 4096 and the next 904.
  take = std::min(left, (take + block - 1) / block * block);
  take = static_cast<std::uint32_t>(std::min<std::int64_t>(take, conv->convBufferSize));
  std::memcpy(conv->convBuffer, s->buffer + s->readOffset, take);
  conv->validBytes = take;
  s->readOffset += take;
  return 0;
}

int SoundConvert_MF_Seek(SOUNDCONV* conv, std::int64_t sample) {
  MF_STATE* s = MfState(conv);
  // A converter whose set-up failed has no reader to move.
  if (s == nullptr || s->reader == nullptr) return -1;
  SetMfPosition(s->reader, sample * 10000000 / conv->outFormat.nSamplesPerSec);
  // Emptying the buffer makes the next step read a new sample. The reader may resume before the
  // target, and the step cuts the surplus by comparing with deliveredPosition.
  s->readOffset = 0;
  s->fill = 0;
  conv->validBytes = 0;
  conv->consumedBytes = 0;
  conv->deliveredPosition = sample * conv->outFormat.nBlockAlign;
  return 0;
}

int SoundConvert_MF_Release(SOUNDCONV* conv) {
  ReleaseMf(conv);
  return 0;
}

// Tries the kinds in a fixed order and keeps the first that succeeds. The bits 8, 16, 32 and 64 of
// skipFlags leave out ACM WAVE, ACM MP3, DirectShow and Media Foundation. The stream is rewound
// after a failed attempt, since the next one has to see the file from its start. The stream
// functions come from the record, so the second argument is not read.
int SoundConvert_Platform_Setup(SOUNDCONV* conv, const STREAM_FUNCS*, int skipFlags) {
  // Without SoundConvert_Platform_Initialize no kind is tried, not even those that do without ACM.
  if (!g_acmLoaded) return -1;
  if ((skipFlags & 8) == 0) {
    if (SoundConvert_ACM_SetupWave(conv) == 0) return 0;
    PlatformSeek(conv, 0, 0);
  }
  if ((skipFlags & 16) == 0) {
    if (SoundConvert_ACM_SetupMP3(conv) == 0) return 0;
    PlatformSeek(conv, 0, 0);
  }
  if ((skipFlags & 32) == 0 && SoundConvert_DSMP3_Setup(conv) == 0) return 0;
  if ((skipFlags & 64) != 0) return -1;
  if (SoundConvert_MF_Setup(conv) == 0) return 0;
  PlatformSeek(conv, 0, 0);
  return -1;
}

// Goes by the kind that the successful set-up wrote: 3 for ACM, 4 for DirectShow and 5 for Media
// Foundation. Any other kind is refused with -1.
int SoundConvert_Platform_Step(SOUNDCONV* conv) {
  if (conv->kind == 3) return SoundConvert_ACM_Step(conv);
  if (conv->kind == 4) return SoundConvert_DSMP3_Step(conv);
  if (conv->kind == 5) return SoundConvert_MF_Step(conv);
  return -1;
}
int SoundConvert_Platform_Seek(SOUNDCONV* conv, std::int64_t sample) {
  if (conv->kind == 3) return SoundConvert_ACM_Seek(conv, sample);
  if (conv->kind == 4) return SoundConvert_DSMP3_Seek(conv, sample);
  if (conv->kind == 5) return SoundConvert_MF_Seek(conv, sample);
  return -1;
}
std::int64_t SoundConvert_Platform_GetDestSize(SOUNDCONV* conv) {
  if (conv->kind == 3) return SoundConvert_ACM_GetDestSize(conv);
  // The sound was decoded whole, so this length is exact and not an estimate.
  if (conv->kind == 4) return Dsmp3State(conv)->written;
  if (conv->kind == 5) return MfDataSize(conv);
  return 0;
}
// Frees what the kind owns and leaves kind itself unchanged. The stream is not closed here.
int SoundConvert_Platform_Release(SOUNDCONV* conv) {
  if (conv->kind == 3) ReleaseAcm(conv);
  if (conv->kind == 4) {
    MemFree(Dsmp3State(conv)->pcm);
    Dsmp3State(conv)->pcm = nullptr;
  }
  if (conv->kind == 5) SoundConvert_MF_Release(conv);
  return 0;
}

}  // namespace ZeRad
