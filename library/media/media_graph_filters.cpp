// The library's filters for the platform's filter graph (see media_graph_filters.h).
#include "library/media/media_graph_filters.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "library/core/memory.h"
#include "library/image/movie_image.h"

namespace ZeRad {

namespace {

constexpr const char* kMediaGraphFiltersSource = "MediaGraphFilters";
constexpr HRESULT kGrabberRefused = static_cast<HRESULT>(0x80040248u);
// Bounds the size arithmetic: the widest 32-bit row is 65536 bytes and the largest such frame 2^30
// bytes, so a pitch fits an int easily.
constexpr int kMaxSide = 16384;

struct SubtypeCode {
  const GUID* subtype;
  int32_t code;
};
// In the order the renderer tests them.
const SubtypeCode kSubtypes[] = {
    {&MEDIASUBTYPE_RGB8, kMovieRenderRgb8}, {&MEDIASUBTYPE_RGB555, kMovieRenderRgb555}, {&MEDIASUBTYPE_RGB565, kMovieRenderRgb565},
    {&MEDIASUBTYPE_NV11, kMovieRenderNv11}, {&MEDIASUBTYPE_YVYU, kMovieRenderYvyu},     {&MEDIASUBTYPE_UYVY, kMovieRenderUyvy},
    {&MEDIASUBTYPE_YUY2, kMovieRenderYuy2}, {&MEDIASUBTYPE_NV12, kMovieRenderNv12},     {&MEDIASUBTYPE_YV12, kMovieRenderYv12},
    {&MEDIASUBTYPE_RGB32, kMovieRenderRgb32}, {&MEDIASUBTYPE_RGB24, kMovieRenderRgb24},
};

// Gives -1 for a subtype the renderer cannot draw. CheckMediaType refuses those, so SetMediaType
// stores only codes from the table.
int32_t CodeOf(const GUID& subtype) {
  for (const SubtypeCode& s : kSubtypes) {
    if (*s.subtype == subtype) return s.code;
  }
  return -1;
}

using ToXrgb = int (*)(const void*, int, int, BASEIMAGE*);
using ToPlanes = int (*)(const void*, int, int, const MOVIE_PLANES*);
// The RGB codes have no converter and give null. The caller uses the result without a test, so it
// may ask only when yuvInput_ is set; a YUV format added to the table needs a case here and in
// PlaneConverter.
ToXrgb XrgbConverter(int32_t code) {
  switch (code) {
    case kMovieRenderYv12: return MovieImage_YV12ToXRGB8;
    case kMovieRenderNv12: return MovieImage_NV12ToXRGB8;
    case kMovieRenderYuy2: return MovieImage_YUY2ToXRGB8;
    case kMovieRenderUyvy: return MovieImage_UYVYToXRGB8;
    case kMovieRenderYvyu: return MovieImage_YVYUToXRGB8;
    case kMovieRenderNv11: return MovieImage_NV11ToXRGB8;
    default: return nullptr;
  }
}
ToPlanes PlaneConverter(int32_t code) {
  switch (code) {
    case kMovieRenderYv12: return MovieImage_YV12ToPlanes;
    case kMovieRenderNv12: return MovieImage_NV12ToPlanes;
    case kMovieRenderYuy2: return MovieImage_YUY2ToPlanes;
    case kMovieRenderUyvy: return MovieImage_UYVYToPlanes;
    case kMovieRenderYvyu: return MovieImage_YVYUToPlanes;
    case kMovieRenderNv11: return MovieImage_NV11ToPlanes;
    default: return nullptr;
  }
}

}  // namespace

// ---- the movie renderer ----

D_CMovieRender::D_CMovieRender(IUnknown*, HRESULT* result, int (*shaderModel)())
    : Renderer(u"MovieRenderer"), shaderModel_(shaderModel) {
  if (result != nullptr) *result = S_OK;
}

D_CMovieRender::~D_CMovieRender() { FreeBuffers(); }

// The image structure is allocated separately from its pixels, so both are given back. The
// pointers are cleared because Allocate takes a null pointer as the sign that a buffer has to be
// made.
void D_CMovieRender::FreeBuffers() {
  MemFree(frame_);
  MemFree(planes_);
  frame_ = nullptr;
  planes_ = nullptr;
  if (conversion_ != nullptr) {
    FreeBaseImage(conversion_);
    delete conversion_;
    conversion_ = nullptr;
  }
}

// Only looks at the type and changes nothing, so a type can be tried before it is set.
// SetMediaType relies on these checks for its palette size and its buffer arithmetic.
HRESULT D_CMovieRender::CheckMediaType(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  // A format block too short for the video description it claims to be is refused like a
  // foreign one, so nothing reads past it.
  if (type->formattype != FORMAT_VideoInfo || type->pbFormat == nullptr || type->cbFormat < sizeof(VIDEOINFOHEADER)) return E_INVALIDARG;
  if (type->majortype != MEDIATYPE_Video) return E_FAIL;
  const int32_t code = CodeOf(type->subtype);
  if (code < 0) return E_FAIL;
  // Copied into a local structure because the format block is a plain byte buffer.
  VIDEOINFOHEADER info{};
  std::memcpy(&info, type->pbFormat, sizeof info);
  const int64_t w = info.bmiHeader.biWidth, h = info.bmiHeader.biHeight;
  // A negative height is legal and means rows stored top-down. The range test also makes the later
  // std::abs well defined.
  if (w <= 0 || w > kMaxSide || h == 0 || h < -kMaxSide || h > kMaxSide) return E_FAIL;
  return S_OK;
}

// The frame lock keeps DoRenderSample out while the geometry and buffers change. A refused type
// leaves the previous one and its buffers untouched, because the check comes before the first
// assignment.
HRESULT D_CMovieRender::SetMediaType(const AM_MEDIA_TYPE* type) {
  std::lock_guard<std::mutex> guard(frameLock_);
  const HRESULT checked = CheckMediaType(type);
  if (checked != S_OK) return checked;
  format_ = CodeOf(type->subtype);
  VIDEOINFOHEADER info{};
  std::memcpy(&info, type->pbFormat, sizeof info);
  width_ = info.bmiHeader.biWidth;
  height_ = std::abs(info.bmiHeader.biHeight);
  // A positive height in a bitmap header means the bottom row is stored first; DoRenderSample then
  // turns the rows over.
  bottomUp_ = info.bmiHeader.biHeight >= 0 ? 1 : 0;
  FreeBuffers();
  yuvInput_ = 0;
  yWidth_ = yHeight_ = yPitch_ = uvWidth_ = uvHeight_ = uvPitch_ = 0;
  switch (format_) {
    // Rows of RGB bitmaps are padded to a multiple of 4 bytes: a width of 5 takes 15 bytes and
    // gets a pitch of 16.
    case kMovieRenderRgb24: pitch_ = (width_ * 3 + 3) & ~3; break;
    case kMovieRenderRgb32: pitch_ = width_ * 4; break;
    case kMovieRenderRgb565:
    case kMovieRenderRgb555: pitch_ = (width_ * 2 + 3) & ~3; break;
    case kMovieRenderRgb8: {
      pitch_ = (width_ + 3) & ~3;
      std::memset(palette_, 0, sizeof palette_);
      // The palette follows the header in the format block. The count is limited by the bytes
      // present and by the 256 entries of the table; entries not supplied stay zero. The
      // subtraction cannot go below zero because CheckMediaType demanded a full header.
      const size_t colours = std::min<size_t>(256, (type->cbFormat - sizeof(VIDEOINFOHEADER)) / sizeof(RGBQUAD));
      std::memcpy(palette_, type->pbFormat + sizeof(VIDEOINFOHEADER), colours * sizeof(RGBQUAD));
      break;
    }
    default:
      // YUV: the frame is made X8R8G8B8, top-down; the planes keep Y and interleaved U,V.
      pitch_ = width_ * 4;
      bottomUp_ = 0;
      yuvInput_ = 1;
      // Without a shader model query, or with a result below 200, no planes are kept and the frame
      // is converted on the processor.
      softwareConversion_ = shaderModel_ == nullptr || shaderModel_() < 200 ? 1 : 0;
      yWidth_ = width_;
      yHeight_ = height_;
      yPitch_ = width_;
      // Chroma halved in both directions: 640 x 480 gives 320 x 240 pairs at a pitch of 640 bytes.
      // An odd width of 5 gives 2 pairs and a pitch of 4.
      if (format_ == kMovieRenderYv12 || format_ == kMovieRenderNv12) {
        uvWidth_ = width_ / 2;
        uvHeight_ = height_ / 2;
        uvPitch_ = width_ & ~1;
      } else if (format_ == kMovieRenderNv11) {
        uvWidth_ = width_ / 4;
        uvHeight_ = height_;
        uvPitch_ = 2 * (width_ / 4);
      } else {
        // The packed layouts halve the chroma across only: 640 x 480 gives 320 x 480 pairs at a
        // pitch of 640 bytes.
        uvWidth_ = width_ / 2;
        uvHeight_ = height_;
        uvPitch_ = 2 * (width_ / 2);
      }
      break;
  }
  // Has to be set before Allocate, which refuses to work without a type; it is taken back if the
  // memory runs out.
  typeSet_ = 1;
  newFrame = 0;
  if (!Allocate()) {
    typeSet_ = 0;
    FreeBuffers();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Makes only the buffers that are missing, so DoRenderSample can call it for each sample at the
// cost of a few tests. On failure the buffers already made stay, and a later call tries just the
// rest.
bool D_CMovieRender::Allocate() {
  if (!typeSet_) return false;
  if (yuvInput_ && conversion_ == nullptr) {
    conversion_ = new (std::nothrow) BASEIMAGE{};
    if (conversion_ == nullptr || CreateXRGB8BaseImage(width_, height_, conversion_) != 0) {
      // A structure without pixels must not remain, or the next call would take it for a finished
      // image.
      delete conversion_;
      conversion_ = nullptr;
      return false;
    }
  }
  if (frame_ == nullptr) {
    frame_ = static_cast<uint8_t*>(MemAllocZeroed(static_cast<size_t>(pitch_) * height_, kMediaGraphFiltersSource, __LINE__));
    if (frame_ == nullptr) return false;
  }
  if (!softwareConversion_ && yuvInput_ && planes_ == nullptr) {
    const size_t bytes = static_cast<size_t>(yPitch_) * yHeight_ + static_cast<size_t>(uvPitch_) * uvHeight_;
    planes_ = static_cast<uint8_t*>(MemAllocZeroed(bytes, kMediaGraphFiltersSource, __LINE__));
    if (planes_ == nullptr) return false;
  }
  return true;
}

// The size of one frame as it arrives. For YUV input this cannot come from pitch_, which describes
// the converted 32-bit frame. YV12 at 640 x 480 needs 307200 + 2 * 320 * 240 = 460800 bytes, and a
// packed layout 614400.
size_t D_CMovieRender::SampleBytes() const {
  const size_t w = static_cast<size_t>(width_), h = static_cast<size_t>(height_);
  switch (format_) {
    case kMovieRenderYv12: return w * h + 2 * (w / 2) * (h / 2);
    case kMovieRenderNv12: return w * h + w * (h / 2);
    case kMovieRenderNv11: return w * h + w * h;
    case kMovieRenderYuy2:
    case kMovieRenderUyvy:
    case kMovieRenderYvyu: return w * 2 * h;
    default: return static_cast<size_t>(pitch_) * h;
  }
}

HRESULT D_CMovieRender::EndFlush(dshow::BasePin* pin) {
  // The streaming thread has stopped by now, so no sample of the old segment is still being
  // drawn: a seek's caller waits for the frame of the new position, not a late one of the old.
  const HRESULT result = Renderer::EndFlush(pin);
  newFrame = 0;
  return result;
}

// Turns a sample into the RGB frame, the planes or both, and sets newFrame when something was
// stored. A sample that cannot be used is dropped with S_OK, so it is not reported as a streaming
// error.
HRESULT D_CMovieRender::DoRenderSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  if (sample == nullptr || sample->GetPointer(&data) != S_OK || data == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> guard(frameLock_);
  if (!typeSet_ || !Allocate()) return S_OK;
  // A sample shorter than a frame of the type is not read.
  if (static_cast<size_t>(std::max(0L, sample->GetActualDataLength())) < SampleBytes()) return S_OK;
  // When planes exist they carry the picture, so the costlier RGB frame is made only the first
  // time or when alwaysRgb_ asks for it. Without planes it is made for each sample.
  if (frame_ != nullptr && (alwaysRgb_ || planes_ == nullptr || !firstRgbDone_)) {
    firstRgbDone_ = 1;
    const uint8_t* from = data;
    if (yuvInput_) {
      XrgbConverter(format_)(data, width_, height_, conversion_);
      from = static_cast<const uint8_t*>(conversion_->Pixels);
    }
    // The converted image has its own pitch, which may differ from the frame's; in that case the
    // copy has to go row by row.
    const size_t fromPitch = yuvInput_ ? static_cast<size_t>(conversion_->Pitch) : static_cast<size_t>(pitch_);
    if (bottomUp_ || fromPitch != static_cast<size_t>(pitch_)) {
      for (int row = 0; row < height_; ++row) {
        // For a bottom-up picture of 480 rows, frame row 0 comes from source row 479 and row 479
        // from source row 0.
        const int source = bottomUp_ ? height_ - 1 - row : row;
        std::memcpy(frame_ + static_cast<size_t>(row) * pitch_, from + static_cast<size_t>(source) * fromPitch, static_cast<size_t>(pitch_));
      }
    } else {
      std::memcpy(frame_, from, static_cast<size_t>(pitch_) * height_);
    }
    newFrame = 1;
  }
  if (planes_ != nullptr) {
    const MOVIE_PLANES planes{YPlane(), yPitch_, UVPlane(), uvPitch_};
    // Converts from the sample itself, not from the RGB frame, so it does not depend on the branch
    // above having run.
    PlaneConverter(format_)(data, width_, height_, &planes);
    newFrame = 1;
  }
  return S_OK;
}

// ---- the sample grabber ----

namespace {

// The grabber's input pin: notes type changes, offers the accepted major type, and takes its
// types from downstream once the output is connected.
class D_CSampleGrabberInPin final : public dshow::InputPin {
 public:
  explicit D_CSampleGrabberInPin(D_CSampleGrabber* grabber) : InputPin(grabber, u"Input"), grabber_(grabber) {}
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
    // Remembered until the next callback, which Transform tells about the change.
    grabber_->typeChanged = 1;
    return InputPin::SetMediaType(type);
  }
  HRESULT GetMediaType(int index, AM_MEDIA_TYPE* type) override;
  HRESULT EnumMediaType(int index, AM_MEDIA_TYPE* type) override {
    // Null while the output is unconnected; the pin then offers its own single type.
    IPin* downstream = grabber_->OutputPin() != nullptr ? static_cast<dshow::BasePin*>(grabber_->OutputPin())->Connected() : nullptr;
    if (downstream != nullptr) return downstream->EnumMediaType(index, type);
    return GetMediaType(index, type);
  }
  // Only the major type is ever filled in, by SetAcceptedMediaType, so there is no format block to
  // free.
  AM_MEDIA_TYPE accepted{};

 private:
  D_CSampleGrabber* grabber_;
};

}  // namespace

// Offers a single type that names just the major type; the other fields are zero and leave the
// details to the connecting pin.
HRESULT D_CSampleGrabberInPin::GetMediaType(int index, AM_MEDIA_TYPE* type) {
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  *type = AM_MEDIA_TYPE{};
  type->majortype = accepted.majortype;
  return S_OK;
}

D_CSampleGrabber::D_CSampleGrabber(IUnknown*, HRESULT* result) : TransInPlaceFilter(u"SampleGrabber") {
  // SetAcceptedMediaType casts input_ to this class without a check, so the pin must be of this
  // type from the start.
  input_ = std::make_unique<D_CSampleGrabberInPin>(this);
  accepted_.bFixedSizeSamples = 1;
  accepted_.lSampleSize = 1;
  if (result != nullptr) *result = S_OK;
}

D_CSampleGrabber::~D_CSampleGrabber() { DShow_FreeMediaType(&accepted_); }

// The grabber interface is part of the filter and shares its reference count.
HRESULT D_CSampleGrabber::QueryInterface(REFIID iid, void** object) {
  if (object != nullptr && iid == IID_D_IGrabberSample) {
    *object = static_cast<D_IGrabberSample*>(this);
    AddRef();
    return S_OK;
  }
  return TransInPlaceFilter::QueryInterface(iid, object);
}

// Compares from the general to the specific and stops at the first GUID_NULL, which accepts
// anything from there on. A major type of video with no subtype takes all video; a subtype set
// without a major type has no effect.
HRESULT D_CSampleGrabber::CheckInputType(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(grabberLock_);
  if (accepted_.majortype == GUID_NULL) return S_OK;
  if (accepted_.majortype != type->majortype) return kGrabberRefused;
  if (accepted_.subtype == GUID_NULL) return S_OK;
  if (accepted_.subtype != type->subtype) return kGrabberRefused;
  if (accepted_.formattype == GUID_NULL) return S_OK;
  if (accepted_.formattype != type->formattype) return kGrabberRefused;
  return S_OK;
}

HRESULT D_CSampleGrabber::SetAcceptedMediaType(const AM_MEDIA_TYPE* type) {
  std::lock_guard<std::recursive_mutex> guard(grabberLock_);
  HRESULT hr = S_OK;
  if (type == nullptr) {
    DShow_FreeMediaType(&accepted_);
    accepted_.bFixedSizeSamples = 1;
    accepted_.lSampleSize = 1;
  } else {
    hr = DShow_CopyMediaType(&accepted_, type);
  }
  // The pin keeps its own copy of the major type for GetMediaType, so the two have to change
  // together.
  static_cast<D_CSampleGrabberInPin*>(input_.get())->accepted.majortype = accepted_.majortype;
  return hr;
}

HRESULT D_CSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
  return input_->ConnectionMediaType(type);
}

// Transform holds the same lock during the callback. When this returns to another thread, the old
// callback is no longer running, and its user value can be let go.
HRESULT D_CSampleGrabber::SetCallback(D_GRABBER_CALLBACK callback, void* user) {
  std::lock_guard<std::recursive_mutex> guard(grabberLock_);
  callback_ = callback;
  user_ = user;
  return 0;
}

// Passes each sample to the callback on the streaming thread, and the callback's result becomes
// the transform's. The times are given as pointers to local copies, so changing them does not
// alter the sample.
HRESULT D_CSampleGrabber::Transform(IMediaSample* sample) {
  std::lock_guard<std::recursive_mutex> guard(grabberLock_);
  if (callback_ == nullptr) return S_OK;
  int64_t start = 0;
  int64_t stop = 0;
  sample->GetTime(&start, &stop);
  // Sample times count from the start of the segment. After a seek to 50,000,000 a sample time of
  // 400,000 is reported as 50,400,000.
  start += input_->SegmentStart();
  stop += input_->SegmentStart();
  const HRESULT hr = callback_(sample, &start, &stop, typeChanged, user_);
  // Each change is reported once. Without a callback the function returns earlier, so the flag
  // waits for the first callback that is set.
  typeChanged = 0;
  return hr;
}

// ---- the memory reader ----

namespace {

// What a queued read carries through the engine: the engine's view of the sample first.
struct PendingRead {
  // Must stay the first member: the engine gets the address of this view as its context, and
  // WaitForNext casts that same address back to the whole PendingRead.
  D_MEDIA_SAMPLE view;
  IMediaSample* sample;
};

// The engine's view of a sample: its buffer and the byte range its times ask for, clipped to the
// buffer the sample has.
D_MEDIA_SAMPLE ViewOf(IMediaSample* sample) {
  int64_t start = 0;
  int64_t stop = 0;
  sample->GetTime(&start, &stop);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // Keeps the read within the buffer whatever the times say: a 4096 byte sample whose times span
  // 65536 bytes is cut to 4096.
  stop = std::min<int64_t>(stop, start + static_cast<int64_t>(sample->GetSize()) * 10000000);
  return D_MEDIA_SAMPLE{start, stop, data, static_cast<uint32_t>(sample->GetSize()), 0, 0};
}

}  // namespace

// The reader's output pin does not push data. The downstream pin pulls through IAsyncReader, and
// the requests are handed to the reader's engine, with samples translated into the engine's view
// and back.
class D_CAsyncOutputPin final : public dshow::OutputPin, public IAsyncReader {
 public:
  explicit D_CAsyncOutputPin(D_CAsyncReader* reader) : OutputPin(reader, u"Output"), reader_(reader) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object != nullptr && iid == IID_IAsyncReader) {
      // The downstream pin that asks for the reader interface is one that can pull from it.
      queried_ = true;
      *object = static_cast<IAsyncReader*>(this);
      AddRef();
      return S_OK;
    }
    return OutputPin::QueryInterface(iid, object);
  }
  // Both base classes declare the reference calls; these overrides give them one common count.
  ULONG AddRef() override { return OutputPin::AddRef(); }
  ULONG Release() override { return OutputPin::Release(); }

  // The major type must match. The subtype counts only if the reader has one, so a reader with an
  // unknown subtype connects to any of the same major type.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override {
    const AM_MEDIA_TYPE& mine = reader_->Type();
    if (type->majortype != mine.majortype) return S_FALSE;
    if (mine.subtype != GUID_NULL && type->subtype != mine.subtype) return S_FALSE;
    return S_OK;
  }
  HRESULT GetMediaType(int index, AM_MEDIA_TYPE* type) override {
    if (index < 0) return E_INVALIDARG;
    if (index > 0) return VFW_S_NO_MORE_ITEMS;
    *type = AM_MEDIA_TYPE{};
    return DShow_CopyMediaType(type, &reader_->Type());
  }
  // A pin that never asked for IAsyncReader could not fetch any data, so its connection is
  // refused.
  HRESULT CompleteConnect(IPin*) override { return queried_ ? S_OK : E_FAIL; }
  HRESULT BreakConnect() override {
    // Cleared so that the next pin has to ask for the interface itself.
    queried_ = false;
    return S_OK;
  }

  HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual) override;
  // The PendingRead is made on the heap because it has to outlive this call: the engine writes to
  // it from the worker thread, and WaitForNext deletes it. If the engine refuses the request it
  // will never come back, so it is deleted here.
  HRESULT Request(IMediaSample* sample, DWORD_PTR user) override {
    if (sample == nullptr) return E_POINTER;
    auto* pending = new (std::nothrow) PendingRead{};
    if (pending == nullptr) return E_OUTOFMEMORY;
    pending->view = ViewOf(sample);
    pending->sample = sample;
    const HRESULT hr = reader_->Io().RequestSample(&pending->view, user);
    if (hr != S_OK) {
      delete pending;
      return hr;
    }
    sample->SetTime(&pending->view.start, &pending->view.stop);
    sample->AddRef();
    return S_OK;
  }
  // A failed or flushed read also returns its sample, along with the error. The caller must
  // therefore look at the sample, not only at the result, and release it. After a timeout the
  // sample is null.
  HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) override {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    void* context = nullptr;
    uintptr_t value = 0;
    uint32_t actual = 0;
    const HRESULT hr = reader_->Io().WaitForNext(timeoutMs, &context, &value, &actual);
    if (context != nullptr) {
      auto* pending = static_cast<PendingRead*>(context);
      pending->sample->SetActualDataLength(static_cast<long>(actual));
      *sample = pending->sample;  // the reference taken at the request goes to the caller
      delete pending;
    }
    if (user != nullptr) *user = value;
    return hr;
  }
  // The view can live on the stack, since the read is finished before the call returns.
  HRESULT SyncReadAligned(IMediaSample* sample) override {
    if (sample == nullptr) return E_POINTER;
    D_MEDIA_SAMPLE view = ViewOf(sample);
    const HRESULT hr = reader_->Io().SyncReadAligned(&view);
    sample->SetActualDataLength(static_cast<long>(view.actual));
    return hr;
  }
  HRESULT SyncRead(int64_t position, long length, BYTE* buffer) override {
    if (buffer == nullptr) return E_POINTER;
    // Negative values are refused before the cast, which would turn a length of -1 into
    // 4294967295.
    if (length < 0 || position < 0) return E_INVALIDARG;
    return reader_->Io().SyncRead(position, static_cast<uint32_t>(length), buffer);
  }
  HRESULT Length(int64_t* total, int64_t* available) override { return reader_->Io().Length(total, available); }
  HRESULT BeginFlush() override { return reader_->Io().BeginFlush(); }
  HRESULT EndFlush() override { return reader_->Io().EndFlush(); }

 private:
  D_CAsyncReader* reader_;
  bool queried_ = false;
};

