// The compression-manager stand-in (see msacm.h).
#include "platform/audio/msacm.h"

#include <mpg123.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <memory>
#include <vector>

#include "platform/media/av_audio.h"

namespace {

// The most PCM bytes one MPEG audio frame decodes to (1152 samples, two channels, 16 bits).
constexpr size_t kMaxFrameOutput = 1152 * 2 * 2;
// Source bytes fed per decoder call: small enough that one feed completes at most a few frames.
constexpr size_t kFeedPiece = 64;

// The block codecs of compressed WAVE data, decoded by FFmpeg: each takes whole blocks of the
// format's block align. The G.711 laws code one byte per sample and take many blocks at once.
struct BlockCodec {
  WORD tag;
  int codecId;
  bool law;
};
constexpr BlockCodec kBlockCodecs[] = {
    {0x0002, AV_CODEC_ID_ADPCM_MS, false},        // Microsoft ADPCM
    {0x0006, AV_CODEC_ID_PCM_ALAW, true},         // CCITT A-law
    {0x0007, AV_CODEC_ID_PCM_MULAW, true},        // CCITT mu-law
    {0x0011, AV_CODEC_ID_ADPCM_IMA_WAV, false},   // IMA ADPCM
    {0x0022, AV_CODEC_ID_TRUESPEECH, false},      // DSP Group TrueSpeech
    {0x0031, AV_CODEC_ID_GSM_MS, false},          // GSM 6.10
};
// G.711 blocks fed per decoder call.
constexpr size_t kLawFramesPerPacket = 1024;

struct AcmStream {
  mpg123_handle* decoder = nullptr;
  std::unique_ptr<media::AvAudioDecoder> blocks;  // the block codecs instead of the MP3 decoder
  const BlockCodec* codec = nullptr;
  size_t blockAlign = 0;
  size_t samplesPerBlock = 0;
  std::vector<std::uint8_t> pending;  // decoded bytes not yet handed out
  size_t pendingRead = 0;
  size_t largestOutput = 0;  // the most one packet has decoded to
  int channels = 2;
  int rate = 44100;
};

bool LibraryReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
  return ready;
}

bool IsMp3(const WAVEFORMATEX* format) {
  return format != nullptr && format->wFormatTag == WAVE_FORMAT_MPEGLAYER3 && format->nChannels >= 1 && format->nChannels <= 2 &&
         format->nSamplesPerSec >= 8000 && format->nSamplesPerSec <= 48000;
}

const BlockCodec* FindBlockCodec(const WAVEFORMATEX* format) {
  if (format == nullptr || format->nChannels < 1 || format->nChannels > 8 || format->nSamplesPerSec < 1000 ||
      format->nSamplesPerSec > 192000 || format->nBlockAlign == 0) {
    return nullptr;
  }
  for (const BlockCodec& c : kBlockCodecs) {
    if (c.tag == format->wFormatTag) return &c;
  }
  return nullptr;
}

// Samples per channel one block decodes to, from the format's own fields (the ADPCM formats
// and GSM 6.10 store it in their extra bytes) or from the codec's block layout.
size_t SamplesPerBlock(const WAVEFORMATEX* f, const BlockCodec& c) {
  const size_t ch = f->nChannels;
  const size_t block = f->nBlockAlign;
  if (c.law) return block / ch;
  if ((c.tag == 0x0002 || c.tag == 0x0011 || c.tag == 0x0031) && f->cbSize >= 2) {
    WORD stored = 0;
    std::memcpy(&stored, reinterpret_cast<const std::uint8_t*>(f) + sizeof(WAVEFORMATEX), 2);
    if (stored != 0) return stored;
  }
  switch (c.tag) {
    case 0x0002: return block >= 7 * ch ? (block - 7 * ch) * 2 / ch + 2 : 0;
    case 0x0011: {
      const size_t bits = f->wBitsPerSample == 0 ? 4 : f->wBitsPerSample;
      return block >= 4 * ch ? (block - 4 * ch) * 8 / (bits * ch) + 1 : 0;
    }
    case 0x0022: return block / 32 * 240;
    case 0x0031: return block / 65 * 320;
    default: return 0;
  }
}

void SuggestPcm(const WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD destinationBytes) {
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = source->nChannels;
  out.nSamplesPerSec = source->nSamplesPerSec;
  out.wBitsPerSample = 16;
  out.nBlockAlign = static_cast<WORD>(out.nChannels * 2);
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  out.cbSize = 0;
  std::memcpy(destination, &out, std::min<DWORD>(destinationBytes, sizeof out));
}

