// Dialogs from templates: creation, the controls' messages, drawing and the dialog messages of
// the pump (see user32_dialog.h).
#include "platform/win32/user32_dialog.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/gdi32.h"
#include "platform/win32/gdi32_font.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/text_utf.h"
#include "platform/win32/user32_internal.h"

namespace {

// Dialog base units of the 8-point dialog font: 4 horizontal units are 6 pixels, 8 vertical
// units 13 pixels.
constexpr int kBaseX = 6;
constexpr int kBaseY = 13;
constexpr int kScrollBar = 14;  // width of an edit field's scroll bars
// Controls are not windows of their own: their handles are plain numbers counted up from here,
// which the registry maps back to a dialog and an id.
constexpr std::uintptr_t kFirstControlHandle = 0x40000000;

constexpr COLORREF kDialogFace = RGB(240, 240, 240);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kDialogEdge = RGB(160, 160, 160);
constexpr COLORREF kShadow = RGB(105, 105, 105);
constexpr COLORREF kTrack = RGB(230, 230, 230);
constexpr COLORREF kThumb = RGB(192, 192, 192);
constexpr COLORREF kPressed = RGB(204, 228, 247);

// One item of a dialog, kept as plain data. The scroll offsets matter for edit fields, and
// DrawEdit relies on ScrollEdit having kept them in range.
struct Control {
  int id = 0;
  DIALOG_CONTROL_KIND kind = DIALOG_CONTROL_KIND::Static;
  DWORD style = 0;
  DWORD exStyle = 0;
  RECT rect{};  // in the dialog's client area, pixels
  std::u16string text;
  // Set by WM_SETREDRAW. While it is false for one control, Repaint leaves the whole dialog as it
  // was.
  bool redraw = true;
  int scrollX = 0;    // pixels
  int firstLine = 0;  // lines
  HWND handle = nullptr;
};

// State of one open dialog, from CreateDialogParamW until WM_NCDESTROY. The size is that of the
// client area, and the pixels vector stays empty until the first Render.
struct Dialog {
  DLGPROC procedure = nullptr;
  int width = 0, height = 0;
  int fontPixels = 11;
  std::vector<Control> controls;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
  // Id of the button drawn as held down. -1 means none, so a button with the id -1 could not be
  // pressed.
  int pressedId = -1;
};

// The state shared by the dialog functions; the mutex guards every field below it. Code that calls
// a dialog procedure or Repaint first leaves its locked block, since both may come back here or
// take other locks.
struct Registry {
  std::recursive_mutex mutex;
  std::map<int, DIALOG_TEMPLATE> templates;
  std::map<HWND, Dialog> dialogs;
  std::map<HWND, std::pair<HWND, int>> controlHandles;  // control -> (dialog, id)
  // Grows by 0x10 for each control and is never set back, so a handle kept after its dialog is
  // gone does not come to mean a newer control.
  std::uintptr_t nextControl = kFirstControlHandle;
  // The handle last given to SetFocus. It is cleared when a dialog that holds it is destroyed.
  HWND focus = nullptr;
  bool classRegistered = false;
};

Registry& Reg() {
  static Registry registry;
  return registry;
}

// When an id occurs twice, the first control in template order wins. The pointer leads into the
// controls vector, so use it only while the registry stays locked.
Control* FindControl(Dialog& dialog, int id) {
  for (Control& c : dialog.controls)
    if (c.id == id) return &c;
  return nullptr;
}

// A 32-bit top-down bitmap in a memory context with the dialog font selected.
class Canvas {
 public:
  // Sizes below one are raised to one, so that a control of zero size still gets a bitmap. If the
  // bitmap cannot be made, bits_ stays null and Fill and CopyTo do nothing.
  Canvas(int width, int height, int fontPixels) : width_(std::max(1, width)), height_(std::max(1, height)) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    // A negative height asks for a top-down bitmap, which makes row y start at bits_ + y * width_,
    // as Fill, CopyTo and Pixels assume.
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<uint32_t*>(bits);
    if (bitmap_ != nullptr) SelectObject(dc_, bitmap_);
    // A negative height selects the font by character height instead of cell height. Without
    // antialiasing, text pixels take the plain text colour.
    font_ = CreateFontW(-fontPixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY, 0, u"MS Shell Dlg");
    if (font_ != nullptr) SelectObject(dc_, font_);
    SetBkMode(dc_, TRANSPARENT);
    // If the metrics cannot be read, the defaults of 13 and 6 pixels stay. Both values are at
    // least one because MeasureEdit divides by the line height.
    TEXTMETRICW metrics{};
    if (GetTextMetricsW(dc_, &metrics)) {
      lineHeight_ = std::max(1, static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading));
      averageWidth_ = std::max(1, static_cast<int>(metrics.tmAveCharWidth));
    }
  }
  ~Canvas() {
    // The context goes first: a bitmap or font must not be deleted while it is still selected into
    // one.
    DeleteDC(dc_);
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (font_ != nullptr) DeleteObject(font_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int LineHeight() const { return lineHeight_; }
  int AverageWidth() const { return averageWidth_; }

  void Fill(int left, int top, int right, int bottom, COLORREF colour) {
    if (bits_ == nullptr) return;
    // A COLORREF holds red in its low byte, the bitmap holds blue there, so the two swap places:
    // RGB(204, 228, 247) is 0x00F7E4CC as a COLORREF and is stored as 0x00CCE4F7.
    const uint32_t pixel = (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
    // Clipping to the bitmap here lets callers pass rectangles that are partly or wholly outside;
    // an inverted rectangle draws nothing.
    for (int y = std::max(0, top); y < std::min(height_, bottom); ++y)
      for (int x = std::max(0, left); x < std::min(width_, right); ++x) bits_[y * width_ + x] = pixel;
  }
  // A one-pixel frame: top and left in one colour, bottom and right in the other.
  void Frame(const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
    Fill(r.left, r.top, r.right, r.top + 1, topLeft);
    Fill(r.left, r.top, r.left + 1, r.bottom, topLeft);
    // Drawn after the top and left edges, so the top right and bottom left corner pixels take the
    // second colour.
    Fill(r.left, r.bottom - 1, r.right, r.bottom, bottomRight);
    Fill(r.right - 1, r.top, r.right, r.bottom, bottomRight);
  }
  void Text(int x, int y, const std::u16string& text, COLORREF colour) {
    SetTextColor(dc_, colour);
    TextOutW(dc_, x, y, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()));
  }
  int TextWidth(const std::u16string& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc_, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()), &size);
    return size.cx;
  }
  // Copies this canvas into another at (x, y), clipped to the target.
  void CopyTo(Canvas& target, int x, int y) const {
    if (bits_ == nullptr || target.bits_ == nullptr) return;
    for (int row = 0; row < height_; ++row) {
      const int ty = y + row;
      if (ty < 0 || ty >= target.height_) continue;
      for (int col = 0; col < width_; ++col) {
        const int tx = x + col;
        if (tx >= 0 && tx < target.width_) target.bits_[ty * target.width_ + tx] = bits_[row * width_ + col];
      }
    }
  }
  // Returns a copy that outlives the canvas. Without a bitmap it is all zero but still of full
  // size, so the result always matches width times height.
  std::vector<uint32_t> Pixels() const {
    if (bits_ == nullptr) return std::vector<uint32_t>(static_cast<size_t>(width_) * height_, 0);
    return std::vector<uint32_t>(bits_, bits_ + static_cast<size_t>(width_) * height_);
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HFONT font_ = nullptr;
  // Points into the memory of bitmap_ and is valid only as long as that exists.
  uint32_t* bits_ = nullptr;
  int lineHeight_ = 13;
  int averageWidth_ = 6;
};

