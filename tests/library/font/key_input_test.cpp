// The input-character buffer and key-input handles: the ring, editing by table (insert, delete,
// cursor moves, selection, the length limit, the options), handle checks and drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/winapi_table.h"
#include "library/window/window.h"
#include "library/font/font.h"
#include "library/font/input_char.h"
#include "library/font/key_input.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/screen_flip.h"
#include "library/image/color_pack.h"
#include "platform/win32/imm32.h"
#include "platform/win32/text_utf.h"
#include "platform/win32/user32.h"
#include "tests/library/graphics/graphics_fixture.h"
#include "tests/fixtures/narrow_code_pages.h"

namespace ZeRad {
namespace {

class KeyInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetNarrowCharCode(CHARCODE_UTF8);
    InputChar_Initialize();
  }
  void TearDown() override { KeyInput_DeleteAll(); }
  static void Type(const std::u16string& units) {
    for (char16_t u : units) ASSERT_EQ(PushInputChar(u), 0);
    KeyInput_ProcessFrame();
  }
  static std::string Text(int handle) {
    char buffer[256] = {};
    GetKeyInputText(buffer, sizeof buffer, handle);
    return buffer;
  }
};

TEST_F(KeyInputTest, TheRingHolds1024UnitsAndKeepsHalfPairs) {
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(PushInputChar(static_cast<char16_t>(u'a' + i % 26)), 0) << i;
  EXPECT_EQ(InputChar_IsRingFull(), 1);
  EXPECT_EQ(PushInputChar(u'z'), -1);
  char16_t unit[2] = {};
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(GetInputCharW(unit, 1), 1);
  EXPECT_EQ(GetInputCharW(unit, 1), 0);
  // The indices wrap; a high surrogate waits for its second unit.
  PushInputChar(0xD840);
  EXPECT_EQ(GetInputCharW(unit, 1), 0);
  PushInputChar(0xDC0B);
  EXPECT_EQ(GetInputCharW(unit, 0), 2);
  EXPECT_EQ(GetInputCharW(unit, 1), 2);
  EXPECT_EQ(unit[0], 0xD840);
  EXPECT_EQ(unit[1], 0xDC0B);
  EXPECT_TRUE(IsInputControlCode(0x1D));
  EXPECT_FALSE(IsInputControlCode(0x08));
  EXPECT_EQ(Str_CountCharsW(u"a\U00020B9Fb", 4), 3);
  EXPECT_EQ(Str_SurrogatePartW(u"a\U00020B9Fb", 1), 1);
  EXPECT_EQ(Str_SurrogatePartW(u"a\U00020B9Fb", 2), 2);
  EXPECT_EQ(Str_SurrogatePartW(u"a\U00020B9Fb", 9), -1);
}

struct EditCase {
  const char* name;
  int maximum, numbers, single, twoByte, newLines;
  const char* start;
  std::u16string typed;
  const char* text;
  int cursor;
};

