// The DirectShow stand-in (see dshow.h): the base classes, the graph and the graph's own filters.
#include "platform/media/dshow.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <thread>

#include "platform/audio/audio_com.h"
#include "platform/audio/audio_device.h"
#include "platform/media/av_audio.h"
#include "platform/media/av_demux.h"
#include "platform/media/av_video.h"
#include "platform/win32/text_utf.h"

// ---- media types and samples ----

HRESULT DShow_SetFormat(AM_MEDIA_TYPE* type, const GUID& formatType, const void* format, ULONG bytes) {
  BYTE* block = nullptr;
  if (bytes > 0) {
    block = static_cast<BYTE*>(Audio_CoTaskMemAlloc(bytes));
    if (block == nullptr) return E_OUTOFMEMORY;
    std::memcpy(block, format, bytes);
  }
  // The old block goes only after the new one is allocated and filled, so a failed allocation
  // leaves the type as it was, and format may even point into the type's own old block.
  if (type->pbFormat != nullptr) Audio_CoTaskMemFree(type->pbFormat);
  type->formattype = formatType;
  type->pbFormat = block;
  type->cbFormat = bytes;
  return S_OK;
}

// Builds the whole copy before touching the target, so running out of memory leaves the target
// intact. The target must already be a valid or cleared structure, because its format block is
// freed.
HRESULT DShow_CopyMediaType(AM_MEDIA_TYPE* to, const AM_MEDIA_TYPE* from) {
  if (to == nullptr || from == nullptr) return E_POINTER;
  if (to == from) return S_OK;
  AM_MEDIA_TYPE copy = *from;
  // The structure copy still points at the source's format block. DShow_SetFormat frees whatever
  // block it finds, so without this reset it would free the source's.
  copy.pbFormat = nullptr;
  copy.cbFormat = 0;
  copy.pUnk = nullptr;
  if (from->cbFormat > 0 && from->pbFormat != nullptr &&
      DShow_SetFormat(&copy, from->formattype, from->pbFormat, from->cbFormat) != S_OK)
    return E_OUTOFMEMORY;
  DShow_FreeMediaType(to);
  *to = copy;
  return S_OK;
}

// Frees the format block but not the structure itself. The reset to an empty type makes a second
// call harmless.
void DShow_FreeMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return;
  if (type->pbFormat != nullptr) Audio_CoTaskMemFree(type->pbFormat);
  *type = AM_MEDIA_TYPE{};
}

namespace {

class MemAllocator;

// One class serves three kinds of sample: one that owns its bytes, one laid over memory of the
// caller, and one from a MemAllocator pool. Only the last has a home_, which changes what its
// final Release does.
class MediaSample final : public dshow::Counted<IMediaSample, IID_IUnknown> {
 public:
  // A sample of an allocator's pool goes back to it at its last release instead of ending.
  MediaSample(BYTE* external, long size, MemAllocator* home = nullptr) : data_(external), size_(size), home_(home) {
    if (external == nullptr) {
      own_.assign(static_cast<size_t>(std::max(0L, size)), 0);
      data_ = own_.data();
    }
    // A new sample counts as full until SetActualDataLength shortens it.
    actual_ = size;
  }
  ULONG Release() override;
  HRESULT GetPointer(BYTE** data) override {
    if (data == nullptr) return E_POINTER;
    *data = data_;
    return S_OK;
  }
  long GetSize() override { return size_; }
  HRESULT GetTime(int64_t* start, int64_t* stop) override {
    if (!timed_) return VFW_E_NOT_FOUND;
    if (start != nullptr) *start = start_;
    if (stop != nullptr) *stop = stop_;
    return S_OK;
  }
  HRESULT SetTime(const int64_t* start, const int64_t* stop) override {
    // A null start takes the times away, after which GetTime answers VFW_E_NOT_FOUND. A start
    // without a stop lasts one unit: start 500 gives stop 501.
    timed_ = start != nullptr;
    if (start != nullptr) start_ = *start;
    stop_ = stop != nullptr ? *stop : start_ + 1;
    return S_OK;
  }
  HRESULT IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
  HRESULT SetDiscontinuity(BOOL discontinuity) override {
    discontinuity_ = discontinuity != 0;
    return S_OK;
  }
  long GetActualDataLength() override { return actual_; }
  HRESULT SetActualDataLength(long length) override {
    if (length < 0 || length > size_) return E_INVALIDARG;
    actual_ = length;
    return S_OK;
  }
  // Handed out again by its allocator: one reference, no times, all of its buffer.
  void Reuse() {
    // The count is set, not raised, because a sample waiting in the pool has already dropped to
    // zero.
    references_ = 1;
    timed_ = false;
    discontinuity_ = false;
    actual_ = size_;
  }

