// Graph creation and loading: the create settings, the set-up of a graph's pixel store (one
// MEMIMG in software mode; texture pieces of device-accepted sizes in hardware mode), graphs
// from images, files and memory, divided graphs, moving image pixels in, filling and copying.
#pragma once

#include <cstdint>

#include "library/graphics/graph_handle.h"
#include "library/image/base_image.h"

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

int Graphics_Image_InitCreateParam(GRAPHCREATE_PARAM* p);
int Graphics_Image_InitPlainCreateParam(GRAPHCREATE_PARAM* p, int colorBits, int alpha,
                                        int alphaTest);
int Graphics_Image_InitDrawableCreateParam(GRAPHCREATE_PARAM* p, int colorBits, int alpha);
int Graphics_Image_FillFormatDesc(GRAPHFORMAT_DESC* d, const GRAPHCREATE_PARAM* p, int hardware,
                                  int width, int height, int alpha, int paletteCapable,
                                  int paletteBits, int baseFormat, int mipCount);
// Writes the piece sizes along one side into sizes (room for 32); returns their count.
int Graphics_Image_SplitTextureSizes(int size, int cap, int blockFlag, int* sizes);
int Graphics_Image_SetupGraph(const GRAPHCREATE_PARAM* p, int graph, int width, int height,
                              int alpha, int paletteCapable, int paletteBits, int baseFormat,
                              int mipCount);
int Graphics_Image_MakeGraphWithParam(const GRAPHCREATE_PARAM* p, int width, int height);

int CreateBlankGraph(int width, int height, int flag = 0);
int CreateDrawableGraph(int width, int height, int alphaFlag = 0);
int CreateGraphFromBaseImage(const BASEIMAGE* color, const BASEIMAGE* alpha, int textureFlag = 1,
                             int mirror = 0);
int CreateGraphFromImageMem(const void* bytes, uint32_t size, const void* alphaBytes = nullptr,
                            uint32_t alphaSize = 0, int textureFlag = 1, int mirror = 0);
int CreateDivGraphFromImageMem(const void* bytes, uint32_t size, int count, int columns,
                               int rows, int pieceWidth, int pieceHeight, int* handles,
                               int textureFlag = 1, int mirror = 0,
                               const void* alphaBytes = nullptr, uint32_t alphaSize = 0);
int LoadGraphFile(const char16_t* path, int mirror = 0);
// Loads an image file as an 8-bit blend image (a transition rule, for instance).
int LoadBlendImageGraph(const char16_t* path);
int LoadDivGraphFile(const char16_t* path, int count, int columns, int rows, int pieceWidth,
                     int pieceHeight, int* handles, int mirror = 0);
int ReloadGraphFile(const char16_t* path, int graph, int mirror = 0);
int CreateDivGraphFromGraphImage(const GRAPHCREATE_PARAM* p, const BASEIMAGE* color,
                                 const BASEIMAGE* alpha, int count, int columns, int rows,
                                 int pieceWidth, int pieceHeight, int* handles, int mirror,
                                 const char16_t* path);

int Graphics_Image_TransferBaseImageToGraph(const RECT* srcRect, int x, int y, int graph,
                                            const BASEIMAGE* color, const BASEIMAGE* alpha,
                                            int blendFlag, int keyFlag, int wholeSource);
int FillGraph(int graph, int r, int g, int b, int a);
int FillGraphRect(int graph, int x, int y, int width, int height, int r, int g, int b, int a);
int Graphics_Image_CopyRectBetweenGraphs(int source, int surface, int mipLevel, int x1, int y1,
                                         int x2, int y2, int destX, int destY, int dest);
int Graphics_WorkBuffer_Reserve(int index, uint32_t bytes);
void Graphics_WorkBuffer_FreeAll();

}  // namespace ZeRad
