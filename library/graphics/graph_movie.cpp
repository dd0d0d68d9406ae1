// Graph movies: the set-up of a movie graph at load time, the frame copy the movie calls before
// every draw of the graph, and the playback calls that forward from a graph to its movie.
#include "library/graphics/graph_movie.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "library/core/log.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_create.h"
#include "library/graphics/graphics_system.h"
#include "library/movie/theora_decoder.h"
#include "library/soft/memimg.h"

namespace ZeRad {

namespace {

// Runs a movie call on the graph's movie: -1 for an invalid graph, 0 for a graph without one.
template <typename Call>
auto ForwardToMovie(int graph, Call call) -> decltype(call(0)) {
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph);
  if (g == nullptr) return -1;
  const int movie = g->source != nullptr ? g->source->movie : -1;
  return movie == -1 ? 0 : call(movie);
}

// The movie carries alpha only when both its setting and its player's frames have it; no player
// here delivers alpha frames.
bool MovieHasAlpha(const MOVIE_HANDLE_DATA*) { return false; }

// The left half of a frame as colour and a view of its right half as alpha.
void SplitAlphaHalves(const BASEIMAGE* frame, BASEIMAGE* color, BASEIMAGE* alpha) {
  *color = *frame;
  color->Width = frame->Width / 2;
  *alpha = *color;
  alpha->Pixels = static_cast<uint8_t*>(frame->Pixels) + static_cast<ptrdiff_t>(color->Width) * frame->ColorFormat.BytesPerPixel;
}

void TransferHardware(const MOVIE_HANDLE_DATA* m, const BASEIMAGE* frame, int graph, GRAPHINFO* g) {
  RECT source{g->useX, g->useY, g->useX + g->width, g->useY + g->height};
  if (m->param.rightHalfAlpha) {
    BASEIMAGE color, alpha;
    SplitAlphaHalves(frame, &color, &alpha);
    Graphics_Image_TransferBaseImageToGraph(&source, 0, 0, graph, &color, &alpha, 0, 0, 0);
  } else {
    Graphics_Image_TransferBaseImageToGraph(&source, 0, 0, graph, frame, nullptr, 0, 0, 0);
  }
}

void CopySoftware(const MOVIE_HANDLE_DATA* m, const BASEIMAGE* frame, GRAPHINFO* g) {
  MEMIMG* dest = &g->source->image;
  if (!MemImg_IsValid(dest) || frame->Pixels == nullptr) return;
  const int screenBits = GetScreenColorBits();
  // Rows are copied as they stand for the Theora decoder's frames alone, whose layout the library
  // makes itself. A platform player's frame takes the conversion blit, which gives the same
  // picture where the layouts agree: the filter graph's renderer hands frames of several layouts
  // at one depth (R5G6B5 and X1R5G5B5, palette frames with a palette of their own), which a copy
  // keyed on the colour bits alone would mix up.
  const bool direct = m->theora && !m->param.rightHalfAlpha && frame->ColorFormat.ColorBits == dest->store->colorFormat->ColorBits &&
                      (screenBits == 8 || screenBits == 16 || screenBits == 32) && frame->ColorFormat.BytesPerPixel * 8 == screenBits;
  if (direct) {
    const int rows = std::min(frame->Height, dest->height);
    const size_t bytes = static_cast<size_t>(std::min(frame->Width, dest->width)) * static_cast<size_t>(screenBits / 8);
    for (int y = 0; y < rows; ++y) {
      std::memcpy(dest->pixels + static_cast<ptrdiff_t>(y) * dest->store->pitch,
                  static_cast<const uint8_t*>(frame->Pixels) + static_cast<ptrdiff_t>(y) * frame->Pitch, bytes);
    }
    return;
  }
  if (m->param.rightHalfAlpha) {
    BASEIMAGE color, alpha;
    SplitAlphaHalves(frame, &color, &alpha);
    MemImg_BlitBaseImage(&color, &alpha, dest, 0, 0, g->width, g->height, 0, 0, 0, 0);
  } else {
    MemImg_BlitBaseImage(frame, nullptr, dest, 0, 0, g->width, g->height, 0, 0, 0, 0);
  }
}

// Converts a Y graph and a UV graph into the graph with the shader filter; false when there are
// none or the filter failed, so the caller takes the RGB frame.
bool ConvertPlanes(const MOVIE_HANDLE_DATA* m, int y, int uv, int graph) {
  if (y == -1 || uv == -1) return false;
  // Without the filters there is nothing to convert with: the RGB frame it is.
  const auto convert = Graphics_AreaHooks().convertYuvPlanes;
  return convert != nullptr && convert(y, uv, graph, m->param.rightHalfAlpha, m->width, m->height) == 0;
}

}  // namespace