TEST_F(KeyInputTest, EditingByTable) {
  const char16_t L = 0x1D, R = 0x1C, BS = 0x08, DEL = 0x10, HOME = 0x1A, END = 0x19, UP = 0x1E, DOWN = 0x1F,
                 ENTER = 0x0D;
  const EditCase cases[] = {
      {"insert", 20, 0, 0, 0, 0, "", u"abc", "abc", 3},
      {"insert at cursor", 20, 0, 0, 0, 0, "abc", std::u16string{L, L} + u"X", "aXbc", 2},
      {"back space", 20, 0, 0, 0, 0, "abc", std::u16string{BS}, "ab", 2},
      {"back space at 0", 20, 0, 0, 0, 0, "abc", std::u16string{HOME, BS}, "abc", 0},
      {"delete", 20, 0, 0, 0, 0, "abc", std::u16string{HOME, DEL}, "bc", 0},
      {"delete at end", 20, 0, 0, 0, 0, "abc", std::u16string{DEL}, "abc", 3},
      {"pair moves once", 20, 0, 0, 0, 0, "a\xF0\xA0\xAE\x9F", std::u16string{L, BS}, "\xF0\xA0\xAE\x9F", 0},
      {"pair deleted whole", 20, 0, 0, 0, 0, "a\xF0\xA0\xAE\x9F", std::u16string{BS}, "a", 1},
      {"right at end", 20, 0, 0, 0, 0, "ab", std::u16string{R, R}, "ab", 2},
      {"end of line", 20, 0, 0, 0, 1, "ab\ncd", std::u16string{HOME, END}, "ab\ncd", 5},
      {"home of line", 20, 0, 0, 0, 1, "ab\ncd", std::u16string{HOME}, "ab\ncd", 3},
      {"up keeps column", 20, 0, 0, 0, 1, "abc\nde", std::u16string{UP}, "abc\nde", 2},
      {"up on first line", 20, 0, 0, 0, 1, "abc", std::u16string{UP}, "abc", 3},
      {"down stops at feed", 20, 0, 0, 0, 1, "abcd\nx\nyz", std::u16string{UP, UP, END, DOWN}, "abcd\nx\nyz", 6},
      {"enter as feed", 20, 0, 0, 0, 1, "ab", std::u16string{ENTER} + u"c", "ab\nc", 4},
      // A line feed (Ctrl+J) is text even without the new-line option; only enter ends the field.
      {"line feed is text", 20, 0, 0, 0, 0, "ab", std::u16string{0x0A} + u"c", "ab\nc", 4},
      // The limit counts UTF-8 bytes: the text's last characters go until the new one fits.
      {"limit", 10, 0, 0, 0, 0, "abcdefgh", u"漢", "abcdefg漢", 8},
      {"limit units", 3, 0, 0, 0, 0, "ab", u"cd", "abd", 3},
      {"too large alone", 2, 0, 0, 0, 0, "", u"漢", "", 0},
      {"numbers", 20, 1, 0, 0, 0, "", u"-5", "-5", 2},
      {"numbers minus late", 20, 1, 0, 0, 0, "", u"5-", "5", 1},
      {"numbers one point", 20, 1, 0, 0, 0, "", u"1.2.3", "1.23", 4},
      {"numbers no letters", 20, 1, 0, 0, 0, "", u"a1", "1", 1},
      {"single byte", 20, 0, 1, 0, 0, "", u"a漢b", "ab", 2},
      {"double byte", 20, 0, 0, 1, 0, "", u"a漢b", "漢", 1},
      // Control units never become text (0x01 starts the engine's code blocks); tab is ignored.
      {"controls dropped", 20, 0, 0, 0, 1, "", std::u16string{u'a', 0x01, 0x02, 0x09, 0x1F, u'b'}, "ab", 2},
  };
  for (const EditCase& c : cases) {
    const int handle = MakeKeyInputHandle(c.maximum, 1, c.single, c.numbers, c.twoByte, c.newLines);
    ASSERT_NE(handle, -1) << c.name;
    ASSERT_EQ(SetKeyInputText(c.start, handle), 0);
    ASSERT_EQ(SetActiveKeyInputHandle(handle), 0);
    Type(c.typed);
    EXPECT_EQ(Text(handle), c.text) << c.name;
    EXPECT_EQ(KeyInput_GetRecord(handle)->cursor, c.cursor) << c.name;
    EXPECT_EQ(GetKeyInputState(handle), 0) << c.name;
    DeleteKeyInputHandle(handle);
  }
}

TEST_F(KeyInputTest, SelectionIsReplacedAndDeleted) {
  const int handle = MakeKeyInputHandle(50, 0, 0, 0, 0, 0);
  SetKeyInputText("hello world", handle);
  SetActiveKeyInputHandle(handle);
  KEYINPUT_HANDLE_DATA* r = KeyInput_GetRecord(handle);
  r->selectStart = 6;
  r->selectEnd = 11;
  Type(u"there");
  EXPECT_EQ(Text(handle), "hello there");
  r->selectStart = 5;
  r->selectEnd = 0;  // either order
  Type(std::u16string{0x08});
  EXPECT_EQ(Text(handle), " there");
  EXPECT_EQ(r->cursor, 0);
  EXPECT_EQ(r->selectStart, -1);
  r->selectStart = 0;
  r->selectEnd = 3;
  Type(std::u16string{0x10});
  EXPECT_EQ(Text(handle), "ere");
  // Moving without Shift drops the selection.
  r->selectStart = 0;
  r->selectEnd = 2;
  Type(std::u16string{0x1C});
  EXPECT_EQ(r->selectStart, -1);
}

