// The standalone media classes: the memory stream's bounds and arrival throttle, the I/O
// engine's ordered requests, short reads, alignment and flushing, and the byte stream's
// synchronous and background reads.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <vector>

#include "library/core/winapi_table.h"
#include "library/files/memory_stream.h"
#include "library/media/media_filters.h"

namespace ZeRad {
namespace {

uint32_t g_nowMs = 0;
std::vector<uint32_t> g_sleeps;
const MEDIA_CLOCK kTestClock = {[] { return g_nowMs; }, [](uint32_t ms) { g_sleeps.push_back(ms); }};

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  std::iota(v.begin(), v.end(), uint8_t{0});
  return v;
}

TEST(MediaMemStream, BoundsAndTheArrivalThrottle) {
  const std::vector<uint8_t> data = Counting(100);
  g_nowMs = 1000;
  g_sleeps.clear();
  D_CMemStream s(data.data(), 100, 10, &kTestClock);  // 10 bytes per millisecond
  int64_t available = -1;
  EXPECT_EQ(s.Size(&available), 100);
  EXPECT_EQ(available, 0);
  g_nowMs = 1003;
  s.Size(&available);
  EXPECT_EQ(available, 30);
  EXPECT_EQ(s.SetPointer(101), S_FALSE);
  ASSERT_EQ(s.SetPointer(20), S_OK);
  uint8_t buffer[64] = {};
  uint32_t read = 0;
  // Bytes 20..69 arrive by 7 ms; 3 ms have passed.
  ASSERT_EQ(s.Read(buffer, 50, &read), S_OK);
  EXPECT_EQ(read, 50u);
  EXPECT_EQ(buffer[0], 20);
  ASSERT_EQ(g_sleeps.size(), 1u);
  EXPECT_EQ(g_sleeps[0], 4u);
  // Only 30 bytes are left; everything is there at once without a throttle.
  D_CMemStream all(data.data(), 100, 0xFFFFFFFFu, &kTestClock);
  all.SetPointer(70);
  ASSERT_EQ(all.Read(buffer, 64, &read), S_OK);
  EXPECT_EQ(read, 30u);
  EXPECT_EQ(buffer[29], 99);
  all.Size(&available);
  EXPECT_EQ(available, 100);
  EXPECT_EQ(g_sleeps.size(), 1u);
}

// A stream that hands out at most a few bytes per read, with an alignment of its choice.
class ShortStream final : public D_CAsyncStream {
 public:
  ShortStream(std::vector<uint8_t> data, uint32_t cap, uint32_t alignment)
      : data_(std::move(data)), mem_(data_.data(), static_cast<int64_t>(data_.size()), 0xFFFFFFFFu), cap_(cap),
        alignment_(alignment) {}
  HRESULT SetPointer(int64_t p) override { return mem_.SetPointer(p); }
  HRESULT Read(uint8_t* b, uint32_t n, uint32_t* r) override { return mem_.Read(b, std::min(n, cap_), r); }
  int64_t Size(int64_t* a) override { return mem_.Size(a); }
  uint32_t Alignment() override { return alignment_; }
  void Lock() override {}
  void Unlock() override {}

