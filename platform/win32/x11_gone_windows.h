// Windows that another program destroyed on the X display (a window manager that crashed, a
// tool that destroys windows). Xlib's own error handler ends the process on any error, so such a
// window would end the game at its next draw without a word written. The watch keeps the errors
// of gone windows from ending anything, and notes a window as gone by its destroy notice and by
// those errors; the message pump turns a gone window into a close of that window.
// Kept apart from the other stand-in files: the X headers' names (Window, None, Bool...) clash
// with theirs.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

struct SDL_SysWMmsg;

namespace user32_detail {

// Starts the watch when SDL's video runs on X11; nothing on other drivers. Call once, after
// SDL's video started.
void StartX11GoneWindowWatch();

// Notes the window of a destroy notice among SDL's window-system events.
void NoteX11Event(const SDL_SysWMmsg* message);

// The X window behind an SDL window; 0 when it has none (not on X11).
unsigned long X11WindowOf(SDL_Window* window);

// Whether the X window behind an SDL window is still there; true off X11 and when the server
// cannot be asked. A window found gone is noted as the watch notes one, so the pump posts its
// close. SDL's show and hide of a window wait for the server's notice that it was mapped or
// unmapped, which a gone window never sends: ask before either.
bool X11WindowStillThere(SDL_Window* window);

// Call just before SDL_DestroyWindow. SDL hides a window it counts as shown before it destroys
// it, and waits for the server's unmap notice; a window another program destroyed before it was
// ever mapped gets none, and that wait never ended. An unmap notice of our own, put back into
// the connection's queue, ends the wait at once; one left over (no wait) is for a window SDL no
// longer knows, and SDL drops it.
void ReleaseSdlUnmapWait(SDL_Window* window);

// Whether the X window `window`, which the caller has just destroyed, was gone before: another
// program destroyed it first, so that the destroy, or a request before it, failed. `alive` is any
// SDL window still open (its connection is the one to wait on). Call on the video thread, before
// SDL reads its events again.
bool X11WindowWasGone(SDL_Window* alive, unsigned long window);

// Held around an SDL call on a window that may wait for the window's map or unmap notice (a show,
// a hide, a restore, a creation shown at once). A window another program destroys after the call
// asked the server about it, but before the server carried out the map or unmap, sends no notice,
// and SDL would wait for ever, deaf to SIGTERM as well. While held, a watch asks the server every
// 20 ms whether the window is still there and whether a termination signal came; when either
// holds, it sends the notices SDL waits for, and the call returns: the window's close, or the
// signal's, follows at the next pump. Nothing off X11. Call on the video thread.
class X11NoticeWaitRelease {
 public:
  explicit X11NoticeWaitRelease(SDL_Window* window);
  ~X11NoticeWaitRelease();
  X11NoticeWaitRelease(const X11NoticeWaitRelease&) = delete;
  X11NoticeWaitRelease& operator=(const X11NoticeWaitRelease&) = delete;

 private:
  struct Watch;
  Watch* watch_ = nullptr;
};

// The X windows found gone since the previous call.
std::vector<unsigned long> TakeGoneX11Windows();

}  // namespace user32_detail

namespace ZeRad {

// The kinds of X error let pass as a gone window's, as lines for the library's log: each kind
// once in the process's life, the first time it comes, and never again after this call.
std::vector<std::string> Win32X11_TakeLetPassErrorNotes();

}  // namespace ZeRad