// Accepts CR LF, a lone LF and a lone CR as line ends. The result has at least one line, and a
// line end at the very end adds an empty one: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::u16string> SplitLines(const std::u16string& text) {
  std::vector<std::u16string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    // Drops the CR of a pair so that the LF after it makes a single break.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (text[i] == u'\n' || text[i] == u'\r') {
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

// The text area of an edit field (inside its edge and scroll bars), relative to the field.
RECT EditTextArea(const Control& c) {
  const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
  const int edge = (c.exStyle & WS_EX_STATICEDGE) != 0 ? 1 : 0;
  return RECT{edge + 2, edge + 1, w - edge - ((c.style & WS_VSCROLL) != 0 ? kScrollBar : 0),
              h - edge - ((c.style & WS_HSCROLL) != 0 ? kScrollBar : 0)};
}

// Sizes of an edit field's text and its view: lines and visible count lines, the other three are
// pixels.
struct EditExtent {
  int lines, visible, widest, areaWidth, averageWidth;
};

EditExtent MeasureEdit(const Dialog& dialog, const Control& c) {
  // Text measuring needs only the context and its font, so the smallest bitmap will do. The font
  // size must be the one DrawEdit uses, or the scroll limits would not fit the drawn text.
  Canvas measure(1, 1, dialog.fontPixels);
  const RECT area = EditTextArea(c);
  const std::vector<std::u16string> lines = SplitLines(c.text);
  int widest = 0;
  for (const std::u16string& line : lines) widest = std::max(widest, measure.TextWidth(line));
  // Only lines that fit entirely count as visible: an area 100 pixels high with 13-pixel lines
  // shows 7. The minimum of one keeps a very low field scrollable.
  return EditExtent{static_cast<int>(lines.size()), std::max(1, static_cast<int>(area.bottom - area.top) / measure.LineHeight()),
                    widest, static_cast<int>(area.right - area.left), measure.AverageWidth()};
}

// Moves the view by a signed number of characters and lines and stops at the ends of the text.
// Characters are turned into pixels by the font's average width.
void ScrollEdit(const Dialog& dialog, Control& c, int characters, int lines) {
  const EditExtent e = MeasureEdit(dialog, c);
  // Added in 64 bits so that a very large step, used to jump to the end, cannot overflow before it
  // is clamped.
  const long long line = static_cast<long long>(c.firstLine) + lines;
  // With 20 lines of which 7 are visible, the first line stays within 0 to 13. When the whole text
  // fits, the limit is 0.
  c.firstLine = static_cast<int>(std::clamp<long long>(line, 0, std::max(0, e.lines - e.visible)));
  const long long x = static_cast<long long>(c.scrollX) + static_cast<long long>(characters) * e.averageWidth;
  c.scrollX = static_cast<int>(std::clamp<long long>(x, 0, std::max(0, e.widest - e.areaWidth)));
}

