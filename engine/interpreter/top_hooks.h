// What the commands need of the floor above the interpreter: the save files, which read every
// state to write a save and replace it on a load, and the program's single exit. The engine's
// start-up call (RegisterEngineHooks) fills them. A part left unfilled does nothing: without
// save files there is nothing to write, read or load, and without the program's exit the quit
// command only ends the scene.
#pragma once

#include <cstdint>
#include <string>

struct SaveFileHooks {
  // Saves the live game to the slot's file (slot 0: the stem itself as the name).
  bool (*saveGame)(int32_t slot, const std::string& stem) =
      [](int32_t, const std::string&) { return false; };
  // Reads a file into its snapshot, or (apply) continues the game from it, or (replay)
  // restarts from the title with its replay.
  bool (*loadSaveFile)(int32_t slot, bool apply, bool replay, const std::string& stem) =
      [](int32_t, bool, bool, const std::string&) { return false; };
  // Single values of a save file, addressed by call ID as if the file were the running game.
  int32_t (*readSlotInt)(int32_t slot, int32_t callId, const std::string& stem) =
      [](int32_t, int32_t, const std::string&) { return int32_t{0}; };
  std::string (*readSlotString)(int32_t slot, int32_t callId, const std::string& stem) =
      [](int32_t, int32_t, const std::string&) { return std::string(); };
  void (*writeSlotInt)(int32_t slot, int32_t callId, int32_t value, const std::string& stem) =
      [](int32_t, int32_t, int32_t, const std::string&) {};
  void (*writeSlotString)(int32_t slot, int32_t callId, const std::string& value,
                          const std::string& stem) =
      [](int32_t, int32_t, const std::string&, const std::string&) {};
  // Writes every dirty save file back.
  bool (*flushSaveFiles)() = [] { return true; };
};
extern constinit SaveFileHooks g_SaveFileHooks;

// The program's exit: frees everything, writes "Game.ini" and ends the process.
using ProgramExitHook = void (*)();
extern constinit ProgramExitHook g_ProgramExit;
