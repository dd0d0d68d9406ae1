// The MIDI file reader over any bytes: it must stay inside the image and answer true or false.
#include <cstddef>
#include <cstdint>

#include "engine/services/midi_file.h"
#include "fuzz/engine_start.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MidiFileInfo info;
  if (ReadMidiFileInfo(data, size, info)) {
    MidiMillisecondsToTick(info, MidiTickToMilliseconds(info, info.lastTick));
  }
  return 0;
}