 private:
  std::vector<uint8_t> data_;
  D_CMemStream mem_;
  uint32_t cap_, alignment_;
};

TEST(MediaAsyncIo, RequestsCompleteInOrderAndShortReadsCountOnlyAtTheEnd) {
  const std::vector<uint8_t> data = Counting(100);
  D_CMemStream stream(data.data(), 100, 0xFFFFFFFFu);
  D_CAsyncIo io(&stream);
  std::vector<uint8_t> a(40), b(40), c(40);
  D_MEDIA_SAMPLE samples[3] = {{0, 40LL * 10000000, a.data(), 40, 0, 0},
                               {40LL * 10000000, 80LL * 10000000, b.data(), 40, 0, 0},
                               {80LL * 10000000, 120LL * 10000000, c.data(), 40, 0, 0}};
  for (uintptr_t i = 0; i < 3; ++i) ASSERT_EQ(io.RequestSample(&samples[i], i + 1), S_OK);
  // The last request's stop was clipped to the stream's end.
  EXPECT_EQ(samples[2].stop, 100LL * 10000000);
  for (uintptr_t i = 0; i < 3; ++i) {
    void* context = nullptr;
    uintptr_t user = 0;
    uint32_t actual = 0;
    EXPECT_EQ(io.WaitForNext(2000, &context, &user, &actual), S_OK) << i;
    EXPECT_EQ(context, &samples[i]);
    EXPECT_EQ(user, i + 1);
    EXPECT_EQ(actual, i == 2 ? 20u : 40u);
  }
  EXPECT_EQ(a[39], 39);
  EXPECT_EQ(b[0], 40);
  EXPECT_EQ(c[19], 99);
  EXPECT_EQ(io.WaitForNext(5, nullptr, nullptr, nullptr), VFW_E_TIMEOUT);
  // Past the end by a plain request: shorter, and a success only because it ends at the end.
  std::vector<uint8_t> out(64);
  ASSERT_EQ(io.Request(90, 0, 64, out.data(), nullptr, 7), S_OK);
  uint32_t actual = 0;
  EXPECT_EQ(io.WaitForNext(2000, nullptr, nullptr, &actual), S_OK);
  EXPECT_EQ(actual, 10u);
  // A stream that stops short in the middle fails the request.
  ShortStream shortStream(Counting(100), 8, 1);
  D_CAsyncIo shortIo(&shortStream);
  ASSERT_EQ(shortIo.Request(0, 0, 32, out.data(), nullptr, 0), S_OK);
  EXPECT_EQ(shortIo.WaitForNext(2000, nullptr, nullptr, &actual), E_FAIL);
  EXPECT_EQ(actual, 8u);
  EXPECT_EQ(shortIo.SyncRead(92, 8, out.data()), S_OK);
  EXPECT_EQ(out[7], 99);
}

TEST(MediaAsyncIo, AlignmentAndFlushing) {
  ShortStream stream(Counting(64), 64, 4);
  D_CAsyncIo io(&stream);
  alignas(16) uint8_t buffer[32];
  EXPECT_EQ(io.Request(2, 1, 8, buffer, nullptr, 0), VFW_E_BADALIGN);
  EXPECT_EQ(io.Request(0, 1, 6, buffer, nullptr, 0), VFW_E_BADALIGN);
  EXPECT_EQ(io.Request(0, 1, 8, buffer + 1, nullptr, 0), VFW_E_BADALIGN);
  EXPECT_EQ(io.Request(2, 0, 6, buffer + 1, nullptr, 0), S_OK);  // unaligned requests are free
  uint32_t actual = 0;
  EXPECT_EQ(io.WaitForNext(2000, nullptr, nullptr, &actual), S_OK);
  EXPECT_EQ(buffer[1], 2);
  ASSERT_EQ(io.BeginFlush(), S_OK);
  EXPECT_EQ(io.Request(0, 1, 8, buffer, nullptr, 0), VFW_E_WRONG_STATE);
  EXPECT_EQ(io.WaitForNext(2000, nullptr, nullptr, nullptr), VFW_E_WRONG_STATE);
  ASSERT_EQ(io.EndFlush(), S_OK);
  EXPECT_EQ(io.Request(8, 1, 8, buffer, nullptr, 0), S_OK);
  EXPECT_EQ(io.WaitForNext(2000, nullptr, nullptr, &actual), S_OK);
  EXPECT_EQ(buffer[0], 8);
  int64_t total = 0, available = 0;
  io.Length(&total, &available);
  EXPECT_EQ(total, 64);
}

// A caller's object of the platform's kind: counted references, nothing else.
class ByteStreamTestUnknown : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  std::atomic<ULONG> references{1};
};

// The callback a background read ends in: it keeps the result it was given, with the state and
// status the result carries at that moment.
class ByteStreamTestCallback final : public IMFAsyncCallback {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }
  HRESULT Invoke(IMFAsyncResult* r) override {
    result = r;
    IUnknown* s = nullptr;
    if (r->GetState(&s) == S_OK && s != nullptr) {
      state = s;
      s->Release();
    }
    status = r->GetStatus();
    calls.fetch_add(1);
    return S_OK;
  }
  std::atomic<ULONG> references{1};
  std::atomic<int> calls{0};
  IMFAsyncResult* result = nullptr;
  IUnknown* state = nullptr;
  HRESULT status = E_FAIL;
};

HRESULT FailingAsyncResult(IUnknown*, IMFAsyncCallback*, IUnknown*, IMFAsyncResult** result) {
  if (result != nullptr) *result = nullptr;
  return E_OUTOFMEMORY;
}

