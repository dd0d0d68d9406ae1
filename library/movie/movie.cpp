// Movie handles and the shared playback logic: opening through the Theora decoder or the
// platform players, the movie clock with its 16.16 frame arithmetic, end and loop, the movie's
// sound track (a stream sound loaded from the same file through the Ogg Vorbis converter),
// pausing every movie while the window is inactive, and release.
#include "library/movie/movie.h"

#include <cstring>

#include "library/core/base_functions.h"
#include "library/core/clock.h"
#include "library/core/log.h"
#include "library/core/memory.h"
#include "library/files/memory_stream.h"
#include "library/movie/theora_decoder.h"
#include "library/sound/sound.h"
#include "library/sound/sound_internal.h"

namespace ZeRad {

namespace {

// Plays movies through handle records, trying the Theora decoder first and passing files it cannot
// open to the platform player behind the _PF calls. A Theora movie moves only when
// UpdateMovieFrame is called: it adds the time since the last call to playTime, turns that into a
// frame number and steps the decoder there. Two flags steer it: stopped means the clock stands
// still, playing means the movie is meant to run. Movie_PauseAll leaves playing set, which is how
// Movie_ResumeAll knows what to start again. Movie_Initialize must come before any open.
constexpr int kMovieHandleMax = 100;
constexpr int kFrameStock = 20;

int g_initialised = 0;
// The three open settings of the module; nothing in the system changes them.
MOVIE_OPEN_PARAM g_openSettings = {0, 0, 0};
// A replacement must count microseconds and never run backwards, because the elapsed time is an
// unsigned difference.
uint64_t (*g_timeSource)() = nullptr;

uint64_t Now() { return g_timeSource != nullptr ? g_timeSource() : GetTimeMicroseconds(); }

MOVIE_HANDLE_DATA* MovieRecord(int handle) {
  return Handle_GetRecordOfType<MOVIE_HANDLE_DATA>(handle, HANDLETYPE_MOVIE, 0);
}

// a * b / c in 128-bit unsigned arithmetic, low 64 bits of the quotient.
uint64_t MulDiv128(uint64_t a, uint64_t b, uint64_t c) {
  // The divisor must not be 0; the callers here all pass fixed nonzero values.
  uint32_t product[4];
  Mul64To128(a, b, product);
  uint64_t quotient = 0;
  Div128By64(product, c, &quotient);
  return quotient;
}

// A rate in 16.16 fixed point, truncated: 30 fps gives 1966080 and 29.97 gives 1964113. The rate
// has to stay below 32768 to fit the int.
uint32_t FixedRate(double rate) { return static_cast<uint32_t>(static_cast<int>(rate * 65536.0)); }

void CloseStream(MOVIE_HANDLE_DATA* m) {
  if (m->stream == 0) return;
  // The kind recorded at opening picks the matching close. Setting stream to 0 afterwards makes a
  // second call do nothing.
  if (m->streamKind == 1) {
    MemStream_Close(m->stream);
  } else {
    File_Stream_Close(m->stream);
  }
  m->stream = 0;
}

int HandleInit(HANDLEHEAD* head) {
  auto* m = reinterpret_cast<MOVIE_HANDLE_DATA*>(head);
  // -1 marks an absent graph or sound, the value HandleTerm tests before it releases anything.
  m->yGraph = m->uvGraph = -1;
  m->sound = -1;
  return 0;
}

int HandleTerm(HANDLEHEAD* head) {
  auto* m = reinterpret_cast<MOVIE_HANDLE_DATA*>(head);
  if (m->yGraph != -1) Handle_Release(m->yGraph);
  if (m->uvGraph != -1) Handle_Release(m->uvGraph);
  m->yGraph = m->uvGraph = -1;
  FreeBaseImage(&m->yImage);
  FreeBaseImage(&m->uvImage);
  Movie_Release_PF(m);
  // Set only by a complete Theora open; a failed one has closed its own stream, so nothing is
  // closed twice.
  if (m->theora) {
    // The decoder goes before the stream it reads from.
    Theora_Close(m->decoder);
    CloseStream(m);
    if (m->sound != -1) DeleteSoundHandle(m->sound);
    m->sound = -1;
    m->decoder = nullptr;
    m->theora = 0;
  }
  if (!m->imageNotOwned) FreeBaseImage(&m->frameImage);
  return 0;
}

// Loads the movie's sound track: the Vorbis stream of the same file, streamed while it plays.
void LoadTheoraSoundTrack(MOVIE_HANDLE_DATA* m, const char16_t* path, const void* image, uint32_t size, int async) {
  SOUND_LOAD_PARAM param;
  Sound_InitLoadParam(&param);
  param.keepFlag = 1;
  // As bits, -3 is all ones except bit 1, the one converter left in use.
  param.skipFlags = -3;  // every converter but Ogg Vorbis
  param.option2 = 1;
  if (path != nullptr) {
    param.dataType = 3;
    m->sound = Sound_LoadFromFile(&param, path, 1, -1, 0, async);
  } else {
    param.dataType = 2;
    // For a file in memory the sound handle is made first and filled afterwards, so a failed load
    // has to release it again.
    const int handle = Sound_Handle_Create(param.flag3D, param.keepFlag, 0);
    if (handle != -1 && LoadSoundMemByMemImageBase(&param, handle, image, size, 1, -1, async) != 0) {
      Handle_Release(handle);
      m->sound = -1;
    } else {
      m->sound = handle;
    }
  }
  if (m->sound == -1) return;
  m->soundLengthMs = GetSoundHandleTotalTime(m->sound);
  m->soundFrequency = GetSoundHandleFrequency(m->sound);
  // Compared with totalTimeMs, which must already be set. A longer track follows the movie's play
  // type; a shorter one plays once and is started anew whenever the movie wraps.
  m->soundLonger = m->soundLengthMs > m->totalTimeMs ? 1 : 0;
}

bool OpenTheora(MOVIE_HANDLE_DATA* m, const char16_t* path, const void* image, uint32_t size, int* width,
                int* height, int noSound, int async) {
  if (path != nullptr) {
    m->stream = File_Stream_Open(path, 0, 1, 0);
    m->streamFuncs = File_Stream_GetFuncTable();
    m->streamKind = 0;
  } else {
    m->stream = reinterpret_cast<STREAM_VALUE>(MemStream_Open(image, size));
    m->streamFuncs = MemStream_GetFuncTable();
    m->streamKind = 1;
  }
  if (m->stream == 0) return false;
  m->decoder = Theora_Open(m->streamFuncs, m->stream, kFrameStock, m->param.noYuvGraphs, m->param.noYuvGraphs, async);
  if (m->decoder == nullptr) {
    m->graphPrimed = 0;
    // The theora flag is still 0 here, so HandleTerm would not close this stream.
    CloseStream(m);
    return false;
  }
  THEORA_INFO info;
  Theora_GetInfo(m->decoder, &info);
  m->width = info.width;
  m->height = info.height;
  if (width != nullptr) *width = info.width;
  if (height != nullptr) *height = info.height;
  m->totalFrames = info.totalFrames;
  m->frameRate = info.frameRate;
  // The fraction is cut off: 100 frames at 30 fps give 3333 ms.
  m->totalTimeMs = static_cast<int32_t>(1000.0 / m->frameRate * m->totalFrames);
  m->sound = -1;
  // A missing or unreadable sound track does not fail the open; the movie then plays with sound at
  // -1.
  if (!noSound) LoadTheoraSoundTrack(m, path, image, size, async);
  m->playSpeed = 1.0;
  m->theora = 1;
  m->currentImage = Theora_GetImage(m->decoder);
  return true;
}

// The first microsecond of a frame under the clock's 16.16 arithmetic, so that the clock gives
// back exactly that frame (a rounded-down start would land in the frame before).
uint64_t FrameStartTime(MOVIE_HANDLE_DATA* m, int64_t frame) {
  const uint64_t rate = FixedRate(m->frameRate);
  if (rate == 0 || frame <= 0) return 0;
  const uint64_t scaled = MulDiv128(static_cast<uint64_t>(frame), 65536000000ULL, 1);
  // Rounded up: at 30 fps frame 1 starts at 33334 microseconds, which the clock turns back into
  // frame 1, while 33333 would still give frame 0.
  return (scaled + rate - 1) / rate;
}

uint64_t CurrentFrameTime(MOVIE_HANDLE_DATA* m) { return FrameStartTime(m, Theora_GetCurrentFrame(m->decoder)); }

// The frame a movie time falls in, under the clock's 16.16 arithmetic.
int64_t TheoraFrameAtTime(MOVIE_HANDLE_DATA* m, uint64_t microseconds) {
  return static_cast<uint32_t>(MulDiv128(microseconds, FixedRate(m->frameRate), 65536000000ULL));
}

int PauseRecord(MOVIE_HANDLE_DATA* m, int handle, int keepState) {
  if (m->stopped) return 0;
  if (m->theora) {
    StopSoundHandle(m->sound, 0);
    // One last update while stopped is still 0 brings playTime and the frame up to the moment of
    // the pause.
    UpdateMovieFrame(handle, 0);
  } else if (Movie_Pause_PF(m, keepState) != 0) {
    // If the platform player refuses the pause, the flags stay as they were, though the result is
    // still 0.
    return 0;
  }
  m->stopped = 1;
  // With keepState set, playing stays 1, so that Movie_ResumeAll can find the movie.
  if (keepState == 0) m->playing = 0;
  return 0;
}

int PlayRecord(MOVIE_HANDLE_DATA* m, int playType, int resumeOnly) {
  // -1 repeats the play type of the last start, and 0 is taken as 1. Bit 1 of the type (value 2)
  // means loop.
  if (playType == -1) playType = m->playType;
  if (playType == 0) playType = 1;
  // A running movie is left alone, so a new play type has no effect until it has been stopped.
  if (!m->stopped) return 0;
  if (resumeOnly == 1 && m->playing == 0) return 0;
  m->newFrame = 0;
  m->stopped = 0;
  m->playType = playType;
  m->playing = 1;
  if (m->theora) {
    // The clock starts afresh, so time spent paused is not counted.
    m->clockStamp = Now();
    // Playback goes on from the start of the frame on show: a 30 fps movie paused at 50 ms resumes
    // at 33.334 ms.
    m->playTime = CurrentFrameTime(m);
    PlaySoundHandle(m->sound, m->soundLonger ? playType : DX_PLAYTYPE_BACK, 0);
    return 0;
  }
  return Movie_Play_PF(m, playType, resumeOnly);
}

// Walks every live Movie handle.
template <typename Fn>
void ForEachMovie(Fn fn) {
  HANDLETYPE* type = Handle_GetType(HANDLETYPE_MOVIE);
  if (type == nullptr) return;
  for (int i = type->lowestIndex; i <= type->highestIndex && type->table != nullptr; ++i) {
    auto* m = reinterpret_cast<MOVIE_HANDLE_DATA*>(type->table[i]);
    if (m != nullptr) fn(m);
  }
}

}  // namespace

void Movie_CallFrameCallback(MOVIE_HANDLE_DATA* m) {
  if (m->callback == nullptr) return;
  m->callback(m, m->callbackData);
  m->callbackRan = 1;
}

void Movie_SetTimeSource(uint64_t (*now)()) { g_timeSource = now; }
uint64_t Movie_Now() { return Now(); }

int Movie_Initialize() {
  if (g_initialised) return -1;
  if (Handle_RegisterType(HANDLETYPE_MOVIE, sizeof(MOVIE_HANDLE_DATA), kMovieHandleMax, HandleInit, HandleTerm,
                          nullptr, u"Movie") != 0)
    return -1;
  g_initialised = 1;
  return 0;
}

int Movie_Terminate() {
  if (!g_initialised) return -1;
  // The platform side ends first; if it fails, the handle type stays registered and the module
  // still counts as initialised.
  if (Movie_Terminate_PF() != 0) return -1;
  Handle_UnregisterType(HANDLETYPE_MOVIE);
  g_initialised = 0;
  return 0;
}

void InitMovieOpenParam(MOVIE_OPEN_PARAM* param) { *param = g_openSettings; }

int Movie_Open(int ownerGraph, const MOVIE_OPEN_PARAM* param, const char16_t* path, const void* image,
               uint32_t imageSize, int* width, int* height, int reserved, int noSound, int async) {
  if (!g_initialised) return -1;
  const int handle = Handle_Allocate(HANDLETYPE_MOVIE, async, -1);
  if (handle == -1) return -1;
  MOVIE_HANDLE_DATA* m = Handle_GetRecordAs<MOVIE_HANDLE_DATA>(handle);
  m->ownerGraph = ownerGraph;
  if (param != nullptr) m->param = *param;
  bool opened = false;
  // Theora gets the first try for both a path and a memory image.
  if (path != nullptr || image != nullptr) opened = OpenTheora(m, path, image, imageSize, width, height, noSound, async);
  if (!opened) {
    // The platform player opens by path only, so a memory image that Theora rejects has no second
    // chance.
    if (path == nullptr) {
      AppendLogUtf16(u"ムービーファイルオープン処理時に失敗しました\n");
    } else if (Movie_Open_PF(m, &m->param, path, width, height, reserved, noSound, async) == -1) {
      AppendLogUtf16(u"ムービーファイルオープン処理時にエラーが発生しました\n");
    } else {
      m->width = m->frameImage.Width;
      m->height = m->frameImage.Height;
      m->currentImage = &m->frameImage;
      opened = true;
    }
  }
  if (!opened) {
    // The loading mark has to come off on the failure path as well, before the handle is released.
    if (async) Handle_EndAsyncLoad(handle);
    Handle_Release(handle);
    return -1;
  }
  m->newFrame = 0;
  // A new movie stands still, and its clock does not run until Movie_Play.
  m->stopped = 1;
  m->playing = 0;
  m->playType = 1;
  if (async) Handle_EndAsyncLoad(handle);
  return handle;
}

MOVIE_HANDLE_DATA* Movie_GetRecord(int handle) { return MovieRecord(handle); }

int UpdateMovieFrame(int handle, int) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  if (!m->theora) return Movie_Update_PF(m);
  if (!m->stopped) {
    const uint64_t now = Now();
    uint64_t elapsed = now - m->clockStamp;
    // At practically normal speed the scaling is skipped and no rounding creeps in. At speed 0.5
    // an elapsed 40000 microseconds counts as 20000.
    if (m->playSpeed < 0.999999999 || m->playSpeed > 1.0000000001) {
      elapsed = MulDiv128(elapsed, FixedRate(m->playSpeed), 65536);
    }
    m->playTime += elapsed;
    m->clockStamp = now;
    int64_t frame = TheoraFrameAtTime(m, m->playTime);
    const bool loop = (m->playType & 2) != 0;
    // playTime itself is never wrapped. In a 300-frame movie a time in frame 310 shows frame 10
    // when looping and stays on frame 299 otherwise.
    if (frame >= m->totalFrames) frame = loop ? frame % m->totalFrames : m->totalFrames - 1;
    const int current = Theora_GetCurrentFrame(m->decoder);
    if (frame != current) {
      m->newFrame = 1;
      int64_t steps;
      if (frame < current) {
        // The decoder is stepped forwards only, so going back means running through the end: from
        // frame 298 to frame 3 of 300 takes 5 steps.
        steps = m->totalFrames - current + frame;
        // A track no longer than the movie was started without looping, so it is restarted here
        // with each wrap.
        if (!m->soundLonger) PlaySoundHandle(m->sound, DX_PLAYTYPE_BACK, 1);
      } else {
        steps = frame - current;
      }
      Theora_AdvanceFrames(m->decoder, static_cast<int>(steps));
      m->lastFrameChange = now;
    }
    // The end is found by the update after the one that reached the last frame, so that frame
    // is handed to the graph and drawn before the movie reports that it stopped.
    if (frame == current && frame == m->totalFrames - 1 && !loop) {
      // With sound, the movie holds its last frame and still counts as playing until the track has
      // finished.
      if (m->sound == -1 || IsSoundHandlePlaying(m->sound) != 1) {
        m->playing = 0;
        m->stopped = 1;
      }
    }
  }
  // Runs at every update of a Theora movie, also while it is stopped or when the frame has not
  // changed.
  Movie_CallFrameCallback(m);
  return 0;
}

