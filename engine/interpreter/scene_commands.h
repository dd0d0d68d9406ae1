// The commands that hand their work to the other subsystems: transfer, sound, picture, tone
// and transition (commands_scene.cpp); save and load, movement suspend and tiles
// (commands_save_tile.cpp); download, party, shake, scroll and effect (commands_party.cpp);
// file, restart, stop request and the extended commands (commands_file.cpp). What those files
// share, and the hooks tests replace.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/interpreter/command_runner.h"

// Every handler of these command families with its code and dispatch.
std::vector<std::pair<int32_t, CommandEntry>> SceneCommandEntries();

// Starts the screen transition from the captured screen with the loaded rule.
void StartScreenTransitionFromCapture();
// Captures the screen for a transition still to run (held while a transition or a window's input
// is under way: false), owned by the runner with serial number `owner` (0: by none).
bool CaptureScreenForTransition(uint64_t owner);

// One debug-log line per watched picture number from..to for the operation `name` (already
// localised), when the debug window is open.
void WritePictureWatchLines(int32_t from, int32_t to, const std::string& name, int32_t delay);

// The text with only its value codes expanded for the runner (the running map's id).
std::string ExpandValueCodes(const Game_CommandRunner& runner, const std::string& text);

// The `width` bits of a command's packed argument from bit `shift` up.
inline int32_t Bits(int32_t value, int shift, int width) {
  return static_cast<int32_t>((static_cast<uint32_t>(value) >> shift) & ((1u << width) - 1));
}

// Every internal slash block (0x01 0x02 0x01) becomes one backslash, then every doubled
// backslash one backslash.
std::string PlainBackslashes(std::string text);

// The chip number a variable gives, in the numbering of the tile commands: games whose data
// are older than version 230 or not UTF-8 number their tileset chips 16 higher.
int32_t ConvertVariableChipNumber(int32_t n, int direction);
// The autotile shape of a cell from its 3 x 3 neighbours (index 3 x row + column, 1 = the same
// autotile or outside the map): four corner digits.
int32_t AutotileShapeCode(const int flags[9]);
int32_t AutotileCornerCode(bool vertical, bool horizontal, bool diagonal);

// Starts this program again with the arguments it was started with, after the clean-up of the
// restart commands; never returns. Tests replace it.
extern void (*g_RelaunchProgram)();
// Opens a web address in the desktop's browser; false when it could not be started. Tests
// replace it.
extern bool (*g_OpenUrlInBrowser)(const std::string& url);
