// Window classes and top-level windows of the user32 stand-in: registration, creation and
// destruction with their WM_CREATE/WM_SIZE/WM_MOVE/WM_DESTROY notifications, rectangles and
// the fixed frame of each style, showing, activation and the small per-window settings.
#include <SDL.h>

#include <algorithm>

#include "platform/win32/gdi32.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/text_utf.h"
#include "platform/win32/user32_inject.h"
#include "platform/win32/user32_internal.h"
#include "platform/win32/user32_records.h"
#include "platform/win32/window_present.h"
#include "platform/win32/x11_gone_windows.h"
#include "platform/win32/x11_resize_fill.h"

using namespace user32_detail;

namespace {

// These are the Windows error numbers, so a caller that checks GetLastError after a failed call
// reads the value it would get on Windows.
constexpr DWORD kErrorClassAlreadyExists = 1410;
constexpr DWORD kErrorClassDoesNotExist = 1411;
constexpr DWORD kErrorClassHasWindows = 1412;
constexpr DWORD kErrorCannotFindClass = 1407;
constexpr DWORD kErrorInvalidWindow = 1400;
constexpr DWORD kErrorChildWithoutParent = 1406;

// Stands for a window of another process found by FindWindowW.
HWND const kForeignWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x7FFF0000));

// Callers here let go of state.mutex before sending, because the window procedure is program code
// and may call back into functions that take that mutex.
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(window, message, wParam, lParam);
}

// The cast to WORD keeps a negative coordinate inside its own half: x = -8, y = 30 packs to
// 0x001EFFF8. Without it the sign bits of x would overwrite y. The receiver reads each half back
// as a signed 16-bit number.
LPARAM PackWindowPoint(int x, int y) {
  return static_cast<LPARAM>(static_cast<DWORD>(static_cast<WORD>(x)) | (static_cast<DWORD>(static_cast<WORD>(y)) << 16));
}

// Sends WM_MOVE and WM_SIZE for what changed since the last notification.
struct Geometry {
  // Screen coordinates for a top-level window; for a child, relative to its parent's client area,
  // as its rect is.
  RECT client;
  // The two state flags are compared beside the rectangle because minimising leaves the rectangle
  // as it was, and WM_SIZE must still be sent.
  bool minimized;
  bool maximized;
};
// Guarded by state.mutex although it lies outside State. NotifyGeometry adds the entries and
// DestroyWindow erases them.
std::map<HWND, Geometry>& LastGeometry() {
  static std::map<HWND, Geometry> last;
  return last;
}

// Takes the present geometry, swaps it with the one last told, then sends the difference with no
// lock held. A window that went from (100,100) to (120,100) at the same size gets WM_MOVE alone; a
// second call without a change sends nothing. With force, both messages go out regardless.
void NotifyGeometry(HWND handle, bool force) {
  Geometry now{};
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return;
    // A change of state the window manager has not yet given its place and size is told with
    // them.
    if (window->stateUntold) return;
    now = {ClientRectOf(*window), window->minimized, window->maximized};
  }
  Geometry before{};
  bool known = false;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    auto it = LastGeometry().find(handle);
    if (it != LastGeometry().end()) {
      before = it->second;
      known = true;
    }
    // Stored before anything is sent: a WM_SIZE or WM_MOVE handler that moves the window comes
    // back in here and must compare with this geometry, or the same change would be told twice.
    LastGeometry()[handle] = now;
  }
  const int width = now.client.right - now.client.left;
  const int height = now.client.bottom - now.client.top;
  const bool sizeChanged = !known || width != before.client.right - before.client.left ||
                           height != before.client.bottom - before.client.top ||
                           now.minimized != before.minimized || now.maximized != before.maximized;
  const bool moved = !known || now.client.left != before.client.left || now.client.top != before.client.top;
  if (force || sizeChanged) {
    // Minimised is tested first because both flags can be set at once: ShowWindow leaves maximized
    // alone when it minimises a window.
    const WPARAM kind = now.minimized ? SIZE_MINIMIZED : now.maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    Send(handle, WM_SIZE, kind, PackWindowPoint(width, height));
  }
  if (force || moved) Send(handle, WM_MOVE, 0, PackWindowPoint(now.client.left, now.client.top));
}

// Moves the activation and tells both sides, the window losing it first. WM_ACTIVATEAPP is added
// only when the program as a whole gains or loses it: going from A to B sends none, going from A
// to null sends it to A with FALSE. Activating the window already active sends nothing.
void SetActive(HWND handle, bool minimized) {
  HWND previous = nullptr;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    previous = state.active;
    if (previous == handle) return;
    // Changed before the messages go out, so a handler that calls GetForegroundWindow already gets
    // the new window.
    state.active = handle;
  }
  // The lock has been released since previous was read, so that window may be gone by now.
  if (previous != nullptr && IsWindow(previous)) {
    // The high word carries the minimised state: a window that loses the activation by being
    // minimised gets 0x10000, otherwise 0.
    Send(previous, WM_ACTIVATE, static_cast<WPARAM>(MAKELONG(WA_INACTIVE, minimized ? 1 : 0)), 0);
    if (handle == nullptr) Send(previous, WM_ACTIVATEAPP, FALSE, 0);
  }
  if (handle != nullptr) {
    if (previous == nullptr) Send(handle, WM_ACTIVATEAPP, TRUE, 0);
    Send(handle, WM_ACTIVATE, WA_ACTIVE, 0);
  }
}

}  // namespace

