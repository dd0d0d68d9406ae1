// The one sound output device the output stand-ins (WASAPI, DirectSound) play into: an SDL2
// audio device when one opens (SDL's "dummy" or "disk" driver in tests), otherwise a null
// device that consumes frames at the device rate and discards them. One renderer at a time
// fills it; the device counts the frames it has taken, which the WASAPI clock reports. A process
// that exits with the device open (without the library's end) stops its output first: no thread
// of the device renders while the exit tears the renderer down.
//
// Tests can switch the device to pull mode: no thread runs, and the test takes frames itself
// with AudioDevice_Pull, so rendered samples can be compared exactly.
#pragma once

#include <cstdint>

namespace ZeRad {

struct AUDIO_DEVICE_FORMAT {
  int rate;
  int channels;
  int bits;       // container bits per sample
  int validBits;  // significant bits
  int isFloat;    // 1: 32-bit IEEE float samples
};

// Fills frames interleaved frames in the device format at out.
using AudioRenderFn = void (*)(void* user, std::uint8_t* out, int frames);

// Opens the device for a renderer; -1 when it is already open or (in failing-test mode) it
// cannot be opened.
int AudioDevice_Open(AudioRenderFn render, void* user);
int AudioDevice_Close();
int AudioDevice_IsOpen();
// The format of the open device (or the one it will open with).
AUDIO_DEVICE_FORMAT AudioDevice_GetFormat();
// Frames handed to the device since it opened.
std::uint64_t AudioDevice_GetFramesPlayed();
// Frames the device takes per callback (the SDL buffer), at least 1.
int AudioDevice_GetCallbackFrames();
// The name reported for the device.
const char* AudioDevice_GetName();
// Writes frames of interleaved stereo float samples into out in the device format, clipped to
// [-1, 1]; channels past the second repeat the right one.
void AudioDevice_StoreStereo(const float* stereo, std::uint8_t* out, int frames);

// Added sources: players of their own (the MIDI synthesizers) that mix into whatever the
// renderer wrote. Each adds frames frames of float stereo at the device rate into stereo; the
// first two device channels take them. A source removed is never called again once the remove
// returns. Sources stay registered while the device is closed and play again when it opens.
using AudioSourceFn = void (*)(void* user, float* stereo, int frames, int rate);
void AudioDevice_AddSource(AudioSourceFn source, void* user);
void AudioDevice_RemoveSource(AudioSourceFn source, void* user);

// Default-device changes: the WASAPI stand-in registers one listener; the window stand-in's
// event loop reports SDL's device events through AudioDevice_ReportDeviceChange.
using AudioDeviceChangeFn = void (*)(void* user);
void AudioDevice_SetChangeListener(AudioDeviceChangeFn listener, void* user);
void AudioDevice_ReportDeviceChange();

// ---- test settings ----
// Pull mode with the given device format (null: float stereo 44100 Hz); 0 goes back to a real
// device. Takes effect at the next open.
void AudioDevice_SetPullMode(int flag, const AUDIO_DEVICE_FORMAT* format);
int AudioDevice_IsPullMode();
// Pull mode: renders frames into out (device format) and counts them as played; -1 when the
// device is not open in pull mode.
int AudioDevice_Pull(std::uint8_t* out, int frames);

}  // namespace ZeRad
