// The Ogg Vorbis (vorbisfile) and Opus (opusfile) converter kinds. Both read through the
// conversion record's stream functions, so files, archive members and memory images decode
// alike; the Vorbis kind also reads the loop comments LOOPSTART= and LOOPLENGTH=.
#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

// Turns Ogg streams into PCM for a SOUNDCONV record, one buffer at a time. Each kind keeps its
// decoder in the record's raw kindState bytes. A set-up opens the decoder over the record itself,
// then fills outFormat, dataSize, convBufferSize and kind. Steps put decoded bytes in convBuffer
// and set validBytes, or return -1 at the end. A seek moves the decoder and drops the buffered
// bytes. Steps, seeks and size queries need a set-up that succeeded, while terminating after a
// failed one does nothing.
struct OGG_STATE {
  int open;
  OggVorbis_File file;
  int sampleBytes;
  std::int64_t loopStart;
  std::int64_t loopEnd;
};
// The state is laid over kindState by a cast, so a field that outgrows those bytes must stop the
// build rather than overwrite what follows them.
static_assert(sizeof(OGG_STATE) <= sizeof(SOUNDCONV::kindState));

struct OPUS_STATE {
  int open;
  OggOpusFile* file;
  int frameBytes;
};
static_assert(sizeof(OPUS_STATE) <= sizeof(SOUNDCONV::kindState));

OGG_STATE* OggState(SOUNDCONV* c) { return reinterpret_cast<OGG_STATE*>(c->kindState); }
OPUS_STATE* OpusState(SOUNDCONV* c) { return reinterpret_cast<OPUS_STATE*>(c->kindState); }

// vorbisfile passes back the pointer given at opening, which is the conversion record. Like fread,
// the result counts items of size bytes.
size_t VorbisRead(void* buffer, size_t size, size_t count, void* source) {
  auto* c = static_cast<SOUNDCONV*>(source);
  if (c == nullptr) return static_cast<size_t>(-1);
  return c->stream.Read(buffer, size, count, c->streamValue);
}
int VorbisSeek(void* source, ogg_int64_t offset, int origin) {
  auto* c = static_cast<SOUNDCONV*>(source);
  if (c == nullptr) return -1;
  return c->stream.Seek(c->streamValue, offset, origin);
}
long VorbisTell(void* source) {
  auto* c = static_cast<SOUNDCONV*>(source);
  if (c == nullptr) return -1;
  return static_cast<long>(c->stream.Tell(c->streamValue));
}
// Serves as the close callback of both libraries. It reports success and closes nothing, so
// freeing a decoder leaves the stream open for its owner.
int StreamKeepsOpen(void*) { return 0; }

int OpusRead(void* source, unsigned char* buffer, int bytes) {
  auto* c = static_cast<SOUNDCONV*>(source);
  if (c == nullptr || bytes < 0) return -1;
  // opusfile counts bytes, so the item size is 1 and the item count is the byte count.
  return static_cast<int>(c->stream.Read(buffer, 1, static_cast<size_t>(bytes), c->streamValue));
}
int OpusSeek(void* source, opus_int64 offset, int origin) {
  auto* c = static_cast<SOUNDCONV*>(source);
  if (c == nullptr) return -1;
  return c->stream.Seek(c->streamValue, offset, origin);
}
opus_int64 OpusTell(void* source) {
  auto* c = static_cast<SOUNDCONV*>(source);
  if (c == nullptr) return -1;
  return c->stream.Tell(c->streamValue);
}

// The decimal number at the start of text, with an optional sign (bounded); 0 without digits.
std::int64_t ParseNumber(const char* text, int length) {
  int i = 0;
  const bool negative = length > 0 && text[0] == '-';
  if (length > 0 && (text[0] == '-' || text[0] == '+')) i = 1;
  std::int64_t value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Further digits are dropped once value reaches 10^14. The result thus stays below 10^15 and
    // cannot overflow, however long the text is.
    if (value < 100000000000000LL) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

}  // namespace