namespace user32_detail {

// Class names match without regard to case, so registration and every lookup go through this key:
// "MyClass" and "MYCLASS" both become "myclass". Only A to Z are folded; other letters stay
// distinct.
std::u16string ClassKey(const std::u16string& name) {
  std::u16string key = name;
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return key;
}

// Building a u16string from a null pointer is undefined, so null becomes the empty string here.
std::u16string ToU16(LPCWSTR text) { return text == nullptr ? std::u16string() : std::u16string(text); }

// The result holds four thicknesses, not a place. WS_BORDER with WS_THICKFRAME gives 1 + 4 = 5 on
// each side; a full caption with WS_EX_WINDOWEDGE makes that 7 and adds kCaptionHeight to the top.
// A style with none of these bits gives zeros, so the client area is the whole window.
RECT FrameInsets(DWORD style, DWORD exStyle) {
  int border = 0;
  if ((style & (WS_BORDER | WS_DLGFRAME)) != 0) border = 1;
  if ((style & WS_THICKFRAME) != 0) border += 4;
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be present; a test for
  // non-zero would give a caption to a window that has only a border.
  const bool caption = (style & WS_CAPTION) == WS_CAPTION;
  if (caption && (exStyle & WS_EX_WINDOWEDGE) != 0) border += 2;
  return RECT{border, border + (caption ? kCaptionHeight : 0), border, border};
}

// Uses frameStyle rather than style: a style written by SetWindowLongPtrW must not shift the
// client area until SetWindowPos or a maximise adopts it. The menu's 20 pixels come off the top,
// so a frameless {100,100,500,400} with a menu gives {100,120,500,400}. The same 20 is used in
// SetWindowPos and AdjustWindowRectEx, and the three must agree.
RECT ClientRectOf(const Window& window) {
  const RECT inset = FrameInsets(window.frameStyle, window.frameExStyle);
  const int menu = window.menu != nullptr ? 20 : 0;
  RECT client{window.rect.left + inset.left, window.rect.top + inset.top + menu, window.rect.right - inset.right,
              window.rect.bottom - inset.bottom};
  // A window smaller than its frame gets an empty client area, not a negative one: 6 pixels wide
  // at x = 100 with borders of 5 gives left 105 and right 101, so right becomes 105.
  if (client.right < client.left) client.right = client.left;
  if (client.bottom < client.top) client.bottom = client.top;
  return client;
}

bool IsChild(const Window& window) { return window.parent != nullptr; }

// Climbs the chain of parents, adding each origin, with state.mutex held by the caller. A child at
// {10,20,60,50} in a top-level window whose client area starts at (107,130) lies at
// {117,150,167,180}. If the parent has no record, the rectangle is returned as stored.
RECT ScreenRectOf(const Window& window) {
  if (!IsChild(window)) return window.rect;
  const Window* parent = FindWindowLocked(window.parent);
  if (parent == nullptr) return window.rect;
  const RECT origin = IsChild(*parent) ? ScreenRectOf(*parent) : ClientRectOf(*parent);
  return RECT{origin.left + window.rect.left, origin.top + window.rect.top, origin.left + window.rect.right,
              origin.top + window.rect.bottom};
}

// The pixels are moved into the record, replacing the former picture. A top-level window or an
// unknown handle is ignored without an error.
void SetChildPicture(HWND child, std::vector<std::uint32_t> pixels, int width, int height) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = FindWindowLocked(child);
  if (window == nullptr || !IsChild(*window)) return;
  window->picture = std::move(pixels);
  window->pictureWidth = width;
  window->pictureHeight = height;
}

// Returns copies, so the caller can draw them after the lock is released. Only direct children
// that are visible and have a picture are included, and their rectangles are relative to the
// parent's client area.
std::vector<ChildPicture> ChildPicturesOf(HWND parent) {
  std::vector<ChildPicture> out;
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  for (const auto& [handle, window] : state.windows) {
    if (window.parent != parent || (window.style & WS_VISIBLE) == 0 || window.picture.empty()) continue;
    out.push_back(ChildPicture{handle, window.rect, window.picture, window.pictureWidth, window.pictureHeight});
  }
  return out;
}

// The caller holds state.mutex, and the pointer is good only while it does: once the lock is
// released another thread may erase the record.
Window* FindWindowLocked(HWND handle) {
  auto it = GetState().windows.find(handle);
  return it == GetState().windows.end() ? nullptr : &it->second;
}

// Call this before SDL_DestroyWindow, since the id is read from the live window. The entry stays
// at kDestroying until the destruction is stamped. A null replacedIn means that no handle lives on
// with another SDL window in its place.
void NoteFormerSdlWindowLocked(SDL_Window* sdl, HWND replacedIn) {
  GetState().formerSdlWindows[SDL_GetWindowID(sdl)] = {replacedIn, State::kDestroying};
}

// Takes the id because the SDL window no longer exists by now. It locks state.mutex itself, so it
// must not be called where that is already held.
void FormerSdlWindowDestroyed(Uint32 id) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  const auto former = state.formerSdlWindows.find(id);
  if (former != state.formerSdlWindows.end()) former->second.destroyedAt = state.sdlDrains;
}

