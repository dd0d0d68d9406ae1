// The platform side of the user32 stand-in: starting SDL video (or choosing headless), the
// display list, SDL events turned into window messages, SIGINT and SIGTERM as close requests,
// the cross-process class lock behind FindWindowW, the cursor, the keyboard state, system
// metrics, monitors and system parameters, and the injection calls for tests.
#include <SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "platform/audio/audio_device.h"
#include "platform/win32/imm32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/shell32.h"
#include "platform/win32/text_utf.h"
#include "platform/win32/user32_class_claim.h"
#include "platform/win32/user32_inject.h"
#include "platform/win32/user32_internal.h"
#include "platform/win32/user32_keys.h"
#include "platform/win32/user32_records.h"
#include "platform/win32/window_present.h"
#include "platform/win32/x11_display_probe.h"
#include "platform/win32/x11_gone_windows.h"
#include "platform/win32/x11_pointer.h"
#include "platform/win32/x11_resize_fill.h"

namespace user32_detail {
HDROP MakeDrop(const std::u16string& path);
}

using namespace user32_detail;

// Set by SIGINT or SIGTERM and never cleared: the program is to end, and whatever comes after
// the signal (a box of the start-up, a window made later, the box of a file the exit cannot
// write) must not wait for an answer that nobody will give.
std::atomic<int> g_Win32PlatformEndSignal{0};

namespace {

void OnTerminationSignal(int) { g_Win32PlatformEndSignal.store(1); }

// How long a maximise or restore the window manager marked waits for the place and size it
// gives the window (milliseconds): managers give them within a few frames.
constexpr std::uint64_t kStateUntoldWait = 500;

LPARAM PackPoint(int x, int y) {
  return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(x)) | (static_cast<DWORD>(static_cast<WORD>(y)) << 16));
}

// The window an SDL event is for: by its SDL window id, else the active window, else the first.
Window* TargetLocked(Uint32 windowId) {
  State& state = GetState();
  if (windowId != 0) {
    for (auto& [handle, window] : state.windows) {
      if (window.sdl != nullptr && SDL_GetWindowID(window.sdl) == windowId) return &window;
    }
  }
  if (state.active != nullptr) {
    if (Window* window = FindWindowLocked(state.active)) return window;
  }
  for (auto& [handle, window] : state.windows) {
    if (!IsChild(window)) return &window;
  }
  return nullptr;
}

// The visible child of a window under a point of its client area, else the window itself;
// the point becomes the found window's client coordinates.
Window& ChildAtLocked(Window& window, int* x, int* y) {
  for (auto& [handle, child] : GetState().windows) {
    if (child.parent != window.handle || (child.style & WS_VISIBLE) == 0) continue;
    const RECT& r = child.rect;
    if (*x >= r.left && *x < r.right && *y >= r.top && *y < r.bottom) {
      *x -= r.left;
      *y -= r.top;
      return ChildAtLocked(child, x, y);
    }
  }
  return window;
}

void Post(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG m{window.handle, message, wParam, lParam, NowMilliseconds(), GetState().cursor};
  PostLocked(window.threadId, m);
}

// Messages the window system sends rather than posts, gathered while the state's lock is held
// and sent once it is released (the window procedure calls back into user32).
thread_local std::vector<MSG>* t_sends = nullptr;

// True while a test's injected event is translated, to tell it from the display's own.
thread_local bool t_injecting = false;

void SendAfterUnlock(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (t_sends != nullptr) t_sends->push_back(MSG{window.handle, message, wParam, lParam, NowMilliseconds(), GetState().cursor});
}

WPARAM MouseKeyFlags() {
  const BYTE* keys = GetState().keys;
  WPARAM flags = 0;
  if (keys[VK_LBUTTON] & 0x80) flags |= 0x1;
  if (keys[VK_RBUTTON] & 0x80) flags |= 0x2;
  if (keys[VK_SHIFT] & 0x80) flags |= 0x4;
  if (keys[VK_CONTROL] & 0x80) flags |= 0x8;
  if (keys[VK_MBUTTON] & 0x80) flags |= 0x10;
  if (keys[VK_XBUTTON1] & 0x80) flags |= 0x20;
  if (keys[VK_XBUTTON2] & 0x80) flags |= 0x40;
  return flags;
}

void SetKey(int virtualKey, bool down) {
  BYTE& key = GetState().keys[virtualKey & 0xFF];
  key = static_cast<BYTE>(down ? (key | 0x80) : (key & ~0x80));
}

int GenericModifier(int virtualKey) {
  switch (virtualKey) {
    case VK_LSHIFT:
    case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU: return VK_MENU;
    default: return 0;
  }
}

// Activation messages are sent, as the window system does: a message loop never sees them, so
// its own look at WM_ACTIVATEAPP cannot run ahead of the window procedure's activation handling.
void Activate(Window& window, bool active, bool minimized) {
  State& state = GetState();
  if (active) {
    if (state.active == window.handle) return;
    const bool fromOutside = state.active == nullptr;
    state.active = window.handle;
    if (fromOutside) SendAfterUnlock(window, WM_ACTIVATEAPP, TRUE, 0);
    SendAfterUnlock(window, WM_ACTIVATE, WA_ACTIVE, 0);
  } else {
    if (state.active != window.handle) return;
    state.active = nullptr;
    SendAfterUnlock(window, WM_ACTIVATE, static_cast<WPARAM>(MAKELONG(WA_INACTIVE, minimized ? 1 : 0)), 0);
    SendAfterUnlock(window, WM_ACTIVATEAPP, FALSE, 0);
  }
}

