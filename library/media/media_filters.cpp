// The standalone media classes: the throttled memory stream, the asynchronous I/O engine with
// its work and done lists, and the byte stream with its background reader.
#include "library/media/media_filters.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "library/core/clock.h"
#include "library/core/threads.h"
#include "library/core/winapi_table.h"
#include "platform/win32/user32_inject.h"

namespace ZeRad {

namespace {

// The tick count is cut to 32 bits and may wrap. Users subtract two readings and cast the
// difference to uint32_t, so an interval stays right across a wrap as long as it is shorter than
// 2^32 ms, about 49 days.
uint32_t ClockNow() { return static_cast<uint32_t>(GetTimeMilliseconds()); }
void ClockSleep(uint32_t ms) { SysThread_Sleep(ms); }
const MEDIA_CLOCK kDefaultClock = {ClockNow, ClockSleep};

// A read that ran into the stream's end.
constexpr HRESULT kFirstSuccess = 0x40000;

}  // namespace

const MEDIA_CLOCK* Media_DefaultClock() { return &kDefaultClock; }

// ---- the memory stream ----

D_CMemStream::D_CMemStream(const uint8_t* data, int64_t length, uint32_t throttle, const MEDIA_CLOCK* clock)
    : data_(data), length_(length), throttle_(throttle), clock_(clock != nullptr ? clock : &kDefaultClock) {
  created_ = clock_->now();
}

// A position equal to the length is accepted, and a read from there yields 0 bytes. An
// out-of-range position leaves the old one in place; the S_FALSE makes Perform skip its read.
HRESULT D_CMemStream::SetPointer(int64_t position) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (position < 0 || position > length_) return S_FALSE;
  position_ = position;
  return S_OK;
}

// A read past the end is cut to what is left and still returns S_OK; Perform compares the count
// with the request to notice a short read. The lock is recursive because Perform already holds it
// through Lock() when it calls here.
HRESULT D_CMemStream::Read(uint8_t* buffer, uint32_t length, uint32_t* read) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const int64_t left = length_ - position_;
  const uint32_t n = static_cast<uint32_t>(std::max<int64_t>(0, std::min<int64_t>(length, left)));
  // Zero is excluded because the throttle is a divisor below. Example: at 100 bytes per ms, a 500
  // byte read at position 1000 is due at 1500 / 100 = 15 ms; if 4 ms have passed since creation,
  // it sleeps 11 ms. The lock stays held during the sleep.
  if (throttle_ != 0 && throttle_ != 0xFFFFFFFFu) {
    // The bytes arrive at the throttle rate: wait for the last one of this read.
    const int64_t due = (position_ + n) / throttle_;
    const int64_t elapsed = static_cast<uint32_t>(clock_->now() - created_);
    if (due > elapsed) clock_->sleep(static_cast<uint32_t>(due - elapsed));
  }
  std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  if (read != nullptr) *read = n;
  return S_OK;
}

// Takes no lock, as it reads only fields that stay fixed after construction, so a Read asleep on
// the throttle does not hold it up.
int64_t D_CMemStream::Size(int64_t* available) {
  if (available != nullptr) {
    if (throttle_ == 0xFFFFFFFFu) {
      *available = length_;
    } else {
      // At 100 bytes per ms, 30 ms after creation 3000 bytes count as available, capped at the
      // length.
      const int64_t elapsed = static_cast<uint32_t>(clock_->now() - created_);
      *available = std::min<int64_t>(length_, elapsed * throttle_);
    }
  }
  return length_;
}

// ---- the asynchronous I/O engine ----

D_CAsyncIo::D_CAsyncIo(D_CAsyncStream* stream) : stream_(stream) {}

// The order matters: the flush empties the work list and waits out the read in progress, then the
// worker is told to stop and joined before the lists and conditions it uses are destroyed. The
// stream is not owned, so it must outlive the engine.
D_CAsyncIo::~D_CAsyncIo() {
  BeginFlush();
  {
    std::lock_guard<std::mutex> guard(lists_);
    // Set under the lists' lock, so the worker cannot test its wait condition, miss the change and
    // then sleep through the notification.
    stop_ = true;
  }
  workReady_.notify_all();
  if (worker_.joinable()) worker_.join();
}

uint32_t D_CAsyncIo::Alignment() const { return std::max<uint32_t>(1, stream_->Alignment()); }

bool D_CAsyncIo::IsAligned(int64_t value) const { return value % Alignment() == 0; }

