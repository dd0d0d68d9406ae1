// Small helpers the picture files share: anchor offsets, the map's scroll in pixels and the
// checks of the debug watch.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

// The offset of an anchor point inside a w x h cell (integer halves).
inline std::pair<int32_t, int32_t> AnchorOffset(int anchor, int32_t w, int32_t h) {
  switch (anchor) {
    case 1: return {w / 2, h / 2};
    case 2: return {0, h};
    case 3: return {w, 0};
    case 4: return {w, h};
    case 5: return {w / 2, 0};
    case 6: return {w / 2, h};
    default: return {0, 0};
  }
}

// The anchor's fractions of the scaled box.
inline std::pair<double, double> AnchorFractions(int anchor) {
  switch (anchor) {
    case 1: return {0.5, 0.5};
    case 2: return {0, 1};
    case 3: return {1, 0};
    case 4: return {1, 1};
    case 5: return {0.5, 0};
    case 6: return {0.5, 1};
    default: return {0, 0};
  }
}

// The map the pictures stand over, as the map hands it (game_picture_list.h).
struct PictureMapView CurrentPictureMap();

// Plays the graph's movie once from where it stands; true when the graph carries a movie. The
// library's play call answers 0 for a graph without a movie as for a movie it played (-1 only
// for no graph), so a still picture is told apart by its movie not playing after the call.
bool PlayGraphMovieIfAny(int graph);

// The map's display scroll in whole pixels (it is kept in quarter pixels).
int32_t MapScrollPixelsX();
int32_t MapScrollPixelsY();

// Whether delayed commands carry the picture-watch line.
bool PictureWatchActive();

// A double held inside the int range before it is truncated into an int.
inline int32_t TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
