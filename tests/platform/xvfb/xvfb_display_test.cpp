// The tests' own X server. An X server resets itself when its last client leaves and drops the
// connections that come in meanwhile; between the steps of a display test the only clients are
// short ones (xdotool, import), so a player or tool started then could not open the display and
// ran without a window, and the test waited a minute for a window that never came.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include "fixtures/xvfb_display.h"

namespace {

TEST(XvfbDisplayTest, ServesAClientThatConnectsJustAsTheLastOneLeaves) {
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  plavo_test::XvfbDisplay server(320, 240);
  if (server.display().empty()) GTEST_SKIP() << "Xvfb did not start";
  // Each client here is the server's only one: it leaves, and the next comes at once.
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    Display* client = XOpenDisplay(server.display().c_str());
    if (client == nullptr) {
      ++refused;
      continue;
    }
    XCloseDisplay(client);
  }
  EXPECT_EQ(refused, 0) << "of 300 clients that each came as the last one left";
}

}  // namespace