// Converts the sample's times to bytes by dividing by 10,000,000 and queues an aligned read. The
// sample itself becomes the request's context, so it must stay alive until WaitForNext hands it
// back. A start beyond the rounded length ends in E_INVALIDARG, since the clipped stop then lies
// before it.
HRESULT D_CAsyncIo::RequestSample(D_MEDIA_SAMPLE* sample, uintptr_t user) {
  if (sample == nullptr) return E_POINTER;
  const int64_t start = sample->start / 10000000;
  int64_t stop = sample->stop / 10000000;
  const uint32_t alignment = Alignment();
  int64_t total = stream_->Size(nullptr);
  // Rounded up so that a last, partial block can still be asked for with an aligned length: 1000
  // bytes at alignment 512 give 1024.
  total = (total + alignment - 1) / alignment * alignment;
  if (stop > total) {
    stop = total;
    sample->stop = stop * 10000000;
  }
  if (stop < start) return E_INVALIDARG;
  return Request(start, 1, static_cast<uint32_t>(stop - start), sample->buffer, sample, user);
}

// The buffer must stay valid until WaitForNext returns the request. A context that is not null
// must point to a D_MEDIA_SAMPLE, because Perform writes the byte count through it.
HRESULT D_CAsyncIo::Request(int64_t position, int32_t aligned, uint32_t length, uint8_t* buffer, void* context,
                            uintptr_t user) {
  if (aligned && (!IsAligned(position) || !IsAligned(length) || !IsAligned(static_cast<int64_t>(reinterpret_cast<uintptr_t>(buffer)))))
    return VFW_E_BADALIGN;
  std::lock_guard<std::mutex> guard(lists_);
  if (flushing_) return VFW_E_WRONG_STATE;
  work_.push_back({position, aligned, length, buffer, context, user, 0, VFW_E_TIMEOUT});
  // The worker starts with the first request. Doing this under the lock keeps two simultaneous
  // first requests from starting two threads.
  if (!worker_.joinable()) worker_ = std::thread(&D_CAsyncIo::Worker, this);
  workReady_.notify_one();
  return S_OK;
}

// Shared by the worker and the synchronous reads, which run on their callers' threads. The
// stream's lock spans both calls, so no other request can move the position between the seek and
// the read. A short read comes out as S_FALSE.
HRESULT D_CAsyncIo::Perform(Item* item) {
  stream_->Lock();
  HRESULT r = stream_->SetPointer(item->position);
  if (r == S_OK) {
    uint32_t got = 0;
    r = stream_->Read(item->buffer, item->length, &got);
    if (r == kFirstSuccess) r = S_OK;
    item->actual = got;
    if (r == S_OK && got < item->length) r = S_FALSE;
  }
  stream_->Unlock();
  if (item->context != nullptr) {
    auto* sample = static_cast<D_MEDIA_SAMPLE*>(item->context);
    sample->actual = item->actual;
  }
  return r;
}

void D_CAsyncIo::Worker() {
  Win32Platform_LeaveEndSignalsToMainThread();
  std::unique_lock<std::mutex> guard(lists_);
  for (;;) {
    workReady_.wait(guard, [this] { return stop_ || !work_.empty(); });
    if (stop_) return;
    Item item = work_.front();
    work_.pop_front();
    // Counted before the lock is let go, so that a flush beginning during the read knows it has to
    // wait for it.
    ++inProgress_;
    guard.unlock();
    item.result = Perform(&item);
    guard.lock();
    // The item joins the done list before the count drops, so once BeginFlush returns, the
    // interrupted read can already be collected.
    done_.push_back(item);
    --inProgress_;
    doneReady_.notify_all();
    if (flushing_ && inProgress_ == 0) allDone_.notify_all();
  }
}

// Hands out finished requests in the order they finished. The context is returned even when the
// request failed or was flushed, so the caller can reclaim what belongs to it; on a timeout it is
// null. During a flush the remaining items are still given out first.
HRESULT D_CAsyncIo::WaitForNext(uint32_t timeoutMs, void** context, uintptr_t* user, uint32_t* actual) {
  if (context != nullptr) *context = nullptr;
  std::unique_lock<std::mutex> guard(lists_);
  const bool ready = doneReady_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                         [this] { return !done_.empty() || flushing_; });
  if (!ready) return VFW_E_TIMEOUT;
  if (done_.empty()) return VFW_E_WRONG_STATE;  // flushing with nothing left
  Item item = done_.front();
  done_.pop_front();
  if (context != nullptr) *context = item.context;
  if (user != nullptr) *user = item.user;
  if (actual != nullptr) *actual = item.actual;
  HRESULT r = item.result;
  if (r == S_FALSE) {
    // A short read is a success only when it stopped exactly at the end of the data.
    const int64_t total = stream_->Size(nullptr);
    // With 1000 bytes in total, a 512 byte read at 512 that got 488 ends at 1000 and succeeds; one
    // that got 400 ends at 912 and fails.
    r = item.position + item.actual == total ? S_OK : E_FAIL;
  }
  return r;
}

