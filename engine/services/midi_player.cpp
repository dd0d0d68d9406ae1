// The MIDI player library binding (see midi_player.h).
#include "engine/services/midi_player.h"

#include "engine/core/message_format.h"

#include "engine/services/midi_library.h"

// The table that links the MidiPlayer methods to the library. LoadMidiPlayerDll fills it; until
// then its slots are null, and each method tests its own slot, so a call without a library does
// nothing or returns 15.
MidiEntryPoints g_MidiEntryPoints;

namespace {

// Stays set after CloseMidiPlayerDll, so the device can be opened again without another load.
const MidiLibraryModule* g_midiModule = nullptr;

// The cast hides a wrong signature from the compiler: the slot's type must match the entry point's
// own. An unknown name leaves null in the slot.
template <typename F>
void Resolve(F& slot, const char* name) {
  slot = reinterpret_cast<F>(MidiLibrary_FindExport(g_midiModule, name));
}

}  // namespace

int LoadMidiPlayerDll() {
  if (g_midiModule != nullptr) return 0;
  // The library is found by its file name; ours is built in, so nothing is ever read from the
  // program's or the game's folder for it.
  g_midiModule = MidiLibrary_Load("GuruGuruSMF4.dll");
  // The module stays null here, so a later call tries again.
  if (g_midiModule == nullptr) return 1;
  MidiEntryPoints& t = g_MidiEntryPoints;
  Resolve(t.GGS4OpenDevice, "GGS4OpenDevice");
  Resolve(t.GGS4Play, "GGS4Play");
  Resolve(t.GGS4Stop, "GGS4Stop");
  Resolve(t.GGS4Pause, "GGS4Pause");
  Resolve(t.GGS4Restart, "GGS4Restart");
  Resolve(t.GGS4SetMasterTempo, "GGS4SetMasterTempo");
  Resolve(t.GGS4SetMasterVolume, "GGS4SetMasterVolume");
  Resolve(t.GGS4GetPlayerStatus, "GGS4GetPlayerStatus");
  Resolve(t.GGS4AddListFromMemory, "GGS4AddListFromMemory");
  Resolve(t.GGS4DeleteListItem, "GGS4DeleteListItem");
  Resolve(t.GGS4ClearList, "GGS4ClearList");
  Resolve(t.GGS4GetSmfInformation, "GGS4GetSmfInformation");
  return 0;
}

bool IsMidiPlayerDllLoaded() { return g_midiModule != nullptr; }

// The close entry point is looked up on the spot and not kept in the table.
void CloseMidiPlayerDll() {
  if (g_midiModule == nullptr) return;
  int (*close)() = nullptr;
  Resolve(close, "GGS4CloseDevice");
  if (close != nullptr) close();
}

// Only the binding is forgotten; an open device stays open.
void ResetMidiPlayerBindingForTests() {
  g_midiModule = nullptr;
  g_MidiEntryPoints = MidiEntryPoints();
}

std::string MidiPlayerMissingText() {
  return LocalizeFormat(
      "General MIDI のサウンドフォント %s が見つかりませんでした（パッケージ fluid-soundfont-gm に入っています）。\r\n"
      "MIDI再生なしで起動します。",
      MidiLibrary_SoundFontWanted().c_str());
}

// The object is never deleted, so it can still be used while static objects are destroyed at exit.
MidiPlayer& GetMidiPlayer() {
  static MidiPlayer* player = new MidiPlayer();
  return *player;
}

// 15 lies outside the library's own results, 0 to 4, which tells a missing entry point from a
// refusal.
int MidiPlayer::MidiOpenDevice(int device) {
  return g_MidiEntryPoints.GGS4OpenDevice != nullptr ? g_MidiEntryPoints.GGS4OpenDevice(device, nullptr) : 15;
}

// Option 1 sets the loop bit, so a song started here repeats until stopped or replaced. The call
// may wait for the sound font to load.
int MidiPlayer::MidiPlay(int listNumber, int start, int keyShift) {
  return g_MidiEntryPoints.GGS4Play != nullptr ? g_MidiEntryPoints.GGS4Play(1, listNumber, start, 0, keyShift) : 15;
}

void MidiPlayer::MidiStop() {
  if (g_MidiEntryPoints.GGS4Stop != nullptr) g_MidiEntryPoints.GGS4Stop(0);
}

void MidiPlayer::MidiPause() {
  if (g_MidiEntryPoints.GGS4Pause != nullptr) g_MidiEntryPoints.GGS4Pause();
}

void MidiPlayer::MidiRestart() {
  if (g_MidiEntryPoints.GGS4Restart != nullptr) g_MidiEntryPoints.GGS4Restart();
}

void MidiPlayer::MidiSetMasterTempo(float factor) {
  if (g_MidiEntryPoints.GGS4SetMasterTempo != nullptr) g_MidiEntryPoints.GGS4SetMasterTempo(factor);
}

void MidiPlayer::MidiSetMasterVolume(int level) {
  if (g_MidiEntryPoints.GGS4SetMasterVolume != nullptr) g_MidiEntryPoints.GGS4SetMasterVolume(level);
}

void MidiPlayer::MidiGetPlayerStatus(void* record) {
  // 20 is the size of MidiPlayerStatus, which the caller's record must hold; without a library the
  // record is left untouched.
  if (g_MidiEntryPoints.GGS4GetPlayerStatus != nullptr) g_MidiEntryPoints.GGS4GetPlayerStatus(record, 20);
}

// The library copies the image, so the caller may free it after the call.
int MidiPlayer::MidiAddListFromMemory(const void* image, int size, int listNumber) {
  return g_MidiEntryPoints.GGS4AddListFromMemory != nullptr
             ? g_MidiEntryPoints.GGS4AddListFromMemory(image, size, 1, listNumber) : 15;
}

void MidiPlayer::MidiDeleteListItem(int listNumber) {
  if (g_MidiEntryPoints.GGS4DeleteListItem != nullptr) g_MidiEntryPoints.GGS4DeleteListItem(listNumber);
}

void MidiPlayer::MidiClearList() {
  if (g_MidiEntryPoints.GGS4ClearList != nullptr) g_MidiEntryPoints.GGS4ClearList();
}

// The record must hold the 36 bytes of MidiFileInformation; for an unknown list number it is
// filled with zeros.
int MidiPlayer::MidiGetSmfInformation(void* record, int listNumber) {
  return g_MidiEntryPoints.GGS4GetSmfInformation != nullptr
             ? g_MidiEntryPoints.GGS4GetSmfInformation(record, 36, listNumber) : 15;
}
