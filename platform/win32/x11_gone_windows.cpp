#include "platform/win32/x11_gone_windows.h"
#include "platform/win32/user32_inject.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace user32_detail {

// With the signal handlers (user32_internal.h, whose Win32 names clash with the X headers').
bool TerminationRequested();

namespace {

XErrorHandler g_previousHandler = nullptr;
// The server's OpenGL extension: its request number and first error number, -1 without it. A
// swap or a switch of context into a gone window fails with that extension's own drawable
// errors, and a swap whose window went before the driver knew of it with BadMatch.
int g_glxOpcode = -1;
int g_glxErrorBase = -1;
constexpr int kGlxSwapBuffers = 11;
constexpr int kGlxBadDrawable = 2;
constexpr int kGlxBadCurrentWindow = 5;
constexpr int kGlxBadCurrentDrawable = 11;
constexpr int kGlxBadWindow = 12;
// A connection of the watch's own, on which the handler asks the server whether a window is
// still there: the handler may make no request on the connection that received the error.
xcb_connection_t* g_probe = nullptr;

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

// False only when the server says there is no such window.
bool WindowExists(unsigned long window) {
  if (g_probe == nullptr) return true;
  xcb_generic_error_t* error = nullptr;
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(g_probe, xcb_get_window_attributes(g_probe, static_cast<xcb_window_t>(window)), &error);
  const bool exists = reply != nullptr || error == nullptr || error->error_code != BadWindow;
  std::free(reply);
  std::free(error);
  return exists;
}

// The kinds of error taken as a gone window's, each noted for the log the first time it comes:
// an error that is let pass must still leave a trace. 0 not seen, 1 being written, 2 written and
// waiting for the log, 3 logged.
enum Kind { kBadWindow, kBadDrawable, kBadGC, kBadPixmap, kGlxDrawable, kGlxSwapMatch, kKindCount };
constexpr const char* kKindNames[kKindCount] = {"BadWindow", "BadDrawable", "BadGC", "BadPixmap",
                                                "GLX drawable error", "BadMatch of a GLX swap"};
std::array<std::atomic<int>, kKindCount> g_kindState{};
std::array<std::array<char, 160>, kKindCount> g_kindNote{};

void NoteKind(Kind kind, const XErrorEvent& error) {
  int unseen = 0;
  if (!g_kindState[kind].compare_exchange_strong(unseen, 1)) return;
  std::snprintf(g_kindNote[kind].data(), g_kindNote[kind].size(),
                "X error %s (error %d, request %d.%d) on 0x%lx, of a window that is gone: let pass, and so are the "
                "errors of this kind that follow\n",
                kKindNames[kind], error.error_code, error.request_code, error.minor_code, error.resourceid);
  g_kindState[kind].store(2);
}

// A request on a window or drawable that no longer exists fails with BadWindow or BadDrawable;
// the connection itself is sound, so nothing is lost by going on. A window of another program
// that went away (one SDL asked about) is harmless the same way. The drawing code's graphics
// contexts and pixmaps made for a gone window were never made, so freeing them fails with
// BadGC or BadPixmap afterwards: those follow from the same loss. A swap into a window that went
// is refused with BadMatch when the driver no longer holds a drawable for it: that one is let
// pass only when the window is gone indeed. Every other error keeps the handler that was there
// before.
int OnXError(Display* display, XErrorEvent* error) {
  if (g_glxErrorBase >= 0) {
    const int glx = error->error_code - g_glxErrorBase;
    if (glx == kGlxBadDrawable || glx == kGlxBadWindow || glx == kGlxBadCurrentDrawable ||
        glx == kGlxBadCurrentWindow) {
      NoteKind(kGlxDrawable, *error);
      NoteGone(error->resourceid);
      return 0;
    }
  }
  switch (error->error_code) {
    case BadWindow:
    case BadDrawable:
      NoteKind(error->error_code == BadWindow ? kBadWindow : kBadDrawable, *error);
      NoteGone(error->resourceid);
      return 0;
    case BadGC:
    case BadPixmap: NoteKind(error->error_code == BadGC ? kBadGC : kBadPixmap, *error); return 0;
    case BadMatch:
      if (g_glxOpcode >= 0 && error->request_code == g_glxOpcode && error->minor_code == kGlxSwapBuffers &&
          error->resourceid != 0 && (NotedGone(error->resourceid) || !WindowExists(error->resourceid))) {
        NoteKind(kGlxSwapMatch, *error);
        NoteGone(error->resourceid);
        return 0;
      }
      break;
    default: break;
  }
  return g_previousHandler != nullptr ? g_previousHandler(display, error) : 0;
}

}  // namespace

