#include "platform/win32/x11_pointer.h"

#include <SDL.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace user32_detail {

namespace {

// How long a question may wait for its answer: a server that froze is not waited for, and SDL
// answers instead.
constexpr auto kAnswerWait = std::chrono::milliseconds(250);

// A connection of its own, made at the first question and kept for the run: SDL's connection
// belongs to the thread that runs its video. The lock keeps one question at a time, so that a
// thread's wait for its answer on the connection is not taken by another's.
struct PointerConnection {
  std::mutex lock;
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;

  PointerConnection() {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection) != 0) {
      xcb_disconnect(connection);
      connection = nullptr;
      return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem > 0) root = screens.data->root;
  }
};

}  // namespace

bool X11PointerPosition(int* x, int* y) {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr || std::strcmp(driver, "x11") != 0) return false;
  static PointerConnection pointer;
  std::lock_guard hold(pointer.lock);
  xcb_connection_t* connection = pointer.connection;
  if (connection == nullptr || pointer.root == 0 || xcb_connection_has_error(connection) != 0) return false;
  const xcb_query_pointer_cookie_t cookie = xcb_query_pointer(connection, pointer.root);
  xcb_flush(connection);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  void* answer = nullptr;
  xcb_generic_error_t* error = nullptr;
  while (xcb_poll_for_reply(connection, cookie.sequence, &answer, &error) == 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{xcb_get_file_descriptor(connection), POLLIN, 0};
    if (left.count() <= 0 || xcb_connection_has_error(connection) != 0 ||
        poll(&readable, 1, static_cast<int>(left.count())) < 0) {
      xcb_discard_reply(connection, cookie.sequence);
      return false;
    }
  }
  std::free(error);
  if (answer == nullptr) return false;
  const auto* reply = static_cast<const xcb_query_pointer_reply_t*>(answer);
  *x = reply->root_x;
  *y = reply->root_y;
  std::free(answer);
  return true;
}

}  // namespace user32_detail