void TranslateKey(const SDL_KeyboardEvent& key, bool down) {
  const Win32KeyCodes codes = Win32Keys_FromScancode(key.keysym.scancode);
  if (codes.virtualKey == 0) return;
  State& state = GetState();
  const bool wasDown = (state.keys[codes.virtualKey] & 0x80) != 0;
  const int generic = GenericModifier(codes.virtualKey);
  SetKey(codes.virtualKey, down);
  if (generic != 0) {
    const int other = generic == VK_SHIFT ? (codes.virtualKey == VK_LSHIFT ? VK_RSHIFT : VK_LSHIFT)
                      : generic == VK_CONTROL ? (codes.virtualKey == VK_LCONTROL ? VK_RCONTROL : VK_LCONTROL)
                                              : (codes.virtualKey == VK_LMENU ? VK_RMENU : VK_LMENU);
    SetKey(generic, down || (state.keys[other] & 0x80) != 0);
  }
  if (down && !wasDown && (codes.virtualKey == 0x14 || codes.virtualKey == 0x90 || codes.virtualKey == 0x91)) {
    state.keys[codes.virtualKey] ^= 0x01;
  }
  Window* window = TargetLocked(key.windowID);
  if (window == nullptr) return;
  const bool system = (state.keys[VK_MENU] & 0x80) != 0 || codes.virtualKey == VK_F10 || generic == VK_MENU;
  const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  LPARAM lParam = 1 | (static_cast<LPARAM>(codes.directInput & 0x7F) << 16);
  if ((codes.directInput & 0x80) != 0) lParam |= LPARAM{1} << 24;
  if (down ? wasDown : true) lParam |= LPARAM{1} << 30;
  if (!down) lParam |= LPARAM{1} << 31;
  Post(*window, message, static_cast<WPARAM>(generic != 0 ? generic : codes.virtualKey), lParam);
}

// The window an SDL window event is for. An SDL window this stand-in destroyed, replaced by a
// re-make or gone with its window, reports its focus loss as it goes, after its window's new SDL
// window has taken its place or the window has gone: that loss is no window's, or the active
// window would be deactivated by a window that no longer exists. Its other events are still its
// window's, if the window lives. Any other event goes where TargetLocked sends it.
Window* WindowEventTargetLocked(const SDL_WindowEvent& event) {
  State& state = GetState();
  const auto former = state.formerSdlWindows.find(event.windowID);
  if (event.windowID == 0 || former == state.formerSdlWindows.end()) return TargetLocked(event.windowID);
  if (event.event == SDL_WINDOWEVENT_FOCUS_LOST || former->second.window == nullptr) return nullptr;
  return FindWindowLocked(former->second.window);
}

// The window's client area after SDL's notice of a change of its place or size (a move, a size
// change, a maximise, a restore), in screen coordinates: where the X server has the window now
// (*fromServer true). SDL's notices may leave out a move: a window it made at a place and has
// not yet seen configured reports none to a window manager's maximise that puts it at the
// screen's corner, nor, after that, the way back to the place it was made at. Off X11, the
// notice's own place or size, the rest as the record has it.
RECT ClientAreaAfterNotice(const Window& window, const SDL_WindowEvent& event, const RECT& client, bool* fromServer) {
  int x = 0, y = 0, w = 0, h = 0;
  *fromServer = window.sdl != nullptr && X11WindowBoxNow(window.sdl, &x, &y, &w, &h);
  if (*fromServer) return RECT{x, y, x + w, y + h};
  RECT now = client;
  if (event.event == SDL_WINDOWEVENT_MOVED)
    now = RECT{event.data1, event.data2, event.data1 + (client.right - client.left),
               event.data2 + (client.bottom - client.top)};
  if (event.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
    now.right = now.left + event.data1;
    now.bottom = now.top + event.data2;
  }
  return now;
}

void TranslateWindowEvent(const SDL_WindowEvent& event) {
  State& state = GetState();
  Window* window = WindowEventTargetLocked(event);
  if (window == nullptr) return;
  const RECT inset = FrameInsets(window->frameStyle, window->frameExStyle);
  const RECT client = ClientRectOf(*window);
  switch (event.event) {
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
      // The server's notice of a change of the window's place or size, the program's own or the
      // window manager's (a maximise or full screen from its title bar; SDL tells a full screen
      // as a size change): the window is changing for a while. A window shown is placed by the
      // program's show, which marks it so, and moved by a notice of its own.
      ZeRad::Win32Present_Unsettle();
      break;
    default: break;
  }
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      if (state.focusTakenByInjection && !t_injecting) break;
      Activate(*window, true, false);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST: Activate(*window, false, window->minimized); break;
    case SDL_WINDOWEVENT_MINIMIZED:
      window->minimized = true;
      window->stateUntold = false;
      Post(*window, WM_SIZE, SIZE_MINIMIZED, 0);
      Activate(*window, false, true);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      const bool maximize = event.event == SDL_WINDOWEVENT_MAXIMIZED;
      const bool restore = event.event == SDL_WINDOWEVENT_RESTORED;
      const bool wasMinimized = window->minimized;
      // The window manager's own maximise or restore (the user's, with its frame or keys): the
      // window hears the system command first, as it would from the window manager. A maximise
      // or restore the program asked for has marked the record already.
      const bool managersChange =
          (maximize && !window->maximized) || (restore && window->maximized && !wasMinimized);
      if (managersChange) Post(*window, WM_SYSCOMMAND, maximize ? SC_MAXIMIZE : SC_RESTORE, 0);
      if (maximize || restore) {
        window->minimized = false;
        window->maximized = maximize;
        window->stateUntold = false;
      }
      X11StateOfTheManagers(window->sdl, &window->managersMaximized, &window->managersFullScreen);
      // The record follows the place and size the window has now, before the window hears of
      // them, as a window's record does when its frame maximises, restores or drags it.
      bool fromServer = false;
      const RECT now = ClientAreaAfterNotice(*window, event, client, &fromServer);
      const bool moved = now.left != client.left || now.top != client.top;
      const bool sized = now.right - now.left != client.right - client.left ||
                         now.bottom - now.top != client.bottom - client.top;
      if (moved || sized) {
        const int menu = window->menu != nullptr ? 20 : 0;
        window->rect = RECT{now.left - inset.left, now.top - inset.top - menu, now.right + inset.right,
                            now.bottom + inset.bottom};
      }
      // A window manager that marks the window maximised or restored before it gives the window
      // its place and size: the window hears of the change with them, as a window's record has
      // them when the window hears of its maximise or restore (the maximised ones are kept).
      if (managersChange && fromServer && !moved && !sized) {
        window->stateUntold = true;
        window->stateUntoldSince = SDL_GetTicks64();
        break;
      }
      const bool told = window->stateUntold && (moved || sized);
      if (told) window->stateUntold = false;
      const LPARAM size = PackPoint(now.right - now.left, now.bottom - now.top);
      if (maximize || restore || told)
        Post(*window, WM_SIZE, window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED, size);
      if (moved) Post(*window, WM_MOVE, 0, PackPoint(now.left, now.top));
      // A size the window manager gave a window of no new state (a drag of its frame, a full
      // screen of its own) is the user's sizing: the window may still shape it.
      if (sized && !maximize && !restore && !told) Post(*window, kMessageExternalSize, 0, size);
      if (restore && wasMinimized && window->sdl == nullptr) Activate(*window, true, false);
      break;
    }
    case SDL_WINDOWEVENT_EXPOSED:
      window->needsPaint = true;
      state.wake.notify_all();
      break;
    case SDL_WINDOWEVENT_CLOSE: Post(*window, WM_CLOSE, 0, 0); break;
    default: break;
  }
}

