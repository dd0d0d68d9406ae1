// FFmpeg's log silenced (see av_log.h).
#include "platform/media/av_log.h"

extern "C" {
#include <libavutil/log.h>
}

namespace media {

void QuietFfmpegLog() {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    return true;
  }();
  (void)quiet;
}

}  // namespace media
