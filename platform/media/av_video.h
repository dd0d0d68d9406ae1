// Video decoding over FFmpeg's codec and scaling libraries for the media stand-ins: one decoder
// that takes a demuxed stream's packets and gives each picture as three-plane 4:2:0 in video
// range (Y, then U, then V), the layout the platform's "IYUV" output type describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace media {

class AvVideoDecoder {
 public:
  AvVideoDecoder() = default;
  ~AvVideoDecoder();
  AvVideoDecoder(const AvVideoDecoder&) = delete;
  AvVideoDecoder& operator=(const AvVideoDecoder&) = delete;

  // Opens the decoder for a demuxed stream's parameters. False when FFmpeg has no decoder for it,
  // the picture size is out of range or the codec refuses the parameters.
  bool Open(const AVCodecParameters* parameters);
  // Hands one packet to the decoder (null drains it). False on an error other than damaged data.
  bool Send(AVPacket* packet);
  // Takes the next decoded picture into out (PictureBytes long) as tight 4:2:0 planes of the stream's size (Y pitch
  // and rows the size rounded up to even, each chroma plane half of those); its time stamp in the
  // stream's time base goes to pts. 1 for a picture, 0 when the decoder needs more input (or is
  // drained), -1 on an error.
  int Receive(std::uint8_t* out, std::int64_t* pts);
  // Forgets what the decoder holds (after a seek).
  void Flush();
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes of one picture in the layout Receive gives.
  std::size_t PictureBytes() const;

 private:
  bool Convert(const AVFrame* frame, std::uint8_t* out);

  AVCodecContext* context_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int scalerFormat_ = -1;
  int scalerRange_ = -1;
  int scalerWidth_ = 0;
  int scalerHeight_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace media
