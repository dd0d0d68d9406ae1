// The Media Foundation functions and interfaces the library calls, standing on FFmpeg's
// libraries: the attribute store and media types, samples with one contiguous buffer, and the
// source reader, which demuxes a byte stream or a local file and decodes its first audio stream
// to 16-bit PCM at the stream's own channel count and rate, and its first video stream to
// three-plane 4:2:0 pictures ("IYUV"). The GUID values are this stand-in's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/audio_com.h"
#include "platform/audio/audio_types.h"

inline constexpr ULONG MF_VERSION = 0x20070;
inline constexpr DWORD MFSTARTUP_FULL = 0;
inline constexpr DWORD MF_SOURCE_READER_FIRST_VIDEO_STREAM = 0xFFFFFFFC;
inline constexpr DWORD MF_SOURCE_READER_FIRST_AUDIO_STREAM = 0xFFFFFFFD;
inline constexpr DWORD MF_SOURCE_READER_MEDIASOURCE = 0xFFFFFFFF;
inline constexpr DWORD MF_SOURCE_READERF_ERROR = 0x1;
inline constexpr DWORD MF_SOURCE_READERF_ENDOFSTREAM = 0x2;
inline constexpr DWORD MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED = 0x20;
inline constexpr HRESULT MF_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0xC00D36B4u);
inline constexpr HRESULT MF_E_INVALIDSTREAMNUMBER = static_cast<HRESULT>(0xC00D36B3u);
inline constexpr HRESULT MF_E_ATTRIBUTENOTFOUND = static_cast<HRESULT>(0xC00D36E6u);
inline constexpr HRESULT MF_E_UNSUPPORTED_BYTESTREAM_TYPE = static_cast<HRESULT>(0xC00D36C4u);
inline constexpr HRESULT MF_E_NOT_INITIALIZED = static_cast<HRESULT>(0xC00D36B6u);
inline constexpr WORD VT_I8 = 20;
inline constexpr WORD VT_UI8 = 21;

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID MF_MT_MAJOR_TYPE = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x01}};
inline constexpr GUID MF_MT_SUBTYPE = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x02}};
inline constexpr GUID MF_MT_AUDIO_NUM_CHANNELS = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x03}};
inline constexpr GUID MF_MT_AUDIO_SAMPLES_PER_SECOND = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x04}};
inline constexpr GUID MF_MT_AUDIO_BITS_PER_SAMPLE = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x05}};
inline constexpr GUID MF_MT_AUDIO_BLOCK_ALIGNMENT = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x06}};
inline constexpr GUID MF_MT_AUDIO_AVG_BYTES_PER_SECOND = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x07}};
inline constexpr GUID MF_PD_DURATION = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x08}};
inline constexpr GUID MF_MT_FRAME_SIZE = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x09}};
inline constexpr GUID MF_MT_FRAME_RATE = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x0A}};
inline constexpr GUID MF_MT_PIXEL_ASPECT_RATIO = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x0B}};
inline constexpr GUID MF_MT_DEFAULT_STRIDE = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x0C}};
inline constexpr GUID MF_MT_ALL_SAMPLES_INDEPENDENT = {0x504C4156, 0x0001, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x0D}};
inline constexpr GUID MFMediaType_Audio = {0x504C4156, 0x0002, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x01}};
inline constexpr GUID MFMediaType_Video = {0x504C4156, 0x0002, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x02}};
inline constexpr GUID MFAudioFormat_PCM = {0x504C4156, 0x0003, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x01}};
// The three-plane 4:2:0 picture the reader decodes to, and the subtype of a stream as stored.
inline constexpr GUID MFVideoFormat_IYUV = {0x504C4156, 0x0003, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x02}};
inline constexpr GUID MFVideoFormat_Compressed = {0x504C4156, 0x0003, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x03}};

inline constexpr GUID IID_IMFByteStream = {0x504C4156, 0x0004, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x01}};
inline constexpr GUID IID_IMFAttributes = {0x504C4156, 0x0004, 0x4D46, {0x6D, 0x65, 0x64, 0x69, 0x61, 0x00, 0x00, 0x02}};

// What the source reader reads from: a readable, seekable byte stream.
class IMFByteStream {
 public:
  // The byte-stream interface gives the stream itself (referenced); a stream with an attribute
  // store gives it for the attribute interface. E_NOINTERFACE for anything else, E_INVALIDARG
  // without a place for the answer.
  virtual HRESULT QueryInterface(const GUID& iid, void** object);
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
  virtual HRESULT GetLength(int64_t* length) = 0;
  virtual HRESULT GetCurrentPosition(int64_t* position) = 0;
  virtual HRESULT SetCurrentPosition(int64_t position) = 0;
  virtual HRESULT Read(uint8_t* buffer, uint32_t size, uint32_t* read) = 0;

 protected:
  virtual ~IMFByteStream() = default;
};

// The attribute store: values of a few kinds under GUID keys.
class IMFAttributes {
 public:
  ULONG AddRef();
  ULONG Release();
  HRESULT SetGUID(const GUID& key, const GUID& value);
  HRESULT GetGUID(const GUID& key, GUID* value);
  HRESULT SetUINT32(const GUID& key, uint32_t value);
  HRESULT GetUINT32(const GUID& key, uint32_t* value);
  HRESULT SetUINT64(const GUID& key, uint64_t value);
  HRESULT GetUINT64(const GUID& key, uint64_t* value);
  HRESULT DeleteAllItems();

