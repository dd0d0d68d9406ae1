// The built-in MIDI player library over FluidSynth (see midi_library.h).
#include "engine/services/midi_library.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/services/midi_file.h"
#include "library/sound/sound.h"
#include "platform/win32/user32_inject.h"

struct MidiLibraryModule {
  int unused = 0;
};

namespace {

constexpr int kRate = 44100;
constexpr int kBlockFrames = 512;
// Frames kept queued ahead of the output: enough to ride over a busy moment, short enough that
// a volume change is heard within about a tenth of a second.
constexpr int kAheadFrames = 4096;
constexpr int kDrumChannel = 9;

struct ListEntry {
  std::vector<uint8_t> image;
  MidiFileInfo info;
};

// What the synthesizer is made of; released together.
struct Synth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_player_t* player = nullptr;
};

void ReleaseSynth(Synth made) {
  if (made.player != nullptr) {
    fluid_player_stop(made.player);
    delete_fluid_player(made.player);
  }
  if (made.synth != nullptr) delete_fluid_synth(made.synth);
  if (made.settings != nullptr) delete_fluid_settings(made.settings);
}

// Nothing the synthesizer holds is written anywhere: after SIGINT or SIGTERM its release is left
// to the process's end, which the signal's end reaches at once.
void ReleaseUnlessEnding(Synth made) {
  if (!Win32Platform_TerminationRequested()) ReleaseSynth(made);
}

