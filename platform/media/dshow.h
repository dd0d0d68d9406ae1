// The DirectShow stand-in: media types, media samples, pins and filters with the base classes
// the library builds its own filters on (filter, source, renderer, transform and
// transform-in-place), a reference clock, and the filter graph with its control, seeking,
// audio and event interfaces. The graph's own filters stand on FFmpeg's libraries: a source
// that demuxes a local file or the stream of an asynchronous-reader pin and decodes the first
// video stream to YV12 pictures and the first audio stream to 16-bit PCM, an audio renderer
// that mixes into the shared sound device, and a null renderer. The class and interface
// identifiers the library names are the platform's; the rest are this stand-in's own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audio_types.h"
#include "platform/win32/gdi32.h"

// ---- identifiers ----
inline constexpr GUID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IBasicAudio = {0x56A868B3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID IID_IMediaSeeking = {0x36B73880, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr GUID IID_IAsyncReader = {0x56A868AA, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID TIME_FORMAT_FRAME = {0x7B785570, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID TIME_FORMAT_MEDIA_TIME = {0x7B785574, 0x8C82, 0x11CF, {0xBC, 0x0C, 0x00, 0xAA, 0x00, 0xAC, 0x74, 0xF6}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// Ours: "PLVD" + a kind + a number.
inline constexpr GUID DShowGuid(uint16_t kind, uint8_t number) {
  return GUID{0x44564C50, kind, 0x5344, {0x68, 0x6F, 0x77, 0x00, 0x00, 0x00, 0x00, number}};
}
inline constexpr GUID CLSID_NullRenderer = DShowGuid(1, 1);
inline constexpr GUID CLSID_MemoryAllocator = DShowGuid(1, 2);
inline constexpr GUID IID_IBaseFilter = DShowGuid(2, 1);
inline constexpr GUID IID_IPin = DShowGuid(2, 2);
inline constexpr GUID IID_IMemInputPin = DShowGuid(2, 3);
inline constexpr GUID IID_IMediaFilter = DShowGuid(2, 4);
inline constexpr GUID IID_IMediaEvent = DShowGuid(2, 5);
inline constexpr GUID IID_IStream = DShowGuid(2, 6);
inline constexpr GUID IID_IReferenceClock = DShowGuid(2, 7);
inline constexpr GUID IID_IMemAllocator = DShowGuid(2, 8);
inline constexpr GUID MEDIATYPE_Video = DShowGuid(3, 1);
inline constexpr GUID MEDIATYPE_Audio = DShowGuid(3, 2);
inline constexpr GUID MEDIATYPE_Stream = DShowGuid(3, 3);
inline constexpr GUID MEDIASUBTYPE_RGB24 = DShowGuid(4, 1);
inline constexpr GUID MEDIASUBTYPE_RGB32 = DShowGuid(4, 2);
inline constexpr GUID MEDIASUBTYPE_YV12 = DShowGuid(4, 3);
inline constexpr GUID MEDIASUBTYPE_NV12 = DShowGuid(4, 4);
inline constexpr GUID MEDIASUBTYPE_YUY2 = DShowGuid(4, 5);
inline constexpr GUID MEDIASUBTYPE_UYVY = DShowGuid(4, 6);
inline constexpr GUID MEDIASUBTYPE_YVYU = DShowGuid(4, 7);
inline constexpr GUID MEDIASUBTYPE_NV11 = DShowGuid(4, 8);
inline constexpr GUID MEDIASUBTYPE_RGB565 = DShowGuid(4, 9);
inline constexpr GUID MEDIASUBTYPE_RGB555 = DShowGuid(4, 10);
inline constexpr GUID MEDIASUBTYPE_RGB8 = DShowGuid(4, 11);
inline constexpr GUID MEDIASUBTYPE_PCM = DShowGuid(4, 12);
inline constexpr GUID MEDIASUBTYPE_WAVE = DShowGuid(4, 13);
inline constexpr GUID MEDIASUBTYPE_MPEG1Audio = DShowGuid(4, 14);
inline constexpr GUID FORMAT_WaveFormatEx = DShowGuid(5, 1);

// ---- results and events ----
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
inline constexpr HRESULT VFW_S_PARTIAL_RENDER = 0x00040242;
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
inline constexpr HRESULT VFW_E_ALREADY_CONNECTED = static_cast<HRESULT>(0x80040204u);
inline constexpr HRESULT VFW_E_INVALID_DIRECTION = static_cast<HRESULT>(0x80040208u);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
inline constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = static_cast<HRESULT>(0x80040207u);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
inline constexpr HRESULT VFW_E_WRONG_STATE_DS = static_cast<HRESULT>(0x80040227u);
inline constexpr HRESULT VFW_E_BADALIGN_DS = static_cast<HRESULT>(0x8004020Eu);
inline constexpr HRESULT VFW_E_ALREADY_COMMITTED = static_cast<HRESULT>(0x8004020Fu);
inline constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = static_cast<HRESULT>(0x80040210u);
inline constexpr HRESULT VFW_E_NOT_COMMITTED = static_cast<HRESULT>(0x80040211u);
inline constexpr HRESULT VFW_E_SIZENOTSET = static_cast<HRESULT>(0x80040212u);
inline constexpr long EC_COMPLETE = 1;
inline constexpr long EC_ERRORABORT = 3;
inline constexpr DWORD AM_SEEKING_NoPositioning = 0;
inline constexpr DWORD AM_SEEKING_AbsolutePositioning = 1;

namespace dshow {

// An object of one interface with a reference count of its own: IID_IUnknown and the
// interface's identifier give the object, and the last release deletes it.
template <typename Interface, const GUID& kInterfaceId>
class Counted : public Interface {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == kInterfaceId) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  std::atomic<ULONG> references_{1};
};

}  // namespace dshow

// ---- media types ----
struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;  // task-allocator memory
};
// Copies a type with its format block; E_OUTOFMEMORY when the block cannot be made.
HRESULT DShow_CopyMediaType(AM_MEDIA_TYPE* to, const AM_MEDIA_TYPE* from);
// Frees the format block and empties the type.
void DShow_FreeMediaType(AM_MEDIA_TYPE* type);
// Sets the format block to a copy of the bytes.
HRESULT DShow_SetFormat(AM_MEDIA_TYPE* type, const GUID& formatType, const void* format, ULONG bytes);

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  int64_t AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
// A palettised type's colours follow the header in its format block.
struct VIDEOINFO {
  VIDEOINFOHEADER header;
  RGBQUAD bmiColors[256];
};

enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };
enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// ---- samples and clocks ----
class IMediaSample : public IUnknown {
 public:
  virtual HRESULT GetPointer(BYTE** data) = 0;
  virtual long GetSize() = 0;
  virtual HRESULT GetTime(int64_t* start, int64_t* stop) = 0;
  virtual HRESULT SetTime(const int64_t* start, const int64_t* stop) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
  virtual long GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(long length) = 0;
};
// A sample over memory of its own (size bytes, zeroed) or over a block the caller keeps alive.
IMediaSample* DShow_CreateSample(long size);
IMediaSample* DShow_CreateSampleOver(BYTE* data, long size);

// What a buffer user asks of an allocator: the number of buffers, the bytes of each, the
// alignment of their start and the bytes kept free before it.
struct ALLOCATOR_PROPERTIES {
  long cBuffers;
  long cbBuffer;
  long cbAlign;
  long cbPrefix;
};

// A pool of buffers handed out as samples; a sample's last release gives its buffer back.
class IMemAllocator : public IUnknown {
 public:
  // Sets what Commit makes and gives what was granted. The memory allocator takes any count and
  // size and an alignment that is a power of two (VFW_E_BADALIGN_DS otherwise); no change while
  // committed (VFW_E_ALREADY_COMMITTED) or while buffers are out (VFW_E_BUFFERS_OUTSTANDING).
  virtual HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) = 0;
  // Makes the buffers: VFW_E_SIZENOTSET without a count and a size of at least 1.
  virtual HRESULT Commit() = 0;
  // Wakes those waiting for a buffer; buffers in use stay valid until they come back.
  virtual HRESULT Decommit() = 0;
  // A free buffer as a sample, waiting while every buffer is in use; VFW_E_NOT_COMMITTED when
  // not committed.
  virtual HRESULT GetBuffer(IMediaSample** sample) = 0;
};
// A memory allocator with no properties set (one reference).
IMemAllocator* DShow_CreateMemAllocator();

class IReferenceClock : public IUnknown {
 public:
  // 100-nanosecond units since an arbitrary start.
  virtual HRESULT GetTime(int64_t* time) = 0;
};

// A COM stream that a file writer offers downstream of a filter: positioned writes.
class IStream : public IUnknown {
 public:
  // origin 0 from the start, 1 from the current position, 2 from the end.
  virtual HRESULT Seek(int64_t offset, DWORD origin, uint64_t* position) = 0;
  virtual HRESULT Write(const void* data, ULONG bytes, ULONG* written) = 0;
};

class IBaseFilter;
class IFilterGraph;

class IPin : public IUnknown {
 public:
  // Output pins: connects to receiver, with the type given or one both pins accept.
  virtual HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) = 0;
  // Input pins: the connector offers a type.
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryDirection(PIN_DIRECTION* direction) = 0;
  // The filter the pin belongs to (not referenced).
  virtual IBaseFilter* Filter() = 0;
  virtual const char16_t* Name() = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  // The pin's preferred types by index: S_OK, VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT EnumMediaType(int index, AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(int64_t start, int64_t stop, double rate) = 0;
};

