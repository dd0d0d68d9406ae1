// The sound system's records and global state: the sound buffer (SOUNDBUFFER) with its shared
// sample memory (SOUND_PCM_BLOCK), the conversion record (SOUNDCONV), a stream's data source
// (STREAMSOUND_SOURCE), the Sound, SoftSound and Music handle records, the load settings of one
// load (SOUND_LOAD_PARAM), and SOUND_SYSTEM, the one record of globals every sound file shares.
#pragma once

#include <cstdint>

#include "library/core/handle_manager.h"
#include "library/core/ring_buffer.h"
#include "library/core/threads.h"
#include "library/files/stream_funcs.h"
#include "platform/audio/audio_types.h"
#include "platform/audio/xaudio2.h"

struct IDirectSoundBuffer;

namespace ZeRad {

inline constexpr int kSoundBufferMax = 10;
inline constexpr int kSoundHandleMax = 32768;
inline constexpr int kSoftSoundHandleMax = 8192;
inline constexpr int kMusicHandleMax = 256;

// Reference-counted sample memory shared by a buffer and its duplicates.
struct SOUND_PCM_BLOCK {
  std::uint8_t* data;    // 16-byte aligned, at least 16 bytes past the start of the block
  std::uint8_t* second;  // the second area, or null
  std::uint32_t bytes;
  std::int32_t refCount;
};

struct SOUNDBUFFER {
  std::uint32_t valid;
  int pan;
  int volume[8];
  int frequency;  // -1: the format's own rate
  int frequencySet;
  int length;  // samples
  WAVEFORMATEX format;
  SOUND_PCM_BLOCK* pcm;

  // Self-mixing play state.
  int playing;
  int position;
  int compPosition;
  double fracPosition;
  int rateConversion;
  int loop;
  float panFactor;
  float volumeFactor;
  int cycleState;
  int cycleTime;
  int clockStartValid;
  std::int64_t startSample;
  int inSelfMixList;
  DATALINK selfMixNode;
  int startDelay;

  // 3D.
  int is3D;
  float emitterPosition[3];
  float emitterFront[3];
  float emitterUp[3];
  float emitterVelocity[3];
  float emitterCone[4];  // inner angle, outer angle, inner volume, outer volume
  float radius;
  float innerRadius;
  int dirty3D;
  float volume3D;
  float pan3D;

  // The native back ends' own fields.
  IDirectSoundBuffer* dsBuffer;
  int nativePlaying;  // XAudio2: set by play, cleared by stop and by the end of the data
  // XAudio2: where the voice has finished playing and where the next chunk comes from (samples).
  int playedPosition;
  int submitPosition;
  int reverbState;  // 0 idle, 1 played since the last switch-off, 2 stopped and waiting
  int reverbStopTime;
  IXAudio2SourceVoice* voice;
  IXAudio2SubmixVoice* submixVoice;
  IUnknown* reverbEffect;
  IXAudio2VoiceCallback* voiceCallback;
  std::uint8_t reverbParams[56];
  int voiceChannels;
  // The emitter's cone and azimuth pointers are set to this record's own fields right before
  // each calculation, so a moved record never leaves them pointing at its old place.
  X3DAUDIO_EMITTER emitter;
  X3DAUDIO_CONE cone;
  float azimuths[8];
};

// The 46-byte temporary WAVE image header size.
inline constexpr int kWaveImageHeaderBytes = 46;

struct SOUNDCONV {
  int ready;
  int end;
  int kind;  // 0 WAVE, 1 Ogg Vorbis, 2 Opus, 3 ACM, 4 DirectShow MP3, 5 Media Foundation
  STREAM_FUNCS stream;
  STREAM_VALUE streamValue;
  std::int64_t formatChunkPosition;
  std::int64_t formatChunkSize;
  std::int64_t dataStart;
  std::int64_t dataSize;
  WAVEFORMATEX outFormat;
  alignas(16) std::uint8_t kindState[1024];
  std::uint8_t* convBuffer;
  std::int64_t convBufferSize;
  std::int64_t validBytes;
  std::int64_t consumedBytes;
  std::int64_t deliveredPosition;
  std::int64_t loopBytePosition;
  int option1;
  int option2;
};

struct SOUND_LOAD_PARAM {
  int keepFlag;
  int flag3D;
  int dataType;  // 0 whole, 2 stream from memory, 3 stream from file
  int pitchFlag;
  float pitchRate;
  int stretchFlag;
  float stretchRate;
  std::int64_t loopStartTime;
  std::int64_t loopStartSample;
  std::int64_t loopEndTime;
  std::int64_t loopEndSample;
  int ignoreLoopTags;
  int skipFlags;
  int option1;
  int option2;
};

struct STREAMSOUND_SOURCE {
  std::uint8_t repeatMark;
  int kind;  // 0 decoded whole (temporary WAVE image), 2 file image in memory, 3 file stream
  void* image;
  std::int64_t imageSize;
  STREAM_FUNCS memFuncs;
  STREAM_VALUE memStream;
  std::int64_t loopPoint;
  std::int64_t loopEnd;  // -1: none
  SOUNDCONV conv;
  STREAM_VALUE fileStream;  // a file the source opened itself, or 0
};

struct SOUND_HANDLE_DATA {
  HANDLEHEAD head;
  HANDLELINK node3D;
  int is3D;
  int inUpdateList;
  HANDLELINK updateNode;
  int inPlayList;
  HANDLELINK playNode;
  int inAutoDeleteList;
  HANDLELINK autoDeleteNode;
  int keep;
  int bufferCount;
  int pauseRecorded[kSoundBufferMax];
  int pauseWasPlaying[kSoundBufferMax];
  SOUNDBUFFER buffers[kSoundBufferMax];
  WAVEFORMATEX format;
  int kind;  // 0 normal, 1 stream

