// Key-input handles (see key_input.h): the table of records, editing the active handle with
// the input-character buffer, and drawing a handle's text, cursor and selection with the input
// method's composition and candidate window.
#include "library/font/key_input.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <cstring>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/clock.h"
#include "library/core/input.h"
#include "library/core/memory.h"
#include "library/core/window_state.h"
#include "library/core/winapi_table.h"
#include "library/font/font.h"
#include "library/font/input_char.h"
#include "library/graphics/draw_shape.h"
#include "library/graphics/draw_state.h"
#include "library/image/color_pack.h"

namespace ZeRad {

namespace {

// Keeps a fixed table of text fields, each with a UTF-16 buffer, a cursor, a selection and a
// scroll start, and runs at most one of them at a time. KeyInput_ProcessFrame drains the
// input-character ring into Edit, which changes the active record through InsertText,
// DeleteSelection and RemoveUnits, or ends it. KeyInput_DrawCore lays the same record out, moves
// its scroll start so that the cursor stays in view, and then adds the input method's composition
// and candidates. Records, the active handle, colours and blink state all live in g_keys, whose
// colours are zero until KeyInput_ResetModule packs them.
constexpr const char* kKeyInputSource = "key_input.cpp";
// A handle is the table index in bits 0 to 17, the check count in bits 18 to 25 and the type from
// bit 26 up. Index 3 with check 5 gives 3 | (0x905 << 18) = 0x24140003.
constexpr int kTypeBits = 0x900;  // type 9 above the check count

struct KeyRgb {
  int r, g, b;
};
constexpr KeyRgb kDefaultColors[23] = {
    {255, 255, 255}, {0, 0, 0},     {255, 255, 255}, {0, 0, 0},     {128, 128, 128}, {255, 255, 255},
    {0, 0, 0},       {0, 0, 0},     {255, 255, 0},   {0, 255, 255}, {255, 255, 255}, {0, 0, 0},
    {0, 0, 0},       {255, 0, 0},   {255, 255, 255}, {0, 0, 0},     {255, 0, 0},     {0, 0, 0},
    {0, 0, 0},       {255, 255, 0}, {0, 0, 0},       {255, 255, 20}, {0, 0, 0},
};

// One instance holds everything that outlives a call, so assigning a fresh one resets the module.
// The text blocks are separate allocations and must be freed before that.
struct KeyInputModule {
  KEYINPUT_HANDLE_DATA records[kKeyInputHandleMax];
  // A whole handle, not an index, and -1 for none. Looking it up goes through the check count, so
  // a value left from a deleted record is refused.
  int active = -1;
  int checkCounter = 0;
  int font = -1;
  int blinking = 0;
  int blinkPeriod = 500;
  int blinkTime = 0;
  int cursorVisible = 1;
  // Once set, unconverted composition characters take slot 7 as their edge colour; until then they
  // take slot 8, the colour of their box.
  int slot7Set = 0;
  uint32_t colors[23] = {};
};

KeyInputModule g_keys{};

// Turns a handle into a table index, or -1 when the type, range, use flag or check count does not
// match. The check keeps an old handle from reaching a new owner of the same slot: a handle with
// check 5 fails once the record holds check 6.
int IndexOf(int handle) {
  if (handle < 0) return -1;
  if (((handle >> 26) & 0x1F) != 9) return -1;
  const int index = handle & 0x3FFFF;
  if (index >= kKeyInputHandleMax) return -1;
  const KEYINPUT_HANDLE_DATA& record = g_keys.records[index];
  if (!record.inUse || (record.check << 18) != (handle & 0x03FC0000)) return -1;
  return index;
}

// The start is the anchor and the end follows the cursor, so either may be the greater. An anchor
// equal to the end counts as no selection.
bool HasSelection(const KEYINPUT_HANDLE_DATA& r) { return r.selectStart != -1 && r.selectStart != r.selectEnd; }

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Units of the character that ends at pos (before the cursor) and starts at pos.
int UnitsBefore(const KEYINPUT_HANDLE_DATA& r, int pos) {
  // Both halves must be present for a result of 2. A lone surrogate counts as one unit, so loops
  // that step by this count still advance.
  return pos >= 2 && IsLow(r.text[pos - 1]) && IsHigh(r.text[pos - 2]) ? 2 : 1;
}
int UnitsAt(const KEYINPUT_HANDLE_DATA& r, int pos) {
  return pos + 1 < r.length && IsHigh(r.text[pos]) && IsLow(r.text[pos + 1]) ? 2 : 1;
}

// Closes the gap and rewrites the terminator, but leaves cursor, selection and scroll start alone,
// so the caller must correct those. The range at..at + count has to lie inside the text.
void RemoveUnits(KEYINPUT_HANDLE_DATA& r, int at, int count) {
  std::memmove(&r.text[at], &r.text[at + count], sizeof(char16_t) * static_cast<size_t>(r.length - at - count));
  r.length -= count;
  r.text[r.length] = 0;
}

// Works for a selection made in either direction: start 7 and end 3 in a text of 10 remove units 3
// to 6 and leave the cursor at 3.
void DeleteSelection(KEYINPUT_HANDLE_DATA& r) {
  if (!HasSelection(r)) {
    r.selectStart = r.selectEnd = -1;
    return;
  }
  // Both ends are clamped because other edits can shorten the text without adjusting the
  // selection.
  const int low = std::clamp(std::min(r.selectStart, r.selectEnd), 0, r.length);
  const int high = std::clamp(std::max(r.selectStart, r.selectEnd), 0, r.length);
  RemoveUnits(r, low, high - low);
  r.cursor = low;
  r.selectStart = r.selectEnd = -1;
  // The scroll start must not point past the shortened text.
  r.drawStart = std::min(r.drawStart, r.length);
}

// Gives the position just after the previous line feed, or 0. Lines here are those split by line
// feeds; wrapping at the area's edge plays no part in cursor movement.
int LineStart(const KEYINPUT_HANDLE_DATA& r, int pos) {
  while (pos > 0 && r.text[pos - 1] != u'\n') --pos;
  return pos;
}

// Stops on the line feed itself, so the result is still a cursor position on the same line.
int LineEnd(const KEYINPUT_HANDLE_DATA& r, int pos) {
  while (pos < r.length && r.text[pos] != u'\n') ++pos;
  return pos;
}

// Moves forward from pos by count characters, stopping at a line feed or the end.
int ForwardChars(const KEYINPUT_HANDLE_DATA& r, int pos, int count) {
  // Counts characters but moves in units, so a surrogate pair uses up one count and two units.
  for (int i = 0; i < count && pos < r.length && r.text[pos] != u'\n'; ++i) pos += UnitsAt(r, pos);
  return pos;
}

int CharsBetween(const KEYINPUT_HANDLE_DATA& r, int from, int to) { return Str_CountCharsW(r.text + from, to - from); }

// The text's bytes in the library's narrow char code, without the terminator.
int NarrowBytes(const char16_t* units, int count) {
  if (count <= 0) return 0;
  // With no destination the conversion just reports the size it needs. That size includes a
  // terminator, which the next line takes off, with 0 as the floor.
  const int bytes = CharCode_ConvertString(units, count, GetWideCharCode(), nullptr, 0, GetNarrowCharCode());
  return std::max(0, bytes - CharCode_GetUnitSize(GetNarrowCharCode()));
}

void CopySelection(const KEYINPUT_HANDLE_DATA& r) {
  if (!HasSelection(r)) return;
  const int low = std::clamp(std::min(r.selectStart, r.selectEnd), 0, r.length);
  const int high = std::clamp(std::max(r.selectStart, r.selectEnd), 0, r.length);
  // The selected range has no terminator of its own in the record, so it is copied out and given
  // one before the clipboard call, which gets no length.
  std::vector<char16_t> copy(r.text + low, r.text + high);
  copy.push_back(0);
  SetClipboardTextWide(copy.data());
}

// To be called after the cursor has moved, with its place before the move. With shift, going from
// 4 to 5 sets the anchor to 4 and the end to 5; the next step to 6 moves just the end. Without
// shift the selection is dropped.
void ApplySelectionRule(KEYINPUT_HANDLE_DATA& r, int oldCursor, bool shift) {
  if (shift) {
    if (r.selectStart == -1) r.selectStart = oldCursor;
    r.selectEnd = r.cursor;
  } else {
    r.selectStart = r.selectEnd = -1;
  }
}

void InsertText(KEYINPUT_HANDLE_DATA& r, const char16_t* unit, int units) {
  // The selection goes first, so that the cursor and the byte count used below describe the text
  // that remains.
  DeleteSelection(r);
  const char16_t c = unit[0];
  // Control units never become text: 0x01 would start one of the engine's code blocks. A line
  // feed is text, typed (Ctrl+J) or from enter with the new-line option.
  if (units == 1 && c < 0x20 && c != u'\n') return;
  // Digits are taken anywhere, a minus just at position 0, and a point while the text holds none,
  // so "1.5" refuses a second point. Surrogate pairs are refused outright.
  if (r.numbersOnly) {
    const bool digit = c >= u'0' && c <= u'9';
    const bool minus = c == u'-' && r.cursor == 0;
    const bool point = c == u'.' && std::find(r.text, r.text + r.length, u'.') == r.text + r.length;
    if (units != 1 || (!digit && !minus && !point)) return;
  }
  // Width is judged by the character's length in the library's narrow char code, so which
  // characters count as single-byte depends on that code.
  const int charBytes = NarrowBytes(unit, units);
  if (r.singleByteOnly && charBytes != 1) return;
  if (r.doubleByteOnly && charBytes == 1) return;
  int textBytes = NarrowBytes(r.text, r.length);
  // A full text makes room by losing characters from its end. With maximum 4 and "abcd", typing x
  // at cursor 1 drops the d and gives "axbc"; typing it at cursor 4 drops the d, moves the cursor
  // to 3 and gives "abcx". The maximum limits both narrow bytes and UTF-16 units.
  while ((textBytes + charBytes > r.maximum || r.cursor + units > r.maximum) && r.length > 0) {
    const int last = UnitsBefore(r, r.length);
    textBytes -= NarrowBytes(r.text + r.length - last, last);
    const bool atEnd = r.cursor == r.length;
    RemoveUnits(r, r.length - last, last);
    if (atEnd || r.cursor > r.length) r.cursor = r.length;
  }
  // Refuses a character that does not fit even after trimming, such as a two-byte one with a
  // maximum of 1. The unit test on the length also keeps the moves below inside the text block.
  if (textBytes + charBytes > r.maximum || r.cursor + units > r.maximum || r.length + units > r.maximum) return;
  std::memmove(&r.text[r.cursor + units], &r.text[r.cursor], sizeof(char16_t) * static_cast<size_t>(r.length - r.cursor));
  std::memcpy(&r.text[r.cursor], unit, sizeof(char16_t) * static_cast<size_t>(units));
  r.cursor += units;
  r.length += units;
  r.text[r.length] = 0;
}

// The record keeps its text and its slot, so the result can still be read. Clearing the active
// handle stops further input and the drawing of the cursor.
void EndActive(KEYINPUT_HANDLE_DATA& r, bool cancel) {
  r.ended = 1;
  if (cancel) r.cancelled = 1;
  g_keys.active = -1;
}

// Acts on one character from the buffer; the handle may end.
void Edit(KEYINPUT_HANDLE_DATA& r, const char16_t* unit, int units) {
  // The ring carries character units without modifiers, so shift and control are read from the
  // keyboard at the moment the unit is handled.
  const bool shift = IsKeyDown(0x2A) || IsKeyDown(0x36);
  const bool ctrl = IsKeyDown(0x1D) || IsKeyDown(0x9D);
  const int old = r.cursor;
  // A surrogate pair is mapped to 0, which has no case, and so reaches InsertText with both its
  // units.
  switch (units == 1 ? unit[0] : 0) {
    case 0x03: CopySelection(r); return;
    case 0x08:
      if (HasSelection(r)) {
        DeleteSelection(r);
      } else if (r.cursor > 0) {
        const int n = UnitsBefore(r, r.cursor);
        // Has to be read before the removal, which overwrites this unit.
        const bool lineFeed = r.text[r.cursor - 1] == u'\n';
        RemoveUnits(r, r.cursor - n, n);
        r.cursor -= n;
        // Removing a line feed joins two lines, so a view that began at or after the join moves
        // back to the start of the joined line. In "ab\ncd" with cursor and scroll start at 3, the
        // text becomes "abcd", the cursor 2 and the scroll start 0.
        if (lineFeed && r.drawStart >= r.cursor && r.drawStart > 0) r.drawStart = LineStart(r, r.cursor);
      }
      r.drawStart = std::min(r.drawStart, r.length);
      return;
    // Returning here keeps the selection; InsertText would refuse the unit too, but only after
    // deleting the selection.
    case 0x09: return;
    case 0x0D:
      // Without the new-line option this unit finishes the input; with it, a line feed goes
      // through InsertText like any other text.
      if (!r.newLinesAllowed) {
        EndActive(r, false);
        return;
      }
      InsertText(r, u"\n", 1);
      return;
    case 0x10:
      // With no selection this removes the character at the cursor, which stays where it is. With
      // one, shift also copies the selection to the clipboard first.
      if (!HasSelection(r)) {
        if (r.cursor < r.length) RemoveUnits(r, r.cursor, UnitsAt(r, r.cursor));
      } else if (shift) {
        CopySelection(r);
        DeleteSelection(r);
      } else {
        DeleteSelection(r);
      }
      return;
    case 0x18:
      if (HasSelection(r)) {
        CopySelection(r);
        DeleteSelection(r);
      }
      return;
    case 0x16: {
      const int bytes = GetClipboardTextWide(nullptr, 0);
      if (bytes <= 0) return;
      // The reported size is in bytes, so it is halved into units. The two spare units stay zero
      // and end the loop below.
      std::vector<char16_t> pasted(static_cast<size_t>(bytes) / 2 + 2, 0);
      if (GetClipboardTextWide(pasted.data(), static_cast<int>(pasted.size())) < 0) return;
      for (size_t i = 0; pasted[i] != 0; ++i) {
        const char16_t c = pasted[i];
        // Without the new-line option both halves of a line break are skipped, so pasted lines run
        // together: "a\r\nb" becomes "ab".
        if ((c == u'\r' || c == u'\n') && !r.newLinesAllowed) continue;
        if (c == u'\r') continue;  // a line break arrives as its line feed
        // Pasted units go to the back of the ring, not straight into the text.
        // KeyInput_ProcessFrame is still draining it, so they come back through Edit in the same
        // call, joined into pairs and put through InsertText's filters, after input that was
        // already waiting.
        PushInputChar(c);
      }
      return;
    }
    case 0x19:
      if (ctrl) {
        if (shift) {
          // The anchor has to be taken before the next line moves the cursor to the end.
          if (r.selectStart == -1) r.selectStart = r.cursor;
          r.selectEnd = r.cursor = r.length;
        } else {
          r.selectStart = r.selectEnd = -1;
          r.cursor = r.length;
        }
      } else {
        r.cursor = LineEnd(r, r.cursor);
        ApplySelectionRule(r, old, shift);
      }
      return;
    case 0x1A:
      if (ctrl) {
        if (shift) {
          r.selectEnd = 0;
          // As with the move to the end, the anchor is the cursor's place before it becomes 0.
          if (r.selectStart == -1) r.selectStart = r.cursor;
          r.cursor = 0;
        } else {
          r.selectStart = r.selectEnd = -1;
          r.cursor = 0;
        }
      } else {
        r.cursor = LineStart(r, r.cursor);
        ApplySelectionRule(r, old, shift);
      }
      return;
    case 0x1B:
      if (r.cancelAllowed) EndActive(r, true);
      return;
    case 0x1C:
      if (r.cursor < r.length) {
        r.cursor += UnitsAt(r, r.cursor);
        ApplySelectionRule(r, old, shift);
      }
      return;
    case 0x1D:
      if (r.cursor > 0) {
        const int n = UnitsBefore(r, r.cursor);
        // Looks at the character being stepped over. When it is a line feed and the view began at
        // or after it, the view has to move up to the start of the line the cursor now enters.
        const bool lineFeed = r.text[r.cursor - n] == u'\n';
        r.cursor -= n;
        ApplySelectionRule(r, old, shift);
        if (lineFeed && r.drawStart >= r.cursor) {
          r.drawStart = r.cursor;
          if (r.drawStart > 0) r.drawStart = LineStart(r, r.drawStart);
        }
      }
      return;
    case 0x1E: {
      const int start = LineStart(r, r.cursor);
      if (start == 0) {
        if (!shift) r.selectStart = r.selectEnd = -1;
        return;
      }
      // The column is counted in characters, so lines with and without surrogate pairs line up by
      // character. In "abcd\nefg" with the cursor at 7, the line starts at 5, the column is 2, and
      // the cursor lands at 2.
      const int column = CharsBetween(r, start, r.cursor);
      // start - 1 is the line feed that ends the previous line, so searching back from it finds
      // that line's start.
      const int previous = LineStart(r, start - 1);
      r.cursor = r.cursor == start ? previous : ForwardChars(r, previous, column);
      r.drawStart = std::min(r.drawStart, r.cursor);
      ApplySelectionRule(r, old, shift);
      return;
    }
    case 0x1F: {
      const int start = LineStart(r, r.cursor);
      const int end = LineEnd(r, r.cursor);
      // On the last line the cursor does not move; without shift the selection is still dropped.
      if (end >= r.length) {
        if (!shift) r.selectStart = r.selectEnd = -1;
        return;
      }
      // A shorter next line stops the walk at its end: in "ab\nc" with the cursor at 2, two
      // characters are asked for from 3 but the cursor stops at 4.
      r.cursor = ForwardChars(r, end + 1, CharsBetween(r, start, r.cursor));
      ApplySelectionRule(r, old, shift);
      return;
    }
    default: InsertText(r, unit, units); return;
  }
}

int FontOfKeys() { return g_keys.font != -1 ? g_keys.font : -2; }

// The place and drawn width of one UTF-16 unit. The second half of a pair has its own entry of
// width 0, so entries can be found by unit position minus the layout's start.
struct Placed {
  int x, y, w;
};

// Lays the characters from `from` out from (x0, y0): wrapping at the area's right edge and at
// line feeds. One more entry gives the place after the last character.
std::vector<Placed> Layout(const KEYINPUT_HANDLE_DATA& r, int from, int x0, int y0, int lineHeight, const RECT& area,
                           int font, double scaleX, const std::vector<int>& widths) {
  std::vector<Placed> out;
  int x = x0, y = y0;
  for (int i = from; i < r.length;) {
    const int n = UnitsAt(r, i);
    const int w = static_cast<int>(widths[static_cast<size_t>(i)] * scaleX);
    if (r.text[i] == u'\n') {
      // A line feed has a place at the end of its line, so the cursor can be drawn on it before
      // the line moves down.
      out.push_back({x, y, 0});
      if (n == 2) out.push_back({x, y, 0});
      x = x0;
      y += lineHeight;
      i += n;
      continue;
    }
    // With x0 at 0, a right edge of 100 and characters 40 wide, the third would reach 120 and so
    // moves down a line. The test on x leaves a character wider than the area at the line's start,
    // where wrapping again would gain nothing.
    if (x + w > area.right && x > x0) {
      x = x0;
      y += lineHeight;
    }
    out.push_back({x, y, w});
    if (n == 2) out.push_back({x, y, 0});
    x += w;
    i += n;
  }
  // This entry also keeps the result from being empty, so the caller can read back() for an empty
  // text and look up a cursor that stands at the length.
  out.push_back({x, y, 0});
  (void)font;
  return out;
}

// Whether the cursor, laid out as Layout does from `from`, stands no lower than limitY. The walk
// stops at the cursor or as soon as a line passes the limit, so it never reads more than the
// lines the area shows: scrolling a long text costs time in proportion to its length.
bool CursorWithin(const KEYINPUT_HANDLE_DATA& r, int from, int x0, int y0, int lineHeight, const RECT& area,
                  double scaleX, const std::vector<int>& widths, int limitY) {
  int x = x0, y = y0;
  for (int i = from; i < r.length;) {
    const int n = UnitsAt(r, i);
    const bool cursorHere = i == r.cursor || (n == 2 && i + 1 == r.cursor);
    if (r.text[i] == u'\n') {
      if (cursorHere) return y <= limitY;
      x = x0;
      y += lineHeight;
    } else {
      const int w = static_cast<int>(widths[static_cast<size_t>(i)] * scaleX);
      // Must wrap exactly as Layout does; otherwise the scroll start chosen with this test would
      // not put the drawn cursor where it was predicted.
      if (x + w > area.right && x > x0) {
        x = x0;
        y += lineHeight;
      }
      if (cursorHere) return y <= limitY;
      x += w;
    }
    // Lines only go down: once past the limit, so is the cursor.
    if (y > limitY) return false;
    i += n;
  }
  return y <= limitY;
}

// The candidate at index of a list copy, or an empty text when its offset or terminator lies
// outside the copy.
std::u16string CandidateAt(const CANDIDATELIST& list, int bytes, DWORD index) {
  const size_t table = offsetof(CANDIDATELIST, dwOffset);
  // The offset entry itself must lie within the copy. The table begins at byte 24, so index 2
  // needs at least 36 bytes.
  if (index >= list.dwCount || table + (static_cast<size_t>(index) + 1) * sizeof(DWORD) > static_cast<size_t>(bytes)) return {};
  const auto* base = reinterpret_cast<const uint8_t*>(&list);
  DWORD offset = 0;
  // Offsets count bytes from the start of the list. Copying by memcpy puts no alignment demand on
  // the offset or on the text units read below.
  std::memcpy(&offset, base + table + static_cast<size_t>(index) * sizeof(DWORD), sizeof offset);
  std::u16string text;
  for (size_t at = offset; at + 2 <= static_cast<size_t>(bytes); at += 2) {
    char16_t unit = 0;
    std::memcpy(&unit, base + at, 2);
    if (unit == 0) return text;
    text.push_back(unit);
  }
  // The bytes ran out before a terminator, so the partial text is discarded.
  return {};
}

// The candidate window under the composition cursor (cursorX, cursorY): the page of `rows`
// candidates that holds the selection, each as "row:candidate", and "selection/count" under
// them; kept inside the area. The input method is then told the page it shows.
void DrawCandidateWindow(const CANDIDATELIST& list, int bytes, int cursorX, int cursorY, int scale, double scaleX,
                         double scaleY, const RECT& area, int font, int size, int rows) {
  const DWORD count = list.dwCount;
  if (count == 0) return;
  const int a = size, margin = a / 3, b = 2 * (a / 3);
  const int areaHeight = area.bottom - area.top;
  // The window needs its rows, one more for the counter, and the margins. At size 16 five rows
  // need 6 * 16 + 10 = 106 pixels; in an area 80 high they shrink to (80 - 10) / 16 - 1 = 3. One
  // row is the least.
  if (areaHeight < (rows + 1) * a + b) rows = std::max(1, (areaHeight - b) / a - 1);
  const DWORD selection = std::min(list.dwSelection, count - 1);
  // Rounds the selection down to a page boundary: selection 7 with 5 rows gives a page that starts
  // at 5, where the selection is the row numbered 3.
  const DWORD first = selection - selection % static_cast<DWORD>(rows);
  const double sx = scale ? scaleX : 1.0;
  auto widthOf = [&](const std::u16string& text) {
    return static_cast<int>(GetStringWidthWithFontWide(text.c_str(), static_cast<int>(text.size()),
                                                       static_cast<int>(text.size()), font, 0) * sx);
  };
  auto draw = [&](int px, int py, const std::u16string& text, uint32_t colour, uint32_t edge) {
    const int n = static_cast<int>(text.size());
    if (scale)
      DrawScaledStringWithFontWide(px, py, scaleX, scaleY, text.c_str(), n, colour, font, edge, 0);
    else
      DrawStringWithFontWide(px, py, text.c_str(), n, colour, font, edge, 0);
  };
  std::vector<std::u16string> lines;
  bool anyText = false;
  for (DWORD i = first; i < count && i < first + static_cast<DWORD>(rows); ++i) {
    const std::u16string candidate = CandidateAt(list, bytes, i);
    anyText = anyText || !candidate.empty();
    const std::string number = std::to_string(i - first + 1) + ":";
    lines.push_back(std::u16string(number.begin(), number.end()) + candidate);
  }
  // A page whose candidates all came out empty draws no window, yet the input method is still told
  // the page below.
  if (anyText) {
    const std::string total = std::to_string(selection + 1) + "/" + std::to_string(count);
    const std::u16string counter(total.begin(), total.end());
    int widest = widthOf(counter);
    for (const std::u16string& line : lines) widest = std::max(widest, widthOf(line));
    const int width = widest + b;
    const int height = static_cast<int>(lines.size() + 1) * a + b;
    // The window's top lies a row and a half below the top of the composition line, which leaves
    // that line and its underline uncovered.
    int left = cursorX, top = cursorY + a + a / 2;
    if (top + height > area.bottom) {
      // Above the composition line when the area has room there, else just inside its bottom.
      const int above = cursorY - a / 2 - height;
      top = above >= area.top ? above : static_cast<int>(area.bottom) - height;
    }
    if (left + width > area.right) left = static_cast<int>(area.right) - width;
    DrawRectangle(left, top, left + width, top + height, g_keys.colors[20], 1);
    DrawRectangle(left, top, left + width, top + height, g_keys.colors[19], 0);
    for (size_t i = 0; i < lines.size(); ++i) {
      const bool selected = first + static_cast<DWORD>(i) == selection;
      draw(left + margin, top + margin + static_cast<int>(i) * a, lines[i], g_keys.colors[selected ? 16 : 14],
           g_keys.colors[selected ? 17 : 15]);
    }
    draw(left + width - margin - widthOf(counter), top + margin + static_cast<int>(lines.size()) * a, counter,
         g_keys.colors[14], g_keys.colors[15]);
  }
  WinApi_EnsureLoaded();
  HWND window = GetWindowState().mainWindow;
  // The input method calls are reached through a table loaded at run time, so both the window and
  // the entry are tested before use.
  if (window == nullptr || WinApiTable.ImmGetContext == nullptr) return;
  if (HIMC context = WinApiTable.ImmGetContext(window); context != nullptr) {
    WinApiTable.ImmNotifyIME(context, NI_SETCANDIDATE_PAGESIZE, 0, static_cast<DWORD>(rows));
    WinApiTable.ImmNotifyIME(context, NI_SETCANDIDATE_PAGESTART, 0, first);
    // Each context obtained from ImmGetContext has to be given back for the same window.
    WinApiTable.ImmReleaseContext(window, context);
  }
}

// Draws the input method's composition from (x, y), wrapping at the area's right edge to its
// left edge: each character on a box (the clause being converted in its own colours), the
// clauses underlined, and, while the input method offers candidates, the composition cursor
// and (when asked) the candidate window below it.
int DrawIMEString(int x, int y, int scale, double scaleX, double scaleY, const RECT& area, int font, int size,
                  int lineHeight, int rows, int drawCandidates) {
  if (!IME_IsInUse() || !IME_IsInputActive()) return -1;
  int cursor = 0, attributeCount = 0, clauseCount = 0;
  const uint8_t* attributes = nullptr;
  const uint32_t* clauses = nullptr;
  const char16_t* text = IME_GetComposition(&cursor, &attributes, &attributeCount, &clauses, &clauseCount);
  if (text == nullptr || text[0] == 0) return 0;
  // One entry per character, not per unit. Its `at` is the unit position, which is what attributes
  // and clause boundaries refer to.
  struct Char {
    int x, y, w, at, units;
    bool converted;
  };
  std::vector<Char> chars;
  const double sx = scale ? scaleX : 1.0;
  int px = x, py = y;
  for (int i = 0; text[i] != 0;) {
    const int n = text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF ? 2 : 1;
    const int w = static_cast<int>(GetStringWidthWithFontWide(text + i, n, n, font, 0) * sx);
    // The first line starts at x but later ones at the area's left edge, so even the first
    // character may wrap when x lies further right.
    if (px + w > area.right && px > area.left) {
      px = area.left;
      py += lineHeight;
    }
    chars.push_back({px, py, w, i, n, i < attributeCount && attributes[i] == 1});
    px += w;
    i += n;
  }
  // Boxes are drawn in a pass of their own before the text, so that the box of one character
  // cannot cover the edge of its neighbour.
  for (const Char& c : chars)
    DrawRectangle(c.x, c.y, c.x + c.w, c.y + size, g_keys.colors[c.converted ? 13 : 8], 1);
  for (const Char& c : chars) {
    const uint32_t colour = g_keys.colors[c.converted ? 11 : 6];
    const uint32_t edge = g_keys.colors[c.converted ? 13 : g_keys.slot7Set ? 7 : 8];
    if (scale)
      DrawScaledStringWithFontWide(c.x, c.y, scaleX, scaleY, text + c.at, c.units, colour, font, edge, 0);
    else
      DrawStringWithFontWide(c.x, c.y, text + c.at, c.units, colour, font, edge, 0);
  }
  // Clause underlines, line by line, under the clauses wider than four thicknesses.
  const int thickness = std::max(1, size / 20);
  for (int k = 0; k + 1 < clauseCount; ++k) {
    const int from = static_cast<int>(clauses[k]), to = static_cast<int>(clauses[k + 1]);
    bool converted = false;
    int width = 0;
    for (const Char& c : chars)
      if (c.at >= from && c.at < to) width += c.w, converted = converted || c.converted;
    if (width <= 4 * thickness) continue;
    // Gathers the clause's characters that share a line into one bar, so a clause that wraps gets
    // a bar on each line it touches. A clause with a converted character gets bars twice as thick.
    for (size_t i = 0; i < chars.size();) {
      if (chars[i].at < from || chars[i].at >= to) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j + 1 < chars.size() && chars[j + 1].at < to && chars[j + 1].y == chars[i].y) ++j;
      const int top = chars[i].y + size + thickness;
      DrawRectangle(chars[i].x, top, chars[j].x + chars[j].w, top + (converted ? 2 : 1) * thickness,
                    g_keys.colors[10], 1);
      i = j + 1;
    }
  }
  int candidateBytes = 0;
  const CANDIDATELIST* candidates = IME_GetCandidateList(&candidateBytes);
  if (candidates == nullptr) return 0;
  // The composition cursor stands after its character count, at the end after the last.
  int cursorX = chars.back().x + chars.back().w, cursorY = chars.back().y;
  // The cursor counts characters, as the entries do, so it indexes them directly. There is at
  // least one entry here, because an empty composition has already returned.
  if (cursor >= 0 && cursor < static_cast<int>(chars.size()))
    cursorX = chars[static_cast<size_t>(cursor)].x, cursorY = chars[static_cast<size_t>(cursor)].y;
  DrawRectangle(cursorX, cursorY, cursorX + 2, cursorY + size, g_keys.colors[9], 1);
  if (drawCandidates) DrawCandidateWindow(*candidates, candidateBytes, cursorX, cursorY, scale, scaleX, scaleY, area, font, size, rows);
  return 0;
}

}  // namespace