TEST_F(KeyInputTest, EnterEndsAndEscapeCancelsOnlyWhenAllowed) {
  const int plain = MakeKeyInputHandle(10, 0, 0, 0, 0, 0);
  SetActiveKeyInputHandle(plain);
  Type(u"ab\x1B");
  EXPECT_EQ(GetKeyInputState(plain), 0);
  EXPECT_EQ(KeyInput_GetActive(), plain);
  Type(u"\rleft");
  EXPECT_EQ(GetKeyInputState(plain), 1);
  EXPECT_EQ(KeyInput_GetActive(), -1);
  EXPECT_EQ(Text(plain), "ab");
  // The units after the ending one stay in the buffer.
  char16_t unit[2] = {};
  EXPECT_EQ(GetInputCharW(unit, 0), 1);
  EXPECT_EQ(unit[0], u'l');

  const int cancellable = MakeKeyInputHandle(10, 1, 0, 0, 0, 0);
  SetActiveKeyInputHandle(cancellable);
  Type(u"x\x1B");
  EXPECT_EQ(GetKeyInputState(cancellable), 2);
  EXPECT_EQ(KeyInput_GetActive(), -1);
}

TEST_F(KeyInputTest, HandlesAreCheckedAndBounded) {
  EXPECT_EQ(MakeKeyInputHandle(0, 0, 0, 0, 0, 0), -1);
  EXPECT_EQ(MakeKeyInputHandle(-5, 0, 0, 0, 0, 0), -1);
  // A maximum whose text block size would overflow is refused, not wrapped.
  EXPECT_EQ(MakeKeyInputHandle(0x40000000, 0, 0, 0, 0, 0), -1);
  const int first = MakeKeyInputHandle(5, 0, 0, 0, 0, 0);
  EXPECT_EQ((first >> 26) & 0x1F, 9);
  const int second = MakeKeyInputHandle(5, 0, 0, 0, 0, 0);
  EXPECT_EQ(((second >> 18) & 0xFF), ((first >> 18) & 0xFF) + 1);
  DeleteKeyInputHandle(first);
  EXPECT_EQ(GetKeyInputState(first), -1);
  EXPECT_EQ(SetActiveKeyInputHandle(first), -1);
  EXPECT_EQ(SetKeyInputText("x", first), -1);
  EXPECT_EQ(GetKeyInputState(0x7FFFFFF), -1);
  // The caller's buffer bounds the copy.
  SetKeyInputText("abcdef", second);
  EXPECT_EQ(Text(second), "abcde");
  char small[4] = {'#', '#', '#', '#'};
  ASSERT_EQ(GetKeyInputText(small, 3, second), 0);
  EXPECT_EQ(std::string(small, 3), std::string("ab\0", 3));
  EXPECT_EQ(small[3], '#');
  // The check count runs 0..254 over all handles.
  KeyInput_DeleteAll();
  InputChar_Initialize();
  int last = -1;
  for (int i = 0; i < 256; ++i) {
    last = MakeKeyInputHandle(5, 0, 0, 0, 0, 0);
    DeleteKeyInputHandle(last);
  }
  EXPECT_EQ((last >> 18) & 0xFF, 0);
}

TEST_F(KeyInputTest, ColorArgumentsReachTheirSlots) {
  constexpr uint64_t keep = ~uint64_t{0};
  const uint32_t defaultSelection = KeyInput_GetColor(5);
  SetKeyInputColors(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, keep, 12, 13, 14, 15, 16, 17);
  const int want[23] = {1, 8, 2, 14, 15, 13, 16, 17, 3, 4, 5, -1, -1, 6, 1, 8, 6, 9, -1, 3, 12, 7, 10};
  for (int slot = 0; slot < 23; ++slot)
    if (want[slot] >= 0) {
      EXPECT_EQ(KeyInput_GetColor(slot), static_cast<uint32_t>(want[slot])) << slot;
    }
  // An all-ones value keeps slots 1 to 11, 16 and 17, and restores the default for 12 to 15.
  SetKeyInputColors(keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep, keep,
                    keep);
  EXPECT_EQ(KeyInput_GetColor(0), 1u);
  EXPECT_EQ(KeyInput_GetColor(5), defaultSelection);
}

