// The software MIDI synthesizer behind the platform's MIDI players (the DirectMusic performance
// and the MCI sequencer): FluidSynth with the system's General MIDI sound font plays one
// Standard MIDI File at a time, rendered on demand into the shared output device as an added
// source (audio_device.h), so the song keeps time with the frames the device takes.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct _fluid_hashtable_t;
struct _fluid_synth_t;
struct _fluid_player_t;

namespace ZeRad {

// The sound font the synthesizer loads: the one set for tests, else the first General MIDI font
// found in the system's sound-font folders; empty when there is none.
std::string MidiSynth_SoundFont();
// Test setting: the sound font to load (empty: the system's).
void MidiSynth_SetSoundFont(const std::string& path);

class MidiSynth {
 public:
  // Called from the device's thread when a song has played to its end (not when stopped).
  using EndFn = void (*)(void* user);

  MidiSynth() = default;
  ~MidiSynth();
  MidiSynth(const MidiSynth&) = delete;
  MidiSynth& operator=(const MidiSynth&) = delete;

  // Makes the synthesizer at the device's rate, with or without reverb and chorus, and joins
  // the device's sources; false when the sound font is missing or does not load.
  bool Open(bool effects, EndFn onEnd, void* user);
  // Leaves the device's sources (no render runs after it returns) and frees the synthesizer.
  void Close();
  bool IsOpen() const { return synth_ != nullptr; }

  // Plays a Standard MIDI File image from its start; repeats -1 plays it without end, n plays
  // it n + 1 times. False when the image is no MIDI file.
  bool Play(const std::vector<std::uint8_t>& image, int repeats);
  // Stops the song and silences every voice at once.
  void Stop();
  bool IsPlaying();
  // Hundredths of a decibel (0 full scale, -10000 silent).
  void SetVolume(int level);

 private:
  static void Render(void* user, float* stereo, int frames, int rate);
  void DropPlayer();
  bool SongAtEnd();

  std::mutex mutex_;
  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;
  _fluid_player_t* player_ = nullptr;
  std::vector<std::uint8_t> image_;
  float gain_ = 1.0f;
  bool playing_ = false;
  int repeatsLeft_ = 0;  // -1: without end
  bool restarting_ = false;
  EndFn onEnd_ = nullptr;
  void* user_ = nullptr;
};

// Reads a MIDI file by its game path (folders with '\\', any letter case); false when it cannot
// be read or is larger than any song would be.
bool MidiSynth_ReadFile(const char16_t* path, std::vector<std::uint8_t>* image);
// A Standard MIDI File image begins with its "MThd" header of at least six bytes.
bool MidiSynth_IsMidiImage(const std::vector<std::uint8_t>& image);

}  // namespace ZeRad