// Settles on the allocator for the samples: the caller's own if it can meet the alignment,
// otherwise a new standard memory allocator. Either way the caller receives a reference it has to
// release.
HRESULT D_CAsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual) {
  if (properties == nullptr || actual == nullptr) return E_POINTER;
  *actual = nullptr;
  // The buffers must start where the stream can read into them.
  const long alignment = static_cast<long>(reader_->Io().Alignment());
  // An alignment that is already a multiple is kept. With a stream alignment of 512, a wish of 0
  // or 100 becomes 512 while 1024 stays. The caller sees the change in its own structure.
  if (properties->cbAlign <= 0 || properties->cbAlign % alignment != 0) properties->cbAlign = alignment;
  // An allocator may grant something other than what was asked, so the granted alignment is tested
  // and not just the result code.
  const auto fits = [&](IMemAllocator* allocator) {
    ALLOCATOR_PROPERTIES granted{};
    return allocator->SetProperties(properties, &granted) == S_OK && granted.cbAlign > 0 && granted.cbAlign % alignment == 0;
  };
  if (preferred != nullptr && fits(preferred)) {
    preferred->AddRef();
    *actual = preferred;
    return S_OK;
  }
  void* made = nullptr;
  if (Media_CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator, &made) != S_OK || made == nullptr)
    return E_OUTOFMEMORY;
  auto* allocator = static_cast<IMemAllocator*>(made);
  if (!fits(allocator)) {
    // This reference is the only one, and nobody else would drop it.
    allocator->Release();
    return VFW_E_BADALIGN;
  }
  *actual = allocator;
  return S_OK;
}

