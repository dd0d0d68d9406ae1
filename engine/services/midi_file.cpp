// The Standard MIDI File reader (see midi_file.h).
#include "engine/services/midi_file.h"

#include <algorithm>

namespace {

// The bytes are cast before the shift because a promoted int could overflow at 24 bits. Four bytes
// are read unchecked, so the caller must have tested the size.
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A variable-length quantity of at most four bytes; false at the end of the track.
bool ReadVarLength(const uint8_t* data, size_t end, size_t& at, uint32_t& value) {
  // Each byte gives seven bits, the high group first: 81 00 becomes 1 << 7 | 0 = 128.
  value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at >= end) return false;
    const uint8_t byte = data[at++];
    value = value << 7 | (byte & 0x7F);
    if ((byte & 0x80) == 0) return true;
  }
  // A fourth byte that still has its high bit set is refused, so a value never exceeds 0x0FFFFFFF.
  return false;
}

// Deltas add up from zero in each track, while info gathers over all tracks, so the tempo list is
// sorted only after the last one.
bool ReadTrack(const uint8_t* data, size_t begin, size_t end, MidiFileInfo& info) {
  size_t at = begin;
  int64_t tick = 0;
  uint8_t running = 0;
  while (at < end) {
    uint32_t delta = 0;
    if (!ReadVarLength(data, end, at, delta)) return false;
    tick += delta;
    if (at >= end) return false;
    uint8_t status = data[at];
    if (status >= 0x80) {
      ++at;
    } else if (running != 0) {
      // The byte just looked at is already the first data byte, so `at` stays on it.
      status = running;
    } else {
      return false;
    }
    if (status == 0xFF) {
      if (at >= end) return false;
      const uint8_t type = data[at++];
      uint32_t length = 0;
      // `at` never passes `end`, so the subtraction cannot wrap.
      if (!ReadVarLength(data, end, at, length) || length > end - at) return false;
      if (type == 0x51 && length == 3) {
        const int32_t tempo = data[at] << 16 | data[at + 1] << 8 | data[at + 2];
        // Bytes 07 A1 20 give 500000. A zero tempo is dropped, since MidiMillisecondsToTick
        // divides by the length of a tick.
        if (tempo > 0) info.tempos.push_back({tick, tempo});
      }
      at += length;
      info.lastTick = std::max(info.lastTick, tick);
      if (type == 0x2F) return true;
      continue;
    }
    if (status == 0xF0 || status == 0xF7) {
      uint32_t length = 0;
      if (!ReadVarLength(data, end, at, length) || length > end - at) return false;
      at += length;
      // After a system exclusive event the next event must bring its own status byte; a meta event
      // leaves the running status in force.
      running = 0;
      continue;
    }
    if (status >= 0xF0) return false;
    running = status;
    // Program change (Cx) and channel pressure (Dx) carry one data byte, the other channel
    // messages two.
    const size_t bytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    if (bytes > end - at) return false;
    at += bytes;
    info.lastTick = std::max(info.lastTick, tick);
  }
  return true;  // a track without its end mark still plays to its last event
}

// The tempo segments from the file's tempo map: 120 beats a minute until the first change.
double SegmentMilliseconds(const MidiFileInfo& info, int64_t ticks, int32_t tempo) {
  if (info.smpteTime) return static_cast<double>(ticks) * 1000.0 / info.division;
  return static_cast<double>(ticks) * tempo / 1000.0 / info.division;
}

}  // namespace

bool ReadMidiFileInfo(const uint8_t* image, size_t size, MidiFileInfo& info) {
  info = MidiFileInfo();
  if (image == nullptr || size < 14 || Be32(image) != 0x4D546864u) return false;  // "MThd"
  const uint32_t headerLength = Be32(image + 4);
  if (headerLength < 6 || headerLength > size - 8) return false;
  info.format = image[8] << 8 | image[9];
  const int declaredTracks = image[10] << 8 | image[11];
  const int division = image[12] << 8 | image[13];
  if (info.format > 2 || declaredTracks == 0 || division == 0) return false;
  if (division & 0x8000) {
    // The high byte is a negated frame rate: 0xE728 gives 256 - 231 = 25 frames of 40 ticks, so
    // 1000 ticks a second.
    const int framesPerSecond = 256 - (division >> 8);
    info.smpteTime = true;
    info.division = framesPerSecond * (division & 0xFF);
  } else {
    info.division = division;
  }
  // Zero ticks per frame ends here, before the conversions could divide by it.
  if (info.division <= 0) return false;
  size_t at = 8 + headerLength;
  while (at + 8 <= size && info.trackCount < declaredTracks) {
    const uint32_t length = Be32(image + at + 4);
    if (length > size - at - 8) return false;
    if (Be32(image + at) == 0x4D54726Bu) {  // "MTrk"; other chunks are skipped
      if (!ReadTrack(image, at + 8, at + 8 + length, info)) return false;
      ++info.trackCount;
    }
    at += 8 + static_cast<size_t>(length);
  }
  if (info.trackCount == 0) return false;
  // Changes on the same tick keep their file order; the earlier one then spans zero ticks and the
  // last one takes effect.
  std::stable_sort(info.tempos.begin(), info.tempos.end(),
                   [](const MidiTempoChange& a, const MidiTempoChange& b) { return a.tick < b.tick; });
  return true;
}

// With 250 ticks a quarter and a change to 250000 at tick 250, tick 500 lies at 250 * 2 + 250 * 1
// = 750 ms.
int64_t MidiTickToMilliseconds(const MidiFileInfo& info, int64_t tick) {
  double ms = 0.0;
  int64_t from = 0;
  int32_t tempo = 500000;
  for (const MidiTempoChange& change : info.tempos) {
    if (change.tick >= tick) break;
    ms += SegmentMilliseconds(info, change.tick - from, tempo);
    from = change.tick;
    tempo = change.microsecondsPerQuarter;
  }
  ms += SegmentMilliseconds(info, tick - from, tempo);
  return static_cast<int64_t>(ms);
}

// Walks the same segments, using up the time: of 750 ms the first segment takes 500, and the other
// 250 at 1 ms a tick lead to tick 500. The fraction of a tick is cut off.
int64_t MidiMillisecondsToTick(const MidiFileInfo& info, int64_t milliseconds) {
  if (milliseconds <= 0) return 0;
  double left = static_cast<double>(milliseconds);
  int64_t from = 0;
  int32_t tempo = 500000;
  for (const MidiTempoChange& change : info.tempos) {
    const double span = SegmentMilliseconds(info, change.tick - from, tempo);
    if (span >= left) break;
    left -= span;
    from = change.tick;
    tempo = change.microsecondsPerQuarter;
  }
  const double perTick = SegmentMilliseconds(info, 1, tempo);
  return from + static_cast<int64_t>(left / perTick);
}
