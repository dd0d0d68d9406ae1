// Dialogs of the user32 stand-in, headless: made from a registered template, their controls'
// texts and scrolling, the redraw switch, clicks on a push button and the close box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/user32.h"
#include "platform/win32/user32_dialog.h"

namespace {

// The fixture registers a template under this number; the number after it has to stay
// unregistered, since the first test expects creation from it to fail.
constexpr int kTemplate = 7001;
constexpr int kField = 10, kButton = 11;

// The dialog procedure is a plain function with no fixture to reach, so it records into globals.
// SetUp empties the lists before it makes the dialog, because creation already calls the
// procedure.
std::vector<UINT> g_messages;
std::vector<WPARAM> g_commands;
LPARAM g_initParameter = 0;
bool g_destroyOnClose = true;

// Returns 0 even for WM_CLOSE, so whether the dialog survives a close rests on g_destroyOnClose
// alone.
INT_PTR CALLBACK RecordingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  g_messages.push_back(message);
  if (message == WM_INITDIALOG) g_initParameter = lParam;
  if (message == WM_COMMAND) g_commands.push_back(wParam);
  if (message == WM_CLOSE && g_destroyOnClose) DestroyWindow(dialog);
  return 0;
}

// GetDlgItemTextW returns the number of characters copied without the terminator, and resizing to
// it cuts off the unused rest of the buffer. A text longer than 255 characters would come back
// shortened.
std::u16string Text(HWND dialog, int id) {
  std::u16string text(256, u'\0');
  text.resize(GetDlgItemTextW(dialog, id, reinterpret_cast<LPWSTR>(text.data()), static_cast<int>(text.size())));
  return text;
}

// How many pixels of the dialog's bitmap differ between two drawings.
size_t Changed(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // Only the length both drawings share is compared: {1, 2, 3} against {1, 5} gives 1, and an
  // empty drawing gives 0 against anything.
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i] ? 1 : 0;
  return n;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_messages.clear();
    g_commands.clear();
    g_destroyOnClose = true;
    // The field covers units 0 to 60 from the top and the button starts at 62, from 60 across, so
    // a point near the top left corner, such as the (2, 2) of the click test, lies outside the
    // button.
    Win32Resource_SetDialog(kTemplate, DIALOG_TEMPLATE{
                                           "Dialog",
                                           0,
                                           0,
                                           100,
                                           80,
                                           WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                           "MS Shell Dlg",
                                           8,
                                           {{kField, DIALOG_CONTROL_KIND::Edit, "", 0, 0, 100, 60,
                                             ES_MULTILINE | WS_VSCROLL | WS_HSCROLL, WS_EX_STATICEDGE},
                                            {kButton, DIALOG_CONTROL_KIND::Button, "Save", 60, 62, 40, 16, 0, 0}},
                                       });
    dialog_ = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kTemplate), nullptr, RecordingDialogProc, 42);
    ASSERT_NE(dialog_, nullptr);
  }
  // The close box test ends with its dialog already destroyed, hence the check.
  void TearDown() override {
    if (IsWindow(dialog_)) DestroyWindow(dialog_);
  }
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(Win32Dialog_GetPixels(dialog_, &pixels, nullptr, nullptr));
    return pixels;
  }
  // Hands both messages straight to IsDialogMessageW, without a queue. Press and release have
  // their own positions, so a test can let go of the button somewhere else than it pressed.
  void Click(int x, int y, int releaseX, int releaseY) {
    MSG down{dialog_, WM_LBUTTONDOWN, 0, MAKELONG(x, y), 0, {}};
    MSG up{dialog_, WM_LBUTTONUP, 0, MAKELONG(releaseX, releaseY), 0, {}};
    EXPECT_TRUE(IsDialogMessageW(dialog_, &down));
    EXPECT_TRUE(IsDialogMessageW(dialog_, &up));
  }

  HWND dialog_ = nullptr;
};

TEST_F(DialogTest, MadeFromItsTemplateInDialogUnits) {
  EXPECT_EQ(g_initParameter, 42);
  int width = 0, height = 0;
  ASSERT_TRUE(Win32Dialog_GetPixels(dialog_, nullptr, &width, &height));
  EXPECT_EQ(width, 150);   // 100 units of 6 / 4 pixels
  EXPECT_EQ(height, 130);  // 80 units of 13 / 8 pixels
  RECT client{};
  GetClientRect(dialog_, &client);
  EXPECT_EQ(client.right - client.left, 150);
  EXPECT_EQ(Text(dialog_, kButton), u"Save");
  EXPECT_EQ(GetDlgItem(dialog_, 99), nullptr);
  EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(kTemplate + 1), nullptr, RecordingDialogProc, 0), nullptr)
      << "no such template";
}