// Frees the text blocks before the module is overwritten, as their pointers would otherwise be
// lost. Colours, blink state and the check count all start again, and no handle is active.
void KeyInput_ResetModule() {
  for (auto& r : g_keys.records)
    if (r.text != nullptr) MemFree(r.text);
  g_keys = KeyInputModule{};
  for (int i = 0; i < 23; ++i)
    g_keys.colors[i] = PackScreenColor(kDefaultColors[i].r, kDefaultColors[i].g, kDefaultColors[i].b);
  g_keys.blinkTime = GetTimeMilliseconds();
}

// Shows the cursor at once and starts its blink time afresh, so that it does not vanish just as
// the user types or the text is replaced.
void KeyInput_RestartBlink() {
  g_keys.cursorVisible = 1;
  g_keys.blinkTime = GetTimeMilliseconds();
}

void KeyInput_DeleteSelection(KEYINPUT_HANDLE_DATA* record) {
  if (record != nullptr) DeleteSelection(*record);
}

// The pointer leads into the fixed table. Deleting the handle clears the record behind it, so keep
// the handle and look it up again instead of storing the pointer.
KEYINPUT_HANDLE_DATA* KeyInput_GetRecord(int handle) {
  const int index = IndexOf(handle);
  return index < 0 ? nullptr : &g_keys.records[index];
}

