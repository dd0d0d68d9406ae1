// Graph creation and loading: the create settings, the set-up of a graph's pixel store (one
// MEMIMG in software mode; texture pieces of device-accepted sizes in hardware mode), graphs
// from images, files and memory, divided graphs, moving image pixels in, filling and copying.
#pragma once

#include <cstdint>

#include "library/graphics/graph_handle.h"
#include "library/graphics/graph_reload.h"
#include "library/image/base_image.h"
#include "library/image/image_load.h"
#include "library/movie/movie.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

// Process-wide create settings.
struct GRAPHCREATE_SETTINGS {
  uint32_t TransColor;
  int32_t ColorBits;
  int32_t ChannelBits;
  int32_t AlphaTest;
  int32_t AlphaChannel;
  int32_t CubeMap;
  int32_t BlendImage;
  int32_t NotDeletable;
  int32_t PreferredHandle;
  int32_t NoAlphaFile;
  int32_t NoPaletteGraph;
  int32_t NoTransColor;
  // Handle values the pieces of a divided load ask for, in piece order; empty (no operation of
  // the library fills it).
  const int32_t* HandleList;
  int32_t HandleListCount;
};
extern GRAPHCREATE_SETTINGS GraphCreate;

struct GRAPHCREATE_PARAM {
  uint32_t transColor;
  int32_t colorBits;
  int32_t floatChannels;
  int32_t channelCount;
  int32_t channelBits;
  int32_t alphaTest;
  int32_t alphaChannel;
  int32_t cubeMap;
  int32_t blendImage;
  int32_t storageOption[3];
  int32_t drawable;
  int32_t drawableAlpha;
  int32_t drawableFloat;
  int32_t depthBuffer;
  int32_t drawableMipCount;
  int32_t drawableChannelCount;
  int32_t depthBits;
  int32_t multiSampleCount;
  int32_t multiSampleQuality;
  int32_t mipCount;
  int32_t maxTextureSize;
  int32_t unreadOption;
  int32_t noAlphaFile;
  int32_t noPaletteGraph;
  int32_t keep;
  int32_t notDeletable;
  int32_t preferredHandle;
  // The handle list of the settings when the request was made. It is read on the caller's
  // thread before any job is queued, and cleared then, so a job never sees it.
  const int32_t* handleList;
  int32_t handleListCount;
  int32_t oneTexture;
  int32_t noColorKey;
};

// What the device accepts for texture sizes (hardware back ends fill it at device set-up).
struct GRAPHICS_TEXTURE_CAPS {
  int32_t maxSize;
  int32_t powerOfTwoOnly;
  int32_t nonPowerOfTwoConditional;
  int32_t squareOnly;
};
extern GRAPHICS_TEXTURE_CAPS Graphics_TextureCaps;

// The settings of one load: image load settings, create settings and the load options.
struct GRAPHLOAD_PARAM {
  BASEIMAGE_LOAD_PARAMS image;
  MOVIE_OPEN_PARAM movie;
  GRAPHCREATE_PARAM create;
  int32_t noColorKey;
  int32_t transColorToAlpha;      // 0 in this system
  int32_t transColorFromTopLeft;  // 0 in this system
  int32_t noReloadInfo;           // 0 in this system
};

// One load request, built on the caller's stack and copied whole into an asynchronous job.
struct GRAPHLOAD_REQUEST {
  GRAPHLOAD_PARAM param;
  int32_t recreate;
  int32_t graph;
  int32_t baseGraph;
  const char16_t* path;
  const void* memImage;
  uint32_t memImageSize;
  const void* alphaMemImage;
  uint32_t alphaMemImageSize;
  const BASEIMAGE* colorImage;
  const BASEIMAGE* alphaImage;
  int32_t pieceCount, columns, rows;
  int32_t floatPosition;
  int32_t pieceWidth;
  float pieceWidthf;
  int32_t pieceHeight;
  float pieceHeightf;
  int32_t xStep;
  float xStepf;
  int32_t yStep;
  float yStepf;
  int32_t* handles;
  int32_t textureFlag;
  int32_t mirror;
  int32_t movieOption;
};

// The images of one load: owned ones are freed, given ones mirrored back when done.
struct GRAPHLOAD_IMAGES {
  BASEIMAGE colorStore;
  BASEIMAGE alphaStore;
  BASEIMAGE* color;
  BASEIMAGE* alpha;
  int32_t owned;
  int32_t mirrored;
};