// The stream is only borrowed by the engine and must outlive the filter. Without a type the reader
// keeps an empty one with fixed samples of 1 byte. A failed copy of the type is reported through
// result alone, so the caller has to check it.
D_CAsyncReader::D_CAsyncReader(const char16_t* name, D_CAsyncStream* stream, const AM_MEDIA_TYPE* type, HRESULT* result)
    : BaseFilter(name), io_(stream), pin_(std::make_unique<D_CAsyncOutputPin>(this)) {
  type_.bFixedSizeSamples = 1;
  type_.lSampleSize = 1;
  HRESULT hr = S_OK;
  if (type != nullptr) hr = DShow_CopyMediaType(&type_, type);
  if (result != nullptr) *result = hr;
}

// The pin goes first because its methods reach back into the reader's type and engine.
D_CAsyncReader::~D_CAsyncReader() {
  pin_.reset();
  DShow_FreeMediaType(&type_);
}

IPin* D_CAsyncReader::GetPin(int index) { return index == 0 ? static_cast<dshow::OutputPin*>(pin_.get()) : nullptr; }

// ---- the WAVE writer ----

D_CWavDestFilter::D_CWavDestFilter(IUnknown*, HRESULT* result) : TransformFilter(u"WAV Dest") {
  if (result != nullptr) *result = S_OK;
}

