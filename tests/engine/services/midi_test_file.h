// Writes small Standard MIDI Files for the MIDI tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace midi_test {

struct MidiEvent {
  uint32_t tick;
  std::vector<uint8_t> bytes;  // status and data, or 0xFF, type, length, data for a meta event
};

inline void PutVar(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t parts[5];
  int n = 0;
  do {
    parts[n++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(parts[--n] | 0x80);
  out.push_back(parts[0]);
}

inline void PutBe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// One track (format 0) of the events in tick order, closed by an end-of-track at endTick.
inline std::vector<uint8_t> MakeMidiFile(int division, const std::vector<MidiEvent>& events, uint32_t endTick) {
  std::vector<uint8_t> track;
  uint32_t last = 0;
  for (const MidiEvent& e : events) {
    PutVar(track, e.tick - last);
    last = e.tick;
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }
  PutVar(track, endTick - last);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
  PutBe(out, 6, 4);
  PutBe(out, 0, 2);
  PutBe(out, 1, 2);
  PutBe(out, static_cast<uint32_t>(division), 2);
  out.insert(out.end(), {'M', 'T', 'r', 'k'});
  PutBe(out, static_cast<uint32_t>(track.size()), 4);
  out.insert(out.end(), track.begin(), track.end());
  return out;
}

// A square-wave lead note (no reverb, no chorus) from tick 0 to noteEnd, the song ending at songEnd; at
// 1000 ticks a quarter and 500000 microseconds a quarter, 2 ticks are 1 ms.
inline std::vector<uint8_t> LeadNote(uint32_t noteEnd, uint32_t songEnd, int key = 72) {
  const uint8_t k = static_cast<uint8_t>(key);
  return MakeMidiFile(1000,
                      {{0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
                       {0, {0xC0, 80}},
                       {0, {0xB0, 91, 0}},
                       {0, {0xB0, 93, 0}},
                       {0, {0xB0, 7, 127}},
                       {0, {0x90, k, 110}},
                       {noteEnd, {0x80, k, 0}}},
                      songEnd);
}

}  // namespace midi_test
