// The platform movie players for files that are not Ogg Theora: a frame-by-frame source reader
// tried first, then a self-running filter graph. Neither exists on this system: the reader's
// modules are not in the run-time function table and the filter-graph slot below is empty, so
// every such movie fails its open (logging only the step that failed) and the playback
// operations answer as for a movie without a player.
#include <cstring>

#include "library/core/log.h"
#include "library/core/winapi_table.h"
#include "library/movie/movie.h"

namespace ZeRad {

namespace {

// The frame-by-frame reader's start-up ran (shared with the sound converter on platforms that
// have one).
int g_readerStarted = 0;

// The filter-graph player's factory; empty here, so creating the graph fails.
void* (*g_createFilterGraph)() = nullptr;

// Copies a path into the record with "/" turned into "\", as the platform players expect.
void CopyPath(MOVIE_PLATFORM_PART* p, const char16_t* path) {
  size_t i = 0;
  for (; path[i] != 0 && i + 1 < sizeof p->path / sizeof p->path[0]; ++i) p->path[i] = path[i] == u'/' ? u'\\' : path[i];
  p->path[i] = 0;
}

int Movie_MF_Open(MOVIE_HANDLE_DATA* m, const char16_t* path) {
  std::memset(&m->frameImage, 0, sizeof m->frameImage);
  if (WinApiTable.Loaded.load() == 0 || WinApiTable.Module_Mfplat == nullptr ||
      WinApiTable.Module_Mfreadwrite == nullptr || WinApiTable.MFStartup == nullptr ||
      WinApiTable.MFCreateSourceReaderFromURL == nullptr || WinApiTable.MFCreateMediaType == nullptr)
    return -1;
  g_readerStarted = 1;
  CopyPath(&m->platform, path);
  return -1;
}

int Movie_DShow_Open(MOVIE_HANDLE_DATA* m, const char16_t* path) {
  std::memset(&m->frameImage, 0, sizeof m->frameImage);
  void* graph = g_createFilterGraph != nullptr ? g_createFilterGraph() : nullptr;
  if (graph == nullptr) {
    AppendLogUtf16(u"CoCreateInstance Error : CLSID_FilterGraph\n");
    return -1;
  }
  CopyPath(&m->platform, path);
  return -1;
}

}  // namespace

int Movie_Open_PF(MOVIE_HANDLE_DATA* m, const MOVIE_OPEN_PARAM*, const char16_t* path, int*, int*, int, int, int) {
  m->platform.temporaryFile = 0;
  if (Movie_MF_Open(m, path) != -1) return 0;
  m->platform.temporaryFile = 0;
  return Movie_DShow_Open(m, path) == -1 ? -1 : 0;
}

int Movie_Play_PF(MOVIE_HANDLE_DATA*, int, int) { return -1; }
int Movie_Pause_PF(MOVIE_HANDLE_DATA*, int) { return -1; }
int Movie_Seek_PF(MOVIE_HANDLE_DATA*, int) { return -1; }
int Movie_Tell_PF(MOVIE_HANDLE_DATA*) { return -1; }

int Movie_SetVolume_PF(MOVIE_HANDLE_DATA*, int) { return -1; }
int Movie_SetPlaySpeed_PF(MOVIE_HANDLE_DATA*, double) { return -1; }
int Movie_GetState_PF(MOVIE_HANDLE_DATA* m) { return m->playing; }

int Movie_GetTotalFrames_PF(MOVIE_HANDLE_DATA* m) {
  if (m->platform.sourceReader != nullptr || m->platform.graphBuilder != nullptr) return m->platform.totalFrames;
  return -1;
}

int64_t Movie_GetFrameTime_PF(MOVIE_HANDLE_DATA* m) { return m->platform.frameTime / 10; }

int Movie_Update_PF(MOVIE_HANDLE_DATA* m) {
  if (m->callback != nullptr) {
    m->callback(m, m->callbackData);
    m->callbackRan = 1;
  }
  return 0;
}

int Movie_Release_PF(MOVIE_HANDLE_DATA* m) {
  m->platform.temporaryFile = 0;
  m->platform.sourceReader = nullptr;
  m->platform.graphBuilder = nullptr;
  return 0;
}

int Movie_Terminate_PF() {
  g_readerStarted = 0;
  return 0;
}

}  // namespace ZeRad
