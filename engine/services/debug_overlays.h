// The test-play overlays drawn over the game screen. Built so far: the debug-data overlay that
// the window-title update draws while F8 is held (counts, running parallel common events, the
// chain of running events, the loaded picture images and the picture numbers).
#pragma once

void DrawDebugDataOverlay();
