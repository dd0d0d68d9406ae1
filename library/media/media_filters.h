// The parts of the library's media classes that stand on their own, without the platform's
// filter base classes: the memory stream a source filter serves a file image from (with its
// arrival throttle), the asynchronous I/O engine that performs that filter's read requests on a
// worker thread, and the byte stream that offers one of the library's streams to a platform
// source reader with a background read. Results are HRESULT values.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "library/files/stream_funcs.h"
#include "platform/media/mfplat.h"
#include "platform/win32/windows_types.h"

namespace ZeRad {

inline constexpr HRESULT VFW_E_BADALIGN = static_cast<HRESULT>(0x8004020Eu);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
inline constexpr HRESULT VFW_E_TIMEOUT = static_cast<HRESULT>(0x8004022Eu);

// The millisecond clock and sleep the media classes wait with (replaceable for tests).
struct MEDIA_CLOCK {
  uint32_t (*now)();
  void (*sleep)(uint32_t milliseconds);
};
const MEDIA_CLOCK* Media_DefaultClock();

// What the I/O engine reads from: set the position, read, sizes, alignment and a lock held
// around each positioned read.
class D_CAsyncStream {
 public:
  virtual ~D_CAsyncStream() = default;
  // S_FALSE when the position lies beyond the data.
  virtual HRESULT SetPointer(int64_t position) = 0;
  virtual HRESULT Read(uint8_t* buffer, uint32_t length, uint32_t* read) = 0;
  virtual int64_t Size(int64_t* available) = 0;
  virtual uint32_t Alignment() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// A file image in memory (not copied). With a throttle of bytes per millisecond the data counts
// as arriving at that rate from the stream's creation; 0xFFFFFFFF makes it all available at once.
class D_CMemStream final : public D_CAsyncStream {
 public:
  D_CMemStream(const uint8_t* data, int64_t length, uint32_t throttle, const MEDIA_CLOCK* clock = nullptr);
  HRESULT SetPointer(int64_t position) override;
  HRESULT Read(uint8_t* buffer, uint32_t length, uint32_t* read) override;
  int64_t Size(int64_t* available) override;
  uint32_t Alignment() override { return 1; }
  void Lock() override { lock_.lock(); }
  void Unlock() override { lock_.unlock(); }

 private:
  std::recursive_mutex lock_;
  const uint8_t* data_;
  int64_t length_;
  int64_t position_ = 0;
  uint32_t throttle_;
  const MEDIA_CLOCK* clock_;
  uint32_t created_;
};

// One media sample as the reader's pin hands it over: its buffer, and its start and stop times,
// which for a byte stream are byte positions x 10,000,000.
struct D_MEDIA_SAMPLE {
  int64_t start;
  int64_t stop;
  uint8_t* buffer;
  uint32_t size;
  uint32_t actual;
  int32_t discontinuity;
};

// The asynchronous I/O engine: requests queue on a work list, a worker thread performs them in
// order under the stream's lock and moves them to a done list that WaitForNext empties.
class D_CAsyncIo {
 public:
  explicit D_CAsyncIo(D_CAsyncStream* stream);
  ~D_CAsyncIo();
  D_CAsyncIo(const D_CAsyncIo&) = delete;
  D_CAsyncIo& operator=(const D_CAsyncIo&) = delete;

  // The output pin's request: the sample's times give the bytes; the stop is clipped to the
  // stream's length aligned up to its alignment and written back.
  HRESULT RequestSample(D_MEDIA_SAMPLE* sample, uintptr_t user);
  HRESULT Request(int64_t position, int32_t aligned, uint32_t length, uint8_t* buffer, void* context, uintptr_t user);
  HRESULT WaitForNext(uint32_t timeoutMs, void** context, uintptr_t* user, uint32_t* actual);
  HRESULT SyncReadAligned(D_MEDIA_SAMPLE* sample);
  HRESULT SyncRead(int64_t position, uint32_t length, uint8_t* buffer);
  HRESULT Length(int64_t* total, int64_t* available);
  // The alignment the stream's reads need (at least 1).
  uint32_t Alignment() const;
  HRESULT BeginFlush();
  HRESULT EndFlush();

 private:
  struct Item {
    int64_t position;
    int32_t aligned;
    uint32_t length;
    uint8_t* buffer;
    void* context;
    uintptr_t user;
    uint32_t actual;
    HRESULT result;
  };
  void Worker();
  HRESULT Perform(Item* item);
  bool IsAligned(int64_t value) const;

  D_CAsyncStream* stream_;
  std::mutex lists_;
  std::condition_variable workReady_, doneReady_, allDone_;
  std::deque<Item> work_, done_;
  int32_t inProgress_ = 0;
  bool flushing_ = false;
  bool stop_ = false;
  std::thread worker_;
};

// The byte stream over a library stream (six stream functions and the stream value): readable
// and seekable, synchronous reads and one background read at a time, which ends in the caller's
// callback with the platform's asynchronous result.

class D_SoundConvertMFByteStream final : public IMFByteStream {
 public:
  static constexpr uint32_t kCapabilities = 5;  // readable | seekable
  // The stream and its length; Initialize starts the background reader.
  D_SoundConvertMFByteStream(const STREAM_FUNCS* funcs, STREAM_VALUE stream, int64_t length);
  HRESULT Initialize();
  // Also gives the stream's attribute store (created empty) for the attribute interface.
  HRESULT QueryInterface(const GUID& iid, void** object) override;
  uint32_t AddRef() override;
  uint32_t Release() override;  // destroys the object at 0

  HRESULT GetCapabilities(uint32_t* capabilities);
  HRESULT GetLength(int64_t* length) override;
  HRESULT SetLength(int64_t) { return E_NOTIMPL; }
  HRESULT GetCurrentPosition(int64_t* position) override;
  HRESULT SetCurrentPosition(int64_t position) override;
  HRESULT IsEndOfStream(int32_t* end);
  HRESULT Read(uint8_t* buffer, uint32_t size, uint32_t* read) override;
  HRESULT BeginRead(uint8_t* buffer, uint32_t size, IMFAsyncCallback* callback, IUnknown* state);
  HRESULT EndRead(IMFAsyncResult* result, uint32_t* read);
  HRESULT Write(const uint8_t*, uint32_t, uint32_t*) { return E_NOTIMPL; }
  HRESULT BeginWrite(const uint8_t*, uint32_t, IMFAsyncCallback*, IUnknown*) { return E_NOTIMPL; }
  HRESULT EndWrite(IMFAsyncResult*, uint32_t*) { return E_NOTIMPL; }
  HRESULT Seek(int32_t origin, int64_t offset, uint32_t flags, int64_t* position);
  HRESULT Flush() { return E_NOTIMPL; }
  HRESULT Close();

 private:
  ~D_SoundConvertMFByteStream() override;
  void Worker();
  void ReleasePendingResult();

  std::recursive_mutex lock_;
  std::condition_variable_any wake_;
  uint32_t references_ = 1;
  int32_t readPending_ = 0;
  IMFAsyncResult* pendingResult_ = nullptr;  // held with a reference while the read is pending
  bool readDone_ = false;
  uint8_t* pendingBuffer_ = nullptr;
  uint32_t pendingSize_ = 0;
  int64_t pendingStart_ = 0;
  uint32_t pendingRead_ = 0;
  bool wakeSignal_ = false;
  STREAM_FUNCS funcs_;
  STREAM_VALUE stream_;
  int64_t length_;
  IMFAttributes* attributes_ = nullptr;
  bool endRequest_ = false;
  bool workerEnded_ = false;
  std::thread worker_;
};

}  // namespace ZeRad
