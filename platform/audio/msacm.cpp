// The compression-manager stand-in (see msacm.h).
#include "platform/audio/msacm.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// The most PCM bytes one MPEG audio frame decodes to (1152 samples, two channels, 16 bits).
constexpr size_t kMaxFrameOutput = 1152 * 2 * 2;
// Source bytes fed per decoder call: small enough that one feed completes at most a few frames.
constexpr size_t kFeedPiece = 64;

struct AcmStream {
  mpg123_handle* decoder = nullptr;
  std::vector<std::uint8_t> pending;  // decoded bytes not yet handed out
  size_t pendingRead = 0;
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
  if (!IsMp3(source)) return ACMERR_NOTPOSSIBLE;
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = source->nChannels;
  out.nSamplesPerSec = source->nSamplesPerSec;
  out.wBitsPerSample = 16;
  out.nBlockAlign = static_cast<WORD>(out.nChannels * 2);
  out.nAvgBytesPerSec = out.nBlockAlign * out.nSamplesPerSec;
  out.cbSize = 0;
  std::memcpy(destination, &out, std::min<DWORD>(destinationBytes, sizeof out));
  return 0;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER, const WAVEFORMATEX* source, const WAVEFORMATEX* destination, void*,
                       DWORD_PTR, DWORD_PTR, DWORD) {
  if (stream == nullptr || destination == nullptr) return MMSYSERR_INVALPARAM_ACM;
  *stream = nullptr;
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
  mpg123_delete(s->decoder);
  delete s;
  return 0;
}

MMRESULT acmMetrics(HACMOBJ, UINT metric, void* value) {
  if (value == nullptr) return MMSYSERR_INVALPARAM_ACM;
  if (metric != ACM_METRIC_MAX_SIZE_FORMAT) return ACMERR_NOTPOSSIBLE;
  *static_cast<DWORD*>(value) = sizeof(MPEGLAYER3WAVEFORMAT);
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

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD) {
  auto* s = static_cast<AcmStream*>(stream);
  if (s == nullptr || output == nullptr) return MMSYSERR_INVALPARAM_ACM;
  // At most one frame per 24 source bytes, each decoding to 1152 samples.
  const std::uint64_t most = (static_cast<std::uint64_t>(input) / 24 + 1) * 1152 * s->channels * 2;
  *output = static_cast<DWORD>(std::min<std::uint64_t>(most, 0xFFFFFFF0u));
  return 0;
}
