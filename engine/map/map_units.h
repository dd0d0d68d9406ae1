// Small helpers shared by the map's classes: cell wrapping, the game's setting bytes with a
// fallback for settings an old Game.dat lacks, and the system values the map reads.
#pragma once

#include <cstdint>

#include "engine/core/game_settings.h"
#include "engine/interpreter/command_runner.h"
#include "engine/interpreter/variable_store.h"
#include "engine/core/game_screen_state.h"

// c wrapped into 0 .. n - 1 (n > 0).
inline int32_t WrapCell(int32_t c, int32_t n) {
  const int32_t r = c % n;
  return r < 0 ? r + n : r;
}

// Cells and places may lie any number of laps away on a looping map: these move them back by
// whole laps in one step instead of one lap at a time.

// The laps that c lies outside 0 .. n - 1 (n > 0): positive beyond the end, negative before 0.
inline int64_t LapsOutside(int32_t c, int32_t n) { return (int64_t{c} - WrapCell(c, n)) / n; }

// v less `laps` laps of `span` units, wrapped as the game's 32-bit arithmetic wraps.
inline int32_t ShiftBackByLaps(int32_t v, int64_t laps, int32_t span) {
  const uint64_t distance = static_cast<uint64_t>(laps) * static_cast<uint64_t>(static_cast<int64_t>(span));
  return static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(distance));
}

// v raised by whole laps of n (n > 0) to the first value at or above `floor`; v itself when it
// is there already.
inline int32_t RaiseByLaps(int32_t v, int32_t floor, int32_t n) {
  if (v >= floor) return v;
  const int64_t laps = (int64_t{floor} - v + n - 1) / n;
  return static_cast<int32_t>(v + laps * n);
}

inline int SettingByteOr(int index, int fallback) {
  const auto& bytes = g_GameSettings.settingBytes;
  return index >= 0 && static_cast<size_t>(index) < bytes.size() ? bytes[static_cast<size_t>(index)] : fallback;
}

inline int SettingValueOr(int index, int fallback) {
  const auto& values = g_GameSettings.values;
  return index >= 0 && static_cast<size_t>(index) < values.size() ? values[static_cast<size_t>(index)] : fallback;
}

inline int32_t SystemValue(int index) { return g_VariableStore.GetSystemValue(index); }

// The main command runner runs no list: the player may act and events may start.
inline bool IsMainRunnerIdle() { return !g_MainRunner.IsCommandRunnerActive(); }
