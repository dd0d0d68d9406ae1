// The built-in MIDI player library that stands where the game's outside MIDI player library
// would be: a list of MIDI file images by list number, one player that plays an entry with a
// start position and a key shift, a master volume level and a master tempo factor. It renders
// with FluidSynth and the system's General MIDI sound font on a thread of its own and queues
// the samples into a soft-sound player of the game library, so MIDI mixes with every other
// sound. Nothing is ever loaded from the game folder. The sound font loads on that thread too:
// the device's open answers at once and a play waits for the load; the close waits for the
// thread and the synthesizer's release only until SIGINT or SIGTERM comes, and after one leaves
// the release to the process's end.
//
// Its entry points are found by name, as a program finds a library's exports.
//
// Units: positions and lengths in milliseconds of song time; the volume level in decibels
// (0 full scale, -127 and below silent); the key shift in semitones (drums, channel 10, are not
// shifted); the tempo factor multiplies the file's tempo.
#pragma once

#include <cstdint>
#include <string>

struct MidiLibraryModule;

// The library under its file name ("GuruGuruSMF4.dll", any case); null when the name is
// another or the synthesizer or its sound font is not there.
const MidiLibraryModule* MidiLibrary_Load(const std::string& name);
// The sound font the library needs: the one set for tests, else the system's General MIDI font.
std::string MidiLibrary_SoundFontWanted();
// An entry point by name; null when the library has none of that name.
void* MidiLibrary_FindExport(const MidiLibraryModule* module, const char* name);

// Results of the entry points.
inline constexpr int kMidiOk = 0;
inline constexpr int kMidiBadArgument = 1;
inline constexpr int kMidiNotMidiData = 2;
inline constexpr int kMidiNoDevice = 3;
inline constexpr int kMidiNoListEntry = 4;

// The player status record (20 bytes): state (0 stopped, 1 playing, 2 paused), list number,
// position in milliseconds, current tick, key shift.
struct MidiPlayerStatus {
  int32_t state;
  int32_t listNumber;
  int32_t position;
  int32_t tick;
  int32_t keyShift;
};
static_assert(sizeof(MidiPlayerStatus) == 20);

// The file information record (36 bytes): format, length in milliseconds, track count, time
// division, length in ticks, tempo changes, and three reserved ints.
struct MidiFileInformation {
  int32_t format;
  int32_t length;
  int32_t trackCount;
  int32_t division;
  int32_t totalTicks;
  int32_t tempoCount;
  int32_t reserved[3];
};
static_assert(sizeof(MidiFileInformation) == 36);

// ---- for tests ----
// The sound font the library loads (empty: the system's General MIDI font).
void MidiLibrary_SetSoundFontPath(const std::string& path);
// Whether the render thread has more to give the mixer: a song that plays, or notes still dying
// away after a stop or a song's end (not while paused).
bool MidiLibrary_IsRendering();
