// The game library's sound: Sound handles loaded from WAVE, Ogg Vorbis, Opus and MP3 data,
// played whole or streamed with loop points, mixed in software and played through the audio
// output (WASAPI, DirectSound when WASAPI cannot start); SoftSound handles of raw samples.
// Volumes are hundredths of a decibel (0 full, -10000 silent) or 0..255; pan runs from -10000
// (left) to 10000 (right). Every operation returns -1 on failure.
#pragma once

#include <cstdint>

#include "platform/win32/windows_types.h"

namespace ZeRad {

// ---- start-up, shut-down and the periodic tasks (called by the library core) ----
int SoundConvert_Initialize();
int SoundConvert_Terminate();
int Sound_Initialize();
int Sound_Terminate();
int Sound_StopMusic();
int Sound_UpdateStreams();
int Sound_UpdateSoftSoundPlayers();
int Sound_UpdatePlayingBuffers();
int Sound_PrunePlayList();
int Sound_DeleteFinishedAutoSounds();
int Sound_StepFlaggedHandles();
int Sound_Output_CheckDeviceChange();
// The window's MIDI notification (MM_MCINOTIFY): the end of a MIDI play.
int Midi_OnNotify(HWND window, WPARAM wParam, LPARAM lParam);
int Sound_PauseAllSounds(int pause);
int Sound_PauseSoftSoundPlayers(int pause);

// ---- settings ----
int SetSoundOldVolumeCurve(int flag);
int SetSoundLoadDataType(int type);
int SetSoundLoadIgnoreLoopTags(int flag);
int DeleteAllSoundHandles();

// ---- loading ----
int LoadSoundHandleFromMemImage(const void* image, std::int64_t size, int bufferCount, int shareHandle);
int Sound_LoadStreamByPath(const char16_t* path);
int Sound_LoadStreamByPathNarrow(const char* path);
int DuplicateSoundHandle(int handle, int bufferCount);
int DeleteSoundHandle(int handle);

// ---- playing and control ----
int PlaySoundHandle(int handle, int playType, int restart);
int StopSoundHandle(int handle, int endLoop);
int IsSoundHandlePlaying(int handle);
int SetSoundHandleVolume(int volume, int handle);
int SetSoundHandleVolumeDb(int level, int handle);
int Sound_GetChannelVolumeLevel(int channel, int handle);
int SetSoundHandlePan(int pan, int handle);
int GetSoundHandlePan(int handle);
int SetSoundHandleFrequency(int hz, int handle);
int GetSoundHandleFrequency(int handle);
int SetSoundPlayPositionTime(std::int64_t ms, int handle);
int SetSoundPlayPositionByte(std::int64_t bytes, int handle);
std::int64_t GetSoundPlayPositionByte(int handle);
std::int64_t GetSoundPlayPositionTime(int handle);
int SetSoundLoopPointTime(std::int64_t ms, int handle);
int SetSoundLoopPointSample(std::int64_t sample, int handle);
int SetSoundLoopEndTime(std::int64_t ms, int handle);
int SetSoundLoopEndSample(std::int64_t sample, int handle);
std::int64_t GetSoundHandleTotalSamples(int handle);
std::int64_t GetSoundHandleTotalTime(int handle);

// ---- soft sounds ----
int CreateSoftSoundHandle(int channels, int bits, int rate, int isFloat, std::int64_t count);
int DeleteSoftSoundHandle(int handle);
int GetSoftSoundHandleFormat(int handle, int* channels, int* bits, int* rate, int* isFloat);
std::int64_t GetSoftSoundHandleSampleCount(int handle);
int ConvertSoftSoundFloatToInt(int source, int destination);
int ConvertSoftSoundIntToFloat(int source, int destination);
int CopySoftSound(int source, int destination);
// Soft-sound players: a one-second ring that plays continuously once started and is fed from a
// queue of sample frames (silence when the queue runs dry). Any thread may queue frames.
int CreateSoftSoundPlayer(int channels, int bits, int rate, int isFloat);
int DeleteSoftSoundPlayer(int handle);
int QueueSoftSoundPlayerData(int handle, const void* frames, int count);
int GetSoftSoundPlayerQueuedFrames(int handle);
int StartSoftSoundPlayer(int handle);
int StopSoftSoundPlayer(int handle);

// Play types.
inline constexpr int DX_PLAYTYPE_NORMAL = 0;
inline constexpr int DX_PLAYTYPE_BACK = 1;
inline constexpr int DX_PLAYTYPE_LOOP = 3;

}  // namespace ZeRad