bool OpenBlockCodec(AcmStream* s, const WAVEFORMATEX* source, const BlockCodec& c) {
  s->codec = &c;
  s->channels = source->nChannels;
  s->rate = static_cast<int>(source->nSamplesPerSec);
  s->blockAlign = source->nBlockAlign;
  s->samplesPerBlock = SamplesPerBlock(source, c);
  if (s->samplesPerBlock == 0) return false;
  s->blocks = std::make_unique<media::AvAudioDecoder>();
  const auto* extra = reinterpret_cast<const std::uint8_t*>(source) + sizeof(WAVEFORMATEX);
  const int bits = c.law ? 8 : source->wBitsPerSample;
  return s->blocks->Open(c.codecId, source->nChannels, static_cast<int>(source->nSamplesPerSec), source->nBlockAlign, bits, extra,
                         source->cbSize) &&
         s->blocks->Channels() == source->nChannels && s->blocks->Rate() == static_cast<int>(source->nSamplesPerSec);
}

void FeedMp3(AcmStream* s, ACMSTREAMHEADER* header);

// Whole blocks only, as a block-aligned conversion asks; a piece of a block at the data's end
// stays unused. Feeding stops while the decoded bytes would no longer fit the destination.
void ConvertBlocks(AcmStream* s, ACMSTREAMHEADER* header) {
  const size_t room = header->cbDstLength;
  const size_t packet = s->codec->law ? s->blockAlign * kLawFramesPerPacket : s->blockAlign;
  size_t used = 0;
  for (;;) {
    const size_t left = header->cbSrcLength - used;
    const size_t take = std::min(packet, left - left % s->blockAlign);
    if (take == 0) break;
    const size_t held = s->pending.size() - s->pendingRead;
    if (held > 0 && held + std::max(s->largestOutput, take * 2) > room) break;
    const size_t before = s->pending.size();
    // A block the codec cannot decode counts as used and gives nothing, so a damaged block
    // does not stop the sound.
    s->blocks->Decode(header->pbSrc + used, take, &s->pending);
    s->largestOutput = std::max(s->largestOutput, s->pending.size() - before);
    used += take;
  }
  header->cbSrcLengthUsed = static_cast<DWORD>(used);
}

// Moves every decoded byte the decoder holds into the pending queue.
void Drain(AcmStream* s) {
  std::uint8_t buffer[kMaxFrameOutput * 2];
  for (;;) {
    size_t done = 0;
    const int result = mpg123_read(s->decoder, buffer, sizeof buffer, &done);
    if (done > 0) s->pending.insert(s->pending.end(), buffer, buffer + done);
    if (result == MPG123_NEW_FORMAT) continue;
    if (result != MPG123_OK || done == 0) break;
  }
}

}  // namespace

