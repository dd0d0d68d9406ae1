// The test-play overlays drawn over the game screen: the debug-data overlay that the
// window-title update draws while F8 is held (counts, running parallel common events, the chain
// of running events, the loaded images, sounds and graphics, the picture numbers) and the
// variable overlay of F9 (every variable, string variable, system value and system string with
// its name, in pages the player steps through) and the picture overlay of F7 (every picture's
// place, size, source, opacity, angle, zoom, remaining frames and the events that last showed
// and moved it, with a small map of where it lies on the screen).
#pragma once

void DrawDebugDataOverlay();
// `fromStart` sets the horizontal shift back to 0 first (the F9 key passes true).
void ShowVariableOverlay(bool fromStart);
// Pages through the pictures until the player leaves; with Shift or the middle mouse button held
// only the pictures under the mouse cursor are listed. Test play only.
void ShowPictureInfoOverlay();
// One pass of the picture overlay's input: the confirm button or a click (forward), the down or
// up direction or the wheel, and leave (Ctrl, cancel or the right mouse button).
struct PictureOverlayKeys {
  bool forward, down, up, leave;
};
struct PictureOverlayMove {
  int page;
  bool redraw;
  bool leave;
  int storedPage;  // the page the next opening starts at, when leaving
};
// Forward or down shows the next page while pictures follow; forward on the last page leaves and
// starts over next time; up goes back a page; leave keeps the page for the next opening.
PictureOverlayMove StepPictureOverlay(int page, int count, int perPage, const PictureOverlayKeys& keys);
// A page bar over rows first..last of total along the screen's bottom edge.
void DrawScrollBar(int first, int last, int total);

// Where the overlays open next (the whole-state dump reads them): the variable overlay's
// horizontal shift and the picture overlay's page, both kept while the program runs.
int VariableOverlayShift();
int PictureOverlayPage();

// Headless, the overlays do not wait for the player between pages unless a test asks them to.
extern bool g_OverlayWaitsHeadless;
// Pages the variable overlay showed since start (tests count them).
extern int g_VariableOverlayPages;
// Pages the picture overlay drew since start (tests count them).
extern int g_PictureOverlayPages;
