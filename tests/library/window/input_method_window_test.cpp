// The input method's candidates on the library's own window, as a game meets them: the
// composition and its candidate list arrive through the window's messages in the message pump,
// and the active key-input handle draws the composition cursor and the candidate window (the
// page holding the selection, its rows, the count line) and tells the input method the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "library/core/char_code.h"
#include "library/core/log.h"
#include "library/font/font.h"
#include "library/font/input_char.h"
#include "library/font/key_input.h"
#include "library/graphics/draw_state.h"
#include "library/graphics/screen_flip.h"
#include "library/system/library_init.h"
#include "library/window/window.h"
#include "platform/win32/imm32.h"
#include "platform/win32/user32.h"
#include "platform/win32/user32_inject.h"

using namespace ZeRad;

namespace {

class CandidateWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder the suite's other tests use: the log keeps the folder of its first write.
    dir_ = std::filesystem::temp_directory_path() / ("plavo-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    savedCode_ = GetNarrowCharCode();
    SetNarrowCharCode(CHARCODE_UTF8);
    ASSERT_EQ(InitializeLibrary(), 0);
    SetDefaultFontSize(16);
  }
  void TearDown() override {
    KeyInput_DeleteAll();
    TerminateLibrary();
    Win32Inject_ReleaseAll();
    SetNarrowCharCode(savedCode_);
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }
  // Pixels of one colour in a rectangle of the draw target.
  static int Count(int x1, int y1, int x2, int y2, uint32_t rgb) {
    int n = 0;
    for (int y = y1; y < y2; ++y)
      for (int x = x1; x < x2; ++x) n += (static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFF) == rgb;
    return n;
  }
  // The candidate window's frame: the first and last frame-coloured pixel of a row.
  static std::pair<int, int> FrameRow(int y) {
    int first = -1, last = -1;
    for (int x = 0; x < 640; ++x)
      if ((static_cast<uint32_t>(ReadDrawTargetPixel(x, y)) & 0xFFFFFF) == 0xFFFF00) {
        if (first < 0) first = x;
        last = x;
      }
    return {first, last};
  }
  static int Width(const char16_t* text) {
    const int n = static_cast<int>(std::u16string(text).size());
    return GetStringWidthWithFontWide(text, n, n, -2, 0);
  }
  static CANDIDATELIST Page() {
    std::vector<DWORD> bytes(256, 0);
    CANDIDATELIST list{};
    HIMC context = ImmGetContext(GetWindowHandle());
    if (ImmGetCandidateListW(context, 0, reinterpret_cast<CANDIDATELIST*>(bytes.data()), 1024) != 0)
      std::memcpy(&list, bytes.data(), sizeof list);
    return list;
  }
  // A picture to look at, kept in the suite's working folder.
  std::string Kept(const char* name) const { return (previous_ / name).string(); }
  std::filesystem::path dir_;
  std::filesystem::path previous_;
  int savedCode_ = 0;
};

