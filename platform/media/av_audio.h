// Audio decoding over FFmpeg's codec library for the media stand-ins: one decoder that takes
// packets and gives interleaved 16-bit PCM at the stream's own channel count and rate, the form
// every platform decoder here hands out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwrContext;

namespace media {

class AvAudioDecoder {
 public:
  AvAudioDecoder() = default;
  ~AvAudioDecoder();
  AvAudioDecoder(const AvAudioDecoder&) = delete;
  AvAudioDecoder& operator=(const AvAudioDecoder&) = delete;

  // Opens the decoder for a codec of FFmpeg's numbering. False when FFmpeg has no such decoder,
  // the parameters are out of range or the codec refuses them.
  bool Open(int codecId, int channels, int rate, int blockAlign, int bitsPerCodedSample, const std::uint8_t* extra,
            std::size_t extraBytes);
  // Opens the decoder for a demuxed stream's parameters.
  bool Open(const AVCodecParameters* parameters);
  // Decodes one packet (null data ends the stream and drains the decoder), appending the PCM to
  // out. False on a decoding error; what decoded before it stays in out.
  bool Decode(const std::uint8_t* data, std::size_t bytes, std::vector<std::uint8_t>* out);
  bool Decode(AVPacket* packet, std::vector<std::uint8_t>* out, std::int64_t* firstPts = nullptr);
  int Channels() const { return channels_; }
  int Rate() const { return rate_; }

 private:
  bool Finish();
  bool Receive(std::vector<std::uint8_t>* out, std::int64_t* firstPts);
  bool Append(const AVFrame* frame, std::vector<std::uint8_t>* out);

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwrContext* resampler_ = nullptr;
  int resamplerFormat_ = -1;
  int channels_ = 0;
  int rate_ = 0;
};

}  // namespace media
