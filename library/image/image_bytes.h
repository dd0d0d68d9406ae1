// Bounded reads from a file image held in memory, shared by the image readers: every read is
// checked against what remains, and a copy that runs past the end is zero-filled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace ZeRad {

class ImageBytes {
 public:
  explicit ImageBytes(std::span<const uint8_t> data) : data_(data) {}

  size_t size() const { return data_.size(); }
  const uint8_t* data() const { return data_.data(); }

  // True when [offset, offset + count) lies inside the data.
  bool Has(uint64_t offset, uint64_t count) const {
    return offset <= data_.size() && count <= data_.size() - offset;
  }
  uint8_t U8(uint64_t offset) const { return Has(offset, 1) ? data_[offset] : 0; }
  uint16_t U16(uint64_t o) const { return static_cast<uint16_t>(U8(o) | U8(o + 1) << 8); }
  uint32_t U32(uint64_t o) const {
    return static_cast<uint32_t>(U16(o)) | static_cast<uint32_t>(U16(o + 2)) << 16;
  }
  uint64_t U64(uint64_t o) const { return static_cast<uint64_t>(U32(o)) | static_cast<uint64_t>(U32(o + 4)) << 32; }
  int32_t I32(uint64_t o) const { return static_cast<int32_t>(U32(o)); }
  uint32_t U32BE(uint64_t o) const {
    return static_cast<uint32_t>(U8(o)) << 24 | static_cast<uint32_t>(U8(o + 1)) << 16 |
           static_cast<uint32_t>(U8(o + 2)) << 8 | U8(o + 3);
  }
  // Copies count bytes from offset; what lies past the end is written as zero bytes. Returns the
  // number of bytes that came from the data.
  uint64_t CopyOut(void* dst, uint64_t offset, uint64_t count) const {
    uint64_t available = 0;
    if (offset < data_.size()) available = data_.size() - offset;
    const uint64_t n = available < count ? available : count;
    if (n) std::memcpy(dst, data_.data() + offset, static_cast<size_t>(n));
    if (n < count) std::memset(static_cast<uint8_t*>(dst) + n, 0, static_cast<size_t>(count - n));
    return n;
  }

 private:
  std::span<const uint8_t> data_;
};

}  // namespace ZeRad
