// The watch over windows another program destroyed, on a real X display: the errors a gone
// window raises are let pass and leave one line per kind for the library's log, and a swap
// refused with BadMatch is let pass only when its window is gone; for a living window it keeps
// Xlib's own handler, which ends the process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures/xvfb_display.h"
#include "platform/win32/user32_gl_window.h"
#include "platform/win32/x11_gone_windows.h"

// Last: the X headers' macros (None, Bool, Status...) would reach into the others. Their BOOL
// is not the Win32 one.
#define BOOL X11_BOOL
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <GL/glxproto.h>
#undef BOOL

// Named: the files of one test program are compiled together.
namespace x11_gone_window_test {
namespace {

int CountNotes(const std::vector<std::string>& notes, const std::string& kind) {
  int n = 0;
  for (const std::string& note : notes) n += note.find(" " + kind + " ") != std::string::npos ? 1 : 0;
  return n;
}

// A swap of the OpenGL extension as a driver without a drawable for the window sends it: no
// context, so the server refuses it with BadMatch for a window that is there (the error names
// the window). Not flushed.
void SendSwap(Display* dpy, int glx, XID drawable) {
  LockDisplay(dpy);
  xGLXSwapBuffersReq* request = nullptr;
  GetReq(GLXSwapBuffers, request);
  request->reqType = static_cast<CARD8>(glx);
  request->glxCode = X_GLXSwapBuffers;
  request->contextTag = 0;
  request->drawable = static_cast<CARD32>(drawable);
  UnlockDisplay(dpy);
  SyncHandle();
}

// Runs in a process of its own (the death test's), with the watch started: a window made on a
// connection of this process and a refused swap into it, the window destroyed right after the
// swap (before the error comes in) or not; with it destroyed, two more requests on it (BadWindow
// each). Exits 0 when the errors were let pass and each kind left one note; Xlib's own handler,
// given an error, exits 1.
[[noreturn]] void SwapIntoWindow(bool destroyed) {
  if (ZeRad::Win32Window_HasVideo() == 0) std::_Exit(3);
  Display* dpy = XOpenDisplay(nullptr);
  int glx = 0, event = 0, error = 0;
  if (dpy == nullptr || !XQueryExtension(dpy, "GLX", &glx, &event, &error)) std::_Exit(3);
  const Window window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 16, 16, 0, 0, 0);
  XSync(dpy, False);
  SendSwap(dpy, glx, window);
  if (destroyed) XDestroyWindow(dpy, window);
  XSync(dpy, False);
  if (destroyed) {
    for (int i = 0; i < 2; ++i) XMapWindow(dpy, window);
    XSync(dpy, False);
  }
  const std::vector<std::string> notes = ZeRad::Win32X11_TakeLetPassErrorNotes();
  const std::vector<std::string> later = ZeRad::Win32X11_TakeLetPassErrorNotes();
  for (const std::string& note : notes) std::fprintf(stderr, "%s", note.c_str());
  if (CountNotes(notes, "BadMatch") != 1 || CountNotes(notes, "BadWindow") != 1 || !later.empty()) std::_Exit(2);
  std::_Exit(0);
}

class X11GoneWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!plavo_test::OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (const std::string gone = plavo_test::SharedXvfbDisplayGone(); !gone.empty()) FAIL() << gone;
    // A process of its own for each case: Xlib's handler ends it, and the watch's state is the
    // process's.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(X11GoneWindowTest, ASwapIntoAGoneWindowIsLetPassAndNotedOnce) {
  EXPECT_EXIT(SwapIntoWindow(true), ::testing::ExitedWithCode(0), "BadMatch of a GLX swap");
}

TEST_F(X11GoneWindowTest, ASwapRefusedForALivingWindowKeepsXlibsHandler) {
  EXPECT_EXIT(SwapIntoWindow(false), ::testing::ExitedWithCode(1), "BadMatch");
}

}  // namespace
}  // namespace x11_gone_window_test