// Puts made in the place of old and destroys old. It owns made from the call on: if the handle is
// gone, or its SDL window is no longer old, made is destroyed, old is left alone and the result is
// null.
SDL_Window* ReplaceSdlWindow(HWND handle, SDL_Window* old, SDL_Window* made) {
  ZeRad::Win32Present_Release();
  X11FillBlackOnResize(made);
  ZeRad::Win32Present_Unsettle();
  {
    std::lock_guard lock(GetState().mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr || window->sdl != old) {
      // The id is read first because the entry must still be found after the window is destroyed.
      // The stamp is written directly here, since FormerSdlWindowDestroyed would lock the mutex
      // this block already holds.
      const Uint32 madeId = SDL_GetWindowID(made);
      NoteFormerSdlWindowLocked(made, nullptr);
      ReleaseSdlUnmapWait(made);
      SDL_DestroyWindow(made);
      GetState().formerSdlWindows[madeId].destroyedAt = GetState().sdlDrains;
      return nullptr;
    }
    // The record points to the new window before the old one is destroyed, so code that reads it
    // under the lock does not find a destroyed SDL window.
    window->sdl = made;
    NoteFormerSdlWindowLocked(old, handle);
  }
  // Both ids have to be read while the old window exists; they are used after its destruction.
  const unsigned long oldX11 = X11WindowOf(old);
  const Uint32 oldId = SDL_GetWindowID(old);
  ReleaseSdlUnmapWait(old);
  SDL_DestroyWindow(old);
  FormerSdlWindowDestroyed(oldId);
  // Another program destroyed the old window first (the remake comes as a hardware back end
  // starts, when the window has been shown for a while): that was the window's end, and the new
  // one must not live on in its place, so it closes as if the user had closed it.
  if (X11WindowWasGone(made, oldX11)) {
    bool close = false;
    {
      std::lock_guard lock(GetState().mutex);
      // Setting sdlGone together with the test means that a window already marked as gone gets no
      // second WM_CLOSE.
      if (Window* window = FindWindowLocked(handle); window != nullptr && !window->sdlGone) close = window->sdlGone = true;
    }
    if (close) PostMessageW(handle, WM_CLOSE, 0, 0);
  }
  return made;
}

// Carries the record over to the SDL window, never the other way. A child has no SDL window and is
// passed over. SetWindowPos calls this with state.mutex held.
void SyncSdlWindow(Window& window) {
  if (window.sdl == nullptr) return;
  // SDL's window functions belong to the thread that runs video. A call from another thread
  // changes the record alone.
  if (std::this_thread::get_id() != GetState().videoThread) return;
  const RECT client = ClientRectOf(window);
  // A layered window's bitmap is its whole picture, its caption included, and a region is the
  // window's whole outline: neither gets a frame.
  const bool framed = (window.style & WS_CAPTION) == WS_CAPTION && (window.exStyle & WS_EX_LAYERED) == 0 &&
                      window.region == nullptr;
  // Every change of the frame, the size or the place leaves the window changing for a while.
  if (((SDL_GetWindowFlags(window.sdl) & SDL_WINDOW_BORDERLESS) == 0) != framed) ZeRad::Win32Present_Unsettle();
  // Frame and resizability are set before the return below, so they also reach a window whose
  // place and size are left to the window manager.
  SDL_SetWindowBordered(window.sdl, framed ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(window.sdl, (window.style & WS_THICKFRAME) != 0 ? SDL_TRUE : SDL_FALSE);
  // A window the window manager holds maximised or in full screen is where the manager puts it.
  if (window.maximized || window.minimized || window.managersFullScreen) return;
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  SDL_GetWindowPosition(window.sdl, &x, &y);
  SDL_GetWindowSize(window.sdl, &w, &h);
  // The size first: a resized window is black until its next frame (X11FillBlackOnResize), so
  // the move that follows carries black; moved first, it carried the old picture, at its old
  // size, to the new place.
  const int cw = std::max(1, static_cast<int>(client.right - client.left));
  // An SDL window is at least 1 by 1, so an empty client area asks for that. Comparing with the
  // raised value also keeps such a window from being resized again on each call.
  const int ch = std::max(1, static_cast<int>(client.bottom - client.top));
  if (w != cw || h != ch || x != client.left || y != client.top) ZeRad::Win32Present_Unsettle();
  if (w != cw || h != ch) {
    SDL_SetWindowSize(window.sdl, cw, ch);
    ZeRad::Win32Present_NoteScreenChange(window.handle, window.sdl, "size");
  }
  if (x != client.left || y != client.top) {
    SDL_SetWindowPosition(window.sdl, client.left, client.top);
    ZeRad::Win32Present_NoteScreenChange(window.handle, window.sdl, "place");
  }
}

// Runs once the record already holds the new size. The program may correct it through WM_SIZING,
// for example to keep a ratio: if 810 by 600 is proposed and the handler makes it 800 by 600,
// SetWindowPos applies that and sends the notification. If nothing is corrected, NotifyGeometry
// tells the size as it is.
void HandleExternalSize(HWND handle) {
  RECT proposed{};
  bool sizable = false;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return;
    proposed = window->rect;
    sizable = (window->style & WS_THICKFRAME) != 0 && !window->maximized && !window->minimized;
  }
  if (sizable) {
    RECT adjusted = proposed;
    // The edge is given as the bottom right corner whichever one was dragged. The handler edits a
    // copy, so its changes show up in the comparison below.
    Send(handle, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&adjusted));
    if (adjusted.left != proposed.left || adjusted.top != proposed.top ||
        adjusted.right != proposed.right || adjusted.bottom != proposed.bottom) {
      SetWindowPos(handle, nullptr, adjusted.left, adjusted.top, adjusted.right - adjusted.left,
                   adjusted.bottom - adjusted.top, SWP_NOZORDER | SWP_NOACTIVATE);
      return;  // its notification carried the final size
    }
  }
  NotifyGeometry(handle, false);
}

}  // namespace user32_detail

