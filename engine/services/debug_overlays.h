// The test-play overlays drawn over the game screen: the debug-data overlay that the
// window-title update draws while F8 is held (counts, running parallel common events, the chain
// of running events, the loaded images, sounds and graphics, the picture numbers) and the
// variable overlay of F9 (every variable, string variable, system value and system string with
// its name, in pages the player steps through). The picture overlay of F7 is not built yet.
#pragma once

void DrawDebugDataOverlay();
// `fromStart` sets the horizontal shift back to 0 first (the F9 key passes true).
void ShowVariableOverlay(bool fromStart);
// A page bar over rows first..last of total along the screen's bottom edge.
void DrawScrollBar(int first, int last, int total);

// Headless, the overlays do not wait for the player between pages unless a test asks them to.
extern bool g_OverlayWaitsHeadless;
// Pages the variable overlay showed since start (tests count them).
extern int g_VariableOverlayPages;