class IMemInputPin : public IUnknown {
 public:
  virtual HRESULT Receive(IMediaSample* sample) = 0;
};

class IAsyncReader : public IUnknown {
 public:
  // The allocator whose buffers the reader can fill: the preferred one when it grants buffers
  // aligned to the reader's needs, else a memory allocator (referenced).
  virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* properties, IMemAllocator** actual) = 0;
  // A read of the sample's byte range (its times / 10,000,000) queued for WaitForNext.
  virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
  virtual HRESULT WaitForNext(DWORD timeoutMs, IMediaSample** sample, DWORD_PTR* user) = 0;
  virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
  virtual HRESULT SyncRead(int64_t position, long length, BYTE* buffer) = 0;
  virtual HRESULT Length(int64_t* total, int64_t* available) = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
};

class IBaseFilter : public IUnknown {
 public:
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(int64_t start) = 0;
  virtual HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) = 0;
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
  virtual int GetPinCount() = 0;
  // The pin at an index (not referenced), null past the last.
  virtual IPin* GetPin(int index) = 0;
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) = 0;
  virtual const char16_t* Name() = 0;
};

// What the graph offers its filters: the stream time of the running graph and events.
class IFilterGraph : public IUnknown {
 public:
  virtual HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
  // The filters in the order they were added (not referenced), null past the last.
  virtual IBaseFilter* GetFilter(int index) = 0;
  virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect(IPin* pin) = 0;
  // S_OK and the stream time while the graph runs with a clock; S_FALSE without a clock.
  virtual HRESULT StreamTime(int64_t* time) = 0;
  virtual HRESULT NotifyEvent(long code, LONG_PTR param1, LONG_PTR param2) = 0;
};

