// The language of the engine's messages: 0 Japanese, 1 English; any other value selects no
// language, so every lookup misses. Start-up, the reader of "Game.dat", a system-value write
// and the save-file reader set it; both message lookups read it on every call. It is atomic
// because the download worker looks messages up while the GUI thread may change it.
#pragma once

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> InterfaceLanguage;