// Needs a name and a window procedure. A name that differs from a registered one only in case
// counts as a duplicate and fails. Windows copy the procedure and the name when they are created.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  const std::u16string name = windowClass->lpszClassName;
  const std::u16string key = ClassKey(name);
  if (state.classes.count(key) != 0) {
    SetLastError(kErrorClassAlreadyExists);
    return 0;
  }
  WindowClass record;
  record.name = name;
  record.proc = windowClass->lpfnWndProc;
  record.style = windowClass->style;
  record.instance = windowClass->hInstance;
  record.icon = windowClass->hIcon;
  record.cursor = windowClass->hCursor;
  record.background = windowClass->hbrBackground;
  state.classes[key] = record;
  // Counts up under state.mutex. String atoms start at 0xC000 on Windows, and 0 stays free to mean
  // failure.
  static ATOM nextAtom = 0xC000;
  return nextAtom++;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  if (className == nullptr) return FALSE;
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  const std::u16string key = ClassKey(className);
  if (state.classes.count(key) == 0) {
    SetLastError(kErrorClassDoesNotExist);
    return FALSE;
  }
  // A class stays registered while any window of it exists. The names are compared by key because
  // the record keeps the spelling used at registration.
  for (const auto& [handle, window] : state.windows) {
    if (ClassKey(window.className) == key) {
      SetLastError(kErrorClassHasWindows);
      return FALSE;
    }
  }
  state.classes.erase(key);
  return TRUE;
}

// Checks the arguments and fills the record under the lock, makes the SDL window without it, then
// enters the record and sends WM_CREATE, the first WM_SIZE and WM_MOVE, and shows the window last.
// Each of these handlers may destroy the window, hence the IsWindow tests near the end.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  if (className == nullptr) {
    SetLastError(kErrorCannotFindClass);
    return nullptr;
  }
  const bool video = EnsureVideo();
  InstallSignalHandlers();
  HWND handle = nullptr;
  Window created;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    auto cls = state.classes.find(ClassKey(className));
    if (cls == state.classes.end()) {
      SetLastError(kErrorCannotFindClass);
      return nullptr;
    }
    // A child needs a parent to lie in.
    if ((style & WS_CHILD) != 0 && FindWindowLocked(parent) == nullptr) {
      SetLastError(kErrorChildWithoutParent);
      return nullptr;
    }
    // The number only goes up and is not given out again, so a handle kept after its window's end
    // does not come to mean a newer window.
    handle = reinterpret_cast<HWND>(state.nextWindow);
    state.nextWindow += 0x10;
    // A parent given without WS_CHILD is not recorded, so IsChild stays false and the window gets
    // an SDL window of its own.
    if ((style & WS_CHILD) != 0) created.parent = parent;
    created.handle = handle;
    created.className = cls->second.name;
    created.proc = cls->second.proc;
    created.title = ToU16(title);
    // WS_VISIBLE is held back until ShowWindow sets it; otherwise that call would take the window
    // for one already shown.
    created.style = style & ~WS_VISIBLE;
    created.exStyle = exStyle;
    created.frameStyle = created.style;
    created.frameExStyle = exStyle;
    created.rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    created.threadId = GetCurrentThreadId();
    created.menu = menu;
    created.maximized = (style & WS_MAXIMIZE) != 0;
    created.minimized = (style & WS_MINIMIZE) != 0;
    // Indexing creates the thread's message queue if it has none yet.
    state.queues[created.threadId];
  }
  if (video && !IsChild(created)) {
    const RECT client = ClientRectOf(created);
    Uint32 flags = SDL_WINDOW_HIDDEN;
    // This is the rule for frames in SyncSdlWindow, less the region, which a new window cannot
    // have yet.
    if ((style & WS_CAPTION) != WS_CAPTION || (exStyle & WS_EX_LAYERED) != 0) flags |= SDL_WINDOW_BORDERLESS;
    if ((style & WS_THICKFRAME) != 0) flags |= SDL_WINDOW_RESIZABLE;
    {
      const EndSignalsHeld held;
      created.sdl = SDL_CreateWindow(Win32Text_Utf16ToUtf8(created.title).c_str(), client.left, client.top,
                                     std::max(1, static_cast<int>(client.right - client.left)),
                                     std::max(1, static_cast<int>(client.bottom - client.top)), flags);
    }
    // No window has to be undone here: the record is not yet in state.windows and the class lock
    // is not yet taken.
    if (created.sdl == nullptr) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    X11FillBlackOnResize(created.sdl);
    // A window manager places a new window as it shows: it is changing from the start.
    ZeRad::Win32Present_Unsettle();
  }
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    // Entered before WM_CREATE, because the handler may already use the handle in other calls.
    state.windows[handle] = created;
  }
  // Released in DestroyWindow. It has to come before WM_CREATE, as a refusal there goes through
  // DestroyWindow and its release.
  ClassLock_Acquire(created.className);

  CREATESTRUCTW create{parameter, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), title,
                       className, exStyle};
  // A result of -1 refuses the window. It still goes through DestroyWindow, so the procedure also
  // receives WM_DESTROY and WM_NCDESTROY.
  if (Send(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  // Forced, so the program is told its first size and place even if a handler during WM_CREATE
  // already caused them to be sent.
  NotifyGeometry(handle, true);
  if ((style & WS_VISIBLE) != 0 && IsWindow(handle)) {
    ShowWindow(handle, (style & WS_MAXIMIZE) != 0 ? SW_MAXIMIZE : SW_SHOW);
  }
  return IsWindow(handle) ? handle : nullptr;
}

// Only the thread that created the window may destroy it. The record stays in place through
// WM_DESTROY and WM_NCDESTROY, so handlers can still use the handle; after that it is erased and
// its SDL window, region and class lock are released.
BOOL DestroyWindow(HWND handle) {
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) {
      SetLastError(kErrorInvalidWindow);
      return FALSE;
    }
    if (window->threadId != GetCurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (state.active == handle) state.active = nullptr;
  }
  // Children go with their parent, before it.
  std::vector<HWND> children;
  {
    // The handles are collected first because each recursive call erases from state.windows, which
    // would break a loop over it, and sends messages, which needs the lock released.
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    for (const auto& [child, record] : state.windows) {
      if (record.parent == handle) children.push_back(child);
    }
  }
  for (HWND child : children) DestroyWindow(child);
  Send(handle, WM_DESTROY, 0, 0);
  Send(handle, WM_NCDESTROY, 0, 0);
  Window removed;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    auto it = state.windows.find(handle);
    // A WM_DESTROY handler may have called DestroyWindow itself. The inner call has then done the
    // cleaning up, and going on would release everything twice.
    if (it == state.windows.end()) return TRUE;
    removed = it->second;
    state.windows.erase(it);
    if (removed.sdl != nullptr) NoteFormerSdlWindowLocked(removed.sdl, nullptr);
    LastGeometry().erase(handle);
    KillWindowTimersLocked(handle);
    // Messages still waiting for this window are dropped from every thread's queue, so none is
    // delivered to a handle that no longer exists.
    for (auto& [thread, queue] : state.queues) {
      std::erase_if(queue.posted, [&](const MSG& m) { return m.hwnd == handle; });
    }
  }
  if (removed.sdl != nullptr) {
    const Uint32 id = SDL_GetWindowID(removed.sdl);
    ReleaseSdlUnmapWait(removed.sdl);
    SDL_DestroyWindow(removed.sdl);
    FormerSdlWindowDestroyed(id);
  }
  // The window has owned its region since SetWindowRgn.
  if (removed.region != nullptr) DeleteObject(removed.region);
  ClassLock_Release(removed.className);
  return TRUE;
}

