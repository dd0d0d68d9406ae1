// Stand-ins for the library areas the window and start-up call before those areas land (see
// stubs_startup.h).
#include "library/core/stubs_startup.h"

namespace ZeRad {

int Movie_Initialize() { return 0; }
int Movie_Terminate() { return 0; }
int Movie_ResumeAll() { return 0; }
int Movie_PauseAll() { return 0; }
int UpdateMovieFrame(int, int) { return -1; }

int Model_Initialize() { return 0; }
int Model_Terminate() { return 0; }
int Live2D_Initialize() { return -1; }
int Live2D_Terminate() { return 0; }

int CharCode_MarkStarted() { return 0; }

}  // namespace ZeRad