class IGraphBuilder : public IFilterGraph {
 public:
  // Connects out to in, directly or through decoding filters the graph adds.
  virtual HRESULT Connect(IPin* out, IPin* in) = 0;
  // Renders an output pin: a filter already in the graph that takes it, else the graph's own
  // decoding source (for a byte stream) or audio renderer (for sound).
  virtual HRESULT Render(IPin* out) = 0;
  // Builds the graph that plays a local file; the file name's extension picks the container.
  virtual HRESULT RenderFile(const char16_t* path, const char16_t* playList) = 0;
};

class IMediaControl : public IUnknown {
 public:
  virtual HRESULT Run() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetState(long timeoutMs, long* state) = 0;
};

class IMediaSeeking : public IUnknown {
 public:
  virtual HRESULT SetTimeFormat(const GUID* format) = 0;
  virtual HRESULT GetDuration(int64_t* duration) = 0;
  virtual HRESULT GetStopPosition(int64_t* stop) = 0;
  virtual HRESULT GetCurrentPosition(int64_t* current) = 0;
  virtual HRESULT SetPositions(int64_t* current, DWORD currentFlags, int64_t* stop, DWORD stopFlags) = 0;
  virtual HRESULT SetRate(double rate) = 0;
};

class IBasicAudio : public IUnknown {
 public:
  // Hundredths of a decibel, -10000 (silent) to 0 (full).
  virtual HRESULT put_Volume(long volume) = 0;
};

class IMediaFilter : public IUnknown {
 public:
  // Null runs the graph as fast as its filters go.
  virtual HRESULT SetSyncSource(IReferenceClock* clock) = 0;
};

class IMediaEvent : public IUnknown {
 public:
  // S_OK with EC_COMPLETE or EC_ERRORABORT in code; E_ABORT when the time ran out.
  virtual HRESULT WaitForCompletion(long timeoutMs, long* code) = 0;
};

// Creates the graph (CLSID_FilterGraph), the null renderer (CLSID_NullRenderer, as
// IID_IBaseFilter) or a memory allocator (CLSID_MemoryAllocator); REGDB_E_CLASSNOTREG for any
// other class.
HRESULT Media_CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID interfaceId, void** object);

