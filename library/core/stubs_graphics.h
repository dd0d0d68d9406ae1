// Stand-in until the graphics front end lands: the one value of its draw state that the core
// reads. The graphics front end replaces this header and its source with its DRAWSETTINGS.
#pragma once

namespace ZeRad {

// Nonzero when packed 3x4 matrices are held in double precision (zero at load).
int DrawSettings_GetMatrixDoubleFlag();

}  // namespace ZeRad
