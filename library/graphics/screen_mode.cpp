// Screen size and depth, the full-screen resolution modes, the display table, the display-mode
// change of the software renderer and the screen-mode change. Displays come from SDL when its
// video is up; headless there is one 1920 x 1080 display.
#include "library/graphics/screen_mode.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

#include "library/core/library_state.h"
#include "library/core/log.h"
#include "library/core/message_pump.h"
#include "library/core/vector_math.h"
#include "library/core/winapi_table.h"
#include "library/core/window_state.h"
#include "library/graphics/area_hooks.h"
#include "library/graphics/backend_dispatch.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/graph_handle.h"
#include "library/graphics/graphics_system.h"
#include "library/graphics/screen_flip.h"
#include "platform/win32/text_utf.h"

namespace ZeRad {

// Shared by the whole module and zero at start: a width or height of 0 means that no size was
// chosen yet. The full-screen selection and the fit rectangle both put 640 x 480 in its place
// before they divide by it.
SCREENSTATE Screen{};

namespace {

// displays and modes run in parallel: modes[i] owns the storage that displays[i].modes points
// into. Whoever changes either list has to call LinkModes before a record is read.
struct DisplayTable {
  bool built = false;
  std::vector<DISPLAYINFO> displays;
  std::vector<std::vector<DISPLAYMODEDATA>> modes;
  int primary = 0;
  int target = 0;
  // target counts only while this is set; otherwise the primary display is the chosen one.
  bool targetSet = false;
};
DisplayTable& Displays() {
  static DisplayTable table;
  return table;
}

// Keeps the list free of exact repeats and of depths below 16 bits. The order of arrival is kept,
// and it matters: Graphics_Screen_SelectFullScreenMode compares strictly, so among equally good
// modes the earliest wins.
void AddMode(std::vector<DISPLAYMODEDATA>& list, DISPLAYMODEDATA m) {
  if (m.colorBits < 16) return;
  for (const auto& e : list)
    if (e.width == m.width && e.height == m.height && e.colorBits == m.colorBits &&
        e.refreshRate == m.refreshRate)
      return;
  list.push_back(m);
}

// Points each record at its own mode list, or at null when that list is empty. Run it last, once
// both vectors have their final contents, as a later change to a list can move its storage.
void LinkModes(DisplayTable& t) {
  for (size_t i = 0; i < t.displays.size(); ++i) {
    t.displays[i].modeCount = static_cast<int32_t>(t.modes[i].size());
    t.displays[i].modes = t.modes[i].empty() ? nullptr : t.modes[i].data();
  }
}

void SetName(DISPLAYINFO& d, const char* utf8) {
  const std::u16string name = Win32Text_Utf8ToUtf16(utf8 != nullptr ? utf8 : "DISPLAY");
  // At most 127 UTF-16 units are copied, which leaves room for the terminating zero; a longer name
  // is cut.
  const size_t n = std::min<size_t>(name.size(), 127);
  std::copy_n(name.begin(), n, d.name);
  d.name[n] = 0;
}

void LogDisplay(int index, const DISPLAYINFO& d) {
  // A display whose DPI could not be read has 0 here, and its line is logged without the DPI part.
  if (d.dpiX > 0 && d.dpiY > 0) {
    AppendLogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", index, d.name,
                         d.desktopWidth, d.desktopHeight, d.colorBits, d.refreshRate, d.dpiX, d.dpiY);
  } else {
    AppendLogFormatUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", index, d.name,
                         d.desktopWidth, d.desktopHeight, d.colorBits, d.refreshRate);
  }
}

bool EnsureDisplays() { return Graphics_Display_Enumerate() == 0; }

// The result points into the display table and holds only until the table is freed or filled
// again. Null means that the chosen index has no record; the callers then go on with
// SystemScreenMode or without a mode list.
const DISPLAYINFO* ChosenDisplay() {
  if (!EnsureDisplays()) return nullptr;
  return Graphics_Display_Get(Graphics_Display_GetChosenIndex());
}

// The primary screen as the system reports it, for when no display record can be had.
DISPLAYMODEDATA SystemScreenMode() {
  WinApi_EnsureLoaded();
  // These values remain for whatever the system functions are not there to answer.
  DISPLAYMODEDATA m{1920, 1080, 32, 60};
  if (WinApiTable.GetSystemMetrics != nullptr) {
    m.width = WinApiTable.GetSystemMetrics(SM_CXSCREEN);
    m.height = WinApiTable.GetSystemMetrics(SM_CYSCREEN);
  }
  if (WinApiTable.GetDC != nullptr && WinApiTable.GetDeviceCaps != nullptr) {
    HDC dc = WinApiTable.GetDC(nullptr);
    // The full depth is the bits per pixel of one plane times the number of planes.
    m.colorBits = WinApiTable.GetDeviceCaps(dc, BITSPIXEL) * WinApiTable.GetDeviceCaps(dc, PLANES);
    m.refreshRate = WinApiTable.GetDeviceCaps(dc, VREFRESH);
    WinApiTable.ReleaseDC(nullptr, dc);
  }
  return m;
}