// The arguments first, shown and total share one unit, lines for the vertical bar and pixels for
// the horizontal one. The thumb covers the same share of the track: on a length of 100, first 5,
// shown 10 and total 40 give 12 to 37.
void DrawScrollBar(Canvas& canvas, RECT track, bool vertical, int first, int shown, int total) {
  canvas.Fill(track.left, track.top, track.right, track.bottom, kTrack);
  const int length = vertical ? track.bottom - track.top : track.right - track.left;
  const int n = std::max(total, 1);
  int from = length * std::clamp(first, 0, n) / n;
  int to = length * std::clamp(first + shown, 0, n) / n;
  // Keeps the thumb at least 8 pixels long. It grows towards the end first and then back from
  // there, so 98 to 100 on a track of 100 becomes 92 to 100.
  if (to - from < 8) to = std::min(length, from + 8), from = std::max(0, to - 8);
  RECT thumb = vertical ? RECT{track.left + 2, track.top + from, track.right - 2, track.top + to}
                        : RECT{track.left + from, track.top + 2, track.left + to, track.bottom - 2};
  canvas.Fill(thumb.left, thumb.top, thumb.right, thumb.bottom, kThumb);
}

void DrawEdit(const Dialog& dialog, const Control& c, Canvas& target) {
  const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
  Canvas field(w, h, dialog.fontPixels);
  field.Fill(0, 0, w, h, kWhite);
  const RECT area = EditTextArea(c);
  // The text gets a canvas of its own, exactly the size of the text area, so lines that are too
  // long or only partly visible are cut off there and do not run over the edge or the scroll bars.
  Canvas text(area.right - area.left, area.bottom - area.top, dialog.fontPixels);
  text.Fill(0, 0, area.right - area.left, area.bottom - area.top, kWhite);
  const std::vector<std::u16string> lines = SplitLines(c.text);
  const int lineHeight = text.LineHeight();
  int y = 0;
  // Starts at the scrolled position and ends once a line would begin below the area; the last line
  // drawn may be cut.
  for (size_t i = static_cast<size_t>(c.firstLine); i < lines.size() && y < area.bottom - area.top; ++i) {
    text.Text(-c.scrollX, y, lines[i], kBlack);
    y += lineHeight;
  }
  text.CopyTo(field, area.left, area.top);
  const EditExtent e = MeasureEdit(dialog, c);
  if ((c.style & WS_VSCROLL) != 0)
    DrawScrollBar(field, RECT{area.right, area.top - 1, area.right + kScrollBar, area.bottom}, true, c.firstLine,
                  e.visible, e.lines);
  // The total is at least the area's width, so the thumb fills the track when no line is wider
  // than the field.
  if ((c.style & WS_HSCROLL) != 0)
    DrawScrollBar(field, RECT{area.left - 2, area.bottom, area.right, area.bottom + kScrollBar}, false, c.scrollX,
                  e.areaWidth, std::max(e.widest, e.areaWidth));
  // The square where the two bars meet belongs to neither and is filled in the dialog's colour.
  if ((c.style & WS_VSCROLL) != 0 && (c.style & WS_HSCROLL) != 0)
    field.Fill(area.right, area.bottom, area.right + kScrollBar, area.bottom + kScrollBar, kDialogFace);
  if ((c.exStyle & WS_EX_STATICEDGE) != 0) field.Frame(RECT{0, 0, w, h}, kDialogEdge, kWhite);
  field.CopyTo(target, c.rect.left, c.rect.top);
}

void DrawStatic(const Dialog& dialog, const Control& c, Canvas& target) {
  const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
  Canvas label(w, h, dialog.fontPixels);
  label.Fill(0, 0, w, h, kDialogFace);
  // The text starts 2 pixels in and is centred vertically. It is drawn as one line, without
  // wrapping, and the label's canvas cuts off what does not fit.
  label.Text(2, (h - label.LineHeight()) / 2, c.text, kBlack);
  if ((c.style & SS_SUNKEN) != 0) label.Frame(RECT{0, 0, w, h}, kDialogEdge, kWhite);
  label.CopyTo(target, c.rect.left, c.rect.top);
}

void DrawButton(const Dialog& dialog, const Control& c, Canvas& target) {
  const int w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
  const bool pressed = dialog.pressedId == c.id;
  Canvas button(w, h, dialog.fontPixels);
  button.Fill(0, 0, w, h, pressed ? kPressed : RGB(225, 225, 225));
  // A pressed button moves its text one pixel right and down and swaps the light and dark edges,
  // which makes it look pushed in.
  const int shift = pressed ? 1 : 0;
  button.Text((w - button.TextWidth(c.text)) / 2 + shift, (h - button.LineHeight()) / 2 + shift, c.text, kBlack);
  button.Frame(RECT{0, 0, w, h}, pressed ? kShadow : kWhite, pressed ? kWhite : kShadow);
  button.Frame(RECT{1, 1, w - 1, h - 1}, pressed ? kDialogEdge : kDialogFace, pressed ? kDialogFace : kDialogEdge);
  button.CopyTo(target, c.rect.left, c.rect.top);
}