int Graphics_Image_UpdateMovieFrame(MOVIE_HANDLE_DATA* m, void* user) {
  const int graph = static_cast<int>(reinterpret_cast<intptr_t>(user));
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, 1);
  if (g == nullptr || g->source == nullptr) return 0;
  const bool hardware = g->source->format.hardwareTexture != 0;
  if (m->theora) {
    THEORA_DECODER* d = m->decoder;
    const bool surface = hardware && Theora_GetYuvSurface(d) != nullptr;
    const bool planes = hardware && !surface && GraphSystem.ProgrammableShaders && m->param.noYuvGraphs != 1;
    const int prepared = Theora_SetupImage(d, !surface && !planes, planes, surface, 0);
    // The open already prepared the first picture, so a graph that never got a frame takes the
    // ready one instead of staying empty until the movie moves on.
    const bool ready = surface ? d->surfaceReady != 0 : planes ? d->yuvGraphsReady != 0 : d->rgbReady != 0;
    if (prepared == 0 && !m->graphPrimed && !ready) return 0;
    m->graphPrimed = 1;
    if (surface) {
      Graphics_Platform_CopyMovieFrameToGraph(m, g);
      return 0;
    }
    if (planes) {
      // When this call tried to fill the planes and could not, the graphs still hold an earlier
      // picture: only the processor's conversion shows this one. When nothing was needed (or the
      // movie ended) the graphs hold the right picture, and the RGB frame may never have been made.
      const bool planesFailed = prepared != 0 && d->yuvGraphsReady == 0;
      if (!planesFailed && ConvertPlanes(m, Theora_GetYGraph(d), Theora_GetUVGraph(d), graph)) return 0;
      // No planes for this picture (or no filter for them): the processor converts it.
      Theora_SetupImage(d, 1, 0, 0, 0);
    }
  } else {
    // The platform players: with shaders their planes wait in the Y and UV graphs; a picture
    // whose planes are not there, or that the filter cannot convert, is taken in RGB.
    const bool planes = hardware && GraphSystem.ProgrammableShaders && m->param.noYuvGraphs != 1;
    if (Movie_PreparePicture_PF(m, planes)) {
      if (ConvertPlanes(m, m->yGraph, m->uvGraph, graph)) return 0;
      Movie_PreparePicture_PF(m, false);
    }
  }
  const BASEIMAGE* frame = m->currentImage;
  if (frame == nullptr) return 0;
  if (hardware) {
    TransferHardware(m, frame, graph, g);
  } else {
    CopySoftware(m, frame, g);
  }
  return 0;
}