// Requires a wave format block of at least 16 bytes, the size of the plain PCM description,
// because StopStreaming copies the block into the file header.
HRESULT D_CWavDestFilter::CheckInputType(const AM_MEDIA_TYPE* type) {
  return type != nullptr && type->formattype == FORMAT_WaveFormatEx && type->pbFormat != nullptr && type->cbFormat >= 16 ? S_OK : S_FALSE;
}

// Looks only at the output type; the input has its own check in CheckInputType.
HRESULT D_CWavDestFilter::CheckTransform(const AM_MEDIA_TYPE*, const AM_MEDIA_TYPE* out) {
  return out->majortype == MEDIATYPE_Stream && out->subtype == MEDIASUBTYPE_WAVE ? S_OK : S_FALSE;
}

HRESULT D_CWavDestFilter::GetMediaType(int index, AM_MEDIA_TYPE* type) {
  if (index < 0) return E_INVALIDARG;
  if (index > 0) return VFW_S_NO_MORE_ITEMS;
  *type = AM_MEDIA_TYPE{};
  type->majortype = MEDIATYPE_Stream;
  type->subtype = MEDIASUBTYPE_WAVE;
  return S_OK;
}

HRESULT D_CWavDestFilter::StartStreaming() {
  bytesWritten_ = 0;
  // The 28 bytes are the RIFF tag, size and WAVE tag (12), the head of the format chunk (8) and
  // the head of the data chunk (8). With an 18 byte format the samples start at byte 46.
  // StopStreaming must write a header of exactly this size.
  headerSize_ = input_->Type().cbFormat + 28;
  return S_OK;
}

