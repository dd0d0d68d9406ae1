// Stand-ins for the font layer (see stubs_font.h).
#include "library/core/stubs_font.h"

namespace ZeRad {

// Stand-in until the font layer lands.
int Font_RebuildAll() { return 0; }

}  // namespace ZeRad