int KeyInput_GetActive() { return g_keys.active; }
uint32_t KeyInput_GetColor(int slot) { return slot >= 0 && slot < 23 ? g_keys.colors[slot] : 0; }

int MakeKeyInputHandle(int maximum, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                       int newLinesAllowed) {
  // The maximum is bounded before the text block's size is computed from it.
  if (maximum <= 0 || maximum > kKeyInputMaximumLimit) return -1;
  int index = 0;
  while (index < kKeyInputHandleMax && g_keys.records[index].inUse) ++index;
  if (index == kKeyInputHandleMax) return -1;
  KEYINPUT_HANDLE_DATA& r = g_keys.records[index];
  r = KEYINPUT_HANDLE_DATA{};
  // Four bytes for each unit of the maximum plus the terminator: a maximum of 10 gives 44 bytes,
  // or 22 units, which workSize records.
  const uint32_t bytes = static_cast<uint32_t>(maximum + 1) * 4;
  r.text = static_cast<char16_t*>(MemAllocZeroed(bytes, kKeyInputSource, __LINE__));
  // The slot is not yet marked as used, so a failed allocation leaves it free.
  if (r.text == nullptr) return -1;
  r.workSize = (maximum + 1) * 2;
  r.maximum = maximum;
  r.cancelAllowed = cancelAllowed;
  r.singleByteOnly = singleByteOnly;
  r.numbersOnly = numbersOnly;
  r.doubleByteOnly = doubleByteOnly;
  r.newLinesAllowed = newLinesAllowed;
  r.selectStart = r.selectEnd = -1;
  r.check = g_keys.checkCounter;
  r.inUse = 1;
  // The count runs from 0 to 254 and starts over, which keeps it inside the eight bits the handle
  // has for it.
  g_keys.checkCounter = g_keys.checkCounter >= 254 ? 0 : g_keys.checkCounter + 1;
  IME_SetHandleRequest(singleByteOnly ? 0 : 1);
  IME_ApplyEnable(0);
  // Characters typed before the handle existed are thrown away. The new handle is not made active
  // here.
  ClearInputCharBuffer();
  return index | ((r.check | kTypeBits) << 18);
}

