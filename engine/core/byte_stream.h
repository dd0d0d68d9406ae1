// The shared byte streams: DataFileBuffer, the reading state over a whole game-data file, and
// SaveDataStream, the two-pass stream in which state objects write and read their save blocks.
// Data files can come from downloads, so every read is bounds-checked: a read past the end
// sets `overrun` and gives 0 or an empty text, and counts are checked against the bytes that
// remain before anything is allocated for them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class DataFileBuffer {
 public:
  DataFileBuffer() = default;
  explicit DataFileBuffer(std::vector<uint8_t> bytes) : buffer(std::move(bytes)) {}
  explicit DataFileBuffer(std::span<const uint8_t> bytes) : buffer(bytes.begin(), bytes.end()) {}

  std::vector<uint8_t> buffer;
  uint32_t cursor = 0;
  // 1 when the strings are UTF-8; 0 converts every string from `localeName`'s code page.
  int32_t stringsAreUtf8 = 0;
  std::string localeName = "jpn_jpn.932";
  // Set by any read that would pass the end of the buffer, and by a count that cannot fit.
  bool overrun = false;
  // Records whose marker was unknown but which were read on; the file's loader reports them.
  int markerWarnings = 0;

  size_t Remaining() const { return cursor < buffer.size() ? buffer.size() - cursor : 0; }
  bool AtLeast(size_t bytes) const { return Remaining() >= bytes; }

  uint8_t ReadDataByte();
  int16_t ReadDataShort();
  int32_t ReadDataInt();
  // The next 32-bit value without moving the cursor (0 and `overrun` when it is not there).
  int32_t PeekDataInt();
  // A 32-bit length n (the stored terminating zero counted), then n bytes; the text is the
  // bytes before the first zero, converted from the code page unless the strings are UTF-8.
  std::string ReadDataString();
  // Skips bytes (a marker byte, a skipped block).
  void SkipData(size_t bytes);

  // True when `count` elements of at least `bytesEach` bytes each can still follow; otherwise
  // sets `overrun`. Readers call it before sizing a list from a count in the file.
  bool CountFits(int64_t count, size_t bytesEach);
};

class SaveDataStream {
 public:
  std::vector<uint8_t> buffer;
  int32_t position = 0;
  int32_t size = 0;
  int32_t lastFieldWidth = 0;
  bool overflow = false;
  int32_t countOnly = 0;
  int32_t textsAreUtf8 = 1;
  int16_t formatVersion = 0;

  void WriteSaveByte(uint8_t value);
  void WriteSaveShort(uint16_t value);
  void WriteSaveInt(int32_t value);
  void WriteSaveText(const std::string& text);

  // Each read tests that the field fits; when not, it sets `overflow` and answers false.
  bool ReadSaveByte(uint8_t& value);
  bool ReadSaveShort(uint16_t& value);
  bool ReadSaveInt(int32_t& value);
  bool ReadSaveText(std::string& text);
  // The text of an n-byte field: its bytes up to the first zero, as stored.
  bool ReadSaveTextBytes(int64_t n, std::string& text);

  // Starts a reading pass over the given bytes.
  void BeginRead(std::vector<uint8_t> bytes);
  // Two-pass writing: BeginCountPass, run the writers, BeginWritePass (allocates the counted
  // size plus 100 zero bytes), run the same writers again.
  void BeginCountPass();
  void BeginWritePass();

 private:
  void Store(const void* data, size_t bytes);
};

// The runtime's pseudo-random generator that the scrambling of data files relies on:
// state := state * 214013 + 2531011, value := (state >> 16) & 0x7FFF.
class PlatformRandom {
 public:
  explicit PlatformRandom(uint32_t seed = 1) : state_(seed) {}
  void Seed(uint32_t seed) { state_ = seed; }
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};
