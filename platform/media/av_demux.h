// What the media stand-ins share about demuxing with FFmpeg's format library: the containers
// they open, and the length of a container that stores none.
#pragma once

#include <cstdint>

struct AVFormatContext;
struct AVPacket;

namespace media {

// The containers the stand-ins open. Formats that name other files or addresses (playlists,
// concatenation lists, image sequences) are not among them: a game's file must never make a
// reader open anything but itself. WAVE files are the library's own readers' to take or refuse.
inline constexpr const char* kContainers = "mov,mp4,m4a,3gp,3g2,mj2,asf,avi,mpeg,mpegts,mpegvideo,matroska,webm,mp3,aac,ogg,flac";

// The length (100-nanosecond units) of the audio and video streams from their packets, for a
// container without a stored length (MPEG program streams, bare codec streams): FFmpeg's guess
// reads only some time stamps and can fall far short, which would end a movie early. The whole
// file is demuxed once (no decoding) and set back to its start. 0 when no packet has a time.
int64_t MeasureDuration(AVFormatContext* format, AVPacket* packet, int audioIndex, int videoIndex);

}  // namespace media