// ---- base classes for filters ----
namespace dshow {

class BaseFilter;

// A pin of a BaseFilter. The filter owns its pins; their references count on the filter.
class BasePin : public IPin {
 public:
  BasePin(BaseFilter* filter, PIN_DIRECTION direction, const char16_t* name);
  ~BasePin() override;
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Connect(IPin* receiver, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryDirection(PIN_DIRECTION* direction) override;
  IBaseFilter* Filter() override;
  const char16_t* Name() override { return name_.c_str(); }
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override { return CheckMediaType(type) == S_OK ? S_OK : S_FALSE; }
  HRESULT EnumMediaType(int index, AM_MEDIA_TYPE* type) override;
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT NewSegment(int64_t, int64_t, double) override { return S_OK; }

  // S_OK when the pin takes the type.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
  // The pin's own types by index (VFW_S_NO_MORE_ITEMS past the last; none by default).
  virtual HRESULT GetMediaType(int index, AM_MEDIA_TYPE* type);
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT CompleteConnect(IPin* pin);
  virtual HRESULT BreakConnect();

  IPin* Connected() const { return connected_; }
  const AM_MEDIA_TYPE& Type() const { return type_; }
  bool IsConnected() const { return connected_ != nullptr; }

 protected:
  HRESULT TryType(IPin* receiver, const AM_MEDIA_TYPE* type);

  BaseFilter* filter_;
  PIN_DIRECTION direction_;
  std::u16string name_;
  IPin* connected_ = nullptr;
  AM_MEDIA_TYPE type_{};
};

// An input pin that takes samples: Receive goes to the filter's Receive.
class InputPin : public BasePin, public IMemInputPin {
 public:
  InputPin(BaseFilter* filter, const char16_t* name) : BasePin(filter, PINDIR_INPUT, name) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override { return BasePin::AddRef(); }
  ULONG Release() override { return BasePin::Release(); }
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(int64_t start, int64_t stop, double rate) override;
  int64_t SegmentStart() const { return segmentStart_; }

 protected:
  int64_t segmentStart_ = 0;
};

// An output pin: Deliver hands samples to the connected input pin.
class OutputPin : public BasePin {
 public:
  OutputPin(BaseFilter* filter, const char16_t* name) : BasePin(filter, PINDIR_OUTPUT, name) {}
  HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT GetMediaType(int index, AM_MEDIA_TYPE* type) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(int64_t start, int64_t stop, double rate);

 protected:
  IMemInputPin* input_ = nullptr;
};

// The filter base: state, clock, graph and name; the pins come from GetPin.
class BaseFilter : public IBaseFilter {
 public:
  explicit BaseFilter(const char16_t* name);
  ~BaseFilter() override;
  HRESULT QueryInterface(REFIID iid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(int64_t start) override;
  HRESULT GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  HRESULT SetSyncSource(IReferenceClock* clock) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) override;
  const char16_t* Name() override { return name_.c_str(); }

  // The pin calls of the filter: what each kind of filter does with a pin's types and samples.
  virtual HRESULT CheckInput(BasePin* pin, const AM_MEDIA_TYPE* type);
  virtual HRESULT OutputTypes(BasePin* pin, int index, AM_MEDIA_TYPE* type);
  virtual HRESULT CheckOutput(BasePin* pin, const AM_MEDIA_TYPE* type);
  virtual HRESULT InputTypeSet(BasePin* pin, const AM_MEDIA_TYPE* type);
  virtual HRESULT PinConnected(BasePin* pin, IPin* other);
  virtual HRESULT PinDisconnected(BasePin* pin);
  virtual HRESULT Receive(BasePin* pin, IMediaSample* sample);
  virtual HRESULT EndOfStream(BasePin* pin);
  virtual HRESULT BeginFlush(BasePin* pin);
  virtual HRESULT EndFlush(BasePin* pin);
  virtual HRESULT NewSegment(BasePin* pin, int64_t start, int64_t stop, double rate);

  IFilterGraph* Graph() const { return graph_; }
  FILTER_STATE State() const { return state_.load(); }

 protected:
  // State changes of the filter, under its lock; the default records the state.
  virtual HRESULT OnStateChange(FILTER_STATE from, FILTER_STATE to);