 private:
  std::vector<BYTE> own_;
  BYTE* data_;
  long size_;
  MemAllocator* home_;
  long actual_;
  bool timed_ = false;
  int64_t start_ = 0, stop_ = 0;
  bool discontinuity_ = false;
};

// The memory allocator: one block holds every buffer, each at its prefix past an aligned start.
// A sample handed out holds a reference on the allocator, so the block outlives it.
class MemAllocator final : public dshow::Counted<IMemAllocator, IID_IMemAllocator> {
 public:
  // Runs only once no sample is out, since each one handed out holds a reference here. The samples
  // are deleted directly because their Release would try to put them back in the pool.
  ~MemAllocator() override {
    for (MediaSample* sample : samples_) delete sample;
  }
  HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override {
    if (request == nullptr || actual == nullptr) return E_POINTER;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
    // The alignment must be a power of two, which has no bits in common with the number below it:
    // 16 & 15 is 0 and passes, 12 & 11 is 8 and is refused.
    if (request->cbAlign <= 0 || (request->cbAlign & (request->cbAlign - 1)) != 0) return VFW_E_BADALIGN_DS;
    std::lock_guard<std::mutex> guard(lock_);
    if (committed_) return VFW_E_ALREADY_COMMITTED;
    // A sample still in use points into block_, so the block may be dropped only when the free
    // list holds every sample.
    if (free_.size() != samples_.size()) return VFW_E_BUFFERS_OUTSTANDING;
    // The buffers of the old properties go; Commit makes the new ones.
    for (MediaSample* sample : samples_) delete sample;
    samples_.clear();
    free_.clear();
    block_.clear();
    properties_ = *request;
    *actual = properties_;
    return S_OK;
  }
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override {
    if (properties == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> guard(lock_);
    *properties = properties_;
    return S_OK;
  }
  HRESULT Commit() override {
    std::lock_guard<std::mutex> guard(lock_);
    if (committed_) return S_OK;
    const ALLOCATOR_PROPERTIES& p = properties_;
    if (p.cBuffers < 1 || p.cbBuffer < 1) return VFW_E_SIZENOTSET;
    // After a decommit the buffers made before serve again (some may still be in use).
    if (samples_.empty()) {
      const size_t align = static_cast<size_t>(p.cbAlign);
      // Rounds prefix plus buffer up to the alignment so that every slot starts aligned. With
      // prefix 4, buffer 100 and alignment 16 this is 119 / 16 * 16 = 112.
      const size_t step = (static_cast<size_t>(p.cbPrefix) + static_cast<size_t>(p.cbBuffer) + align - 1) / align * align;
      try {
        // The spare alignment's worth of bytes leaves room to move the first slot forward. A block
        // that starts 5 past a multiple of 16 is entered at byte 11.
        block_.assign(step * static_cast<size_t>(p.cBuffers) + align, 0);
        const size_t misaligned = reinterpret_cast<uintptr_t>(block_.data()) % align;
        BYTE* first = block_.data() + (misaligned == 0 ? 0 : align - misaligned);
        for (long i = 0; i < p.cBuffers; ++i) {
          // The data pointer lies cbPrefix past the slot's start, so the prefix bytes sit directly
          // in front of the data.
          samples_.push_back(new MediaSample(first + static_cast<size_t>(i) * step + static_cast<size_t>(p.cbPrefix), p.cbBuffer, this));
          free_.push_back(samples_.back());
        }
      } catch (const std::bad_alloc&) {
        for (MediaSample* sample : samples_) delete sample;
        samples_.clear();
        free_.clear();
        block_.clear();
        return E_OUTOFMEMORY;
      }
    }
    committed_ = true;
    return S_OK;
  }
  // Only clears the flag and wakes the threads blocked in GetBuffer, which then fail. The block
  // and its samples stay, so buffers still in use remain valid and a later Commit can use them
  // again.
  HRESULT Decommit() override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      committed_ = false;
    }
    returned_.notify_all();
    return S_OK;
  }
  // Blocks until a sample is free or the allocator is decommitted. Samples are taken from the
  // front and returned at the back, so the buffers take turns.
  HRESULT GetBuffer(IMediaSample** sample) override {
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    std::unique_lock<std::mutex> guard(lock_);
    returned_.wait(guard, [this] { return !committed_ || !free_.empty(); });
    if (!committed_) return VFW_E_NOT_COMMITTED;
    MediaSample* given = free_.front();
    free_.pop_front();
    given->Reuse();
    // This reference belongs to the sample handed out; Return gives it back.
    AddRef();
    *sample = given;
    return S_OK;
  }
  // Called by MediaSample::Release when a pool sample's count reaches zero. The allocator's own
  // Release comes last and outside the lock, since it may delete the allocator together with its
  // mutex.
  void Return(MediaSample* sample) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      free_.push_back(sample);
    }
    returned_.notify_all();
    Release();
  }

 private:
  std::mutex lock_;
  std::condition_variable returned_;
  ALLOCATOR_PROPERTIES properties_{};
  bool committed_ = false;
  std::vector<BYTE> block_;
  // Owns every sample made by Commit; free_ lists those of them not handed out at the moment.
  std::vector<MediaSample*> samples_;
  std::deque<MediaSample*> free_;
};

