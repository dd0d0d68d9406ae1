// A reader of Standard MIDI File images: it checks the header and every track chunk, and
// collects what the built-in MIDI player needs to turn positions in milliseconds into ticks
// and back: the time division, the tempo changes and the tick of the last event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MidiTempoChange {
  int64_t tick = 0;
  int32_t microsecondsPerQuarter = 500000;
};

struct MidiFileInfo {
  int format = 0;
  int trackCount = 0;
  int division = 96;        // ticks per quarter note; for SMPTE time, ticks per second
  bool smpteTime = false;   // the division counts ticks per second
  int64_t lastTick = 0;     // the tick of the latest event over all tracks
  std::vector<MidiTempoChange> tempos;  // sorted by tick
};

// False when the image is no MIDI file or a chunk runs past its end; every read is bounded.
bool ReadMidiFileInfo(const uint8_t* image, size_t size, MidiFileInfo& info);

// Song time at a tick and the tick at a song time, by the file's tempo map (milliseconds).
int64_t MidiTickToMilliseconds(const MidiFileInfo& info, int64_t tick);
int64_t MidiMillisecondsToTick(const MidiFileInfo& info, int64_t milliseconds);