TEST_F(KeyInputTest, DrawsTextCursorAndScrolls) {
  StartGraphicsAlone(0);
  SetDefaultFontSize(16);
  const int handle = MakeKeyInputHandle(200, 0, 0, 0, 0, 1);
  SetKeyInputText("ab", handle);
  SetActiveKeyInputHandle(handle);
  ASSERT_EQ(DrawKeyInputText(10, 10, handle, 1), 0);
  int lit = 0;
  for (int y = 10; y < 30; ++y)
    for (int x = 10; x < 60; ++x) lit += (ReadDrawTargetPixel(x, y) & 0xFFFFFF) != 0;
  EXPECT_GT(lit, 10);
  // A multi-line text longer than the area scrolls the cursor's line into it.
  SetKeyInputText("1\n2\n3\n4\n5\n6\n7\n8", handle);
  SetDrawClipArea(0, 0, 640, 60);
  ASSERT_EQ(DrawKeyInputText(0, 0, handle, 1), 0);
  EXPECT_GT(KeyInput_GetRecord(handle)->drawStart, 0);
  SetDrawClipArea(0, 0, 0, 0);
  EXPECT_EQ(DrawKeyInputText(0, 0, handle, 1), -1);
  SetDrawClipArea(0, 0, 640, 480);
  // A font of size 0 draws without dividing by zero.
  SetDefaultFontSize(0);
  EXPECT_EQ(DrawKeyInputText(0, 0, handle, 1), 0);
  SetDefaultFontSize(16);
  Graphics_End();
}

// A field of 5,000 characters with the cursor at its end scrolls so that the cursor's line is the
// area's last: with k characters a line and V lines shown, the first shown is the 5,000 - V k th.
// How long that scroll takes is measured by bench/key_input_draw.
TEST_F(KeyInputTest, ALongFieldScrollsItsCursorToTheLastLine) {
  StartGraphicsAlone(0);
  SetDefaultFontSize(16);
  const int handle = MakeKeyInputHandle(5000, 0, 0, 0, 0, 1);
  const std::string text(5000, 'a');
  SetKeyInputText(text.c_str(), handle);
  SetActiveKeyInputHandle(handle);
  const int w = GetStringWidthWithFontWide(u"a", 1, 1, -2, 0);
  ASSERT_GT(w, 0);
  const int lineHeight = 16 + 16 / 10 * 3;
  for (const auto& [width, height] : {std::pair{200, 100}, std::pair{640, 60}, std::pair{97, 20}}) {
    KeyInput_GetRecord(handle)->drawStart = 0;
    SetDrawClipArea(0, 0, width, height);
    ASSERT_EQ(DrawKeyInputText(0, 0, handle, 1), 0);
    const int perLine = std::max(1, width / w), lines = std::max(1, height / lineHeight);
    EXPECT_EQ(KeyInput_GetRecord(handle)->drawStart, 5000 - lines * perLine) << width << "x" << height;
    // Drawn again, it stays.
    ASSERT_EQ(DrawKeyInputText(0, 0, handle, 1), 0);
    EXPECT_EQ(KeyInput_GetRecord(handle)->drawStart, 5000 - lines * perLine);
  }
  SetDrawClipArea(0, 0, 640, 480);
  Graphics_End();
}

