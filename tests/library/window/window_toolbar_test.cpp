// The toolbar's button table: lookups skip separators, a click on a push button marks it and
// keeps the command from the menu handling, and removing the toolbar clears it.
#include <gtest/gtest.h>

#include "library/core/library_init.h"
#include "library/core/window.h"

using namespace ZeRad;

TEST(Toolbar, ButtonsFoundClickedAndRemoved) {
  WINDOW_STATE& window = GetWindowState();
  EXPECT_EQ(Toolbar_FindButton(1), -1);  // no toolbar
  EXPECT_EQ(Toolbar_DeleteAllButtons(), -1);
  EXPECT_EQ(Toolbar_OnCommand(0x501), 0);

  window.toolbarExists = 1;
  window.toolbarButtonCount = 3;
  window.toolbarButtons[0] = {7, 0, 3, 0, 0};  // separator with the id looked up below
  window.toolbarButtons[1] = {7, 0, 0, 0, 0};
  window.toolbarButtons[2] = {8, 0, 1, 0, 0};
  EXPECT_EQ(Toolbar_FindButton(7), 1);
  EXPECT_EQ(Toolbar_FindButton(9), -1);
  EXPECT_EQ(Toolbar_OnCommand(7), 0);  // below 0x500: a menu command
  EXPECT_EQ(Toolbar_OnCommand(0x507), 1);
  EXPECT_EQ(window.toolbarButtons[1].clicked, 1);
  EXPECT_EQ(Toolbar_OnCommand(0x508), 1);  // taken, but only push buttons record clicks
  EXPECT_EQ(window.toolbarButtons[2].clicked, 0);
  EXPECT_EQ(Toolbar_OnCommand(0x509), 0);

  EXPECT_EQ(Toolbar_Setup(nullptr, 0, -1), 0);
  EXPECT_EQ(window.toolbarExists, 0);
  EXPECT_EQ(window.toolbarButtonCount, 0);
  EXPECT_EQ(Toolbar_FindButton(7), -1);
  EXPECT_EQ(Toolbar_Setup(nullptr, 0, -1), 0);  // nothing left to remove
}