bool Windowed() { return IsWindowMode() != 0; }

// The library counts as started for the settings that only apply before start-up.
bool GraphicsStarted() { return IsLibraryInitialized() || GraphSystem.Initialized; }

// Whether the display mode was changed away from the desktop's (restored on leaving full screen).
bool g_displayModeChanged = false;

// Only records the mode; no display or device is touched. The size goes through
// Graphics_Screen_SetSize so that the mode size and the aspect size follow it. Any depth other
// than 32 selects the 16-bit memory image kind.
void StoreMode(int width, int height, int bits, int refresh) {
  Graphics_Screen_SetSize(width, height);
  Screen.colorBits = bits;
  Screen.refreshRate = refresh;
  MemImg_SetScreen32Bit(bits == 32 ? kMemImgKind32 : kMemImgKind16);
}

}  // namespace

// width and height are kept as given, even 0, while the mode size replaces a 0 on each axis by
// itself: (0, 600) gives a mode size of 640 x 600.
int Graphics_Screen_SetSize(int width, int height) {
  Screen.width = width;
  Screen.height = height;
  Screen.modeWidth = width != 0 ? width : 640;
  Screen.modeHeight = height != 0 ? height : 480;
  SetAspectScreenSize(Screen.modeWidth, Screen.modeHeight);
  return 0;
}

// Returns 0 when the requested mode is in force or, before graphics has started, stored for the
// start. -1 means refused or not reached, and -2 that the change ended in the 640 x 480 fallback.
// With the 320 x 240 emulation on, the caller's size is replaced before it is checked, so even a
// size of 0 is accepted then.
int SetScreenMode(int width, int height, int bits, int refresh) {
  if (Screen.emulation320x240) {
    width = 320;
    height = 240;
  } else if (width <= 0 || height <= 0) {
    return -1;
  }
  if (bits == 0) bits = 16;
  if (bits != 8 && bits != 16 && bits != 32) return -1;
  if (!GraphSystem.Initialized) {
    StoreMode(width, height, bits, refresh);
    return 0;
  }
  const int oldW = Screen.width, oldH = Screen.height, oldBits = Screen.colorBits,
            oldRefresh = Screen.refreshRate;
  // The result is not used, because Graphics_Screen_ChangeMode also returns 0 when one of its
  // fallback modes started. The comparisons below find out from Screen which mode really came up.
  Graphics_Screen_ChangeMode(width, height, bits, 0, refresh, 0);
  const bool scaledFullScreen = !Windowed() && Screen.fullScreenMode != 0;
  if (Screen.width == width && Screen.height == height) {
    // In scaled full screen the size alone decides; depth and refresh rate are not compared.
    if (scaledFullScreen) return 0;
    if (Screen.colorBits == bits && Screen.refreshRate == refresh) return 0;
  }
  // This test comes before the 640 x 480 one so that a return to an old mode that was itself 640 x
  // 480 gives -1, not -2. Going from 800 x 600 to a failing 1280 x 720, -1 means 800 x 600 is
  // back, and -2 that it failed too and 640 x 480 at 16 bits was started.
  if (Screen.width == oldW && Screen.height == oldH && Screen.colorBits == oldBits &&
      Screen.refreshRate == oldRefresh)
    return -1;
  if (Screen.width == 640 && Screen.height == 480 &&
      (scaledFullScreen || (Screen.colorBits == 16 && Screen.refreshRate == 0)))
    return -2;
  return -1;
}

int GetScreenState(int* width, int* height, int* colorBits) {
  if (width != nullptr) *width = Screen.width;
  if (height != nullptr) *height = Screen.height;
  if (colorBits != nullptr) *colorBits = GetScreenColorBits();
  return 0;
}

// Unlike GetScreenState, which can report a size of 0 before one is set, this answers 640 x 480
// for what is missing.
int GetScreenModeSize(int* width, int* height) {
  if (width != nullptr) *width = Screen.modeWidth != 0 ? Screen.modeWidth : 640;
  if (height != nullptr) *height = Screen.modeHeight != 0 ? Screen.modeHeight : 480;
  return 0;
}

int Set320x240Emulation(int flag) {
  if (GraphicsStarted()) return -1;
  // Set before the call below, since SetScreenMode reads it to force 320 x 240. Graphics is not
  // running at this point, so that call only stores the mode. Clearing the flag leaves the stored
  // size as it is.
  Screen.emulation320x240 = flag ? 1 : 0;
  if (flag) {
    SetScreenMode(320, 240, GetScreenColorBits(), Screen.refreshRate);
    Screen.scalingFilter = 1;
  }
  return 0;
}