int SetActiveKeyInputHandle(int handle) {
  if (handle >= 0 && IndexOf(handle) < 0) return -1;
  KeyInput_RestartBlink();
  // Activating the handle that is already running restarts the blink and nothing else; its
  // selection and the waiting characters are kept.
  if (handle >= 0 && handle == g_keys.active && !g_keys.records[IndexOf(handle)].ended) return 0;
  if (g_keys.active != -1) {
    KEYINPUT_HANDLE_DATA* previous = KeyInput_GetRecord(g_keys.active);
    if (previous == nullptr) return -1;
    previous->selectStart = previous->selectEnd = -1;
  }
  // A negative handle means that no input is active. The previous record keeps its text and its
  // ended state.
  if (handle < 0) {
    g_keys.active = -1;
    IME_SetHandleRequest(0);
  } else {
    ClearInputCharBuffer();
    KEYINPUT_HANDLE_DATA& r = g_keys.records[IndexOf(handle)];
    g_keys.active = handle;
    // Clearing both flags lets a finished or cancelled handle run again with the text it already
    // has.
    r.ended = r.cancelled = 0;
    IME_SetHandleRequest(r.singleByteOnly ? 0 : 1);
  }
  IME_ApplyEnable(0);
  return 0;
}

int GetKeyInputState(int handle) {
  const KEYINPUT_HANDLE_DATA* r = KeyInput_GetRecord(handle);
  if (r == nullptr) return -1;
  // A cancelled record has both flags set, so cancelled must be tested first.
  return r->cancelled ? 2 : r->ended ? 1 : 0;
}