// A handle that FindWindowW returned for another process counts as a window although it has no
// record here.
BOOL IsWindow(HWND handle) {
  if (handle == kForeignWindow) return TRUE;
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return FindWindowLocked(handle) != nullptr ? TRUE : FALSE;
}

// Returns whether the window was visible before, not whether the call worked. The record and the
// SDL window change under the lock; size and activation messages follow after it is released,
// since their handlers may call back in here.
BOOL ShowWindow(HWND handle, int command) {
  bool wasVisible = false;
  bool activate = false;
  bool minimize = false;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return FALSE;
    wasVisible = (window->style & WS_VISIBLE) != 0;
    // The program's own change of the window's state is told at once.
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_MAXIMIZE || command == SW_RESTORE ||
        command == SW_SHOWNORMAL)
      window->stateUntold = false;
    // A window shown, minimised, maximised or restored is changing for a while.
    if (window->sdl != nullptr && command != SW_HIDE &&
        (!wasVisible || command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_MAXIMIZE ||
         command == SW_RESTORE || command == SW_SHOWNORMAL))
      ZeRad::Win32Present_Unsettle();
    switch (command) {
      case SW_HIDE:
        window->style &= ~WS_VISIBLE;
        if (window->sdl != nullptr && X11WindowStillThere(window->sdl)) {
          X11NoticeWaitRelease release(window->sdl);
          SDL_HideWindow(window->sdl);
        }
        break;
      case SW_MINIMIZE:
      case SW_SHOWMINIMIZED:
        window->style |= WS_VISIBLE | WS_MINIMIZE;
        window->minimized = true;
        minimize = true;
        if (window->sdl != nullptr) {
          X11NoticeWaitRelease release(window->sdl);
          if (X11WindowStillThere(window->sdl)) SDL_ShowWindow(window->sdl);
          SDL_MinimizeWindow(window->sdl);
        }
        break;
      case SW_MAXIMIZE: {
        window->style = (window->style | WS_VISIBLE | WS_MAXIMIZE) & ~WS_MINIMIZE;
        window->minimized = false;
        window->maximized = true;
        const std::vector<Display> displays = GetDisplays();
        if (!displays.empty()) {
          window->frameStyle = window->style;
          window->frameExStyle = window->exStyle;
          // The frame is laid outside the work area so that the inside fills it: with a work area
          // from 0 to 1920 and side borders of 5, the window spans -5 to 1925 and ClientRectOf
          // gives 0 to 1920. Without a display the rectangle stays as it was.
          const RECT inset = FrameInsets(window->style, window->exStyle);
          const RECT work = displays.front().work;
          window->rect = RECT{work.left - inset.left, work.top - inset.top, work.right + inset.right,
                              work.bottom + inset.bottom};
        }
        if (window->sdl != nullptr) {
          X11NoticeWaitRelease release(window->sdl);
          if (X11WindowStillThere(window->sdl)) SDL_ShowWindow(window->sdl);
          SDL_MaximizeWindow(window->sdl);
        }
        activate = true;
        break;
      }
      default:
        // SW_SHOW and SW_SHOWNOACTIVATE also arrive here, but they leave a minimised or maximised
        // state alone.
        if (command == SW_RESTORE || command == SW_SHOWNORMAL) {
          window->minimized = false;
          window->maximized = false;
          window->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
          if (window->sdl != nullptr) {
            // A restore shows the window too, and waits for it to be mapped.
            X11NoticeWaitRelease release(window->sdl);
            SDL_RestoreWindow(window->sdl);
          }
        }
        window->style |= WS_VISIBLE;
        // Lets the next UpdateWindow send WM_PAINT.
        window->needsPaint = true;
        if (window->sdl != nullptr && X11WindowStillThere(window->sdl)) {
          X11NoticeWaitRelease release(window->sdl);
          SDL_ShowWindow(window->sdl);
        }
        activate = command != SW_SHOWNOACTIVATE;
        break;
    }
    // A child shows inside its parent and never takes the activation from it.
    if (IsChild(*window)) activate = minimize = false;
  }
  NotifyGeometry(handle, false);
  if (minimize) {
    bool wasActive = false;
    {
      State& state = GetState();
      std::lock_guard lock(state.mutex);
      // Minimising a window in the background must not take the activation from the one that has
      // it.
      wasActive = state.active == handle;
    }
    if (wasActive) SetActive(nullptr, true);
  } else if (activate) {
    SetActive(handle, false);
  }
  return wasVisible ? TRUE : FALSE;
}

