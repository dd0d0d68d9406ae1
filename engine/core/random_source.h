// The engine's single pseudo-random source, used for every random decision of a game: a
// minimal-standard multiplicative generator kept within 1..2,000,000,000 and reseeded from the
// tick count whenever it would give 0.
#pragma once

#include <cstdint>

// mode 0 advances and returns the next value; mode 2 sets the state to `value` and returns it;
// any other mode returns the state unchanged. A result of 0 reseeds from GetTickCount().
uint32_t NextRandom(int mode, uint32_t value);

// The source's state as it stands, neither stepped nor seeded (0 before the first draw).
uint32_t PeekRandomState();
