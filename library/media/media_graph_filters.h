// The library's own filters for the platform's filter graph: the movie renderer that keeps each
// rendered frame in its own buffers (as RGB, or as Y and UV planes for a pixel shader), the
// sample grabber that hands each sample to a callback, the memory reader that serves a file
// image to the graph through the asynchronous-reader interface, and the WAVE-writing filter.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "library/image/base_image.h"
#include "library/media/media_filters.h"
#include "platform/media/dshow.h"

namespace ZeRad {

// Pixel-format codes of the movie renderer, by the subtype it accepted.
enum MOVIE_RENDER_FORMAT {
  kMovieRenderRgb24 = 0,
  kMovieRenderRgb32 = 1,
  kMovieRenderYv12 = 2,
  kMovieRenderNv12 = 3,
  kMovieRenderYuy2 = 4,
  kMovieRenderUyvy = 5,
  kMovieRenderYvyu = 6,
  kMovieRenderNv11 = 7,
  kMovieRenderRgb565 = 8,
  kMovieRenderRgb555 = 9,
  kMovieRenderRgb8 = 10,
};

// The movie renderer. The graph's streaming thread writes the buffers; a reader takes the frame
// lock while it reads them, so it always sees a complete frame.
class D_CMovieRender final : public dshow::Renderer {
 public:
  // The shader model the caller's query answers decides, when a type is set, whether YUV input
  // is also split into planes for a pixel shader (200 and above) or only converted to RGB
  // (always, without a query).
  D_CMovieRender(IUnknown* outer, HRESULT* result, int (*shaderModel)());
  ~D_CMovieRender() override;

  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  // A flush ends a segment (a seek, a stop): a frame rendered before it is not a new frame of the
  // next one.
  HRESULT EndFlush(dshow::BasePin* pin) override;

  void LockFrame() { frameLock_.lock(); }
  void UnlockFrame() { frameLock_.unlock(); }
  // Set by every rendered sample; the movie player clears it.
  std::atomic<int32_t> newFrame{0};

  // Under the frame lock.
  uint8_t* FrameBuffer() const { return frame_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Pitch() const { return pitch_; }
  int32_t Format() const { return format_; }
  int32_t AlwaysRgb() const { return alwaysRgb_; }
  int32_t BottomUp() const { return bottomUp_; }
  const uint8_t (*Palette() const)[4] { return palette_; }
  uint8_t* YPlane() const { return planes_; }
  uint8_t* UVPlane() const { return planes_ != nullptr ? planes_ + static_cast<size_t>(yPitch_) * yHeight_ : nullptr; }
  int32_t YWidth() const { return yWidth_; }
  int32_t YHeight() const { return yHeight_; }
  int32_t YPitch() const { return yPitch_; }
  int32_t UVWidth() const { return uvWidth_; }
  int32_t UVHeight() const { return uvHeight_; }
  int32_t UVPitch() const { return uvPitch_; }

 private:
  void FreeBuffers();
  bool Allocate();
  // Bytes a sample of the accepted type holds.
  size_t SampleBytes() const;

  int (*shaderModel_)();
  std::mutex frameLock_;
  int32_t typeSet_ = 0;
  int32_t softwareConversion_ = 0;
  int32_t firstRgbDone_ = 0;
  int32_t alwaysRgb_ = 0;
  int32_t yuvInput_ = 0;
  BASEIMAGE* conversion_ = nullptr;
  int32_t format_ = 0;
  uint8_t palette_[256][4] = {};
  uint8_t* frame_ = nullptr;
  uint8_t* planes_ = nullptr;
  int32_t bottomUp_ = 0;
  int32_t width_ = 0, height_ = 0, pitch_ = 0;
  int32_t yWidth_ = 0, yHeight_ = 0, yPitch_ = 0;
  int32_t uvWidth_ = 0, uvHeight_ = 0, uvPitch_ = 0;
};

// The grabber's callback: the sample, its start and stop times (with the segment's start
// added), whether the media type changed since the last call, and the user data.
using D_GRABBER_CALLBACK = HRESULT (*)(IMediaSample* sample, int64_t* start, int64_t* stop, BOOL typeChanged, void* user);

inline constexpr GUID CLSID_D_SampleGrabber = {0x2FA4F053, 0x6D60, 0x4CB0, {0x95, 0x03, 0x8E, 0x89, 0x23, 0x4F, 0x3F, 0x73}};
inline constexpr GUID IID_D_IGrabberSample = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};

class D_IGrabberSample : public IUnknown {
 public:
  virtual HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetCallback(D_GRABBER_CALLBACK callback, void* user) = 0;
};

class D_CSampleGrabber final : public dshow::TransInPlaceFilter, public D_IGrabberSample {
 public:
  D_CSampleGrabber(IUnknown* outer, HRESULT* result);
  ~D_CSampleGrabber() override;
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return TransInPlaceFilter::AddRef(); }
  ULONG Release() override { return TransInPlaceFilter::Release(); }

  HRESULT CheckInputType(const AM_MEDIA_TYPE* type) override;
  HRESULT Transform(IMediaSample* sample) override;
  HRESULT SetAcceptedMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT SetCallback(D_GRABBER_CALLBACK callback, void* user) override;

  IPin* OutputPin() { return output_.get(); }
  int32_t typeChanged = 0;

 private:
  std::recursive_mutex grabberLock_;
  AM_MEDIA_TYPE accepted_{};
  D_GRABBER_CALLBACK callback_ = nullptr;
  void* user_ = nullptr;
};

// The memory reader: a source filter whose output pin "Output" serves a stream through the
// asynchronous-reader interface, offering the media type it was made with.
class D_CAsyncOutputPin;
class D_CAsyncReader : public dshow::BaseFilter {
 public:
  D_CAsyncReader(const char16_t* name, D_CAsyncStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result);
  ~D_CAsyncReader() override;
  int GetPinCount() override { return 1; }
  IPin* GetPin(int index) override;
  const AM_MEDIA_TYPE& Type() const { return type_; }
  D_CAsyncIo& Io() { return io_; }

 private:
  AM_MEDIA_TYPE type_{};
  D_CAsyncIo io_;
  std::unique_ptr<D_CAsyncOutputPin> pin_;
};

class D_CMemReader final : public D_CAsyncReader {
 public:
  D_CMemReader(D_CMemStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result) : D_CAsyncReader(u"Mem Reader", stream, type, result) {}
};

// The WAVE-writing filter ("WAV Dest"): passes WAVE-format sound through to a stream writer
// downstream, stamping each sample with its byte range in the file, and at the end writes the
// RIFF header at the file's start through the downstream pin's stream interface.
class D_CWavDestFilter final : public dshow::TransformFilter {
 public:
  D_CWavDestFilter(IUnknown* outer, HRESULT* result);
  HRESULT CheckInputType(const AM_MEDIA_TYPE* type) override;
  HRESULT CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) override;
  HRESULT GetMediaType(int index, AM_MEDIA_TYPE* type) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
  HRESULT Receive(dshow::BasePin* pin, IMediaSample* sample) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;

 private:
  uint32_t bytesWritten_ = 0;
  uint32_t headerSize_ = 0;
};

}  // namespace ZeRad
