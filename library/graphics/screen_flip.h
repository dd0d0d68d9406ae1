// Screen flip and capture: the present routine that makes the drawn frame visible (the software
// screen goes to the window's present sink, or to a headless frame buffer when no window took
// it), the present timing, and read access to the draw target or a graph as a BASEIMAGE with the
// pixel reads, copies and the save calls built on it.
#pragma once

#include <cstdint>
#include <vector>

#include "library/image/base_image.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

// One frame handed to the output: the software screen's rows as they are.
struct GRAPHICS_PRESENT_FRAME {
  const uint8_t* pixels;
  int32_t width, height;
  int32_t pitch;
  const COLORFORMAT* format;
  int32_t emulation320x240;  // the output should show the frame doubled to 640 x 480
};

// The window stand-in installs its sink (null returns to the headless frame buffer). The sink
// copies the frame out before it returns.
using GraphicsPresentSink = int (*)(const GRAPHICS_PRESENT_FRAME* frame);
int Graphics_SetPresentSink(GraphicsPresentSink sink);

// The last frame presented headless, as 0x00RRGGBB pixels row by row; false when none yet.
bool Graphics_GetHeadlessFrame(std::vector<uint32_t>* pixels, int* width, int* height);
// Number of presents since graphics start-up.
uint64_t Graphics_GetPresentCount();

int FlipScreen();
int Graphics_Screen_FlipWithSubBackBuffer();
int Graphics_Screen_Present();
int Graphics_Software_Present();

int Graphics_Screen_LockToBaseImage(const RECT* rect, BASEIMAGE* image, int target, int surface,
                                    int mipLevel, int readFlag, int secondFlag);
int Graphics_Screen_UnlockBaseImage();
int GetDrawTargetImage(int x1, int y1, int x2, int y2, BASEIMAGE* dest);
int GetDrawTargetImageAt(int x1, int y1, int x2, int y2, BASEIMAGE* dest, int destX, int destY);
int CopyDrawTargetToGraph(int x1, int y1, int x2, int y2, int graph);
int ReadDrawTargetPixel(int x, int y);
int SaveDrawTargetRect(int x1, int y1, int x2, int y2, const char16_t* path, int type,
                       int quality, int option, int compressionLevel);
int SaveGraphRect(int graph, int x1, int y1, int x2, int y2, const char16_t* path, int type,
                  int quality, int option, int compressionLevel);
const COLORFORMAT* Graphics_GetStandardColorFormat(int kind);

}  // namespace ZeRad