// Draws the dialog into its bitmap (called with the registry locked).
void Render(Dialog& dialog) {
  Canvas canvas(dialog.width, dialog.height, dialog.fontPixels);
  canvas.Fill(0, 0, dialog.width, dialog.height, kDialogFace);
  // Controls are drawn in template order, so a later one covers an earlier one where they overlap.
  for (const Control& c : dialog.controls) {
    switch (c.kind) {
      case DIALOG_CONTROL_KIND::Edit: DrawEdit(dialog, c, canvas); break;
      case DIALOG_CONTROL_KIND::Static: DrawStatic(dialog, c, canvas); break;
      case DIALOG_CONTROL_KIND::Button: DrawButton(dialog, c, canvas); break;
    }
  }
  dialog.pixels = canvas.Pixels();
}

// Shows the dialog's bitmap in its SDL window, when it has one and this is the video thread.
void Present(HWND window, const std::vector<uint32_t>& pixels, int width, int height) {
  using namespace user32_detail;
  SDL_Window* sdl = nullptr;
  {
    State& state = GetState();
    // The window state's lock is held just long enough to fetch the SDL window; the drawing below
    // runs without it.
    std::lock_guard lock(state.mutex);
    if (state.video <= 0 || std::this_thread::get_id() != state.videoThread) return;
    const Window* record = FindWindowLocked(window);
    if (record == nullptr || (record->style & WS_VISIBLE) == 0) return;
    sdl = record->sdl;
  }
  if (sdl == nullptr || pixels.empty()) return;
  SDL_Surface* surface = SDL_GetWindowSurface(sdl);
  if (surface == nullptr) return;
  // The surface borrows the vector's memory instead of copying it, so the vector must live until
  // SDL_FreeSurface. The const_cast is acceptable because the blit only reads from its source.
  // RGB888 here means 32-bit pixels of the form 0x00RRGGBB.
  SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pixels.data()), width, height, 32,
                                                           width * 4, SDL_PIXELFORMAT_RGB888);
  if (source == nullptr) return;
  SDL_BlitSurface(source, nullptr, surface, nullptr);
  SDL_FreeSurface(source);
  SDL_UpdateWindowSurface(sdl);
}

// Redraws a dialog and shows it (call without the registry locked).
void Repaint(HWND window) {
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.dialogs.find(window);
    if (it == reg.dialogs.end()) return;
    for (const Control& c : it->second.controls)
      if (!c.redraw) return;  // a control has its drawing switched off
    Render(it->second);
    // Present works on a copy, so the registry need not stay locked while the window state's lock
    // is taken and SDL draws.
    pixels = it->second.pixels;
    width = it->second.width;
    height = it->second.height;
  }
  Present(window, pixels, width, height);
}

// Window procedure of the dialog class. The dialog's own procedure sees each message first, and
// the default handling follows only when it returns 0.
LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DLGPROC procedure = nullptr;
  {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.dialogs.find(window);
    // Messages sent while CreateWindowExW is still running find no entry yet and go straight to
    // the default handling.
    if (it != reg.dialogs.end()) procedure = it->second.procedure;
  }
  // Called without the registry lock, since the procedure may send messages, change controls or
  // destroy the dialog.
  const INT_PTR handled = procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
  // The last message of a window. The entry is dropped after the procedure has seen it, along with
  // the control handles and the focus that refer to the dialog.
  if (message == WM_NCDESTROY) {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    std::erase_if(reg.controlHandles, [&](const auto& entry) { return entry.second.first == window; });
    if (reg.focus == window) reg.focus = nullptr;
    reg.dialogs.erase(window);
    return 0;
  }
  if (handled != 0) return handled;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // The pair only marks the window as painted; the actual drawing is done by Repaint through
      // SDL.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      Repaint(window);
      return 0;
    }
    case WM_CLOSE: return 0;  // a dialog goes only when its procedure destroys it
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

constexpr char16_t kDialogClass[] = u"#32770";

// Scales both edges rather than the size, so neighbours that touch in units also touch in pixels.
// An item at x 1 of width 1 covers pixels 1 to 3, and the next one at x 2 starts at 3.
RECT ToPixels(int x, int y, int cx, int cy) {
  return RECT{x * kBaseX / 4, y * kBaseY / 8, (x + cx) * kBaseX / 4, (y + cy) * kBaseY / 8};
}

// Looks a control handle up: its dialog and id.
bool ControlOf(HWND control, HWND* dialog, int* id) {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mutex);
  auto it = reg.controlHandles.find(control);
  if (it == reg.controlHandles.end()) return false;
  *dialog = it->second.first;
  *id = it->second.second;
  return true;
}

}  // namespace

// Setting the same id again replaces the earlier template. The text pointers in it are read when a
// dialog is created, so the strings must still exist then.
void Win32Resource_SetDialog(int id, const DIALOG_TEMPLATE& dialogTemplate) {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mutex);
  reg.templates[id] = dialogTemplate;
}

