// FFmpeg's log under the media stand-ins: FFmpeg writes its notes and warnings (a format it was
// not allowed to take, a deprecated pixel format) to standard error, which the platform calls it
// stands for never do. A damaged file's size fields can make a demuxer ask for a gigabyte at
// once; no movie or sound the player plays needs a single block near that, so one allocation is
// held to kMaxFfmpegAllocation and such a file fails to open like any other damaged one. Every
// stand-in entry into FFmpeg prepares it first.
#pragma once

#include <cstddef>

namespace media {

// The largest single block FFmpeg may allocate (a 4096 x 4096 frame of 32-bit pixels is 64 MiB).
constexpr size_t kMaxFfmpegAllocation = 256u << 20;

// Silences FFmpeg's log and bounds its allocations, once per process; cheap to call again.
void PrepareFfmpeg();

}  // namespace media