int Graphics_Image_SetupMovieGraph(GRAPHLOAD_REQUEST* r, int graph, const char16_t* path, const void* memImage,
                                   uint32_t memImageSize, int, int movieOption, int asyncContext) {
  int width = 0;
  int height = 0;
  const int movie = Movie_Open(graph, &r->param.movie, path, memImage, memImageSize, &width, &height, movieOption, 0,
                               asyncContext);
  if (movie < 0) {
    AppendLogFormatUtf16(u"Image File Load Error : %s \n", path != nullptr ? path : u"");
    return -1;
  }
  MOVIE_HANDLE_DATA* m = Movie_GetRecord(movie);
  GRAPHCREATE_PARAM& c = r->param.create;
  c.colorBits = GetScreenColorBits();
  c.alphaChannel = !m->theora && MovieHasAlpha(m) ? 1 : 0;
  c.channelCount = 0;
  c.channelBits = 0;
  c.alphaTest = 0;
  c.cubeMap = 0;
  c.storageOption[0] = 0;
  c.storageOption[1] = 1;
  c.storageOption[2] = 0;
  c.mipCount = 0;
  c.unreadOption = 1;
  // A Theora decoder's own YUV surface, copied into the graph by the Direct3D 9 device, is not
  // built: our Direct3D 9 stand-in has no YUV surface formats for a colour-converting copy, so no
  // decoder makes a surface and a Theora graph converts its Y and UV planes with the shader
  // filter instead (or takes the processor's RGB frame without shaders).
  const bool surfaceCopy = false;
  if ((m->theora && surfaceCopy) ||
      (!m->param.rightHalfAlpha && GraphSystem.ProgrammableShaders && !MovieHasAlpha(m))) {
    c.drawableAlpha = c.drawableFloat = c.depthBuffer = c.drawableMipCount = c.drawableChannelCount = 0;
    c.depthBits = c.multiSampleCount = c.multiSampleQuality = 0;
    c.drawable = 1;
  }
  const int rightHalf = m->param.rightHalfAlpha;
  if (Graphics_Image_SetupGraph(&c, graph, rightHalf ? width / 2 : width, height, rightHalf || c.alphaChannel == 1, 0,
                                0, 0, 0, asyncContext) != 0) {
    AppendLogFormatUtf16(u"Graph Handle Setup Error : %s", path != nullptr ? path : u"");
    // The graph never carried the movie, so nothing else would release it.
    Handle_Release(movie);
    return -1;
  }
  GRAPHINFO* g = Graphics_Image_GetGraphInfo(graph, 1);
  g->source->movie = movie;
  Movie_SetFrameCallback(movie, Graphics_Image_UpdateMovieFrame, reinterpret_cast<void*>(static_cast<intptr_t>(graph)));
  return 0;
}

int PlayGraphMovie(int graph, int playType, int flag) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_Play(movie, playType, flag); });
}
int PauseGraphMovie(int graph, int flag) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_Pause(movie, flag); });
}
int SeekGraphMovie(int graph, int milliseconds) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_Seek(movie, milliseconds); });
}
int GetGraphMovieState(int graph) { return ForwardToMovie(graph, Movie_GetState); }
int GetGraphMovieTime(int graph) { return ForwardToMovie(graph, Movie_Tell); }
int GetGraphMovieTotalFrames(int graph) { return ForwardToMovie(graph, Movie_GetTotalFrames); }
int64_t GetGraphMovieFrameTime(int graph) { return ForwardToMovie(graph, Movie_GetFrameTime); }
int SetGraphMovieVolume(int volume, int graph) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_SetVolume(volume, movie); });
}
int SetGraphMoviePlaySpeed(int graph, double rate) {
  return ForwardToMovie(graph, [&](int movie) { return Movie_SetPlaySpeed(movie, rate); });
}

int Graphics_Image_MakeMoviePlaneGraph(int width, int height) {
  GRAPHCREATE_PARAM p;
  Graphics_Image_InitPlainCreateParam(&p, 32, 0, 0);
  return Graphics_Image_MakeGraphWithParam(&p, width, height);
}

int Graphics_Image_FillMoviePlaneGraph(int graph, const BASEIMAGE* plane, const RECT* area) {
  return Graphics_Image_TransferBaseImageToGraph(area, 0, 0, graph, plane, nullptr, 0, 0, 0);
}

}  // namespace ZeRad
