#include "platform/win32/x11_gone_windows.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <cstring>

namespace user32_detail {
namespace {

XErrorHandler g_previousHandler = nullptr;
// The first error number of the server's OpenGL extension, -1 without it: a swap or a switch of
// context into a gone window fails with that extension's own drawable errors.
int g_glxErrorBase = -1;
constexpr int kGlxBadDrawable = 2;
constexpr int kGlxBadCurrentWindow = 5;
constexpr int kGlxBadCurrentDrawable = 11;
constexpr int kGlxBadWindow = 12;

// A few slots are enough: the pump takes them every frame, and a window's errors repeat at each
// draw until its close has gone through.
std::array<std::atomic<unsigned long>, 8> g_gone{};

// Lock-free: the error handler runs inside whichever Xlib call received the error, on any
// thread, with Xlib's lock held.
void NoteGone(unsigned long window) {
  if (window == 0) return;
  for (auto& slot : g_gone)
    if (slot.load() == window) return;
  for (auto& slot : g_gone) {
    unsigned long empty = 0;
    if (slot.compare_exchange_strong(empty, window)) return;
  }
  g_gone[0].store(window);
}

bool NotedGone(unsigned long window) {
  for (auto& slot : g_gone)
    if (slot.load() == window) return true;
  return false;
}

// A request on a window or drawable that no longer exists fails with BadWindow or BadDrawable;
// the connection itself is sound, so nothing is lost by going on. A window of another program
// that went away (one SDL asked about) is harmless the same way. The drawing code's graphics
// contexts and pixmaps made for a gone window were never made, so freeing them fails with
// BadGC or BadPixmap afterwards: those follow from the same loss. Every other error keeps the
// handler that was there before.
int OnXError(Display* display, XErrorEvent* error) {
  if (g_glxErrorBase >= 0) {
    const int glx = error->error_code - g_glxErrorBase;
    if (glx == kGlxBadDrawable || glx == kGlxBadWindow || glx == kGlxBadCurrentDrawable ||
        glx == kGlxBadCurrentWindow) {
      NoteGone(error->resourceid);
      return 0;
    }
  }
  switch (error->error_code) {
    case BadWindow:
    case BadDrawable: NoteGone(error->resourceid); return 0;
    case BadGC:
    case BadPixmap: return 0;
    default: return g_previousHandler != nullptr ? g_previousHandler(display, error) : 0;
  }
}

}  // namespace

void StartX11GoneWindowWatch() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  static bool started = false;
  if (started) return;
  started = true;
  // Error numbers of an extension are the server's, the same on every connection; the handler
  // may make no request of its own, so the number is asked for here, on a connection of its own.
  if (Display* probe = XOpenDisplay(nullptr)) {
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(probe, "GLX", &opcode, &event, &error)) g_glxErrorBase = error;
    XCloseDisplay(probe);
  }
  g_previousHandler = XSetErrorHandler(&OnXError);
  // The destroy notice comes to SDL (it watches its windows' structure) but not as an event of
  // its own: the window-system events carry it.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void NoteX11Event(const SDL_SysWMmsg* message) {
  if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return;
  const XEvent& event = message->msg.x11.event;
  if (event.type == DestroyNotify) NoteGone(event.xdestroywindow.window);
}

unsigned long X11WindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

bool X11WindowWasGone(SDL_Window* alive, unsigned long window) {
  if (window == 0) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (alive == nullptr || SDL_GetWindowWMInfo(alive, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  // Every error of the requests made so far comes in (the destroy's own among them); the
  // window's destroy notice waits in the event queue until SDL reads it.
  XSync(info.info.x11.display, False);
  return NotedGone(window);
}

std::vector<unsigned long> TakeGoneX11Windows() {
  std::vector<unsigned long> gone;
  for (auto& slot : g_gone)
    if (const unsigned long window = slot.exchange(0); window != 0) gone.push_back(window);
  return gone;
}

}  // namespace user32_detail
