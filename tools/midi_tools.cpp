// `plavo-tool sound midi-tune OUT.mid`: writes a short looping tune as a Standard MIDI File
// (format 0): a melody on a piano, a bass line and a drum beat over four bars, for the demo
// game and for trying the MIDI player by hand.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/tool_registry.h"

namespace plavo::tools {

namespace {

struct Note {
  uint32_t start, length;
  uint8_t channel, key, velocity;
};

void PutVar(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t parts[5];
  int n = 0;
  do {
    parts[n++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(parts[--n] | 0x80);
  out.push_back(parts[0]);
}

void PutBe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> Tune() {
  constexpr uint32_t q = 480;  // ticks a quarter note
  std::vector<Note> notes;
  const uint8_t melody[] = {72, 76, 79, 76, 74, 77, 81, 77, 72, 76, 79, 84, 83, 79, 74, 71};
  for (uint32_t i = 0; i < 16; ++i) notes.push_back({i * q, q - 40, 0, melody[i], 96});
  const uint8_t bass[] = {48, 53, 48, 43};
  for (uint32_t bar = 0; bar < 4; ++bar) {
    for (uint32_t beat = 0; beat < 4; beat += 2) notes.push_back({(bar * 4 + beat) * q, 2 * q - 40, 1, bass[bar], 90});
  }
  for (uint32_t beat = 0; beat < 16; ++beat) {
    notes.push_back({beat * q, q / 2, 9, static_cast<uint8_t>(beat % 2 == 0 ? 36 : 38), 80});
    notes.push_back({beat * q + q / 2, q / 4, 9, 42, 60});
  }
  // Note-ons and note-offs in time order (offs first at the same tick).
  struct Event {
    uint32_t tick;
    int order;
    std::vector<uint8_t> bytes;
  };
  std::vector<Event> events = {
      {0, -1, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},  // 120 beats a minute
      {0, -1, {0xC0, 0}},                           // piano
      {0, -1, {0xC1, 33}},                          // finger bass
  };
  for (const Note& n : notes) {
    events.push_back({n.start, 1, {static_cast<uint8_t>(0x90 | n.channel), n.key, n.velocity}});
    events.push_back({n.start + n.length, 0, {static_cast<uint8_t>(0x80 | n.channel), n.key, 0}});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
  std::vector<uint8_t> track;
  uint32_t last = 0;
  for (const Event& e : events) {
    PutVar(track, e.tick - last);
    last = e.tick;
    track.insert(track.end(), e.bytes.begin(), e.bytes.end());
  }
  PutVar(track, 16 * q - last);
  track.insert(track.end(), {0xFF, 0x2F, 0x00});
  std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
  PutBe(file, 6, 4);
  PutBe(file, 0, 2);
  PutBe(file, 1, 2);
  PutBe(file, q, 2);
  file.insert(file.end(), {'M', 'T', 'r', 'k'});
  PutBe(file, static_cast<uint32_t>(track.size()), 4);
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

int MidiTune(const std::vector<std::string_view>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: plavo-tool sound midi-tune OUT.mid\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = Tune();
  std::ofstream out{std::string(args[0]), std::ios::binary};
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "sound midi-tune: cannot write %s\n", std::string(args[0]).c_str());
    return 1;
  }
  return 0;
}

}  // namespace

PLAVO_TOOL_COMMAND("sound", "midi-tune", "OUT.mid  (a short looping tune)", &MidiTune);

}  // namespace plavo::tools