HRESULT D_CAsyncIo::SyncReadAligned(D_MEDIA_SAMPLE* sample) {
  if (sample == nullptr) return E_POINTER;
  Item item{sample->start / 10000000, 1, static_cast<uint32_t>((sample->stop - sample->start) / 10000000), sample->buffer,
            sample, 0, 0, S_OK};
  return Perform(&item);
}

// Bypasses both lists. With no context the byte count is not reported; a short read shows only as
// S_FALSE.
HRESULT D_CAsyncIo::SyncRead(int64_t position, uint32_t length, uint8_t* buffer) {
  Item item{position, 0, length, buffer, nullptr, 0, 0, S_OK};
  return Perform(&item);
}

HRESULT D_CAsyncIo::Length(int64_t* total, int64_t* available) {
  const int64_t t = stream_->Size(available);
  if (total != nullptr) *total = t;
  return S_OK;
}

// Requests not yet started move to the done list as failed instead of being dropped, so their
// contexts still reach the caller through WaitForNext. The flag goes up first: it refuses new
// requests, and the worker signals allDone_ only while it is set.
HRESULT D_CAsyncIo::BeginFlush() {
  std::unique_lock<std::mutex> guard(lists_);
  flushing_ = true;
  while (!work_.empty()) {
    Item item = work_.front();
    work_.pop_front();
    item.result = VFW_E_WRONG_STATE;
    done_.push_back(item);
  }
  doneReady_.notify_all();
  allDone_.wait(guard, [this] { return inProgress_ == 0; });
  return S_OK;
}

HRESULT D_CAsyncIo::EndFlush() {
  std::lock_guard<std::mutex> guard(lists_);
  flushing_ = false;
  return S_OK;
}

// ---- the byte stream ----

D_SoundConvertMFByteStream::D_SoundConvertMFByteStream(const STREAM_FUNCS* funcs, STREAM_VALUE stream, int64_t length)
    : funcs_(*funcs), stream_(stream), length_(length) {
  if (MFCreateAttributes(&attributes_, 0) != S_OK) attributes_ = nullptr;
}

// Close joins the worker first, so nothing else uses the pending result when it is released.
D_SoundConvertMFByteStream::~D_SoundConvertMFByteStream() {
  Close();
  ReleasePendingResult();
  if (attributes_ != nullptr) attributes_->Release();
}

// The attribute interface is a separate object with its own reference count; releasing it does not
// touch this stream's count.
HRESULT D_SoundConvertMFByteStream::QueryInterface(const GUID& iid, void** object) {
  if (object == nullptr || iid != IID_IMFAttributes) return IMFByteStream::QueryInterface(iid, object);
  *object = nullptr;
  if (attributes_ == nullptr) return E_NOINTERFACE;
  attributes_->AddRef();
  *object = attributes_;
  return S_OK;
}

// std::thread reports failure by throwing, which becomes an HRESULT here. It must not be called
// while a worker exists, since assigning over a joinable thread terminates the program.
HRESULT D_SoundConvertMFByteStream::Initialize() {
  try {
    worker_ = std::thread(&D_SoundConvertMFByteStream::Worker, this);
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}

uint32_t D_SoundConvertMFByteStream::AddRef() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ++references_;
}

uint32_t D_SoundConvertMFByteStream::Release() {
  uint32_t left;
  {
    // The guard's scope closes before the deletion, because the mutex is a member and must not be
    // destroyed while locked.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    left = --references_;
  }
  // The object is reference counted like the interface it stands for: the last release ends it.
  if (left == 0) delete this;
  return left;
}

