// The menu item list and its texts, read from menus built in the stand-in: depth-first order,
// separators left out, the first of two items sharing an id, and WM_COMMAND's callbacks and
// selection list (each id once, at most 64).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/core/char_code.h"
#include "library/window/window.h"
#include "platform/win32/user32_records.h"

using namespace ZeRad;

namespace {

void Add(HMENU menu, const char16_t* text, UINT id, HMENU submenu = nullptr) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_TYPE | MIIM_ID | (submenu != nullptr ? MIIM_SUBMENU : 0);
  info.fType = text == nullptr ? MFT_SEPARATOR : MFT_STRING;
  info.wID = id;
  info.hSubMenu = submenu;
  info.dwTypeData = const_cast<char16_t*>(text);
  ASSERT_TRUE(InsertMenuItemW(menu, 0xFFFF, TRUE, &info));
}

std::vector<std::uint32_t> g_commands;
std::vector<std::pair<std::string, int>> g_items;

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_commands.clear();
    g_items.clear();
    bar_ = CreateMenu();
    HMENU file = CreatePopupMenu();
    Add(file, u"Open", 10);
    Add(file, nullptr, 30);  // separator
    Add(file, u"Shared first", 20);
    Add(bar_, u"File", 1, file);
    Add(bar_, u"Shared second", 20);
    WINDOW_SETTINGS& s = GetWindowSettings();
    s.menu = bar_;
    s.useMenu = 1;
    GetWindowState().menuItemCount = 0;
    GetWindowState().selectionCount = 0;
  }
  void TearDown() override {
    WINDOW_SETTINGS& s = GetWindowSettings();
    s.useMenu = 0;
    s.menu = nullptr;
    s.menuCommandCallback = nullptr;
    s.menuItemCallback = nullptr;
    GetWindowState().menuItemCount = 0;
    GetWindowState().selectionCount = 0;
    DestroyMenu(bar_);
  }
  HMENU bar_ = nullptr;
};

}  // namespace

TEST_F(MenuTest, ListsItemsDepthFirstAndReadsTheirTexts) {
  ASSERT_EQ(Menu_BuildItemList(bar_), 0);
  const WINDOW_STATE& window = GetWindowState();
  ASSERT_EQ(window.menuItemCount, 4);
  const int ids[] = {1, 10, 20, 20};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(window.menuItems[i].id, ids[i]) << i;
  EXPECT_EQ(std::u16string(window.menuItems[0].name), u"File");
  EXPECT_EQ(window.menuItems[2].position, 2);  // after the separator in its submenu

  char text[512];
  ASSERT_EQ(Menu_GetItemText(20, text), 0);
  EXPECT_STREQ(text, "Shared first");
  ASSERT_EQ(Menu_GetItemText(0x1000A, text), 0);  // only the low 16 bits count
  EXPECT_STREQ(text, "Open");
  EXPECT_EQ(Menu_GetItemText(30, text), -1);  // the separator is not listed
  EXPECT_EQ(Menu_GetItemText(99, text), -1);
  GetWindowSettings().useMenu = 0;
  EXPECT_EQ(Menu_GetItemText(10, text), -1);

  EXPECT_EQ(Menu_BuildItemList(reinterpret_cast<HMENU>(std::uintptr_t{0x8})), -1);
}

TEST_F(MenuTest, CommandsCallBackAndListEachIdOnce) {
  ASSERT_EQ(Menu_BuildItemList(bar_), 0);
  WINDOW_SETTINGS& s = GetWindowSettings();
  s.menuCommandCallback = [](std::uint32_t wParam) { g_commands.push_back(wParam); };
  s.menuItemCallback = [](const char* text, int id) { g_items.emplace_back(text, id); };
  Menu_OnCommand(10);
  Menu_OnCommand(10);
  Menu_OnCommand(77);  // not listed: the callback still hears of it, with no text
  const WINDOW_STATE& window = GetWindowState();
  EXPECT_EQ(window.selectionCount, 2);
  EXPECT_EQ(g_commands, (std::vector<std::uint32_t>{10, 10, 77}));
  ASSERT_EQ(g_items.size(), 3u);
  EXPECT_EQ(g_items[0], (std::pair<std::string, int>{"Open", 10}));
  EXPECT_EQ(g_items[2], (std::pair<std::string, int>{"", 77}));

  for (int id = 100; id < 200; ++id) Menu_OnCommand(static_cast<WPARAM>(id));
  EXPECT_EQ(window.selectionCount, 64);
  EXPECT_EQ(window.selection[63], 100 + 61);
}
