// Stand-ins for the library areas the window and start-up call before those areas land (see
// stubs_startup.h).
#include "library/core/stubs_startup.h"

namespace ZeRad {

int Model_Initialize() { return 0; }
int Model_Terminate() { return 0; }
int Live2D_Initialize() { return -1; }
int Live2D_Terminate() { return 0; }

int CharCode_MarkStarted() { return 0; }

}  // namespace ZeRad