// Builds a dialog in a fixed order: hidden window, registry entry, WM_INITDIALOG, first drawing,
// then showing. The result is null if the template is unknown, the window cannot be made or the
// procedure destroys it during WM_INITDIALOG.
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC procedure, LPARAM parameter) {
  const auto id = static_cast<int>(reinterpret_cast<std::uintptr_t>(name));
  DIALOG_TEMPLATE t;
  {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.templates.find(id);
    // The name must be a resource id in pointer form. The full value is checked because the cast
    // to int could cut a real pointer down to an id that exists.
    if (reinterpret_cast<std::uintptr_t>(name) > 0xFFFF || it == reg.templates.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Copied so that the lock can be released before the window is created, which already sends
    // messages to DialogWindowProc.
    t = it->second;
    if (!reg.classRegistered) {
      WNDCLASSEXW dialogClass{};
      dialogClass.cbSize = sizeof dialogClass;
      dialogClass.lpfnWndProc = DialogWindowProc;
      dialogClass.lpszClassName = reinterpret_cast<LPCWSTR>(kDialogClass);
      RegisterClassExW(&dialogClass);
      reg.classRegistered = true;
    }
  }
  const RECT client = ToPixels(t.x, t.y, t.cx, t.cy);
  // The template gives the size of the client area; AdjustWindowRectEx adds the caption and
  // borders around it.
  RECT outer{0, 0, client.right - client.left, client.bottom - client.top};
  AdjustWindowRectEx(&outer, t.style & ~WS_VISIBLE, FALSE, 0);
  RECT ownerRect{};
  if (owner != nullptr) GetWindowRect(owner, &ownerRect);
  const std::u16string title = Win32Text_Utf8ToUtf16(t.title != nullptr ? t.title : "");
  HWND window = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(kDialogClass), reinterpret_cast<LPCWSTR>(title.c_str()),
                                t.style & ~WS_VISIBLE, ownerRect.left + client.left, ownerRect.top + client.top,
                                outer.right - outer.left, outer.bottom - outer.top, owner, nullptr, instance, nullptr);
  if (window == nullptr) return nullptr;
  {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    Dialog& dialog = reg.dialogs[window];
    dialog.procedure = procedure;
    dialog.width = client.right - client.left;
    dialog.height = client.bottom - client.top;
    // Points become pixels at 96 per inch: 9 points give 12. A missing size counts as 8 points,
    // which gives 10, and the result is never below 6.
    dialog.fontPixels = std::max(6, (t.fontPoints > 0 ? t.fontPoints : 8) * 96 / 72);
    for (const DIALOG_ITEM_TEMPLATE& item : t.items) {
      Control c;
      c.id = item.id;
      c.kind = item.kind;
      c.style = item.style;
      c.exStyle = item.exStyle;
      c.rect = ToPixels(item.x, item.y, item.cx, item.cy);
      c.text = Win32Text_Utf8ToUtf16(item.text != nullptr ? item.text : "");
      c.handle = reinterpret_cast<HWND>(reg.nextControl);
      reg.nextControl += 0x10;
      // The handle and id are read here, before the control is moved into the vector.
      reg.controlHandles[c.handle] = {window, c.id};
      dialog.controls.push_back(std::move(c));
    }
  }
  SendMessageW(window, WM_INITDIALOG, 0, parameter);
  Repaint(window);
  // The procedure may have destroyed the dialog during WM_INITDIALOG, so the window is checked
  // before showing and again before its handle is returned.
  if ((t.style & WS_VISIBLE) != 0 && IsWindow(window)) ShowWindow(window, SW_SHOW);
  return IsWindow(window) ? window : nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mutex);
  auto it = reg.dialogs.find(dialog);
  if (it == reg.dialogs.end()) return nullptr;
  const Control* c = FindControl(it->second, id);
  return c != nullptr ? c->handle : nullptr;
}

// Carries out a control's message directly on its registry entry. An unknown dialog or id gives 0,
// and so does a message that is not handled here.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  bool repaint = false;
  LRESULT result = 0;
  {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.dialogs.find(dialog);
    if (it == reg.dialogs.end()) return 0;
    Control* c = FindControl(it->second, id);
    if (c == nullptr) return 0;
    switch (message) {
      case WM_SETTEXT:
        // A null text empties the control. The scroll position returns to the start because the
        // old one may lie beyond the new text.
        c->text = lParam != 0 ? std::u16string(reinterpret_cast<const char16_t*>(lParam)) : std::u16string();
        c->firstLine = 0;
        c->scrollX = 0;
        repaint = c->redraw;
        result = TRUE;
        break;
      case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        const size_t size = static_cast<size_t>(wParam);
        if (buffer == nullptr || size == 0) return 0;
        // The size counts the terminating zero: a buffer of 5 receives "Hell" from "Hello!" and
        // the result is 4.
        const size_t n = std::min(c->text.size(), size - 1);
        std::memcpy(buffer, c->text.data(), n * sizeof(char16_t));
        buffer[n] = 0;
        result = static_cast<LRESULT>(n);
        break;
      }
      case WM_GETTEXTLENGTH: result = static_cast<LRESULT>(c->text.size()); break;
      case WM_SETREDRAW:
        // Changes made while drawing is off are kept but not shown; switching it on again draws
        // them all at once.
        c->redraw = wParam != 0;
        repaint = c->redraw;
        break;
      case EM_LINESCROLL:
        if (c->kind != DIALOG_CONTROL_KIND::Edit) return FALSE;
        // Both amounts are signed: wParam holds the characters and lParam the lines, and negative
        // values scroll left or up.
        ScrollEdit(it->second, *c, static_cast<int>(static_cast<INT_PTR>(wParam)), static_cast<int>(lParam));
        repaint = c->redraw;
        result = TRUE;
        break;
      case EM_GETFIRSTVISIBLELINE: result = c->firstLine; break;
      default: break;
    }
  }
  // Waits until the block above has released the lock, as Repaint requires.
  if (repaint) Repaint(dialog);
  return result;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  if (GetDlgItem(dialog, id) == nullptr) return FALSE;
  return SendDlgItemMessageW(dialog, id, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
  // A negative size would turn into a huge unsigned one in the WPARAM cast. The buffer is left
  // untouched in this case.
  if (size <= 0) return 0;
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, WM_GETTEXT, static_cast<WPARAM>(size),
                                               reinterpret_cast<LPARAM>(buffer)));
}