 protected:
  virtual ~IMFAttributes() = default;

 private:
  struct Key {
    GUID guid;
    bool operator<(const Key& other) const { return std::memcmp(&guid, &other.guid, sizeof guid) < 0; }
  };
  struct Value {
    int kind;  // 0 GUID, 1 32-bit, 2 64-bit
    GUID guid;
    uint64_t number;
  };
  std::mutex lock_;
  std::map<Key, Value> values_;
  ULONG references_ = 1;
};

class IMFMediaType final : public IMFAttributes {};

class IMFMediaBuffer {
 public:
  explicit IMFMediaBuffer(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), data_(bytes_.data()), size_(bytes_.size()) {}
  // A block the buffer shares (pictures, whose blocks go back to their reader's stock).
  IMFMediaBuffer(std::shared_ptr<uint8_t> block, size_t size) : block_(std::move(block)), data_(block_.get()), size_(size) {}
  ULONG AddRef();
  ULONG Release();
  HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength);
  HRESULT Unlock();
  HRESULT GetCurrentLength(DWORD* length);

 private:
  ~IMFMediaBuffer() = default;
  std::vector<uint8_t> bytes_;
  std::shared_ptr<uint8_t> block_;
  uint8_t* data_;
  size_t size_;
  ULONG references_ = 1;
};

class IMFSample {
 public:
  IMFSample(std::vector<uint8_t> bytes, int64_t time, int64_t duration);
  IMFSample(std::shared_ptr<uint8_t> block, size_t size, int64_t time, int64_t duration);
  ULONG AddRef();
  ULONG Release();
  HRESULT GetSampleTime(int64_t* time);
  HRESULT GetSampleDuration(int64_t* duration);
  HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer);
  // The sample's buffers: it has one, index 0.
  HRESULT GetBufferByIndex(DWORD index, IMFMediaBuffer** buffer);

 private:
  ~IMFSample();
  IMFMediaBuffer* buffer_;
  int64_t time_;
  int64_t duration_;
  ULONG references_ = 1;
};

class IMFAsyncResult;

// What an asynchronous operation calls when it has finished: Invoke gets the operation's result.
class IMFAsyncCallback : public IUnknown {
 public:
  virtual HRESULT Invoke(IMFAsyncResult* result) = 0;
};

// The result of an asynchronous operation: the caller's callback, state and object (each held
// with a reference while the result lives) and the operation's status (success).
class IMFAsyncResult final {
 public:
  IMFAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state);
  ULONG AddRef();
  ULONG Release();
  // The state with a reference (E_POINTER without a place for it; it may be null).
  HRESULT GetState(IUnknown** state);
  HRESULT GetStatus() const { return status_; }
  IMFAsyncCallback* Callback() const { return callback_; }

 private:
  ~IMFAsyncResult();
  IUnknown* object_;
  IMFAsyncCallback* callback_;
  IUnknown* state_;
  HRESULT status_ = S_OK;
  std::atomic<ULONG> references_{1};
};

class IMFSourceReader {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT SetStreamSelection(DWORD stream, BOOL selected) = 0;
  virtual HRESULT SetCurrentMediaType(DWORD stream, DWORD* reserved, IMFMediaType* type) = 0;
  virtual HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) = 0;
  // A 100-nanosecond position as a VT_I8 value, under the time format GUID_NULL.
  virtual HRESULT SetCurrentPosition(const GUID& timeFormat, const PROPVARIANT& position) = 0;
  virtual HRESULT ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags, int64_t* timestamp,
                             IMFSample** sample) = 0;
  virtual HRESULT GetPresentationAttribute(DWORD stream, const GUID& key, PROPVARIANT* value) = 0;

 protected:
  virtual ~IMFSourceReader() = default;
};

HRESULT MFStartup(ULONG version, DWORD flags);
HRESULT MFShutdown();
HRESULT MFCreateAttributes(IMFAttributes** attributes, uint32_t initialSize);
HRESULT MFCreateMediaType(IMFMediaType** type);
// The format a PCM media type describes, allocated with the task allocator (Audio_CoTaskMemFree).
HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, uint32_t* size, uint32_t flags);
// A result for an asynchronous operation over the caller's object, callback and state (any may be
// null).
HRESULT MFCreateAsyncResult(IUnknown* object, IMFAsyncCallback* callback, IUnknown* state, IMFAsyncResult** result);
// Calls the result's callback with the result, at once and on the calling thread (a result
// without a callback has no one to call: S_OK). E_POINTER without a result.
HRESULT MFInvokeCallback(IMFAsyncResult* result);
HRESULT MFCreateSourceReaderFromByteStream(IMFByteStream* stream, IMFAttributes* attributes, IMFSourceReader** reader);
// The reader over a local file named by a path ("\" or "/" between folders). Only a file on this
// machine is read: a path naming an address or another protocol fails as a missing file would.
HRESULT MFCreateSourceReaderFromURL(const char16_t* url, IMFAttributes* attributes, IMFSourceReader** reader);