void TranslateMouseButton(const SDL_MouseButtonEvent& event, bool down) {
  State& state = GetState();
  Window* window = TargetLocked(event.windowID);
  int virtualKey = 0;
  UINT message = 0;
  WPARAM extra = 0;
  switch (event.button) {
    case SDL_BUTTON_LEFT: virtualKey = VK_LBUTTON; message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: virtualKey = VK_RBUTTON; message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: virtualKey = VK_MBUTTON; message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case SDL_BUTTON_X1: virtualKey = VK_XBUTTON1; message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; extra = 1; break;
    case SDL_BUTTON_X2: virtualKey = VK_XBUTTON2; message = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; extra = 2; break;
    default: return;
  }
  SetKey(virtualKey, down);
  if (window == nullptr) return;
  const RECT client = ClientRectOf(*window);
  state.cursor = POINT{client.left + event.x, client.top + event.y};
  // A click on a child (a toolbar) is the child's, not its parent's.
  int x = event.x, y = event.y;
  Window& target = ChildAtLocked(*window, &x, &y);
  Post(target, message, MouseKeyFlags() | (extra << 16), PackPoint(x, y));
}

// SDL's drivers that draw into memory only: no window of theirs can be seen or take a key.
bool DrawsNowhere(const char* driver) {
  return driver != nullptr && (strcasecmp(driver, "dummy") == 0 || strcasecmp(driver, "offscreen") == 0);
}

// Where X has no display, SDL goes on to the Wayland driver, whose client library looks for the
// compositor's socket in the user's runtime folder and, without that folder, says so on standard
// error. Without the folder (and without a socket path of its own in WAYLAND_DISPLAY) no
// compositor can be reached: SDL then tries its other drivers, in its own order, without it.
void LeaveOutUnreachableWayland() {
  if (SDL_GetHint(SDL_HINT_VIDEODRIVER) != nullptr) return;  // the environment's or a caller's choice
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* socket = std::getenv("WAYLAND_DISPLAY");
  if ((runtime != nullptr && runtime[0] != 0) || (socket != nullptr && socket[0] == '/')) return;
  std::string drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (name == nullptr || strcasecmp(name, "wayland") == 0) continue;
    if (!drivers.empty()) drivers += ',';
    drivers += name;
  }
  if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

// The drivers the user asked SDL for (SDL_VIDEODRIVER, a list parted by commas), lower case;
// empty when none was asked for.
std::vector<std::string> AskedDrivers() {
  std::vector<std::string> drivers;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  if (asked == nullptr) return drivers;
  std::string current;
  for (const char* c = asked;; ++c) {
    if (*c == ',' || *c == 0) {
      if (!current.empty()) drivers.push_back(current);
      current.clear();
      if (*c == 0) break;
    } else if (*c != ' ') {
      current += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
  }
  return drivers;
}

bool DriverAllowed(const char* driver) {
  const std::vector<std::string> asked = AskedDrivers();
  return asked.empty() || std::find(asked.begin(), asked.end(), driver) != asked.end();
}

// How long a display's server has to answer the connection: 10 s, or the milliseconds of
// PLAVO_DISPLAY_ANSWER_MS (for tests).
int DisplayAnswerMilliseconds() {
  const char* setting = std::getenv("PLAVO_DISPLAY_ANSWER_MS");
  const long value = setting != nullptr ? std::strtol(setting, nullptr, 10) : 0;
  return value > 0 && value <= 3600000 ? static_cast<int>(value) : 10000;
}

// The display the video connection reached, the same however the environment names it: the X
// server at the other end of the connection, or the Wayland compositor's socket.
std::string DisplayReached(const X11DisplayAnswer& x11) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return "";
  if (strcasecmp(driver, "x11") == 0) {
    if (!x11.reached.empty()) return "x11 " + x11.reached;
    const char* display = std::getenv("DISPLAY");
    return std::string("x11 ") + (display != nullptr ? display : "");
  }
  if (strcasecmp(driver, "wayland") == 0) {
    const char* socket = std::getenv("WAYLAND_DISPLAY");
    std::string path = socket != nullptr && socket[0] != 0 ? socket : "wayland-0";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (path[0] != '/') path = std::string(runtime != nullptr ? runtime : "") + "/" + path;
    return "wayland " + path;
  }
  return "";
}