  // Stream state.
  struct {
    int playType;
    int shareHandle;
    int sharerCount;
    int currentUser;
    int deletePending;
    int ringSize;
    int writePosition;  // -800: nothing written yet
    int validUntil;
    std::uint8_t ownsStream[3];
    STREAMSOUND_SOURCE source[3];
    int sourceCount;
    int currentSource;
    int repeatCount;
    std::int64_t bytesRead;
    int fromFile;
    std::int64_t totalSamples;
    std::int64_t playPosition;
    int lastRingPosition;
    std::uint8_t active;
    std::uint8_t endReached;
    std::uint8_t wrapPending;
    std::uint8_t lastSourceFinished;
    std::int64_t loopStartOffset;
    int stopAtEnd;
    int endDataPosition;
    int endDetectPosition;
    int wrapPosition;
    int inStreamList;
    HANDLELINK streamNode;
  } stream;

  // Normal-sound data.
  std::uint32_t pcmBytes;
  void* pcmData;
  int* pcmRefCount;

  int currentBuffer;
  int reverb3D;
  std::uint8_t reverbParam[64];
  int channelVolumeDb[8];
  int channelVolume255[8];
  int pan;
  int frequency;
  float position3D[3];
  float radius3D;
  float velocity3D[3];
};

struct SOFTSOUND_HANDLE_DATA {
  HANDLEHEAD head;
  int isPlayer;
  WAVEFORMATEX format;
  // Data handle.
  std::int64_t sampleCount;
  void* data;
  // Player.
  HANDLELINK playerNode;
  int queuedFrames;
  RINGBUFFER queue;
  int pauseRecorded;
  int pauseWasPlaying;
  SOUNDBUFFER ring;
  int ringSize;
  int writePosition;
  int endMarker;
  int lastPlayPosition;
  int endPassed;
  int distance32;
  int started;
  int written;  // a pass has written the ring since the player was made
};

struct MUSIC_HANDLE_DATA {
  HANDLEHEAD head;
  int playing;
  int started;
  int volume;
  void* data;
  int bytes;
  void* outputObject;
};

// The output description the mixer reads (written by the self-mixing back ends).
struct SOUND_OUTPUT_DESC {
  WAVEFORMATEX format;  // the device format's first 16 bytes and its extra size
  int validBits;
  int isFloat;
  int bigEndian;
};

struct SOUND_SYSTEM {
  int initialised;
  int outputRate;
  int selfMixing;
  int xaudio2;
  int oldVolumeCurve;
  int loadDataType;
  int ignoreLoopTags;
  int pitchLoadFlag;
  float pitchLoadRate;
  int stretchLoadFlag;
  float stretchLoadRate;
  int convOption;
  int flag3D;
  float listenerPosition[3];
  float listenerFront[3];
  float listenerVelocity[3];
  float listenerConeInner;
  float listenerConeOuter;
  float listenerInnerVolume;
  float listenerOuterVolume;
  std::uint64_t selfMixClock;
  // The mixer's clock when the device's clock began at 0: a restarted output's clock counts
  // from 0 again while the mixer's and every buffer's start on it count on.
  std::uint64_t deviceClockStart;
  int startDelayStep;
  int startDelayAccumulator;
  int halfOutputRate;
  int globalMusicHandle;

  TRACKED_LOCK lock3D;
  TRACKED_LOCK lockUpdate;
  TRACKED_LOCK lockSelfMix;
  TRACKED_LOCK lockPlay;
  TRACKED_LOCK lockStream;
  int locksMade;

  HANDLELINK list3DHead, list3DTail;
  HANDLELINK streamHead, streamTail;
  HANDLELINK playerHead, playerTail;
  HANDLELINK autoDeleteHead, autoDeleteTail;
  HANDLELINK playHead, playTail;
  HANDLELINK updateHead, updateTail;
  DATALINK selfMixHead, selfMixTail;

  // Mixer.
  void* workBuffer;
  int workCapacity;  // sample pairs
  int floatAccumulation;
  int limiterActive;
  int limiterCount;
  float limiterStartGain;
  SOUND_OUTPUT_DESC output;

  // Beep buffers (created idle; nothing starts a beep).
  struct {
    SOUNDBUFFER buffer;
    int writePosition;
    int readPosition;
    int sourceLength;
    std::int16_t* source;
    int volumeResetPending;
    int volumeResetTime;
    int stopPending;
    int stopTime;
    int playing;
  } beep[3];
};

extern SOUND_SYSTEM g_sound;
extern std::int16_t g_soundSineTable[65536];
extern std::int16_t g_sound8To16Table[256];

// The handle-type locks of Sound and SoftSound handles.
TRACKED_LOCK* Sound_HandleLock();
TRACKED_LOCK* Sound_SoftHandleLock();

}  // namespace ZeRad
