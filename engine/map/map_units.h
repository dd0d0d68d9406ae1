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