// What a start that asked for a window and got none had asked for, as NAME and value (an empty
// value for a variable left unset): the drivers asked for by name with the display variable each
// reads, else the display variables that are set.
std::vector<std::pair<std::string, std::string>> NamedDisplays() {
  std::vector<std::pair<std::string, std::string>> named;
  auto add = [&named](const char* name, bool evenUnset) {
    const char* value = std::getenv(name);
    const bool set = value != nullptr && value[0] != 0;
    if (set || evenUnset) named.emplace_back(name, set ? value : "");
  };
  const std::vector<std::string> asked = AskedDrivers();
  if (asked.empty()) {
    add("DISPLAY", false);
    add("WAYLAND_DISPLAY", false);
    return named;
  }
  add("SDL_VIDEODRIVER", true);
  if (DriverAllowed("x11")) add("DISPLAY", true);
  if (DriverAllowed("wayland")) add("WAYLAND_DISPLAY", true);
  return named;
}

}  // namespace

namespace user32_detail {

bool EnsureVideo() {
  State& state = GetState();
  {
    std::lock_guard lock(state.mutex);
    if (state.video != 0) return state.video > 0;
  }
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  // Software presents go to the display's own window framebuffer: a texture framebuffer would
  // make SDL re-make the window as an OpenGL one behind the stand-in, which drops the shape of
  // a layered window.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  int video = -1;
  LeaveOutUnreachableWayland();
  const bool headlessAsked = DrawsNowhere(std::getenv("SDL_VIDEODRIVER"));
  // SDL tries X first where it may: its connection would wait for good for a server that
  // accepted and never answers, so the server is asked first, for a bounded time.
  X11DisplayAnswer x11;
  const char* x11Display = std::getenv("DISPLAY");
  if (!headlessAsked && x11Display != nullptr && x11Display[0] != 0 && DriverAllowed("x11"))
    x11 = AskX11Display(x11Display, DisplayAnswerMilliseconds(), &TerminationRequested);
  const UnansweredDisplay unanswered = x11.kind == X11DisplayAnswer::Kind::kSilent ? UnansweredDisplay::kSilent
                                       : x11.kind == X11DisplayAnswer::Kind::kUnconnected ? UnansweredDisplay::kNotConnected
                                                                                          : UnansweredDisplay::kNone;
  const bool silent = unanswered != UnansweredDisplay::kNone;
  std::string reached;
  bool videoStarted = false;
  if (!headlessAsked && !silent) {
    const EndSignalsHeld held;
    videoStarted = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  if (videoStarted) {
    // Where there is no display at all SDL falls back on its own to a driver that draws into
    // memory. Nobody can see such a window nor press a key in it, so a run there is headless,
    // exactly as when that driver is asked for by name: boxes must not wait for a key.
    if (DrawsNowhere(SDL_GetCurrentVideoDriver())) {
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    } else {
      video = 1;
      reached = DisplayReached(x11);
      StartX11GoneWindowWatch();
    }
  }
  // A display that is named and did not open is not a run without a display: the user who
  // named it (or left it named, as a closed session does) expects a window.
  std::vector<std::pair<std::string, std::string>> unopened;
  if (silent) {
    unopened.emplace_back("DISPLAY", x11Display);
  } else if (video < 0 && !headlessAsked) {
    unopened = NamedDisplays();
  }
  {
    std::lock_guard lock(state.mutex);
    state.video = video;
    state.unopenedDisplays = std::move(unopened);
    state.displayUnanswered = unanswered;
    state.displayReached = std::move(reached);
    if (video > 0) state.videoThread = std::this_thread::get_id();
  }
  // Only now: while the connection to the display waits, the signals keep their own action and
  // end the process at once, as nothing of the program can have been changed yet.
  InstallSignalHandlers();
  return video > 0;
}

bool IsHeadless() { return !EnsureVideo(); }

std::vector<Display> GetDisplays() {
  std::vector<Display> displays;
  if (GetState().video > 0) {
    const int count = SDL_GetNumVideoDisplays();
    for (int i = 0; i < count; ++i) {
      SDL_Rect bounds{};
      SDL_Rect usable{};
      if (SDL_GetDisplayBounds(i, &bounds) != 0) continue;
      if (SDL_GetDisplayUsableBounds(i, &usable) != 0) usable = bounds;
      SDL_DisplayMode mode{};
      const int refresh = SDL_GetCurrentDisplayMode(i, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
      displays.push_back({RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h},
                          RECT{usable.x, usable.y, usable.x + usable.w, usable.y + usable.h}, refresh, 96, 96});
    }
  }
  if (displays.empty()) displays.push_back({RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1080}, 60, 96, 96});
  return displays;
}

void InstallSignalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  });
}

bool TerminationRequested() { return g_Win32PlatformEndSignal.load() != 0; }