int GetKeyInputText(char* buffer, int bufferBytes, int handle) {
  const KEYINPUT_HANDLE_DATA* r = KeyInput_GetRecord(handle);
  if (r == nullptr || buffer == nullptr || bufferBytes <= 0) return -1;
  CharCode_ConvertString(r->text, r->length, GetWideCharCode(), buffer, bufferBytes, GetNarrowCharCode());
  return 0;
}

int SetKeyInputTextW(const char16_t* text, int handle) {
  KEYINPUT_HANDLE_DATA* r = KeyInput_GetRecord(handle);
  if (r == nullptr) return -1;
  int n = 0;
  if (text != nullptr)
    while (n < r->maximum && text[n] != 0) r->text[n] = text[n], ++n;
  // A pair cut in half by the maximum is not kept half.
  if (n > 0 && IsHigh(r->text[n - 1])) --n;
  r->text[n] = 0;
  r->length = r->cursor = n;
  r->selectStart = r->selectEnd = -1;
  r->drawStart = std::min(r->drawStart, r->length);
  KeyInput_RestartBlink();
  return 0;
}

int SetKeyInputText(const char* text, int handle) {
  if (KeyInput_GetRecord(handle) == nullptr) return -1;
  if (text == nullptr) return SetKeyInputTextW(nullptr, handle);
  const int bytes = CharCode_ConvertString(text, -1, GetNarrowCharCode(), nullptr, 0, GetWideCharCode());
  if (bytes <= 0) return -1;
  // The size from the first conversion is in bytes; the extra zeroed units leave room for the
  // terminator.
  std::vector<char16_t> wide(static_cast<size_t>(bytes) / 2 + 2, 0);
  CharCode_ConvertString(text, -1, GetNarrowCharCode(), wide.data(), static_cast<int>(wide.size() * 2),
                         GetWideCharCode());
  return SetKeyInputTextW(wide.data(), handle);
}

