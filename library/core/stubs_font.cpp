// Stand-ins for the font layer (see stubs_font.h).
#include "library/core/stubs_font.h"

namespace ZeRad {

// Stand-in until the font layer lands.
int Font_RebuildAll() { return 0; }

// Stand-in until the font layer lands.
int Font_Handle_InitType() { return 0; }

// Stand-in until the font layer lands.
int Font_Terminate() { return 0; }

}  // namespace ZeRad
