// Stand-ins for the font layer, which has not landed yet: the calls other areas make into it.
// The font layer replaces this file when it lands.
#pragma once

namespace ZeRad {

// Rebuilds every font handle after a device reset. Stand-in until the font layer lands: there
// are no font handles yet, so there is nothing to rebuild.
int Font_RebuildAll();

}  // namespace ZeRad