int DeleteKeyInputHandle(int handle) {
  const int index = IndexOf(handle);
  if (index < 0) return -1;
  KEYINPUT_HANDLE_DATA& r = g_keys.records[index];
  if (r.text != nullptr) MemFree(r.text);
  r = KEYINPUT_HANDLE_DATA{};
  // Without this, the active handle would go on naming a record that no longer exists.
  if (g_keys.active == handle) g_keys.active = -1;
  bool any = false;
  for (const auto& other : g_keys.records) any |= other.inUse != 0;
  // The input method request belongs to the handles as a group, so it is withdrawn when the last
  // one goes.
  if (!any) {
    IME_SetHandleRequest(0);
    IME_ApplyEnable(0);
  }
  return 0;
}

int KeyInput_DeleteAll() {
  for (int i = 0; i < kKeyInputHandleMax; ++i)
    if (g_keys.records[i].inUse) DeleteKeyInputHandle(i | ((g_keys.records[i].check | kTypeBits) << 18));
  g_keys.active = -1;
  return 0;
}

int SetKeyInputColors(uint64_t c1, uint64_t c2, uint64_t c3, uint64_t c4, uint64_t c5, uint64_t c6, uint64_t c7,
                      uint64_t c8, uint64_t c9, uint64_t c10, uint64_t c11, uint64_t c12, uint64_t c13, uint64_t c14,
                      uint64_t c15, uint64_t c16, uint64_t c17) {
  // Colours come in as 64-bit values so that the "leave unchanged" mark, all 64 bits set, cannot
  // be confused with a 32-bit colour, not even 0xFFFFFFFF.
  constexpr uint64_t keep = ~uint64_t{0};
  auto set = [](int slot, uint64_t value) {
    if (value != keep) g_keys.colors[slot] = static_cast<uint32_t>(value);
  };
  // Unlike `set`, an omitted colour here goes back to its default, which undoes what an earlier
  // call put in the slot.
  auto setOrDefault = [](int slot, uint64_t value) {
    g_keys.colors[slot] = value != keep ? static_cast<uint32_t>(value)
                                        : PackScreenColor(kDefaultColors[slot].r, kDefaultColors[slot].g,
                                                          kDefaultColors[slot].b);
  };
  set(0, c1), set(14, c1);
  set(2, c2);
  set(8, c3);
  // Slot 19, the candidate window's outline, follows the third colour unless the eleventh is given
  // for it.
  if (c11 == keep) set(19, c3);
  set(9, c4);
  set(10, c5);
  set(13, c6), set(16, c6);
  set(21, c7);
  set(1, c8), set(15, c8);
  set(17, c9);
  set(22, c10);
  set(19, c11);
  setOrDefault(20, c12);
  setOrDefault(5, c13);
  setOrDefault(3, c14);
  setOrDefault(4, c15);
  set(6, c16);
  set(7, c17);
  if (c17 != keep) g_keys.slot7Set = 1;
  return 0;
}