int Graphics_Image_InitCreateParam(GRAPHCREATE_PARAM* p);
int Graphics_Image_InitPlainCreateParam(GRAPHCREATE_PARAM* p, int colorBits, int alpha,
                                        int alphaTest);
int Graphics_Image_InitDrawableCreateParam(GRAPHCREATE_PARAM* p, int colorBits, int alpha);
int Graphics_Image_InitLoadParam(GRAPHLOAD_PARAM* p);
// A cleared request for one graph with the given settings (null: the current ones).
void Graphics_Image_InitLoadRequest(GRAPHLOAD_REQUEST* r, const GRAPHLOAD_PARAM* p, int recreate,
                                    int graph, int textureFlag, int mirror);
int Graphics_Image_FillFormatDesc(GRAPHFORMAT_DESC* d, const GRAPHCREATE_PARAM* p, int hardware,
                                  int width, int height, int alpha, int paletteCapable,
                                  int paletteBits, int baseFormat, int mipCount);
// The most texture pieces a hardware source holds.
inline constexpr int kGraphMaxTexturePieces = 256;
// Writes the piece sizes along one side into sizes (room for kGraphMaxTexturePieces); returns
// their count, or -1 when the side needs more.
int Graphics_Image_SplitTextureSizes(int size, int cap, int blockFlag, int* sizes);
// The texture pieces of a hardware source of width x height, in source order; -1 when a
// drawable graph would need more than one, or the source more than kGraphMaxTexturePieces
// (logged).
int Graphics_Image_LayOutTexturePieces(const GRAPHCREATE_PARAM* p, int width, int height,
                                       int blockFlag, GRAPHTEXPIECE* pieces);
// A Graph handle for a new graph (the preferred handle of p when positive); inside a job it is
// marked as loading.
int Graphics_Image_AllocateGraph(const GRAPHCREATE_PARAM* p, int asyncContext);
// Inside a loading job (asyncContext 1) the back end's device work runs on the main thread.
int Graphics_Image_SetupGraph(const GRAPHCREATE_PARAM* p, int graph, int width, int height,
                              int alpha, int paletteCapable, int paletteBits, int baseFormat,
                              int mipCount, int asyncContext = 0);
int Graphics_Image_MakeGraphWithParam(const GRAPHCREATE_PARAM* p, int width, int height,
                                      int flag = 0, int paletteCapable = 0, int paletteBits = 0,
                                      int asyncFlag = 0, int asyncContext = 0);
int Graphics_Image_SetupGraphForImage(const GRAPHCREATE_PARAM* p, int graph,
                                      const BASEIMAGE* color, const BASEIMAGE* alpha,
                                      int asyncContext);
int Graphics_Image_SetupGraphFromBaseImage(const GRAPHLOAD_PARAM* p, int recreate, int graph,
                                           const BASEIMAGE* color, const BASEIMAGE* alpha,
                                           int textureFlag, int asyncContext);

// Loads: a request runs here synchronously, or as a job whose handles wait until it ends.
int Graphics_Image_LoadGraph(GRAPHLOAD_REQUEST* r, int asyncFlag, int asyncContext);
int Graphics_Image_LoadGraphCore(GRAPHLOAD_REQUEST* r, int asyncContext);
int Graphics_Image_LoadSourceImages(const GRAPHLOAD_REQUEST* r, GRAPHLOAD_IMAGES* images);
void Graphics_Image_FreeSourceImages(GRAPHLOAD_IMAGES* images);
int Graphics_Image_LoadDivGraph(GRAPHLOAD_REQUEST* r, int asyncFlag, int asyncContext);
int Graphics_Image_LoadDivGraphCore(GRAPHLOAD_REQUEST* r, int asyncContext);
int CreateDivGraphFromGraphImage(const GRAPHLOAD_PARAM* p, int recreate, int baseGraph,
                                 const BASEIMAGE* color, const BASEIMAGE* alpha, int count,
                                 int columns, int rows, int floatFlag, int pieceWidth,
                                 float pieceWidthf, int pieceHeight, float pieceHeightf,
                                 int xStep, float xStepf, int yStep, float yStepf, int* handles,
                                 int textureFlag, int mirror, int asyncContext);
// Opens a file or file image that no image loader took as a movie feeding the graph, and sets
// the graph up at the movie's frame size.
int Graphics_Image_SetupMovieGraph(GRAPHLOAD_REQUEST* r, int graph, const char16_t* path,
                                   const void* memImage, uint32_t memImageSize, int textureFlag,
                                   int movieOption, int asyncContext);