int GetScrollPos(HWND control, int bar) {
  HWND dialog = nullptr;
  int id = 0;
  if (!ControlOf(control, &dialog, &id)) return 0;
  Registry& reg = Reg();
  // The lock was released after ControlOf, so the dialog may have gone meanwhile and is looked up
  // again.
  std::lock_guard lock(reg.mutex);
  auto it = reg.dialogs.find(dialog);
  if (it == reg.dialogs.end()) return 0;
  const Control* c = FindControl(it->second, id);
  if (c == nullptr) return 0;
  // The horizontal position is in pixels and the vertical one in lines, the same units in which
  // DrawEdit passes them to the scroll bars.
  return bar == SB_HORZ ? c->scrollX : bar == SB_VERT ? c->firstLine : 0;
}

HWND SetFocus(HWND window) {
  HWND previous = nullptr;
  {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    previous = reg.focus;
    reg.focus = window;
  }
  // A top-level window takes the focus by becoming the active window.
  if (window != nullptr && IsWindow(window)) SetActiveWindow(window);
  return previous;
}

HWND GetFocus() {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mutex);
  return reg.focus;
}

// Takes over a message for the dialog window itself. TRUE means it has been dealt with, so the
// caller must not dispatch it again; FALSE leaves it to the caller.
BOOL IsDialogMessageW(HWND dialog, LPMSG message) {
  if (message == nullptr || message->hwnd != dialog) return FALSE;
  {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    if (reg.dialogs.count(dialog) == 0) return FALSE;
  }
  // The cast to short keeps the sign, so a position left of or above the client area, such as
  // 0xFFFF, becomes -1 and not 65535.
  const int x = static_cast<short>(LOWORD(message->lParam));
  const int y = static_cast<short>(HIWORD(message->lParam));
  // Finds the button under a point, or id -1. Left and top edges belong to the button, right and
  // bottom edges do not, so a button from 10 to 85 is hit at 84 but not at 85.
  auto buttonAt = [&](int px, int py) -> std::pair<int, HWND> {
    Registry& reg = Reg();
    std::lock_guard lock(reg.mutex);
    auto it = reg.dialogs.find(dialog);
    if (it == reg.dialogs.end()) return {-1, nullptr};
    for (const Control& c : it->second.controls)
      if (c.kind == DIALOG_CONTROL_KIND::Button && px >= c.rect.left && px < c.rect.right && py >= c.rect.top &&
          py < c.rect.bottom)
        return {c.id, c.handle};
    return {-1, nullptr};
  };
  auto setPressed = [&](int id) {
    {
      Registry& reg = Reg();
      std::lock_guard lock(reg.mutex);
      auto it = reg.dialogs.find(dialog);
      if (it == reg.dialogs.end()) return -1;
      // After the swap, id holds the button that was pressed before, and that is what the lambda
      // returns.
      std::swap(it->second.pressedId, id);
    }
    Repaint(dialog);
    return id;
  };
  switch (message->message) {
    case WM_LBUTTONDOWN: {
      const int id = buttonAt(x, y).first;
      if (id != -1) setPressed(id);
      return TRUE;
    }
    case WM_LBUTTONUP: {
      // The pressed look is cleared before the command is sent, since the procedure may destroy
      // the dialog in response.
      const int pressed = setPressed(-1);
      const auto [id, handle] = buttonAt(x, y);
      // A click counts only if the mouse goes down and up on the same button: pressing 1 and
      // releasing over 2, or over no button, sends nothing.
      if (pressed != -1 && pressed == id) {
        SendMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(MAKELONG(id, BN_CLICKED)), reinterpret_cast<LPARAM>(handle));
      }
      return TRUE;
    }
    case WM_MOUSEWHEEL: {
      // Three lines a notch for the dialog's edit field.
      const int notches = static_cast<short>(HIWORD(message->wParam)) / 120;
      int field = -1;
      {
        Registry& reg = Reg();
        std::lock_guard lock(reg.mutex);
        auto it = reg.dialogs.find(dialog);
        if (it == reg.dialogs.end()) return TRUE;
        // The pointer's position plays no part; with several edit fields the last one in the
        // template scrolls.
        for (const Control& c : it->second.controls)
          if (c.kind == DIALOG_CONTROL_KIND::Edit) field = c.id;
      }
      // Turning the wheel away from the user is positive and scrolls up, hence the minus: a delta
      // of -240 is -2 notches and moves 6 lines down.
      if (field != -1 && notches != 0) SendDlgItemMessageW(dialog, field, EM_LINESCROLL, 0, -3 * notches);
      return TRUE;
    }
    case WM_ACTIVATEAPP:
      // The application's activation, which the focus moving to the dialog also brings: the
      // pump keeps it for the whole program and dispatches it itself.
      return FALSE;
    default:
      TranslateMessage(message);
      DispatchMessageW(message);
      return TRUE;
  }
}

