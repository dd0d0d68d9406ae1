// The FFmpeg-backed audio decoder (see av_audio.h).
#include "platform/media/av_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstring>

#include "platform/media/av_log.h"

namespace media {

// Decodes compressed audio packets into interleaved 16-bit PCM with FFmpeg. Either Open sets up
// the codec context and ends in Finish, which opens the codec and fixes the channel count and
// rate. Decode then sends a packet, Receive drains the frames it yields, and Append adds each to
// the end of the caller's vector. Open must have returned true before Decode is called; what a
// failed Open allocated is left to the destructor, whose free calls accept null.
AvAudioDecoder::~AvAudioDecoder() {
  swr_free(&resampler_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

bool AvAudioDecoder::Open(int codecId, int channels, int rate, int blockAlign, int bitsPerCodedSample, const std::uint8_t* extra,
                          std::size_t extraBytes) {
  PrepareFfmpeg();
  // The limit on extraBytes also keeps its later cast to int in range.
  if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000 || extraBytes > 65536) return false;
  const AVCodec* codec = avcodec_find_decoder(static_cast<AVCodecID>(codecId));
  if (codec == nullptr) return false;
  context_ = avcodec_alloc_context3(codec);
  if (context_ == nullptr) return false;
  av_channel_layout_default(&context_->ch_layout, channels);
  context_->sample_rate = rate;
  context_->block_align = blockAlign;
  context_->bits_per_coded_sample = bitsPerCodedSample;
  if (extraBytes > 0) {
    // FFmpeg's readers may run past the end of the extra data, so it needs zeroed padding. It must
    // come from FFmpeg's allocator, because avcodec_free_context frees it.
    context_->extradata = static_cast<std::uint8_t*>(av_mallocz(extraBytes + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context_->extradata == nullptr) return false;
    std::memcpy(context_->extradata, extra, extraBytes);
    context_->extradata_size = static_cast<int>(extraBytes);
  }
  return Finish();
}

bool AvAudioDecoder::Open(const AVCodecParameters* parameters) {
  PrepareFfmpeg();
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (codec == nullptr) return false;
  context_ = avcodec_alloc_context3(codec);
  if (context_ == nullptr || avcodec_parameters_to_context(context_, parameters) < 0) return false;
  return Finish();
}

bool AvAudioDecoder::Finish() {
  context_->thread_count = 1;
  if (avcodec_open2(context_, nullptr, nullptr) < 0) return false;
  // Read back after opening, since the codec may have changed what was asked for. The check below
  // is also the only one for the Open that takes parameters.
  channels_ = context_->ch_layout.nb_channels;
  rate_ = context_->sample_rate;
  if (channels_ < 1 || channels_ > 8 || rate_ < 1000 || rate_ > 384000) return false;
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  return frame_ != nullptr && packet_ != nullptr;
}

bool AvAudioDecoder::Decode(const std::uint8_t* data, std::size_t bytes, std::vector<std::uint8_t>* out) {
  if (context_ == nullptr) return false;
  // Null data flushes the codec: it gives out the frames it still holds and takes no further
  // packets.
  if (data == nullptr) return Decode(static_cast<AVPacket*>(nullptr), out);
  // The codec may read a little past the packet's end, so the bytes go into a padded packet.
  if (av_new_packet(packet_, static_cast<int>(bytes)) < 0) return false;
  std::memcpy(packet_->data, data, bytes);
  const bool ok = Decode(packet_, out);
  av_packet_unref(packet_);
  return ok;
}

bool AvAudioDecoder::Decode(AVPacket* packet, std::vector<std::uint8_t>* out, std::int64_t* firstPts) {
  if (context_ == nullptr) return false;
  const int sent = avcodec_send_packet(context_, packet);
  if (sent < 0 && sent != AVERROR_EOF) {
    // A damaged packet is dropped; the decoder goes on with the next one.
    return sent == AVERROR_INVALIDDATA ? Receive(out, firstPts) : false;
  }
  return Receive(out, firstPts);
}

// One packet may yield no frame, one or several, so this loops until the codec wants more input
// (EAGAIN) or is drained (EOF); both count as success.
bool AvAudioDecoder::Receive(std::vector<std::uint8_t>* out, std::int64_t* firstPts) {
  for (;;) {
    const int got = avcodec_receive_frame(context_, frame_);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
    if (got < 0) return got == AVERROR_INVALIDDATA;
    // Filled only while it holds AV_NOPTS_VALUE, so the first known timestamp stays.
    if (firstPts != nullptr && *firstPts == AV_NOPTS_VALUE) *firstPts = frame_->best_effort_timestamp;
    const bool ok = Append(frame_, out);
    av_frame_unref(frame_);
    if (!ok) return false;
  }
}

// The frame's samples as interleaved 16-bit PCM. A frame whose channel count or rate differs
// from the stream's start is refused: the output format was promised from the first.
bool AvAudioDecoder::Append(const AVFrame* frame, std::vector<std::uint8_t>* out) {
  if (frame->ch_layout.nb_channels != channels_ || frame->sample_rate != rate_ || frame->nb_samples <= 0) return false;
  const std::size_t samples = static_cast<std::size_t>(frame->nb_samples);
  const std::size_t at = out->size();
  // Two bytes a sample and channel: 1024 stereo samples add 4096 bytes behind what is there.
  out->resize(at + samples * channels_ * 2);
  auto* dst = reinterpret_cast<std::int16_t*>(out->data() + at);
  if (frame->format == AV_SAMPLE_FMT_S16) {
    std::memcpy(dst, frame->data[0], samples * channels_ * 2);
    return true;
  }
  // Planar frames keep one array for each channel. In stereo, sample 3 of channel 1 lands at 3 * 2
  // + 1 = 7.
  if (frame->format == AV_SAMPLE_FMT_S16P) {
    for (int c = 0; c < channels_; ++c) {
      const auto* src = reinterpret_cast<const std::int16_t*>(frame->extended_data[c]);
      for (std::size_t i = 0; i < samples; ++i) dst[i * channels_ + c] = src[i];
    }
    return true;
  }
  // Other sample formats go through the resampler, as FFmpeg's own tools convert them.
  if (resampler_ == nullptr || resamplerFormat_ != frame->format) {
    // The resampler is kept from frame to frame and remade when the sample format changes. Rate
    // and layout are the same on both sides, so only the format is converted.
    swr_free(&resampler_);
    AVChannelLayout layout = frame->ch_layout;  // the call takes it without const; it only reads it
    if (swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_S16, rate_, &layout,
                            static_cast<AVSampleFormat>(frame->format), rate_, 0, nullptr) < 0 ||
        swr_init(resampler_) < 0) {
      swr_free(&resampler_);
      // Cut back to the old size, so that a failed frame leaves no zeroed samples in the output.
      out->resize(at);
      return false;
    }
    resamplerFormat_ = frame->format;
  }
  std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(dst)};
  const int done = swr_convert(resampler_, planes, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data),
                               frame->nb_samples);
  if (done < 0) {
    out->resize(at);
    return false;
  }
  // Keeps only the samples really written, which may be fewer than the room made for them.
  out->resize(at + static_cast<std::size_t>(done) * channels_ * 2);
  return true;
}

}  // namespace media