void PumpPlatformEvents() {
  State& state = GetState();
  if (g_Win32PlatformEndSignal.load() != 0) {
    // Each window once, also one made after the signal.
    std::lock_guard lock(state.mutex);
    for (auto& [handle, window] : state.windows) {
      if (window.closedBySignal) continue;
      window.closedBySignal = true;
      Post(window, WM_CLOSE, 0, 0);
    }
  }
  if (state.video <= 0 || std::this_thread::get_id() != state.videoThread) return;
  std::uint64_t drain = 0;
  {
    std::lock_guard lock(state.mutex);
    drain = ++state.sdlDrains;
  }
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) TranslateSdlEvent(event);
  {
    // The windows destroyed before this drain began have had their last events read.
    std::lock_guard lock(state.mutex);
    std::erase_if(state.formerSdlWindows, [drain](const auto& former) { return former.second.destroyedAt < drain; });
    // A maximise or restore the window manager marked and then left the window's place and
    // size as they were: the window hears of it with those.
    const std::uint64_t ticks = SDL_GetTicks64();
    for (auto& [handle, window] : state.windows) {
      if (!window.stateUntold || ticks - window.stateUntoldSince < kStateUntoldWait) continue;
      window.stateUntold = false;
      const RECT client = ClientRectOf(window);
      Post(window, WM_SIZE, window.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED,
           PackPoint(client.right - client.left, client.bottom - client.top));
    }
  }
  // A window that another program destroyed closes as if its user had closed it: the program
  // ends, or goes on without that window, by its own close path.
  const std::vector<unsigned long> gone = TakeGoneX11Windows();
  if (gone.empty()) return;
  std::lock_guard lock(state.mutex);
  for (auto& [handle, window] : state.windows) {
    if (window.sdl == nullptr || window.sdlGone) continue;
    if (std::find(gone.begin(), gone.end(), X11WindowOf(window.sdl)) == gone.end()) continue;
    window.sdlGone = true;
    Post(window, WM_CLOSE, 0, 0);
  }
}

namespace {

// Units of the first `chars` characters of text (SDL counts the editing cursor in characters).
int UnitsOfChars(const std::u16string& text, int from, int chars) {
  int i = from;
  for (int c = 0; c < chars && i < static_cast<int>(text.size()); ++c)
    i += text[static_cast<size_t>(i)] >= 0xD800 && text[static_cast<size_t>(i)] <= 0xDBFF ? 2 : 1;
  return std::min<int>(i, static_cast<int>(text.size())) - from;
}

// The text being composed, as an input method shows it to a window: the open status and the
// start of a composition, each change of its text, cursor and converted part, and its end.
// Called with the state's lock held.
void TranslateTextEditing(Uint32 windowId, const char* utf8, int start, int length) {
  Window* window = TargetLocked(windowId);
  if (window == nullptr) return;
  const std::u16string text = Win32Text_Utf8ToUtf16(utf8);
  const bool was = Win32Imm_IsComposing();
  const int cursor = UnitsOfChars(text, 0, std::max(start, 0));
  if (!Win32Imm_SetComposition(text, cursor, cursor, UnitsOfChars(text, cursor, std::max(length, 0)))) return;
  if (text.empty()) {
    // The candidates go with the composition they were for.
    if (Win32Imm_HasCandidates() && Win32Imm_SetCandidates({}, 0)) Post(*window, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1);
    if (was) Post(*window, WM_IME_ENDCOMPOSITION, 0, 0);
    return;
  }
  if (!was) {
    HIMC context = ImmGetContext(window->handle);
    if (!ImmGetOpenStatus(context)) {
      ImmSetOpenStatus(context, TRUE);
      Post(*window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
    }
    Post(*window, WM_IME_STARTCOMPOSITION, 0, 0);
  }
  Post(*window, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR | GCS_COMPCLAUSE);
}

}  // namespace

namespace {

void TranslateSdlEventLocked(const SDL_Event& event) {
  State& state = GetState();
  switch (event.type) {
    case SDL_KEYDOWN: TranslateKey(event.key, true); break;
    case SDL_KEYUP: TranslateKey(event.key, false); break;
    case SDL_TEXTEDITING: TranslateTextEditing(event.edit.windowID, event.edit.text, event.edit.start, event.edit.length); break;
    case SDL_TEXTEDITING_EXT:
      TranslateTextEditing(event.editExt.windowID, event.editExt.text != nullptr ? event.editExt.text : "",
                           event.editExt.start, event.editExt.length);
      SDL_free(event.editExt.text);
      break;
    case SDL_TEXTINPUT: {
      Window* window = TargetLocked(event.text.windowID);
      if (window == nullptr) break;
      const bool alt = (state.keys[VK_MENU] & 0x80) != 0;
      // With the input method attached, the text is its result string and ends a composition;
      // else it arrives as characters.
      const bool composing = Win32Imm_IsComposing();
      if (!alt && Win32Imm_SetResult(Win32Text_Utf8ToUtf16(event.text.text))) {
        Post(*window, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
        if (composing) Post(*window, WM_IME_ENDCOMPOSITION, 0, 0);
        break;
      }
      for (char16_t unit : Win32Text_Utf8ToUtf16(event.text.text)) {
        Post(*window, alt ? WM_SYSCHAR : WM_CHAR, unit, 1);
      }
      break;
    }
    case SDL_MOUSEMOTION: {
      Window* window = TargetLocked(event.motion.windowID);
      if (window == nullptr) break;
      const RECT client = ClientRectOf(*window);
      state.cursor = POINT{client.left + event.motion.x, client.top + event.motion.y};
      Post(*window, WM_MOUSEMOVE, MouseKeyFlags(), PackPoint(event.motion.x, event.motion.y));
      break;
    }
    case SDL_MOUSEBUTTONDOWN: TranslateMouseButton(event.button, true); break;
    case SDL_MOUSEBUTTONUP: TranslateMouseButton(event.button, false); break;
    case SDL_MOUSEWHEEL: {
      Window* window = TargetLocked(event.wheel.windowID);
      if (window == nullptr) break;
      const int sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
      const LPARAM where = PackPoint(state.cursor.x, state.cursor.y);
      if (event.wheel.y != 0) {
        Post(*window, WM_MOUSEWHEEL, MouseKeyFlags() | (static_cast<WPARAM>(static_cast<WORD>(sign * event.wheel.y * 120)) << 16), where);
      }
      if (event.wheel.x != 0) {
        Post(*window, WM_MOUSEHWHEEL, MouseKeyFlags() | (static_cast<WPARAM>(static_cast<WORD>(sign * event.wheel.x * 120)) << 16), where);
      }
      break;
    }
    case SDL_WINDOWEVENT: TranslateWindowEvent(event.window); break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      Window* window = TargetLocked(event.tfinger.windowID);
      if (window != nullptr) TranslateTouchLocked(*window, event.tfinger);
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
      for (auto& [handle, window] : state.windows) Post(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
      break;
    case SDL_AUDIODEVICEREMOVED:
      // A playback device went away: the sound output moves to the new default device.
      if (event.adevice.iscapture == 0) ZeRad::AudioDevice_ReportDeviceChange();
      break;
    case SDL_DROPFILE: {
      Window* window = TargetLocked(event.drop.windowID);
      if (window != nullptr && window->acceptsDrops && event.drop.file != nullptr) {
        Post(*window, WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(Win32Text_Utf8ToUtf16(event.drop.file))), 0);
      }
      if (event.drop.file != nullptr) SDL_free(event.drop.file);
      break;
    }
    case SDL_SYSWMEVENT: NoteX11Event(event.syswm.msg); break;
    default: break;
  }
}

}  // namespace

void TranslateSdlEvent(const SDL_Event& event) {
  std::vector<MSG> sends;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    std::vector<MSG>* const outer = t_sends;
    t_sends = &sends;
    TranslateSdlEventLocked(event);
    t_sends = outer;
  }
  for (const MSG& message : sends) SendMessageW(message.hwnd, message.message, message.wParam, message.lParam);
}

// ---- the class lock ----

namespace {

std::string LockPath(const std::u16string& className) {
  // The display the connection reached, not the text that named it: ":59" and ":59.0" are one
  // display.
  std::string text;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    text = state.displayReached;
  }
  text += '\n';
  text += Win32Text_Utf16ToUtf8(ClassKey(className));
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp";
  char name[64];
  std::snprintf(name, sizeof name, "/plavo-window-%016llx.lock", static_cast<unsigned long long>(hash));
  return dir + name;
}

}  // namespace

