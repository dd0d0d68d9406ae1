// Named moments of the start at which a test may act on the display or the process. With
// the environment variable PLAVO_STOP_AT listing moments (comma-separated), the process stops
// itself with SIGSTOP the first time it reaches each one, so that a test waiting for the stop
// (waitpid with WUNTRACED) can, for one, destroy the window at exactly that moment, or start the
// same game again, and then lets it go on with SIGCONT. Unset, nothing happens. The moments:
//   "double-start-checked"  the window start found no other start of its game running, and has
//                 not yet registered its window class;
//   "window"      the main window was made, not yet shown;
//   "device-set-up" a hardware start (Direct3D 11 or 9) is about to make its device, which loads
//                 the graphics driver (seconds on a slow machine);
//   "device"      a hardware device was made (Direct3D 11 or 9);
//   "swap-chain"  the Direct3D 11 swap chain for the main window was made;
//   "colour-table" a hardware start (Direct3D 11 or 9) is about to fill its table of brightest
//                 colours (a slow step of the library's start, done on the processor);
//   "colour-table-filled" that table is filled: the step went to its end;
//   "font-cache"  a font's texture cache is about to be cleared, row by row on the processor
//                 (the default font's in the library's start, as large as the screen);
//   "font-cache-cleared" that cache is cleared: the step went to its end;
//   "presented"   the start-up's first frame was presented;
//   "first-frames" all six first frames of the start-up were presented;
//   "title"       the player's first title block begins (the game's state is made anew there);
//   "play"        that title block has ended: the first frame of play is next.
#pragma once

namespace ZeRad {

void StopAtTestMoment(const char* moment);

}  // namespace ZeRad
