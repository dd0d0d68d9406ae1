// The multimedia control interface's command function for the MIDI sequencer device, which the
// library's music mode 0 plays through: a Standard MIDI File opened by its path ("sequencer"
// device type, or none), played from its start on the software synthesizer (midi_synth.h) into
// the shared output device, stopped and closed. A play with MCI_NOTIFY posts MM_MCINOTIFY
// (MCI_NOTIFY_SUCCESSFUL, device id) to the window named in its callback when the song has
// played to its end; a stop, a close or a new play drops that notice without posting it.
// Other devices and commands answer MCIERR_UNRECOGNIZED_COMMAND.
#pragma once

#include "platform/audio/audio_types.h"

using MCIDEVICEID = UINT;
using MCIERROR = DWORD;

inline constexpr UINT MCI_OPEN = 0x0803;
inline constexpr UINT MCI_CLOSE = 0x0804;
inline constexpr UINT MCI_PLAY = 0x0806;
inline constexpr UINT MCI_STOP = 0x0808;

inline constexpr DWORD MCI_NOTIFY = 0x1;
inline constexpr DWORD MCI_WAIT = 0x2;
inline constexpr DWORD MCI_FROM = 0x4;
inline constexpr DWORD MCI_TO = 0x8;
inline constexpr DWORD MCI_OPEN_ELEMENT = 0x200;
inline constexpr DWORD MCI_OPEN_TYPE = 0x2000;

inline constexpr WPARAM MCI_NOTIFY_SUCCESSFUL = 0x1;

inline constexpr MCIERROR MCIERR_INVALID_DEVICE_ID = 257;
inline constexpr MCIERROR MCIERR_UNRECOGNIZED_COMMAND = 261;
inline constexpr MCIERROR MCIERR_HARDWARE = 262;
inline constexpr MCIERROR MCIERR_INVALID_DEVICE_NAME = 263;
inline constexpr MCIERROR MCIERR_OUTOFRANGE = 282;
inline constexpr MCIERROR MCIERR_FILE_NOT_FOUND = 275;
inline constexpr MCIERROR MCIERR_MISSING_PARAMETER = 273;
inline constexpr MCIERROR MCIERR_INVALID_FILE = 296;

struct MCI_OPEN_PARMSW {
  DWORD_PTR dwCallback;
  MCIDEVICEID wDeviceID;
  const char16_t* lpstrDeviceType;
  const char16_t* lpstrElementName;
  const char16_t* lpstrAlias;
};

struct MCI_PLAY_PARMS {
  DWORD_PTR dwCallback;  // the window that takes the notice
  DWORD dwFrom;          // milliseconds; only the start (0) is taken
  DWORD dwTo;
};

struct MCI_GENERIC_PARMS {
  DWORD_PTR dwCallback;
};

using MciSendCommandFn = MCIERROR (*)(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR params);

MCIERROR mciSendCommandW(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR params);
