#include "platform/win32/x11_errors.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <cstring>

namespace user32_detail {
namespace {

XErrorHandler g_previousHandler = nullptr;
std::atomic<unsigned long> g_goneWindow{0};

// Runs inside whichever Xlib call received the error, with Xlib's lock held: it only records.
// A request on a window or drawable that no longer exists fails with BadWindow or BadDrawable;
// the connection itself is sound, so nothing is lost by going on. A window of another program
// that went away (one SDL asked about) is harmless the same way. The drawing code's graphics
// contexts and pixmaps made for a gone window were never made, so freeing them fails with
// BadGC or BadPixmap afterwards: those follow from the same loss.
int OnXError(Display* display, XErrorEvent* error) {
  switch (error->error_code) {
    case BadWindow:
    case BadDrawable: g_goneWindow.store(error->resourceid); return 0;
    case BadGC:
    case BadPixmap: return 0;
    default: return g_previousHandler != nullptr ? g_previousHandler(display, error) : 0;
  }
}

}  // namespace

void InstallX11ErrorHandler() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  static bool installed = false;
  if (installed) return;
  installed = true;
  g_previousHandler = XSetErrorHandler(&OnXError);
}

unsigned long X11WindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

unsigned long TakeGoneX11Window() { return g_goneWindow.exchange(0); }

}  // namespace user32_detail