TEST(MediaByteStream, SynchronousAndBackgroundReads) {
  WinApi_EnsureLoaded();
  const std::vector<uint8_t> data = Counting(200);
  MEM_STREAM* mem = MemStream_Open(data.data(), 200);
  auto* bytes = new D_SoundConvertMFByteStream(MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(mem), 200);
  ASSERT_EQ(bytes->Initialize(), S_OK);
  uint32_t caps = 0;
  bytes->GetCapabilities(&caps);
  EXPECT_EQ(caps, 5u);
  int64_t length = 0;
  bytes->GetLength(&length);
  EXPECT_EQ(length, 200);
  EXPECT_EQ(bytes->SetLength(10), E_NOTIMPL);
  uint8_t buffer[64] = {};
  uint32_t read = 0;
  ASSERT_EQ(bytes->Read(buffer, 16, &read), S_OK);
  EXPECT_EQ(read, 16u);
  int64_t position = 0;
  ASSERT_EQ(bytes->Seek(1, 4, 0, &position), S_OK);
  EXPECT_EQ(position, 20);
  EXPECT_EQ(bytes->Seek(2, 0, 0, &position), E_INVALIDARG);
  ByteStreamTestCallback done;
  ByteStreamTestUnknown state;
  {
    // The platform's result cannot be made: its error comes back and no read is pending.
    const auto saved = WinApiTable.MFCreateAsyncResult;
    WinApiTable.MFCreateAsyncResult = FailingAsyncResult;
    EXPECT_EQ(bytes->BeginRead(buffer, 32, &done, &state), E_OUTOFMEMORY);
    WinApiTable.MFCreateAsyncResult = saved;
  }
  ASSERT_EQ(bytes->BeginRead(buffer, 32, &done, &state), S_OK);
  // One background read at a time, and no synchronous read beside it.
  EXPECT_EQ(bytes->BeginRead(buffer, 8, &done, nullptr), E_FAIL);
  EXPECT_EQ(bytes->Read(buffer, 8, &read), E_FAIL);
  while (done.calls.load() == 0) std::this_thread::yield();
  // The callback got the platform's result, carrying the caller's state and success.
  EXPECT_EQ(done.state, &state);
  EXPECT_EQ(done.status, S_OK);
  EXPECT_EQ(bytes->EndRead(nullptr, &read), E_FAIL);
  ASSERT_EQ(bytes->EndRead(done.result, &read), S_OK);
  EXPECT_EQ(read, 32u);
  EXPECT_EQ(buffer[0], 20);
  EXPECT_EQ(bytes->EndRead(done.result, &read), E_FAIL);
  // The finished result gave back what it held of the callback and the state.
  EXPECT_EQ(done.references.load(), 1u);
  EXPECT_EQ(state.references.load(), 1u);
  int32_t end = -1;
  bytes->IsEndOfStream(&end);
  EXPECT_EQ(end, 0);
  bytes->SetCurrentPosition(200);
  bytes->IsEndOfStream(&end);
  EXPECT_EQ(end, 1);
  // A stream released with a read never ended gives its result back too.
  bytes->SetCurrentPosition(0);
  ByteStreamTestCallback unended;
  ASSERT_EQ(bytes->BeginRead(buffer, 8, &unended, &state), S_OK);
  while (unended.calls.load() == 0) std::this_thread::yield();
  EXPECT_EQ(bytes->Release(), 0u);
  EXPECT_EQ(unended.references.load(), 1u);
  EXPECT_EQ(state.references.load(), 1u);
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(mem));
}

TEST(MediaByteStream, GivesItselfAndOneAttributeStoreThroughItsInterfaceQuery) {
  const std::vector<uint8_t> data = Counting(10);
  MEM_STREAM* mem = MemStream_Open(data.data(), 10);
  auto* bytes = new D_SoundConvertMFByteStream(MemStream_GetFuncTable(), reinterpret_cast<STREAM_VALUE>(mem), 10);
  void* object = bytes;
  EXPECT_EQ(bytes->QueryInterface(IID_IMFAttributes, nullptr), E_INVALIDARG);
  EXPECT_EQ(bytes->QueryInterface(MF_MT_SUBTYPE, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(bytes->QueryInterface(IID_IMFByteStream, &object), S_OK);
  EXPECT_EQ(object, static_cast<IMFByteStream*>(bytes));
  bytes->Release();
  // The store starts empty, and every query gives the same one.
  ASSERT_EQ(bytes->QueryInterface(IID_IMFAttributes, &object), S_OK);
  auto* attributes = static_cast<IMFAttributes*>(object);
  uint32_t value = 0;
  EXPECT_EQ(attributes->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &value), MF_E_ATTRIBUTENOTFOUND);
  attributes->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, 2);
  attributes->Release();
  ASSERT_EQ(bytes->QueryInterface(IID_IMFAttributes, &object), S_OK);
  EXPECT_EQ(object, attributes);
  EXPECT_EQ(static_cast<IMFAttributes*>(object)->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &value), S_OK);
  EXPECT_EQ(value, 2u);
  // A store still held outlives the stream.
  EXPECT_EQ(bytes->Release(), 0u);
  EXPECT_EQ(static_cast<IMFAttributes*>(object)->Release(), 0u);
  MemStream_Close(reinterpret_cast<STREAM_VALUE>(mem));
}

}  // namespace
}  // namespace ZeRad