void StartX11GoneWindowWatch() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return;
  static bool started = false;
  if (started) return;
  started = true;
  // Request and error numbers of an extension are the server's, the same on every connection;
  // the handler may make no request of its own, so they are asked for here.
  if (Display* probe = XOpenDisplay(nullptr)) {
    int opcode = 0, event = 0, error = 0;
    if (XQueryExtension(probe, "GLX", &opcode, &event, &error)) {
      g_glxOpcode = opcode;
      g_glxErrorBase = error;
    }
    XCloseDisplay(probe);
  }
  g_probe = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(g_probe) != 0) {
    xcb_disconnect(g_probe);
    g_probe = nullptr;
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

bool X11WindowStillThere(SDL_Window* window) {
  const unsigned long x11 = X11WindowOf(window);
  if (x11 == 0 || WindowExists(x11)) return true;
  NoteGone(x11);
  return false;
}

void ReleaseSdlUnmapWait(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
  XEvent event{};
  event.xunmap.type = UnmapNotify;
  event.xunmap.display = info.info.x11.display;
  event.xunmap.event = event.xunmap.window = info.info.x11.window;
  XPutBackEvent(info.info.x11.display, &event);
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

namespace {

// The notices that end SDL's wait go to the root window, the one window no client can destroy
// (a window of our own made for them was destroyed as well by a program destroying every window
// on the screen, and the wait never ended). SDL's connection listens there for a change of
// visibility, which the root never has (nothing but its own children can lie over it): no real
// event comes of it, and no other client has a reason to listen for it there. Asked on the video
// thread, with SDL's connection locked; the root, 0 when the window has none (not on X11).
unsigned long ListenForNoticesOnRoot(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  ::Display* display = info.info.x11.display;
  const ::Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, root, &attributes) == 0) return 0;
  // Whatever SDL listens for there stays.
  if ((attributes.your_event_mask & VisibilityChangeMask) == 0) {
    XSelectInput(display, root, attributes.your_event_mask | VisibilityChangeMask);
    XFlush(display);
  }
  return root;
}

// Ends SDL's wait for a map or unmap notice of `window`: one of each, naming the window, sent to
// the root for the listeners of a change of visibility there. The notice's own window (the one
// SDL dispatches it to afterwards) is the root, which SDL does not know as a window of its own,
// so the one that was not waited for is dropped.
void SendNoticesFor(unsigned long root, unsigned long window) {
  if (g_probe == nullptr) return;
  xcb_map_notify_event_t map{};
  map.response_type = XCB_MAP_NOTIFY;
  map.event = static_cast<xcb_window_t>(root);
  map.window = static_cast<xcb_window_t>(window);
  xcb_unmap_notify_event_t unmap{};
  unmap.response_type = XCB_UNMAP_NOTIFY;
  unmap.event = static_cast<xcb_window_t>(root);
  unmap.window = static_cast<xcb_window_t>(window);
  char bytes[32];
  static_assert(sizeof map <= sizeof bytes && sizeof unmap <= sizeof bytes);
  std::memset(bytes, 0, sizeof bytes);
  std::memcpy(bytes, &map, sizeof map);
  xcb_send_event(g_probe, 0, static_cast<xcb_window_t>(root), XCB_EVENT_MASK_VISIBILITY_CHANGE, bytes);
  std::memset(bytes, 0, sizeof bytes);
  std::memcpy(bytes, &unmap, sizeof unmap);
  xcb_send_event(g_probe, 0, static_cast<xcb_window_t>(root), XCB_EVENT_MASK_VISIBILITY_CHANGE, bytes);
  xcb_flush(g_probe);
}

}  // namespace

struct X11NoticeWaitRelease::Watch {
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread thread;
};

X11NoticeWaitRelease::X11NoticeWaitRelease(SDL_Window* window) {
  const unsigned long x11 = X11WindowOf(window);
  if (x11 == 0 || g_probe == nullptr) return;
  const unsigned long root = ListenForNoticesOnRoot(window);
  if (root == 0) return;
  watch_ = new Watch;
  Watch* watch = watch_;
  watch->thread = std::thread([watch, root, x11] {
    Win32Platform_LeaveEndSignalsToMainThread();
    std::unique_lock lock(watch->mutex);
    while (!watch->wake.wait_for(lock, std::chrono::milliseconds(20), [watch] { return watch->done; })) {
      // Asked without the lock: the call may wait a while for the server.
      lock.unlock();
      const bool release = TerminationRequested() || !WindowExists(x11);
      if (release) SendNoticesFor(root, x11);
      lock.lock();
      if (release) break;
    }
  });
}

X11NoticeWaitRelease::~X11NoticeWaitRelease() {
  if (watch_ == nullptr) return;
  {
    std::lock_guard lock(watch_->mutex);
    watch_->done = true;
  }
  watch_->wake.notify_all();
  watch_->thread.join();
  delete watch_;
}

std::vector<unsigned long> TakeGoneX11Windows() {
  std::vector<unsigned long> gone;
  for (auto& slot : g_gone)
    if (const unsigned long window = slot.exchange(0); window != 0) gone.push_back(window);
  return gone;
}

}  // namespace user32_detail

namespace ZeRad {

std::vector<std::string> Win32X11_TakeLetPassErrorNotes() {
  std::vector<std::string> notes;
  for (int kind = 0; kind < user32_detail::kKindCount; ++kind) {
    int written = 2;
    if (user32_detail::g_kindState[kind].load() != 2) continue;
    notes.emplace_back(user32_detail::g_kindNote[kind].data());
    user32_detail::g_kindState[kind].compare_exchange_strong(written, 3);
  }
  return notes;
}

}  // namespace ZeRad