// Waits for a thread that says on `done` that it has finished, looking for the end signals
// meanwhile: after one the thread is left to the process's end (a sound font's load or release
// on a slow disk takes seconds, and nothing in it can be cut short).
void JoinUnlessEnding(std::thread& thread, const std::shared_ptr<std::atomic<bool>>& done) {
  if (!thread.joinable()) return;
  while (!done->load() && !Win32Platform_TerminationRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (done->load()) {
    thread.join();
  } else {
    thread.detach();
  }
}

struct Library {
  std::mutex mutex;
  std::condition_variable wake;    // to the synthesizer's thread: something to render, or its end
  std::condition_variable loaded;  // to a play that waits for the sound font
  std::string soundFontPath;
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  bool deviceOpen = false;  // from the open on, also while the sound font loads
  bool loading = false;
  std::map<int, ListEntry> list;
  fluid_player_t* player = nullptr;
  int playingList = 0;
  MidiFileInfo playingInfo;
  int keyShift = 0;
  bool looping = false;
  bool paused = false;
  double tempo = 1.0;
  double gain = 0.0;        // applied now, as a factor
  double targetGain = 1.0;  // from the master volume level
  int soundPlayer = -1;
  // The synthesizer's thread loads the sound font, then renders; one whose number is no longer
  // this one has been closed and ends.
  std::thread thread;
  std::shared_ptr<std::atomic<bool>> threadDone = std::make_shared<std::atomic<bool>>(true);
  unsigned generation = 0;

  ~Library() { Close(); }

  void Close() {
    std::thread ending;
    std::shared_ptr<std::atomic<bool>> endingDone;
    Synth released;
    {
      std::lock_guard lock(mutex);
      ++generation;
      if (soundPlayer != -1) ZeRad::DeleteSoftSoundPlayer(soundPlayer);
      soundPlayer = -1;
      released = {settings, synth, player};
      settings = nullptr;
      synth = nullptr;
      player = nullptr;
      playingList = 0;
      deviceOpen = false;
      loading = false;
      // The next open starts as the first did, its first block fading in from silence; the
      // level the game set (the target) stays.
      gain = 0.0;
      ending = std::move(thread);
      endingDone = threadDone;
    }
    wake.notify_all();
    loaded.notify_all();
    // The release runs beside this thread, which goes on looking for the end signals.
    auto releaseDone = std::make_shared<std::atomic<bool>>(false);
    std::thread releasing;
    if (released.synth != nullptr && !Win32Platform_TerminationRequested()) {
      releasing = std::thread([released, releaseDone] {
        Win32Platform_LeaveEndSignalsToMainThread();
        ReleaseSynth(released);
        releaseDone->store(true);
      });
    }
    JoinUnlessEnding(ending, endingDone);
    JoinUnlessEnding(releasing, releaseDone);
  }

  void DropPlayer() {
    if (player != nullptr) {
      fluid_player_stop(player);
      delete_fluid_player(player);
      player = nullptr;
    }
    playingList = 0;
    if (synth != nullptr) fluid_synth_all_sounds_off(synth, -1);
  }
};

Library& TheLibrary() {
  static Library library;
  return library;
}

MidiLibraryModule g_module;

std::string SoundFontPath(const Library& lib) {
  std::error_code ec;
  if (!lib.soundFontPath.empty()) {
    return std::filesystem::is_regular_file(lib.soundFontPath, ec) ? lib.soundFontPath : std::string();
  }
  for (const char* path : {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                           "/usr/share/soundfonts/default.sf2"}) {
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return std::string();
}

void QuietLog(int, const char*, void*) {}

// Notes are shifted as they leave the player, so the file's own events stay as they are and a
// looping song does not shift twice; a note shifted off the keyboard is left out.
int PlayEvent(void* data, fluid_midi_event_t* event) {
  Library& lib = *static_cast<Library*>(data);
  const int type = fluid_midi_event_get_type(event);
  const int channel = fluid_midi_event_get_channel(event);
  if (lib.keyShift != 0 && channel != kDrumChannel && (type == 0x80 || type == 0x90 || type == 0xA0)) {
    const int key = fluid_midi_event_get_key(event) + lib.keyShift;
    if (key < 0 || key > 127) return FLUID_OK;
    const int value = fluid_midi_event_get_velocity(event);
    if (type == 0x90 && value > 0) return fluid_synth_noteon(lib.synth, channel, key, value);
    if (type == 0xA0) return fluid_synth_key_pressure(lib.synth, channel, key, value);
    return fluid_synth_noteoff(lib.synth, channel, key);
  }
  return fluid_synth_handle_midi_event(lib.synth, event);
}

// The synthesizer with the sound font loaded; empty when either fails.
Synth MakeSynth(const std::string& font) {
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, &QuietLog, nullptr);
  Synth made;
  made.settings = new_fluid_settings();
  if (made.settings == nullptr) return Synth();
  fluid_settings_setnum(made.settings, "synth.sample-rate", kRate);
  fluid_settings_setnum(made.settings, "synth.gain", 1.0);
  fluid_settings_setint(made.settings, "synth.cpu-cores", 1);
  fluid_settings_setstr(made.settings, "player.timing-source", "sample");
  fluid_settings_setint(made.settings, "synth.lock-memory", 0);
  // Samples load when a preset first plays, so opening the device stays quick with a large font.
  fluid_settings_setint(made.settings, "synth.dynamic-sample-loading", 1);
  made.synth = new_fluid_synth(made.settings);
  if (made.synth == nullptr || fluid_synth_sfload(made.synth, font.c_str(), 1) == FLUID_FAILED) {
    ReleaseSynth(made);
    return Synth();
  }
  return made;
}

// One block of the synthesizer, with the gain moved toward its target over the block, as
// 16-bit stereo.
void RenderBlock(Library& lib, std::vector<int16_t>& out) {
  float left[kBlockFrames];
  float right[kBlockFrames];
  fluid_synth_write_float(lib.synth, kBlockFrames, left, 0, 1, right, 0, 1);
  const double from = lib.gain, to = lib.targetGain;
  out.resize(kBlockFrames * 2);
  for (int i = 0; i < kBlockFrames; ++i) {
    const double g = from + (to - from) * (i + 1) / kBlockFrames;
    for (int c = 0; c < 2; ++c) {
      const double v = (c == 0 ? left[i] : right[i]) * g * 32767.0;
      out[static_cast<size_t>(i) * 2 + c] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
  }
  lib.gain = to;
}

bool Busy(Library& lib) {
  if (lib.paused || lib.synth == nullptr || lib.soundPlayer == -1) return false;
  const bool playing = lib.player != nullptr && fluid_player_get_status(lib.player) == FLUID_PLAYER_PLAYING;
  return playing || fluid_synth_get_active_voice_count(lib.synth) > 0;
}

// A song played once ends when the player has passed its last tick: the synthesizer's player,
// timed by the samples rendered, keeps counting past the end and never reports it, so without
// this a finished song stayed "playing" for ever. Notes still sounding die away as after a stop.
void EndFinishedSong(Library& lib) {
  if (lib.player == nullptr || lib.looping) return;
  if (fluid_player_get_status(lib.player) == FLUID_PLAYER_PLAYING &&
      fluid_player_get_current_tick(lib.player) < lib.playingInfo.lastTick)
    return;
  fluid_player_stop(lib.player);
  delete_fluid_player(lib.player);
  lib.player = nullptr;
  lib.playingList = 0;
  fluid_synth_all_notes_off(lib.synth, -1);
}

// The synthesizer's thread: the sound font's load first (some hundred megabytes from the disk,
// which nothing can cut short: not on the thread that opens the device, which goes on with the
// start), then the render.
void SynthThread(Library* libPointer, unsigned generation, std::string font, std::shared_ptr<std::atomic<bool>> done) {
  Win32Platform_LeaveEndSignalsToMainThread();
  Library& lib = *libPointer;
  Synth made = MakeSynth(font);
  std::unique_lock lock(lib.mutex);
  if (generation != lib.generation) {
    // Closed while the font loaded.
    lock.unlock();
    ReleaseUnlessEnding(made);
    done->store(true);
    return;
  }
  lib.synth = made.synth;
  lib.settings = made.settings;
  lib.loading = false;
  if (lib.synth == nullptr) lib.deviceOpen = false;
  lib.loaded.notify_all();
  std::vector<int16_t> block;
  while (lib.synth != nullptr && generation == lib.generation) {
    lib.wake.wait_for(lock, std::chrono::milliseconds(5));
    if (generation != lib.generation) break;
    if (!Busy(lib)) continue;
    int queued = ZeRad::GetSoftSoundPlayerQueuedFrames(lib.soundPlayer);
    if (queued < 0) {
      lib.soundPlayer = -1;  // the game library's sound ended; the next play makes a new player
      continue;
    }
    while (queued < kAheadFrames && Busy(lib)) {
      RenderBlock(lib, block);
      EndFinishedSong(lib);
      if (ZeRad::QueueSoftSoundPlayerData(lib.soundPlayer, block.data(), kBlockFrames) != 0) break;
      queued += kBlockFrames;
    }
  }
  lock.unlock();
  done->store(true);
}

bool EnsureSoundPlayer(Library& lib) {
  if (lib.soundPlayer != -1 && ZeRad::GetSoftSoundPlayerQueuedFrames(lib.soundPlayer) >= 0) return true;
  lib.soundPlayer = ZeRad::CreateSoftSoundPlayer(2, 16, kRate, 0);
  if (lib.soundPlayer == -1) return false;
  ZeRad::StartSoftSoundPlayer(lib.soundPlayer);
  return true;
}

// ---- the entry points ----

// The sound font loads on the synthesizer's thread: the open answers at once, and a play waits
// for the load (a font that does not load leaves no device).
int GGS4OpenDevice(int, void*) {
  Library& lib = TheLibrary();
  std::thread finished;
  {
    std::lock_guard lock(lib.mutex);
    if (lib.deviceOpen) return kMidiOk;
    // A thread left from an open whose font did not load has ended, or is about to.
    finished = std::move(lib.thread);
  }
  if (finished.joinable()) finished.join();
  std::lock_guard lock(lib.mutex);
  if (lib.deviceOpen) return kMidiOk;
  const std::string font = SoundFontPath(lib);
  if (font.empty()) return kMidiNoDevice;
  lib.deviceOpen = true;
  lib.loading = true;
  lib.threadDone = std::make_shared<std::atomic<bool>>(false);
  lib.thread = std::thread(&SynthThread, &lib, lib.generation, font, lib.threadDone);
  return kMidiOk;
}

// Whether the synthesizer is there, once the sound font's load has ended; a wait for it ends at
// SIGINT or SIGTERM, which the caller's thread looks for next.
bool WaitForTheSynth(Library& lib, std::unique_lock<std::mutex>& lock) {
  while (lib.loading && !Win32Platform_TerminationRequested()) lib.loaded.wait_for(lock, std::chrono::milliseconds(10));
  return lib.deviceOpen && lib.synth != nullptr;
}

int GGS4CloseDevice() {
  TheLibrary().Close();
  return kMidiOk;
}

// option bit 0: loop the song from its top when it ends; fadeIn is not used by the program.
int GGS4Play(int option, int listNumber, int start, int, int keyShift) {
  Library& lib = TheLibrary();
  std::unique_lock lock(lib.mutex);
  if (!WaitForTheSynth(lib, lock)) return kMidiNoDevice;
  const auto found = lib.list.find(listNumber);
  if (found == lib.list.end()) return kMidiNoListEntry;
  if (!EnsureSoundPlayer(lib)) return kMidiNoDevice;
  lib.DropPlayer();
  fluid_synth_system_reset(lib.synth);
  lib.player = new_fluid_player(lib.synth);
  if (lib.player == nullptr) return kMidiNoDevice;
  const ListEntry& entry = found->second;
  fluid_player_add_mem(lib.player, entry.image.data(), entry.image.size());
  fluid_player_set_playback_callback(lib.player, &PlayEvent, &lib);
  fluid_player_set_loop(lib.player, (option & 1) != 0 ? -1 : 1);
  fluid_player_set_tempo(lib.player, FLUID_PLAYER_TEMPO_INTERNAL, lib.tempo);
  int64_t tick = MidiMillisecondsToTick(entry.info, start);
  if (tick < 0 || tick >= entry.info.lastTick) tick = 0;
  if (tick > 0) fluid_player_seek(lib.player, static_cast<int>(tick));
  lib.keyShift = keyShift;
  lib.looping = (option & 1) != 0;
  lib.playingList = listNumber;
  lib.playingInfo = entry.info;
  lib.paused = false;
  fluid_player_play(lib.player);
  lib.wake.notify_all();
  return kMidiOk;
}

void GGS4Stop(int) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  lib.DropPlayer();
  lib.paused = false;
}

void GGS4Pause() {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  if (lib.player != nullptr) lib.paused = true;
}

void GGS4Restart() {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  lib.paused = false;
  lib.wake.notify_all();
}

void GGS4SetMasterTempo(float factor) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  lib.tempo = std::isfinite(factor) ? std::clamp(static_cast<double>(factor), 0.01, 100.0) : 1.0;
  if (lib.player != nullptr) fluid_player_set_tempo(lib.player, FLUID_PLAYER_TEMPO_INTERNAL, lib.tempo);
}

