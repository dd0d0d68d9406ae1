// The functions the winmm stand-in exports to the run-time loader.
#include "platform/audio/mci.h"
#include "platform/audio/wave_out.h"
#include "platform/win32/module_registry.h"
#include "platform/win32/winmm.h"
#include "platform/win32/winmm_joystick.h"

// Timer, joystick, MCI and wave output functions come from separate headers but share one list,
// because a caller reaches them all through the single winmm.dll handle. Names with a text
// variant, such as mciSendCommandW, are offered in the W form only.
std::span<const Win32Export> Win32Registry_WinmmExports() {
  static const Win32Export exports[] = {
      PLAVO_WIN32_EXPORT(timeGetTime),
      PLAVO_WIN32_EXPORT(timeGetDevCaps),
      PLAVO_WIN32_EXPORT(timeBeginPeriod),
      PLAVO_WIN32_EXPORT(timeEndPeriod),
      PLAVO_WIN32_EXPORT(joyGetPosEx),
      PLAVO_WIN32_EXPORT(joyGetDevCapsW),
      PLAVO_WIN32_EXPORT(mciSendCommandW),
      PLAVO_WIN32_EXPORT(waveOutOpen),
      PLAVO_WIN32_EXPORT(waveOutPrepareHeader),
      PLAVO_WIN32_EXPORT(waveOutUnprepareHeader),
      PLAVO_WIN32_EXPORT(waveOutWrite),
      PLAVO_WIN32_EXPORT(waveOutReset),
      PLAVO_WIN32_EXPORT(waveOutClose),
  };
  return exports;
}
