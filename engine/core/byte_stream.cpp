// DataFileBuffer and SaveDataStream, see byte_stream.h.
#include "engine/core/byte_stream.h"

#include <cstring>
#include <string_view>

#include "engine/core/text_encoding.h"

// Decodes and encodes little-endian integers and length-prefixed texts over a byte buffer, with
// one class for game-data files and one for save blocks. Data-file reads share a cursor; a failed
// read latches `overrun` and moves the cursor to the end, so a caller can read several fields and
// test once. Save writes all pass through Store, which only advances `position` in the count pass
// and also copies bytes in the write pass. Save reads are bounded by `size`, not by the buffer's
// length.
uint8_t DataFileBuffer::ReadDataByte() {
  if (!AtLeast(1)) { overrun = true; cursor = static_cast<uint32_t>(buffer.size()); return 0; }
  return buffer[cursor++];
}

int16_t DataFileBuffer::ReadDataShort() {
  if (!AtLeast(2)) { overrun = true; cursor = static_cast<uint32_t>(buffer.size()); return 0; }
  // The low byte comes first and the sign is applied last: bytes FE FF give 0xFFFE, which is
  // returned as -2.
  const uint16_t v = static_cast<uint16_t>(buffer[cursor] | (buffer[cursor + 1] << 8));
  cursor += 2;
  return static_cast<int16_t>(v);
}

int32_t DataFileBuffer::PeekDataInt() {
  if (!AtLeast(4)) { overrun = true; return 0; }
  const uint8_t* p = buffer.data() + cursor;
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

int32_t DataFileBuffer::ReadDataInt() {
  const int32_t v = PeekDataInt();
  // `overrun` stays set, so this also answers 0 after an earlier failure such as CountFits, which
  // leaves the cursor where it was.
  if (overrun) { cursor = static_cast<uint32_t>(buffer.size()); return 0; }
  cursor += 4;
  return v;
}

std::string DataFileBuffer::ReadDataString() {
  const int32_t n = ReadDataInt();
  if (overrun) return std::string();
  if (n < 0 || !AtLeast(static_cast<size_t>(n))) {
    overrun = true;
    cursor = static_cast<uint32_t>(buffer.size());
    return std::string();
  }
  const char* start = reinterpret_cast<const char*>(buffer.data() + cursor);
  const void* zero = std::memchr(start, 0, static_cast<size_t>(n));
  const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - start)
                             : static_cast<size_t>(n);
  // The cursor passes the whole field, not just the text: for n = 6 with bytes 61 62 00 78 79 7A
  // the result is "ab", yet the next field starts six bytes on.
  cursor += static_cast<uint32_t>(n);
  const std::string_view raw(start, length);
  if (stringsAreUtf8) return std::string(raw);
  return ConvertCodePageToUtf8(raw, localeName);
}

void DataFileBuffer::SkipData(size_t bytes) {
  if (!AtLeast(bytes)) { overrun = true; cursor = static_cast<uint32_t>(buffer.size()); return; }
  cursor += static_cast<uint32_t>(bytes);
}

bool DataFileBuffer::CountFits(int64_t count, size_t bytesEach) {
  // The sign is tested before the cast, which would turn -1 into a huge count. With 100 bytes
  // left, 25 elements of 4 bytes fit and 26 do not.
  if (count < 0 || static_cast<uint64_t>(count) * bytesEach > Remaining()) {
    overrun = true;
    return false;
  }
  return true;
}

void SaveDataStream::Store(const void* data, size_t bytes) {
  lastFieldWidth = static_cast<int32_t>(bytes);
  // The count pass leaves the buffer alone, so the writers must emit the same fields in both
  // passes for the counted size to match.
  if (!countOnly) {
    const size_t end = static_cast<size_t>(position) + bytes;
    if (buffer.size() < end) buffer.resize(end);
    std::memcpy(buffer.data() + position, data, bytes);
  }
  position += static_cast<int32_t>(bytes);
}

void SaveDataStream::WriteSaveByte(uint8_t value) { Store(&value, 1); }

void SaveDataStream::WriteSaveShort(uint16_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
  Store(bytes, 2);
}

void SaveDataStream::WriteSaveInt(int32_t value) {
  const uint32_t u = static_cast<uint32_t>(value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8),
                            static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)};
  Store(bytes, 4);
}

void SaveDataStream::WriteSaveText(const std::string& text) {
  // The stored length includes the terminating zero: "ab" stores 3 and takes 4 + 3 bytes, and an
  // empty text stores 1.
  WriteSaveInt(static_cast<int32_t>(text.size() + 1));
  Store(text.c_str(), text.size() + 1);
}

bool SaveDataStream::ReadSaveByte(uint8_t& value) {
  if (position < 0 || position + 1 > size) { overflow = true; return false; }
  value = buffer[static_cast<size_t>(position)];
  position += 1;
  lastFieldWidth = 1;
  return true;
}

bool SaveDataStream::ReadSaveShort(uint16_t& value) {
  uint8_t lo = 0, hi = 0;
  if (!ReadSaveByte(lo) || !ReadSaveByte(hi)) return false;
  value = static_cast<uint16_t>(lo | (hi << 8));
  return true;
}

bool SaveDataStream::ReadSaveInt(int32_t& value) {
  // The sum is taken in 64 bits so that a large position cannot wrap. All four bytes are tested
  // together, so a failure leaves `value` and `position` unchanged.
  if (position < 0 || static_cast<int64_t>(position) + 4 > size) { overflow = true; return false; }
  const uint8_t* p = buffer.data() + position;
  value = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                               (static_cast<uint32_t>(p[2]) << 16) |
                               (static_cast<uint32_t>(p[3]) << 24));
  position += 4;
  lastFieldWidth = 4;
  return true;
}

bool SaveDataStream::ReadSaveText(std::string& text) {
  int32_t n = 0;
  return ReadSaveInt(n) && ReadSaveTextBytes(n, text);
}

bool SaveDataStream::ReadSaveTextBytes(int64_t n, std::string& text) {
  if (n < 0 || position < 0 || static_cast<int64_t>(position) + n > size) { overflow = true; return false; }
  const std::string_view field(reinterpret_cast<const char*>(buffer.data()) + position, static_cast<size_t>(n));
  // Without a zero, find gives npos and substr keeps the whole field.
  text.assign(field.substr(0, field.find('\0')));
  position += static_cast<int32_t>(n);
  lastFieldWidth = static_cast<int32_t>(n);
  return true;
}

void SaveDataStream::BeginRead(std::vector<uint8_t> bytes) {
  buffer = std::move(bytes);
  size = static_cast<int32_t>(buffer.size());
  position = 0;
  overflow = false;
  countOnly = 0;
}

void SaveDataStream::BeginCountPass() {
  countOnly = 1;
  position = 0;
}

void SaveDataStream::BeginWritePass() {
  // `position` still holds the total of the count pass here, so it must be used before it is
  // reset. `size` leaves out the 100 spare bytes.
  buffer.assign(static_cast<size_t>(position) + 100, 0);
  size = position;
  countOnly = 0;
  position = 0;
}
