/*
 * Speaks Xlib directly on SDL's own connection, to paint, measure and hold the X window behind an
 * SDL window. Each function that takes a window first asks SDL for its window-system details and
 * gives up quietly, or with false or -1, when there is no X11 window. Requests are only queued by
 * Xlib, so a function that changes something flushes, or syncs where the caller relies on the
 * change being done. The hold is the exception: its grab travels ahead of whatever is sent next on
 * the same connection.
 */
#include "platform/win32/x11_resize_fill.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace user32_detail {

namespace {
std::atomic<uint64_t> g_holdsTaken{0};
}  // namespace

void X11FillBlackOnResize(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads this version to learn the structure's layout and refuses the query if it is not
  // filled in first.
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* display = info.info.x11.display;
  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
  // Forgotten contents: a size change clears the whole window to the background, where the
  // default would keep the old picture's corner.
  attributes.bit_gravity = ForgetGravity;
  XChangeWindowAttributes(display, info.info.x11.window, CWBackPixel | CWBitGravity, &attributes);
  XFlush(display);
}

int X11ShowStill(SDL_Window* window, const uint32_t* pixels, int width, int height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || pixels == nullptr || width <= 0 || height <= 0 ||
      SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return -1;
  ::Display* display = info.info.x11.display;
  const ::Window x11 = info.info.x11.window;
  XWindowAttributes attributes{};
  // IsViewable means the window and all its ancestors are mapped; a picture put into any other
  // window would not be kept.
  if (XGetWindowAttributes(display, x11, &attributes) == 0 || attributes.map_state != IsViewable) return -1;
  const Visual* visual = attributes.visual;
  // With exactly these masks a 0x00RRGGBB value is already the server's pixel, so no conversion is
  // needed below.
  if (attributes.depth != 24 || visual == nullptr || visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 ||
      visual->blue_mask != 0xFF)
    return -1;
  const int ww = attributes.width, wh = attributes.height;
  if (ww <= 0 || wh <= 0) return -1;
  // The largest size of the picture's aspect that fits.
  int64_t fitW = int64_t{wh} * width / height, fitH = wh;
  // A 1920x1080 picture in an 800x800 window first gets fitW 1422, too wide, so it becomes 800x450
  // with 175 black rows above.
  if (fitW > ww) {
    fitW = ww;
    fitH = int64_t{ww} * height / width;
  }
  const int64_t left = (ww - fitW) / 2, top = (wh - fitH) / 2;
  std::vector<uint32_t> rows(static_cast<size_t>(ww) * wh, 0);
  for (int64_t y = 0; y < fitH; ++y) {
    // Nearest source row: y stays below fitH, so the result stays below height. A side that rounds
    // down to 0 leaves its loop unentered, and nothing is divided by it.
    const uint32_t* from = pixels + static_cast<size_t>(y * height / fitH) * width;
    uint32_t* to = rows.data() + static_cast<size_t>(top + y) * ww + left;
    for (int64_t x = 0; x < fitW; ++x) to[x] = from[x * width / fitW] & 0xFFFFFF;
  }
  XImage* image = XCreateImage(display, attributes.visual, 24, ZPixmap, 0, reinterpret_cast<char*>(rows.data()),
                               static_cast<unsigned>(ww), static_cast<unsigned>(wh), 32, ww * 4);
  if (image == nullptr) return -1;
  // The pixels are ours, in this machine's byte order.
  image->byte_order = SDL_BYTEORDER == SDL_LIL_ENDIAN ? LSBFirst : MSBFirst;
  const GC gc = XCreateGC(display, x11, 0, nullptr);
  XPutImage(display, x11, gc, image, 0, 0, 0, 0, static_cast<unsigned>(ww), static_cast<unsigned>(wh));
  XFreeGC(display, gc);
  // XDestroyImage also frees the pixel data it finds, which here would free the vector's storage.
  image->data = nullptr;  // the vector's
  XDestroyImage(image);
  XSync(display, False);
  return 0;
}

bool X11WindowBoxNow(SDL_Window* window, int* x, int* y, int* width, int* height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return false;
  ::Display* display = info.info.x11.display;
  ::Window root = 0, child = 0;
  int relativeX = 0, relativeY = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  // XGetGeometry's place is relative to the parent, often the window manager's frame, so it is
  // dropped and the window's own corner is translated to root coordinates instead.
  if (XGetGeometry(display, info.info.x11.window, &root, &relativeX, &relativeY, &w, &h, &border, &depth) == 0 ||
      XTranslateCoordinates(display, info.info.x11.window, root, 0, 0, x, y, &child) == 0)
    return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

void X11StateOfTheManagers(SDL_Window* window, bool* maximized, bool* fullScreen) {
  *maximized = *fullScreen = false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  ::Display* display = info.info.x11.display;
  // True asks only for an existing atom: None comes back rather than a new name being made.
  const Atom state = XInternAtom(display, "_NET_WM_STATE", True);
  if (state == None) return;  // no client has spoken of window states on this display
  const Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", True);
  const Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", True);
  const Atom full = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, info.info.x11.window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                         &data) != Success)
    return;
  // A window without the property still gives Success, but with type None, so the type decides
  // whether there is a list to read.
  if (data != nullptr && type == XA_ATOM && format == 32) {
    const auto* atoms = reinterpret_cast<const unsigned long*>(data);  // 32-bit items come as longs
    // A name that was never interned is None and must not count as held. Maximised needs both
    // directions; a window maximised only vertically is not.
    const auto holds = [&](Atom atom) { return atom != None && std::find(atoms, atoms + count, atom) != atoms + count; };
    *maximized = holds(vertical) && holds(horizontal);
    *fullScreen = holds(full) && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0;
  }
  if (data != nullptr) XFree(data);
}

X11ServerHold::X11ServerHold(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  display_ = info.info.x11.display;
  XGrabServer(static_cast<::Display*>(display_));
  g_holdsTaken.fetch_add(1, std::memory_order_relaxed);
}

uint64_t X11ServerHoldsTaken() { return g_holdsTaken.load(std::memory_order_relaxed); }

// Clearing display_ makes a second call, such as the destructor's after an early release, do
// nothing. Without the flush the ungrab could wait in Xlib's buffer while other clients stay
// stopped.
void X11ServerHold::Release() {
  if (display_ == nullptr) return;
  XUngrabServer(static_cast<::Display*>(display_));
  XFlush(static_cast<::Display*>(display_));
  display_ = nullptr;
}

void X11CarriedOut(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  // False keeps the events received meanwhile in the queue, for SDL to read.
  XSync(info.info.x11.display, False);
}

}  // namespace user32_detail
