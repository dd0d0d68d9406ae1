// The software MIDI synthesizer (see midi_synth.h).
#include "platform/audio/midi_synth.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/audio/audio_device.h"
#include "platform/win32/file_api.h"
#include "platform/win32/kernel32.h"

namespace ZeRad {

namespace {

// Renders MIDI files through FluidSynth into the mix of the shared output device. Open builds the
// synthesizer and adds Render as a source, Play attaches a player to it, and each Render call then
// advances the song, adds its samples to the mix and handles repeats and the end. Callers and the
// device's thread share the player state under the object's mutex, while the sound font setting
// has a lock of its own.
std::mutex g_fontLock;
std::string g_fontForTests;

// Takes the place of FluidSynth's default logger, which prints to stderr; the setting holds for
// the whole process.
void QuietLog(int, const char*, void*) {}

}  // namespace

std::string MidiSynth_SoundFont() {
  std::lock_guard hold(g_fontLock);
  std::error_code ec;
  // A test font that is not a file gives an empty path instead of falling back to the system's, so
  // Open fails.
  if (!g_fontForTests.empty()) return std::filesystem::is_regular_file(g_fontForTests, ec) ? g_fontForTests : std::string();
  for (const char* path : {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                           "/usr/share/soundfonts/default.sf2"}) {
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::string();
}

void MidiSynth_SetSoundFont(const std::string& path) {
  std::lock_guard hold(g_fontLock);
  g_fontForTests = path;
}

bool MidiSynth_IsMidiImage(const std::vector<std::uint8_t>& image) {
  // 14 bytes are the 4-byte tag, the 4-byte length and 6 bytes of header data. Nothing past the
  // tag is checked here.
  return image.size() >= 14 && image[0] == 'M' && image[1] == 'T' && image[2] == 'h' && image[3] == 'd';
}

bool MidiSynth_ReadFile(const char16_t* path, std::vector<std::uint8_t>* image) {
  constexpr DWORD kLargest = 64u << 20;
  if (path == nullptr || image == nullptr) return false;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD size = GetFileSize(file, &high);
  // Sizes up to 64 MiB (67108864 bytes) pass; a nonzero high half means 4 GiB or more.
  bool ok = high == 0 && size != INVALID_FILE_SIZE && size <= kLargest;
  if (ok) {
    image->resize(size);
    DWORD read = 0;
    // An empty file reads successfully as an empty image, which MidiSynth_IsMidiImage then turns
    // down. A short read fails, though the image has already been resized.
    ok = size == 0 || (ReadFile(file, image->data(), size, &read, nullptr) && read == size);
  }
  CloseHandle(file);
  return ok;
}

MidiSynth::~MidiSynth() { Close(); }

bool MidiSynth::Open(bool effects, EndFn onEnd, void* user) {
  // Reopening starts from a closed state, so a failure further down leaves the object closed.
  Close();
  const std::string font = MidiSynth_SoundFont();
  if (font.empty()) return false;
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, &QuietLog, nullptr);
  fluid_settings_t* settings = new_fluid_settings();
  if (settings == nullptr) return false;
  // The rate is read once, here, and stays fixed until the next Open.
  fluid_settings_setnum(settings, "synth.sample-rate", AudioDevice_GetFormat().rate);
  fluid_settings_setnum(settings, "synth.gain", 1.0);
  fluid_settings_setint(settings, "synth.cpu-cores", 1);
  fluid_settings_setint(settings, "synth.reverb.active", effects ? 1 : 0);
  fluid_settings_setint(settings, "synth.chorus.active", effects ? 1 : 0);
  // The song advances by the frames rendered, so it keeps time with the device.
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_settings_setint(settings, "synth.lock-memory", 0);
  // Samples load when a preset first plays, so opening stays quick with a large font.
  fluid_settings_setint(settings, "synth.dynamic-sample-loading", 1);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (synth == nullptr || fluid_synth_sfload(synth, font.c_str(), 1) == FLUID_FAILED) {
    // The synthesizer goes before the settings it was built from, as in Close.
    if (synth != nullptr) delete_fluid_synth(synth);
    delete_fluid_settings(settings);
    return false;
  }
  {
    std::lock_guard hold(mutex_);
    settings_ = settings;
    synth_ = synth;
    onEnd_ = onEnd;
    user_ = user;
    gain_ = 1.0f;
  }
  // Joins the device last, so the first render finds every field set.
  AudioDevice_AddSource(&MidiSynth::Render, this);
  return true;
}

void MidiSynth::Close() {
  // Done before taking the mutex, because a render in progress needs that mutex to finish.
  AudioDevice_RemoveSource(&MidiSynth::Render, this);
  std::lock_guard hold(mutex_);
  DropPlayer();
  if (synth_ != nullptr) delete_fluid_synth(synth_);
  if (settings_ != nullptr) delete_fluid_settings(settings_);
  synth_ = nullptr;
  settings_ = nullptr;
  image_.clear();
}

// The caller holds the mutex. The player must go before the synthesizer it drives; channel -1
// silences all channels.
void MidiSynth::DropPlayer() {
  if (player_ != nullptr) {
    fluid_player_stop(player_);
    delete_fluid_player(player_);
    player_ = nullptr;
  }
  playing_ = false;
  if (synth_ != nullptr) fluid_synth_all_sounds_off(synth_, -1);
}

bool MidiSynth::Play(const std::vector<std::uint8_t>& image, int repeats) {
  if (!MidiSynth_IsMidiImage(image)) return false;
  std::lock_guard hold(mutex_);
  if (synth_ == nullptr) return false;
  DropPlayer();
  // Clears programs, controllers and tuning left by the previous song.
  fluid_synth_system_reset(synth_);
  player_ = new_fluid_player(synth_);
  if (player_ == nullptr) return false;
  // The player reads the image while it plays, so it keeps its own copy.
  image_ = image;
  if (fluid_player_add_mem(player_, image_.data(), image_.size()) != FLUID_OK) {
    DropPlayer();
    return false;
  }
  // The player is told to play once: it never reports the end of a song timed by samples, so
  // the render watches the song's position and starts it over itself.
  fluid_player_set_loop(player_, 1);
  repeatsLeft_ = repeats;
  restarting_ = false;
  if (fluid_player_play(player_) != FLUID_OK) {
    DropPlayer();
    return false;
  }
  playing_ = true;
  return true;
}

void MidiSynth::Stop() {
  std::lock_guard hold(mutex_);
  DropPlayer();
}

bool MidiSynth::IsPlaying() {
  std::lock_guard hold(mutex_);
  return playing_;
}

void MidiSynth::SetVolume(int level) {
  std::lock_guard hold(mutex_);
  // 2000 units are a factor of ten: -2000 gives 0.1, 0 gives 1.0, and levels above 2000 are held
  // at 10.0.
  gain_ = level <= -10000 ? 0.0f : static_cast<float>(std::pow(10.0, std::min(level, 2000) / 2000.0));
}

// Called with the mutex held. After a seek the position can still read as the end for a while; the
// restarting flag hides that until the position drops below the total, or one ending would use up
// several repeats.
bool MidiSynth::SongAtEnd() {
  if (player_ == nullptr) return false;
  const bool atEnd = fluid_player_get_current_tick(player_) >= fluid_player_get_total_ticks(player_);
  // A seek to the top takes effect at the player's next step.
  if (restarting_) {
    if (!atEnd) restarting_ = false;
    return false;
  }
  return atEnd;
}

void MidiSynth::Render(void* user, float* stereo, int frames, int) {
  auto* self = static_cast<MidiSynth*>(user);
  bool ended = false;
  EndFn onEnd = nullptr;
  void* endUser = nullptr;
  {
    std::lock_guard hold(self->mutex_);
    if (self->synth_ == nullptr) return;
    constexpr int kBlock = 512;
    float left[kBlock];
    float right[kBlock];
    // Works in blocks of at most 512 frames, so 1200 frames go as 512, 512 and 176. The end of the
    // song is checked after each block, so a repeat starts on a block boundary at the earliest.
    for (int done = 0; done < frames;) {
      const int n = std::min(kBlock, frames - done);
      fluid_synth_write_float(self->synth_, n, left, 0, 1, right, 0, 1);
      for (int i = 0; i < n; ++i) {
        // Adds to the buffer, since other sources mix into it too.
        stereo[2 * (done + i)] += left[i] * self->gain_;
        stereo[2 * (done + i) + 1] += right[i] * self->gain_;
      }
      done += n;
      if (self->playing_ && self->SongAtEnd()) {
        if (self->repeatsLeft_ != 0) {
          // Only positive counts go down: 2 gives two restarts, three plays in all, while -1 never
          // reaches 0.
          if (self->repeatsLeft_ > 0) --self->repeatsLeft_;
          fluid_player_seek(self->player_, 0);
          self->restarting_ = true;
        } else {
          fluid_player_stop(self->player_);
          // The loop goes on after the end, so releasing notes and reverb still fade out in later
          // blocks and renders.
          self->playing_ = false;
          ended = true;
          onEnd = self->onEnd_;
          endUser = self->user_;
        }
      }
    }
  }
  // Called after the mutex is released, so the callback can use Play, Stop or IsPlaying without
  // locking it twice.
  if (ended && onEnd != nullptr) onEnd(endUser);
}

}  // namespace ZeRad
