// Movie handles: a movie always plays into a graph. The graph loader opens the file or file
// image as a Movie handle, and every draw of the graph first moves the movie to the time of the
// clock (UpdateMovieFrame), which hands each new frame to the graph's frame callback. Ogg Theora
// decodes through the library's own decoder (theora_decoder.h); anything else goes to the
// platform players (movie_platform.cpp): a source reader, then a filter graph.
#pragma once

#include <cstdint>

#include "library/core/handle_manager.h"
#include "library/files/stream_funcs.h"
#include "library/image/base_image.h"
#include "platform/media/dshow.h"
#include "platform/media/mfplat.h"

namespace ZeRad {

struct THEORA_DECODER;
class D_CMovieRender;

// The movie module's three open settings, captured with a graph load.
struct MOVIE_OPEN_PARAM {
  int32_t rightHalfAlpha;  // the right half of each frame carries the alpha of the left half
  int32_t useAlpha;        // a 32-bit platform movie keeps its alpha channel
  int32_t noYuvGraphs;     // no Y/UV graphs for shader conversion: frames are always RGB
};

struct MOVIE_HANDLE_DATA;
using MOVIE_FRAME_CALLBACK = int (*)(MOVIE_HANDLE_DATA* movie, void* userData);

// The platform players' part of the record. The frame-by-frame player (a source reader) keeps
// its own clock and planes here; the self-running player (a filter graph) keeps its interfaces
// and its renderer, whose buffers hold the frames.
struct MOVIE_PLATFORM_PART {
  IMFSourceReader* sourceReader;  // the frame-by-frame player, null without one
  IMFMediaType* nativeType;       // the first video stream's type as stored
  IMFMediaType* outputType;       // the three-plane 4:2:0 type asked for
  int32_t frameWidth, frameHeight;
  uint32_t rateNumerator, rateDenominator;
  uint32_t aspectNumerator, aspectDenominator;
  int64_t duration;       // 100-nanosecond units
  int64_t lastSampleTime;  // time stamp of the last sample read (-1 none)
  int32_t lastFrameRead;   // frame number of the last sample read (-1 none)
  int32_t targetFrame;
  uint64_t clockStamp;  // microseconds
  uint64_t playTime;    // microseconds
  double playSpeed;
  uint8_t* rgbBuffer;  // X8R8G8B8, the frame image's pixels
  int32_t rgbPitch;
  uint8_t* yPlane;
  int32_t yPitch;
  uint8_t* uvPlane;  // U,V byte pairs
  int32_t uvPitch, uvWidth, uvHeight;
  int32_t rgbReady;
  int32_t yuvGraphsReady;
  int32_t sound;  // the sound track, 0 or -1 none
  int32_t soundFrequency;
  int64_t soundLength;
  IGraphBuilder* graphBuilder;  // the self-running player, null without one
  IMediaControl* mediaControl;
  IMediaSeeking* mediaSeeking;
  IBasicAudio* basicAudio;
  D_CMovieRender* renderer;
  int64_t stopPosition;  // 100-nanosecond units
  int64_t frameTime;   // 100-nanosecond units
  int32_t totalFrames;
  int32_t temporaryFile;
  char16_t path[1536];
};

struct MOVIE_HANDLE_DATA {
  HANDLEHEAD head;
  int32_t ownerGraph;
  int32_t playType;  // 1 once, 3 loop (bit 1: loop)
  int32_t theora;    // 1: decodes through decoder below; 0: platform path
  THEORA_DECODER* decoder;
  uint64_t clockStamp;  // microseconds of the last clock reading
  uint64_t playTime;    // microseconds of movie time
  int32_t totalTimeMs;
  int32_t totalFrames;
  const STREAM_FUNCS* streamFuncs;
  STREAM_VALUE stream;
  int32_t streamKind;  // 0 file, 1 memory image
  double frameRate;
  int32_t soundLonger;  // the sound track outlasts the pictures
  int32_t graphPrimed;  // the graph's frame copy has run once
  int32_t sound;        // -1 none
  int32_t soundFrequency;
  int64_t soundLengthMs;
  double playSpeed;
  uint64_t lastFrameChange;
  int32_t width, height;
  MOVIE_OPEN_PARAM param;
  int32_t playing;  // meant to play (what Movie_GetState reports)
  int32_t stopped;  // the clock does not run
  int32_t callbackRan;
  BASEIMAGE frameImage;  // the platform path's current frame
  int32_t imageNotOwned;
  int32_t newFrame;
  const BASEIMAGE* currentImage;  // what the frame callback reads
  // The platform players' planes for the pixel shader's conversion (-1 none; set to -1 by the
  // handle manager when deleted), and the images they are filled through.
  int32_t yGraph, uvGraph;
  BASEIMAGE yImage, uvImage;
  MOVIE_FRAME_CALLBACK callback;
  void* callbackData;
  MOVIE_PLATFORM_PART platform;
};

// Module start and end (library start-up and end).
int Movie_Initialize();
int Movie_Terminate();

void InitMovieOpenParam(MOVIE_OPEN_PARAM* param);

// Opens a file (path, archive-aware) or a file image for a graph; the width and height of the
// frames go to the out pointers. -1 when neither the decoder nor the platform can open it.
int Movie_Open(int ownerGraph, const MOVIE_OPEN_PARAM* param, const char16_t* path,
               const void* image, uint32_t imageSize, int* width, int* height, int reserved,
               int noSound, int async);
MOVIE_HANDLE_DATA* Movie_GetRecord(int handle);

int Movie_Play(int handle, int playType, int resumeOnly);
int Movie_Pause(int handle, int keepState);
int Movie_Seek(int handle, int milliseconds);
int Movie_Tell(int handle);
int Movie_GetState(int handle);
int Movie_GetTotalFrames(int handle);
int64_t Movie_GetFrameTime(int handle);
int Movie_SetVolume(int volume, int handle);
int Movie_SetPlaySpeed(int handle, double rate);
int Movie_SetFrameCallback(int handle, MOVIE_FRAME_CALLBACK callback, void* userData);
int UpdateMovieFrame(int handle, int unused);
int Movie_PauseAll();
int Movie_ResumeAll();
int Movie_MarkImageLost(int handle);
// Runs the movie's frame callback, when it has one, for the frame it now shows.
void Movie_CallFrameCallback(MOVIE_HANDLE_DATA* m);

// The microsecond clock movies run on; null restores the library clock. Lets a caller drive
// playback with a clock of its own (tests, frame-exact capture).
void Movie_SetTimeSource(uint64_t (*now)());
// The movie clock's reading now, in microseconds.
uint64_t Movie_Now();

// ---- the platform players (movie_platform.cpp) ----
int Movie_Open_PF(MOVIE_HANDLE_DATA* movie, const MOVIE_OPEN_PARAM* param, const char16_t* path,
                  int* width, int* height, int reserved, int noSound, int async);
int Movie_Play_PF(MOVIE_HANDLE_DATA* movie, int playType, int resumeOnly);
int Movie_Pause_PF(MOVIE_HANDLE_DATA* movie, int keepState);
int Movie_Seek_PF(MOVIE_HANDLE_DATA* movie, int milliseconds);
int Movie_Tell_PF(MOVIE_HANDLE_DATA* movie);
int Movie_SetVolume_PF(MOVIE_HANDLE_DATA* movie, int volume);
int Movie_SetPlaySpeed_PF(MOVIE_HANDLE_DATA* movie, double rate);
int Movie_GetState_PF(MOVIE_HANDLE_DATA* movie);
int Movie_GetTotalFrames_PF(MOVIE_HANDLE_DATA* movie);
int64_t Movie_GetFrameTime_PF(MOVIE_HANDLE_DATA* movie);
int Movie_Update_PF(MOVIE_HANDLE_DATA* movie);
int Movie_Release_PF(MOVIE_HANDLE_DATA* movie);
// For a graph's frame copy: puts the platform player's current picture where the copy takes it.
// With planes asked for, into the Y and UV graphs: true when they hold it. Otherwise, or when
// they cannot, the current frame image holds it (converted on the processor now when it was not
// yet): false.
bool Movie_PreparePicture_PF(MOVIE_HANDLE_DATA* movie, bool planes);
// The device let its textures go: the Y and UV graphs are filled again with the next picture.
void Movie_MarkImageLost_PF(MOVIE_HANDLE_DATA* movie);
int Movie_Terminate_PF();

}  // namespace ZeRad