int KeyInput_ProcessFrame() {
  // Runs before the test for an active handle, so a requested re-opening is carried out even when
  // no input is active.
  IME_RunReopen();
  if (g_keys.active == -1) return 0;
  KEYINPUT_HANDLE_DATA* r = KeyInput_GetRecord(g_keys.active);
  if (r == nullptr) return -1;
  if (r->ended) return 0;
  // Drains the ring until it is empty or the handle ends. A unit that ends the handle leaves those
  // behind it in the ring.
  while (!r->ended) {
    char16_t unit[2] = {};
    const int units = GetInputCharW(unit, 1);
    if (units == 0) break;
    KeyInput_RestartBlink();
    Edit(*r, unit, units);
  }
  return 0;
}

int KeyInput_DrawCore(int x, int y, int scale, double scaleX, double scaleY, int handle, int drawCandidates) {
  KEYINPUT_HANDLE_DATA* r = KeyInput_GetRecord(handle);
  if (r == nullptr || r->ended) return -1;
  const int font = FontOfKeys();
  int size = GetFontHandleSize(font);
  if (size < 0) return -1;
  // From here on the size is in drawn pixels, so line height, cursor, boxes and candidate rows all
  // follow the vertical scale.
  if (scale) size = static_cast<int>(size * scaleY);
  // A font of size 0 still steps one pixel per line, so nothing divides by zero.
  const int lineHeight = std::max(1, size + (size / 10) * 3);
  RECT saved{};
  GetDrawClipArea(&saved);
  RECT area = saved;
  if (r->ownArea) {
    area = r->area;
    SetDrawClipArea(area.left, area.top, area.right, area.bottom);
  }
  if (area.right <= area.left || area.bottom <= area.top) {
    // The caller's clip area must be put back on each way out once the record's own area has
    // replaced it.
    if (r->ownArea) SetDrawClipArea(saved.left, saved.top, saved.right, saved.bottom);
    return -1;
  }
  int x0 = std::max(x, static_cast<int>(area.left)), y0 = std::max(y, static_cast<int>(area.top));
  const int width = area.right - area.left;
  while (x0 > area.right) x0 -= width, y0 += lineHeight;
  const int visibleLines = std::max(1, static_cast<int>((area.bottom - y0) / lineHeight));
  // Each character is measured once, unscaled, and stored at the position of its first unit. The
  // layouts and the scroll search below then share these widths without measuring again.
  std::vector<int> widths(static_cast<size_t>(r->length) + 1, 0);
  for (int i = 0; i < r->length;) {
    const int n = UnitsAt(*r, i);
    widths[static_cast<size_t>(i)] = r->text[i] == u'\n' ? 0 : GetStringWidthWithFontWide(r->text + i, n, n, font, 0);
    i += n;
  }
  const double sx = scale ? scaleX : 1.0;
  const std::vector<Placed> whole = Layout(*r, 0, x0, y0, lineHeight, area, font, sx, widths);
  // When the whole text fits, the view returns to its start, which undoes scrolling left over from
  // a longer text.
  if (whole.back().y < area.bottom - lineHeight) {
    r->drawStart = 0;
  } else if (r->cursor < r->drawStart) {
    r->drawStart = r->cursor;
  } else {
    // The lowest place a line may start and still be fully visible. With a bottom of 100 and a
    // line height of 26 it is 74: a line at 52 passes, one at 78 does not. With room for a single
    // line, the cursor must be on the first.
    const int limitY = visibleLines > 1 ? static_cast<int>(area.bottom) - lineHeight : y0;
    // Moves on by whole characters, so the view never starts inside a pair, and stops at the
    // cursor at the latest.
    while (r->drawStart < r->cursor && !CursorWithin(*r, r->drawStart, x0, y0, lineHeight, area, sx, widths, limitY))
      r->drawStart += UnitsAt(*r, r->drawStart);
  }
  const std::vector<Placed> placed = Layout(*r, r->drawStart, x0, y0, lineHeight, area, font, sx, widths);
  const bool active = handle == g_keys.active;
  if (active && (g_keys.cursorVisible || !g_keys.blinking)) {
    // The branches above leave the scroll start at or before the cursor, so this index is not
    // negative; the cursor at the end of the text uses Layout's extra entry.
    const Placed& at = placed[static_cast<size_t>(r->cursor - r->drawStart)];
    int cx = at.x, cy = at.y;
    if (cx + 2 > area.right) cx = x0, cy += lineHeight;
    DrawRectangle(cx, cy, cx + 2, cy + size, g_keys.colors[2], 1);
  }
  // Without a selection both bounds are -1, so no position passes the test in the loop.
  const int low = HasSelection(*r) ? std::min(r->selectStart, r->selectEnd) : -1;
  const int high = HasSelection(*r) ? std::max(r->selectStart, r->selectEnd) : -1;
  for (int i = r->drawStart; i < r->length;) {
    const int n = UnitsAt(*r, i);
    const Placed& at = placed[static_cast<size_t>(i - r->drawStart)];
    if (at.y >= area.bottom) break;
    if (r->text[i] != u'\n') {
      const bool selected = i >= low && i < high;
      if (selected) DrawRectangle(at.x, at.y, at.x + at.w, at.y + size, g_keys.colors[5], 1);
      const uint32_t colour = g_keys.colors[selected ? 3 : 0], edge = g_keys.colors[selected ? 4 : 1];
      if (scale)
        DrawScaledStringWithFontWide(at.x, at.y, scaleX, scaleY, r->text + i, n, colour, font, edge, 0);
      else
        DrawStringWithFontWide(at.x, at.y, r->text + i, n, colour, font, edge, 0);
    }
    i += n;
  }
  // Restored before the composition is drawn, so composition and candidate window are clipped by
  // the caller's area although they are laid out in the record's own.
  if (r->ownArea) SetDrawClipArea(saved.left, saved.top, saved.right, saved.bottom);
  if (active) {
    const Placed& at = placed[static_cast<size_t>(r->cursor - r->drawStart)];
    // Drawn last, over the text that follows the cursor, with up to five candidates to a page.
    DrawIMEString(at.x, at.y, scale, scaleX, scaleY, area, font, size, lineHeight, 5, drawCandidates);
  }
  return 0;
}

int DrawKeyInputText(int x, int y, int handle, int drawCandidates) {
  return KeyInput_DrawCore(x, y, 0, 1.0, 1.0, handle, drawCandidates);
}

}  // namespace ZeRad
