// The FFmpeg-backed video decoder (see av_video.h).
#include "platform/media/av_video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <new>

#include "platform/media/av_log.h"

namespace media {

namespace {

constexpr int kMaxVideoSide = 8192;

int Even(int v) { return (v + 1) & ~1; }

bool FullRange(const AVFrame* frame) {
  switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return frame->color_range == AVCOL_RANGE_JPEG;
  }
}

// Copies rows of a plane into a tight plane of pitch columns and rows rows, repeating the last
// column and row where the tight plane is one larger (odd sizes rounded up to even).
void CopyPlane(const std::uint8_t* source, int sourcePitch, int width, int height, std::uint8_t* out, int pitch, int rows) {
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* in = source + static_cast<std::ptrdiff_t>(y < height ? y : height - 1) * sourcePitch;
    std::uint8_t* o = out + static_cast<std::ptrdiff_t>(y) * pitch;
    std::memcpy(o, in, static_cast<std::size_t>(width));
    for (int x = width; x < pitch; ++x) o[x] = in[width - 1];
  }
}

void PadPlane(std::uint8_t* plane, int pitch, int width, int height, int rows) {
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = width; x < pitch; ++x) row[x] = row[width - 1];
  }
  for (int y = height; y < rows; ++y) std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * pitch, plane + static_cast<std::ptrdiff_t>(height - 1) * pitch, static_cast<std::size_t>(pitch));
}

}  // namespace

AvVideoDecoder::~AvVideoDecoder() {
  sws_freeContext(scaler_);
  av_frame_free(&frame_);
  avcodec_free_context(&context_);
}

bool AvVideoDecoder::Open(const AVCodecParameters* parameters) {
  PrepareFfmpeg();
  if (parameters == nullptr || parameters->width < 1 || parameters->height < 1 || parameters->width > kMaxVideoSide ||
      parameters->height > kMaxVideoSide)
    return false;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (codec == nullptr) return false;
  context_ = avcodec_alloc_context3(codec);
  if (context_ == nullptr || avcodec_parameters_to_context(context_, parameters) < 0) return false;
  context_->thread_count = 1;
  if (avcodec_open2(context_, nullptr, nullptr) < 0) return false;
  width_ = parameters->width;
  height_ = parameters->height;
  frame_ = av_frame_alloc();
  return frame_ != nullptr;
}

std::size_t AvVideoDecoder::PictureBytes() const {
  const std::size_t w = static_cast<std::size_t>(Even(width_)), h = static_cast<std::size_t>(Even(height_));
  return w * h + 2 * (w / 2) * (h / 2);
}

bool AvVideoDecoder::Send(AVPacket* packet) {
  if (context_ == nullptr) return false;
  const int sent = avcodec_send_packet(context_, packet);
  // A damaged packet is dropped and the decoder goes on; a full decoder takes it after the
  // caller has received what it holds.
  return sent >= 0 || sent == AVERROR_EOF || sent == AVERROR_INVALIDDATA || sent == AVERROR(EAGAIN);
}

int AvVideoDecoder::Receive(std::uint8_t* out, std::int64_t* pts) {
  if (context_ == nullptr) return -1;
  for (;;) {
    const int got = avcodec_receive_frame(context_, frame_);
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return 0;
    if (got == AVERROR_INVALIDDATA) continue;
    if (got < 0) return -1;
    const bool ok = Convert(frame_, out);
    if (pts != nullptr) *pts = frame_->best_effort_timestamp;
    av_frame_unref(frame_);
    // A picture that cannot be converted (a size change mid-stream the scaler refuses) is skipped.
    if (ok) return 1;
  }
}

void AvVideoDecoder::Flush() {
  if (context_ != nullptr) avcodec_flush_buffers(context_);
}

bool AvVideoDecoder::Convert(const AVFrame* frame, std::uint8_t* out) {
  const int pitch = Even(width_), rows = Even(height_);
  std::uint8_t* planes[3] = {out, out + static_cast<std::ptrdiff_t>(pitch) * rows, nullptr};
  planes[2] = planes[1] + static_cast<std::ptrdiff_t>(pitch / 2) * (rows / 2);
  const bool full = FullRange(frame);
  if (frame->format == AV_PIX_FMT_YUV420P && !full && frame->width == width_ && frame->height == height_) {
    CopyPlane(frame->data[0], frame->linesize[0], width_, height_, planes[0], pitch, rows);
    CopyPlane(frame->data[1], frame->linesize[1], (width_ + 1) / 2, (height_ + 1) / 2, planes[1], pitch / 2, rows / 2);
    CopyPlane(frame->data[2], frame->linesize[2], (width_ + 1) / 2, (height_ + 1) / 2, planes[2], pitch / 2, rows / 2);
    return true;
  }
  // Any other layout or range through the scaler, as FFmpeg's own tools convert pictures.
  if (frame->width < 1 || frame->height < 1 || frame->width > kMaxVideoSide || frame->height > kMaxVideoSide) return false;
  if (scaler_ == nullptr || scalerFormat_ != frame->format || scalerRange_ != (full ? 1 : 0) || scalerWidth_ != frame->width ||
      scalerHeight_ != frame->height) {
    sws_freeContext(scaler_);
    scaler_ = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width_, height_,
                             AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return false;
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scaler_, coefficients, full ? 1 : 0, coefficients, 0, 0, 1 << 16, 1 << 16);
    scalerFormat_ = frame->format;
    scalerRange_ = full ? 1 : 0;
    scalerWidth_ = frame->width;
    scalerHeight_ = frame->height;
  }
  const int strides[3] = {pitch, pitch / 2, pitch / 2};
  if (sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, strides) != height_) return false;
  // An odd size leaves the last column or row of the even planes unwritten: repeat its neighbour.
  PadPlane(planes[0], pitch, width_, height_, rows);
  PadPlane(planes[1], pitch / 2, (width_ + 1) / 2, (height_ + 1) / 2, rows / 2);
  PadPlane(planes[2], pitch / 2, (width_ + 1) / 2, (height_ + 1) / 2, rows / 2);
  return true;
}

}  // namespace media
