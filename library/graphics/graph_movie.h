// Graph movies: a file that no image loader takes opens as a movie that plays into the graph.
// The movie's handle sits in the graph's source (shared by its sub-graphs), the movie calls the
// frame copy below whenever the graph is drawn, and the playback calls on a graph forward to
// its movie: -1 for an invalid graph, 0 for a graph without a movie, else the movie's answer.
#pragma once

#include <cstdint>

#include "library/movie/movie.h"

namespace ZeRad {

int PlayGraphMovie(int graph, int playType, int flag);
int PauseGraphMovie(int graph, int flag = 0);
int SeekGraphMovie(int graph, int milliseconds);
int GetGraphMovieState(int graph);
int GetGraphMovieTime(int graph);
int GetGraphMovieTotalFrames(int graph);
int64_t GetGraphMovieFrameTime(int graph);
int SetGraphMovieVolume(int volume, int graph);
int SetGraphMoviePlaySpeed(int graph, double rate);

// The frame callback a movie graph registers: brings the movie's current frame into the graph.
int Graphics_Image_UpdateMovieFrame(MOVIE_HANDLE_DATA* movie, void* graph);

// The graphs a movie decoder puts its Y and UV planes into, for a shader to turn into RGB: a
// plain 32-bit graph of the size (-1 when it cannot be made), and the area of a plane image into
// the graph's top-left corner (0 when done).
int Graphics_Image_MakeMoviePlaneGraph(int width, int height);
int Graphics_Image_FillMoviePlaneGraph(int graph, const BASEIMAGE* plane, const RECT* area);

}  // namespace ZeRad