int SetFullScreenScaleMode(int mode) {
  // Compared with the request, not with fullScreenMode, which the mode selection may have turned
  // from 2 into 3.
  if (Screen.fullScreenModeRequest == mode) return 0;
  Screen.fullScreenModeRequest = mode;
  Screen.fullScreenMode = mode;
  if (!Windowed()) {
    Window_CallUpdateStyle(1);
    // The -1 arguments keep size, depth and rate. As nothing differs then, the last argument has
    // to force the change, or Graphics_Screen_ChangeMode would return without restarting graphics.
    // In a window the mode is only stored.
    Graphics_Screen_ChangeMode(-1, -1, -1, 0, -1, 1);
  }
  return 0;
}

int GetFullScreenScaleMode() { return Screen.fullScreenMode; }

int IsFullScreenScaled() { return !Windowed() && Screen.fullScreenMode != 0 ? 1 : 0; }

int SetFullScreenScalingFilter(int filter, int second) {
  Screen.scalingFilter = filter;
  Screen.scalingFilterExtra = second;
  return 0;
}

// Fills the table once and returns at once on later calls, until Graphics_Display_Free clears
// built. Real displays are read only when SDL's video runs on a driver that has a screen; in every
// other case one fixed display stands in, so the table never ends up empty.
int Graphics_Display_Enumerate() {
  DisplayTable& t = Displays();
  if (t.built) return 0;
  t.displays.clear();
  t.modes.clear();
  AppendLogUtf16(u"ディスプレイ情報のセットアップ開始\n");
  IndentLog();
  const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
  const bool real = driver != nullptr && SDL_strcmp(driver, "dummy") != 0 &&
                    SDL_strcmp(driver, "offscreen") != 0;
  const int count = real ? std::max(SDL_GetNumVideoDisplays(), 0) : 0;
  AppendLogFormatUtf16(u"モニターの数：%d  ディスプレイデバイスの数：%d", std::max(count, 1),
                       std::max(count, 1));
  for (int i = 0; i < count; ++i) {
    DISPLAYINFO d{};
    SDL_Rect bounds{};
    SDL_DisplayMode current{};
    // A display that cannot be read is left out and the following ones move up, so an index into
    // this table need not be SDL's index.
    if (SDL_GetDisplayBounds(i, &bounds) != 0 || SDL_GetDesktopDisplayMode(i, &current) != 0)
      continue;
    d.primary = i == 0 ? 1 : 0;
    // right and bottom are exclusive: a 1920 wide display at x 0 has right 1920, where its
    // neighbour can begin.
    d.monitorRect = RECT{bounds.x, bounds.y, bounds.x + bounds.w, bounds.y + bounds.h};
    d.width = d.desktopWidth = current.w;
    d.height = d.desktopHeight = current.h;
    // Depths are reduced to 16 or 32: 24 bits counts as 32, 15 as 16. The modes below are treated
    // alike, so several SDL formats can give the same mode, and AddMode keeps one of them.
    d.colorBits = static_cast<int32_t>(SDL_BITSPERPIXEL(current.format)) > 16 ? 32 : 16;
    d.refreshRate = current.refresh_rate;
    float dpiX = 0, dpiY = 0;
    if (SDL_GetDisplayDPI(i, nullptr, &dpiX, &dpiY) == 0) {
      d.dpiX = static_cast<int32_t>(dpiX);
      d.dpiY = static_cast<int32_t>(dpiY);
    }
    SetName(d, SDL_GetDisplayName(i));
    std::vector<DISPLAYMODEDATA> modes;
    const int modeCount = SDL_GetNumDisplayModes(i);
    for (int m = 0; m < modeCount; ++m) {
      SDL_DisplayMode mode{};
      if (SDL_GetDisplayMode(i, m, &mode) != 0) continue;
      AddMode(modes, {mode.w, mode.h, SDL_BITSPERPIXEL(mode.format) > 16 ? 32 : 16,
                      mode.refresh_rate});
    }
    LogDisplay(static_cast<int>(t.displays.size()), d);
    t.displays.push_back(d);
    t.modes.push_back(std::move(modes));
  }
  // Also reached when displays were counted but none of them could be read.
  if (t.displays.empty()) {
    // Headless: the one display of the window stand-in, with the usual modes.
    DISPLAYINFO d{};
    d.primary = 1;
    d.monitorRect = RECT{0, 0, 1920, 1080};
    d.width = d.desktopWidth = 1920;
    d.height = d.desktopHeight = 1080;
    d.colorBits = 32;
    d.refreshRate = 60;
    d.dpiX = d.dpiY = 96;
    SetName(d, "DISPLAY");
    LogDisplay(0, d);
    t.displays.push_back(d);
    std::vector<DISPLAYMODEDATA> modes;
    for (const DISPLAYMODEDATA m : {DISPLAYMODEDATA{640, 480, 32, 60}, {800, 600, 32, 60},
                                    {1280, 720, 32, 60}, {1920, 1080, 32, 60}})
      AddMode(modes, m);
    t.modes.push_back(std::move(modes));
  }
  t.primary = 0;
  // Only now are all records and lists in place; until here the records carry no modes.
  LinkModes(t);
  UnindentLog();
  AppendLogUtf16(u"ディスプレイ情報のセットアップ完了\n");
  t.built = true;
  return 0;
}

