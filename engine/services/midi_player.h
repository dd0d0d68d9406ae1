// The binding to the MIDI player library: the library is loaded once by its file name, its
// twelve entry points are found by name, and `MidiPlayer` forwards to them. An entry point the
// library lacks leaves its operation doing nothing (15 where there is a result).
#pragma once

#include <cstdint>
#include <string>

// The entry points the program keeps, as the library exports them.
struct MidiEntryPoints {
  int (*GGS4OpenDevice)(int device, void* window) = nullptr;
  int (*GGS4Play)(int option, int listNumber, int start, int fadeIn, int keyShift) = nullptr;
  void (*GGS4Stop)(int fadeOut) = nullptr;
  void (*GGS4Pause)() = nullptr;
  void (*GGS4Restart)() = nullptr;
  void (*GGS4SetMasterTempo)(float factor) = nullptr;
  void (*GGS4SetMasterVolume)(int level) = nullptr;
  void (*GGS4GetPlayerStatus)(void* record, int size) = nullptr;
  int (*GGS4AddListFromMemory)(const void* image, int size, int option, int listNumber) = nullptr;
  void (*GGS4DeleteListItem)(int listNumber) = nullptr;
  void (*GGS4ClearList)() = nullptr;
  int (*GGS4GetSmfInformation)(void* record, int size, int listNumber) = nullptr;
};

// The table the operations forward to (tests may fill it with their own functions).
extern MidiEntryPoints g_MidiEntryPoints;

// 0 when the library is loaded (also when it was before), 1 when it cannot be loaded.
int LoadMidiPlayerDll();
// Whether the library is loaded.
bool IsMidiPlayerDllLoaded();

class MidiPlayer {
 public:
  int MidiOpenDevice(int device);
  int MidiPlay(int listNumber, int start, int keyShift);
  void MidiStop();
  void MidiPause();
  void MidiRestart();
  void MidiSetMasterTempo(float factor);
  void MidiSetMasterVolume(int level);
  void MidiGetPlayerStatus(void* record);
  int MidiAddListFromMemory(const void* image, int size, int listNumber);
  void MidiDeleteListItem(int listNumber);
  void MidiClearList();
  int MidiGetSmfInformation(void* record, int listNumber);
};

MidiPlayer& GetMidiPlayer();

// The start-up message when the library cannot be loaded: the built-in library lacks only its
// General MIDI sound font, which the message names with the package that brings it.
std::string MidiPlayerMissingText();

// At exit: stops the library's render thread and closes its device, so that nothing of it
// runs while the game library ends.
void CloseMidiPlayerDll();

// ---- for tests ----
// Forgets the loaded library and empties the table (the library itself stays as it is).
void ResetMidiPlayerBindingForTests();
