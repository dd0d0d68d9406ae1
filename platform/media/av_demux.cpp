// The shared demuxing helpers (see av_demux.h).
#include "platform/media/av_demux.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>

namespace media {

int64_t MeasureDuration(AVFormatContext* format, AVPacket* packet, int audioIndex, int videoIndex) {
  int64_t end = 0;
  int readable = 0;
  // A packet with only a decoding time is shown as much later as the reordering of the stream
  // delays the packets that carry both times.
  int64_t reorder[2] = {0, 0};
  while (av_read_frame(format, packet) >= 0) {
    const int index = packet->stream_index;
    if (index == audioIndex || index == videoIndex) {
      const AVStream* st = format->streams[index];
      int64_t& shift = reorder[index == videoIndex ? 1 : 0];
      // Damaged time stamps far out of any real range are passed over, so the sums stay small.
      const auto sane = [](int64_t v) { return v > -(int64_t{1} << 50) && v < (int64_t{1} << 50); };
      const bool pts = packet->pts != AV_NOPTS_VALUE && sane(packet->pts);
      const bool dts = packet->dts != AV_NOPTS_VALUE && sane(packet->dts);
      if (pts && dts) shift = std::clamp(packet->pts - packet->dts, shift, int64_t{1} << 40);
      const int64_t stamp = pts ? packet->pts : dts ? packet->dts + shift : AV_NOPTS_VALUE;
      const int64_t start = st->start_time != AV_NOPTS_VALUE && sane(st->start_time) ? st->start_time : 0;
      if (stamp != AV_NOPTS_VALUE && sane(packet->duration)) {
        const int64_t finish = av_rescale_q(stamp - start + std::max<int64_t>(0, packet->duration), st->time_base, AVRational{1, 10000000});
        end = std::max(end, finish);
        ++readable;
      }
    }
    av_packet_unref(packet);
  }
  // Back to the start. A plain run of packets (program and transport streams, bare codec streams:
  // the containers that mark their stamps discontinuous or leave the index to FFmpeg) reads on
  // from any byte, so it goes back to the first byte of its data (a byte seek to 0 stops there).
  // A seek by time would guess a byte position from the stamps, and in a program stream whose
  // clock starts late it can land a key picture or more past the start.
  const int flags = format->iformat->flags;
  if ((flags & (AVFMT_TS_DISCONT | AVFMT_GENERIC_INDEX)) != 0 && (flags & AVFMT_NO_BYTE_SEEK) == 0 &&
      av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE) >= 0) {
    return readable > 0 ? end : 0;
  }
  const int index = videoIndex >= 0 ? videoIndex : audioIndex;
  const AVStream* st = format->streams[index];
  if (av_seek_frame(format, index, st->start_time != AV_NOPTS_VALUE ? st->start_time : 0, AVSEEK_FLAG_BACKWARD) < 0) {
    avio_seek(format->pb, 0, SEEK_SET);
    avformat_flush(format);
  }
  return readable > 0 ? end : 0;
}

}  // namespace media