TEST_F(DialogTest, TheFieldScrollsWithinItsTextAndRedrawsOnlyWhenSwitchedOn) {
  std::u16string lines;
  // Each line is 5 + 40 + 2 = 47 characters, 1410 in all. The break after the last one leaves an
  // empty line at index 30, which is why the first visible line is checked to be below 31.
  for (int i = 0; i < 30; ++i) lines += u"line " + std::u16string(40, u'w') + u"\r\n";
  // Taken before the text is set, as the picture both later drawings are compared with.
  const std::vector<uint32_t> empty = Pixels();
  SendDlgItemMessageW(dialog_, kField, WM_SETREDRAW, FALSE, 0);
  SetDlgItemTextW(dialog_, kField, reinterpret_cast<LPCWSTR>(lines.c_str()));
  EXPECT_EQ(Changed(empty, Pixels()), 0u) << "drawing is switched off";
  SendDlgItemMessageW(dialog_, kField, WM_SETREDRAW, TRUE, 0);
  EXPECT_GT(Changed(empty, Pixels()), 100u);
  EXPECT_EQ(SendDlgItemMessageW(dialog_, kField, WM_GETTEXTLENGTH, 0, 0), static_cast<LRESULT>(lines.size()));

  // Far past the end: the last lines show, the first visible line stops where the text ends.
  SendDlgItemMessageW(dialog_, kField, EM_LINESCROLL, 3, 65535);
  const LRESULT first = SendDlgItemMessageW(dialog_, kField, EM_GETFIRSTVISIBLELINE, 0, 0);
  EXPECT_GT(first, 20);
  EXPECT_LT(first, 31);
  HWND field = GetDlgItem(dialog_, kField);
  EXPECT_EQ(GetScrollPos(field, SB_VERT), first);
  // The scroll by 3 columns above moved the field sideways too; this position is the one the
  // scroll by 1000 has to exceed.
  const int right = GetScrollPos(field, SB_HORZ);
  EXPECT_GT(right, 0);
  SendDlgItemMessageW(dialog_, kField, EM_LINESCROLL, 1000, 0);
  const int widest = GetScrollPos(field, SB_HORZ);
  EXPECT_GT(widest, right);
  EXPECT_LT(widest, 1000) << "no further than the widest line";
  // Both amounts reach far beyond the start, so the positions must stop at 0 and not go negative.
  SendDlgItemMessageW(dialog_, kField, EM_LINESCROLL, -1000, -1000);
  EXPECT_EQ(GetScrollPos(field, SB_HORZ), 0);
  EXPECT_EQ(GetScrollPos(field, SB_VERT), 0);
  // New text starts at the top again.
  SendDlgItemMessageW(dialog_, kField, EM_LINESCROLL, 0, 10);
  // The field was scrolled 10 lines down just before, otherwise a position of 0 would prove
  // nothing.
  SetDlgItemTextW(dialog_, kField, u"short");
  EXPECT_EQ(GetScrollPos(field, SB_VERT), 0);
}

TEST_F(DialogTest, AClickReleasedOverTheButtonCommandsAndTheCloseBoxAsksTheProcedure) {
  RECT button{};
  ASSERT_TRUE(Win32Dialog_GetItemRect(dialog_, kButton, &button));
  const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2;
  Click(cx, cy, cx, cy);
  ASSERT_EQ(g_commands.size(), 1u);
  EXPECT_EQ(LOWORD(g_commands[0]), kButton);
  EXPECT_EQ(HIWORD(g_commands[0]), BN_CLICKED);
  // Neither half of a click is enough: the count stays at the 1 of the full click above.
  Click(cx, cy, 2, 2);  // released elsewhere
  Click(2, 2, cx, cy);  // pressed elsewhere
  EXPECT_EQ(g_commands.size(), 1u);
  // Messages for other windows are not the dialog's.
  MSG other{nullptr, WM_LBUTTONDOWN, 0, 0, 0, {}};
  EXPECT_FALSE(IsDialogMessageW(dialog_, &other));

  // The close box: the dialog stays unless its procedure destroys it.
  g_destroyOnClose = false;
  MSG close{dialog_, WM_CLOSE, 0, 0, 0, {}};
  EXPECT_TRUE(IsDialogMessageW(dialog_, &close));
  EXPECT_TRUE(IsWindow(dialog_));
  g_destroyOnClose = true;
  // The same message as before; only the flag the procedure reads has changed.
  EXPECT_TRUE(IsDialogMessageW(dialog_, &close));
  EXPECT_FALSE(IsWindow(dialog_));
  // A destroyed dialog's controls can no longer be looked up through it.
  EXPECT_EQ(GetDlgItem(dialog_, kButton), nullptr);
}

}  // namespace
