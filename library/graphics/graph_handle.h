// Graph handles: the records behind every Graph handle (GRAPHINFO), the shared pixel store they
// view (GRAPHSOURCE), sub-graphs, deletion, the queries the draw calls use and the library's
// internal graphs. In software mode a source holds one MEMIMG and each graph a view of it; the
// hardware texture pieces are kept in the records so that hardware back ends can plug in.
#pragma once

#include <cstdint>

#include "library/core/handle_manager.h"
#include "library/soft/memimg.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

inline constexpr int kGraphHandleMax = 262144;
inline constexpr int kGraphInlineDrawPieces = 4;

// The 19 one-byte fields that describe a graph's pixel store.
struct GRAPHFORMAT_DESC {
  uint8_t hardwareTexture;   // 0
  uint8_t cubeMap;           // 1
  uint8_t alphaChannel;      // 2
  uint8_t drawable;          // 3
  uint8_t software;          // 4
  uint8_t storageOption[3];  // 5, 6, 7
  uint8_t baseFormat;        // 8
  uint8_t mipCount;          // 9
  uint8_t alphaTest;         // 10
  uint8_t floatChannels;     // 11
  uint8_t colorBits;         // 12
  uint8_t channelCount;      // 13
  uint8_t channelBits;       // 14
  uint8_t blendImage;        // 15
  uint8_t paletteImage;      // 16
  uint8_t multiSampleCount;  // 17
  uint8_t multiSampleQuality;  // 18
};
static_assert(sizeof(GRAPHFORMAT_DESC) == 19);

struct GRAPHTEXPIECE {
  void* backendTexture;
  int32_t x, y;
  int32_t usedWidth, usedHeight;
  int32_t textureWidth, textureHeight;
};

struct GRAPHDRAWVERTEX {
  float x, y, u, v;
};

struct GRAPHDRAWPIECE {
  int32_t x, y;
  float xf, yf;
  int32_t textureX, textureY;
  float textureXf, textureYf;
  int32_t width, height;
  float widthf, heightf;
  GRAPHDRAWVERTEX vertices[4];  // top-left, top-right, bottom-left, bottom-right
  uint8_t onDiagonal[4];
  GRAPHTEXPIECE* texturePiece;
};

struct GRAPHRELOADINFO;  // where the graph came from (graph_reload.h)

struct GRAPHSOURCE {
  int32_t userCount;
  int32_t formatCode;  // software: 54 32-bit alpha, 53 32-bit, 52 16-bit alpha, 51 16-bit
  GRAPHFORMAT_DESC format;
  uint32_t transColor;
  int32_t width, height;
  int32_t depthBuffer;
  int32_t depthFormat;
  int32_t restoredMark;
  int32_t oneTexture;
  int32_t movie;
  int32_t mipCount;
  int32_t pieceCount;
  GRAPHTEXPIECE* pieces;  // hardware only
  MEMIMG image;           // software only
};

struct GRAPHINFO {
  HANDLEHEAD head;
  int* deletedFlag;
  GRAPHRELOADINFO* reload;
  int32_t loadX, loadY;
  float loadXf, loadYf;
  GRAPHSOURCE* source;
  int32_t useX, useY;
  float useXf, useYf;
  int32_t width, height;
  float widthf, heightf;
  uint32_t keep;
  uint32_t notDeletable;
  int32_t internal;
  MEMIMG soft;  // software mode: a view of the graph's rectangle in the source image
  int32_t drawPieceCount;
  GRAPHDRAWPIECE drawPieceStore[kGraphInlineDrawPieces];  // grows with the record

  // The record grows past its inline pieces, so they are reached through a pointer: an index into
  // the declared array beyond its size would leave the array's bounds.
  GRAPHDRAWPIECE* drawPieces() { return drawPieceStore; }
  const GRAPHDRAWPIECE* drawPieces() const { return drawPieceStore; }
};

// Screen codes of the draw target.
inline constexpr int kDrawTargetBackScreen = -2;
inline constexpr int kDrawTargetFrontScreen = -4;

// Lookup: null when the handle is not a valid graph. Without noWait, waits for a pending load.
GRAPHINFO* Graphics_Image_GetGraphInfo(int graph, int noWait = 0);
int Graphics_Image_IsValidGraph(int graph);

