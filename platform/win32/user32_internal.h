// Shared state of the user32 stand-in files: the window and class records, the per-thread
// message queues, the SDL video connection and the display list. One process-wide mutex
// guards all of it; window procedures are always called with it released.
#pragma once

#include <SDL.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <thread>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"

namespace user32_detail {

struct WindowClass {
  std::u16string name;
  WNDPROC proc = nullptr;
  UINT style = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
};

struct Window {
  HWND handle = nullptr;
  std::u16string className;
  WNDPROC proc = nullptr;
  std::u16string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  // The styles the frame is laid out for: a style set with SetWindowLong shows, and moves the
  // client area within the window, at the next SetWindowPos, which places the window for it.
  DWORD frameStyle = 0;
  DWORD frameExStyle = 0;
  RECT rect{};  // outer rectangle in screen coordinates
  DWORD threadId = 0;
  HMENU menu = nullptr;
  HRGN region = nullptr;
  LONG_PTR userData = 0;
  bool minimized = false;
  bool maximized = false;
  // The window manager holds the window in a full screen of its own (the user's choice from its
  // title bar or keys, not the program's): its place and size are the manager's, as a maximised
  // window's are.
  bool managersFullScreen = false;
  // The window manager holds the window maximised: it carried out the maximise (SDL marks a
  // maximise the program asks for at once, whether or not anything carries it out).
  bool managersMaximized = false;
  // The window manager has maximised or restored the window on its own and not yet given it its
  // place and size: the window hears of the change (WM_SIZE, WM_MOVE) with them, or after a
  // while without them (a manager that leaves the window where it was), from when it was marked.
  bool stateUntold = false;
  std::uint64_t stateUntoldSince = 0;
  bool needsPaint = false;
  bool acceptsDrops = false;
  bool touchRegistered = false;
  SDL_Window* sdl = nullptr;
  bool sdlGone = false;  // another program destroyed its X window; its close is posted
  bool closedBySignal = false;  // SIGINT or SIGTERM came; its close is posted
  // A child window (WS_CHILD) lies in its parent's client area, with its rectangle in the
  // parent's client coordinates; it has no SDL window of its own and is never active. What it
  // shows is the picture its control code drew, laid over the parent's frames by the present.
  HWND parent = nullptr;
  std::vector<std::uint32_t> picture;  // 0xAARRGGBB rows, width x height of the rectangle
  int pictureWidth = 0;
  int pictureHeight = 0;
};

struct SentMessage {
  MSG message;
  std::shared_ptr<std::promise<LRESULT>> reply;
};

struct Queue {
  std::deque<MSG> posted;
  std::deque<SentMessage> sent;
  bool quit = false;
  int quitCode = 0;
};

struct Timer {
  HWND window;
  UINT_PTR id;
  UINT period;
  DWORD due;
  TIMERPROC callback;
  DWORD threadId;
};

// The height of the caption this stand-in gives a captioned window.
inline constexpr int kCaptionHeight = 23;

struct Display {
  RECT bounds;
  RECT work;
  int refreshRate;
  int dpiX;
  int dpiY;
};

struct State {
  std::mutex mutex;
  std::condition_variable wake;  // a message was posted or sent
  std::map<std::u16string, WindowClass> classes;  // key: lower-case name
  std::map<HWND, Window> windows;
  std::map<DWORD, Queue> queues;
  std::vector<Timer> timers;
  UINT_PTR nextThreadTimer = 0x7000;
  std::uintptr_t nextWindow = 0x10000;
  HWND active = nullptr;
  // A test took the focus away (Win32Inject_Focus): the display's own focus events, which a
  // display without a window manager sends whenever the pointer or a raise gives the window the
  // focus, do not give it back until the test does.
  bool focusTakenByInjection = false;
  // The SDL windows this stand-in destroyed, by SDL window id (no id comes twice while SDL's
  // video runs, and it runs until the process ends): the window each was replaced in, or null
  // where its window went with it. Their last events come in after they have gone. SDL makes
  // no event for a window once it has destroyed it, so those events are in its queue by then:
  // an entry is dropped when a drain of the queue that began after the destroy has ended.
  struct FormerSdlWindow {
    HWND window = nullptr;
    // sdlDrains when the destroy had returned; kDestroying until then.
    std::uint64_t destroyedAt = 0;
  };
  static constexpr std::uint64_t kDestroying = ~std::uint64_t{0};
  std::map<Uint32, FormerSdlWindow> formerSdlWindows;
  std::uint64_t sdlDrains = 0;  // drains of SDL's event queue begun
  // Video: 0 not tried, 1 SDL video running, -1 headless.
  int video = 0;
  // The displays the environment named when video could not start on any of them (and no run
  // without a window was asked for), as NAME and value: the run must not go on unseen.
  std::vector<std::pair<std::string, std::string>> unopenedDisplays;
  // The X display did not answer in time, and whether the connection to it was made (then it
  // is the one unopened display).
  UnansweredDisplay displayUnanswered = UnansweredDisplay::kNone;
  // The display the video connection reached, the same however it is named; empty for a driver
  // that names none.
  std::string displayReached;
  std::thread::id videoThread;
  int cursorCount = 0;
  POINT cursor{0, 0};
  BYTE keys[256] = {};
  std::map<std::string, int> classLocks;  // lock key -> open lock file
  std::map<std::string, int> classLockUsers;
};

State& GetState();
// An SDL window about to be destroyed by this stand-in (with the state's lock held), and the
// same window once SDL_DestroyWindow has returned (without it).
void NoteFormerSdlWindowLocked(SDL_Window* sdl, HWND replacedIn);
void FormerSdlWindowDestroyed(Uint32 id);

// Lower-case key of a class name (ASCII letters only, as class names are compared).
std::u16string ClassKey(const std::u16string& name);
std::u16string ToU16(LPCWSTR text);

// Starts SDL video once; true with a display, false when headless. Call without the mutex.
bool EnsureVideo();
bool IsHeadless();
std::vector<Display> GetDisplays();

// Frame sizes this stand-in gives a style (left, top, right, bottom insets).
RECT FrameInsets(DWORD style, DWORD exStyle);
// Client area in screen coordinates; for a child, in its parent's client coordinates.
RECT ClientRectOf(const Window& window);
// The outer rectangle in screen coordinates, a child's included (call with the mutex held).
RECT ScreenRectOf(const Window& window);
bool IsChild(const Window& window);

Window* FindWindowLocked(HWND handle);
// Posts under the held mutex.
void PostLocked(DWORD threadId, const MSG& message);
// The first due timer of the thread that passes the filter, as WM_TIMER; with remove, its next
// due time is set a period on. Called with the mutex held.
bool TakeDueTimerLocked(DWORD threadId, HWND window, UINT filterMin, UINT filterMax, bool remove, MSG* out);
// Drops the timers of a window that goes away. Called with the mutex held.
void KillWindowTimersLocked(HWND window);
DWORD NowMilliseconds();

// Moves SDL events into the queues (main video thread only) and, once SIGINT or SIGTERM came,
// posts WM_CLOSE to every window that has not had it. Call without the mutex.
void PumpPlatformEvents();
// Turns one SDL event into messages (also the path of injected input).
void TranslateSdlEvent(const SDL_Event& event);
void InstallSignalHandlers();
// Whether SIGINT or SIGTERM came (at any time before); any thread.
bool TerminationRequested();
// Turns an SDL finger event into WM_TOUCH for its window (called with the mutex held).
void TranslateTouchLocked(Window& window, const SDL_TouchFingerEvent& event);

// The cross-process lock that lets FindWindowW see another process's window of a class. Each
// window of the class and each claim (user32_class_claim.h) counts one user of it.
void ClassLock_Acquire(const std::u16string& className);
// Counts a user only when the lock is this process's (taken now, or already), or cannot be had
// at all (no lock file); false, and nothing counted, while another process holds it.
bool ClassLock_TryAcquire(const std::u16string& className);
void ClassLock_Release(const std::u16string& className);
bool ClassLock_HeldElsewhere(const std::u16string& className);

// The picture a control drew for its child window (0xAARRGGBB rows); the present lays it over
// the parent's frame at the child's rectangle while the child is visible.
void SetChildPicture(HWND child, std::vector<std::uint32_t> pixels, int width, int height);
struct ChildPicture {
  HWND handle;
  RECT rect;  // in the parent's client coordinates
  std::vector<std::uint32_t> pixels;
  int width;
  int height;
};
// The visible children of a window that have a picture, in creation order.
std::vector<ChildPicture> ChildPicturesOf(HWND parent);

// Applies a window's rectangle, title and visibility to its SDL window.
void SyncSdlWindow(Window& window);
// Puts `made` in place of the window's SDL window `old`, which is destroyed; the presenter lets
// go of the old one first. Null, with `made` destroyed, when the window went or was given another
// SDL window meanwhile. Call without the mutex, on the video thread.
SDL_Window* ReplaceSdlWindow(HWND handle, SDL_Window* old, SDL_Window* made);
// Re-makes the window's SDL window `old` as a shaped one (SDL shapes no other) with the given
// extra creation flags, through ReplaceSdlWindow; null when it cannot be. Call without the mutex,
// on the video thread.
SDL_Window* RemakeShapedSdlWindow(HWND handle, SDL_Window* old, Uint32 flags);
// Shapes the window's SDL window to its region (in window coordinates, so the client area shows
// the part of the region that lies over it), or shows the whole window again once a shaped
// window's region is gone. The SDL window is re-made shaped on its first region, unless it is
// drawn through OpenGL: that one was made shaped when it had a region at its re-make, or stays
// whole. A layered window takes the region at its next update. False when the window cannot be
// shaped (headless, off the video thread, an OpenGL window made without a region, no shapes on
// the display). Call without the mutex.
bool ApplyWindowRegion(HWND handle);

// A size change made outside the program (the user or the window manager sizing the window) is
// queued as this private message; DispatchMessage turns it into what the system sends for a
// sizing drag: WM_SIZING with the new outer rectangle for a sizable window, the window then
// taking the rectangle the procedure left, and WM_SIZE.
inline constexpr UINT kMessageExternalSize = 0x03F0;
// Runs that sequence for a window (call without the mutex).
void HandleExternalSize(HWND window);

}  // namespace user32_detail
