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

// Where a software present put the frame: the output window's client area and the rectangle of
// it that shows the whole screen (1:1 when its size equals the screen's, else stretched).
struct GRAPHICS_PRESENT_PLACEMENT {
  RECT dest;
  int32_t clientWidth, clientHeight;
  int32_t blackFill;  // the whole display (0, 0 to blackWidth x blackHeight) was painted black first
  int32_t blackWidth, blackHeight;
  int32_t linear;  // 1: a frame of another size is scaled smoothly, 0: with sharp pixels
};

// One frame handed to the output: the software screen's rows as they are, and where they go.
struct GRAPHICS_PRESENT_FRAME {
  const uint8_t* pixels;
  int32_t width, height;
  int32_t pitch;
  const COLORFORMAT* format;
  GRAPHICS_PRESENT_PLACEMENT placement;
};

// The window stand-in installs its sink (null returns to the headless frame buffer). The sink
// copies the frame out before it returns.
using GraphicsPresentSink = int (*)(const GRAPHICS_PRESENT_FRAME* frame);
int Graphics_SetPresentSink(GraphicsPresentSink sink);

// The last frame presented headless, as 0x00RRGGBB pixels row by row; false when none yet.
bool Graphics_GetHeadlessFrame(std::vector<uint32_t>* pixels, int* width, int* height);
// Number of presents since graphics start-up.
uint64_t Graphics_GetPresentCount();

// What the last software present did: kind 0 nothing shown (no screen images), 1 the frame was
// placed into the output window (placement), 2 it went to the layered window.
struct GRAPHICS_PRESENT_RECORD {
  int32_t kind;
  GRAPHICS_PRESENT_PLACEMENT placement;
  uint64_t blackFills;  // black fills since graphics start-up
};
const GRAPHICS_PRESENT_RECORD* Graphics_GetLastPresentRecord();

// Whether a hardware back end's flip goes to the layered window (either layered switch on, and
// the window did not refuse the last update; the software renderer asks for both), and the
// present into it: the back screen's
// image goes into the layered window (the caller has waited for the vertical blank unless that
// wait is off); -1 when the screen cannot be locked, 1 when the window does not take the
// update, so that the caller presents the frame as for a plain window.
bool Graphics_Screen_LayeredWindowMode();
int Graphics_Screen_PresentLayered();

// The black-fill countdown: a successful display-mode change sets it to 10, and each software
// present in full-screen mode while it is above 0 first paints the whole display black.
extern int Graphics_Software_BlackFillCountdown;

// The draw counter of the back ends: draws in the current frame, and the count of the frame the
// last present finished.

// The output size of a software present: the screen (mode) size, scaled by the window scale
// in a window, the screen size in full screen at a resolution mode other than 0.
int Graphics_Software_GetOutputSize(int* width, int* height);
// Where the whole screen goes in the output window (the software present and the hardware
// flip share it); may start a full-screen black fill.
GRAPHICS_PRESENT_PLACEMENT Graphics_Screen_PlaceFrame();

// While the software renderer draws to the front screen, a window timer (id 0x7FFF, 32 ms)
// presents the front screen; DrawTargetChanged starts it when the target becomes -4.
inline constexpr UINT_PTR kFrontScreenTimerId = 0x7FFF;
inline constexpr UINT kFrontScreenTimerPeriodMs = 32;
void Graphics_Software_FrontScreenTimer(HWND window, UINT message, UINT_PTR id, DWORD time);
int Graphics_Software_DrawTargetChanged();

// The on-screen log's overlay as the present draws it; tests replace it to watch the present's
// state around the draw (null arguments put the library's own back).
int Graphics_SetScreenLogOverlay(int (*hasLines)(), int (*draw)());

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
// The same two with a path in the narrow character code; -1 when it cannot be converted.
int SaveDrawTargetRectNarrow(int x1, int y1, int x2, int y2, const char* path, int type,
                             int quality, int option, int compressionLevel);
int SaveGraphRectNarrow(int graph, int x1, int y1, int x2, int y2, const char* path, int type,
                        int quality, int option, int compressionLevel);
// A JPEG of a rectangle of the draw target, and a PNG of a rectangle of a graph.
int SaveDrawTargetAsJpeg(int x1, int y1, int x2, int y2, const char* path, int quality,
                         int option);
int SaveGraphAsPng(int graph, int x1, int y1, int x2, int y2, const char* path,
                   int compressionLevel);
const COLORFORMAT* Graphics_GetStandardColorFormat(int kind);

// The picture a window shows, kept through a restart of graphics (a change of the window mode
// or of the screen mode ends and starts graphics again). The restart clears the screen: its own
// first presents, the new device's, and the caller's presents until it has drawn again showed
// a cleared screen, for seconds where the start is slow, instead of the last frame; and the
// window, re-styled and sized before the restart, showed a part of its old picture meanwhile.
// Before graphics ends for a restart, on a window that shows on a display: puts the back screen
// into the window as a still picture at the place and size the window has now (the back end's
// present may still be made for the window as it was), and keeps it there: from then on a
// present of a screen that nothing has been drawn on (one colour all over) is left out, until a
// present shows a drawn screen or kKeptPresentsAtMost presents have been left out.
void Graphics_Screen_KeepShownPicture();
// Whether the shown picture is being kept: a present of a cleared screen is left out.
bool Graphics_Screen_KeepsShownPicture();
// Ends the keeping at once (a restart that left graphics stopped).
void Graphics_Screen_EndKeepingShownPicture();
// Whether the present about to be made is to be left out: the shown picture is kept and the
// back screen is one colour all over. Counts the presents left out; the keeping ends at the
// first drawn screen, or after kKeptPresentsAtMost: a game that means to show one colour shows it
// then.
bool Graphics_Screen_LeaveOutBlankPresent();

inline constexpr int kKeptPresentsAtMost = 60;

}  // namespace ZeRad
