// SoundControl: every sound the game plays. Music (BGM), background sound (BGS) and sound
// effects (SE) named by the System Database (types 1, 2 and 3) or given by file name become
// game-library sound handles, or for MIDI music entries of the MIDI player's list, cached for
// reuse and released again. Music and background sound switch with a cross-fade; sound
// effects wait in a queue with a delay and an id and are released when they end. Sounds given
// by file name take the ten spare entries at the end of their database type in turn.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr int kSoundBgm = 0;
inline constexpr int kSoundBgs = 1;
inline constexpr int kSoundSe = 2;

// The game library's calls that the sound control makes, in one table so that tests can log
// them; every entry starts as the library's own function.
struct SoundLibraryCalls {
  int (*SetSoundLoadDataType)(int type);
  int (*SetSoundLoadIgnoreLoopTags)(int flag);
  int (*LoadSoundHandleFromMemImage)(const void* image, int64_t size, int bufferCount, int shareHandle);
  int (*DuplicateSoundHandle)(int handle, int bufferCount);
  int (*PlaySoundHandle)(int handle, int playType, int restart);
  int (*StopSoundHandle)(int handle, int endLoop);
  int (*IsSoundHandlePlaying)(int handle);
  int (*SetSoundHandleVolume)(int volume, int handle);
  int (*GetSoundHandleFrequency)(int handle);
  int (*SetSoundHandleFrequency)(int hz, int handle);
  int (*SetSoundLoopPointTime)(int64_t ms, int handle);
  int (*SetSoundLoopPointSample)(int64_t sample, int handle);
  int (*SetSoundLoopEndSample)(int64_t sample, int handle);
  int (*SetSoundPlayPositionTime)(int64_t ms, int handle);
  int (*DeleteAllSoundHandles)();
  int (*ReleaseHandle)(int handle);
  int (*WaitMilliseconds)(int ms);
  // The whole file at path through the library's archive-aware file layer; false when it
  // cannot be opened.
  bool (*ReadWholeFile)(const std::string& path, std::vector<uint8_t>& bytes);
};
extern SoundLibraryCalls g_SoundLibrary;
// The library's own functions.
SoundLibraryCalls DefaultSoundLibraryCalls();

class SoundControl {
 public:
  SoundControl();
  SoundControl(const SoundControl&) = default;
  SoundControl& operator=(const SoundControl&) = default;

  void DestroySoundControl();
  SoundControl& CopyAssignSoundControl(const SoundControl& other);
  bool InitSoundControl();
  bool ResetSoundControl();

  // ---- loading and release ----
  bool LoadDatabaseSound(int kind, int index);
  void PreloadMidiFiles();
  void LoadSoundByFileName(int kind, int index, std::string name);
  void ReadOggLoopTags(int handle, const uint8_t* image, size_t size);
  void ReleaseSoundHandle(int kind, int handle);
  bool ReleaseDatabaseSound(int kind, int index);
  bool ReleaseUnusedSounds(bool all);

  // ---- playing ----
  void PlayDatabaseSound(int kind, int index, int fade, int start, int seId);
  void StopSeById(int seId);
  void UpdateSoundFades();
  int PlaySoundByFileName(int kind, int fade, int loopOrKey, int volume, int tempo, int start, std::string name);
  // Moves the volume of the music (kind 0) or background sound (kind 1) that plays on from its
  // present value to target over kVolumeChangeFrames frames of UpdateSoundFades; a fade that
  // runs at the time simply ends at the target.
  void StartVolumeChange(int kind, int target);
  static constexpr int kVolumeChangeFrames = 5;

  // The MIDI state of a BGM index: 0 not MIDI, 1 loaded into the MIDI list, -1 missing.
  int MidiState(int index) const;

  // ---- the record ----
  std::map<int, int> indexMaps[3];               // entry index -> sound handle
  std::map<int, int> baseFrequency;              // handle -> Hz at load
  std::map<int, int64_t> loopStart;              // handle -> loop start sample
  std::map<int, int64_t> loopEnd;                // handle -> loop end sample
  int previousBgm = 0, currentBgm = 0, previousBgs = 0, currentBgs = 0;
  int bgmFadeLeft = -1, bgsFadeLeft = -1, bgmFadeLength = -1, bgsFadeLength = -1;
  int currentBgmVolume = 100, currentBgsVolume = 100;
  int bgmTempo = 100, bgsTempo = 100;
  int previousBgmVolume = 0, previousBgsVolume = 0;
  int bgmFadeFrom = 0, bgsFadeFrom = 0;
  // The SE queue: handle (-1 a stop request), delay in frames (-1 started), SE id.
  std::vector<int> seQueueHandles, seQueueDelays, seQueueIds;
  std::vector<int> midiStates;
  bool currentBgmIsMidi = false, previousBgmWasMidi = false;
  int loadedSeCount = 0;
  bool midiPreloaded = false;
  int currentMidiList = 0;
  std::vector<int> reusedSeHandles;
  double volumeScale = 2.5;
  struct VolumeChange {
    int from = 0, target = 0, counter = 0;
    bool active = false;
  };
  VolumeChange volumeChanges[2];

 private:
  int FirstSpare(int kind) const;
  void SetMidiState(int index, int state);
  void EnqueueSe(int handle, int delay, int id);
  void ForgetSeHandle(int handle);
  // The loop start of a music or background sound: the database's loop time when it has one,
  // else the file's own loop mark, else the beginning.
  void SetLoopStart(int handle, int loopTime);
  void StepVolumeChange(int kind);
};

extern SoundControl g_SoundControl;
// The shared file-name maps: full path -> sound handle, one for BGM and BGS, one for SE.
extern std::map<std::string, int> g_BgmBgsFileNames;
extern std::map<std::string, int> g_SeFileNames;

void ReleaseSoundByName(std::string path);
bool ClearSeQueue();
int CountLoadedSounds();
void PlaySeByIndex(int, int n, int, int);
int MidiVolumeCurve(int level);

// The title restart's part: every sound stopped and released, a fresh record in place.
void ResetSoundForTitle();
