// FFmpeg's log silenced and its allocations bounded (see av_log.h).
#include "platform/media/av_log.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace media {

void PrepareFfmpeg() {
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kMaxFfmpegAllocation);
    return true;
  }();
  (void)quiet;
}

}  // namespace media
