// The multimedia wave-output types the library's waveOut route uses. The functions themselves
// (waveOutOpen, waveOutPrepareHeader, waveOutWrite, waveOutReset, waveOutUnprepareHeader,
// waveOutClose) are not on this platform: their slots in the run-time table stay empty, so the
// route fails at its open; tests put recording functions into those slots.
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
inline constexpr UINT WOM_DONE = 0x3BD;

using WaveOutProc = void (*)(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
using WaveOutOpenFn = MMRESULT (*)(HWAVEOUT* device, UINT id, const WAVEFORMATEX* format, DWORD_PTR callback, DWORD_PTR instance,
                                   DWORD flags);
using WaveOutHeaderFn = MMRESULT (*)(HWAVEOUT device, WAVEHDR* header, UINT size);
using WaveOutDeviceFn = MMRESULT (*)(HWAVEOUT device);
