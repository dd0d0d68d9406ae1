// Stand-ins for the font layer, which has not landed yet: the calls other areas make into it.
// The font layer replaces this file when it lands.
#pragma once

namespace ZeRad {

// Rebuilds every font handle after a device reset. Stand-in until the font layer lands: there
// are no font handles yet, so there is nothing to rebuild.
int Font_RebuildAll();

// Registers the Font handle type and the default-font settings; run by the graphics start-up.
// Stand-in until the font layer lands: there is no Font type to register yet.
int Font_Handle_InitType();

// Releases every font handle with its cache and unregisters the Font type; run first by the
// graphics shut-down. Stand-in until the font layer lands: there is nothing to release yet.
int Font_Terminate();

}  // namespace ZeRad