// Copies the audio unchanged and stamps the sample with its byte range in the file instead of a
// time. With a 46 byte header, a first sample of 4096 bytes gets 46 to 4142 and the next starts at
// 4142, which leaves the front free for the header.
HRESULT D_CWavDestFilter::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  in->GetPointer(&from);
  out->GetPointer(&to);
  const long length = std::min(in->GetActualDataLength(), out->GetSize());
  std::memcpy(to, from, static_cast<size_t>(std::max(0L, length)));
  out->SetActualDataLength(length);
  const int64_t start = static_cast<int64_t>(headerSize_) + bytesWritten_;
  const int64_t stop = start + length;
  out->SetTime(&start, &stop);
  bytesWritten_ += static_cast<uint32_t>(length);
  return S_OK;
}

// Transform advances the count before it is known whether the sample went through. Taking it back
// on any result but S_OK lets the next sample use the same byte range and keeps the sizes in the
// header right.
HRESULT D_CWavDestFilter::Receive(dshow::BasePin* pin, IMediaSample* sample) {
  const uint32_t before = bytesWritten_;
  const HRESULT hr = TransformFilter::Receive(pin, sample);
  if (hr != S_OK) bytesWritten_ = before;
  return hr;
}

// The header is written last, because its two sizes are known only when all the data has gone by.
// It goes straight to the downstream pin's IStream, past the sample path; without a connection or
// that interface the step is skipped with S_OK.
HRESULT D_CWavDestFilter::StopStreaming() {
  IPin* downstream = output_->Connected();
  if (downstream == nullptr) return S_OK;
  void* object = nullptr;
  if (downstream->QueryInterface(IID_IStream, &object) != S_OK || object == nullptr) return S_OK;
  auto* stream = static_cast<IStream*>(object);
  const AM_MEDIA_TYPE& in = input_->Type();
  const uint32_t formatBytes = in.cbFormat;
  // The RIFF size leaves out its own 8 byte chunk head: 1000 bytes of audio behind a 46 byte
  // header make a file of 1046 bytes and a size of 1038.
  const uint32_t riffSize = bytesWritten_ + headerSize_ - 8;
  std::vector<uint8_t> header;
  // Appends raw memory, so the integers land in the machine's byte order, which on Windows is the
  // little-endian order that RIFF asks for.
  const auto put = [&header](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    header.insert(header.end(), b, b + n);
  };
  put("RIFF", 4);
  put(&riffSize, 4);
  put("WAVE", 4);
  put("fmt ", 4);
  put(&formatBytes, 4);
  put(in.pbFormat, formatBytes);
  put("data", 4);
  put(&bytesWritten_, 4);
  uint64_t position = 0;
  ULONG written = 0;
  // Back to the start of the file, the space that the sample positions left free.
  HRESULT hr = stream->Seek(0, 0, &position);
  if (hr == S_OK) hr = stream->Write(header.data(), static_cast<ULONG>(header.size()), &written);
  // Drops the reference from QueryInterface, whether or not the writing succeeded.
  stream->Release();
  return hr;
}

}  // namespace ZeRad