namespace {

// The template id of the message box: above the program's own resource ids.
constexpr int kMessageBoxTemplate = 0xFF01;
constexpr int kMessageBoxMargin = 12;     // pixels around the text and below the buttons
constexpr int kMessageBoxMaxText = 720;   // widest text line, pixels
constexpr int kMessageBoxButtonWidth = 75, kMessageBoxButtonHeight = 23, kMessageBoxButtonGap = 8;
constexpr int kMessageBoxFirstLine = 1000;  // control ids of the text lines

// What MessageBoxProc and the loop in Win32Dialog_RunMessageBox share. An answer of 0 means that
// nothing is chosen yet, so the button ids must not be 0. The ids array belongs to the caller.
struct MessageBoxRun {
  const int* ids;
  int count;
  int defaultIndex;
  int escapeIndex;
  int answer = 0;
};
// Points to a variable on the stack of Win32Dialog_RunMessageBox, which sets it before creating
// the dialog and restores the previous value after its loop.
thread_local MessageBoxRun* g_messageBoxRun = nullptr;

// Only records the answer; the loop in Win32Dialog_RunMessageBox notices it and destroys the
// dialog.
INT_PTR CALLBACK MessageBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  MessageBoxRun* run = g_messageBoxRun;
  if (run == nullptr) return 0;
  switch (message) {
    case WM_COMMAND:
      // Only ids of this box's buttons are accepted, so other commands leave the box open.
      for (int i = 0; i < run->count; ++i) {
        if (static_cast<int>(LOWORD(wParam)) == run->ids[i]) run->answer = run->ids[i];
      }
      return run->answer != 0 ? TRUE : FALSE;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN) run->answer = run->ids[run->defaultIndex];
      if (wParam == VK_ESCAPE) run->answer = run->ids[run->escapeIndex];
      return run->answer != 0 ? TRUE : FALSE;
    case WM_CLOSE:
      // Closing the window counts as the escape button.
      run->answer = run->ids[run->escapeIndex];
      return TRUE;
    default: return 0;
  }
  (void)dialog;
}

// Splits the text at its line ends and wraps each line to the widest text the box shows.
std::vector<std::u16string> WrapLines(const std::u16string& text, int fontPixels, int* widest) {
  Canvas measure(1, 1, fontPixels);
  std::vector<std::u16string> out;
  *widest = 0;
  for (const std::u16string& line : SplitLines(text)) {
    std::u16string rest = line;
    // Runs at least once, so an empty line still yields an empty line in the box.
    do {
      // Cuts by a quarter until the piece fits, then grows it one unit at a time to the longest
      // that does. With 200 characters of 6 pixels: 200, 150, 112, then up to 120, which is 720
      // pixels. At least one unit is taken, so the loop moves on even if a single character is too
      // wide.
      size_t take = rest.size();
      while (take > 1 && measure.TextWidth(rest.substr(0, take)) > kMessageBoxMaxText) take = take * 3 / 4;
      while (take < rest.size() && measure.TextWidth(rest.substr(0, take + 1)) <= kMessageBoxMaxText) ++take;
      // A surrogate pair stays whole.
      if (take < rest.size() && take > 1 && rest[take - 1] >= 0xD800 && rest[take - 1] < 0xDC00) --take;
      out.push_back(rest.substr(0, take));
      *widest = std::max(*widest, measure.TextWidth(out.back()));
      rest.erase(0, take);
    } while (!rest.empty());
  }
  return out;
}

// Both conversions round up, so ToPixels never gives less than was asked for: 23 pixels high
// become 15 units, which are 24 pixels again.
int ToUnitsX(int pixels) { return (pixels * 4 + kBaseX - 1) / kBaseX; }
int ToUnitsY(int pixels) { return (pixels * 8 + kBaseY - 1) / kBaseY; }

}  // namespace

