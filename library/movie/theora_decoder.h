// The Ogg Theora decoder behind a Movie handle. Opening indexes the whole stream once (every
// page's offset, every packet's key-frame flag, and for every frame time the packet that shows
// it); a decode thread then keeps a small stock of decoded frames around the one the main thread
// wants, and the main thread, when it draws, converts the wanted frame to RGB or, for a back end
// with pixel shaders, puts its planes into a Y graph and a UV graph that a shader turns into RGB.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstdint>

#include "library/core/threads.h"
#include "library/files/stream_funcs.h"
#include "library/image/base_image.h"

namespace ZeRad {

struct THEORA_PAGE {
  uint32_t offset;       // file offset of the page's first byte
  uint32_t firstPacket;  // number of the first packet that completes in the page
  uint32_t reserved;
  uint32_t packetCount;  // packets that complete in the page
};

// One decoded picture: the luma plane and the chroma plane with U and V interleaved (U first).
struct THEORA_FRAME_STOCK {
  int32_t valid;
  int32_t packet;
  uint8_t* y;
  uint8_t* uv;
  int32_t yWidth, yHeight, yPitch;
  int32_t uvWidth, uvHeight, uvPitch;
};

struct THEORA_INFO {
  double frameRate;
  int32_t totalFrames;
  int32_t width;   // the picture size, not the coded size
  int32_t height;
};

// Decode-thread states.
enum : int32_t {
  kTheoraIdle = 0,
  kTheoraDecoding = 1,
  kTheoraSeeking = 2,
  kTheoraEnded = 3,
  kTheoraPaused = 4,
};

struct THEORA_DECODER {
  TRACKED_LOCK lock;
  // Shared between the main thread and the decode thread, under the lock.
  int32_t state;
  int32_t pauseRequest, endRequest, seekRequest, started;
  int32_t seekTarget;  // packet
  int32_t endOfFile;
  int32_t idleStamp;
  SYSTHREAD thread;
  int32_t threadMade;
  STREAM_FUNCS funcs;
  STREAM_VALUE stream;
  // Touched only by the decode thread once the open has finished.
  ogg_sync_state sync;
  ogg_page page;
  ogg_stream_state oggStream;
  int32_t oggStreamMade;
  ogg_packet packet;
  th_info info;
  th_comment comment;
  th_setup_info* setup;
  th_dec_ctx* context;
  int32_t serial;
  // The index.
  THEORA_PAGE* pages;
  int32_t pageCount, pageCapacity;
  int32_t* timeTable;  // packet of each frame time
  int32_t timeCapacity;
  uint8_t* keyFrames;  // one byte per packet
  int32_t keyCapacity;
  uint64_t totalPackets;
  int32_t frameCount;
  int32_t currentFrame;  // the frame the main thread shows (-1 before the first)
  int32_t wantedPacket;  // -1 before the first
  int32_t decoderPosition;  // packet whose picture the decoder holds (-1 none)
  int32_t headerCount;
  double frameRate;
  THEORA_FRAME_STOCK* stock;
  int32_t stockSize;
  BASEIMAGE rgb;  // X8R8G8B8, the picture size
  int32_t rgbReady;
  int32_t noSurface, noYuvGraphs;
  int32_t surfaceExists, surfaceLost, surfaceFormat, surfaceReady;
  int32_t yGraph, uvGraph;  // -1 none; set to -1 by the handle manager when deleted
  int32_t yuvGraphsReady;
  // The picture's planes as the two graphs take them (X8R8G8B8: Y in every colour byte; U in
  // blue, V in green), widened from video range to the full range the shader conversion expects.
  BASEIMAGE yPlane, uvPlane;
  void** surfaceSlot;
  void* surface;
};

// Null when the stream is not Ogg, holds no Theora stream with three valid headers, has no
// frames or a frame rate of 0, or memory runs out. The stream is read from its current position
// and then used from offset 0.
THEORA_DECODER* Theora_Open(const STREAM_FUNCS* funcs, STREAM_VALUE stream, int stockSize,
                            int noSurface, int noYuvGraphs, int async);
void Theora_Close(THEORA_DECODER* decoder);
int Theora_GetInfo(THEORA_DECODER* decoder, THEORA_INFO* info);
int Theora_GetCurrentFrame(THEORA_DECODER* decoder);
int Theora_AdvanceFrames(THEORA_DECODER* decoder, int count);
int Theora_SetFrame(THEORA_DECODER* decoder, int frame);
int Theora_SeekToTime(THEORA_DECODER* decoder, uint64_t microseconds);
// 1 when it produced something, 0 when nothing was needed or no frame could be had. The Y and UV
// graphs are made only with the no-YUV-graphs setting 0, a back end of shader model 2 or above
// and a picture that starts on a chroma sample; otherwise they stay -1.
int Theora_SetupImage(THEORA_DECODER* decoder, int wantRgb, int wantYuvGraphs, int wantSurface,
                      int async);
const BASEIMAGE* Theora_GetImage(THEORA_DECODER* decoder);
int Theora_GetYGraph(THEORA_DECODER* decoder);
int Theora_GetUVGraph(THEORA_DECODER* decoder);
void* Theora_GetYuvSurface(THEORA_DECODER* decoder);
// The device let its textures go: the surface and the Y and UV graphs must be filled again.
int Theora_MarkImageLost(THEORA_DECODER* decoder);

// The Y and UV graphs belong to the graphics, which stand above the movies: the library's
// start-up fills this table. While it is empty no plane graphs are made and frames go out as
// RGB only.
struct THEORA_GRAPH_OPERATIONS {
  int (*shaderModel)();                          // plane graphs need 200 or more
  int (*makePlaneGraph)(int width, int height);  // a plain 32-bit graph, or -1
  // The area of the plane image into the graph at its top-left corner; 0 when done.
  int (*fillPlaneGraph)(int graph, const BASEIMAGE* plane, const RECT* area);
};

void Theora_SetGraphOperations(const THEORA_GRAPH_OPERATIONS& operations);

// Whether pictures can go to a Y graph and a UV graph for the pixel shader's conversion: the
// table above is filled and the back end has pixel shaders 2.0 or later.
bool Movie_PlaneGraphsPossible();
// The back end's shader model when plane graphs are possible, else 0.
int Movie_PlaneShaderModel();
// Puts the width x height picture at (x0, y0) of a luma plane and its interleaved chroma plane
// (the chroma plane's size gives the subsampling) into the Y and UV graphs, made when missing
// with their delete notifications on the two fields, through the two staging images (X8R8G8B8:
// Y in every colour byte; U in blue, V in green), widened from video range to the full range
// the shader conversion expects. Images and graphs of another size are made again. False when
// plane graphs are not possible, the picture does not start on a chroma sample or has no chroma,
// or a graph cannot be made or filled.
bool Movie_FillPlaneGraphs(const THEORA_FRAME_STOCK* planes, int x0, int y0, int width, int height, int32_t* yGraph,
                           int32_t* uvGraph, BASEIMAGE* yImage, BASEIMAGE* uvImage);

// The picture conversion: luma and interleaved chroma planes to X8R8G8B8 (B, G, R, 255 in
// memory), width x height pixels taken from (x0, y0) of the luma plane; the chroma plane's
// size gives the subsampling.
void Theora_ConvertToRgb(const THEORA_FRAME_STOCK* frame, int x0, int y0, int width, int height,
                         uint8_t* out, int outPitch);

}  // namespace ZeRad