// Replaces the table with copies of the given records and their mode lists, then points the
// records at the copies, so the caller's arrays may go afterwards. Each modes pointer must cover
// modeCount entries. If several records are marked primary the last one counts, if none is, the
// first. An earlier choice of target is dropped.
int Graphics_Display_SetForTesting(const DISPLAYINFO* displays, int count) {
  DisplayTable& t = Displays();
  t.displays.assign(displays, displays + count);
  t.modes.clear();
  for (int i = 0; i < count; ++i)
    t.modes.emplace_back(displays[i].modes, displays[i].modes + displays[i].modeCount);
  t.primary = 0;
  for (int i = 0; i < count; ++i)
    if (displays[i].primary) t.primary = i;
  LinkModes(t);
  t.built = true;
  t.targetSet = false;
  return 0;
}

// The chosen target is left alone, so a choice made with SetTargetDisplay still applies once the
// table is built again. Record and mode pointers handed out earlier are no longer valid after
// this.
int Graphics_Display_Free() {
  DisplayTable& t = Displays();
  t.displays.clear();
  t.modes.clear();
  t.built = false;
  return 0;
}

// Does not build the table: before Graphics_Display_Enumerate has run, every index gives null. The
// pointer leads into the table itself.
const DISPLAYINFO* Graphics_Display_Get(int index) {
  DisplayTable& t = Displays();
  if (index < 0 || index >= static_cast<int>(t.displays.size())) return nullptr;
  return &t.displays[index];
}

// The record is a copy, but its modes pointer still leads into the table and lasts only as long as
// the table's lists do.
int Graphics_Display_GetRecord(int index, DISPLAYINFO* out) {
  if (out == nullptr || !EnsureDisplays()) return -1;
  const DISPLAYINFO* d = Graphics_Display_Get(index);
  if (d == nullptr) return -1;
  *out = *d;
  return 0;
}

int Graphics_Display_SetMonitorRect(int index, const RECT& rect) {
  DisplayTable& t = Displays();
  if (index < 0 || index >= static_cast<int>(t.displays.size())) return -1;
  // The rectangle is what SetTargetDisplay searches for the cursor; the recorded width, height and
  // desktop size do not change with it.
  t.displays[static_cast<size_t>(index)].monitorRect = rect;
  return 0;
}

int Graphics_Display_GetChosenIndex() {
  const DisplayTable& t = Displays();
  return t.targetSet ? t.target : t.primary;
}

// A negative index picks the display under the cursor. On any failure the earlier choice stays in
// force.
int SetTargetDisplay(int index) {
  if (!EnsureDisplays()) return -1;
  DisplayTable& t = Displays();
  const int count = static_cast<int>(t.displays.size());
  if (index < 0) {
    WinApi_EnsureLoaded();
    POINT cursor{0, 0};
    if (WinApiTable.GetCursorPos == nullptr || !WinApiTable.GetCursorPos(&cursor)) return -1;
    // Brings every negative argument to -1, so that the check after the loop can tell whether a
    // display was found.
    index = -1;
    for (int i = 0; i < count; ++i) {
      const RECT& r = t.displays[i].monitorRect;
      // The right and bottom edges belong to the next display: with two 1920 wide displays side by
      // side, a cursor at x 1920 is on the second one only.
      if (r.left <= cursor.x && cursor.x < r.right && r.top <= cursor.y && cursor.y < r.bottom) {
        index = i;
        break;
      }
    }
    if (index < 0) return -1;
  }
  if (index >= count) return -1;
  t.target = index;
  t.targetSet = true;
  return 0;
}

int GetDisplayCount() {
  if (!EnsureDisplays()) return -1;
  return static_cast<int>(Displays().displays.size());
}

int GetDisplayModeCount(int display) {
  if (!EnsureDisplays()) return -1;
  const DISPLAYINFO* d = Graphics_Display_Get(display);
  return d != nullptr ? d->modeCount : -1;
}

