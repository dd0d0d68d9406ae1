// The multimedia wave-output functions the library's waveOut route uses, over the shared sound
// device (audio_device.h): the written blocks play in order, each handed back through the
// function callback with WOM_DONE once the device has taken its last frame. 8- and 16-bit PCM
// at any rate, mono or stereo; the blocks are converted to the device's format and rate as they
// play. One wave-output device at a time, and not while another output holds the device.
#pragma once

#include "platform/audio/audio_types.h"
#include "platform/win32/winmm.h"

struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};

inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
inline constexpr DWORD CALLBACK_FUNCTION = 0x30000;
inline constexpr UINT WOM_OPEN = 0x3BB;
inline constexpr UINT WOM_CLOSE = 0x3BC;
inline constexpr UINT WOM_DONE = 0x3BD;
inline constexpr DWORD WHDR_DONE = 0x1;
inline constexpr DWORD WHDR_PREPARED = 0x2;
inline constexpr DWORD WHDR_INQUEUE = 0x10;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

using WaveOutProc = void (*)(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
using WaveOutOpenFn = MMRESULT (*)(HWAVEOUT* device, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                                   DWORD flags);
using WaveOutHeaderFn = MMRESULT (*)(HWAVEOUT device, WAVEHDR* header, UINT size);
using WaveOutDeviceFn = MMRESULT (*)(HWAVEOUT device);

// The callback (CALLBACK_FUNCTION only) runs on the device's thread; it may write blocks again.
MMRESULT waveOutOpen(HWAVEOUT* device, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                     DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT size);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT size);
// Stops playing and hands every queued block back (WOM_DONE) from the calling thread.
MMRESULT waveOutReset(HWAVEOUT device);
// WAVERR_STILLPLAYING while blocks are queued.
MMRESULT waveOutClose(HWAVEOUT device);
