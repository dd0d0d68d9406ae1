// Stand-in until graph movies land in the library: the movie calls pictures make. No graph
// carries a movie yet, so a play reports -1 (no movie) and every other call does nothing; the
// movie pictures and the movie effects go through here only.
#pragma once

namespace PictureMovieStandIn {

inline int PlayGraphMovie(int /*graph*/, int /*playType*/, int /*flag*/) { return -1; }
inline int PauseGraphMovie(int /*graph*/) { return -1; }
inline int SeekGraphMovie(int /*graph*/, int /*milliseconds*/) { return -1; }
inline int SetGraphMovieVolume(int /*volume*/, int /*graph*/) { return -1; }
inline int SetGraphMoviePlaySpeed(int /*graph*/, double /*speed*/) { return -1; }
inline int GetGraphMovieTime(int /*graph*/) { return 0; }
inline int GetGraphMovieState(int /*graph*/) { return 0; }
inline int GetGraphMovieFrameTime(int /*graph*/) { return 0; }
inline int GetGraphMovieTotalFrames(int /*graph*/) { return 0; }

}  // namespace PictureMovieStandIn
