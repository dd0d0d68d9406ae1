// Input injection and platform queries of the user32 stand-in, for tests and for headless runs:
// each call goes through the same translation as a real SDL event, so the window sees exactly
// the messages a real key, click or focus change would give it. Injected events go to the
// active window (else the first window).
#pragma once

#include <signal.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

// True when windows are headless records (no display, or SDL_VIDEODRIVER=dummy).
bool Win32Platform_IsHeadless();
// What the environment asked for when no window could be had, each as a variable's name and
// value (empty for one left unset): the drivers SDL_VIDEODRIVER names, with the display variable
// each of them reads; without it, the displays named (DISPLAY, then WAYLAND_DISPLAY). Empty when
// a display opened, when none is named, and when a run without a window was asked for
// (SDL_VIDEODRIVER=dummy or offscreen).
std::vector<std::pair<std::string, std::string>> Win32Platform_UnopenedDisplays();
// The list above as a text: "DISPLAY=:58, WAYLAND_DISPLAY unset".
std::string Win32Platform_DescribeDisplays(const std::vector<std::pair<std::string, std::string>>& displays);
// Whether the X display's server gave no answer in time (10 s, or the milliseconds of
// PLAVO_DISPLAY_ANSWER_MS), and what became of the connection then: the unopened display is
// that one.
enum class UnansweredDisplay {
  kNone,          // the display answered, or was not asked
  kNotConnected,  // no connection came about: a full queue of connections, a host not reached
  kSilent,        // the connection was made, and nothing came back on it
};
UnansweredDisplay Win32Platform_UnansweredDisplay();
// True once SIGINT or SIGTERM asked the program to end (as a close of all its windows): from
// then on no message box waits, and each window, also one made later, gets WM_CLOSE.
bool Win32Platform_TerminationRequested();
// The same, as a load of the flag the signal's handler sets, for loops that look between steps
// too short for a call to be worth its cost (the interpreter's, between two event commands).
extern std::atomic<int> g_Win32PlatformEndSignal;
inline bool Win32Platform_EndSignalled() { return g_Win32PlatformEndSignal.load(std::memory_order_relaxed) != 0; }
// For a test that raised the signal in its own process and goes on with other tests.
void Win32Platform_ForgetTerminationForTesting();
// Blocks SIGINT and SIGTERM in the calling thread, for every thread but the main one. The main
// thread looks for them between the steps of the start and once a frame; one taken by another
// thread reached those looks only when that thread next ran, which on a busy machine was after
// further steps of the start.
void Win32Platform_LeaveEndSignalsToMainThread();
// Holds SIGINT and SIGTERM back from the calling thread while it lives. The main thread opens
// with it what other libraries may start threads of their own for (the display and its probe, an
// audio device with a sound server's client, the pads, a window and its OpenGL context): a thread
// starts with the mask of the thread that made it, so each of those leaves the signals to the
// main thread too. A signal that comes meanwhile waits, and is taken as the hold ends.
class EndSignalsHeld {
 public:
  EndSignalsHeld();
  ~EndSignalsHeld();
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A key by its DirectInput key code.
void Win32Inject_Key(int directInputCode, bool down);
// Typed text in UTF-8.
void Win32Inject_Text(const std::string& utf8);
// Text being composed by an input method, in UTF-8, with its cursor and converted part in
// characters; an empty text ends the composition.
void Win32Inject_TextEditing(const std::string& utf8, int start, int length);
// The input method's candidates for the composition in progress, in UTF-8, and the selected
// one; an empty list closes them. SDL2's text editing reports no candidates, so only this hands
// the stand-in a list: the window is told as by a system input method (the list opened, or
// changed).
void Win32Inject_Candidates(const std::vector<std::string>& utf8, int selection);
// The pointer at a position in the window's client area.
void Win32Inject_MouseMove(int clientX, int clientY);
// Button 1 left, 2 middle, 3 right, 4 and 5 the side buttons (SDL numbering).
void Win32Inject_MouseButton(int button, bool down);
// A touch contact (any finger number) at a position in the client area: kind 1 touches
// down, 0 moves, -1 lifts.
void Win32Inject_Touch(int finger, int kind, int clientX, int clientY);
// Wheel notches; positive y is away from the user.
void Win32Inject_Wheel(int notchesX, int notchesY);
void Win32Inject_Focus(bool focused);
void Win32Inject_Minimize(bool minimized);
// The user maximised the window with its frame, or restored it from maximised.
void Win32Inject_Maximize(bool maximized);
// The user clicked the close box.
void Win32Inject_Close();
// Releases every key and button held in the keyboard state.
void Win32Inject_ReleaseAll();