ULONG MediaSample::Release() {
  const ULONG left = --references_;
  if (left == 0) {
    if (home_ != nullptr) {
      home_->Return(this);
    } else {
      delete this;
    }
  }
  // By now the sample may be deleted or already in use by another thread, so only the local count
  // is read.
  return left;
}

}  // namespace

IMediaSample* DShow_CreateSample(long size) { return new (std::nothrow) MediaSample(nullptr, size); }
IMemAllocator* DShow_CreateMemAllocator() { return new (std::nothrow) MemAllocator(); }
// The memory stays the caller's and must outlive the sample. A null pointer gives a sample with
// its own buffer instead.
IMediaSample* DShow_CreateSampleOver(BYTE* data, long size) { return new (std::nothrow) MediaSample(data, size); }

namespace dshow {

// ---- pins ----

BasePin::BasePin(BaseFilter* filter, PIN_DIRECTION direction, const char16_t* name)
    : filter_(filter), direction_(direction), name_(name != nullptr ? name : u"") {}

BasePin::~BasePin() { DShow_FreeMediaType(&type_); }

HRESULT BasePin::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPin) {
    *object = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
// A pin has no count of its own. The filters here own their pins, so a reference to a pin has to
// keep the whole filter alive, or the pin would vanish under its holder.
ULONG BasePin::AddRef() { return filter_->AddRef(); }
ULONG BasePin::Release() { return filter_->Release(); }

// Tries one type from the connecting side: this pin takes it first, then the receiver through
// ReceiveConnection, and last this pin's CompleteConnect. A failure on the way clears this pin's
// peer and type, so Connect can go on to the next candidate.
HRESULT BasePin::TryType(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (CheckMediaType(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  connected_ = receiver;
  HRESULT hr = SetMediaType(type);
  if (hr == S_OK) hr = receiver->ReceiveConnection(this, type);
  if (hr == S_OK) {
    hr = CompleteConnect(receiver);
    // The receiver has already accepted by this point and would otherwise stay bound to a pin that
    // gave up.
    if (hr != S_OK) receiver->Disconnect();
  }
  if (hr != S_OK) {
    connected_ = nullptr;
    DShow_FreeMediaType(&type_);
  }
  return hr;
}

HRESULT BasePin::Connect(IPin* receiver, const AM_MEDIA_TYPE* type) {
  if (receiver == nullptr) return E_POINTER;
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  HRESULT hr = CheckConnect(receiver);
  if (hr != S_OK) return hr;
  // A type with a major type is tried alone: if it fails, its error is returned and no other type
  // is offered.
  if (type != nullptr && !(type->majortype == GUID{})) return TryType(receiver, type);
  // This pin's types first, then the receiver's.
  for (int side = 0; side < 2; ++side) {
    for (int i = 0;; ++i) {
      AM_MEDIA_TYPE candidate{};
      const HRESULT got = side == 0 ? GetMediaType(i, &candidate) : receiver->EnumMediaType(i, &candidate);
      // Anything but S_OK ends this side's list, including the success code VFW_S_NO_MORE_ITEMS.
      if (got != S_OK) {
        DShow_FreeMediaType(&candidate);
        break;
      }
      const bool fits = type == nullptr || type->majortype == GUID{} ? true : candidate.majortype == type->majortype;
      hr = fits ? TryType(receiver, &candidate) : VFW_E_TYPE_NOT_ACCEPTED;
      DShow_FreeMediaType(&candidate);
      if (hr == S_OK) return S_OK;
    }
  }
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

// The receiving half of TryType. It makes its own checks and keeps the connector as a plain
// pointer without a reference, so two connected pins do not keep each other alive.
HRESULT BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  if (connected_ != nullptr) return VFW_E_ALREADY_CONNECTED;
  HRESULT hr = CheckConnect(connector);
  if (hr != S_OK) return hr;
  if (CheckMediaType(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  connected_ = connector;
  hr = SetMediaType(type);
  if (hr == S_OK) hr = CompleteConnect(connector);
  if (hr != S_OK) {
    // Runs while connected_ is still set, so a filter's PinDisconnected can still see which pin is
    // leaving.
    BreakConnect();
    connected_ = nullptr;
    DShow_FreeMediaType(&type_);
  }
  return hr;
}

// Undoes this side only; the peer needs its own Disconnect. S_FALSE means there was nothing to
// undo.
HRESULT BasePin::Disconnect() {
  if (connected_ == nullptr) return S_FALSE;
  BreakConnect();
  connected_ = nullptr;
  DShow_FreeMediaType(&type_);
  return S_OK;
}

// A pin handed out carries a reference that the caller must release.
HRESULT BasePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  *pin = connected_;
  if (connected_ == nullptr) return VFW_E_NOT_CONNECTED;
  connected_->AddRef();
  return S_OK;
}

// The caller's structure is overwritten without being freed, so it may arrive uninitialised but
// must not own a format block. On success the caller frees the copy with DShow_FreeMediaType.
HRESULT BasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  if (connected_ == nullptr) {
    *type = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  *type = AM_MEDIA_TYPE{};
  return DShow_CopyMediaType(type, &type_);
}

HRESULT BasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

IBaseFilter* BasePin::Filter() { return filter_; }
HRESULT BasePin::EnumMediaType(int index, AM_MEDIA_TYPE* type) { return GetMediaType(index, type); }
// A pin without types of its own ends the enumeration at once, and Connect moves on to the
// receiver's types.
HRESULT BasePin::GetMediaType(int index, AM_MEDIA_TYPE*) { return index < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS; }
HRESULT BasePin::SetMediaType(const AM_MEDIA_TYPE* type) { return DShow_CopyMediaType(&type_, type); }
HRESULT BasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION other = PINDIR_INPUT;
  if (pin->QueryDirection(&other) != S_OK || other == direction_) return VFW_E_INVALID_DIRECTION;
  return S_OK;
}
HRESULT BasePin::CompleteConnect(IPin* pin) { return filter_->PinConnected(this, pin); }
HRESULT BasePin::BreakConnect() { return filter_->PinDisconnected(this); }

HRESULT InputPin::QueryInterface(REFIID iid, void** object) {
  if (object != nullptr && iid == IID_IMemInputPin) {
    *object = static_cast<IMemInputPin*>(this);
    AddRef();
    return S_OK;
  }
  return BasePin::QueryInterface(iid, object);
}
// The pin only passes the call to its filter, adding itself as an argument so that a filter with
// several inputs can tell them apart. The filter's work runs on the sender's thread.
HRESULT InputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  return filter_->Receive(this, sample);
}
HRESULT InputPin::CheckMediaType(const AM_MEDIA_TYPE* type) { return filter_->CheckInput(this, type); }
// The type is stored before the filter hears of it, so InputTypeSet can already read it from the
// pin. An error from the filter makes ReceiveConnection undo the connection.
HRESULT InputPin::SetMediaType(const AM_MEDIA_TYPE* type) {
  const HRESULT hr = BasePin::SetMediaType(type);
  return hr == S_OK ? filter_->InputTypeSet(this, type) : hr;
}
HRESULT InputPin::EndOfStream() { return filter_->EndOfStream(this); }
HRESULT InputPin::BeginFlush() { return filter_->BeginFlush(this); }
HRESULT InputPin::EndFlush() { return filter_->EndFlush(this); }
HRESULT InputPin::NewSegment(int64_t start, int64_t stop, double rate) {
  segmentStart_ = start;
  return filter_->NewSegment(this, start, stop, rate);
}

HRESULT OutputPin::CheckMediaType(const AM_MEDIA_TYPE* type) { return filter_->CheckOutput(this, type); }
HRESULT OutputPin::GetMediaType(int index, AM_MEDIA_TYPE* type) {
  if (index < 0) return E_INVALIDARG;
  return filter_->OutputTypes(this, index, type);
}
// Looks up the peer's IMemInputPin once and keeps it for Deliver. A peer without that interface
// cannot be connected.
HRESULT OutputPin::CompleteConnect(IPin* pin) {
  void* memory = nullptr;
  if (pin->QueryInterface(IID_IMemInputPin, &memory) != S_OK || memory == nullptr) return E_NOINTERFACE;
  input_ = static_cast<IMemInputPin*>(memory);
  // The reference stays with the connection, which the graph keeps alive.
  input_->Release();
  return BasePin::CompleteConnect(pin);
}
HRESULT OutputPin::BreakConnect() {
  // Nothing is released here because CompleteConnect gave the reference back at once.
  input_ = nullptr;
  return BasePin::BreakConnect();
}
// A sample with no peer is an error, while the stream notices below count as delivered when
// nothing is connected.
HRESULT OutputPin::Deliver(IMediaSample* sample) { return input_ != nullptr ? input_->Receive(sample) : VFW_E_NOT_CONNECTED; }
HRESULT OutputPin::DeliverEndOfStream() { return connected_ != nullptr ? connected_->EndOfStream() : S_OK; }
HRESULT OutputPin::DeliverBeginFlush() { return connected_ != nullptr ? connected_->BeginFlush() : S_OK; }
HRESULT OutputPin::DeliverEndFlush() { return connected_ != nullptr ? connected_->EndFlush() : S_OK; }
HRESULT OutputPin::DeliverNewSegment(int64_t start, int64_t stop, double rate) {
  return connected_ != nullptr ? connected_->NewSegment(start, stop, rate) : S_OK;
}

// ---- filters ----

BaseFilter::BaseFilter(const char16_t* name) : name_(name != nullptr ? name : u"") {}
BaseFilter::~BaseFilter() {
  if (clock_ != nullptr) clock_->Release();
}

HRESULT BaseFilter::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IBaseFilter) {
    *object = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}
ULONG BaseFilter::AddRef() { return ++references_; }
ULONG BaseFilter::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT BaseFilter::OnStateChange(FILTER_STATE, FILTER_STATE) { return S_OK; }

HRESULT BaseFilter::Stop() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const FILTER_STATE from = state_.load();
  // The state is stored before the hook runs. Renderer's hook wakes threads that read State()
  // again, and they must find the new value.
  state_ = State_Stopped;
  return OnStateChange(from, State_Stopped);
}
HRESULT BaseFilter::Pause() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const FILTER_STATE from = state_.load();
  state_ = State_Paused;
  return OnStateChange(from, State_Paused);
}
HRESULT BaseFilter::Run(int64_t) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const FILTER_STATE from = state_.load();
  // A stopped filter goes through paused first, so its hook sees both steps. TransformFilter
  // relies on this: StartStreaming runs on the first step and not on the second.
  if (from == State_Stopped) {
    state_ = State_Paused;
    OnStateChange(State_Stopped, State_Paused);
  }
  state_ = State_Running;
  return OnStateChange(State_Paused, State_Running);
}
HRESULT BaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_.load();
  return S_OK;
}
HRESULT BaseFilter::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The new clock gains its reference before the old one loses its own, so setting the same clock
  // again cannot destroy it in between.
  if (clock != nullptr) clock->AddRef();
  if (clock_ != nullptr) clock_->Release();
  clock_ = clock;
  return S_OK;
}
HRESULT BaseFilter::JoinFilterGraph(IFilterGraph* graph, const char16_t* name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The graph is kept without a reference, so the pointer is good only while the graph lives or
  // until another call replaces it.
  graph_ = graph;
  if (name != nullptr) name_ = name;
  return S_OK;
}
// The defaults from here on refuse every type and sample but accept every notice, so a derived
// filter overrides only what it handles.
HRESULT BaseFilter::CheckInput(BasePin*, const AM_MEDIA_TYPE*) { return VFW_E_TYPE_NOT_ACCEPTED; }
HRESULT BaseFilter::OutputTypes(BasePin*, int, AM_MEDIA_TYPE*) { return VFW_S_NO_MORE_ITEMS; }
HRESULT BaseFilter::CheckOutput(BasePin*, const AM_MEDIA_TYPE*) { return VFW_E_TYPE_NOT_ACCEPTED; }
HRESULT BaseFilter::InputTypeSet(BasePin*, const AM_MEDIA_TYPE*) { return S_OK; }
HRESULT BaseFilter::PinConnected(BasePin*, IPin*) { return S_OK; }
HRESULT BaseFilter::PinDisconnected(BasePin*) { return S_OK; }
HRESULT BaseFilter::Receive(BasePin*, IMediaSample*) { return E_UNEXPECTED; }
HRESULT BaseFilter::EndOfStream(BasePin*) { return S_OK; }
HRESULT BaseFilter::BeginFlush(BasePin*) { return S_OK; }
HRESULT BaseFilter::EndFlush(BasePin*) { return S_OK; }
HRESULT BaseFilter::NewSegment(BasePin*, int64_t, int64_t, double) { return S_OK; }