int Movie_Play(int handle, int playType, int resumeOnly) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  return PlayRecord(m, playType, resumeOnly);
}

int Movie_Pause(int handle, int keepState) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  return PauseRecord(m, handle, keepState);
}

int Movie_PauseAll() {
  if (!g_initialised) return -1;
  ForEachMovie([](MOVIE_HANDLE_DATA* m) {
    if (!m->stopped) PauseRecord(m, m->head.handle, 1);
  });
  return 0;
}

int Movie_ResumeAll() {
  if (!g_initialised) return -1;
  ForEachMovie([](MOVIE_HANDLE_DATA* m) {
    // Movies the caller stopped have playing at 0 and are passed over.
    if (m->stopped && m->playing) PlayRecord(m, -1, 1);
  });
  return 0;
}

int Movie_Seek(int handle, int milliseconds) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  m->newFrame = 0;
  if (!m->theora) return Movie_Seek_PF(m, milliseconds) != 0 ? -1 : 0;
  // The valid range ends before the total time: in a movie of 3333 ms, 3332 is accepted and 3333
  // is refused.
  if (milliseconds < 0 || milliseconds >= m->totalTimeMs) return -1;
  // The frame of the time by the clock's own arithmetic: a floating division would put an exact
  // frame time such as 1000 ms at 30 fps into the frame before.
  Theora_SetFrame(m->decoder, static_cast<int>(TheoraFrameAtTime(m, static_cast<uint64_t>(milliseconds) * 1000)));
  // The clock takes the start of the chosen frame, not the time asked for: 40 ms at 30 fps sets it
  // to 33334 microseconds.
  m->playTime = CurrentFrameTime(m);
  // The track is halted while its position changes and started again only if the movie was
  // playing.
  if (m->playing) StopSoundHandle(m->sound, 0);
  SetSoundPlayPositionTime(milliseconds, m->sound);
  if (m->playing) PlaySoundHandle(m->sound, DX_PLAYTYPE_BACK, 0);
  return 0;
}