// out must not be null and is also the return value. It is filled with -1 first, so a bad display
// or mode index leaves -1 in all four fields.
DISPLAYMODEDATA* GetDisplayModeRecord(DISPLAYMODEDATA* out, int modeIndex, int display) {
  *out = DISPLAYMODEDATA{-1, -1, -1, -1};
  if (!EnsureDisplays()) return out;
  const DISPLAYINFO* d = Graphics_Display_Get(display);
  if (d == nullptr || modeIndex < 0 || modeIndex >= d->modeCount) return out;
  *out = d->modes[modeIndex];
  return out;
}

int GetRefreshRate() {
  // Asked of the display the main window is on (the screen before there is a window), not of
  // the display table, whose records hold the rates of the moment they were read.
  WinApi_EnsureLoaded();
  if (WinApiTable.GetDC == nullptr || WinApiTable.GetDeviceCaps == nullptr) return -1;
  const HWND window = GetWindowState().mainWindow;
  const HDC dc = WinApiTable.GetDC(window);
  if (dc == nullptr) return -1;
  const int rate = WinApiTable.GetDeviceCaps(dc, VREFRESH);
  WinApiTable.ReleaseDC(window, dc);
  // Windows reports 0 or 1 for the hardware's default rate, which is no frequency; whatever is
  // below 20 is answered as unknown.
  return rate < 20 ? -1 : rate;
}

// Picks Screen.chosenMode for the requested full-screen mode. Mode 2 looks for a display mode that
// is a whole multiple of the screen and otherwise goes on as mode 1; mode 1 takes the display's
// current mode if the screen fits in it and otherwise goes on as mode 3, the largest mode.
// Requests above 3 leave chosenMode alone.
int Graphics_Screen_SelectFullScreenMode() {
  if (Screen.width == 0 || Screen.height == 0) Graphics_Screen_SetSize(640, 480);
  const DISPLAYINFO* d = ChosenDisplay();
  if (Screen.colorBits == 0) Screen.colorBits = 16;
  // Taken afresh from the request, as an earlier run may have replaced 2 by 3.
  Screen.fullScreenMode = Screen.fullScreenModeRequest;
  int mode = Screen.fullScreenMode;
  if (mode > 3) return 0;
  const int sw = Screen.width, sh = Screen.height, bits = Screen.colorBits;
  auto current = [&] {
    Screen.chosenMode = d != nullptr
                            ? DISPLAYMODEDATA{d->width, d->height, d->colorBits, d->refreshRate}
                            : SystemScreenMode();
  };
  if (mode == 2) {
    // Without a display record there is no mode list: no multiple, so on as mode 1.
    const int modeCount = d != nullptr ? d->modeCount : 0;
    // Three winners, each the smallest multiple: [0] at any depth, [1] at the screen's depth, [2]
    // at its depth and refresh rate, where a rate of 0 accepts every rate.
    const DISPLAYMODEDATA* best[3] = {nullptr, nullptr, nullptr};
    int bestK[3] = {0, 0, 0};
    for (int i = 0; i < modeCount; ++i) {
      const DISPLAYMODEDATA& m = d->modes[i];
      // Both axes must divide evenly and by the same factor. For a 640 x 480 screen, 1280 x 960
      // passes with factor 2, while 800 x 600 leaves a remainder and 1280 x 480 has the factors 2
      // and 1.
      if (m.width % sw != 0 || m.height % sh != 0 || m.width / sw != m.height / sh) continue;
      const int k = m.width / sw;
      // A mode of size 0 divides without remainder, but its factor is 0.
      if (k < 1) continue;
      if (best[0] == nullptr || k < bestK[0]) best[0] = &m, bestK[0] = k;
      if (m.colorBits == bits) {
        if (best[1] == nullptr || k < bestK[1]) best[1] = &m, bestK[1] = k;
        if ((Screen.refreshRate == 0 || m.refreshRate == Screen.refreshRate) &&
            (best[2] == nullptr || k < bestK[2]))
          best[2] = &m, bestK[2] = k;
      }
    }
    // The strictest match goes first, even at a larger factor: a 32-bit 640 x 480 screen takes
    // 1280 x 960 at 32 bits before 640 x 480 at 16 bits.
    for (int i = 2; i >= 0; --i) {
      if (best[i] != nullptr) {
        Screen.chosenMode = *best[i];
        // A multiple above 1 needs scaling. As mode 3 the fit rectangle is worked out from
        // chosenMode and positions are converted through it, whereas mode 2 passes positions on
        // unchanged.
        if (bestK[i] != 1) Screen.fullScreenMode = 3;
        return 0;
      }
    }
    mode = 1;
  }
  if (mode == 1) {
    if (d == nullptr || (d->width >= sw && d->height >= sh)) {
      current();
      return 0;
    }
    mode = 3;
  }
  if (mode == 0) {
    current();
    return 0;
  }
  // Mode 3: the largest mode, preferring the screen's colour depth when it is as large.
  if (d == nullptr || d->modeCount == 0) {
    // Marks that there is no mode: Graphics_Display_ChangeMode refuses a depth of -1, and the fit
    // rectangle in mode 3 refuses the negative size.
    Screen.chosenMode = DISPLAYMODEDATA{-1, -1, -1, -1};
    return 0;
  }
  const DISPLAYMODEDATA* largest = nullptr;
  const DISPLAYMODEDATA* largestDepth = nullptr;
  for (int i = 0; i < d->modeCount; ++i) {
    const DISPLAYMODEDATA& m = d->modes[i];
    const int64_t area = int64_t{m.width} * m.height;
    if (largest == nullptr || area > int64_t{largest->width} * largest->height) largest = &m;
    if (m.colorBits == bits &&
        (largestDepth == nullptr || area > int64_t{largestDepth->width} * largestDepth->height))
      largestDepth = &m;
  }
  // The matching depth wins only at the full size: with 1920 x 1080 at 16 bits and 1280 x 720 at
  // 32 bits, a 32-bit screen still gets 1920 x 1080.
  if (largestDepth != nullptr &&
      int64_t{largestDepth->width} * largestDepth->height >=
          int64_t{largest->width} * largest->height)
    Screen.chosenMode = *largestDepth;
  else
    Screen.chosenMode = *largest;
  return 0;
}