void ClassLock_Acquire(const std::u16string& className) {
  if (IsHeadless()) return;
  const std::string path = LockPath(className);
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  if (state.classLockUsers[path]++ != 0) return;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    fd = -1;
  }
  state.classLocks[path] = fd;
}

bool ClassLock_TryAcquire(const std::u16string& className) {
  if (IsHeadless()) return true;
  const std::string path = LockPath(className);
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  auto held = state.classLocks.find(path);
  if (held == state.classLocks.end() || held->second < 0) {
    // Not ours yet (or a window of ours came when another process had it): one non-blocking
    // take is both the test and the taking.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const bool elsewhere = errno == EWOULDBLOCK;
      close(fd);
      if (elsewhere) return false;
      fd = -1;
    }
    state.classLocks[path] = fd;
  }
  ++state.classLockUsers[path];
  return true;
}

void ClassLock_Release(const std::u16string& className) {
  if (IsHeadless()) return;
  const std::string path = LockPath(className);
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  auto users = state.classLockUsers.find(path);
  if (users == state.classLockUsers.end() || --users->second > 0) return;
  state.classLockUsers.erase(users);
  auto it = state.classLocks.find(path);
  if (it == state.classLocks.end()) return;
  if (it->second >= 0) {
    flock(it->second, LOCK_UN);
    close(it->second);
  }
  state.classLocks.erase(it);
}

bool ClassLock_HeldElsewhere(const std::u16string& className) {
  if (IsHeadless()) return false;
  const std::string path = LockPath(className);
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    auto it = state.classLocks.find(path);
    if (it != state.classLocks.end() && it->second >= 0) return false;
  }
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (!held) flock(fd, LOCK_UN);
  close(fd);
  return held;
}

}  // namespace user32_detail

int ZeRad::Win32Folder_Claim(const char* folder, int* claim) {
  *claim = -1;
  if (folder == nullptr || folder[0] == 0) return 1;
  // The lock is on the folder itself, so every path that reaches it (links, "..", another
  // user's) meets the same one; the kernel drops it with the process, however that ends.
  const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool elsewhere = errno == EWOULDBLOCK;
    close(fd);
    return elsewhere ? 0 : 1;
  }
  *claim = fd;
  return 1;
}

void ZeRad::Win32Folder_ReleaseClaim(int claim) {
  if (claim < 0) return;
  flock(claim, LOCK_UN);
  close(claim);
}

int ZeRad::Win32WindowClass_Claim(LPCWSTR className) {
  return className != nullptr && ClassLock_TryAcquire(className) ? 1 : 0;
}

void ZeRad::Win32WindowClass_ReleaseClaim(LPCWSTR className) {
  if (className != nullptr) ClassLock_Release(className);
}

// ---- cursor, keyboard, metrics, monitors, parameters ----

int ShowCursor(BOOL show) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  state.cursorCount += show ? 1 : -1;
  if (state.video > 0 && std::this_thread::get_id() == state.videoThread) {
    SDL_ShowCursor(state.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
  }
  return state.cursorCount;
}

HCURSOR SetCursor(HCURSOR cursor) {
  static HCURSOR current = nullptr;
  HCURSOR previous = current;
  current = cursor;
  return previous;
}

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) return FALSE;
  State& state = GetState();
  if (state.video > 0) {
    int x = 0;
    int y = 0;
    if (!X11PointerPosition(&x, &y)) SDL_GetGlobalMouseState(&x, &y);
    *point = POINT{x, y};
    return TRUE;
  }
  std::lock_guard lock(state.mutex);
  *point = state.cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  State& state = GetState();
  {
    std::lock_guard lock(state.mutex);
    state.cursor = POINT{x, y};
  }
  if (state.video > 0 && std::this_thread::get_id() == state.videoThread) SDL_WarpMouseGlobal(x, y);
  return TRUE;
}

BOOL ClipCursor(const RECT*) { return TRUE; }

