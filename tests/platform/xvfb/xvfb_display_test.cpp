// The tests' own X server. An X server resets itself when its last client leaves and drops the
// connections that come in meanwhile; between the steps of a display test the only clients are
// short ones (xdotool, a read of the screen), so a player or tool started then could not open the display and
// ran without a window, and the test waited a minute for a window that never came. A server
// that does not come up, or goes, is told with its cause: a display test then fails at once.
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/xvfb_display.h"

namespace {

TEST(XvfbDisplayTest, ServesAClientThatConnectsJustAsTheLastOneLeaves) {
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  plavo_test::XvfbDisplay server(320, 240);
  ASSERT_EQ(server.problem(), "");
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

// Servers that do not come up: one that exits at once, and one that names a display on which
// no server answers and exits. Each is told, with how it ended, and leaves no display.
TEST(XvfbDisplayTest, AServerThatDoesNotComeUpIsToldWithItsCause) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("plavo-xvfb-stand-in-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const struct {
    const char* name;
    const char* script;
    const char* told;
  } cases[] = {
      {"exits", "exit 1\n", "Xvfb named no display: it exited with status 1"},
      // The display number is the one after "-displayfd" in the arguments.
      {"names", "while [ \"$1\" != -displayfd ]; do shift; done\necho 65000 >&$2\nexit 0\n",
       "Xvfb named display :65000, but no X server answers there: it exited with status 0"},
  };
  for (const auto& c : cases) {
    const fs::path program = dir / c.name;
    std::ofstream(program) << "#!/bin/sh\n" << c.script;
    fs::permissions(program, fs::perms::owner_all);
    plavo_test::XvfbDisplay server(320, 240, program.string());
    EXPECT_EQ(server.display(), "") << c.name;
    EXPECT_EQ(server.problem(), c.told) << c.name;
    EXPECT_EQ(server.Gone(), c.told) << c.name;
  }
  fs::remove_all(dir);
}

TEST(XvfbDisplayTest, AServerThatHasGoneIsTold) {
  if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  plavo_test::XvfbDisplay server(320, 240);
  ASSERT_EQ(server.problem(), "");
  EXPECT_EQ(server.Gone(), "");
  kill(server.pid(), SIGKILL);
  std::string gone;
  for (int i = 0; i < 500 && gone.empty(); ++i) {
    gone = server.Gone();
    if (gone.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(gone, "the Xvfb server of display " + server.display() + " has gone: it was ended by signal 9 (Killed)");
}
