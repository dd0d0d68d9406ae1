// The mask layer: one 8-bit bitmap that decides where drawing lands (mask byte 0: the pixel
// receives drawing; any other value: it keeps what was there), Mask handles holding mask images
// to stamp into the layer, and the bracket every draw call puts around its work. In software
// mode drawing goes into a work image that starts as a copy of the target; the outermost bracket
// end copies the unmasked pixels back.
#pragma once

#include <cstdint>

#include "library/core/handle_manager.h"
#include "library/image/base_image.h"
#include "library/soft/memimg.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

inline constexpr int kMaskHandleMax = 32768;

struct MASK_STATE {
  int systemUp;
  int width, height;
  uint8_t* bitmap;
  int pitch;
  int created;
  int enabled;
  int active;
  int nesting;
  int pending;
  int workMade;
  MEMIMG work;
  // A graph whose channel decides the mask instead of the bitmap (0 = none): its channel value
  // (0 alpha, 1 red, 2 green, 3 blue) weighs the drawn pixel against the target's, 0 taking the
  // drawn one whole and 255 keeping the target.
  int graph;
  int channel;
  // Lets drawing land where the mask would hold it back and the other way round.
  int reverse;
};
extern MASK_STATE MaskState;

struct MASKINFO {
  HANDLEHEAD head;
  uint8_t* bitmap;
  int32_t pitch;
  int32_t width, height;
  int32_t bitmapValid;
};

int Mask_Initialize();
int Mask_Terminate();
int CreateMaskLayer();
int DeleteMaskLayer();
int SetMaskEnabled(int flag);
int GetMaskEnabled();
int Mask_IsEnabled();
int Mask_IsActive();
int FillMaskLayer(int flag);
// Makes a graph's channel the mask of the layer's draws (graph 0 or -1: back to the bitmap).
// The graph lies over the draw target from its top-left corner; beyond its right and bottom
// edges the mask value is that of its nearest edge pixel.
int SetMaskGraph(int graph, int channel);
int SetMaskReverse(int flag);
// The mask graph, forgotten once it is no longer a valid graph (0 then); the masked draws' ends
// ask for it.
int Mask_CurrentGraph();
int StampMask(int x, int y, int mask, int mode);
int LoadMaskFile(const char* path);
// Loads a mask image file; with asyncFlag the load runs as a job and the handle comes at once.
int Mask_LoadFromFile(const char16_t* path, int asyncFlag = 0);
// A Mask handle from an image: each pixel's blue channel becomes its mask byte.
int Mask_CreateFromBaseImage(const BASEIMAGE* image);
int GetMaskSize(int* width, int* height, int mask);
int DeleteAllMasks();
int Mask_BeginDraw(RECT box);
int Mask_EndDraw(RECT box);
// Closes a bracket a back end keeps open across draws, as clip changes and the flip do.
int Mask_CloseBracket();
int Mask_CreateLayerStorage(int create, int width, int height);
int Mask_RecreateLayer();
int Mask_ReleaseSurfaces();
// Points the software renderer at the work image while the layer is active, else at the target.
void Mask_ApplySoftTarget();

}  // namespace ZeRad
