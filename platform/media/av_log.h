// FFmpeg's log under the media stand-ins: FFmpeg writes its notes and warnings (a format it was
// not allowed to take, a deprecated pixel format) to standard error, which the platform calls it
// stands for never do. Every stand-in entry into FFmpeg silences the log first.
#pragma once

namespace media {

// Silences FFmpeg's log, once per process; cheap to call again.
void QuietFfmpegLog();

}  // namespace media