int SoundConvert_OGG_Setup(SOUNDCONV* conv) {
  OGG_STATE* s = OggState(conv);
  // Cleared before the first return, so that a terminate after a failed opening leaves the decoder
  // alone.
  s->open = 0;
  const ov_callbacks callbacks = {&VorbisRead, &VorbisSeek, &StreamKeepsOpen, &VorbisTell};
  // kindState is raw storage, so the decoder object is constructed in place, zeroed, before the
  // library uses it.
  new (&s->file) OggVorbis_File();
  if (conv->option2 == 0) {
    if (ov_open_callbacks(conv, &s->file, nullptr, 0, callbacks) != 0) return -1;
  } else {
    // The two-stage opening checks the headers first and completes the opening in ov_test_open. If
    // that second stage fails, the first stage's memory must be cleared here.
    if (ov_test_callbacks(conv, &s->file, nullptr, 0, callbacks) != 0) return -1;
    if (ov_test_open(&s->file) != 0) {
      ov_clear(&s->file);
      return -1;
    }
  }
  s->open = 1;
  vorbis_info* info = ov_info(&s->file, -1);
  vorbis_comment* comment = ov_comment(&s->file, -1);
  const ogg_int64_t total = ov_pcm_total(&s->file, -1);
  // Output of 1 (8-bit) or 2 (16-bit) bytes per sample only.
  const int sampleBytes = conv->option1 == 1 ? 1 : 2;
  // ov_pcm_total is negative for a stream that cannot seek, so such streams are refused here.
  if (info == nullptr || info->channels <= 0 || info->channels > 255 || info->rate <= 0 || total < 0) {
    ov_clear(&s->file);
    s->open = 0;
    return -1;
  }
  // -1 in these fields means no loop, which is what SoundConvert_OGG_GetLoopArea tests.
  s->loopStart = -1;
  s->loopEnd = -1;
  if (comment != nullptr) {
    std::int64_t start = -1;
    std::int64_t length = -1;
    for (int i = 0; i < comment->comments; ++i) {
      const char* text = comment->user_comments[i];
      const int textLength = comment->comment_lengths[i];
      if (text == nullptr || textLength < 0) continue;
      // The length test keeps the comparison and the parsing inside the comment. If a key is
      // repeated, the last one counts.
      if (textLength >= 10 && std::strncmp(text, "LOOPSTART=", 10) == 0) start = ParseNumber(text + 10, textLength - 10);
      if (textLength >= 11 && std::strncmp(text, "LOOPLENGTH=", 11) == 0) length = ParseNumber(text + 11, textLength - 11);
    }
    // A length alone loops from 0, and a start alone loops to the end of the sound. LOOPSTART=1000
    // with LOOPLENGTH=5000 gives the area 1000 to 6000, in sample frames.
    if (start < 0) {
      if (length > 0) {
        s->loopStart = 0;
        s->loopEnd = length;
      }
    } else if (length <= 0) {
      s->loopStart = start;
      s->loopEnd = total;
    } else {
      s->loopStart = start;
      s->loopEnd = start + length;
    }
  }
  conv->outFormat.wFormatTag = WAVE_FORMAT_PCM;
  conv->outFormat.nChannels = static_cast<WORD>(info->channels);
  conv->outFormat.nSamplesPerSec = static_cast<DWORD>(info->rate);
  conv->outFormat.wBitsPerSample = static_cast<WORD>(sampleBytes * 8);
  conv->outFormat.nBlockAlign = static_cast<WORD>(sampleBytes * info->channels);
  conv->outFormat.nAvgBytesPerSec = conv->outFormat.nBlockAlign * conv->outFormat.nSamplesPerSec;
  conv->outFormat.cbSize = 0;
  s->sampleBytes = sampleBytes;
  conv->convBufferSize = 4096;
  conv->dataSize = total * sampleBytes * info->channels;
  conv->kind = 1;
  return 0;
}

int SoundConvert_OGG_Step(SOUNDCONV* conv) {
  OGG_STATE* s = OggState(conv);
  for (;;) {
    int link = 0;
    // The arguments ask for little-endian samples, unsigned for 8 bits and signed for 16, as WAVE
    // PCM expects.
    const long result = ov_read(&s->file, reinterpret_cast<char*>(conv->convBuffer), static_cast<int>(conv->convBufferSize), 0,
                                s->sampleBytes, s->sampleBytes == 1 ? 0 : 1, &link);
    // A hole in the data is passed over; any other error ends the data, never a length.
    if (result == OV_HOLE) continue;
    // 0 is the end of the stream and a negative value an error; both end the data.
    if (result <= 0) return -1;
    conv->validBytes = result;
    return 0;
  }
}

int SoundConvert_OGG_Seek(SOUNDCONV* conv, std::int64_t sample) {
  ov_pcm_seek(&OggState(conv)->file, sample);
  conv->validBytes = 0;
  conv->consumedBytes = 0;
  // Positions are kept in output bytes: sample 1000 with 4-byte frames is 4000.
  conv->deliveredPosition = sample * conv->outFormat.nBlockAlign;
  return 0;
}