HRESULT D_SoundConvertMFByteStream::GetCapabilities(uint32_t* capabilities) {
  if (capabilities == nullptr) return E_INVALIDARG;
  *capabilities = kCapabilities;
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::GetLength(int64_t* length) {
  if (length == nullptr) return E_INVALIDARG;
  *length = length_;
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::GetCurrentPosition(int64_t* position) {
  if (position == nullptr) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  *position = funcs_.Tell(stream_);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::SetCurrentPosition(int64_t position) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  funcs_.Seek(stream_, position, SEEK_SET);
  return S_OK;
}

HRESULT D_SoundConvertMFByteStream::IsEndOfStream(int32_t* end) {
  if (end == nullptr) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  *end = funcs_.Tell(stream_) >= length_ ? 1 : 0;
  return S_OK;
}

// Refused while a background read is pending, since both move the same stream position. Reaching
// the end is no error: the result is S_OK with a smaller count, possibly 0.
HRESULT D_SoundConvertMFByteStream::Read(uint8_t* buffer, uint32_t size, uint32_t* read) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (readPending_) return E_FAIL;
  const size_t got = funcs_.Read(buffer, 1, size, stream_);
  if (read != nullptr) *read = static_cast<uint32_t>(got);
  return S_OK;
}

// Records the request and wakes the worker, which does the reading. The buffer must stay valid
// until the read has ended. One read can be pending at a time, and only EndRead makes room for the
// next.
HRESULT D_SoundConvertMFByteStream::BeginRead(uint8_t* buffer, uint32_t size, IMFAsyncCallback* callback, IUnknown* state) {
  WinApi_EnsureLoaded();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (readPending_) return E_FAIL;
  if (WinApiTable.MFCreateAsyncResult == nullptr) return E_FAIL;
  IMFAsyncResult* result = nullptr;
  const HRESULT made = WinApiTable.MFCreateAsyncResult(nullptr, callback, state, &result);
  if (FAILED(made) || result == nullptr) return FAILED(made) ? made : E_FAIL;
  // The reference from the creation is kept here until ReleasePendingResult drops it.
  pendingResult_ = result;
  readDone_ = false;
  pendingBuffer_ = buffer;
  pendingSize_ = size;
  readPending_ = 1;
  pendingStart_ = funcs_.Tell(stream_);
  pendingRead_ = 0;
  wakeSignal_ = true;
  wake_.notify_all();
  return S_OK;
}

// Succeeds only for the result of the pending read and only after the worker has finished it;
// otherwise the read stays pending.
HRESULT D_SoundConvertMFByteStream::EndRead(IMFAsyncResult* result, uint32_t* read) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!readPending_ || result == nullptr || result != pendingResult_ || !readDone_) return E_FAIL;
  if (read != nullptr) *read = pendingRead_;
  ReleasePendingResult();
  return S_OK;
}

void D_SoundConvertMFByteStream::ReleasePendingResult() {
  if (pendingResult_ != nullptr) pendingResult_->Release();
  pendingResult_ = nullptr;
  readPending_ = 0;
}

HRESULT D_SoundConvertMFByteStream::Seek(int32_t origin, int64_t offset, uint32_t, int64_t* position) {
  if (origin != 0 && origin != 1) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!readPending_) funcs_.Seek(stream_, offset, origin == 0 ? SEEK_SET : SEEK_CUR);
  if (position != nullptr) *position = funcs_.Tell(stream_);
  return S_OK;
}

// Holds the lock except while waiting and during the callback, so calls that need the position
// wait until a background read has finished.
void D_SoundConvertMFByteStream::Worker() {
  Win32Platform_LeaveEndSignalsToMainThread();
  std::unique_lock<std::recursive_mutex> guard(lock_);
  for (;;) {
    wake_.wait_for(guard, std::chrono::milliseconds(16), [this] { return wakeSignal_ || endRequest_; });
    if (endRequest_) break;
    if (!wakeSignal_) continue;
    wakeSignal_ = false;
    if (!readPending_ || pendingResult_ == nullptr || readDone_) continue;
    pendingRead_ = static_cast<uint32_t>(funcs_.Read(pendingBuffer_, 1, pendingSize_, stream_));
    // Set before the callback, which may call EndRead straight away.
    readDone_ = true;
    // The callback may end the read (and let go of the pending result) before it returns.
    IMFAsyncResult* result = pendingResult_;
    result->AddRef();
    // Unlocked so that a callback running on another thread can enter EndRead or BeginRead.
    guard.unlock();
    if (WinApiTable.MFInvokeCallback != nullptr) WinApiTable.MFInvokeCallback(result);
    result->Release();
    guard.lock();
  }
  workerEnded_ = true;
}

// Ends only the worker, not the library stream beneath it. Repeated calls, or a call without
// Initialize, return at once.
HRESULT D_SoundConvertMFByteStream::Close() {
  if (!worker_.joinable()) return S_OK;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    endRequest_ = true;
  }
  wake_.notify_all();
  worker_.join();
  return S_OK;
}

}  // namespace ZeRad