// Sends WM_PAINT straight to the procedure, past the queue, when the window is visible and marked
// for painting. TRUE means only that the window exists.
BOOL UpdateWindow(HWND handle) {
  bool paint = false;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return FALSE;
    paint = window->needsPaint && (window->style & WS_VISIBLE) != 0;
  }
  if (paint) Send(handle, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL BringWindowToTop(HWND handle) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return FALSE;
  if (window->sdl != nullptr && std::this_thread::get_id() == state.videoThread) SDL_RaiseWindow(window->sdl);
  return TRUE;
}

BOOL SetForegroundWindow(HWND handle) {
  // A window of another process has no record here that could be activated.
  if (!IsWindow(handle) || handle == kForeignWindow) return FALSE;
  BringWindowToTop(handle);
  SetActive(handle, false);
  return TRUE;
}

HWND SetActiveWindow(HWND handle) {
  // Read before the activation moves. A null result means either failure or that no window was
  // active.
  HWND previous = GetForegroundWindow();
  if (!IsWindow(handle) || handle == kForeignWindow) return nullptr;
  SetActive(handle, false);
  return previous;
}

HWND GetForegroundWindow() {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  return state.active;
}

HWND GetDesktopWindow() { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x10)); }

// Every record belongs to this process, so its own id is the answer. For an unknown handle
// *processId is left unwritten.
DWORD GetWindowThreadProcessId(HWND handle, LPDWORD processId) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return 0;
  if (processId != nullptr) *processId = GetCurrentProcessId();
  return window->threadId;
}

// A null argument matches anything. The class is compared without regard to case, the title
// exactly. This process's own windows are searched first.
HWND FindWindowW(LPCWSTR className, LPCWSTR title) {
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    const std::u16string key = className != nullptr ? ClassKey(className) : std::u16string();
    for (const auto& [handle, window] : state.windows) {
      if (className != nullptr && ClassKey(window.className) != key) continue;
      if (title != nullptr && window.title != title) continue;
      return handle;
    }
  }
  // Across processes only the class name is looked up; the title plays no part, and the result is
  // the one fixed handle.
  if (className != nullptr && ClassLock_HeldElsewhere(className)) return kForeignWindow;
  return nullptr;
}

// Works out the new rectangle, adopts the current style as the frame, passes both to SDL, and
// sends messages once the lock is released. The window to insert after is ignored.
BOOL SetWindowPos(HWND handle, HWND, int x, int y, int width, int height, UINT flags) {
  bool reshape = false;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return FALSE;
    RECT rect = window->rect;
    // Moving keeps the size: {100,100,500,400} moved to (50,60) becomes {50,60,450,360}. Resizing
    // comes second, so it measures from the new corner.
    if ((flags & SWP_NOMOVE) == 0) {
      const int w = rect.right - rect.left;
      const int h = rect.bottom - rect.top;
      rect = RECT{x, y, x + w, y + h};
    }
    if ((flags & SWP_NOSIZE) == 0) {
      rect.right = rect.left + std::max(0, width);
      rect.bottom = rect.top + std::max(0, height);
    }
    if (window->sdl != nullptr && ((window->maximized && window->managersMaximized) || window->managersFullScreen)) {
      // The window manager holds the window maximised or in full screen: the place and size
      // asked for are not carried out (SyncSdlWindow), and the record keeps the client area
      // where the window is, within the frame the style gives it. A maximise that nothing
      // carried out (no window manager) leaves the window where it was, and the record takes
      // what the program asks for: the frames made for it are fitted into the window.
      const RECT client = ClientRectOf(*window);
      // The client area was taken with the old frame and the insets come from the new style, so
      // once the frame fields below are updated ClientRectOf gives the same area again. This must
      // therefore run before they change: a client area of {0,0,1920,1080} under a new frameless
      // style makes the window rectangle exactly that.
      const RECT inset = FrameInsets(window->style, window->exStyle);
      const int menu = window->menu != nullptr ? 20 : 0;
      rect = RECT{client.left - inset.left, client.top - inset.top - menu, client.right + inset.right,
                  client.bottom + inset.bottom};
    }
    window->rect = rect;
    // A style set through SetWindowLongPtrW takes effect on the client area here, whatever the
    // flags say.
    window->frameStyle = window->style;
    window->frameExStyle = window->exStyle;
    SyncSdlWindow(*window);
    reshape = window->region != nullptr;
  }
  // A change of the frame moves the client area within the region.
  if (reshape) ApplyWindowRegion(handle);
  if ((flags & SWP_SHOWWINDOW) != 0) ShowWindow(handle, (flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNOACTIVATE : SW_SHOW);
  NotifyGeometry(handle, false);
  return TRUE;
}

BOOL MoveWindow(HWND handle, int x, int y, int width, int height, BOOL) {
  return SetWindowPos(handle, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND handle, LPRECT rect) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr || rect == nullptr) return FALSE;
  *rect = ScreenRectOf(*window);
  return TRUE;
}

BOOL GetClientRect(HWND handle, LPRECT rect) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr || rect == nullptr) return FALSE;
  const RECT client = ClientRectOf(*window);
  *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
  return TRUE;
}