std::int64_t SoundConvert_OGG_GetDestSize(SOUNDCONV* conv) {
  OGG_STATE* s = OggState(conv);
  return ov_pcm_total(&s->file, -1) * s->sampleBytes * conv->outFormat.nChannels;
}

int SoundConvert_OGG_GetLoopArea(SOUNDCONV* conv, std::int64_t* start, std::int64_t* end) {
  OGG_STATE* s = OggState(conv);
  // Without a loop the caller's variables stay untouched. Either pointer may be null.
  if (s->loopStart < 0 || s->loopEnd < 0) return -1;
  if (start != nullptr) *start = s->loopStart;
  if (end != nullptr) *end = s->loopEnd;
  return 0;
}

int SoundConvert_OGG_Terminate(SOUNDCONV* conv) {
  OGG_STATE* s = OggState(conv);
  // The flag makes a second call harmless, because the decoder is cleared once and then marked
  // closed.
  if (s->open == 1) {
    ov_clear(&s->file);
    s->open = 0;
  }
  return 0;
}

int SoundConvert_OPUS_Setup(SOUNDCONV* conv) {
  OPUS_STATE* s = OpusState(conv);
  s->open = 0;
  s->file = nullptr;
  const OpusFileCallbacks callbacks = {&OpusRead, &OpusSeek, &OpusTell, &StreamKeepsOpen};
  int error = 0;
  s->file = op_open_callbacks(conv, &callbacks, nullptr, 0, &error);
  if (s->file == nullptr) return -1;
  s->open = 1;
  const OpusHead* head = op_head(s->file, -1);
  const ogg_int64_t total = op_pcm_total(s->file, -1);
  // Everything the decoder opened is freed when the stream is not usable.
  if (head == nullptr || head->channel_count <= 0 || total < 0) {
    op_free(s->file);
    s->file = nullptr;
    s->open = 0;
    return -1;
  }
  conv->outFormat.wFormatTag = WAVE_FORMAT_PCM;
  conv->outFormat.nChannels = static_cast<WORD>(head->channel_count);
  // opusfile delivers 48 kHz whatever rate the source had, and op_read delivers 16-bit values, so
  // both are fixed here.
  conv->outFormat.nSamplesPerSec = 48000;
  conv->outFormat.wBitsPerSample = 16;
  conv->outFormat.nBlockAlign = static_cast<WORD>(head->channel_count * 2);
  conv->outFormat.nAvgBytesPerSec = conv->outFormat.nBlockAlign * 48000u;
  conv->outFormat.cbSize = 0;
  s->frameBytes = conv->outFormat.nBlockAlign;
  conv->convBufferSize = 4096;
  conv->dataSize = total * conv->outFormat.nBlockAlign;
  conv->kind = 2;
  return 0;
}

int SoundConvert_OPUS_Step(SOUNDCONV* conv) {
  OPUS_STATE* s = OpusState(conv);
  // As many values as the buffer holds frames: a stereo step delivers at most half a buffer.
  const int values = static_cast<int>(conv->convBufferSize / (s->frameBytes > 0 ? s->frameBytes : 2));
  // op_read takes its room in values over all channels but returns frames per channel, hence the
  // multiplication by frameBytes below. Stereo has 4-byte frames: 4096 / 4 = 1024 values, at most
  // 512 frames or 2048 bytes.
  const int result = op_read(s->file, reinterpret_cast<opus_int16*>(conv->convBuffer), values, nullptr);
  if (result <= 0) return -1;
  conv->validBytes = static_cast<std::int64_t>(result) * s->frameBytes;
  return 0;
}

int SoundConvert_OPUS_Seek(SOUNDCONV* conv, std::int64_t sample) {
  op_pcm_seek(OpusState(conv)->file, sample);
  conv->validBytes = 0;
  conv->consumedBytes = 0;
  conv->deliveredPosition = sample * conv->outFormat.nBlockAlign;
  return 0;
}

std::int64_t SoundConvert_OPUS_GetDestSize(SOUNDCONV* conv) {
  OPUS_STATE* s = OpusState(conv);
  return op_pcm_total(s->file, -1) * conv->outFormat.nBlockAlign;
}

int SoundConvert_OPUS_Terminate(SOUNDCONV* conv) {
  OPUS_STATE* s = OpusState(conv);
  // A failed set-up has already freed the decoder and cleared open, so it is not freed twice.
  if (s->open == 1) {
    op_free(s->file);
    s->file = nullptr;
    s->open = 0;
  }
  return 0;
}

}  // namespace ZeRad
