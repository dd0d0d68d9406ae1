// The Audio Compression Manager functions the library's platform converter calls. Its codecs
// turn compressed formats into 16-bit PCM of the same channels and rate: MPEG Layer-3 (format
// tag 0x55) over libmpg123, with gapless trimming off, so every frame decodes whole; Microsoft
// and IMA ADPCM, the CCITT A-law and mu-law, GSM 6.10 and TrueSpeech over FFmpeg's decoders,
// whole blocks at a time. Other formats are refused.
#pragma once

#include "platform/audio/audio_types.h"
#include "platform/win32/winmm.h"

using HACMSTREAM = void*;
using HACMDRIVER = void*;
using HACMOBJ = void*;

struct ACMSTREAMHEADER {
  DWORD cbStruct;
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  BYTE* pbSrc;
  DWORD cbSrcLength;
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  BYTE* pbDst;
  DWORD cbDstLength;
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  DWORD dwReservedDriver[10];
};

inline constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x10000;
inline constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x4;
inline constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x4;
inline constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x0;
inline constexpr UINT ACM_METRIC_MAX_SIZE_FORMAT = 50;
inline constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x20000;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT MMSYSERR_INVALPARAM_ACM = 11;
inline constexpr MMRESULT MMSYSERR_NOMEM_ACM = 7;

MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* source, WAVEFORMATEX* destination, DWORD destinationBytes, DWORD flags);
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source, const WAVEFORMATEX* destination,
                       void* filter, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
MMRESULT acmMetrics(HACMOBJ object, UINT metric, void* value);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags);
