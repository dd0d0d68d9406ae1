// Stand-in until graph movies land: a file that no image loader takes would be opened as a
// movie and played into the graph. Without the movie layer every such file is refused, so the
// load fails cleanly with the same log line a movie that cannot be opened gives.
#include "library/core/log.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graph_movie_stub.h"

namespace ZeRad {

// Stand-in until graph movies land.
void InitMovieOpenParam(MOVIE_OPEN_PARAM* p) { *p = MOVIE_OPEN_PARAM{}; }

// Stand-in until graph movies land.
int Graphics_Image_SetupMovieGraph(GRAPHLOAD_REQUEST*, int, const char16_t* path, const void*,
                                   uint32_t, int, int, int) {
  AppendLogFormatUtf16(u"Image File Load Error : %s ", path != nullptr ? path : u"");
  return -1;
}

}  // namespace ZeRad
