// Stand-in until the graphics front end lands: packed matrices are single precision.
#include "library/core/stubs_graphics.h"

namespace ZeRad {

int DrawSettings_GetMatrixDoubleFlag() { return 0; }

}  // namespace ZeRad