void GGS4SetMasterVolume(int level) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  lib.targetGain = level <= -127 ? 0.0 : std::pow(10.0, std::min(level, 0) / 20.0);
}

void GGS4GetPlayerStatus(void* record, int size) {
  if (record == nullptr || size < static_cast<int>(sizeof(MidiPlayerStatus))) return;
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  MidiPlayerStatus status{};
  if (lib.player != nullptr) {
    const bool playing = fluid_player_get_status(lib.player) == FLUID_PLAYER_PLAYING;
    status.state = lib.paused ? 2 : playing ? 1 : 0;
    status.listNumber = lib.playingList;
    status.tick = std::max(0, fluid_player_get_current_tick(lib.player));
    status.position = static_cast<int32_t>(MidiTickToMilliseconds(lib.playingInfo, status.tick));
    status.keyShift = lib.keyShift;
  }
  std::memcpy(record, &status, sizeof status);
}

// An entry of a list number that is there already is replaced.
int GGS4AddListFromMemory(const void* image, int size, int, int listNumber) {
  if (image == nullptr || size <= 0) return kMidiBadArgument;
  ListEntry entry;
  const auto* bytes = static_cast<const uint8_t*>(image);
  if (!ReadMidiFileInfo(bytes, static_cast<size_t>(size), entry.info)) return kMidiNotMidiData;
  entry.image.assign(bytes, bytes + size);
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  lib.list[listNumber] = std::move(entry);
  return kMidiOk;
}

