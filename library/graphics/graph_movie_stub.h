// The movie settings a graph load carries and the call that would open a movie for a graph.
// Stand-in until graph movies land: the movie module owns these settings; until it exists they
// are all 0 and no file is opened as a movie.
#pragma once

#include <cstdint>

namespace ZeRad {

// The movie module's three open settings, captured with a load request.
struct MOVIE_OPEN_PARAM {
  int32_t setting[3];
};

// Stand-in until graph movies land: copies the movie module's open settings (all 0 here).
void InitMovieOpenParam(MOVIE_OPEN_PARAM* p);

}  // namespace ZeRad
