// The pointer's place, asked of the X server itself. SDL keeps the pointer's place on the screen
// from the X input extension's raw motion and asks the server again only after such motion; a
// pointer moved by the server's test extension (remote desktops, automation) sends none on some
// servers, and SDL's answer stayed where the pointer was at the start. Kept apart from the other
// stand-in files: the X headers' names clash with theirs.
#pragma once

namespace user32_detail {

// The pointer on the root window of the X display SDL's video runs on; false when SDL's video
// does not run on X11 or the server cannot be asked (the caller then asks SDL). Any thread.
bool X11PointerPosition(int* x, int* y);

}  // namespace user32_detail