// Shifts the point in place: with the client area at (105,130), (10,10) becomes (115,140). A
// child's origin is found through its parents.
BOOL ClientToScreen(HWND handle, LPPOINT point) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr || point == nullptr) return FALSE;
  const RECT client = IsChild(*window) ? ScreenRectOf(*window) : ClientRectOf(*window);
  point->x += client.left;
  point->y += client.top;
  return TRUE;
}

// The reverse of ClientRectOf: from a wanted client area to the window around it. With
// WS_THICKFRAME alone, {0,0,640,480} becomes {-4,-4,644,484}, and a menu moves the top to -24.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (rect == nullptr) return FALSE;
  const RECT inset = FrameInsets(style, exStyle);
  rect->left -= inset.left;
  rect->top -= inset.top + (menu ? 20 : 0);
  rect->right += inset.right;
  rect->bottom += inset.bottom;
  return TRUE;
}

// Returns the former value; 0 may also mean failure. A new style changes only the record, and the
// frame follows at the next SetWindowPos.
LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return 0;
  LONG_PTR previous = 0;
  switch (index) {
    case GWL_STYLE:
      previous = static_cast<LONG>(window->style);
      window->style = static_cast<DWORD>(value);
      // Can only end the minimised state, when the new style lacks WS_MINIMIZE. Adding that bit
      // does not minimise the window.
      window->minimized = (window->style & WS_MINIMIZE) != 0 && window->minimized;
      break;
    case GWL_EXSTYLE:
      previous = static_cast<LONG>(window->exStyle);
      window->exStyle = static_cast<DWORD>(value);
      break;
    case GWLP_USERDATA:
      previous = window->userData;
      window->userData = value;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return previous;
}

LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(window->style);
    case GWL_EXSTYLE: return static_cast<LONG>(window->exStyle);
    case GWLP_USERDATA: return window->userData;
    default: return 0;
  }
}

LONG SetWindowLongW(HWND handle, int index, LONG value) {
  // User data keeps its sign when widened, so -1 stays -1, while style bits are widened with
  // zeros: 0x80000000 does not become a negative 64-bit value.
  return static_cast<LONG>(SetWindowLongPtrW(handle, index, index == GWLP_USERDATA ? value : static_cast<LONG_PTR>(static_cast<DWORD>(value))));
}

LONG GetWindowLongW(HWND handle, int index) { return static_cast<LONG>(GetWindowLongPtrW(handle, index)); }

// Handles the class icon alone; any other index gives 0. The icon belongs to the class, so the
// change holds for all of its windows, whichever handle was given.
ULONG_PTR SetClassLongPtrW(HWND handle, int index, LONG_PTR value) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr || index != GCL_HICON) return 0;
  auto cls = state.classes.find(ClassKey(window->className));
  if (cls == state.classes.end()) return 0;
  const ULONG_PTR previous = reinterpret_cast<ULONG_PTR>(cls->second.icon);
  cls->second.icon = reinterpret_cast<HICON>(value);
  return previous;
}

DWORD SetClassLongW(HWND handle, int index, LONG value) {
  return static_cast<DWORD>(SetClassLongPtrW(handle, index, value));
}

BOOL SetWindowTextW(HWND handle, LPCWSTR text) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr) return FALSE;
  window->title = ToU16(text);
  // The record takes the title from any thread, but SDL is told only on the video thread.
  if (window->sdl != nullptr && std::this_thread::get_id() == state.videoThread) {
    SDL_SetWindowTitle(window->sdl, Win32Text_Utf16ToUtf8(window->title).c_str());
  }
  return TRUE;
}

int GetWindowTextW(HWND handle, LPWSTR buffer, int size) {
  State& state = GetState();
  std::lock_guard lock(state.mutex);
  Window* window = FindWindowLocked(handle);
  if (window == nullptr || buffer == nullptr || size <= 0) return 0;
  // size counts the terminator: the title "Hello" with size 4 copies "Hel" and a zero and returns
  // 3.
  const int count = std::min(static_cast<int>(window->title.size()), size - 1);
  std::copy_n(window->title.begin(), count, buffer);
  buffer[count] = 0;
  return count;
}

// Loads nothing: the handle is made from the low 16 bits of the name, so resource 101 gives
// 0x20065. Icons fall in 0x20000 to 0x2FFFF, cursors in 0x30000 to 0x3FFFF and menus start at
// 0x40000, which keeps the three kinds apart.
HICON LoadIconW(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HICON>(0x20000 + (reinterpret_cast<std::uintptr_t>(name) & 0xFFFF));
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HCURSOR>(0x30000 + (reinterpret_cast<std::uintptr_t>(name) & 0xFFFF));
}

// On success the window owns the region, and the caller must not delete it; on FALSE it remains
// the caller's. Null takes the region away.
BOOL SetWindowRgn(HWND handle, HRGN region, BOOL) {
  HRGN old = nullptr;
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return FALSE;
    old = window->region;
    window->region = region;
  }
  // Setting the same region again must not delete it, as the window still uses it.
  if (old != nullptr && old != region) DeleteObject(old);
  ApplyWindowRegion(handle);
  return TRUE;
}

namespace {
struct MenuItem {
  UINT type = 0;
  UINT state = 0;
  UINT id = 0;
  HMENU submenu = nullptr;
  std::u16string text;
};
// Menus have a lock of their own, apart from state.mutex. It is not recursive, so a function that
// holds it must not call another menu function.
std::mutex g_menuMutex;
std::map<HMENU, std::vector<MenuItem>> g_menus;
std::uintptr_t g_nextMenu = 0x40000;
}  // namespace

