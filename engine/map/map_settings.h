// The map settings (System database type 0) as a map applies them when it is entered: its
// music and background sound, and its panorama.
#pragma once

// The map's music and background sound from the map settings.
void ApplyMapSettings();
// The panorama the map settings choose, handed to the screen state's panorama settings.
void ApplyMapPanorama();
// After a load into the live game: a panorama or fog slot holding the upkeep value 999 (what a
// writer that keeps upkeep values in these slots leaves after a change) holds no parallax
// divisor, and is given the one the layer's source names, or none.
void TakeLoadedParallaxDivisors();