// Builds a template for the text and buttons and runs its own message loop until a button is
// chosen. It returns that button's id, or 0 if the count is not 1 to 3, the dialog cannot be
// created, or the loop ends without an answer. Both indexes must be below count.
int Win32Dialog_RunMessageBox(const std::u16string& text, const std::u16string& caption, const int* ids,
                              const char* const* labels, int count, int defaultIndex, int escapeIndex) {
  if (count < 1 || count > 3) return 0;
  constexpr int kFontPoints = 9;
  // The same formula as in CreateDialogParamW, so that lines are measured in the font size they
  // are drawn in.
  const int fontPixels = kFontPoints * 96 / 72;
  int widest = 0;
  const std::vector<std::u16string> lines = WrapLines(text, fontPixels, &widest);
  const int lineHeight = Canvas(1, 1, fontPixels).LineHeight() + 2;
  const int buttonsWidth = count * kMessageBoxButtonWidth + (count - 1) * kMessageBoxButtonGap;
  // Three buttons take 3 * 75 + 2 * 8 = 241 pixels; a short text with one button falls back to the
  // minimum of 240. The margins are added on both sides.
  const int clientWidth = std::max({widest + 8, buttonsWidth, 240}) + 2 * kMessageBoxMargin;
  const int textHeight = static_cast<int>(lines.size()) * lineHeight;
  const int buttonTop = kMessageBoxMargin + textHeight + kMessageBoxMargin;
  const int clientHeight = buttonTop + kMessageBoxButtonHeight + kMessageBoxMargin;

  const std::string captionUtf8 = Win32Text_Utf16ToUtf8(caption);
  // These strings own the characters the template points to. All of them are in place before the
  // first c_str() is taken, so no pointer is lost to a move of the vector.
  std::vector<std::string> lineTexts;
  lineTexts.reserve(lines.size());
  for (const std::u16string& line : lines) lineTexts.push_back(Win32Text_Utf16ToUtf8(line));
  DIALOG_TEMPLATE t{captionUtf8.c_str(), 0, 0, ToUnitsX(clientWidth), ToUnitsY(clientHeight),
                    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE, "MS Shell Dlg", kFontPoints, {}};
  for (size_t i = 0; i < lineTexts.size(); ++i) {
    // One unit less on the left makes up for the inset in DrawStatic: 12 pixels are 8 units, 7
    // units are 10 pixels, and the text starts 2 pixels further in, at 12.
    t.items.push_back({kMessageBoxFirstLine + static_cast<int>(i), DIALOG_CONTROL_KIND::Static, lineTexts[i].c_str(),
                       ToUnitsX(kMessageBoxMargin) - 1, ToUnitsY(kMessageBoxMargin + static_cast<int>(i) * lineHeight),
                       ToUnitsX(clientWidth - 2 * kMessageBoxMargin), ToUnitsY(lineHeight), 0, 0});
  }
  // The row of buttons is aligned to the right margin, in the order of ids.
  int x = clientWidth - kMessageBoxMargin - buttonsWidth;
  for (int i = 0; i < count; ++i) {
    t.items.push_back({ids[i], DIALOG_CONTROL_KIND::Button, labels[i], ToUnitsX(x), ToUnitsY(buttonTop),
                       ToUnitsX(kMessageBoxButtonWidth), ToUnitsY(kMessageBoxButtonHeight), BS_PUSHBUTTON | WS_TABSTOP, 0});
    x += kMessageBoxButtonWidth + kMessageBoxButtonGap;
  }
  Win32Resource_SetDialog(kMessageBoxTemplate, t);

  MessageBoxRun run{ids, count, defaultIndex, escapeIndex};
  MessageBoxRun* outer = g_messageBoxRun;
  // Set before the dialog is created, because its procedure already gets messages during creation.
  g_messageBoxRun = &run;
  HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kMessageBoxTemplate), nullptr, &MessageBoxProc, 0);
  if (dialog == nullptr) {
    g_messageBoxRun = outer;
    return 0;
  }
  SetFocus(dialog);
  // Also ends if something other than this loop destroys the dialog; the answer is then still 0.
  while (run.answer == 0 && IsWindow(dialog)) {
    MSG message{};
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == -1) break;
    if (got == FALSE) {
      // WM_QUIT was meant for the program's main loop, so it is posted again with its exit code
      // after being taken out of the queue here.
      PostQuitMessage(static_cast<int>(message.wParam));
      break;
    }
    if (message.hwnd == dialog) {
      IsDialogMessageW(dialog, &message);
    } else {
      // Messages for the thread's other windows are still delivered while the box is open.
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  g_messageBoxRun = outer;
  if (IsWindow(dialog)) DestroyWindow(dialog);
  return run.answer;
}

// Copies the bitmap of the last drawing, which is empty if there has been none. Null outputs are
// skipped, and nothing is written when the dialog is unknown.
bool Win32Dialog_GetPixels(HWND dialog, std::vector<uint32_t>* pixels, int* width, int* height) {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mutex);
  auto it = reg.dialogs.find(dialog);
  if (it == reg.dialogs.end()) return false;
  if (pixels != nullptr) *pixels = it->second.pixels;
  if (width != nullptr) *width = it->second.width;
  if (height != nullptr) *height = it->second.height;
  return true;
}

// Gives the control's rectangle in client pixels, the same coordinates that IsDialogMessageW
// compares mouse positions with.
bool Win32Dialog_GetItemRect(HWND dialog, int id, RECT* rect) {
  Registry& reg = Reg();
  std::lock_guard lock(reg.mutex);
  auto it = reg.dialogs.find(dialog);
  if (it == reg.dialogs.end()) return false;
  const Control* c = FindControl(it->second, id);
  if (c == nullptr || rect == nullptr) return false;
  *rect = c->rect;
  return true;
}
