// The fuzz targets' byte stream over the input in memory, for the source reader stand-in: reads
// stop at the end, a seek is held to the stream.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/media/mfplat.h"

namespace fuzz {

class MemoryByteStream final : public IMFByteStream {
 public:
  MemoryByteStream(const uint8_t* data, size_t size) : data_(data), size_(static_cast<int64_t>(size)) {}
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override { return --references_; }
  HRESULT GetLength(int64_t* length) override {
    *length = size_;
    return S_OK;
  }
  HRESULT GetCurrentPosition(int64_t* position) override {
    *position = position_;
    return S_OK;
  }
  HRESULT SetCurrentPosition(int64_t position) override {
    position_ = std::clamp<int64_t>(position, 0, size_);
    return S_OK;
  }
  HRESULT Read(uint8_t* buffer, uint32_t size, uint32_t* read) override {
    const int64_t n = std::min<int64_t>(size, size_ - position_);
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    *read = static_cast<uint32_t>(n);
    return S_OK;
  }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
  uint32_t references_ = 1;
};

}  // namespace fuzz