BOOL GetKeyboardState(BYTE* keys) {
  if (keys == nullptr) return FALSE;
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  std::memcpy(keys, state.keys, 256);
  return TRUE;
}

SHORT GetAsyncKeyState(int virtualKey) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return (state.keys[virtualKey & 0xFF] & 0x80) != 0 ? static_cast<SHORT>(0x8000) : 0;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

int GetSystemMetrics(int index) {
  EnsureVideo();
  const std::vector<Display> displays = GetDisplays();
  switch (index) {
    case SM_CXSCREEN: return displays.front().bounds.right - displays.front().bounds.left;
    case SM_CYSCREEN: return displays.front().bounds.bottom - displays.front().bounds.top;
    case SM_CXFULLSCREEN: return displays.front().work.right - displays.front().work.left;
    case SM_CYFULLSCREEN: return displays.front().work.bottom - displays.front().work.top - kCaptionHeight;
    case SM_CMONITORS: return static_cast<int>(displays.size());
    default: return 0;
  }
}

BOOL EnumDisplayMonitors(HDC dc, LPCRECT, MONITORENUMPROC callback, LPARAM data) {
  if (callback == nullptr) return FALSE;
  EnsureVideo();
  const std::vector<Display> displays = GetDisplays();
  for (std::size_t i = 0; i < displays.size(); ++i) {
    RECT bounds = displays[i].bounds;
    if (!callback(reinterpret_cast<HMONITOR>(i + 1), dc, &bounds, data)) break;
  }
  return TRUE;
}

BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info) {
  if (info == nullptr) return FALSE;
  EnsureVideo();
  const std::vector<Display> displays = GetDisplays();
  const std::size_t index = reinterpret_cast<std::uintptr_t>(monitor) - 1;
  if (index >= displays.size()) return FALSE;
  info->rcMonitor = displays[index].bounds;
  info->rcWork = displays[index].work;
  info->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
  if (info->cbSize >= sizeof(MONITORINFOEXW)) {
    auto* extended = reinterpret_cast<MONITORINFOEXW*>(info);
    const std::u16string name = u"\\\\.\\DISPLAY" + Win32Text_Utf8ToUtf16(std::to_string(index + 1));
    std::memset(extended->szDevice, 0, sizeof extended->szDevice);
    std::memcpy(extended->szDevice, name.data(), std::min<std::size_t>(name.size(), 31) * sizeof(char16_t));
  }
  return TRUE;
}

// Every change is temporary here (SDL gives the desktop its mode back when the window goes), so
// the full-screen flag changes nothing.
LONG ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
  EnsureVideo();
  State& state = GetState();
  // Video runs only on a driver with a screen (see EnsureVideo), so it has display modes.
  const bool video = state.video > 0 && std::this_thread::get_id() == state.videoThread;
  std::vector<SDL_Window*> all;
  std::vector<SDL_Window*> fullScreen;
  {
    std::lock_guard lock(state.mutex);
    for (auto& [handle, window] : state.windows) {
      if (window.sdl == nullptr) continue;
      all.push_back(window.sdl);
      if ((window.style & WS_CAPTION) != WS_CAPTION) fullScreen.push_back(window.sdl);
    }
  }
  if (mode == nullptr) {
    // Whatever style a window has by now, none keeps the changed mode.
    if (video) {
      for (SDL_Window* window : all) {
        if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == SDL_WINDOW_FULLSCREEN) {
          ZeRad::Win32Present_Unsettle();
          SDL_SetWindowFullscreen(window, 0);
        }
      }
    }
    return DISP_CHANGE_SUCCESSFUL;
  }
  const DWORD bits = (mode->dmFields & DM_BITSPERPEL) != 0 ? mode->dmBitsPerPel : 32;
  const int width = static_cast<int>((mode->dmFields & DM_PELSWIDTH) != 0 ? mode->dmPelsWidth : 0);
  const int height = static_cast<int>((mode->dmFields & DM_PELSHEIGHT) != 0 ? mode->dmPelsHeight : 0);
  const int refresh =
      static_cast<int>((mode->dmFields & DM_DISPLAYFREQUENCY) != 0 ? mode->dmDisplayFrequency : 0);
  if ((bits != 16 && bits != 32) || width <= 0 || height <= 0) return DISP_CHANGE_BADMODE;
  if (!video) {
    const RECT bounds = GetDisplays().front().bounds;
    return width <= bounds.right - bounds.left && height <= bounds.bottom - bounds.top ? DISP_CHANGE_SUCCESSFUL
                                                                                       : DISP_CHANGE_BADMODE;
  }
  SDL_DisplayMode wanted{};
  wanted.w = width;
  wanted.h = height;
  wanted.refresh_rate = refresh;
  SDL_DisplayMode closest{};
  if (SDL_GetClosestDisplayMode(0, &wanted, &closest) == nullptr || closest.w != width || closest.h != height ||
      (refresh != 0 && closest.refresh_rate != refresh)) {
    return DISP_CHANGE_BADMODE;
  }
  if (!fullScreen.empty()) ZeRad::Win32Present_Unsettle();
  for (SDL_Window* window : fullScreen) {
    if (SDL_SetWindowDisplayMode(window, &closest) != 0 || SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) {
      return DISP_CHANGE_FAILED;
    }
  }
  return DISP_CHANGE_SUCCESSFUL;
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT) {
  static DWORD foregroundLockTimeout = 200000;
  switch (action) {
    case SPI_SETSCREENSAVEACTIVE:
      if (GetState().video > 0 && std::this_thread::get_id() == GetState().videoThread) {
        if (uiParam != 0) SDL_EnableScreenSaver();
        else SDL_DisableScreenSaver();
      }
      return TRUE;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
      if (pvParam == nullptr) return FALSE;
      *static_cast<DWORD*>(pvParam) = foregroundLockTimeout;
      return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
      foregroundLockTimeout = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(pvParam));
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- injection ----

bool Win32Platform_IsHeadless() { return IsHeadless(); }

bool Win32Platform_TerminationRequested() { return TerminationRequested(); }

namespace {

sigset_t EndSignals() {
  sigset_t endSignals;
  sigemptyset(&endSignals);
  sigaddset(&endSignals, SIGINT);
  sigaddset(&endSignals, SIGTERM);
  return endSignals;
}

}  // namespace

void Win32Platform_LeaveEndSignalsToMainThread() {
  const sigset_t endSignals = EndSignals();
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
}

EndSignalsHeld::EndSignalsHeld() {
  const sigset_t endSignals = EndSignals();
  pthread_sigmask(SIG_BLOCK, &endSignals, &previous_);
}

EndSignalsHeld::~EndSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void Win32Platform_ForgetTerminationForTesting() { g_Win32PlatformEndSignal.store(0); }

std::vector<std::pair<std::string, std::string>> Win32Platform_UnopenedDisplays() {
  EnsureVideo();
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return state.unopenedDisplays;
}

std::string Win32Platform_DescribeDisplays(const std::vector<std::pair<std::string, std::string>>& displays) {
  std::string text;
  for (const auto& [name, value] : displays)
    text += (text.empty() ? "" : ", ") + name + (value.empty() ? " unset" : "=" + value);
  return text;
}

UnansweredDisplay Win32Platform_UnansweredDisplay() {
  EnsureVideo();
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return state.displayUnanswered;
}

void Win32Inject_Key(int directInputCode, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym.scancode = static_cast<SDL_Scancode>(Win32Keys_ScancodeFromDirectInput(directInputCode));
  TranslateSdlEvent(event);
}

void Win32Inject_Text(const std::string& utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, utf8.c_str(), sizeof event.text.text - 1);
  TranslateSdlEvent(event);
}