TEST_F(CandidateWindowTest, TheCandidateWindowShowsTheSelectionsPageUnderTheComposition) {
  const int handle = MakeKeyInputHandle(200, 1, 0, 0, 0, 0);
  ASSERT_EQ(SetActiveKeyInputHandle(handle), 0);
  // "かな" is being converted whole, the composition cursor before it.
  Win32Inject_TextEditing("かな", 0, 2);
  PumpMessages();
  ClearDrawTarget();
  ASSERT_EQ(DrawKeyInputText(20, 20, handle, 1), 0);
  EXPECT_EQ(Count(0, 0, 640, 480, 0x00FFFF), 0);  // no candidates: no composition cursor
  EXPECT_EQ(Count(0, 40, 640, 480, 0xFFFF00), 0);

  const std::vector<std::string> candidates = {"一", "二", "三", "四", "五", "WWWWWWWWWWWW", "六"};
  Win32Inject_Candidates(candidates, 1);
  PumpMessages();
  ClearDrawTarget();
  ASSERT_EQ(DrawKeyInputText(20, 20, handle, 1), 0);
  ASSERT_EQ(SaveDrawTargetRectNarrow(0, 0, 320, 160, Kept("candidates_page1.png").c_str(), 2, 0, 0, -1), 0);
  // A = 16, margin 5, B = 10: the window starts at the composition cursor, its top at
  // 20 + 16 + 8, five rows and the count line high, as wide as its widest line plus B.
  EXPECT_EQ(Count(20, 20, 22, 36, 0x00FFFF), 2 * 16);  // the composition cursor
  const int widest1 = std::max({Width(u"1:一"), Width(u"2:二"), Width(u"5:五"), Width(u"2/7")});
  EXPECT_EQ(FrameRow(44), std::make_pair(20, 20 + widest1 + 10 - 1));
  EXPECT_EQ(FrameRow(44 + 6 * 16 + 10 - 1), FrameRow(44));
  EXPECT_EQ(FrameRow(44 + 6 * 16 + 10), std::make_pair(-1, -1));
  // The selected row, the second, in the selection's colour; the first row in the others'.
  EXPECT_GT(Count(25, 65, 25 + widest1, 81, 0xFF0000), 10);
  EXPECT_EQ(Count(25, 49, 25 + widest1, 65, 0xFF0000), 0);
  EXPECT_GT(Count(25, 49, 25 + widest1, 65, 0xFFFFFF), 10);
  CANDIDATELIST page = Page();
  EXPECT_EQ(page.dwPageSize, 5u);
  EXPECT_EQ(page.dwPageStart, 0u);

  // The selection on the second page: its two rows, numbered from 1, and the count line.
  Win32Inject_Candidates(candidates, 5);
  PumpMessages();
  ClearDrawTarget();
  ASSERT_EQ(DrawKeyInputText(20, 20, handle, 1), 0);
  ASSERT_EQ(SaveDrawTargetRectNarrow(0, 0, 320, 160, Kept("candidates_page2.png").c_str(), 2, 0, 0, -1), 0);
  const int widest2 = std::max({Width(u"1:WWWWWWWWWWWW"), Width(u"2:六"), Width(u"6/7")});
  EXPECT_EQ(FrameRow(44), std::make_pair(20, 20 + widest2 + 10 - 1));
  EXPECT_EQ(FrameRow(44 + 3 * 16 + 10 - 1), FrameRow(44));
  EXPECT_EQ(FrameRow(44 + 3 * 16 + 10), std::make_pair(-1, -1));
  EXPECT_GT(Count(25, 49, 25 + widest2, 65, 0xFF0000), 10);
  EXPECT_EQ(Page().dwPageStart, 5u);

  // An area 60 high takes (60 - 10) / 16 - 1 = 2 rows a page, and the window, with no room
  // below the composition nor above it, ends at the area's bottom.
  SetDrawClipArea(0, 0, 640, 60);
  ClearDrawTarget();
  ASSERT_EQ(DrawKeyInputText(20, 20, handle, 1), 0);
  SetDrawClipArea(0, 0, 640, 480);
  page = Page();
  EXPECT_EQ(page.dwPageSize, 2u);
  EXPECT_EQ(page.dwPageStart, 4u);
  EXPECT_EQ(FrameRow(60 - 58), std::make_pair(20, 20 + widest2 + 10 - 1));
  EXPECT_EQ(FrameRow(59), FrameRow(2));

  // Without the candidates flag only the composition cursor shows.
  ClearDrawTarget();
  ASSERT_EQ(DrawKeyInputText(20, 20, handle, 0), 0);
  EXPECT_EQ(Count(20, 20, 22, 36, 0x00FFFF), 2 * 16);
  EXPECT_EQ(Count(0, 40, 640, 480, 0xFFFF00), 0);

  // The committed text is typed; the candidate list goes with the composition.
  Win32Inject_Text("仮名");
  PumpMessages();
  EXPECT_EQ(IME_GetCandidateList(nullptr), nullptr);
  char text[32] = {};
  GetKeyInputText(text, sizeof text, handle);
  EXPECT_EQ(std::string(text), "仮名");
}

// When the input method is switched on or off, the window lets the messages that follow the
// switch in before it reads the new status: a character waiting behind the notification is
// typed before the notification's handling returns.
TEST_F(CandidateWindowTest, TheOpenStatusIsReadAfterTheMessagesBehindIt) {
  const int handle = MakeKeyInputHandle(200, 1, 0, 0, 0, 0);
  ASSERT_EQ(SetActiveKeyInputHandle(handle), 0);
  HWND window = GetWindowHandle();
  HIMC context = ImmGetContext(window);
  ASSERT_NE(context, nullptr);
  ImmSetOpenStatus(context, TRUE);
  PostMessageW(window, WM_CHAR, 'x', 1);
  SendMessageW(window, WM_IME_NOTIFY, IMN_SETOPENSTATUS, 0);
  char text[32] = {};
  GetKeyInputText(text, sizeof text, handle);
  EXPECT_EQ(std::string(text), "x");
  EXPECT_EQ(IME_IsInputActive(), 1);
  ImmSetOpenStatus(context, FALSE);
}

}  // namespace