HMENU CreateMenu() {
  std::lock_guard lock(g_menuMutex);
  HMENU menu = reinterpret_cast<HMENU>(g_nextMenu);
  g_nextMenu += 0x10;
  // Indexing enters an empty list, so the new menu exists and counts 0 items, where an unknown one
  // counts -1.
  g_menus[menu];
  return menu;
}

HMENU CreatePopupMenu() { return CreateMenu(); }

BOOL DestroyMenu(HMENU menu) {
  std::lock_guard lock(g_menuMutex);
  auto it = g_menus.find(menu);
  if (it == g_menus.end()) return FALSE;
  // The submenus are noted before the erase, which takes the item list with it. A list of work is
  // used instead of recursion because DestroyMenu would lock g_menuMutex a second time.
  std::vector<HMENU> submenus;
  for (const MenuItem& item : it->second) {
    if (item.submenu != nullptr) submenus.push_back(item.submenu);
  }
  g_menus.erase(it);
  // A menu owns its submenus: they go with it.
  while (!submenus.empty()) {
    HMENU sub = submenus.back();
    submenus.pop_back();
    auto found = g_menus.find(sub);
    // A submenu that hangs from two items, or was destroyed earlier, is already gone. Skipping it
    // also ends the loop if menus contain each other.
    if (found == g_menus.end()) continue;
    for (const MenuItem& item : found->second) {
      if (item.submenu != nullptr) submenus.push_back(item.submenu);
    }
    g_menus.erase(found);
  }
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard lock(g_menuMutex);
  auto it = g_menus.find(menu);
  return it == g_menus.end() ? -1 : static_cast<int>(it->second.size());
}

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
  if (info == nullptr || info->cbSize != sizeof(MENUITEMINFOW)) return FALSE;
  std::lock_guard lock(g_menuMutex);
  auto it = g_menus.find(menu);
  if (it == g_menus.end()) return FALSE;
  MenuItem entry;
  // Only the members named in fMask are read; the others keep the zero defaults of MenuItem.
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) entry.type = info->fType;
  if (info->fMask & MIIM_STATE) entry.state = info->fState;
  if (info->fMask & MIIM_ID) entry.id = info->wID;
  if (info->fMask & MIIM_SUBMENU) entry.submenu = info->hSubMenu;
  // MIIM_TYPE covers type and text together, but a separator has no text. MIIM_STRING asks for the
  // text by itself.
  if (((info->fMask & MIIM_TYPE) && (entry.type & MFT_SEPARATOR) == 0) || (info->fMask & MIIM_STRING)) {
    if (info->dwTypeData != nullptr) entry.text = info->dwTypeData;
  }
  std::vector<MenuItem>& items = it->second;
  // The end is the default place. A position past it is cut back, so 10 in a menu of 3 items
  // inserts at 3. By id, the new item goes before the first one with that id, or last if there is
  // none.
  std::size_t at = items.size();
  if (byPosition) {
    at = std::min<std::size_t>(item, items.size());
  } else {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].id == item) {
        at = i;
        break;
      }
    }
  }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
  if (info == nullptr || info->cbSize != sizeof(MENUITEMINFOW)) return FALSE;
  std::lock_guard lock(g_menuMutex);
  auto it = g_menus.find(menu);
  if (it == g_menus.end()) return FALSE;
  const MenuItem* found = nullptr;
  if (byPosition) {
    // Unlike in InsertMenuItemW, a position past the end is a failure here and not cut back.
    if (item < it->second.size()) found = &it->second[item];
  } else {
    for (const MenuItem& entry : it->second) {
      if (entry.id == item) {
        found = &entry;
        break;
      }
    }
  }
  if (found == nullptr) return FALSE;
  if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = found->type;
  if (info->fMask & MIIM_STATE) info->fState = found->state;
  if (info->fMask & MIIM_ID) info->wID = found->id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = found->submenu;
  if (((info->fMask & MIIM_TYPE) && (found->type & MFT_SEPARATOR) == 0) || (info->fMask & MIIM_STRING)) {
    // cch counts the terminator on the way in but not on the way out: "Open" with cch 3 gives "Op"
    // and sets cch to 2. With no buffer cch becomes the full length, 4, so the caller can allocate
    // 5. The test for zero keeps cch - 1 from wrapping round.
    if (info->dwTypeData != nullptr && info->cch > 0) {
      const std::size_t n = std::min<std::size_t>(found->text.size(), info->cch - 1);
      std::copy(found->text.begin(), found->text.begin() + static_cast<std::ptrdiff_t>(n), info->dwTypeData);
      info->dwTypeData[n] = 0;
      info->cch = static_cast<UINT>(n);
    } else {
      info->cch = static_cast<UINT>(found->text.size());
    }
  }
  return TRUE;
}

BOOL SetMenu(HWND handle, HMENU menu) {
  {
    State& state = GetState();
    std::lock_guard lock(state.mutex);
    Window* window = FindWindowLocked(handle);
    if (window == nullptr) return FALSE;
    window->menu = menu;
  }
  // A menu takes 20 pixels from the top of the client area, so attaching or removing one changes
  // both its origin and its height, and WM_SIZE and WM_MOVE follow. Swapping one menu for another
  // sends neither.
  NotifyGeometry(handle, false);
  return TRUE;
}

BOOL DrawMenuBar(HWND handle) { return IsWindow(handle); }

BOOL WINNLSEnableIME(HWND, BOOL enable) {
  // One setting for the whole process, whichever window is named; the first call returns TRUE.
  static BOOL state = TRUE;
  const BOOL previous = state;
  state = enable;
  return previous;
}