int Movie_Tell(int handle) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  if (!m->theora) return Movie_Tell_PF(m);
  // Brings the decoder up to the present first, so the answer does not depend on when the last
  // update ran.
  UpdateMovieFrame(handle, 0);
  return static_cast<int>(Theora_GetCurrentFrame(m->decoder) * 1000 / m->frameRate);
}

int Movie_GetState(int handle) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  // Reports playing rather than stopped, so a movie held by Movie_PauseAll still counts as
  // running.
  return m->theora ? m->playing : Movie_GetState_PF(m);
}

int Movie_GetTotalFrames(int handle) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  return m->theora ? m->totalFrames : Movie_GetTotalFrames_PF(m);
}

int64_t Movie_GetFrameTime(int handle) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  if (!m->theora) return Movie_GetFrameTime_PF(m);
  // The length of one frame in whole microseconds, cut off: 33333 at 30 fps.
  return static_cast<int64_t>(static_cast<int>(1000000.0 / m->frameRate));
}

int Movie_SetVolume(int volume, int handle) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  if (!m->theora) return Movie_SetVolume_PF(m, volume);
  // Movie volumes run 0 (silent) to 10000 (full), the sound track's level form.
  if (m->sound == -1) return 0;
  return SetSoundHandleVolumeDb(volume, m->sound);
}

int Movie_SetPlaySpeed(int handle, double rate) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  if (!m->theora) return Movie_SetPlaySpeed_PF(m, rate);
  // The next update scales all the time since the previous one by the new speed, including the
  // part before this call.
  m->playSpeed = rate;
  // Taken from the track's own frequency, so repeated calls do not build up: 44100 at rate 0.5 is
  // always 22050. The pitch changes along with the speed.
  if (m->sound != -1) SetSoundHandleFrequency(static_cast<int>(m->soundFrequency * rate), m->sound);
  return 0;
}

int Movie_SetFrameCallback(int handle, MOVIE_FRAME_CALLBACK callback, void* userData) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  // Null turns the callback off, as Movie_CallFrameCallback tests for it.
  m->callback = callback;
  m->callbackData = userData;
  return 0;
}

int Movie_MarkImageLost(int handle) {
  MOVIE_HANDLE_DATA* m = MovieRecord(handle);
  if (m == nullptr) return -1;
  if (m->theora) {
    Theora_MarkImageLost(m->decoder);
  } else {
    Movie_MarkImageLost_PF(m);
  }
  return 0;
}

}  // namespace ZeRad
