// The sound system's internal layers, shared between its files: the buffer layer, the mixer,
// the conversion front end and its kinds, the output layer and its back ends, streams, loads
// and soft sounds.
#pragma once

#include <cstdint>

#include "library/sound/sound_types.h"

namespace ZeRad {
// Only pointers to the job type appear in this header, so a forward declaration is enough; a
// source file that reads a job's members needs the full definition. It has to stay in the same
// namespace as that definition, or the two would be different types.
struct ASYNCJOB;
}

namespace ZeRad {

// ---- system (sound_system.cpp) ----
void Sound_FillTables();
// The lookup takes a plain integer and hands back a pointer to the record, so callers work on the
// shared record itself and not on a copy. Leaving out noWait passes 0; a caller that must not wait
// has to say so explicitly. Sound and soft sound handles are both int, so the compiler cannot
// catch a handle given to the wrong lookup.
SOUND_HANDLE_DATA* Sound_GetRecord(int handle, int noWait = 0);
SOFTSOUND_HANDLE_DATA* Sound_GetSoftRecord(int handle, int noWait = 0);
int Sound_Handle_Create(int flag3D, int keep, int async);
int Sound_SelfMix_AllocWorkBuffer(int floatFlag, int frames);
void Sound_SelfMix_SetOutputRate(int rate);
int Sound_Filter_Keep(HANDLEHEAD* record);
int Sound_Music_Stop(MUSIC_HANDLE_DATA* music);
int Sound_UpdateMusic();
std::int64_t Sound_MulDiv64(std::int64_t a, std::int64_t b, std::int64_t c);

// ---- buffers (sound_buffer.cpp) ----
SOUND_PCM_BLOCK* Sound_PcmBlock_Alloc(std::uint32_t bytes, int secondArea);
SOUND_PCM_BLOCK* Sound_PcmBlock_Retain(SOUND_PCM_BLOCK* block);
void Sound_PcmBlock_Release(SOUND_PCM_BLOCK* block);
// The size is an unsigned 32-bit value, while the positions and lock offsets below are signed int.
// An offset beyond 2147483647 therefore cannot be expressed, even though a larger size can.
int Sound_Buffer_Create(SOUNDBUFFER* buffer, std::uint32_t bytes, const WAVEFORMATEX* format, SOUNDBUFFER* source, int flag3D);
int Sound_Buffer_Duplicate(SOUNDBUFFER* buffer, SOUNDBUFFER* source, int flag3D);
int Sound_Buffer_Terminate(SOUNDBUFFER* buffer);
int Sound_Buffer_Play(SOUNDBUFFER* buffer, int loop);
int Sound_Buffer_Stop(SOUNDBUFFER* buffer, int flag);
int Sound_Buffer_IsPlaying(SOUNDBUFFER* buffer);
int Sound_Buffer_GetPosition(SOUNDBUFFER* buffer, int* play, int* write);
int Sound_Buffer_SetPosition(SOUNDBUFFER* buffer, int position);
int Sound_Buffer_GetFrequency(SOUNDBUFFER* buffer, int* hz);
int Sound_Buffer_SetFrequency(SOUNDBUFFER* buffer, int hz);
int Sound_Buffer_SetPan(SOUNDBUFFER* buffer, int pan);
int Sound_Buffer_GetPan(SOUNDBUFFER* buffer, int* pan);
int Sound_Buffer_SetVolume(SOUNDBUFFER* buffer, int channel, int volume);
int Sound_Buffer_GetVolume(SOUNDBUFFER* buffer, int channel, int* volume);
int Sound_Buffer_SetVolumeAll(SOUNDBUFFER* buffer, int volume);
int Sound_Buffer_RefreshVolume(SOUNDBUFFER* buffer);
// One range comes back as two pieces because a ring buffer's range may run past its end. For
// example, 300 bytes from offset 900 in a 1000-byte ring are 100 bytes at the end and 200 at the
// start. Writers must honour both sizes, and the same two pairs go back through
// Sound_Buffer_Unlock.
int Sound_Buffer_Lock(SOUNDBUFFER* buffer, int offset, int bytes, void** first, int* firstBytes, void** second, int* secondBytes);
int Sound_Buffer_Unlock(SOUNDBUFFER* buffer, void* first, int firstBytes, void* second, int secondBytes);
int Sound_Buffer_Set3DPosition(SOUNDBUFFER* buffer, const float* position);
int Sound_Buffer_Set3DVelocity(SOUNDBUFFER* buffer, const float* velocity);
int Sound_Buffer_Set3DRadius(SOUNDBUFFER* buffer, float radius);
int Sound_Buffer_Refresh3D(SOUNDBUFFER* buffer, int force);

// ---- mixer (sound_mixer.cpp) ----
int Sound_MixBuffers(void* left, void* right, int step, int count);

// ---- conversion (sound_convert.cpp and its kinds) ----
int SoundConvert_InitializeSystem();
int SoundConvert_TerminateSystem();
int SoundConvert_Setup(SOUNDCONV* conv, const STREAM_FUNCS* funcs, STREAM_VALUE stream, int skipFlags, int option1, int option2);
int SoundConvert_GetFormat(SOUNDCONV* conv, WAVEFORMATEX* format);
std::int64_t SoundConvert_GetDestSize(SOUNDCONV* conv);
// Reading counts bytes, while seeking and the loop points count samples. A caller that mixes them
// must convert with the format from SoundConvert_GetFormat; at 4 bytes per sample across all
// channels, sample 1000 starts at byte 4000.
std::uint32_t SoundConvert_Read(SOUNDCONV* conv, void* destination, std::uint32_t bytes);
int SoundConvert_IsEnd(SOUNDCONV* conv);
int SoundConvert_SeekSample(SOUNDCONV* conv, std::int64_t sample);
int SoundConvert_SetLoopPoint(SOUNDCONV* conv, std::int64_t sample);
int SoundConvert_GetLoopArea(SOUNDCONV* conv, std::int64_t* start, std::int64_t* end);
// The block and its size come back through the pointers. The size is 32 bits here, although
// SoundConvert_GetDestSize reports 64, so a very long sound does not fit this route.
int SoundConvert_ReadAll(SOUNDCONV* conv, WAVEFORMATEX* format, void** data, std::uint32_t* bytes);
int SoundConvert_Terminate(SOUNDCONV* conv);

// The kinds share the signatures of Step, Seek and GetDestSize, and apart from the platform kind
// also that of Setup, which lets the front end treat them alike. WAVE has no terminate function of
// its own, unlike OGG and OPUS.
int SoundConvert_WAVE_Setup(SOUNDCONV* conv);
int SoundConvert_WAVE_Step(SOUNDCONV* conv);
int SoundConvert_WAVE_Seek(SOUNDCONV* conv, std::int64_t sample);
std::int64_t SoundConvert_WAVE_GetDestSize(SOUNDCONV* conv);

int SoundConvert_OGG_Setup(SOUNDCONV* conv);
int SoundConvert_OGG_Step(SOUNDCONV* conv);
int SoundConvert_OGG_Seek(SOUNDCONV* conv, std::int64_t sample);
std::int64_t SoundConvert_OGG_GetDestSize(SOUNDCONV* conv);
// Among the kinds declared here, OGG alone has its own loop area query, with the same signature as
// the front end's SoundConvert_GetLoopArea.
int SoundConvert_OGG_GetLoopArea(SOUNDCONV* conv, std::int64_t* start, std::int64_t* end);
int SoundConvert_OGG_Terminate(SOUNDCONV* conv);
int SoundConvert_OPUS_Setup(SOUNDCONV* conv);
int SoundConvert_OPUS_Step(SOUNDCONV* conv);
int SoundConvert_OPUS_Seek(SOUNDCONV* conv, std::int64_t sample);
std::int64_t SoundConvert_OPUS_GetDestSize(SOUNDCONV* conv);
int SoundConvert_OPUS_Terminate(SOUNDCONV* conv);

int SoundConvert_Platform_Initialize();
// This takes no conversion, so it concerns the platform layer as a whole. Ending a single
// conversion is the work of SoundConvert_Platform_Release; confusing the two would affect the
// other conversions as well.
int SoundConvert_Platform_Terminate();
int SoundConvert_Platform_Setup(SOUNDCONV* conv, const STREAM_FUNCS* funcs, int skipFlags);
int SoundConvert_Platform_Step(SOUNDCONV* conv);
int SoundConvert_Platform_Seek(SOUNDCONV* conv, std::int64_t sample);
std::int64_t SoundConvert_Platform_GetDestSize(SOUNDCONV* conv);
int SoundConvert_Platform_Release(SOUNDCONV* conv);

// The index members are kept beside the resolved values. In MPEG audio a bitrate index has a
// meaning only together with the version and the layer, so code that needs a rate should use
// bitrate and sampleRate.
struct MP3_FRAME_HEADER {
  int versionIndex;
  int layerIndex;
  int bitrateIndex;
  int sampleRateIndex;
  int padding;
  int channels;
  // Being in kbit/s, this must be multiplied by 1000 before it is combined with sampleRate, which
  // is in Hz.
  int bitrate;  // kbit/s
  int sampleRate;
  int samplesPerFrame;
  // In the MPEG format an MPEG-1 Layer III frame of 1152 samples at 128 kbit/s and 44100 Hz takes
  // 144 * 128000 / 44100 = 417 bytes, rounded down, or 418 with the padding byte.
  int frameBytes;
};
// No length is passed, so the parser cannot check it: the caller must make sure that the four
// bytes of an MPEG frame header are readable at this address.
int SoundConvert_MP3_ParseFrameHeader(const std::uint8_t* bytes, MP3_FRAME_HEADER* header);

// ---- output (sound_output*.cpp) ----
int Sound_Output_Initialize();
int Sound_Output_StartThread();
int Sound_Output_StopThread();
int Sound_Output_Terminate();
int Sound_Output_IsAvailable();
// The position has meaning only relative to the frequency: position 96000 at frequency 48000 is 2
// seconds. Take both from the same call.
int Sound_Output_GetTotalPlaySamples(std::uint64_t* position, std::uint64_t* frequency);
// The untyped pointer means the compiler cannot check the block; the caller must supply one large
// enough for the layout that is written.
int Sound_Output_Get3DPresetReverbParam(void* out, int preset);
int Sound_Output_MusicIsPlaying(MUSIC_HANDLE_DATA* music);
int Sound_Output_MusicUpdate(MUSIC_HANDLE_DATA* music);
int Sound_Output_MusicStop(MUSIC_HANDLE_DATA* music);
int Sound_Output_MusicTerminate(MUSIC_HANDLE_DATA* music);
int Sound_Output_MidiNotify();

int Sound_Output_BufferCreate(SOUNDBUFFER* buffer, std::uint32_t bytes, const WAVEFORMATEX* format, SOUNDBUFFER* source, int flag3D);
int Sound_Output_BufferInit3D(SOUNDBUFFER* buffer, SOUNDBUFFER* source, int flag3D);
int Sound_Output_BufferTerminate(SOUNDBUFFER* buffer);
int Sound_Output_BufferExists(SOUNDBUFFER* buffer);
int Sound_Output_BufferPlay(SOUNDBUFFER* buffer, int loop);
int Sound_Output_BufferStop(SOUNDBUFFER* buffer, int flag);
int Sound_Output_BufferIsPlaying(SOUNDBUFFER* buffer);
int Sound_Output_BufferGetPosition(SOUNDBUFFER* buffer, int* play, int* write);
int Sound_Output_BufferSetPosition(SOUNDBUFFER* buffer, int position);
int Sound_Output_BufferGetFrequency(SOUNDBUFFER* buffer, int* hz);
int Sound_Output_BufferSetFrequency(SOUNDBUFFER* buffer, int hz);
// No volume or pan is passed, so the back end can take them only by way of the buffer. The buffer
// must hold the new values before this is called.
int Sound_Output_BufferRefreshVolume(SOUNDBUFFER* buffer);
int Sound_Output_BufferRefresh3D(SOUNDBUFFER* buffer);
int Sound_Output_BufferSet3DPosition(SOUNDBUFFER* buffer, const float* position);
int Sound_Output_BufferSet3DVelocity(SOUNDBUFFER* buffer, const float* velocity);
int Sound_Output_BufferSet3DRadius(SOUNDBUFFER* buffer, float radius);
int Sound_Output_BufferLock(SOUNDBUFFER* buffer, int offset, int bytes, void** first, int* firstBytes, void** second, int* secondBytes);
int Sound_Output_BufferUnlock(SOUNDBUFFER* buffer, void* first, int firstBytes, void* second, int secondBytes);
int Sound_Output_BufferCycle(SOUNDBUFFER* buffer);

// The platform buffer operations of one native-buffer back end (DirectSound or XAudio2); the
// Sound_Output_Buffer* functions above hand each call to the back end that is up.
struct SOUND_NATIVE_BUFFER_OPS {
  // The members follow the order and signatures of the Sound_Output_Buffer* functions. Neighbours
  // such as terminate and exists have the same type, so swapping two entries in a table filled by
  // position still compiles and calls the wrong operation. A new operation needs an entry here, in
  // both back ends' tables and in the functions above.
  int (*create)(SOUNDBUFFER*, std::uint32_t, const WAVEFORMATEX*, SOUNDBUFFER*, int);
  int (*init3D)(SOUNDBUFFER*, SOUNDBUFFER*, int);
  int (*terminate)(SOUNDBUFFER*);
  int (*exists)(SOUNDBUFFER*);
  int (*play)(SOUNDBUFFER*, int);
  int (*stop)(SOUNDBUFFER*, int);
  int (*isPlaying)(SOUNDBUFFER*);
  int (*getPosition)(SOUNDBUFFER*, int*, int*);
  int (*setPosition)(SOUNDBUFFER*, int);
  int (*getFrequency)(SOUNDBUFFER*, int*);
  int (*setFrequency)(SOUNDBUFFER*, int);
  int (*refreshVolume)(SOUNDBUFFER*);
  int (*refresh3D)(SOUNDBUFFER*);
  int (*set3DPosition)(SOUNDBUFFER*, const float*);
  int (*set3DVelocity)(SOUNDBUFFER*, const float*);
  int (*set3DRadius)(SOUNDBUFFER*, float);
  int (*lock)(SOUNDBUFFER*, int, int, void**, int*, void**, int*);
  int (*unlock)(SOUNDBUFFER*, void*, int, void*, int);
  int (*cycle)(SOUNDBUFFER*);
};
// A const object at namespace scope has internal linkage in C++ by default. The extern makes the
// tables visible to other source files, and the defining file must see this declaration or repeat
// the extern, or linking fails.
extern const SOUND_NATIVE_BUFFER_OPS kDirectSoundBufferOps;  // sound_output_dsound.cpp
extern const SOUND_NATIVE_BUFFER_OPS kXAudio2BufferOps;      // sound_output_xaudio2.cpp

int Sound_WASAPI_Initialize();
int Sound_WASAPI_Terminate();
int Sound_DirectSound_Initialize();
int Sound_DirectSound_Complete();
int Sound_DirectSound_Terminate();
int Sound_DirectMusic_Initialize();
void Sound_DirectMusic_Terminate();
int Sound_DirectMusic_Update(MUSIC_HANDLE_DATA* music);
int Sound_DirectMusic_Stop(MUSIC_HANDLE_DATA* music);
int Sound_DirectMusic_Release(MUSIC_HANDLE_DATA* music);
int Sound_ASIO_Initialize();
int Sound_ASIO_InUse();
void Sound_ASIO_Terminate();
// The driver's callbacks: mix the next block into buffer half `index`; take a new device rate.
void Sound_ASIO_BufferSwitch(std::int32_t index, std::int32_t directProcess);
// The rate arrives as a double, while Sound_SelfMix_SetOutputRate takes an int, so passing it on
// needs a conversion.
void Sound_ASIO_SampleRateChanged(double rate);
int Sound_XAudio2_Initialize();
int Sound_XAudio2_Complete();
int Sound_XAudio2_Terminate();
// Sets the X3DAudio listener and its cone to their start-up values (every route runs it).
void Sound_XAudio2_ResetListener();
// The listener the 3D calculations use (tests read and set it).
X3DAUDIO_LISTENER& Sound_XAudio2_Listener();
// The native reverb block of preset 0..29 in the loaded version's layout; false when XAudio2 is
// not up.
bool Sound_XAudio2_CopyPreset(void* out, int preset);
// The guideline reverb parameters in the native layouts of version 2.7 and 2.8.
void Sound_XAudio2_ConvertReverb(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* in, XAUDIO2FX_REVERB_PARAMETERS_27* out);
// The type of out alone selects the overload. Code that picks a layout at run time must branch on
// the loaded version and pass the matching type.
void Sound_XAudio2_ConvertReverb(const XAUDIO2FX_REVERB_I3DL2_PARAMETERS* in, XAUDIO2FX_REVERB_PARAMETERS_28* out);
float Sound_LevelToDecibel(float level);

// ---- streams (sound_stream.cpp) ----
int AddSreamSound(SOUND_LOAD_PARAM* param, const STREAM_FUNCS* funcs, STREAM_VALUE stream, int repeatMark, int handle,
                  int kind, int* closeFlag, int shareHandle, int asyncJob);
int Sound_AddStreamSourceFromFile(SOUND_LOAD_PARAM* param, const char16_t* path, int repeatMark, int handle, int kind,
                                  int shareHandle, int asyncJob);
int Sound_AddStreamSourceFromMemory(SOUND_LOAD_PARAM* param, const void* image, std::int64_t size, int repeatMark,
                                    int handle, int kind, int shareHandle, int asyncJob);
int Sound_Stream_Prepare(int handle, int asyncJob);
int Sound_Stream_Refill(int handle, int asyncJob);
int Sound_Stream_Play(int handle, int playType, int restart);
int Sound_Stream_Stop(int handle, int endLoop);
int Sound_Stream_IsPlaying(int handle);
// A ring position wraps, while Sound_Stream_GetPositionByte has 64 bits for the whole sound. In a
// 96000-byte ring filled from its start, byte 200000 of the sound lies at 200000 - 2 * 96000 =
// 8000.
int Sound_Stream_UpdatePosition(int handle, int ringPosition, int asyncJob);
std::int64_t Sound_Stream_GetPositionByte(int handle);
std::int64_t Sound_Stream_GetPositionTime(int handle);
// The value comes before the handle here, unlike in most stream functions. Both are integers, so
// swapped arguments compile without an error.
int Sound_Stream_SeekByte(std::int64_t bytes, int handle, int asyncJob);
// The time is in milliseconds: 1500 ms at 44100 Hz is sample 66150.
int Sound_Stream_SetPositionTime(std::int64_t ms, int handle);
int Sound_Stream_GetBuffer(int handle, SOUND_HANDLE_DATA* record, SOUNDBUFFER** buffer, int takeOver);
// The ring a stream plays in: its own, or the one it shares (null when that one is gone).
SOUNDBUFFER* Sound_Stream_Ring(SOUND_HANDLE_DATA* record);
int Sound_Stream_Release(SOUND_HANDLE_DATA* record);
int Sound_ConvertToStream(int handle);
// A WAVE image carries headers besides the samples, so the length to use for the result is
// imageBytes and not bytes.
void* Sound_MakeWaveImage(const WAVEFORMATEX* format, const void* data, std::uint32_t bytes, std::uint32_t* imageBytes);

// ---- loading (sound_load.cpp) ----
void Sound_InitLoadParam(SOUND_LOAD_PARAM* param);
int LoadSoundMemByMemImageBase(SOUND_LOAD_PARAM* param, int handle, const void* image, std::int64_t size, int bufferCount,
                               int shareHandle, int asyncJob);
// No handle is passed in; the caller gets it as the result. async asks for a queued load, while
// asyncJob is the flag handed on to the core below, which fills a handle that already exists.
int Sound_LoadFromFile(SOUND_LOAD_PARAM* param, const char16_t* path, int bufferCount, int shareHandle, int async, int asyncJob);
int Sound_LoadFromFileCore(SOUND_LOAD_PARAM* param, int handle, const char16_t* path, int bufferCount, int shareHandle, int asyncJob);
int Sound_CreateBuffers(const WAVEFORMATEX* format, std::uint32_t bytes, int streamFlag, int count, int handle, int shareHandle, int asyncJob);
int Sound_ReadWholeFile(const char16_t* path, void** image, std::int64_t* size, int logFlag);
// The capacity is in bytes, not characters: an array of 260 char16_t is 520. Passing the element
// count would halve the usable space.
int Sound_MakeLoopTagFilePath(const char16_t* soundPath, char16_t* out, int outBytes);
int Sound_ReadLoopTagFile(const char16_t* tagPath, std::int64_t* start, std::int64_t* end);
// The text comes with its size, so it need not end in a zero, and parsing must stay within size.
int Sound_ParseLoopTagText(const std::uint8_t* bytes, std::int64_t size, std::int64_t* start, std::int64_t* end);
int Sound_SetLoopAreaSample(std::int64_t start, std::int64_t end, int handle, int asyncJob);
// This has the same signature as the sample version above, so a mix-up of units goes unnoticed by
// the compiler.
int Sound_SetLoopAreaTime(std::int64_t start, std::int64_t end, int handle, int asyncJob);
// An asynchronous load: the arguments are packed into a job (measured with a null block, then
// written), the job is queued and the handle, marked as loading, is returned at once; lock is
// the handle type's lock. The job runs the load's core and ends the handle's loading state with
// its result through Sound_FinishLoadJob; a failed load deletes the handle.
using SoundPackFn = void (*)(std::uint8_t* block, int* offset, const void* context);
// Because pack runs twice, it must advance the offset equally both times and write nothing when
// the block is null, or the measured size will not fit. The run function receives just the job, so
// whatever context points to must be copied into the block if the caller's memory may be gone by
// then.
int Sound_QueueLoadJob(int handle, TRACKED_LOCK* lock, SoundPackFn pack, const void* context, void (*run)(ASYNCJOB* job));
void Sound_FinishLoadJob(int handle, TRACKED_LOCK* lock, int result);

// ---- playing (sound_play.cpp) ----
int Sound_PickNextBuffer(SOUND_HANDLE_DATA* record, int restart);
int Sound_SetLoopPointSampleCore(std::int64_t sample, int handle, int asyncJob);
int Sound_SetLoopEndSampleCore(std::int64_t sample, int handle, int asyncJob);

// ---- soft sounds (soft_sound.cpp) and time stretch (time_stretch.cpp) ----
int AddSoftSoundData(int handle, int isPlayer, int channels, int bits, int rate, int isFloat, std::int64_t count);
int Sound_MakeSoftSoundCore(int isPlayer, int channels, int bits, int rate, int isFloat, std::int64_t count, int formatSource, int async);
// The source can be a path or a memory image; size describes the image.
int Sound_LoadSoftSoundCore(SOUND_LOAD_PARAM* param, int handle, const char16_t* path, const void* image, std::int64_t size);
int LoadSoftSoundHandle(SOUND_LOAD_PARAM* param, const char16_t* path, const void* image, std::int64_t size, int async);
int Sound_LoadWithPitchAndStretch(int handle, SOUND_LOAD_PARAM* param, int source, int bufferCount, int asyncJob);
// Both arguments are integer handles, source first, so reversing them compiles and would process
// the wrong sound.
int Sound_Soft_TimeStretch(int source, int destination);
int Sound_Soft_Resample(int source, int destination);

}  // namespace ZeRad