// The player keeps its own copy, so a song that plays goes on when its entry is dropped.
void GGS4DeleteListItem(int listNumber) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  lib.list.erase(listNumber);
}

void GGS4ClearList() {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  lib.list.clear();
}

int GGS4GetSmfInformation(void* record, int size, int listNumber) {
  if (record == nullptr || size < static_cast<int>(sizeof(MidiFileInformation))) return kMidiBadArgument;
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  MidiFileInformation information{};
  const auto found = lib.list.find(listNumber);
  const int result = found != lib.list.end() ? kMidiOk : kMidiNoListEntry;
  if (found != lib.list.end()) {
    const MidiFileInfo& info = found->second.info;
    information.format = info.format;
    information.length = static_cast<int32_t>(std::min<int64_t>(MidiTickToMilliseconds(info, info.lastTick), INT32_MAX));
    information.trackCount = info.trackCount;
    information.division = info.division;
    information.totalTicks = static_cast<int32_t>(std::min<int64_t>(info.lastTick, INT32_MAX));
    information.tempoCount = static_cast<int32_t>(info.tempos.size());
  }
  std::memcpy(record, &information, sizeof information);
  return result;
}

struct Export {
  const char* name;
  void* function;
};

#define MIDI_EXPORT(f) Export{#f, reinterpret_cast<void*>(&f)}
const Export kExports[] = {
    MIDI_EXPORT(GGS4OpenDevice),        MIDI_EXPORT(GGS4CloseDevice),      MIDI_EXPORT(GGS4Play),
    MIDI_EXPORT(GGS4Stop),              MIDI_EXPORT(GGS4Pause),            MIDI_EXPORT(GGS4Restart),
    MIDI_EXPORT(GGS4SetMasterTempo),    MIDI_EXPORT(GGS4SetMasterVolume),  MIDI_EXPORT(GGS4GetPlayerStatus),
    MIDI_EXPORT(GGS4AddListFromMemory), MIDI_EXPORT(GGS4DeleteListItem),   MIDI_EXPORT(GGS4ClearList),
    MIDI_EXPORT(GGS4GetSmfInformation),
};
#undef MIDI_EXPORT

}  // namespace

const MidiLibraryModule* MidiLibrary_Load(const std::string& name) {
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower != "guruguru" "smf4.dll") return nullptr;
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  return SoundFontPath(lib).empty() ? nullptr : &g_module;
}

std::string MidiLibrary_SoundFontWanted() {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  return lib.soundFontPath.empty() ? std::string("/usr/share/sounds/sf2/FluidR3_GM.sf2") : lib.soundFontPath;
}

void* MidiLibrary_FindExport(const MidiLibraryModule* module, const char* name) {
  if (module != &g_module || name == nullptr) return nullptr;
  for (const Export& e : kExports) {
    if (std::strcmp(e.name, name) == 0) return e.function;
  }
  return nullptr;
}

void MidiLibrary_SetSoundFontPath(const std::string& path) {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  lib.soundFontPath = path;
}

bool MidiLibrary_IsRendering() {
  Library& lib = TheLibrary();
  std::lock_guard lock(lib.mutex);
  return Busy(lib);
}