// ---- renderer ----

Renderer::Renderer(const char16_t* name) : BaseFilter(name), input_(std::make_unique<InputPin>(this, u"In")) {}
Renderer::~Renderer() = default;

IPin* Renderer::GetPin(int index) { return index == 0 ? input_.get() : nullptr; }
HRESULT Renderer::SetMediaType(const AM_MEDIA_TYPE*) { return S_OK; }
HRESULT Renderer::CheckInput(BasePin*, const AM_MEDIA_TYPE* type) { return CheckMediaType(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
HRESULT Renderer::InputTypeSet(BasePin*, const AM_MEDIA_TYPE* type) { return SetMediaType(type); }

HRESULT Renderer::OnStateChange(FILTER_STATE from, FILTER_STATE) {
  {
    // The lock is taken even when nothing is reset. A waiter checks the state under this lock
    // before it sleeps, so the wake-up cannot fall between its check and its wait. Going between
    // paused and running keeps the preroll and end marks.
    std::lock_guard<std::mutex> guard(waitLock_);
    if (from == State_Stopped) {
      prerolled_ = false;
      ended_ = false;
      lastStop_ = -1;
    }
  }
  wake_.notify_all();
  return S_OK;
}

// Holds the sender's thread until the sample is due, which paces everything upstream. While paused
// it shows one sample and holds it; while running it waits for the sample's start less
// RenderAhead().
HRESULT Renderer::Receive(BasePin*, IMediaSample* sample) {
  int64_t start = 0;
  int64_t stop = 0;
  const bool timed = sample->GetTime(&start, &stop) == S_OK;
  bool shown = false;
  std::unique_lock<std::mutex> lock(waitLock_);
  if (timed) lastStop_ = std::max(lastStop_, stop);
  for (;;) {
    // A flush or stop ends the wait. S_FALSE tells the sender that the sample was dropped, S_OK
    // that it had already been shown as the preroll.
    if (flushing_ || State() == State_Stopped) return shown ? S_OK : S_FALSE;
    if (State() == State_Paused) {
      if (!prerolled_) {
        // The picture a paused graph shows: rendered at once, then held until the graph runs.
        prerolled_ = true;
        // Rendering happens without the lock, so a flush or state change need not wait for it. The
        // state may have changed meanwhile, hence the return to the top of the loop.
        lock.unlock();
        const HRESULT hr = DoRenderSample(sample);
        lock.lock();
        if (hr != S_OK) return hr;
        shown = true;
        continue;
      }
      wake_.wait_for(lock, std::chrono::milliseconds(10));
      continue;
    }
    // The graph now runs and this sample was already rendered during the pause, so it is not
    // rendered twice.
    if (shown) return S_OK;
    int64_t now = 0;
    // Without a time stamp, a graph or a stream time there is nothing to wait for, and the sample
    // is rendered at once.
    if (!timed || graph_ == nullptr || graph_->StreamTime(&now) != S_OK || now >= start - RenderAhead()) break;
    // Turns 100-nanosecond units into milliseconds: 40000 units early waits 4 ms. The lower limit
    // avoids a zero wait that would spin, and the upper one has the clock read again at least
    // every 10 ms or so.
    const int64_t wait = std::clamp<int64_t>((start - RenderAhead() - now) / 10000, 1, 10);
    wake_.wait_for(lock, std::chrono::milliseconds(wait));
  }
  // A sample rendered while running counts as the preroll too, so after a pause the next sample is
  // held, not shown.
  prerolled_ = true;
  lock.unlock();
  return DoRenderSample(sample);
}

HRESULT Renderer::EndOfStream(BasePin*) {
  std::unique_lock<std::mutex> lock(waitLock_);
  // The end is reported once the graph runs, its clock has reached the end of the last sample
  // and what was taken has been played: a sound renderer takes its samples ahead of their time,
  // and a graph that took its end at once stopped before the last of its sound (or its last
  // picture's time) had played. A device that takes nothing holds the end a second at most.
  constexpr int64_t kPlayOutLimit = 10000000;
  for (;;) {
    if (flushing_ || State() == State_Stopped) break;
    int64_t now = 0;
    if (State() == State_Running) {
      // With no timed sample since the start or the last flush there is no end to wait for.
      if (lastStop_ < 0 || graph_ == nullptr || graph_->StreamTime(&now) != S_OK) break;
      if (now >= lastStop_ && (PlayedOut() || now >= lastStop_ + kPlayOutLimit)) break;
    }
    // Until the sample's end, woken near it; then, while the sound plays out, every 5 ms.
    const int64_t wait = State() == State_Running && now < lastStop_ ? std::clamp<int64_t>((lastStop_ - now) / 10000, 1, 10)
                         : State() == State_Running                  ? 5
                                                                     : 10;
    wake_.wait_for(lock, std::chrono::milliseconds(wait));
  }
  // A flush or stop cancels the report, and ended_ keeps a repeated end from sending a second
  // EC_COMPLETE.
  if (flushing_ || State() == State_Stopped || ended_) return S_OK;
  ended_ = true;
  // The graph is told without the lock, so its handler may call back into this renderer.
  lock.unlock();
  if (graph_ != nullptr) graph_->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  return S_OK;
}

// Frees a thread blocked in Receive or EndOfStream and refuses samples until EndFlush. Clearing
// prerolled_ lets a paused graph show the first picture after a seek.
HRESULT Renderer::BeginFlush(BasePin*) {
  {
    std::lock_guard<std::mutex> guard(waitLock_);
    flushing_ = true;
    prerolled_ = false;
    ended_ = false;
    lastStop_ = -1;
  }
  wake_.notify_all();
  OnFlush();
  return S_OK;
}

HRESULT Renderer::EndFlush(BasePin*) {
  std::lock_guard<std::mutex> guard(waitLock_);
  flushing_ = false;
  return S_OK;
}

// ---- one pin in, one pin out ----

PassFilter::PassFilter(const char16_t* name, const char16_t* inputName, const char16_t* outputName)
    : BaseFilter(name), input_(std::make_unique<InputPin>(this, inputName)), output_(std::make_unique<OutputPin>(this, outputName)) {}
PassFilter::~PassFilter() = default;

IPin* PassFilter::GetPin(int index) {
  return index == 0 ? static_cast<IPin*>(input_.get()) : index == 1 ? static_cast<IPin*>(output_.get()) : nullptr;
}
HRESULT PassFilter::CheckInput(BasePin*, const AM_MEDIA_TYPE* type) { return CheckInputType(type); }
HRESULT PassFilter::EndOfStream(BasePin*) { return output_->DeliverEndOfStream(); }
HRESULT PassFilter::BeginFlush(BasePin*) { return output_->DeliverBeginFlush(); }
HRESULT PassFilter::EndFlush(BasePin*) { return output_->DeliverEndFlush(); }
HRESULT PassFilter::NewSegment(BasePin*, int64_t start, int64_t stop, double rate) {
  return output_->DeliverNewSegment(start, stop, rate);
}

// ---- transform in place ----

HRESULT TransInPlaceFilter::OutputTypes(BasePin*, int index, AM_MEDIA_TYPE* type) {
  // The only type offered is the input's own, so the upstream side must be connected first.
  if (index > 0 || !input_->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  *type = AM_MEDIA_TYPE{};
  return DShow_CopyMediaType(type, &input_->Type());
}
HRESULT TransInPlaceFilter::CheckOutput(BasePin*, const AM_MEDIA_TYPE* type) {
  // Samples pass unchanged: downstream gets the type the input carries.
  if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
  const AM_MEDIA_TYPE& in = input_->Type();
  // Only major type and subtype are compared; the format block may differ.
  return type->majortype == in.majortype && type->subtype == in.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}
// Transform decides the sample's fate: S_OK sends it on, S_FALSE drops it while the sender still
// sees success, and any other result goes back to the sender.
HRESULT TransInPlaceFilter::Receive(BasePin*, IMediaSample* sample) {
  const HRESULT hr = Transform(sample);
  if (hr == S_OK) return output_->IsConnected() ? output_->Deliver(sample) : S_OK;
  return hr == S_FALSE ? S_OK : hr;
}

// ---- transform ----

HRESULT TransformFilter::OutputTypes(BasePin*, int index, AM_MEDIA_TYPE* type) {
  if (!input_->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return GetMediaType(index, type);
}
HRESULT TransformFilter::CheckOutput(BasePin*, const AM_MEDIA_TYPE* type) {
  if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
  return CheckTransform(&input_->Type(), type);
}
HRESULT TransformFilter::Receive(BasePin*, IMediaSample* sample) {
  if (!output_->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The output size is worked out from the bytes the input really holds, not from its buffer size.
  IMediaSample* out = DShow_CreateSample(OutputSampleSize(sample->GetActualDataLength()));
  if (out == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = Transform(sample, out);
  if (hr == S_OK) hr = output_->Deliver(out);
  // Gives up this filter's reference whatever the result; a receiver that keeps the sample must
  // hold its own.
  out->Release();
  // S_FALSE, whether from Transform or from downstream, reaches the sender as success.
  return hr == S_FALSE ? S_OK : hr;
}
// Streaming starts on leaving the stopped state and ends on returning to it; changes between
// paused and running do neither.
HRESULT TransformFilter::OnStateChange(FILTER_STATE from, FILTER_STATE to) {
  if (from == State_Stopped && to != State_Stopped) return StartStreaming();
  if (from != State_Stopped && to == State_Stopped) return StopStreaming();
  return S_OK;
}

}  // namespace dshow