  std::recursive_mutex lock_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  IReferenceClock* clock_ = nullptr;
  IFilterGraph* graph_ = nullptr;
  std::u16string name_;
  std::atomic<ULONG> references_{1};
};

// A renderer: one input pin "In"; samples wait for their time on the graph's clock while the
// graph runs (and render at once without a clock); paused, the first sample after a start or
// a flush is rendered at once as the picture shown, and the pin then holds until the graph
// runs. The end of the stream is reported to the graph as EC_COMPLETE.
class Renderer : public BaseFilter {
 public:
  explicit Renderer(const char16_t* name);
  ~Renderer() override;
  int GetPinCount() override { return 1; }
  IPin* GetPin(int index) override;

  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type);
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  // How far ahead of its time a sample may render (sound is queued ahead).
  virtual int64_t RenderAhead() const { return 0; }
  // Whether what the renderer has taken has also been played (a sound renderer's queue empty):
  // the stream's end waits for it, a second past the last sample's time at most.
  virtual bool PlayedOut() { return true; }
  virtual void OnFlush() {}

  HRESULT CheckInput(BasePin* pin, const AM_MEDIA_TYPE* type) override;
  HRESULT InputTypeSet(BasePin* pin, const AM_MEDIA_TYPE* type) override;
  HRESULT Receive(BasePin* pin, IMediaSample* sample) override;
  HRESULT EndOfStream(BasePin* pin) override;
  HRESULT BeginFlush(BasePin* pin) override;
  HRESULT EndFlush(BasePin* pin) override;
  InputPin* Input() { return input_.get(); }

 protected:
  HRESULT OnStateChange(FILTER_STATE from, FILTER_STATE to) override;

 private:
  // Waits until the sample may render: false when a flush or a stop ends the wait.
  bool WaitForTime(int64_t start);

  std::unique_ptr<InputPin> input_;
  std::mutex waitLock_;
  std::condition_variable wake_;
  bool flushing_ = false;
  bool prerolled_ = false;
  bool ended_ = false;
  // The end time of the last timed sample taken since the graph started or flushed (-1 none).
  int64_t lastStop_ = -1;
};

// A filter with one input pin and one output pin, which passes the stream's end, flushes and
// segments downstream as they come.
class PassFilter : public BaseFilter {
 public:
  PassFilter(const char16_t* name, const char16_t* inputName, const char16_t* outputName);
  ~PassFilter() override;
  int GetPinCount() override { return 2; }
  IPin* GetPin(int index) override;

  virtual HRESULT CheckInputType(const AM_MEDIA_TYPE* type) = 0;

  HRESULT CheckInput(BasePin* pin, const AM_MEDIA_TYPE* type) override;
  HRESULT EndOfStream(BasePin* pin) override;
  HRESULT BeginFlush(BasePin* pin) override;
  HRESULT EndFlush(BasePin* pin) override;
  HRESULT NewSegment(BasePin* pin, int64_t start, int64_t stop, double rate) override;

 protected:
  std::unique_ptr<InputPin> input_;
  std::unique_ptr<OutputPin> output_;
};

// A transform filter that changes samples where they are: input pin and output pin carry the
// same type, and each sample goes through Transform on its way downstream.
class TransInPlaceFilter : public PassFilter {
 public:
  explicit TransInPlaceFilter(const char16_t* name) : PassFilter(name, u"Input", u"Output") {}

  // S_OK delivers the sample, S_FALSE drops it, an error stops the stream.
  virtual HRESULT Transform(IMediaSample* sample) = 0;

  HRESULT OutputTypes(BasePin* pin, int index, AM_MEDIA_TYPE* type) override;
  HRESULT CheckOutput(BasePin* pin, const AM_MEDIA_TYPE* type) override;
  HRESULT Receive(BasePin* pin, IMediaSample* sample) override;
};

// A transform filter that makes a new sample for each sample it receives.
class TransformFilter : public PassFilter {
 public:
  explicit TransformFilter(const char16_t* name) : PassFilter(name, u"In", u"Out") {}

  virtual HRESULT CheckTransform(const AM_MEDIA_TYPE* in, const AM_MEDIA_TYPE* out) = 0;
  virtual HRESULT GetMediaType(int index, AM_MEDIA_TYPE* type) = 0;
  // The size of the output samples for an input sample of inputBytes.
  virtual long OutputSampleSize(long inputBytes) { return inputBytes; }
  virtual HRESULT Transform(IMediaSample* in, IMediaSample* out) = 0;
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }

  HRESULT OutputTypes(BasePin* pin, int index, AM_MEDIA_TYPE* type) override;
  HRESULT CheckOutput(BasePin* pin, const AM_MEDIA_TYPE* type) override;
  HRESULT Receive(BasePin* pin, IMediaSample* sample) override;

  InputPin* Input() { return input_.get(); }
  OutputPin* Output() { return output_.get(); }

 protected:
  HRESULT OnStateChange(FILTER_STATE from, FILTER_STATE to) override;
};

}  // namespace dshow
