// The layered window: at each screen flip, while a layered switch is on, the screen image is
// turned into a 32-bit top-down DIB whose pixels of the transparent colour are see-through
// and pushed to the window. The per-pixel conversion is a pure function so that it can be
// checked apart from any window.
#pragma once

#include <cstdint>

#include "library/image/base_image.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

// How the converted pixels are to be presented.
inline constexpr int LAYERED_PRESENT_COLORKEY = 1;  // X8R8G8B8, the key colour is see-through
inline constexpr int LAYERED_PRESENT_ALPHA = 2;     // A8R8G8B8 with per-pixel alpha

struct LAYERED_CONVERT_PARAMS {
  std::uint32_t transColor;  // 0xRRGGBB
  int alphaFlag;             // the image carries per-pixel alpha
  int premultiplied;         // its colours are already multiplied by alpha
  int keyApplies;            // with alphaFlag: the transparent colour is see-through too
  int beforeVista;           // the system has no per-pixel alpha for colour-keyed images
};

// Converts the whole image into the destination (image width x height pixels of 32 bits at
// dstPitch bytes per row). Returns the present mode, or -1 when the image's layout cannot be
// converted.
int LayeredWindow_ConvertPixels(const BASEIMAGE& image, void* dst, int dstPitch, const LAYERED_CONVERT_PARAMS& params);

// Pushes the screen image (or the rectangle of it, or the source device context) to the
// layered main window. 0, or -1 when the source cannot be read or the DIB cannot be made; a
// window that does not take the update is told by LayeredWindow_IsRefused.
int UpdateLayeredWindowFromScreen(const BASEIMAGE* image, const RECT* rect, HDC sourceDc, int alpha,
                                  int premultiplied);

// The DIB the last update filled (null before the first), its image size and the height of
// the caption strip above the image; its pixels are 32-bit, top-down, width x (height + strip).
const std::uint32_t* LayeredWindow_GetDib(int* width, int* height, int* strip);
// Whether the output window refused the last update (it is not layered, or cannot be shown
// so): the flips then present it as a plain window.
bool LayeredWindow_IsRefused();
// Lets the next flip try the layered update again (the window's style was set anew).
void LayeredWindow_ForgetRefusal();
// Releases the DIB and forgets a refusal (the window end).
int LayeredWindow_Release();

}  // namespace ZeRad