void Win32Inject_TextEditing(const std::string& utf8, int start, int length) {
  SDL_Event event{};
  event.type = SDL_TEXTEDITING;
  std::strncpy(event.edit.text, utf8.c_str(), sizeof event.edit.text - 1);
  event.edit.start = start;
  event.edit.length = length;
  TranslateSdlEvent(event);
}

void Win32Inject_Candidates(const std::vector<std::string>& utf8, int selection) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = TargetLocked(0);
  if (window == nullptr) return;
  std::vector<std::u16string> candidates;
  for (const std::string& c : utf8) candidates.push_back(Win32Text_Utf8ToUtf16(c));
  const bool was = Win32Imm_HasCandidates();
  if (!Win32Imm_SetCandidates(candidates, selection)) return;
  // lParam: the bit of the one candidate list.
  if (candidates.empty()) {
    if (was) Post(*window, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1);
    return;
  }
  Post(*window, WM_IME_NOTIFY, was ? IMN_CHANGECANDIDATE : IMN_OPENCANDIDATE, 1);
}

void Win32Inject_MouseMove(int clientX, int clientY) {
  SDL_Event event{};
  event.type = SDL_MOUSEMOTION;
  event.motion.x = clientX;
  event.motion.y = clientY;
  TranslateSdlEvent(event);
}

void Win32Inject_MouseButton(int button, bool down) {
  SDL_Event event{};
  event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  event.button.button = static_cast<Uint8>(button);
  event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* window = TargetLocked(0);
    if (window != nullptr) {
      const RECT client = ClientRectOf(*window);
      event.button.x = state.cursor.x - client.left;
      event.button.y = state.cursor.y - client.top;
    }
  }
  TranslateSdlEvent(event);
}

void Win32Inject_Touch(int finger, int kind, int clientX, int clientY) {
  SDL_Event event{};
  event.type = kind < 0 ? SDL_FINGERUP : kind == 0 ? SDL_FINGERMOTION : SDL_FINGERDOWN;
  event.tfinger.fingerId = finger;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* window = TargetLocked(0);
    if (window != nullptr) {
      const RECT client = ClientRectOf(*window);
      const int w = client.right - client.left;
      const int h = client.bottom - client.top;
      event.tfinger.x = w > 0 ? static_cast<float>(clientX) / static_cast<float>(w) : 0.0f;
      event.tfinger.y = h > 0 ? static_cast<float>(clientY) / static_cast<float>(h) : 0.0f;
    }
  }
  TranslateSdlEvent(event);
}

void Win32Inject_Wheel(int notchesX, int notchesY) {
  SDL_Event event{};
  event.type = SDL_MOUSEWHEEL;
  event.wheel.x = notchesX;
  event.wheel.y = notchesY;
  TranslateSdlEvent(event);
}

namespace {
void InjectWindowEvent(Uint8 kind) {
  SDL_Event event{};
  event.type = SDL_WINDOWEVENT;
  event.window.event = kind;
  t_injecting = true;
  TranslateSdlEvent(event);
  t_injecting = false;
}
}  // namespace

void Win32Inject_Focus(bool focused) {
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    state.focusTakenByInjection = !focused;
  }
  if (focused) {
    // The target of a focus gain is the first window when none is active.
    InjectWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  } else {
    InjectWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  }
}

void Win32Inject_Minimize(bool minimized) {
  InjectWindowEvent(minimized ? SDL_WINDOWEVENT_MINIMIZED : SDL_WINDOWEVENT_RESTORED);
}

void Win32Inject_Maximize(bool maximized) {
  InjectWindowEvent(maximized ? SDL_WINDOWEVENT_MAXIMIZED : SDL_WINDOWEVENT_RESTORED);
}

void Win32Inject_Close() { InjectWindowEvent(SDL_WINDOWEVENT_CLOSE); }

void Win32Inject_ReleaseAll() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  for (BYTE& key : state.keys) key = static_cast<BYTE>(key & 0x01);
}