// Centres the screen in the output at its own aspect ratio and stores the result in
// Screen.fitRect. Mode 3 measures against chosenMode, so Graphics_Screen_SelectFullScreenMode has
// to have run; modes 0 and 1 use the chosen display. For other modes it returns 0 and leaves the
// old rectangle.
int Graphics_Screen_CalcFullScreenFitRect() {
  const int mode = Screen.fullScreenMode;
  if (mode != 0 && mode != 1 && mode != 3) return 0;
  int dw, dh;
  if (mode == 3) {
    dw = Screen.chosenMode.width;
    dh = Screen.chosenMode.height;
  } else {
    const DISPLAYINFO* d = ChosenDisplay();
    const DISPLAYMODEDATA system = d != nullptr ? DISPLAYMODEDATA{} : SystemScreenMode();
    dw = d != nullptr ? d->width : system.width;
    dh = d != nullptr ? d->height : system.height;
  }
  if (Screen.width == 0 || Screen.height == 0) Graphics_Screen_SetSize(640, 480);
  if (dw <= 0 || dh <= 0) return -1;
  const int sw = Screen.width, sh = Screen.height;
  // Full height is tried first. 640 x 480 on 1920 x 1080 gives a width of 1080 * 640 / 480 = 1440,
  // so the rectangle runs from 240 to 1680. 1920 x 800 would need 2592, so the width becomes 1920
  // and the height 800, with 140 rows free above and below.
  int64_t fw = int64_t{dh} * sw / sh, fh = dh;
  if (fw >= dw) {
    fw = dw;
    fh = int64_t{dw} * sh / sw;
  }
  const int left = static_cast<int>((dw - fw) / 2), top = static_cast<int>((dh - fh) / 2);
  Screen.fitRect = RECT{left, top, left + static_cast<int>(fw), top + static_cast<int>(fh)};
  return 0;
}

// Maps a screen position through the fit rectangle: on a 640 x 480 screen shown at 1920 x 1080,
// (320, 240) becomes 320 * 1440 / 640 + 240 = 960 and 540. Mode 2 passes the position through. For
// a mode above 3 it returns 0 without writing the outputs, so the caller should set them
// beforehand.
int Graphics_Screen_ScreenToOutputPos(int x, int y, int* outX, int* outY) {
  const int mode = Screen.fullScreenMode;
  if (mode > 3) return 0;
  if (mode != 2) {
    if (Graphics_Screen_CalcFullScreenFitRect() != 0 || Screen.width == 0 || Screen.height == 0)
      return -1;
    const RECT& r = Screen.fitRect;
    x = static_cast<int>(int64_t{x} * (r.right - r.left) / Screen.width + r.left);
    y = static_cast<int>(int64_t{y} * (r.bottom - r.top) / Screen.height + r.top);
  }
  if (outX != nullptr) *outX = x;
  if (outY != nullptr) *outY = y;
  return 0;
}