int CreateBlankGraph(int width, int height, int flag = 0);
int CreateDrawableGraph(int width, int height, int alphaFlag = 0);
int CreateGraphFromBaseImage(const BASEIMAGE* color, const BASEIMAGE* alpha, int textureFlag = 1,
                             int mirror = 0);
int Graphics_Image_CreateGraphFromOneImage(const BASEIMAGE* image);
int CreateGraphFromImageMem(const void* bytes, uint32_t size, const void* alphaBytes = nullptr,
                            uint32_t alphaSize = 0, int textureFlag = 1, int mirror = 0);
int CreateDivGraphFromImageMem(const void* bytes, uint32_t size, int count, int columns,
                               int rows, int pieceWidth, int pieceHeight, int* handles,
                               int textureFlag = 1, int mirror = 0,
                               const void* alphaBytes = nullptr, uint32_t alphaSize = 0);
int LoadDivGraphFile(const char16_t* path, int count, int columns, int rows, int pieceWidth,
                     int pieceHeight, int* handles, int mirror = 0);
int Graphics_Image_CreateGraphFromMemWithParam(const GRAPHLOAD_PARAM* p, int recreate,
                                               int graph, const void* bytes, uint32_t size,
                                               const void* alphaBytes, uint32_t alphaSize,
                                               int textureFlag, int mirror, int asyncFlag);
int Graphics_Image_CreateGraphFromBaseImageWithParam(const GRAPHLOAD_PARAM* p, int recreate,
                                                     int graph, const BASEIMAGE* color,
                                                     const BASEIMAGE* alpha, int textureFlag,
                                                     int mirror, int asyncFlag,
                                                     int asyncContext);
int Graphics_Image_CreateGraphFromBaseImageDirect(const BASEIMAGE* color, const BASEIMAGE* alpha,
                                                  int textureFlag, int asyncContext);

int Graphics_Image_TransferBaseImageToGraph(const RECT* srcRect, int x, int y, int graph,
                                            const BASEIMAGE* color, const BASEIMAGE* alpha,
                                            int blendFlag, int keyFlag, int wholeSource,
                                            int asyncContext = 0);
int Graphics_Image_TransferBaseImageAt(const BASEIMAGE* color, const BASEIMAGE* alpha,
                                       const RECT* srcRect, int x, int y, int graph, int keyFlag,
                                       int asyncContext);
int Graphics_Image_TransferBaseImageFromPos(const BASEIMAGE* color, const BASEIMAGE* alpha,
                                            int x, int y, int graph, int keyFlag,
                                            int asyncContext);
// Views of two device-independent bitmaps as images (the alpha view only when alphaBitmap is
// given), pointed at by color and alpha; -1 when a bitmap cannot be read.
int Graphics_Image_WrapBitmaps(const COLORFORMAT* format, HBITMAP colorBitmap,
                               HBITMAP alphaBitmap, BASEIMAGE* colorView, BASEIMAGE* alphaView,
                               const BASEIMAGE** color, const BASEIMAGE** alpha);
int TransferImageToGraph(const COLORFORMAT* bitmapFormat, HBITMAP colorBitmap,
                         HBITMAP alphaBitmap, int bitmapFlag, const BASEIMAGE* color,
                         const BASEIMAGE* alpha, int x, int y, int graph);
int TransferImageRectToGraph(const COLORFORMAT* bitmapFormat, HBITMAP colorBitmap,
                             HBITMAP alphaBitmap, int bitmapFlag, const BASEIMAGE* color,
                             const BASEIMAGE* alpha, const RECT* srcRect, int x, int y,
                             int graph);
int FillGraph(int graph, int r, int g, int b, int a);
// Draws an image at (x, y) through a temporary graph; transparent when the image has alpha.
int DrawBaseImageAt(int x, int y, const BASEIMAGE* image);
// Fills a freshly made graph with transparent black, without waiting for its load.
int Graphics_Image_FillNewGraph(int graph, int asyncContext);
int FillGraphRect(int graph, int x, int y, int width, int height, int r, int g, int b, int a);
int Graphics_Image_CopyRectBetweenGraphs(int source, int surface, int mipLevel, int x1, int y1,
                                         int x2, int y2, int destX, int destY, int dest);
int Graphics_WorkBuffer_Reserve(int index, uint32_t bytes);
// The block of a work buffer (null before its first reservation).
void* Graphics_WorkBuffer_Get(int index);
// Test setting: reservations above this many bytes fail (0: no limit).
void Graphics_WorkBuffer_SetLimitForTesting(uint32_t bytes);
void Graphics_WorkBuffer_FreeAll();

}  // namespace ZeRad