MMRESULT acmFormatSuggest(HACMDRIVER, const WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD destinationBytes, DWORD) {
  if (destination == nullptr || destinationBytes < 16) return MMSYSERR_INVALPARAM_ACM;
  if (!IsMp3(source) && FindBlockCodec(source) == nullptr) return ACMERR_NOTPOSSIBLE;
  SuggestPcm(source, destination, destinationBytes);
  return 0;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER, const WAVEFORMATEX* source, const WAVEFORMATEX* destination, void*,
                       DWORD_PTR, DWORD_PTR, DWORD) {
  if (stream == nullptr || destination == nullptr) return MMSYSERR_INVALPARAM_ACM;
  *stream = nullptr;
  if (const BlockCodec* codec = FindBlockCodec(source); codec != nullptr) {
    if (destination->wFormatTag != WAVE_FORMAT_PCM || destination->wBitsPerSample != 16 ||
        destination->nChannels != source->nChannels || destination->nSamplesPerSec != source->nSamplesPerSec) {
      return ACMERR_NOTPOSSIBLE;
    }
    auto* s = new (std::nothrow) AcmStream();
    if (s == nullptr) return MMSYSERR_NOMEM_ACM;
    if (!OpenBlockCodec(s, source, *codec)) {
      delete s;
      return ACMERR_NOTPOSSIBLE;
    }
    *stream = s;
    return 0;
  }
  if (!IsMp3(source) || destination->wFormatTag != WAVE_FORMAT_PCM || destination->wBitsPerSample != 16 ||
      destination->nChannels != source->nChannels || destination->nSamplesPerSec != source->nSamplesPerSec) {
    return ACMERR_NOTPOSSIBLE;
  }
  if (!LibraryReady()) return ACMERR_NOTPOSSIBLE;
  auto* s = new (std::nothrow) AcmStream();
  if (s == nullptr) return MMSYSERR_NOMEM_ACM;
  int error = 0;
  s->decoder = mpg123_new(nullptr, &error);
  if (s->decoder == nullptr) {
    delete s;
    return MMSYSERR_NOMEM_ACM;
  }
  s->channels = source->nChannels;
  s->rate = static_cast<int>(source->nSamplesPerSec);
  mpg123_param(s->decoder, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
  mpg123_param(s->decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
  mpg123_format_none(s->decoder);
  mpg123_format(s->decoder, s->rate, s->channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open_feed(s->decoder) != MPG123_OK) {
    mpg123_delete(s->decoder);
    delete s;
    return ACMERR_NOTPOSSIBLE;
  }
  *stream = s;
  return 0;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
  auto* s = static_cast<AcmStream*>(stream);
  if (s == nullptr) return MMSYSERR_INVALPARAM_ACM;
  if (s->decoder != nullptr) mpg123_delete(s->decoder);
  delete s;
  return 0;
}

MMRESULT acmMetrics(HACMOBJ, UINT metric, void* value) {
  if (value == nullptr) return MMSYSERR_INVALPARAM_ACM;
  if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return ACMERR_NOTPOSSIBLE;
  // The largest format the codecs describe: MS ADPCM with its seven coefficient pairs.
  *static_cast<DWORD*>(value) = std::max<DWORD>(sizeof(MPEGLAYER3WAVEFORMAT), sizeof(WAVEFORMATEX) + 4 + 7 * 4);
  return 0;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  if (stream == nullptr || header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM_ACM;
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return 0;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  if (stream == nullptr || header == nullptr) return MMSYSERR_INVALPARAM_ACM;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return 0;
}

// Feeds source bytes piece by piece only while the decoded bytes still fit in the destination,
// so that what the call reports as used is exactly what it has decoded or keeps for the next.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  auto* s = static_cast<AcmStream*>(stream);
  if (s == nullptr || header == nullptr || (header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return MMSYSERR_INVALPARAM_ACM;
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  const size_t room = header->cbDstLength;
  if (s->blocks != nullptr) {
    ConvertBlocks(s, header);
  } else {
    FeedMp3(s, header);
  }
  const size_t held = s->pending.size() - s->pendingRead;
  const size_t give = std::min(held, room);
  if (give > 0 && header->pbDst != nullptr) std::memcpy(header->pbDst, s->pending.data() + s->pendingRead, give);
  s->pendingRead += give;
  if (s->pendingRead == s->pending.size()) {
    s->pending.clear();
    s->pendingRead = 0;
  }
  header->cbDstLengthUsed = static_cast<DWORD>(give);
  return 0;
}

namespace {
void FeedMp3(AcmStream* s, ACMSTREAMHEADER* header) {
  const size_t room = header->cbDstLength;
  size_t used = 0;
  while (used < header->cbSrcLength) {
    const size_t held = s->pending.size() - s->pendingRead;
    if (held + kMaxFrameOutput * 2 > room && held > 0) break;
    const size_t piece = std::min(kFeedPiece, static_cast<size_t>(header->cbSrcLength) - used);
    if (mpg123_feed(s->decoder, header->pbSrc + used, piece) != MPG123_OK) break;
    used += piece;
    Drain(s);
  }
  header->cbSrcLengthUsed = static_cast<DWORD>(used);
}
}  // namespace

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD) {
  auto* s = static_cast<AcmStream*>(stream);
  if (s == nullptr || output == nullptr) return MMSYSERR_INVALPARAM_ACM;
  if (s->blocks != nullptr) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(input / s->blockAlign) * s->samplesPerBlock * s->channels * 2;
    *output = static_cast<DWORD>(std::min<std::uint64_t>(bytes, 0xFFFFFFF0u));
    return 0;
  }
  // At most one frame per 24 source bytes, each decoding to 1152 samples.
  const std::uint64_t most = (static_cast<std::uint64_t>(input) / 24 + 1) * 1152 * s->channels * 2;
  *output = static_cast<DWORD>(std::min<std::uint64_t>(most, 0xFFFFFFF0u));
  return 0;
}