// The platform's input method reports a composition through the window's messages: the handle
// draws it at its cursor on boxes (the clause being converted in its own colours) with the
// clauses underlined, and the committed text arrives as the result string.
TEST_F(KeyInputTest, TheCompositionDrawsOnItsBoxesAndTheResultIsTyped) {
  StartGraphicsAlone(0);
  SetDefaultFontSize(16);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = DefWindowProcW;
  cls.lpszClassName = u"KeyInputCompositionTest";
  RegisterClassExW(&cls);
  HWND window = CreateWindowExW(0, u"KeyInputCompositionTest", u"", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  const int handle = MakeKeyInputHandle(200, 0, 0, 0, 0, 1);
  SetActiveKeyInputHandle(handle);
  ASSERT_EQ(IME_IsInUse(), 1);
  HIMC context = ImmGetContext(window);
  ImmSetOpenStatus(context, TRUE);
  // "かなa" with the cursor after it and "な" being converted.
  ASSERT_TRUE(Win32Imm_SetComposition(u"かなa", 3, 1, 1));
  IME_HandleWindowMessage(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
  IME_HandleWindowMessage(window, WM_IME_STARTCOMPOSITION, 0, 0);
  IME_HandleWindowMessage(window, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS | GCS_COMPATTR | GCS_COMPCLAUSE);
  EXPECT_EQ(IME_IsComposing(), 1);
  int cursor = 0, attributeCount = 0, clauseCount = 0;
  const uint8_t* attributes = nullptr;
  const uint32_t* clauses = nullptr;
  EXPECT_EQ(std::u16string(IME_GetComposition(&cursor, &attributes, &attributeCount, &clauses, &clauseCount)),
            u"かなa");
  EXPECT_EQ(cursor, 3);
  ASSERT_EQ(attributeCount, 3);
  EXPECT_EQ(attributes[1], 1);
  ASSERT_EQ(clauseCount, 4);
  EXPECT_EQ(clauses[2], 2u);

  ClearDrawTarget();
  ASSERT_EQ(DrawKeyInputText(10, 10, handle, 1), 0);
  const int k = GetStringWidthWithFontWide(u"か", 1, 1, -2, 0);
  ASSERT_GT(k, 4);
  auto count = [](int x1, int x2, int y1, int y2, uint32_t rgb) {
    int n = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) n += (static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFF) == rgb;
    return n;
  };
  EXPECT_GT(count(12, 10 + k, 10, 26, 0xFFFF00), 10);      // "か" on the composition box
  EXPECT_GT(count(10 + k, 10 + 2 * k, 10, 26, 0xFF0000), 10);  // "な", being converted
  EXPECT_EQ(count(10 + k, 10 + 2 * k, 10, 26, 0xFFFF00), 0);
  EXPECT_EQ(count(10, 10 + k, 27, 28, 0xFFFFFF), k);       // the clause's underline, one pixel thick
  EXPECT_EQ(count(10 + k, 10 + 2 * k, 27, 29, 0xFFFFFF), 2 * k);  // two under the converted clause
  EXPECT_EQ(count(0, 640, 0, 10, 0xFFFF00) + count(0, 640, 30, 480, 0xFFFF00), 0);

  // The committed text reaches the handle; the composition ends.
  ASSERT_TRUE(Win32Imm_SetResult(u"仮名a"));
  IME_HandleWindowMessage(window, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  IME_HandleWindowMessage(window, WM_IME_ENDCOMPOSITION, 0, 0);
  KeyInput_ProcessFrame();
  EXPECT_EQ(Text(handle), "仮名a");
  EXPECT_EQ(IME_IsComposing(), 0);
  ClearDrawTarget();
  ASSERT_EQ(DrawKeyInputText(10, 10, handle, 1), 0);
  EXPECT_EQ(count(0, 640, 0, 480, 0xFFFF00), 0);
  ImmSetOpenStatus(context, FALSE);
  DestroyWindow(window);
  Graphics_End();
}

// The input method's own calls, as the window's handling makes them.
std::vector<std::string> g_imeCalls;

BOOL RecordNotify(HIMC context, DWORD action, DWORD index, DWORD value) {
  g_imeCalls.push_back("notify " + std::to_string(action) + " " + std::to_string(index));
  return ImmNotifyIME(context, action, index, value);
}
BOOL RecordOpen(HIMC context, BOOL open) {
  g_imeCalls.push_back("open " + std::to_string(open));
  return ImmSetOpenStatus(context, open);
}
BOOL RecordSetString(HIMC context, DWORD index, LPVOID comp, DWORD compBytes, LPVOID read, DWORD readBytes) {
  std::string text = "set " + std::to_string(index) + " " + std::to_string(compBytes);
  if (index == SCS_SETSTR) text += " " + Win32Text_Utf16ToUtf8(std::u16string_view(static_cast<const char16_t*>(comp), compBytes / 2));
  g_imeCalls.push_back(text);
  return ImmSetCompositionStringW(context, index, comp, compBytes, read, readBytes);
}

// An input method window for the tests below: the main window, with the input method open on
// it while a handle takes typed text.
class InputMethodTest : public KeyInputTest {
 protected:
  void SetUp() override {
    KeyInputTest::SetUp();
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = DefWindowProcW;
    cls.lpszClassName = u"InputMethodTest";
    RegisterClassExW(&cls);
    window_ = CreateWindowExW(0, u"InputMethodTest", u"", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    savedMain_ = GetWindowState().mainWindow;
    savedActive_ = GetWindowState().active;
    GetWindowState().mainWindow = window_;
    GetWindowState().active = 1;
    handle_ = MakeKeyInputHandle(200, 0, 0, 0, 0, 1);
    SetActiveKeyInputHandle(handle_);
    ASSERT_EQ(IME_IsInUse(), 1);
    context_ = ImmGetContext(window_);
    ImmSetOpenStatus(context_, TRUE);
    IME_HandleWindowMessage(window_, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
  }
  void TearDown() override {
    WinApiTable.ImmNotifyIME = &ImmNotifyIME;
    WinApiTable.ImmSetOpenStatus = &ImmSetOpenStatus;
    WinApiTable.ImmSetCompositionStringW = &ImmSetCompositionStringW;
    WinApiTable.ImmGetCandidateListW = &ImmGetCandidateListW;
    ImmNotifyIME(context_, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    ImmSetOpenStatus(context_, FALSE);
    GetWindowState().mainWindow = savedMain_;
    GetWindowState().active = savedActive_;
    DestroyWindow(window_);
    KeyInputTest::TearDown();
  }
  std::u16string Composition() {
    char16_t text[64] = {};
    ImmGetCompositionStringW(context_, GCS_COMPSTR, text, sizeof text - 2);
    return text;
  }
  // Asks for the text to reconvert as the input method does: the size, then the record.
  std::vector<std::uint8_t> Reconvert() {
    const LRESULT size = IME_HandleWindowMessage(window_, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0);
    EXPECT_GT(size, 0);
    std::vector<std::uint8_t> record(static_cast<size_t>(size), 0xEE);
    auto* header = reinterpret_cast<RECONVERTSTRING*>(record.data());
    header->dwSize = static_cast<DWORD>(size);
    EXPECT_EQ(IME_HandleWindowMessage(window_, WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(record.data())), 0);
    return record;
  }
  HWND window_ = nullptr;
  HWND savedMain_ = nullptr;
  int savedActive_ = 0;
  HIMC context_ = nullptr;
  int handle_ = -1;
};

// Reconversion hands the input method the selection, or the whole text from the cursor on; the
// part it takes leaves the handle and comes back converted as typed text.
TEST_F(InputMethodTest, ReconversionTakesTheSelectionOrTheTextFromTheCursor) {
  ASSERT_EQ(SetKeyInputTextW(u"abcdef", handle_), 0);
  KEYINPUT_HANDLE_DATA* r = KeyInput_GetRecord(handle_);
  r->cursor = 2;
  r->selectStart = r->selectEnd = -1;
  EXPECT_EQ(IME_HandleWindowMessage(window_, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 6 * 2 + 34);
  std::vector<std::uint8_t> record = Reconvert();
  RECONVERTSTRING header;
  std::memcpy(&header, record.data(), sizeof header);
  EXPECT_EQ(header.dwSize, 46u);
  EXPECT_EQ(header.dwStrLen, 6u);
  EXPECT_EQ(header.dwStrOffset, 32u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record.data() + 32)), u"abcdef");
  // The input method kept the part from the cursor within the text.
  EXPECT_EQ(header.dwCompStrOffset, 4u);
  EXPECT_EQ(header.dwCompStrLen, 4u);
  EXPECT_EQ(Text(handle_), "ab");
  EXPECT_EQ(r->cursor, 2);
  EXPECT_EQ(r->selectStart, -1);
  EXPECT_EQ(Composition(), u"cdef");
  ASSERT_TRUE(Win32Imm_SetResult(u"CDEF"));
  IME_HandleWindowMessage(window_, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  KeyInput_ProcessFrame();
  EXPECT_EQ(Text(handle_), "abCDEF");

  // A selection is what is reconverted, whole.
  r->selectStart = 3;
  r->selectEnd = 1;
  record = Reconvert();
  std::memcpy(&header, record.data(), sizeof header);
  EXPECT_EQ(header.dwStrLen, 2u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(record.data() + 32)), u"bC");
  EXPECT_EQ(header.dwCompStrOffset, 0u);
  EXPECT_EQ(header.dwCompStrLen, 2u);
  EXPECT_EQ(Text(handle_), "aDEF");
  EXPECT_EQ(r->cursor, 1);
  EXPECT_EQ(Composition(), u"bC");

  // A record smaller than the text takes nothing, and the text stays.
  std::vector<std::uint8_t> small(40, 0);
  reinterpret_cast<RECONVERTSTRING*>(small.data())->dwSize = 40;
  EXPECT_EQ(IME_HandleWindowMessage(window_, WM_IME_REQUEST, IMR_RECONVERTSTRING, reinterpret_cast<LPARAM>(small.data())), 0);
  EXPECT_EQ(Text(handle_), "aDEF");
  // Detached, the input method refuses: nothing leaves the handle.
  ImmAssociateContext(window_, nullptr);
  record = Reconvert();
  EXPECT_EQ(Text(handle_), "aDEF");
  ImmAssociateContext(window_, context_);
}

// Coming back to the front with the input method open closes and reopens it, and the
// composition in progress is set back into it.
TEST_F(InputMethodTest, ReopeningKeepsTheCompositionInProgress) {
  ASSERT_TRUE(Win32Imm_SetComposition(u"かなa", 3, 1, 1));
  IME_HandleWindowMessage(window_, WM_IME_STARTCOMPOSITION, 0, 0);
  IME_HandleWindowMessage(window_, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
  g_imeCalls.clear();
  WinApiTable.ImmNotifyIME = &RecordNotify;
  WinApiTable.ImmSetOpenStatus = &RecordOpen;
  WinApiTable.ImmSetCompositionStringW = &RecordSetString;
  KeyInput_ProcessFrame();
  EXPECT_TRUE(g_imeCalls.empty());  // nothing to do until the application comes back
  IME_RequestReopen();
  KeyInput_ProcessFrame();
  const std::vector<std::string> expected = {"notify 21 4", "open 0", "open 1", "open 1", "set 9 6 かなa"};
  EXPECT_EQ(g_imeCalls, expected);
  EXPECT_EQ(Composition(), u"かなa");
  EXPECT_EQ(ImmGetOpenStatus(context_), TRUE);
  EXPECT_EQ(std::u16string(IME_GetComposition(nullptr, nullptr, nullptr, nullptr, nullptr)), u"かなa");
  g_imeCalls.clear();
  KeyInput_ProcessFrame();
  EXPECT_TRUE(g_imeCalls.empty());  // once
}

// The size asked first, then a read that fails: as the input method's list changed between.
DWORD FailingCandidateRead(HIMC context, DWORD index, CANDIDATELIST* list, DWORD bytes) {
  return bytes == 0 ? ImmGetCandidateListW(context, index, list, bytes) : 0;
}

// The candidate list is copied when the input method opens or changes it, and dropped when it
// closes it, when the composition cursor moves to another clause, when the text is committed
// and when the input method is switched off; a list that cannot be read leaves none.
TEST_F(InputMethodTest, TheCandidateCopyFollowsTheInputMethodsNotifications) {
  ASSERT_TRUE(Win32Imm_SetComposition(u"かな", 0, 0, 2));
  IME_HandleWindowMessage(window_, WM_IME_STARTCOMPOSITION, 0, 0);
  IME_HandleWindowMessage(window_, WM_IME_COMPOSITION, 0, GCS_COMPSTR | GCS_CURSORPOS);
  auto open = [&](const std::vector<std::u16string>& list, WPARAM notice) {
    ASSERT_TRUE(Win32Imm_SetCandidates(list, 0));
    EXPECT_EQ(IME_HandleWindowMessage(window_, WM_IME_NOTIFY, notice, 1), 0);
  };
  int bytes = 0;
  open({u"仮名"}, IMN_OPENCANDIDATE);
  ASSERT_NE(IME_GetCandidateList(&bytes), nullptr);
  EXPECT_EQ(bytes, 24 + 4 + 6);
  open({u"仮名", u"かな"}, IMN_CHANGECANDIDATE);
  EXPECT_EQ(IME_GetCandidateList(nullptr)->dwCount, 2u);
  EXPECT_EQ(IME_HandleWindowMessage(window_, WM_IME_NOTIFY, IMN_CLOSECANDIDATE, 1), 0);
  EXPECT_EQ(IME_GetCandidateList(&bytes), nullptr);
  EXPECT_EQ(bytes, 0);
  // The same cursor keeps the list; another drops it.
  open({u"仮名"}, IMN_SETCANDIDATEPOS);
  IME_HandleWindowMessage(window_, WM_IME_COMPOSITION, 0, GCS_CURSORPOS);
  EXPECT_NE(IME_GetCandidateList(nullptr), nullptr);
  ASSERT_TRUE(Win32Imm_SetComposition(u"かな", 1, 0, 2));
  IME_HandleWindowMessage(window_, WM_IME_COMPOSITION, 0, GCS_CURSORPOS);
  EXPECT_EQ(IME_GetCandidateList(nullptr), nullptr);
  open({u"仮名"}, IMN_OPENCANDIDATE);
  ASSERT_TRUE(Win32Imm_SetResult(u"仮名"));
  IME_HandleWindowMessage(window_, WM_IME_COMPOSITION, 0, GCS_RESULTSTR);
  EXPECT_EQ(IME_GetCandidateList(nullptr), nullptr);
  // A read that fails after the size was given keeps no list.
  ASSERT_TRUE(Win32Imm_SetComposition(u"かな", 0, 0, 2));
  open({u"仮名"}, IMN_OPENCANDIDATE);
  WinApiTable.ImmGetCandidateListW = &FailingCandidateRead;
  EXPECT_EQ(IME_HandleWindowMessage(window_, WM_IME_NOTIFY, IMN_CHANGECANDIDATE, 1), 0);
  EXPECT_EQ(IME_GetCandidateList(nullptr), nullptr);
  WinApiTable.ImmGetCandidateListW = &ImmGetCandidateListW;
  // Switched off, the input method's candidates go.
  open({u"仮名"}, IMN_OPENCANDIDATE);
  ASSERT_NE(IME_GetCandidateList(nullptr), nullptr);
  SetActiveKeyInputHandle(-1);
  EXPECT_EQ(IME_IsInUse(), 0);
  EXPECT_EQ(IME_GetCandidateList(nullptr), nullptr);
}

// Text set and read in each double-byte code page comes back whole, and a buffer too small for a
// character gets none of its bytes.
TEST_F(KeyInputTest, NarrowTextInEveryCodePage) {
  for (const auto& c : plavo_test::kNarrowCodeCharacters) {
    SCOPED_TRACE(plavo_test::NarrowCodeLabel(c));
    const plavo_test::ScopedNarrowCode code(c.code);
    const std::string ch = c.bytes;
    const int handle = MakeKeyInputHandle(50, 0, 0, 0, 0, 0);
    ASSERT_EQ(SetKeyInputText((ch + "\\x" + ch).c_str(), handle), 0);
    EXPECT_EQ(std::u16string(KeyInput_GetRecord(handle)->text), std::u16string(c.wide) + u"\\x" + c.wide);
    EXPECT_EQ(Text(handle), ch + "\\x" + ch);
    char small[8];
    std::memset(small, '#', sizeof small);
    ASSERT_EQ(GetKeyInputText(small, static_cast<int>(ch.size()), handle), 0);
    EXPECT_EQ(std::string(small), "");
    DeleteKeyInputHandle(handle);
  }
}

}  // namespace
}  // namespace ZeRad