// The way back, once the output origin is taken off: x 960 gives (960 - 240) * 640 / 1440 = 320.
// Nothing is clamped, so a position in the border beside the picture lies outside the screen; x 0
// gives -106.
int Graphics_Screen_OutputToScreenPos(int x, int y, int* outX, int* outY) {
  x -= Screen.outputOriginX;
  y -= Screen.outputOriginY;
  const int mode = Screen.fullScreenMode;
  if (mode > 3) return 0;
  if (mode != 2) {
    if (Graphics_Screen_CalcFullScreenFitRect() != 0) return -1;
    const RECT& r = Screen.fitRect;
    // A very flat or narrow screen can round one side of the rectangle to 0, which must not become
    // a divisor below.
    if (r.right == r.left || r.bottom == r.top) return -1;
    x = static_cast<int>(int64_t{x - r.left} * Screen.width / (r.right - r.left));
    y = static_cast<int>(int64_t{y - r.top} * Screen.height / (r.bottom - r.top));
  }
  if (outX != nullptr) *outX = x;
  if (outY != nullptr) *outY = y;
  return 0;
}

// Returns 1 when a changed mode was given up and 0 when there was nothing to undo. The flag is
// cleared first, so a second call does nothing.
int Graphics_Display_RestoreDesktopMode() {
  if (!g_displayModeChanged) return 0;
  g_displayModeChanged = false;
  WinApi_EnsureLoaded();
  // A null mode with flags 0 tells Windows to go back to the display mode stored in the registry.
  if (WinApiTable.ChangeDisplaySettingsA != nullptr) WinApiTable.ChangeDisplaySettingsA(nullptr, 0);
  return 1;
}

// Switches the display to the mode picked by Graphics_Screen_SelectFullScreenMode, loosening the
// request after each refusal: first with the refresh rate, then without it, then at 32 bits if no
// hardware renderer was requested. Returns -1 when all of them are refused.
int Graphics_Display_ChangeMode() {
  AppendLogFormatUtf16(u"画面モードの変更処理を開始します %u x %u  %u bit ", Screen.width,
                       Screen.height, GetScreenColorBits());
  IndentLog();
  Graphics_Screen_SelectFullScreenMode();
  const DISPLAYMODEDATA chosen = Screen.chosenMode;
  if (chosen.colorBits != 16 && chosen.colorBits != 32) {
    AppendLogUtf16(u"失敗しました\n");
    AppendLogUtf16WithErrorCode(0x1020003, u"VUderudが対応していない画面カラーモードが指定されました\n");
    UnindentLog();
    return -1;
  }
  AppendLogUtf16(u"画面解像度を変更します... ");
  WinApi_EnsureLoaded();
  DEVMODEA request{};
  request.dmSize = sizeof request;
  // Windows reads only the members named in dmFields, so the frequency counts only once its flag
  // is added below.
  request.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT;
  request.dmBitsPerPel = static_cast<DWORD>(GetScreenColorBits());
  request.dmPelsWidth = static_cast<DWORD>(chosen.width);
  request.dmPelsHeight = static_cast<DWORD>(chosen.height);
  if (Screen.refreshRate != 0) {
    request.dmFields |= DM_DISPLAYFREQUENCY;
    request.dmDisplayFrequency = static_cast<DWORD>(Screen.refreshRate);
  }
  auto change = [&](DWORD flags) {
    return WinApiTable.ChangeDisplaySettingsA != nullptr &&
           WinApiTable.ChangeDisplaySettingsA(&request, flags) == DISP_CHANGE_SUCCESSFUL;
  };
  bool ok = change(CDS_FULLSCREEN);
  if (!ok) {
    // Without the refresh rate, which is forgotten for later changes too.
    request.dmFields &= ~static_cast<DWORD>(DM_DISPLAYFREQUENCY);
    request.dmDisplayFrequency = 0;
    Screen.refreshRate = 0;
    ok = change(0);
  }
  if (!ok && GraphSystem.NoHardwareRequest) {
    request.dmBitsPerPel = 32;
    ok = change(0);
  }
  if (!ok) {
    AppendLogUtf16WithErrorCode(0x1020004, u"画面モードの変更に失敗しました\n");
    UnindentLog();
    return -1;
  }
  // Set only after a successful change, so that Graphics_Display_RestoreDesktopMode never resets a
  // display that was not switched here.
  g_displayModeChanged = true;
  AppendLogUtf16(u"成功しました\n");
  UnindentLog();
  Graphics_Software_BlackFillCountdown = 10;
  return 0;
}

