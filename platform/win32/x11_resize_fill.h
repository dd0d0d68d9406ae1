// What the X server shows in a window between a change of its size and the window's next frame.
// SDL makes its windows without a background, so that the server paints nothing into them: a
// window made smaller kept a cut part of its last picture, and a window made larger, or moved
// and resized in one step, kept whatever the screen held there before, another copy of the
// scene among it. With a black background and its contents forgotten at each size change, such
// a window is black until its next frame. A still picture can also be put into a window
// directly, whatever draws into it otherwise (OpenGL, SDL's renderer), for the time no frame
// can come (while graphics starts again).
// Kept apart from the other stand-in files: the X headers' names clash with theirs.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace user32_detail {

// Gives the X window behind an SDL window a black background that the server paints at each
// size change and exposure. Nothing off X11. Call on the video thread.
void X11FillBlackOnResize(SDL_Window* window);

// Puts a picture (rows of 0x00RRGGBB pixels, `width` apart) into the window at its size now, as
// the server knows it: stretched whole into it, aspect kept, centred, black around. -1 off X11,
// for a window the server does not show, or a screen whose pixels are not 24-bit colour in 32.
int X11ShowStill(SDL_Window* window, const uint32_t* pixels, int width, int height);

// The window's place on the screen and its size as the X server has them now: SDL learns of a
// change only when it reads the server's notice of it, and a window manager carries out a place
// or size the program asked for when it comes to it, so that a frame made for the window as the
// program knows it may meet the window at another place or size. False off X11 or when the
// server cannot tell.
bool X11WindowBoxNow(SDL_Window* window, int* x, int* y, int* width, int* height);

// What the window manager holds the window in, as the window's _NET_WM_STATE says: maximised
// (a maximise the manager carried out, not merely one the program asked for: SDL marks its own
// window maximised at the asking, and with no manager nothing carries it out), and full screen
// while SDL's is not (one the user chose from the manager's title bar or keys, which SDL reports
// as a mere change of size). Both false off X11 or when the server cannot tell. Call on the
// video thread.
void X11StateOfTheManagers(SDL_Window* window, bool* maximized, bool* fullScreen);

// Held around a look at the window's place and size and the frame put into it after that look,
// while the window changes (Win32Present_PutFrame): the server carries out no other client's
// request meanwhile, so that a window manager's change cannot come between the two (the frame
// would meet a window that is no more as it looked). Every other client waits meanwhile: hold it
// briefly, never across a wait for a vertical blank. The frame's own requests go on SDL's
// connection, which the hold does not stop.
// Nothing off X11. Call on the video thread.
class X11ServerHold {
 public:
  explicit X11ServerHold(SDL_Window* window);
  ~X11ServerHold() { Release(); }
  // Lets the server go before the end of the scope.
  void Release();
  X11ServerHold(const X11ServerHold&) = delete;
  X11ServerHold& operator=(const X11ServerHold&) = delete;

 private:
  void* display_ = nullptr;
};

// For tests: how many times the X server has been held so far (X11ServerHold on X11).
uint64_t X11ServerHoldsTaken();

// Waits until the X server has carried out every request made so far on SDL's connection (a
// picture put or swapped into a window, a move, a size change). Nothing off X11.
void X11CarriedOut(SDL_Window* window);

}  // namespace user32_detail