// Calls f with the source of every live graph, lowest handle first, each graph's asynchronous
// load finished first (the back ends' device-object release and re-creation).
void Graphics_Image_ForEachSource(void (*f)(GRAPHSOURCE* source));

int Graphics_Image_RegisterHandleType();
int Graphics_Image_UnregisterHandleType();
int Graphics_Image_DeleteGraphRecord(HANDLEHEAD* record);
void Graphics_Image_DumpGraphRecord(HANDLEHEAD* record);
int Graphics_Image_KeepOnDeleteAll(HANDLEHEAD* record);

int GetGraphDimensions(int graph, int* width, int* height);
int GetGraphTextureDimensions(int graph, int* width, int* height);
int GetGraphHandleCount();
int ReleaseHandle(int handle);
int ReleaseHandleTail(int handle);
int DeleteAllGraphs();
int SetCreateGraphDeletableFlag(int flag);
int GetCreateGraphDeletableFlag();
int SetGraphInternalFlag(int graph, int flag);
int SetGraphDeletedFlag(int graph, int* flag);
int Graphics_Image_DeleteInternalGraphs();

int CreateSubGraph(int x, int y, int width, int height, int sourceGraph);
// The same with an integer and a float value for each coordinate; both must lie inside.
int CreateSubGraphF(int x, float xf, int y, float yf, int width, float widthf, int height,
                    float heightf, int sourceGraph);
// noWait: the caller runs inside a load job that holds the source graph.
int Graphics_Image_SetupSubGraph(int sourceGraph, int* x, int* y, int* width, int* height,
                                 int noWait = 0);
int Graphics_Image_LinkSubGraph(int graph, int sourceGraph, int x, int y, int width, int height,
                                int noWait = 0);
int Graphics_Image_BuildDrawPieces(int graph);

int IsGraphMultiSampled(int graph);
int Graphics_Image_GetMipLevelSize(int width, int height, int level, int* outWidth,
                                   int* outHeight);
int Graphics_Image_CheckSoftBlendImage(const GRAPHINFO* graph);
int Graphics_Image_GetWhiteGraph();
int Graphics_Image_GetSsaoNoiseGraph();

// Intersects the rectangle at (x, y) of the given size, in graph coordinates, with a draw piece:
// texRect receives it in the piece's texture, imageRect relative to (x, y) moved by offset.
// With blockFlag every edge is rounded up to a multiple of 4. -1 when they do not overlap.
int Graphics_Image_ClipToSourceTexture(const GRAPHDRAWPIECE* piece, const POINT* offset,
                                       int width, int height, int x, int y, RECT* texRect,
                                       RECT* imageRect, int blockFlag);
// The same against a texture piece of the source, with (x, y) in source-image coordinates.
int Graphics_Image_ClipToDrawPiece(const GRAPHTEXPIECE* piece, const POINT* offset, int width,
                                   int height, int x, int y, RECT* texRect, RECT* imageRect,
                                   int blockFlag);

// Hands transfer(piece, texRect, imageRect) each texture piece that a transfer of width x height
// image pixels (from offset) to (x, y) covers: every piece of the source with wholeSource, the
// pieces behind the graph's draw pieces otherwise. Stops at the first piece that fails: -1.
template <class Transfer>
int Graphics_Image_ForEachTransferPiece(const GRAPHINFO* graph, const POINT* offset, int width, int height, int x,
                                        int y, int wholeSource, int blockFlag, Transfer transfer) {
  RECT texRect{}, imageRect{};
  if (wholeSource) {
    const GRAPHSOURCE* source = graph->source;
    for (int p = 0; p < source->pieceCount; ++p) {
      const GRAPHTEXPIECE* piece = &source->pieces[p];
      if (Graphics_Image_ClipToDrawPiece(piece, offset, width, height, x, y, &texRect, &imageRect, blockFlag) < 0)
        continue;
      if (transfer(piece, texRect, imageRect) < 0) return -1;
    }
    return 0;
  }
  for (int d = 0; d < graph->drawPieceCount; ++d) {
    const GRAPHDRAWPIECE* piece = &graph->drawPieces()[d];
    if (Graphics_Image_ClipToSourceTexture(piece, offset, width, height, x, y, &texRect, &imageRect, blockFlag) < 0)
      continue;
    if (transfer(piece->texturePiece, texRect, imageRect) < 0) return -1;
  }
  return 0;
}

}  // namespace ZeRad
