// Stand-ins for the library areas the window and start-up call before those areas land (see
// stubs_startup.h).
#include "library/core/stubs_startup.h"

namespace ZeRad {

int CharCode_MarkStarted() { return 0; }

}  // namespace ZeRad