// Ends graphics and starts it again in the new mode. -1 for a value keeps the current one, and
// either force flag restarts even when nothing differs. Returns 0 if graphics runs afterwards,
// perhaps in a fallback mode, and -1 if no mode would start. Every way out has to clear
// Screen.modeChanging.
int Graphics_Screen_ChangeMode(int width, int height, int bits, int force, int refresh,
                               int force2) {
  Screen.modeChanging = 1;
  // Queued draws belong to the old screen and have to go out while it still exists.
  FlushPendingDraws();
  if (width == -1) width = Screen.width;
  if (height == -1) height = Screen.height;
  if (bits == -1) bits = Screen.colorBits;
  if (refresh == -1) refresh = Screen.refreshRate;
  if (width == Screen.width && height == Screen.height && bits == Screen.colorBits &&
      refresh == Screen.refreshRate && !force && !force2) {
    Screen.modeChanging = 0;
    return 0;
  }
  AppendLogUtf16(u"画面モード変更処理を開始します\n");
  IndentLog();
  // The fonts end with graphics: the default font the game set up comes back as it was.
  const GRAPHICS_AREA_HOOKS& hooks = Graphics_AreaHooks();
  DEFAULT_FONT_STATE font{};
  // The state is taken only if it can also be put back, and before Graphics_End, after which the
  // fonts are gone.
  const bool fontKept = GraphSystem.Initialized && hooks.getDefaultFontState != nullptr &&
                        hooks.setDefaultFontState != nullptr && hooks.getDefaultFontState(&font) == 0;
  const int oldW = Screen.width, oldH = Screen.height, oldBits = Screen.colorBits,
            oldRefresh = Screen.refreshRate;
  Screen.sizeBeforeChange[0] = oldW;
  Screen.sizeBeforeChange[1] = oldH;
  RECT client{};
  // Without a window, or when the call fails, the client size before the change is recorded as 0 x
  // 0.
  if (HWND window = GetWindowHandle(); window == nullptr || !WinApiTable.GetClientRect(window, &client)) client = RECT{};
  Screen.clientSizeBeforeChange[0] = client.right - client.left;
  Screen.clientSizeBeforeChange[1] = client.bottom - client.top;
  if (!GraphSystem.Initialized) {
    // Graphics starts later with these values.
    StoreMode(width, height, bits, refresh);
    UnindentLog();
    Screen.modeChanging = 0;
    return 0;
  }
  // The window shows the last frame at its new size while graphics starts again, and until the
  // caller has drawn on the new screen.
  Graphics_Screen_KeepShownPicture();
  // The model handles are deleted while graphics is still running, ahead of Graphics_End.
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::deleteModelHandles);
  Graphics_RunAreaHook(&GRAPHICS_AREA_HOOKS::deleteLive2DModelHandles);
  Graphics_End();
  // Leaving the changed display mode: the desktop gets its own mode back.
  if (Windowed() || Screen.fullScreenModeRequest == 0) Graphics_Display_RestoreDesktopMode();
  // The mode selection of the last start may have changed it, so the new start begins from the
  // request again.
  Screen.fullScreenMode = Screen.fullScreenModeRequest;
  if (fontKept) hooks.setDefaultFontState(&font);
  // The values are stored first because Graphics_Start takes no arguments and works from Screen. A
  // failed attempt leaves its values there, which is why each fallback stores its own.
  auto attempt = [](int w, int h, int b, int r) {
    StoreMode(w, h, b, r);
    return Graphics_Start() == 0;
  };
  bool ok = attempt(width, height, bits, refresh);
  if (!ok && width == 320 && height == 240) {
    // The display cannot show 320 x 240: a 640 x 480 screen, with the emulation when it can
    // still be asked for.
    Graphics_Screen_SetSize(640, 480);
    Set320x240Emulation(1);
    ok = Graphics_Start() == 0;
  }
  // The fallbacks run from the old mode to 640 x 480 at 16 and then 32 bits, each only if
  // everything before it failed. A success here still returns 0, so callers compare Screen with
  // what they asked for.
  if (!ok) ok = attempt(oldW, oldH, oldBits, oldRefresh);
  if (!ok) ok = attempt(640, 480, 16, 0);
  if (!ok) ok = attempt(640, 480, 32, 0);
  int result = 0;
  if (!ok) {
    AppendLogUtf16(u"予期せぬ画面モード変更不能現象が起きました2\n");
    UnindentLog();
    // With graphics stopped no drawn screen can follow to end the keeping, so it is ended here.
    Graphics_Screen_EndKeepingShownPicture();
    result = -1;
  } else {
    if (Windowed() || Screen.fullScreenMode == 0) Window_CallUpdateStyle(0);
    UnindentLog();
    AppendLogUtf16(u"画面モード変更処理は正常に終了しました\n");
    if (GetWindowHandle() != nullptr) Window_ProcessMessages();
    // The start reset the draw state: the target is the front screen, until the caller sets
    // the back screen again.
    SetShaderRenderTarget(0, DrawSettings.DrawTarget[0], DrawSettings.DrawTargetSurface[0],
                          DrawSettings.DrawTargetMipLevel[0]);
    if (GraphSystem.HardwareActive) Graphics_Platform_ResetRenderTargets();
    Window_RefreshDragDrop();
  }
  Screen.modeChanging = 0;
  return result;
}

}  // namespace ZeRad
